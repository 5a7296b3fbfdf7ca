// The shuffle history's index in memory and its writes left for the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

constexpr int kTracks = 20;  // the list the choice draws from

std::unique_ptr<LibraryDb> openAt(const QString& path) { return LibraryDb::open(path, fixtures::kPassword); }

// The table's own answer to a probe: what the index must agree with.
bool tableHas(LibraryDb& db, int k) { return !db.openRecordset(Stmt::historysel, {QString::number(k)}).eof(); }

// The table's texts as another program sees them in the file alone (a copy taken now).
QStringList inTheFileAlone(const QString& path) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath("copy.mdb");
    EXPECT_TRUE(QFile::copy(path, copy));
    sqlite3* raw = libfix::rawOpen(copy, fixtures::kPassword);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, "SELECT リスト FROM リスト ORDER BY rowid;", -1, &s, nullptr);
    QStringList rows;
    while (sqlite3_step(s) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return rows;
}

class History : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = fixtures::makeLibraryFile(dir);
    std::unique_ptr<LibraryDb> db = openAt(path);

    // Every number the index is asked about agrees with the table.
    void expectIndexIsTheTable(int upTo) {
        for (int k = 1; k <= upTo; ++k) EXPECT_EQ(db->history(kTracks).has(k), tableHas(*db, k)) << k;
    }
};

TEST_F(History, TheIndexAnswersAsTheTableWhateverTextItHolds) {
    // Rows another program or an older build may have left: only plain decimal matches a probe.
    for (const char* text : {"3", "03", "+4", "5 ", "x", "", "-6", "0", "12", "99999999999", "2147483647"})
        db->execute(Stmt::historyins, {QString::fromLatin1(text)});
    expectIndexIsTheTable(kTracks);
    EXPECT_TRUE(db->history(kTracks).has(12));
    EXPECT_FALSE(db->history(kTracks).has(0));
    // The same rows over a longer list: what lies past the shorter one is found now.
    db->execute(Stmt::historyins, {"40"});
    EXPECT_FALSE(db->history(kTracks).has(40));
    EXPECT_TRUE(db->history(50).has(40));
    EXPECT_TRUE(db->history(50).has(12));
    db->execute(Stmt::historydel);
    expectIndexIsTheTable(kTracks);
}

TEST(HistoryIndex, IsSizedByTheListWhateverNumberARowHolds) {
    // A row of another program's with the largest number there is, over a list of 20 tracks:
    // one bit per track, not 2^31 of them.
    library::HistoryIndex index;
    index.startEmpty(20);
    for (const char* text : {"2147483647", "1000000", "21", "20", "1"}) index.addText(text);
    EXPECT_FALSE(index.has(2147483647));
    EXPECT_FALSE(index.has(21));
    EXPECT_TRUE(index.has(20));
    EXPECT_TRUE(index.has(1));
    EXPECT_EQ(index.size(), 2);
    EXPECT_LE(index.bitsHeld(), 21u);
}

TEST_F(History, AWriteLeftIsInTheIndexAtOnceAndInTheFileAloneAfterOneTurnOfTheEventLoop) {
    EXPECT_FALSE(db->history(kTracks).has(7));
    db->writeHistoryLater(Stmt::historyins, {"7"});
    EXPECT_TRUE(db->history(kTracks).has(7));
    EXPECT_EQ(inTheFileAlone(path), QStringList());  // not yet: the choice did not wait for it
    QCoreApplication::processEvents();
    EXPECT_EQ(inTheFileAlone(path), QStringList{"7"});
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(QFileInfo::exists(path + "-journal"), false);
}

TEST_F(History, WritesLeftGoInBeforeAnythingElseInTheirOrder) {
    const std::vector<std::pair<const char*, std::function<void()>>> nextCalls = {
        {"a read", [&] { EXPECT_TRUE(tableHas(*db, 2)); }},
        {"a write", [&] { db->execute(Stmt::historyins, {"9"}); }},
        {"a transaction", [&] { library::Transaction(*db).commit(); }},
    };
    for (const auto& [name, call] : nextCalls) {
        SCOPED_TRACE(name);
        db->execute(Stmt::historydel);
        db->writeHistoryLater(Stmt::historyins, {"1"});
        db->writeHistoryLater(Stmt::historydel);  // a full history emptied by the same choice
        db->writeHistoryLater(Stmt::historyins, {"2"});
        call();
        EXPECT_EQ(inTheFileAlone(path).mid(0, 1), QStringList{"2"});
        expectIndexIsTheTable(3);
    }
}

TEST_F(History, AnotherProgramsChangeAndARolledBackWriteAreReadAnew) {
    db->execute(Stmt::historyins, {"1"});
    EXPECT_TRUE(db->history(kTracks).has(1));
    ASSERT_EQ(libfix::rawExec(path, fixtures::kPassword, "DELETE FROM リスト; INSERT INTO リスト VALUES ('5');"),
              SQLITE_OK);
    EXPECT_FALSE(db->history(kTracks).has(1));
    EXPECT_TRUE(db->history(kTracks).has(5));
    {
        library::Transaction t(*db);
        db->execute(Stmt::historyins, {"6"});
        EXPECT_TRUE(db->history(kTracks).has(6));
    }  // rolled back
    EXPECT_FALSE(db->history(kTracks).has(6));
    expectIndexIsTheTable(7);
}

TEST_F(History, AFailedWriteLeftIsToldToTheHandlerOrElseByTheNextCall) {
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "handler" : "no handler");
        QTemporaryDir here, other;
        const QString live = fixtures::makeLibraryFile(here);
        auto opened = openAt(live);
        QObject context;
        QStringList told;
        if (handled) opened->setLaterFailureHandler(&context, [&](const LibraryError& e) { told << e.message(); });
        opened->writeHistoryLater(Stmt::historyins, {"4"});
        // A backup is put in the file's place before the write goes in: nothing goes to it.
        const QString backup = fixtures::makeLibraryFile(other);
        std::filesystem::rename(QFile::encodeName(backup).toStdString(), QFile::encodeName(live).toStdString());
        const auto before = libfix::folderSnapshot(here.path());
        QCoreApplication::processEvents();
        EXPECT_EQ(libfix::folderSnapshot(here.path()), before);
        if (handled) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains("置き換えられました")) << told[0].toStdString();
            EXPECT_NO_THROW(opened->history(kTracks));
        } else {
            EXPECT_THROW(opened->history(kTracks), LibraryError);
            EXPECT_NO_THROW(opened->history(kTracks));  // told once
        }
        EXPECT_FALSE(opened->history(kTracks).has(4));  // the index holds what the file it reads holds
    }
}

// A track-list worker that still has the connection may tell a failure of its store while the
// window thread sets a new handler (a new transport): the handler is set once the worker has
// given the connection back, so the worker reads the one it was given, never one half set.
TEST(LaterFailures, AHandlerSetWhileAWorkerHasTheConnectionIsSetOnceItIsGivenBack) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    QObject first, second;
    QStringList toldFirst, toldSecond;
    db->setLaterFailureHandler(&first, [&](const LibraryError& e) { toldFirst << e.message(); });
    db->lend();
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        const LibraryDb::Borrow borrow(*db);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the window thread sets the handler meanwhile
        db->tellLaterFailure(LibraryError(QStringLiteral("the store failed")));
        workerDone = true;
    });
    db->setLaterFailureHandler(&second, [&](const LibraryError& e) { toldSecond << e.message(); });
    EXPECT_TRUE(workerDone.load()) << "set while the worker had the connection";
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(toldFirst, QStringList{"the store failed"});
    EXPECT_TRUE(toldSecond.isEmpty());
}

}  // namespace
