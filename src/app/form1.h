#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/build_wait.h"
#include "widgets/notices.h"
#include "widgets/picture_button.h"
#include "widgets/seek_slider.h"
#include "audio/player.h"
#include "folders/folder_grid.h"
#include "folders/form2.h"
#include "library/cursor.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"
#include "playback/transport.h"

// The main window: folder list, transport, time and file bands. It owns its controls and
// the program-wide state; the logic it runs lives in library/, folders/ and playback/.
class Form1 : public QWidget {
    Q_OBJECT
public:
    struct Services {
        QString databasePath;  // data.mdb beside the program
        QString password;      // the library file's (see library/password.h)
        // Gives the opened library (may throw LibraryError); when empty, load() opens
        // databasePath with password itself.
        std::function<std::unique_ptr<library::LibraryDb>()> openLibrary;
        audio::Player* player = nullptr;                      // MMControl1; not owned
        playback::RandomSource* random = nullptr;             // shuffle draws; not owned
        Notices* notices = nullptr;                           // not owned
        std::function<QString(QWidget* owner)> chooseFolder;  // empty result: cancelled
    };

    explicit Form1(Services services, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence. Returns false with the message to show when data.mdb cannot
    // be used; the window must then not be shown.
    bool load(QString* error);

    // Procedures of the window that handlers and the registration dialog call.
    void gridhead();
    void gridset();
    void celset(int& row);

    library::LibraryDb* librarydb() const { return librarydb_.get(); }
    // The transport the buttons drive; null until load() has opened the library.
    playback::Transport* transport() const { return transport_.get(); }
    const library::Cursor* trackcursor() const { return transport_ ? transport_->trackcursor() : nullptr; }

    // The program is told to end (a signal): as the close box, whatever is open.
    void endProgram();

    // Controls, under their own names.
    QLabel* Label1;                // heading of the folder list, "リストＢＯＸ"
    QLabel* Label2;                // total time of the track heard
    QLabel* Label3;                // " " + the path of the track heard; the seek reads it back
    QLabel* Label4;                // heading of the file band, "ファイル名"
    QLabel* Label5;                // how many folders are registered, "N件"
    QLabel* Label6;                // hidden: "stop" while paused, else empty (the paused marker)
    QLabel* Label7;                // elapsed time, rewritten at every tick
    QLabel* Label8;                // the "/" between elapsed and total time
    QLabel* Label9;                // heading of the time band, "曲時間情報"
    QPushButton* Command1;         // 追加: opens the registration dialog
    QPushButton* Command2;         // 削除: removes the current row's folder
    PictureButton* Command3;       // play, or resume while paused
    PictureButton* Command4;       // next track
    PictureButton* Command5;       // previous track
    PictureButton* Command6;       // stop
    PictureButton* Command7;       // pause
    QCheckBox* Check1;             // シャッフル: shuffle
    QCheckBox* Check2;             // 繰り返し: repeat the current track
    SeekSlider* Slider1;           // position in tenths of a second; a click seeks
    FolderGrid* MSFlexGrid1;       // the folder list: marker, title, path
    QTimer* Timer1;                // 500 ms: the elapsed time and the slider follow the sound
    audio::Player* MMControl1;     // the player; not owned

    // The tick of Timer1: the elapsed time and the slider follow the player.
    void Timer1_Timer();

    // The registration dialog while it is open.
    Form2* registration() const { return form2_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutControls();
    void MSFlexGrid1_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Slider1_Click(int value);

    void connectTransport();
    QStringList markedFolders();
    // Mirrors of the transport's signals.
    void showTrack(const QString& path, qint64 lengthMs);
    void showPlayingSet();
    void showStoppedSet();
    void reportTrackFailure(const QString& path, const QString& reason, bool goesOn);
    playback::Mode mode() const;

    Services services_;
    std::unique_ptr<library::LibraryDb> librarydb_;
    std::unique_ptr<playback::Transport> transport_;
    QPointer<Form2> form2_;
    BuildWait* buildWait_;  // while a track list is built
};
