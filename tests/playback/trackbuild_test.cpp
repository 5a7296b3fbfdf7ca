#include "playback/trackbuild/trackbuild.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "library/db_fixtures.h"
#include "playback/fake_folders.h"
#include "support/fixtures.h"
#include "support/wait.h"

using playback::BuildResult;
using playback::TrackBuild;
using Type = playback::EntryType;

namespace {

QStringList listOf(library::Cursor c) {
    QStringList out;
    for (; !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

// Two folders of many names, a few of them unreadable or not ours.
std::unique_ptr<FakeFolders> share(int names) {
    auto fs = std::make_unique<FakeFolders>();
    for (int i = 0; i < names; ++i) {
        const std::string n = std::to_string((i * 7919) % names);
        fs->folders["/a/"].entries.push_back({n + (i % 5 ? ".wav" : ".jpg"), Type::Unknown, Type::Regular});
        fs->folders["/b/"].entries.push_back({n + ".wav", Type::Regular, Type::Regular});
    }
    fs->folders["/a/"].entries.push_back({"\xff.wav", Type::Regular, Type::Regular});
    fs->folders["/locked/"].openError = EACCES;
    return fs;
}

const QStringList kMarked = {"/b/", "/locked/", "/a/"};

class Runner : public ::testing::Test {
protected:
    // Set by a stand-in once the build lets it go; they outlive the build.
    std::atomic<int> listedInAll{-1}, queriedInAll{-1};
    QTemporaryDir dir;
    std::unique_ptr<library::LibraryDb> db = fixtures::openFreshLibrary(dir);
    TrackBuild build;
    QSignalSpy finished{&build, &TrackBuild::finished};
    QSignalSpy failed{&build, &TrackBuild::failed};
    QSignalSpy progress{&build, &TrackBuild::progress};
};

TEST_F(Runner, GivesWhatTheBuildOnTheWindowThreadGives) {
    auto fs = share(20000);
    const BuildResult direct = playback::buildTrackList(*db, kMarked, *share(20000));
    build.start(*db, kMarked, std::move(fs));
    EXPECT_TRUE(build.running());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(build.running());
    const auto got = finished.takeFirst().at(0).value<BuildResult>();
    EXPECT_EQ(got.trackcursor.recordCount(), 36000);
    EXPECT_EQ(listOf(got.trackcursor), listOf(direct.trackcursor));
    ASSERT_EQ(got.skipped.size(), 1);
    EXPECT_EQ(got.skipped[0].path, "/locked/");
    EXPECT_EQ(got.skipped[0].reason, direct.skipped[0].reason);
    EXPECT_EQ(got.skippedFiles, 1);
    // The library is the window's again, and holds the same list.
    EXPECT_EQ(listOf(db->openRecordset(library::Stmt::tracksel)), listOf(direct.trackcursor));
}

TEST_F(Runner, AListGivenEarlyIsTheSameAndTheLibraryWaitsUntilItIsStored) {
    const BuildResult direct = playback::buildTrackList(*db, kMarked, *share(20000));
    db->execute(library::Stmt::trackins, {"/old/x.wav"});
    build.start(*db, kMarked, share(20000), true);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(build.running());  // the window takes input again
    const auto got = finished.takeFirst().at(0).value<BuildResult>();
    EXPECT_EQ(listOf(got.trackcursor), listOf(direct.trackcursor));
    EXPECT_EQ(got.trackcursor.fields(0), direct.trackcursor.fields(0));  // on its first track
    ASSERT_EQ(got.skipped.size(), 1);
    EXPECT_EQ(got.skipped[0].reason, direct.skipped[0].reason);
    EXPECT_EQ(got.skippedFiles, 1);
    // Asked at once, the library answers once the rest of the list is in.
    EXPECT_EQ(listOf(db->openRecordset(library::Stmt::tracksel)), listOf(direct.trackcursor));
    EXPECT_FALSE(db->inTransaction());
}

TEST(RunnerEnd, AListGivenEarlyIsStoredWholeWhenTheProgramEndsAtOnce) {
    // The close box right after the first track started: the transport, and with it the
    // build, goes before the library.
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    const BuildResult direct = playback::buildTrackList(*db, kMarked, *share(20000));
    db->execute(library::Stmt::trackins, {"/old/x.wav"});
    auto build = std::make_unique<TrackBuild>();
    QSignalSpy finished{build.get(), &TrackBuild::finished};
    build->start(*db, kMarked, share(20000), true);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    build.reset();
    // The list that was played, not the one before it (compared whole only when it is there:
    // a failure would print some 36,000 paths).
    const QStringList stored = listOf(db->openRecordset(library::Stmt::tracksel));
    ASSERT_EQ(stored.size(), direct.trackcursor.recordCount());
    EXPECT_TRUE(stored == listOf(direct.trackcursor));
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(Runner, AStoreThatFailsAfterTheListWasGivenIsToldAsTheLibrarysLaterFailure) {
    // Another program reads the file all along: the build's commit cannot take it.
    sqlite3* reader = libfix::rawOpen(db->path(), fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM データ;", nullptr, nullptr, nullptr), SQLITE_OK);
    QObject context;
    QStringList told;
    db->setLaterFailureHandler(&context, [&](const library::LibraryError& e) { told << e.message(); });
    build.start(*db, kMarked, share(100), true);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.at(0).at(0).value<BuildResult>().trackcursor.recordCount(), 180);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told[0].contains("ロック")) << told[0].toStdString();
    EXPECT_TRUE(failed.isEmpty());
    sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(Runner, ReportsProgressAndTheWindowThreadRunsWhileTheBuildIsHeld) {
    auto fs = share(5000);
    FakeFolders* held = fs.get();
    held->holdAt(7000);  // inside the second folder, with 5,000 + a few found
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(5);
    build.start(*db, kMarked, std::move(fs));
    ASSERT_TRUE(waitUntil([&] { return held->held(); }));
    const int ticksAtHold = ticks;
    ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty() && progress.last().at(0).toInt() >= 5000; }));
    ASSERT_TRUE(waitUntil([&] { return ticks > ticksAtHold + 3; }));  // the event loop goes on
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(build.running());
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    for (int i = 1; i < progress.size(); ++i)  // counts only grow
        EXPECT_GT(progress.at(i).at(0).toInt(), progress.at(i - 1).at(0).toInt());
    EXPECT_EQ(finished.takeFirst().at(0).value<BuildResult>().trackcursor.recordCount(), 9000);
}

TEST_F(Runner, TheLastChoicesHistoryWriteGoesInBeforeTheBuildTakesTheLibrary) {
    db->writeHistoryLater(library::Stmt::historyins, {"3"});  // a pick whose write was left for later
    auto fs = share(100);
    FakeFolders* held = fs.get();
    held->holdAt(50);
    build.start(*db, kMarked, std::move(fs));
    ASSERT_TRUE(waitUntil([&] { return held->held(); }));
    // While the build has the library, the file alone already holds the write, committed apart.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(db->path(), elsewhere.filePath("copy.mdb")));
    auto copy = library::LibraryDb::open(elsewhere.filePath("copy.mdb"), fixtures::kPassword);
    EXPECT_FALSE(copy->openRecordset(library::Stmt::historysel, {"3"}).eof());
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(db->openRecordset(library::Stmt::historysel, {"3"}).eof());  // then emptied by the build
    EXPECT_FALSE(db->history(100).has(3));
}

TEST_F(Runner, ALibraryFailureIsReportedAndTheNextBuildRuns) {
    // Another program holds the file for writing: the build cannot begin.
    auto other = library::LibraryDb::open(db->path(), fixtures::kPassword);
    other->begin();
    other->execute(library::Stmt::historydel);  // the first statement takes the file
    build.start(*db, kMarked, share(10));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("ロック")) << failed.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(build.running());
    other->rollback();
    build.start(*db, kMarked, share(20));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.at(0).at(0).value<BuildResult>().trackcursor.recordCount(), 36);
}

TEST_F(Runner, TheProgramEndingCallsOffABuildAndStoresNothing) {
    db->execute(library::Stmt::trackins, {"/old/x.wav"});
    // A slow share that does not say what its entries are: 20,000 queries of 1 ms.
    auto fs = std::make_unique<FakeFolders>();
    for (int i = 0; i < 20000; ++i)
        fs->folders["/slow/"].entries.push_back({std::to_string(i) + ".wav", Type::Unknown, Type::Regular});
    fs->queryDelayMs = 1;
    fs->queriesAtEnd = &queriedInAll;  // the build owns the file system: it reports when it lets it go
    FakeFolders* slow = fs.get();
    auto early = std::make_unique<TrackBuild>();
    early->start(*db, {"/slow/"}, std::move(fs));
    ASSERT_TRUE(waitUntil([&] { return slow->queries.load() > 50; }));
    early.reset();  // as when the window goes
    ASSERT_TRUE(waitUntil([&] { return queriedInAll.load() >= 0; }));
    EXPECT_GT(queriedInAll.load(), 50);
    EXPECT_LT(queriedInAll.load(), 20000);
    EXPECT_EQ(listOf(db->openRecordset(library::Stmt::tracksel)), QStringList({"/old/x.wav"}));
}

TEST_F(Runner, CancelOnASlowShareStopsAtTheNextNameAndKeepsTheListBefore) {
    db->execute(library::Stmt::trackins, {"/old/x.wav"});
    db->execute(library::Stmt::historyins, {"1"});
    // A slow share of names that are not ours: none of them reaches the list, each costs 1 ms.
    auto fs = std::make_unique<FakeFolders>();
    for (int i = 0; i < 100000; ++i)
        fs->folders["/slow/"].entries.push_back({std::to_string(i) + ".jpg", Type::Regular, Type::Regular});
    fs->folders["/after/"].entries = {{"a.wav", Type::Regular, Type::Regular}};
    fs->entryDelayMs = 1;
    fs->listedAtEnd = &listedInAll;
    FakeFolders* slow = fs.get();
    QSignalSpy cancelled(&build, &TrackBuild::cancelled);
    build.start(*db, {"/slow/", "/after/"}, std::move(fs));
    ASSERT_TRUE(waitUntil([&] { return slow->listed.load() > 50; }));
    build.cancel();
    ASSERT_TRUE(waitUntil([&] { return !cancelled.isEmpty(); }));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(build.running());
    ASSERT_TRUE(waitUntil([&] { return listedInAll.load() >= 0; }));
    EXPECT_LT(listedInAll.load(), 100000);
    EXPECT_EQ(listOf(db->openRecordset(library::Stmt::tracksel)), QStringList({"/old/x.wav"}));
    EXPECT_EQ(listOf(db->openRecordset(library::Stmt::historyall)), QStringList({"1"}));
    // The library is back with the window thread, and the next build runs as usual.
    build.start(*db, {"/b/"}, share(3));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.at(0).at(0).value<BuildResult>().trackcursor.recordCount(), 3);
}

}  // namespace
