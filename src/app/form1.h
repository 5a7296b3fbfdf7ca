#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/notices.h"
#include "app/picture_button.h"
#include "app/seek_slider.h"
#include "audio/waveplayer.h"
#include "folders/folder_grid.h"
#include "library/cursor.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"

#include "folders/form2.h"

// The main window: folder list, transport, time and file bands. It owns its controls and
// the program-wide state; the logic it runs lives in library/, folders/ and playback/.
class Form1 : public QWidget {
    Q_OBJECT
public:
    struct Services {
        QString databasePath;                 // data.mdb beside the program
        QString connect;                      // "MS Access;PWD=..."
        // Gives the opened library (may throw LibraryError); when empty, load() opens
        // databasePath with connect itself.
        std::function<std::unique_ptr<library::LibraryDb>()> openLibrary;
        audio::WavePlayer* player = nullptr;  // MMControl1; not owned
        playback::RandomSource* random = nullptr;                // shuffle draws; not owned
        Notices* notices = nullptr;                               // not owned
        std::function<QString(QWidget* owner)> chooseFolder;     // empty result: cancelled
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

    enum class RunResult { NotStarted, Started, Stopped };
    RunResult playrun(int direction);

    // The one-shot flag: the next done notification only clears it.
    static constexpr int kTrue = -1;
    static constexpr int kFalse = 0;
    int skipdone = kFalse;

    library::LibraryDb* librarydb() const { return librarydb_.get(); }
    const library::Cursor* trackcursor() const { return trackcursorOpen_ ? &trackcursor_ : nullptr; }

    // Controls, under their own names.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QPushButton* Command1;
    QPushButton* Command2;
    PictureButton* Command3;
    PictureButton* Command4;
    PictureButton* Command5;
    PictureButton* Command6;
    PictureButton* Command7;
    QCheckBox* Check1;
    QCheckBox* Check2;
    SeekSlider* Slider1;
    FolderGrid* MSFlexGrid1;
    QTimer* Timer1;
    audio::WavePlayer* MMControl1;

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
    void MMControl1_Done();
    void Slider1_Click(int value);

    bool buildTrackList();
    enum class StartOutcome { Started, FileFailed, DeviceFailed };
    StartOutcome starttrack();
    // "Close" that cuts off any playback; marks its notification to be swallowed.
    void cutoff();
    void showPlayingSet();
    void showStoppedSet();
    void stopAfterFailure();
    void reportTrackFailure(const QString& path);
    playback::Mode mode() const;

    Services services_;
    std::unique_ptr<library::LibraryDb> librarydb_;
    library::Cursor trackcursor_;
    bool trackcursorOpen_ = false;
    QPointer<Form2> form2_;
};
