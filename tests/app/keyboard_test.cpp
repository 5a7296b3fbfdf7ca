// The window with the keyboard alone: every key goes where the focus is, as the user's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "support/wait.h"
#include "support/window_fixture.h"

namespace {

class Keyboard : public ::testing::Test {
protected:
    WindowFixture f;
    MainWindow& w() { return *f.window; }

    void SetUp() override {
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // A key pressed and released where the focus is, then what it started handled.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* at = focus();
        ASSERT_TRUE(at) << "no control has the focus";
        QTest::keyClick(at, k, mods);
        f.settle();
    }
    // A key with no character, which QTest::keyClick cannot name.
    void mediaKey(Qt::Key k) {
        QWidget* at = focus();
        ASSERT_TRUE(at) << "no control has the focus";
        QTest::sendKeyEvent(QTest::Click, at, k, QString(), Qt::NoModifier);
        f.settle();
    }
    void type(const QString& text) {
        QTest::keyClicks(focus(), text);
        f.settle();
    }
    // Tab until the focus is on target; fails after a whole round.
    void tabTo(QWidget* target, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (int i = 0; i < 20 && focus() != target; ++i) key(Qt::Key_Tab, mods);
        ASSERT_EQ(focus(), target) << qPrintable(focus() ? focus()->objectName() : QString("nothing"));
    }
    bool marked(int row) const { return f.ui.folderGrid->cellBackColorAt(row, 0) == 255; }
};

TEST_F(Keyboard, RegisterMarkAndPlayWithoutTheMouse) {
    const QString dir = f.folderWith("m", {"t1.wav", "t2.wav"});
    f.chosenFolder = dir;
    ASSERT_EQ(focus(), f.ui.folderGrid);  // from the start

    // 追 加: the dialog opens with the title box focused.
    tabTo(f.ui.addButton);
    key(Qt::Key_Space);
    RegistrationDialog* d = w().registration();
    ASSERT_TRUE(d);
    const DialogControls dlg(*d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    EXPECT_EQ(focus(), dlg.titleEdit);
    type(QStringLiteral("music"));
    key(Qt::Key_Return);  // Enter does not register: no default button
    EXPECT_TRUE(w().registration());
    tabTo(dlg.chooseButton);
    key(Qt::Key_Space);  // the chooser
    EXPECT_EQ(dlg.folderLabel->text(), dir);
    tabTo(dlg.okButton);
    key(Qt::Key_Space);  // Ｏ Ｋ
    ASSERT_TRUE(waitUntil([&] { return !w().registration(); }));
    ASSERT_EQ(f.ui.folderGrid->rows(), 2);
    EXPECT_EQ(f.ui.folderGrid->textMatrix(1, 1), "music");

    // Back in the main window: to the list, down to the folder, Space marks and unmarks it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    tabTo(f.ui.folderGrid);
    key(Qt::Key_Down);
    EXPECT_EQ(f.ui.folderGrid->row(), 1);
    key(Qt::Key_Space);
    EXPECT_TRUE(marked(1));
    key(Qt::Key_Space);
    EXPECT_FALSE(marked(1));
    key(Qt::Key_Space);
    EXPECT_TRUE(marked(1));
    EXPECT_TRUE(f.ui.folderGrid->isCellSelected(1, 1) && f.ui.folderGrid->isCellSelected(1, 2));
    key(Qt::Key_Escape);  // no cancel button: nothing happens
    EXPECT_TRUE(marked(1));

    // ▶ plays; then the keys reach the enabled buttons of the playing set.
    tabTo(f.ui.playButton);
    key(Qt::Key_Space);
    EXPECT_EQ(f.player.started, QStringList({dir + "t1.wav"}));
    EXPECT_EQ(f.buttonSet(), "playing");
    tabTo(f.ui.nextButton);
    key(Qt::Key_Space);
    EXPECT_EQ(f.player.started.last(), dir + "t2.wav");
    tabTo(f.ui.stopButton);
    key(Qt::Key_Space);
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_FALSE(f.player.playing());
}

// Space on the list does what a click on the marker cell does, whichever cell is current; a
// click elsewhere in the row marks only. The same presses by mouse and by key give the same
// marks.
TEST_F(Keyboard, SpaceTogglesTheMarkExactlyAsAClickOnTheMarkerCell) {
    f.registerFolder("a", "/m/a/");
    f.registerFolder("b", "/m/b/");
    FolderGrid& g = *f.ui.folderGrid;
    g.setFocus();
    const int rows[] = {1, 2, 1, 1, 2};
    for (int r : rows) {
        f.clickCell(r, 0);
        const bool byClick = marked(r);
        f.clickCell(r, 0);  // back
        g.setRow(r);
        g.setCol(2);
        key(Qt::Key_Space);
        EXPECT_EQ(marked(r), byClick) << "row " << r;
        EXPECT_EQ(g.row(), r);
        EXPECT_TRUE(g.isCellSelected(r, 1) && g.isCellSelected(r, 2) && !g.isCellSelected(r, 0));
    }
    EXPECT_TRUE(marked(1));   // toggled three times
    EXPECT_FALSE(marked(2));  // twice
}

// Space on a transport button that its own press disables: the focus goes to the button that
// takes its place, so the next Space goes on with the transport (and never ticks shuffle).
TEST_F(Keyboard, SpaceOnPlayAndPauseLeavesTheFocusOnTheButtonThatTakesTheirPlace) {
    const QString dir = f.folderWith("m", {"t1.wav", "t2.wav"});
    f.registerFolder("m", dir);
    f.clickCell(1, 0);
    tabTo(f.ui.playButton);
    const struct {
        const char* press;
        QWidget* focusAfter;
        QString set;
        bool paused;
    } steps[] = {
        {"▶ plays", f.ui.pauseButton, "playing", false},         {"❚❚ pauses", f.ui.playButton, "stopped", true},
        {"▶ resumes", f.ui.pauseButton, "playing", false},       {"❚❚ pauses again", f.ui.playButton, "stopped", true},
        {"▶ resumes again", f.ui.pauseButton, "playing", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.press);
        key(Qt::Key_Space);
        EXPECT_EQ(focus(), s.focusAfter) << qPrintable(focus() ? focus()->objectName() : QString("nothing"));
        EXPECT_EQ(f.buttonSet(), s.set);
        EXPECT_EQ(f.player.paused, s.paused);
    }
    EXPECT_EQ(f.player.started, QStringList({dir + "t1.wav"}));  // one track, paused and resumed
    EXPECT_FALSE(f.ui.shuffleBox->isChecked());

    // ■ too hands it to ▶; the Tab order is as before.
    tabTo(f.ui.stopButton);
    key(Qt::Key_Space);
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(focus(), f.ui.playButton);
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), f.ui.shuffleBox);
}

// The media keys act as the buttons do wherever the focus is in the window, and only where
// that button is enabled.
TEST_F(Keyboard, MediaKeysPressTheirButtons) {
    const QString dir = f.folderWith("m", {"t1.wav", "t2.wav", "t3.wav"});
    f.registerFolder("m", dir);
    f.clickCell(1, 0);
    auto state = [&] {
        return QStringLiteral("%1 %2 %3")
            .arg(f.buttonSet(), f.player.paused ? "paused" : "sounding",
                 f.player.started.isEmpty() ? QString("-") : f.player.started.last().mid(dir.size()));
    };
    const struct {
        Qt::Key key;
        QWidget* focusOn;
        QString after;  // state(); the count of tracks started is checked below
    } steps[] = {
        {Qt::Key_MediaStop, f.ui.folderGrid, "stopped sounding -"},  // ■ is disabled: nothing
        {Qt::Key_MediaPause, f.ui.folderGrid, "stopped sounding -"},
        {Qt::Key_MediaPlay, f.ui.folderGrid, "playing sounding t1.wav"},
        {Qt::Key_MediaNext, f.ui.positionSlider, "playing sounding t2.wav"},
        {Qt::Key_MediaPlay, f.ui.shuffleBox, "stopped paused t2.wav"},  // the play key pauses while playing
        {Qt::Key_MediaNext, f.ui.shuffleBox, "stopped paused t2.wav"},  // ▶▶ is disabled while paused
        {Qt::Key_MediaTogglePlayPause, f.ui.addButton, "playing sounding t2.wav"},
        {Qt::Key_MediaPause, f.ui.stopButton, "stopped paused t2.wav"},
        {Qt::Key_MediaPause, f.ui.playButton, "stopped paused t2.wav"},
        {Qt::Key_MediaPlay, f.ui.playButton, "playing sounding t2.wav"},
        {Qt::Key_MediaPrevious, f.ui.folderGrid, "playing sounding t1.wav"},
        {Qt::Key_MediaTogglePlayPause, f.ui.folderGrid, "stopped paused t1.wav"},
        {Qt::Key_MediaTogglePlayPause, f.ui.folderGrid, "playing sounding t1.wav"},
        {Qt::Key_MediaStop, f.ui.nextButton, "stopped sounding t1.wav"},
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++ << " on " << qPrintable(s.focusOn->objectName()));
        s.focusOn->setFocus();
        ASSERT_EQ(focus(), s.focusOn);
        mediaKey(s.key);
        EXPECT_EQ(state(), s.after);
    }
    EXPECT_EQ(f.player.started, QStringList({dir + "t1.wav", dir + "t2.wav", dir + "t1.wav"}));
    EXPECT_FALSE(f.player.playing());

    // Held down, a key presses once: its repeats change nothing.
    mediaKey(Qt::Key_MediaPlay);
    ASSERT_EQ(state(), "playing sounding t1.wav");
    for (int n = 0; n < 3; ++n) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_MediaNext, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(focus(), &repeat);
        f.settle();
    }
    EXPECT_EQ(state(), "playing sounding t1.wav");
}

}  // namespace
