#pragma once
#include <QMessageBox>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "app/main_window.h"
#include "playback/trackchoice.h"
#include "support/controls.h"
#include "support/fake_player.h"
#include "support/fixtures.h"
#include "support/scripted_random.h"
#include "widgets/notices.h"

// Keeps what the window would have shown instead of showing it.
class CapturedNotices : public Notices {
public:
    QStringList errors, problems, skipped, notes;
    QList<bool> problemsGoOn;  // for each problem: whether the list went on
    void error(const QString& text) override { errors << text; }
    void trackProblem(const QString& text, bool goesOn) override {
        problems << text;
        problemsGoOn << goesOn;
    }
    void skippedFolders(const QStringList& lines) override { skipped << lines; }
    void outputGone(bool gone) override { outputGoneShown = gone; }
    bool outputGoneShown = false;
    void note(const QString& text) override { notes << text; }
};

// A main window over a fresh library, the player double and scripted draws. The double is
// automatic: what the window starts is heard at once, unplayable files fail at once.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    QTemporaryDir dbDir, music;
    FakePlayer player;
    ScriptedRandom random;
    CapturedNotices notices;
    QString chosenFolder;  // what the folder chooser answers; empty: cancelled
    std::unique_ptr<MainWindow> window;
    MainControls ui;  // the window's controls, found by their names

    // Registers folders straight into the library and refills the list.
    void registerFolder(const QString& title, const QString& path);
    // A folder under music/ holding the named WAV files (as the double plays them: empty files).
    QString folderWith(const QString& name, const QStringList& files);
    // A mouse click on a grid cell, as the user makes it.
    void clickCell(int row, int col);
    void click(QWidget* w);
    // Handles queued events until the player's reports are all delivered.
    void settle();
    // The heard track runs out as the player reports it: about to end, then its end.
    void finish();
    // "playing", "stopped" or "mixed": which button set the transport shows.
    QString buttonSet() const;
};

// Answers the next modal message box with button, from inside its event loop.
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr, QString* seenTitle = nullptr);
