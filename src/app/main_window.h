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
#include "app/main_window_gone.h"
#include "app/opened_library.h"
#include "audio/player.h"
#include "folders/folder_grid.h"
#include "folders/registration_dialog.h"
#include "library/cursor.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"
#include "playback/transport.h"
#include "widgets/notices.h"
#include "widgets/path_label.h"
#include "widgets/picture_button.h"
#include "widgets/seek_slider.h"

// The main window (objectName Form1, its design name): folder list, transport, time and file bands. It owns its
// controls and the program-wide state; the logic it runs lives in library/, folders/ and playback/.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        QString databasePath;  // the library file, where datafile::libraryPath() found it
        QString password;      // the library file's (see library/password.h)
        // Gives the opened library and its folder rows for the first fill (may throw
        // LibraryError); when empty, load() opens databasePath with password itself.
        std::function<OpenedLibrary()> openLibrary;
        audio::Player* player = nullptr;                      // the sound; not owned
        playback::RandomSource* random = nullptr;             // shuffle draws; not owned
        Notices* notices = nullptr;                           // not owned
        std::function<QString(QWidget* owner)> chooseFolder;  // empty result: cancelled
    };

    explicit MainWindow(Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence. Returns false with the message to show when data.mdb cannot
    // be used; the window must then not be shown.
    bool load(QString* error);

    // Procedures of the window that handlers and the registration dialog call.
    void gridhead();
    void gridset();  // reads the folder table
    void celset(int& row);

    library::LibraryDb* librarydb() const { return librarydb_.get(); }
    // The transport the buttons drive; null until load() has opened the library.
    playback::Transport* transport() const { return transport_.get(); }
    const library::Cursor* trackcursor() const { return transport_ ? transport_->trackcursor() : nullptr; }

    // The program is told to end (a signal): as the close box, whatever is open.
    void endProgram();

    // The controls reached from outside the window, by what they do. Everything else finds a
    // control by its objectName (its name in the design, listed with the members below).
    enum class TransportButton { Previous, Play, Next, Pause, Stop };
    enum class ModeBox { Shuffle, Repeat };
    PictureButton* button(TransportButton role) const;
    QCheckBox* box(ModeBox role) const;
    SeekSlider* slider() const { return positionSlider_; }

    // The tick of tickTimer_: the elapsed time and the slider follow the player.
    void tick();

    // The registration dialog while it is open.
    RegistrationDialog* registration() const { return registrationDialog_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls. Each one's objectName is its name in the design, by which the tests and the
    // accessibility tree find it:
    //   listHeading_ Label1       totalTimeLabel_ Label2    fileNameLabel_ Label3
    //   fileNameHeading_ Label4   folderCountLabel_ Label5  pausedMarker_ Label6
    //   elapsedLabel_ Label7      timeSlashLabel_ Label8    timeHeading_ Label9
    //   addButton_ Command1       deleteButton_ Command2    playButton_ Command3
    //   nextButton_ Command4      previousButton_ Command5  stopButton_ Command6
    //   pauseButton_ Command7     shuffleBox_ Check1        repeatBox_ Check2
    //   positionSlider_ Slider1   folderGrid_ MSFlexGrid1   tickTimer_ Timer1
    //   player_ MMControl1 (no widget)
    QLabel* listHeading_;            // heading of the folder list, "リストＢＯＸ"
    QLabel* totalTimeLabel_;         // total time of the track heard
    QLabel* fileNameLabel_;          // " " + the path of the track heard, or a build's count;
                                     // a PathLabel: the file name stays whole
    QLabel* fileNameHeading_;        // heading of the file band, "ファイル名"
    QLabel* folderCountLabel_;       // how many folders are registered, "N件"
    QLabel* pausedMarker_;           // hidden: "stop" while paused, else empty
    QLabel* elapsedLabel_;           // elapsed time, rewritten at every tick
    QLabel* timeSlashLabel_;         // the "/" between elapsed and total time
    QLabel* timeHeading_;            // heading of the time band, "曲時間情報"
    QPushButton* addButton_;         // 追加: opens the registration dialog
    QPushButton* deleteButton_;      // 削除: removes the current row's folder
    PictureButton* playButton_;      // play, or resume while paused
    PictureButton* nextButton_;      // next track
    PictureButton* previousButton_;  // previous track
    PictureButton* stopButton_;      // stop
    PictureButton* pauseButton_;     // pause
    QCheckBox* shuffleBox_;          // シャッフル: shuffle
    QCheckBox* repeatBox_;           // 繰り返し: repeat the current track
    SeekSlider* positionSlider_;     // position in tenths of a second; a click seeks
    FolderGrid* folderGrid_;         // the folder list: marker, title, path
    QTimer* tickTimer_;              // 500 ms: the elapsed time and the slider follow the sound
    audio::Player* player_;          // the player; not owned

    void layoutControls();
    void folderGridClicked();
    void addClicked();
    void deleteClicked();
    void playClicked();
    void nextClicked();
    void previousClicked();
    void stopClicked();
    void pauseClicked();
    void positionChosen(int value);

    void connectTransport();
    QStringList markedFolders();
    // Mirrors of the transport's signals.
    void showTrack(const QString& path, qint64 lengthMs);
    void showPlayingSet();
    void showStoppedSet();
    void showButtonSet(bool playing);
    void reportTrackFailure(const QString& path, const QString& reason, bool goesOn);
    playback::Mode mode() const;

    Services services_;
    std::unique_ptr<library::LibraryDb> librarydb_;
    std::unique_ptr<playback::Transport> transport_;
    QPointer<RegistrationDialog> registrationDialog_;
    QString lastChosenFolder_;  // in the registration's folder chooser, for the next opening
    BuildWait* buildWait_;      // while a track list is built
    // The native window destroyed from outside ends the program as the close box does.
    std::unique_ptr<WindowGoneWatch> gone_;
};
