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
    Form1& w() { return *f.window; }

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
    void type(const QString& text) {
        QTest::keyClicks(focus(), text);
        f.settle();
    }
    // Tab until the focus is on target; fails after a whole round.
    void tabTo(QWidget* target, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (int i = 0; i < 20 && focus() != target; ++i) key(Qt::Key_Tab, mods);
        ASSERT_EQ(focus(), target) << qPrintable(focus() ? focus()->objectName() : QString("nothing"));
    }
    bool marked(int row) const { return f.window->folderGrid_->cellBackColorAt(row, 0) == 255; }
};

TEST_F(Keyboard, RegisterMarkAndPlayWithoutTheMouse) {
    const QString dir = f.folderWith("m", {"t1.wav", "t2.wav"});
    f.chosenFolder = dir;
    ASSERT_EQ(focus(), w().folderGrid_);  // from the start

    // 追 加: the dialog opens with the title box focused.
    tabTo(w().addButton_);
    key(Qt::Key_Space);
    Form2* d = w().registration();
    ASSERT_TRUE(d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    EXPECT_EQ(focus(), d->titleEdit_);
    type(QStringLiteral("music"));
    key(Qt::Key_Return);  // Enter does not register: no default button
    EXPECT_TRUE(w().registration());
    tabTo(d->chooseButton_);
    key(Qt::Key_Space);  // the chooser
    EXPECT_EQ(d->folderLabel_->text(), dir);
    tabTo(d->okButton_);
    key(Qt::Key_Space);  // Ｏ Ｋ
    ASSERT_TRUE(waitUntil([&] { return !w().registration(); }));
    ASSERT_EQ(w().folderGrid_->rows(), 2);
    EXPECT_EQ(w().folderGrid_->textMatrix(1, 1), "music");

    // Back in the main window: to the list, down to the folder, Space marks and unmarks it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    tabTo(w().folderGrid_);
    key(Qt::Key_Down);
    EXPECT_EQ(w().folderGrid_->row(), 1);
    key(Qt::Key_Space);
    EXPECT_TRUE(marked(1));
    key(Qt::Key_Space);
    EXPECT_FALSE(marked(1));
    key(Qt::Key_Space);
    EXPECT_TRUE(marked(1));
    EXPECT_TRUE(w().folderGrid_->isCellSelected(1, 1) && w().folderGrid_->isCellSelected(1, 2));
    key(Qt::Key_Escape);  // no cancel button: nothing happens
    EXPECT_TRUE(marked(1));

    // ▶ plays; then the keys reach the enabled buttons of the playing set.
    tabTo(w().playButton_);
    key(Qt::Key_Space);
    EXPECT_EQ(f.player.started, QStringList({dir + "t1.wav"}));
    EXPECT_EQ(f.buttonSet(), "playing");
    tabTo(w().nextButton_);
    key(Qt::Key_Space);
    EXPECT_EQ(f.player.started.last(), dir + "t2.wav");
    tabTo(w().stopButton_);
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
    FolderGrid& g = *w().folderGrid_;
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

}  // namespace
