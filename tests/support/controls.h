#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "folders/folder_grid.h"
#include "widgets/picture_button.h"
#include "widgets/seek_slider.h"

// The two windows' controls as the tests reach them: by objectName (each control's name in the
// design), as the accessibility tree and other programs find them, never through the windows'
// members. A control that is missing, or not of the type asked for, ends the test program with
// its name: every later check would be about something else.
template <typename W>
W* control(const QObject& window, const char* name) {
    W* w = window.findChild<W*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!w) qFatal("%s has no control %s of the type asked for", qPrintable(window.objectName()), name);
    return w;
}

// The main window's controls (Form1).
struct MainControls {
    MainControls() = default;
    explicit MainControls(const QWidget& window)
        : listHeading(control<QLabel>(window, "Label1")),
          totalTimeLabel(control<QLabel>(window, "Label2")),
          fileNameLabel(control<QLabel>(window, "Label3")),
          fileNameHeading(control<QLabel>(window, "Label4")),
          folderCountLabel(control<QLabel>(window, "Label5")),
          pausedMarker(control<QLabel>(window, "Label6")),
          elapsedLabel(control<QLabel>(window, "Label7")),
          timeSlashLabel(control<QLabel>(window, "Label8")),
          timeHeading(control<QLabel>(window, "Label9")),
          addButton(control<QPushButton>(window, "Command1")),
          deleteButton(control<QPushButton>(window, "Command2")),
          playButton(control<PictureButton>(window, "Command3")),
          nextButton(control<PictureButton>(window, "Command4")),
          previousButton(control<PictureButton>(window, "Command5")),
          stopButton(control<PictureButton>(window, "Command6")),
          pauseButton(control<PictureButton>(window, "Command7")),
          shuffleBox(control<QCheckBox>(window, "Check1")),
          repeatBox(control<QCheckBox>(window, "Check2")),
          positionSlider(control<SeekSlider>(window, "Slider1")),
          folderGrid(control<FolderGrid>(window, "MSFlexGrid1")),
          tickTimer(control<QTimer>(window, "Timer1")) {}

    QLabel* listHeading = nullptr;       // "リストＢＯＸ"
    QLabel* totalTimeLabel = nullptr;    // the total time of the track heard
    QLabel* fileNameLabel = nullptr;     // " " + the path of the track heard
    QLabel* fileNameHeading = nullptr;   // "ファイル名"
    QLabel* folderCountLabel = nullptr;  // "N件"
    QLabel* pausedMarker = nullptr;      // hidden: "stop" while paused
    QLabel* elapsedLabel = nullptr;      // the elapsed time
    QLabel* timeSlashLabel = nullptr;    // "/"
    QLabel* timeHeading = nullptr;       // "曲時間情報"
    QPushButton* addButton = nullptr;
    QPushButton* deleteButton = nullptr;
    PictureButton* playButton = nullptr;
    PictureButton* nextButton = nullptr;
    PictureButton* previousButton = nullptr;
    PictureButton* stopButton = nullptr;
    PictureButton* pauseButton = nullptr;
    QCheckBox* shuffleBox = nullptr;
    QCheckBox* repeatBox = nullptr;
    SeekSlider* positionSlider = nullptr;
    FolderGrid* folderGrid = nullptr;
    QTimer* tickTimer = nullptr;  // the elapsed time and the slider follow the sound
};

// Marks the list's first folder as a click on its marker cell does, and presses Play.
inline void markFirstFolderAndPlay(const MainControls& ui) {
    ui.folderGrid->setRow(1);
    ui.folderGrid->setCol(0);
    emit ui.folderGrid->gridClick();
    ui.playButton->click();
}

// The registration dialog's controls (Form2).
struct DialogControls {
    explicit DialogControls(const QWidget& dialog)
        : titleHeading(control<QLabel>(dialog, "Label1_1")),
          titleEdit(control<QLineEdit>(dialog, "Text2")),
          folderHeading(control<QLabel>(dialog, "Label1_0")),
          folderLabel(control<QLabel>(dialog, "Label2")),
          chooseButton(control<QPushButton>(dialog, "Command2")),
          okButton(control<QPushButton>(dialog, "Command1")),
          cancelButton(control<QPushButton>(dialog, "Command3")) {}

    QLabel* titleHeading;       // "タイトル"
    QLineEdit* titleEdit;       // the title to register the folder under
    QLabel* folderHeading;      // "フォルダ"
    QLabel* folderLabel;        // the chosen folder, as stored
    QPushButton* chooseButton;  // ">"
    QPushButton* okButton;      // "Ｏ Ｋ"
    QPushButton* cancelButton;  // "キャンセル"
};
