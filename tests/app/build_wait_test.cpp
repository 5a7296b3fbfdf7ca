#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "playback/fake_folders.h"
#include "support/wait.h"
#include "support/window_fixture.h"

namespace {

class Counter : public QObject {
public:
    explicit Counter(QEvent::Type type) : type_(type) {}
    int seen = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++seen;
        return false;
    }

private:
    QEvent::Type type_;
};

// A window whose builds list a share through a stand-in that the test holds half-way.
class BuildWaitTest : public ::testing::Test {
protected:
    WindowFixture f;
    FakeFolders* share = nullptr;  // the stand-in of the build running now

    BuildWaitTest() {
        f.registerFolder("share", "/share/");
        f.clickCell(1, 1);
        f.window->transport()->setFolderSource([this] {
            auto fs = std::make_unique<FakeFolders>();
            for (int i = 0; i < 3000; ++i)
                fs->folders["/share/"].entries.push_back(
                    {QStringLiteral("t%1.wav").arg(i, 4, 10, QChar('0')).toStdString(), playback::EntryType::Regular,
                     playback::EntryType::Regular});
            fs->holdAt(2500);
            share = fs.get();
            return fs;
        });
    }
    Form1& w() { return *f.window; }
    bool held() { return share && share->held(); }
    bool marked() {
        w().folderGrid_->setRow(1);
        w().folderGrid_->setCol(0);
        return w().folderGrid_->cellBackColor() == 255;
    }
};

TEST_F(BuildWaitTest, TheWindowPaintsShowsTheBusyCursorAndTheCountAndTakesNoInput) {
    Counter paints(QEvent::Paint);
    w().fileNameLabel_->installEventFilter(&paints);
    f.click(w().playButton_);
    ASSERT_TRUE(waitUntil([&] { return held(); }));
    EXPECT_TRUE(w().transport()->building());
    ASSERT_TRUE(waitUntil([] { return QApplication::overrideCursor() != nullptr; }));  // once it lasts
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    const int before = paints.seen;
    w().fileNameLabel_->update();
    EXPECT_TRUE(waitUntil([&] { return paints.seen > before; }));  // painted while the build runs
    EXPECT_TRUE(waitUntil([&] { return w().fileNameLabel_->text().contains("件"); }));
    EXPECT_TRUE(w().fileNameLabel_->text().contains("2048") || w().fileNameLabel_->text().contains("2,048"))
        << w().fileNameLabel_->text().toStdString();

    // Input waits: a click on the mark, the shuffle box, a key; none of them takes.
    f.clickCell(1, 0);
    QTest::mouseClick(w().shuffleBox_, Qt::LeftButton);
    QTest::keyClick(w().folderGrid_, Qt::Key_Space);
    EXPECT_TRUE(marked());
    EXPECT_EQ(w().shuffleBox_->checkState(), Qt::Unchecked);
    EXPECT_TRUE(w().transport()->building());

    share->release();
    f.settle();
    EXPECT_FALSE(QApplication::overrideCursor());
    ASSERT_FALSE(f.player.started.isEmpty());
    EXPECT_EQ(f.player.started.first(), "/share/t0000.wav");
    EXPECT_EQ(w().fileNameLabel_->text(), " /share/t0000.wav");  // the count gave way to the track
    EXPECT_EQ(f.buttonSet(), "playing");
    f.clickCell(1, 0);  // input is taken again
    EXPECT_FALSE(marked());
}

TEST_F(BuildWaitTest, TheCloseBoxDuringABuildClosesOnceTheBuildHasReturned) {
    f.click(w().playButton_);
    ASSERT_TRUE(waitUntil([&] { return held(); }));
    w().close();
    EXPECT_TRUE(w().isVisible());
    share->release();
    f.settle();
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(f.player.started.isEmpty());  // nothing starts in a window that is closing
}

TEST_F(BuildWaitTest, AReportOfThePlayerDuringABuildWaitsForIt) {
    // A first list, heard, with its end on the way when Stop and Play are pressed.
    const QString real = f.folderWith("m", {"a.wav", "b.wav"});
    f.registerFolder("m", real);  // the list now: m, share; nothing marked
    f.clickCell(1, 0);
    auto& transport = *w().transport();
    transport.setFolderSource(nullptr);  // this one is listed at once
    f.click(w().playButton_);
    f.settle();
    ASSERT_EQ(f.player.started, QStringList({real + "a.wav"}));
    f.clickCell(1, 0);  // only the share from now on
    f.clickCell(2, 0);
    transport.setFolderSource([this] {
        auto fs = std::make_unique<FakeFolders>();
        fs->folders["/share/"].entries = {{"z.wav", playback::EntryType::Regular, playback::EntryType::Regular}};
        fs->holdAt(0);
        share = fs.get();
        return fs;
    });
    f.player.nearEnd();  // posted, not yet delivered
    f.click(w().stopButton_);
    ASSERT_EQ(f.player.undelivered(), 1);
    f.click(w().playButton_);
    ASSERT_TRUE(waitUntil([&] { return held() && f.player.undelivered() == 0; }));
    EXPECT_EQ(transport.reportsWaiting(), 1);  // delivered during the build: it waits
    share->release();
    f.settle();
    EXPECT_EQ(transport.reportsWaiting(), 0);
    EXPECT_EQ(f.player.started, QStringList({real + "a.wav", "/share/z.wav"}));
    EXPECT_FALSE(f.player.log.join(' ').contains("queue:"));  // the old track's end changed nothing
    EXPECT_EQ(w().fileNameLabel_->text(), " /share/z.wav");
}

}  // namespace
