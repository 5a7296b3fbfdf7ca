// data.mdb holds everything on its own after every write, is written only while it is the file
// that was opened, and never takes another file's journal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <type_traits>

#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

using library::Cursor;
using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

static_assert(!std::is_copy_constructible_v<library::Transaction>);
static_assert(!std::is_copy_assignable_v<library::Transaction>);
static_assert(std::is_nothrow_move_constructible_v<library::Transaction>);

namespace {

QStringList titles(LibraryDb& db) {
    QStringList out;
    for (Cursor c = db.openRecordset(Stmt::foldersel); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

QStringList tracks(LibraryDb& db) {
    QStringList out;
    for (Cursor c = db.openRecordset(Stmt::tracksel); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

std::unique_ptr<LibraryDb> openAt(const QString& path) { return LibraryDb::open(path, fixtures::kPassword); }

// Opens a copy of the file alone, as a backup taken right now would hold it.
std::unique_ptr<LibraryDb> openCopyAlone(const QString& path, const QTemporaryDir& elsewhere) {
    const QString copy = elsewhere.filePath("copy.mdb");
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(path, copy));
    return openAt(copy);
}

std::vector<std::string> namesIn(const QString& dir) {
    std::vector<std::string> names;
    for (const QString& n : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        names.push_back(n.toStdString());
    return names;
}

void moveOver(const QString& from, const QString& to) {
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString());
}

TEST(WholeFile, ACopyOfTheFileAloneHoldsEveryCommittedWrite) {
    for (const char* mode : {"delete", "wal"}) {  // a file of an earlier build is in log mode
        QTemporaryDir dir, elsewhere;
        const QString path = fixtures::makeLibraryFile(dir);
        if (QLatin1String(mode) == QLatin1String("wal")) {
            ASSERT_EQ(libfix::rawExec(path, fixtures::kPassword, "PRAGMA journal_mode=WAL;"), SQLITE_OK);
        }
        auto db = openAt(path);
        EXPECT_EQ(db->foundJournalMode(), mode);
        db->execute(Stmt::folderins, {"登録した", "/music/new/"});
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.mdb"}) << mode;
        EXPECT_EQ(titles(*openCopyAlone(path, elsewhere)), QStringList{"登録した"}) << mode;
        {
            library::Transaction t(*db);
            for (int i = 0; i < 500; ++i) db->execute(Stmt::trackins, {QStringLiteral("/music/new/%1.wav").arg(i)});
            t.commit();
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.mdb"}) << mode;
        EXPECT_EQ(tracks(*openCopyAlone(path, elsewhere)).size(), 500) << mode;
        db.reset();
        // The mode it was found in comes back, and nothing is left beside it.
        sqlite3* raw = libfix::rawOpen(path, fixtures::kPassword);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode;", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), mode);
        sqlite3_finalize(s);
        sqlite3_close(raw);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.mdb"}) << mode;
    }
}

TEST(WholeFile, ALogOfAnEarlierBuildIsTakenIn) {
    // Killed while in log mode: the rows that were only in the log are there after the open.
    QTemporaryDir live, dir;
    const QString livePath = fixtures::makeLibraryFile(live);
    sqlite3* raw = libfix::rawOpen(livePath, fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; INSERT INTO フォルダ VALUES ('in the log', '/log/');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString path = dir.filePath("data.mdb");
    ASSERT_TRUE(QFile::copy(livePath, path));
    ASSERT_TRUE(QFile::copy(livePath + "-wal", path + "-wal"));
    sqlite3_close(raw);
    auto db = openAt(path);
    EXPECT_EQ(titles(*db), QStringList{"in the log"});
    EXPECT_EQ(db->integrityCheck(), "ok");
}

// A journal beside the file, left by a kill in the middle of a write, and what the owner file
// says about it.
TEST(WholeFile, OnlyTheFilesOwnJournalIsApplied) {
    enum Owner { none, thisFile, anotherFile };
    for (Owner owner : {none, thisFile, anotherFile}) {
        SCOPED_TRACE(owner);
        QTemporaryDir live, dir;
        const QString livePath = fixtures::makeLibraryFile(live);
        const QString path = dir.filePath("data.mdb");
        libfix::rawExec(livePath, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('backed up', '/b/');");
        if (owner == anotherFile) {
            // The file here is a backup taken before a later registration; the journal comes
            // from the file that was here until it was replaced by the backup.
            ASSERT_TRUE(QFile::copy(livePath, path));
            libfix::rawExec(livePath, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('later', '/l/');");
            const QString other = live.filePath("other.mdb");
            ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, fixtures::kPassword, other));
            ASSERT_TRUE(QFile::copy(libfix::journalOf(other), libfix::journalOf(path)));
            fixtures::writeBytes(library::journalOwnerPath(path), library::identityOf(livePath).toText().toLatin1());
        } else {
            ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, fixtures::kPassword, path));
            if (owner == thisFile)
                fixtures::writeBytes(library::journalOwnerPath(path), library::identityOf(path).toText().toLatin1());
        }
        const QByteArray before = fixtures::readBytes(path);
        {
            auto db = openAt(path);
            EXPECT_EQ(db->integrityCheck(), "ok");
            EXPECT_EQ(titles(*db), QStringList{"backed up"});
            EXPECT_TRUE(tracks(*db).isEmpty());
            // Said once, by the open that set it aside.
            EXPECT_EQ(db->setAsideJournal(), owner == anotherFile ? libfix::journalOf(path) + ".replaced" : QString());
        }
        EXPECT_EQ(openAt(path)->setAsideJournal(), QString());
        if (owner == anotherFile) {
            EXPECT_EQ(fixtures::readBytes(path), before);
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"data.mdb", "data.mdb-journal.replaced"}));
        } else {
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.mdb"});
        }
    }
}

#ifndef _WIN32
TEST(WholeFile, AFileReachedThroughALinkHasItsJournalBesideItself) {
    QTemporaryDir realDir, linkDir, live;
    const QString real = fixtures::makeLibraryFile(realDir);
    const QString link = linkDir.filePath("data.mdb");
    ASSERT_TRUE(QFile::link(real, link));
    // A journal of another file beside the file itself, as a kill after a restore leaves it.
    const QString livePath = fixtures::makeLibraryFile(live);
    ASSERT_TRUE(libfix::snapshotMidTransaction(livePath, fixtures::kPassword, live.filePath("other.mdb")));
    ASSERT_TRUE(QFile::copy(libfix::journalOf(live.filePath("other.mdb")), libfix::journalOf(real)));
    fixtures::writeBytes(library::journalOwnerPath(real), library::identityOf(livePath).toText().toLatin1());
    const QByteArray before = fixtures::readBytes(real);
    auto db = openAt(link);
    EXPECT_EQ(fixtures::readBytes(real), before);
    db->execute(Stmt::folderins, {"via the link", "/l/"});
    EXPECT_EQ(namesIn(realDir.path()), (std::vector<std::string>{"data.mdb", "data.mdb-journal.replaced"}));
    EXPECT_EQ(namesIn(linkDir.path()), std::vector<std::string>{"data.mdb"});
    EXPECT_EQ(titles(*db), QStringList{"via the link"});
}
#endif

TEST(WholeFile, AReplacedOrRemovedFileIsNoticedAndNothingIsWritten) {
    const auto writes = std::vector<std::pair<const char*, std::function<void(LibraryDb&)>>>{
        {"folderins",
         [](LibraryDb& db) {
             db.execute(Stmt::folderins, {"lost?", "/lost/"});
         }},
        {"folderdel", [](LibraryDb& db) { db.execute(Stmt::folderdel, {"/b/"}); }},
        {"BEGIN", [](LibraryDb& db) { library::Transaction t(db); }},
    };
    for (bool removed : {false, true}) {
        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(std::string(name) + (removed ? " removed" : " replaced"));
            QTemporaryDir dir, other;
            const QString path = fixtures::makeLibraryFile(dir);
            auto db = openAt(path);
            db->execute(Stmt::folderins, {"opened", "/o/"});
            if (removed) {
                QFile::remove(path);
            } else {
                const QString backup = fixtures::makeLibraryFile(other);
                libfix::rawExec(backup, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('backup', '/b/');");
                moveOver(backup, path);
            }
            const auto before = libfix::folderSnapshot(dir.path());
            try {
                write(*db);
                FAIL() << "wrote";
            } catch (const LibraryError& e) {
                EXPECT_TRUE(e.message().contains("data.mdb")) << e.what();
                EXPECT_TRUE(e.message().contains(removed ? "削除されたか移動されました" : "置き換えられました"))
                    << e.what();
                EXPECT_TRUE(e.message().contains("起動し直して")) << e.what();
            }
            EXPECT_FALSE(db->inTransaction());
            EXPECT_EQ(libfix::folderSnapshot(dir.path()), before);
            EXPECT_EQ(titles(*db), QStringList{"opened"});  // reads still see the file that was opened
        }
    }
}

TEST(WholeFile, ATransactionInFlightWhenTheFileIsReplacedEndsWithoutWriting) {
    QTemporaryDir dir, other;
    const QString path = fixtures::makeLibraryFile(dir);
    auto db = openAt(path);
    const QString backup = fixtures::makeLibraryFile(other);
    libfix::rawExec(backup, fixtures::kPassword, "INSERT INTO フォルダ VALUES ('backup', '/b/');");
    const QByteArray backupBytes = fixtures::readBytes(backup);
    {
        library::Transaction t(*db);
        for (int i = 0; i < 2000; ++i) db->execute(Stmt::trackins, {QStringLiteral("/t/%1.wav").arg(i)});
        db->execute(Stmt::folderins, {"in flight", "/f/"});
        moveOver(backup, path);
        EXPECT_THROW(t.commit(), LibraryError);
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(fixtures::readBytes(path), backupBytes);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.mdb"});
    db.reset();
    EXPECT_EQ(fixtures::readBytes(path), backupBytes);  // closing leaves it alone too
    EXPECT_EQ(titles(*openAt(path)), QStringList{"backup"});
}

TEST(WholeFile, AMovedTransactionEndsOnce) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    {
        library::Transaction first(*db);
        db->execute(Stmt::trackins, {"/kept.wav"});
        library::Transaction moved(std::move(first));
        moved.commit();
    }
    {
        library::Transaction first(*db);
        db->execute(Stmt::trackins, {"/dropped.wav"});
        library::Transaction moved(std::move(first));
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(tracks(*db), QStringList{"/kept.wav"});
    db->execute(Stmt::trackins, {"/after.wav"});  // the connection is in its usual state
    EXPECT_EQ(tracks(*db), QStringList({"/after.wav", "/kept.wav"}));
}

}  // namespace
