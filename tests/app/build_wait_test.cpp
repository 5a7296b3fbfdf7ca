#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTest>

#include "playback/fake_folders.h"
#include "support/wait.h"
#include "support/window_fixture.h"
#include "widgets/path_label.h"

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

QStringList storedList(MainWindow& w) {
    QStringList out;
    for (library::Cursor c = w.librarydb()->openRecordset(library::Stmt::tracksel); !c.eof(); c.moveNext())
        out << c.fields(0);
    return out;
}

// A window whose builds list a share through a stand-in that the test holds half-way.
class BuildWaitTest : public ::testing::Test {
protected:
    // Entries listed by a share once its build has let it go, -1 until then; it outlives the
    // window, whose end waits for the build.
    std::atomic<int> listedInAll{-1};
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
    MainWindow& w() { return *f.window; }
    bool held() { return share && share->held(); }
    bool marked() {
        f.ui.folderGrid->setRow(1);
        f.ui.folderGrid->setCol(0);
        return f.ui.folderGrid->cellBackColor() == 255;
    }
};

TEST_F(BuildWaitTest, TheWindowPaintsShowsTheBusyCursorAndTheCountAndTakesNoInput) {
    Counter paints(QEvent::Paint);
    f.ui.fileNameLabel->installEventFilter(&paints);
    f.click(f.ui.playButton);
    ASSERT_TRUE(waitUntil([&] { return held(); }));
    EXPECT_TRUE(w().transport()->building());
    ASSERT_TRUE(waitUntil([] { return QApplication::overrideCursor() != nullptr; }));  // once it lasts
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    const int before = paints.seen;
    f.ui.fileNameLabel->update();
    EXPECT_TRUE(waitUntil([&] { return paints.seen > before; }));  // painted while the build runs
    EXPECT_TRUE(waitUntil([&] { return f.ui.fileNameLabel->text().contains("件"); }));
    EXPECT_TRUE(f.ui.fileNameLabel->text().contains("2048") || f.ui.fileNameLabel->text().contains("2,048"))
        << f.ui.fileNameLabel->text().toStdString();

    // Input waits: a click on the mark, the shuffle box, a key; none of them takes.
    f.clickCell(1, 0);
    QTest::mouseClick(f.ui.shuffleBox, Qt::LeftButton);
    QTest::keyClick(f.ui.folderGrid, Qt::Key_Space);
    EXPECT_TRUE(marked());
    EXPECT_EQ(f.ui.shuffleBox->checkState(), Qt::Unchecked);
    EXPECT_TRUE(w().transport()->building());

    share->release();
    f.settle();
    EXPECT_FALSE(QApplication::overrideCursor());
    ASSERT_FALSE(f.player.started.isEmpty());
    EXPECT_EQ(f.player.started.first(), "/share/t0000.wav");
    EXPECT_EQ(f.ui.fileNameLabel->text(), " /share/t0000.wav");  // the count gave way to the track
    EXPECT_EQ(f.buttonSet(), "playing");
    f.clickCell(1, 0);  // input is taken again
    EXPECT_FALSE(marked());
}

TEST_F(BuildWaitTest, TheCloseBoxDuringABuildClosesOnceTheBuildHasReturned) {
    f.click(f.ui.playButton);
    ASSERT_TRUE(waitUntil([&] { return held(); }));
    w().close();
    EXPECT_TRUE(w().isVisible());
    share->release();
    f.settle();
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(f.player.started.isEmpty());  // nothing starts in a window that is closing
}

// A share that stops answering inside one call: stop and the close box do not wait for it.
class ShareThatDoesNotAnswer : public BuildWaitTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShareThatDoesNotAnswer, StopOrTheCloseBoxDuringTheBuildDoesNotWaitForIt) {
    const std::string press = GetParam();
    w().librarydb()->execute(library::Stmt::trackins, {"/old/x.wav"});
    f.click(f.ui.playButton);
    ASSERT_TRUE(waitUntil([&] { return held(); }));
    share->listedAtEnd = &listedInAll;
    // Let go whatever comes of the test: a build still waiting would hold the window's end.
    bool released = false;
    const auto letGo = qScopeGuard([&] {
        if (released) return;
        share->listedAtEnd = nullptr;  // the count outlives this test no more
        share->release();
    });
    if (press == "stop") {
        f.click(f.ui.stopButton);
        ASSERT_TRUE(waitUntil([&] { return !w().transport()->building(); }));
        f.settle();
        EXPECT_EQ(f.buttonSet(), "stopped");
    } else {
        w().close();
        ASSERT_TRUE(waitUntil([&] { return !w().isVisible(); }));
    }
    EXPECT_TRUE(share->held());  // the listing still waits on the share, left to itself
    EXPECT_TRUE(f.player.started.isEmpty());
    EXPECT_EQ(storedList(w()), QStringList({"/old/x.wav"}));
    released = true;
    share->release();  // the share answers: the listing ends by itself and lets it go
    ASSERT_TRUE(waitUntil([&] { return listedInAll.load() >= 0; }));
    EXPECT_LT(listedInAll.load(), 3000);
}

INSTANTIATE_TEST_SUITE_P(Presses, ShareThatDoesNotAnswer, ::testing::Values("stop", "close"),
                         [](const auto& p) { return std::string(p.param); });

TEST_F(BuildWaitTest, AReportOfThePlayerDuringABuildWaitsForIt) {
    // A first list, heard, with its end on the way when Stop and Play are pressed.
    const QString real = f.folderWith("m", {"a.wav", "b.wav"});
    f.registerFolder("m", real);  // the list now: m, share; nothing marked
    f.clickCell(1, 0);
    auto& transport = *w().transport();
    transport.setFolderSource(nullptr);  // this one is listed at once
    f.click(f.ui.playButton);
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
    f.click(f.ui.stopButton);
    ASSERT_EQ(f.player.undelivered(), 1);
    f.click(f.ui.playButton);
    ASSERT_TRUE(waitUntil([&] { return held() && f.player.undelivered() == 0; }));
    EXPECT_EQ(transport.reportsWaiting(), 1);  // delivered during the build: it waits
    share->release();
    f.settle();
    EXPECT_EQ(transport.reportsWaiting(), 0);
    EXPECT_EQ(f.player.started, QStringList({real + "a.wav", "/share/z.wav"}));
    EXPECT_FALSE(f.player.log.join(' ').contains("queue:"));  // the old track's end changed nothing
    EXPECT_EQ(f.ui.fileNameLabel->text(), " /share/z.wav");
}

// A share that lists one entry a millisecond: a build of it would take 100 s.
std::unique_ptr<FakeFolders> slowShare(std::atomic<int>* listedAtEnd, FakeFolders** made) {
    auto fs = std::make_unique<FakeFolders>();
    for (int i = 0; i < 100000; ++i)
        fs->folders["/share/"].entries.push_back(
            {"t" + std::to_string(i) + ".wav", playback::EntryType::Regular, playback::EntryType::Regular});
    fs->entryDelayMs = 1;
    fs->listedAtEnd = listedAtEnd;
    *made = fs.get();
    return fs;
}

TEST_F(BuildWaitTest, TheCloseBoxDuringABuildOnASlowShareCallsItOffAndKeepsTheListBefore) {
    w().librarydb()->execute(library::Stmt::trackins, {"/old/x.wav"});
    FakeFolders* slow = nullptr;
    w().transport()->setFolderSource([&] { return slowShare(&listedInAll, &slow); });
    f.click(f.ui.playButton);
    ASSERT_TRUE(waitUntil([&] { return slow && slow->listed.load() > 50; }));
    w().close();
    // The window goes once the build is called off, long before the share is listed.
    ASSERT_TRUE(waitUntil([&] { return !w().isVisible(); }));
    EXPECT_FALSE(w().transport()->building());
    ASSERT_TRUE(waitUntil([&] { return listedInAll.load() >= 0; }));
    EXPECT_LT(listedInAll.load(), 100000);
    EXPECT_TRUE(f.player.started.isEmpty());
    EXPECT_EQ(storedList(w()), QStringList({"/old/x.wav"}));
}

TEST_F(BuildWaitTest, StopDuringABuildCallsItOffAndLeavesTheWindowAsBeforePlay) {
    const QString real = f.folderWith("m", {"a.wav", "b.wav"});
    f.registerFolder("m", real);  // the list now: m, share; nothing marked
    f.clickCell(1, 0);
    auto& transport = *w().transport();
    transport.setFolderSource(nullptr);
    f.click(f.ui.playButton);
    f.settle();
    f.click(f.ui.stopButton);
    f.settle();
    ASSERT_EQ(f.player.started, QStringList({real + "a.wav"}));
    const QString shown = f.ui.fileNameLabel->text();

    f.clickCell(1, 0);
    f.clickCell(2, 0);  // the share alone
    FakeFolders* slow = nullptr;
    transport.setFolderSource([&] { return slowShare(&listedInAll, &slow); });
    f.click(f.ui.playButton);
    ASSERT_TRUE(transport.building());
    // Only stop takes a press meanwhile.
    EXPECT_FALSE(f.ui.playButton->isEnabled());
    EXPECT_TRUE(f.ui.stopButton->isEnabled());
    EXPECT_FALSE(f.ui.nextButton->isEnabled() || f.ui.previousButton->isEnabled() || f.ui.pauseButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return f.ui.fileNameLabel->text().contains("件"); }));
    f.click(f.ui.stopButton);
    ASSERT_TRUE(waitUntil([&] { return !transport.building(); }));
    f.settle();
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(f.ui.fileNameLabel->text(), shown);
    EXPECT_EQ(f.player.started, QStringList({real + "a.wav"}));
    EXPECT_EQ(storedList(w()), QStringList({real + "a.wav", real + "b.wav"}));
    EXPECT_TRUE(f.notices.errors.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return listedInAll.load() >= 0; }));
    EXPECT_LT(listedInAll.load(), 100000);

    // The library is the window's again: the next Play builds and plays.
    f.clickCell(2, 0);
    f.clickCell(1, 0);
    transport.setFolderSource(nullptr);
    f.click(f.ui.playButton);
    f.settle();
    EXPECT_EQ(f.player.started, QStringList({real + "a.wav", real + "a.wav"}));
    EXPECT_EQ(f.buttonSet(), "playing");
}

TEST_F(BuildWaitTest, TheKeyboardReachesStopDuringABuildAndTheFocusComesBackToPlay) {
    FakeFolders* slow = nullptr;
    w().transport()->setFolderSource([&] { return slowShare(&listedInAll, &slow); });
    f.ui.playButton->setFocus();
    QTest::keyClick(f.ui.playButton, Qt::Key_Space);
    ASSERT_TRUE(w().transport()->building());
    EXPECT_EQ(w().focusWidget(), f.ui.stopButton);  // not on to the shuffle box
    QTest::keyClick(w().focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !w().transport()->building(); }));
    f.settle();
    EXPECT_EQ(f.buttonSet(), "stopped");
    EXPECT_EQ(w().focusWidget(), f.ui.playButton);
    EXPECT_TRUE(f.player.started.isEmpty());
    EXPECT_EQ(f.ui.shuffleBox->checkState(), Qt::Unchecked);
}

TEST_F(BuildWaitTest, StopPressedAsTheListArrivesKeepsItWholeAndPlaysNothing) {
    w().librarydb()->execute(library::Stmt::trackins, {"/old/x.wav"});
    w().transport()->setFolderSource([&] {
        auto fs = std::make_unique<FakeFolders>();
        fs->folders["/share/"].entries = {{"b.wav", playback::EntryType::Regular, playback::EntryType::Regular},
                                          {"a.wav", playback::EntryType::Regular, playback::EntryType::Regular}};
        fs->listedAtEnd = &listedInAll;
        return fs;
    });
    f.click(f.ui.playButton);
    // The build is over and stored, but the window has not heard of it yet: no event is handled.
    for (int i = 0; i < 20000 && listedInAll.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(listedInAll.load(), 0);
    ASSERT_TRUE(w().transport()->building());
    f.ui.stopButton->click();  // as the desktop's controls press it
    f.settle();
    EXPECT_TRUE(f.player.started.isEmpty());
    EXPECT_EQ(f.buttonSet(), "stopped");
    const QStringList built({"/share/a.wav", "/share/b.wav"});
    EXPECT_EQ(storedList(w()), built);
    ASSERT_TRUE(w().trackcursor());
    EXPECT_EQ(w().trackcursor()->recordCount(), 2);
}

TEST(BuildWaitCount, FitsTheFileNameLabelWholeAndTheLabelIsGivenBack) {
    WindowFixture f;
    QLabel& label = *f.ui.fileNameLabel;
    label.setText(" /before.wav");
    const QFont font = label.font();
    BuildWait wait(f.window.get(), &label);
    wait.begin();
    ASSERT_TRUE(waitUntil([&] { return label.text().contains("件"); }));
    // The last: a label narrower than the fewest words at its font.
    for (const int found : {999, 1000, 65536, 1234567, 99999999, -1}) {
        const int count = found < 0 ? 1234567 : found;
        if (found < 0) label.resize(label.width() / 3, label.height());
        wait.progress(count);
        EXPECT_TRUE(label.text().endsWith(QStringLiteral("見つかったファイル %L1 件").arg(count)))
            << label.text().toStdString();
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width())
            << label.text().toStdString();
        EXPECT_EQ(qobject_cast<PathLabel*>(&label)->shownText(), label.text());  // nothing given way
    }
    wait.end(false);
    EXPECT_EQ(label.text(), " /before.wav");
    EXPECT_EQ(label.font(), font);
}

}  // namespace
