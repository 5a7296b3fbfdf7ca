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
        QString connect;       // "MS Access;PWD=..."
        // Gives the opened library (may throw LibraryError); when empty, load() opens
        // databasePath with connect itself.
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
    audio::Player* MMControl1;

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
};
