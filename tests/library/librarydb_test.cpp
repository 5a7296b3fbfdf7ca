#include "library/librarydb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "library/db_fixtures.h"
#include "support/fixtures.h"

using library::Cursor;
using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

std::vector<std::pair<QString, QString>> folders(LibraryDb& db) {
    std::vector<std::pair<QString, QString>> out;
    for (Cursor c = db.openRecordset(Stmt::foldersel); !c.eof(); c.moveNext())
        out.emplace_back(c.fields(0), c.fields(1));
    return out;
}

QStringList tracks(LibraryDb& db) {
    QStringList out;
    for (Cursor c = db.openRecordset(Stmt::tracksel); !c.eof(); c.moveNext()) out << c.fields(0);
    return out;
}

TEST(LibraryDb, EveryNameHasItsStatementWithAPlaceForEachValue) {
    for (int i = 0; i < library::kStatementCount; ++i) {
        const library::StatementText& st = library::statement(static_cast<Stmt>(i));
        EXPECT_EQ(st.id, static_cast<Stmt>(i)) << st.name;
        EXPECT_EQ(QString::fromUtf8(st.sql).count(u'?'), st.values) << st.name;
    }
}

TEST(LibraryDb, EmptyFolderTableGivesEmptyCursor) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    Cursor c = db->openRecordset(Stmt::foldersel);
    EXPECT_TRUE(c.eof());
    EXPECT_TRUE(c.bof());
}

TEST(LibraryDb, FoldersByTitleTracksByPath) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    // Titles sort the opposite way to the paths.
    db->execute(Stmt::folderins, {"B", "/c/music/"});
    db->execute(Stmt::folderins, {"A", "/d/audio/"});
    db->execute(Stmt::folderins, {"C", "/a/first/"});
    const auto f = folders(*db);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].first, "A");
    EXPECT_EQ(f[1].first, "B");
    EXPECT_EQ(f[2].first, "C");

    db->execute(Stmt::trackins, {"/d/audio/1.wav"});
    db->execute(Stmt::trackins, {"/c/music/2.wav"});
    db->execute(Stmt::trackins, {"/c/music/1.wav"});
    EXPECT_EQ(tracks(*db), QStringList({"/c/music/1.wav", "/c/music/2.wav", "/d/audio/1.wav"}));
    db->execute(Stmt::trackdel);
    Cursor empty = db->openRecordset(Stmt::tracksel);
    EXPECT_TRUE(empty.eof() && empty.bof());
}

TEST(LibraryDb, FolderdelRemovesEveryRowOfThePath) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    db->execute(Stmt::folderins, {"one", "/m/x/"});
    db->execute(Stmt::folderins, {"two", "/m/x/"});
    db->execute(Stmt::folderins, {"keep", "/m/y/"});
    db->execute(Stmt::folderdel, {"/m/x/"});
    const auto f = folders(*db);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "keep");
}

TEST(LibraryDb, ValuesRoundTripExactlyAndCannotChangeAStatement) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    const QStringList titles = {"Rock 'n' Roll", "say \"hi\"; ok", "'); DROP TABLE フォルダ; --", "日本語のタイトル 🎵",
                                "  spaced  "};
    for (const QString& t : titles) db->execute(Stmt::folderins, {t, "/music/" + t + "/"});
    const auto f = folders(*db);
    ASSERT_EQ(f.size(), static_cast<size_t>(titles.size()));
    QStringList got;
    for (const auto& [title, path] : f) {
        got << title;
        EXPECT_EQ(path, "/music/" + title + "/");
    }
    QStringList want = titles;
    std::sort(want.begin(), want.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(got, want);
    db->execute(Stmt::folderdel, {"/music/Rock 'n' Roll/"});
    EXPECT_EQ(folders(*db).size(), static_cast<size_t>(titles.size() - 1));
}

TEST(LibraryDb, HistoryComparesTextWithText) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    db->execute(Stmt::historyins, {"7"});
    EXPECT_FALSE(db->openRecordset(Stmt::historysel, {"7"}).eof());
    EXPECT_TRUE(db->openRecordset(Stmt::historysel, {"17"}).eof());
    db->execute(Stmt::historydel);
    EXPECT_TRUE(db->openRecordset(Stmt::historysel, {"7"}).eof());
}

TEST(LibraryDb, AStatementPreparedAtItsFirstUseSaysWhatFailedWhenItsTableIsGone) {
    // historysel is left for its first use; another program drops its table before that.
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    auto db = LibraryDb::open(path, fixtures::kPassword);
    ASSERT_EQ(libfix::rawExec(path, fixtures::kPassword, "DROP TABLE リスト;"), SQLITE_OK);
    try {
        db->openRecordset(Stmt::historysel, {"1"});
        ADD_FAILURE() << "no error";
    } catch (const LibraryError& e) {
        EXPECT_TRUE(e.message().contains("シャッフルの履歴の読み込みに失敗しました")) << qPrintable(e.message());
        EXPECT_TRUE(std::string(e.what()).find("historysel") != std::string::npos) << e.what();
    }
    EXPECT_EQ(tracks(*db), QStringList());  // the connection goes on
}

TEST(LibraryDb, TransactionKeepsOnlyWhatWasCommitted) {
    QTemporaryDir dir;
    auto db = fixtures::openFreshLibrary(dir);
    {
        library::Transaction t(*db);
        db->execute(Stmt::trackins, {"/a.wav"});
        t.commit();
    }
    {
        library::Transaction t(*db);
        db->execute(Stmt::trackins, {"/b.wav"});
    }
    EXPECT_EQ(tracks(*db), QStringList({"/a.wav"}));
}

TEST(LibraryDb, OpensWithThePasswordAndReadsTheSetting) {
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    EXPECT_NO_THROW(LibraryDb::open(path, fixtures::kPassword));
    qputenv("MELOVA_DB_PASSWORD", "other");
    EXPECT_EQ(library::passwordSetting(), "other");
    qunsetenv("MELOVA_DB_PASSWORD");
}

TEST(LibraryDb, CreateRefusesAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.mdb");
    fixtures::writeBytes(path, "keep me");
    EXPECT_THROW(library::createDatabase(path, "x"), LibraryError);
    EXPECT_EQ(fixtures::readBytes(path), "keep me");
}

// Every way the file can be unusable ends with a message naming the file, and leaves it and its
// folder exactly as they were: no byte of the file changed, no journal, log or other file beside it.
struct OpenFailure {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;  // returns the path to open
    QString password;
    QString reasonPart;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }
class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, ReportedWithFileAndReasonAndFolderUntouched) {
    QTemporaryDir dir;
    const QString path = GetParam().make(dir);
    const auto before = libfix::folderSnapshot(dir.path());
    try {
        LibraryDb::open(path, GetParam().password);
        FAIL() << "opened";
    } catch (const LibraryError& e) {
        EXPECT_TRUE(e.message().contains(QFileInfo(path).fileName())) << e.what();
        EXPECT_TRUE(e.message().contains(GetParam().reasonPart)) << e.what();
        EXPECT_FALSE(e.message().contains(fixtures::kPassword));
    }
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFileInfo::exists(path)) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(libfix::folderSnapshot(dir.path()), before);
    if (before.empty()) {
        EXPECT_FALSE(QFileInfo::exists(path)) << "the open made the missing file";
    }
}

QString plainSqlite(const QTemporaryDir& dir) {
    // An ordinary, unencrypted database file with the right tables.
    const QString path = dir.filePath("data.mdb");
    library::createDatabase(path, "");
    return path;
}

// A keyed file of ours changed by sql on a connection of its own.
QString ourFileWith(const QTemporaryDir& dir, const char* sql) {
    const QString path = fixtures::makeLibraryFile(dir);
    libfix::rawExec(path, fixtures::kPassword, sql);
    return path;
}

// A write of ours caught half-way, as a kill leaves it: the file and its hot journal.
QString ourFileWithItsJournal(const QTemporaryDir& dir) {
    QDir(dir.path()).mkdir("live");
    const QString live = fixtures::makeLibraryFile(dir, "live/data.mdb");
    libfix::snapshotMidTransaction(live, fixtures::kPassword, dir.filePath("data.mdb"));
    return dir.filePath("data.mdb");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"missing", [](const QTemporaryDir& d) { return d.filePath("data.mdb"); }, fixtures::kPassword,
                    "見つかりません"},
        OpenFailure{"zero_bytes",
                    [](const QTemporaryDir& d) {
                        fixtures::writeBytes(d.filePath("data.mdb"), "");
                        return d.filePath("data.mdb");
                    },
                    fixtures::kPassword, "空です"},
        OpenFailure{"wrong_password", [](const QTemporaryDir& d) { return fixtures::makeLibraryFile(d); }, "wrong",
                    "パスワードが違う"},
        OpenFailure{"random_bytes",
                    [](const QTemporaryDir& d) {
                        QByteArray junk;
                        for (int i = 0; i < 8192; ++i) junk.append(char((i * 131 + 7) % 251));
                        fixtures::writeBytes(d.filePath("data.mdb"), junk);
                        return d.filePath("data.mdb");
                    },
                    fixtures::kPassword, "データベースファイルではありません"},
        OpenFailure{"plain_unencrypted", plainSqlite, fixtures::kPassword, "データベースファイルではありません"},
        OpenFailure{"missing_table", [](const QTemporaryDir& d) { return ourFileWith(d, "DROP TABLE リスト;"); },
                    fixtures::kPassword, "必要な表または列がありません（no such table: リスト）"},
        OpenFailure{
            "missing_table_in_wal_mode",
            [](const QTemporaryDir& d) { return ourFileWith(d, "PRAGMA journal_mode=WAL; DROP TABLE データ;"); },
            fixtures::kPassword, "no such table: データ"},
        OpenFailure{"wrong_password_with_its_journal", ourFileWithItsJournal, "wrong", "パスワードが違う"},
        OpenFailure{"read_only",
                    [](const QTemporaryDir& d) {
                        const QString p = fixtures::makeLibraryFile(d);
                        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
                        return p;
                    },
                    fixtures::kPassword, "読み取り専用"},
        OpenFailure{"read_only_folder",
                    [](const QTemporaryDir& d) {
                        QDir(d.path()).mkdir("ro");
                        const QString p = d.filePath("ro/data.mdb");
                        library::createDatabase(p, fixtures::kPassword);
                        QFile::setPermissions(d.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                        return p;
                    },
                    fixtures::kPassword, "フォルダに書き込めません"}),
    [](const auto& test) { return std::string(test.param.name); });

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Links, OpenFailures,
                         ::testing::Values(OpenFailure{"dangling_link",
                                                       [](const QTemporaryDir& d) {
                                                           QFile::link(d.filePath("moved-away.mdb"),
                                                                       d.filePath("data.mdb"));
                                                           return d.filePath("data.mdb");
                                                       },
                                                       fixtures::kPassword, "はリンクですが、その指す先の"},
                                           OpenFailure{"dangling_link_names_its_target",
                                                       [](const QTemporaryDir& d) {
                                                           QFile::link(d.filePath("moved-away.mdb"),
                                                                       d.filePath("data.mdb"));
                                                           return d.filePath("data.mdb");
                                                       },
                                                       fixtures::kPassword, "moved-away.mdb"},
                                           OpenFailure{"link_loop",
                                                       [](const QTemporaryDir& d) {
                                                           QFile::link(d.filePath("data.mdb"), d.filePath("data.mdb"));
                                                           return d.filePath("data.mdb");
                                                       },
                                                       fixtures::kPassword, "循環"}),
                         [](const auto& test) { return std::string(test.param.name); });
#endif

}  // namespace

#include <sqlite3.h>

namespace {

sqlite3* rawOpen(const QString& path, const QString& password) { return libfix::rawOpen(path, password); }

TEST(LibraryDbFailures, FileHeldByAnotherProgramEndsTheOpen) {
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    LibraryDb::open(path, fixtures::kPassword);  // the file is in its usual mode now
    sqlite3* other = rawOpen(path, fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        LibraryDb::open(path, fixtures::kPassword);
        FAIL() << "opened";
    } catch (const LibraryError& e) {
        EXPECT_TRUE(e.message().contains("使用中")) << e.what();
        EXPECT_TRUE(e.message().contains("data.mdb")) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_NO_THROW(LibraryDb::open(path, fixtures::kPassword));
}

TEST(LibraryDbFailures, FileInLogModeOpenInAnotherProgramIsReportedAndKeepsItsMode) {
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    sqlite3* other = rawOpen(path, fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; SELECT count(*) FROM フォルダ;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    try {
        LibraryDb::open(path, fixtures::kPassword);
        FAIL() << "opened";
    } catch (const LibraryError& e) {
        EXPECT_TRUE(e.message().contains("使用中")) << e.what();
    }
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "PRAGMA journal_mode;", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(other);
}

TEST(LibraryDbFailures, WriteWhileAnotherProgramHoldsTheFileIsReportedAndLosesNothing) {
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    auto db = LibraryDb::open(path, fixtures::kPassword);
    db->execute(Stmt::folderins, {"kept", "/k/"});
    sqlite3* other = rawOpen(path, fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        db->execute(Stmt::folderins, {"new", "/n/"});
        FAIL() << "wrote through the lock";
    } catch (const LibraryError& e) {
        EXPECT_TRUE(e.message().contains("使用中")) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db->execute(Stmt::folderins, {"new", "/n/"});
    EXPECT_EQ(folders(*db).size(), 2u);
}

TEST(LibraryDbFailures, TransactionWhileAnotherProgramHoldsTheFileFailsAtItsFirstStatementAndLeavesNoTrace) {
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    auto db = LibraryDb::open(path, fixtures::kPassword);
    sqlite3* other = rawOpen(path, fixtures::kPassword);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        library::Transaction t(*db);
        EXPECT_THROW(db->execute(Stmt::trackins, {"/first.wav"}), LibraryError);
    }
    EXPECT_FALSE(db->inTransaction());
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    {
        library::Transaction t(*db);
        db->execute(Stmt::trackins, {"/second.wav"});
        t.commit();
    }
    EXPECT_EQ(tracks(*db), QStringList{"/second.wav"});
    EXPECT_FALSE(QFileInfo::exists(library::journalOwnerPath(path)));
}

}  // namespace

namespace {

// A failure names what the user was doing, in the user's words, and no statement of the
// program's; the statement's name is for developers (what()).
TEST(LibraryDbFailures, MessagesSayWhatWasBeingDoneNotTheStatement) {
    struct Case {
        const char* name;
        std::function<void(LibraryDb&)> write;
        const char* doing;
        bool locked;  // the engine fails (another program holds the file); else the file is gone
    };
    const auto trackList = [](LibraryDb& db) {
        library::Transaction t(db);
        db.execute(Stmt::trackdel);
        db.execute(Stmt::trackins, {"/t/a.wav"});
        t.commit();
    };
    const Case cases[] = {
        {"folderins", [](LibraryDb& db) { db.execute(Stmt::folderins, {"t", "/t/"}); }, "フォルダの登録", false},
        {"folderdel", [](LibraryDb& db) { db.execute(Stmt::folderdel, {"/t/"}); }, "フォルダの削除", false},
        {"historyins", [](LibraryDb& db) { db.execute(Stmt::historyins, {"3"}); }, "シャッフルの履歴の記録", false},
        {"foldersel", [](LibraryDb& db) { db.openRecordset(Stmt::foldersel); }, "フォルダの一覧の読み込み", true},
        {"track_list", trackList, "トラックリストの作成", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir, elsewhere;
        const QString path = fixtures::makeLibraryFile(dir);
        auto db = LibraryDb::open(path, fixtures::kPassword);
        sqlite3* other = nullptr;
        if (c.locked) {
            other = libfix::rawOpen(path, fixtures::kPassword);
            ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            ASSERT_TRUE(QFile::rename(path, elsewhere.filePath("moved.mdb")));
        }
        try {
            c.write(*db);
            ADD_FAILURE() << "done";
        } catch (const LibraryError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.doing))) << e.what();
            EXPECT_TRUE(e.message().contains(c.locked ? "使用中" : "移動されました")) << e.what();
            for (int i = 0; i < library::kStatementCount; ++i)
                EXPECT_FALSE(e.message().contains(library::statement(Stmt(i)).name)) << e.what();
            for (const char* word : {"BEGIN", "COMMIT", "rc="}) EXPECT_FALSE(e.message().contains(word)) << e.what();
        }
        if (other) {
            sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
    }
}

// The folder, or the file, made read-only while the program runs: named as such before any
// write, and nothing is written; once it may be written again, writes go in.
TEST(LibraryDbFailures, AFolderOrFileMadeReadOnlyWhileOpenIsNamedAsSuch) {
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("lib");
        const QString path = fixtures::makeLibraryFile(dir, "lib/data.mdb");
        auto db = LibraryDb::open(path, fixtures::kPassword);
        const QString target = folder ? dir.filePath("lib") : path;
        const auto writable = QFile::permissions(target);
        QFile::setPermissions(target, writable & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                   QFileDevice::WriteGroup | QFileDevice::WriteOther));
        const QByteArray before = fixtures::readBytes(path);
        try {
            db->execute(Stmt::folderins, {"t", "/t/"});
            ADD_FAILURE() << "wrote";
        } catch (const LibraryError& e) {
            EXPECT_TRUE(e.message().contains("読み取り専用になっています")) << e.what();
            EXPECT_TRUE(e.message().contains("フォルダの登録")) << e.what();
            EXPECT_TRUE(e.message().contains("何も書き込んでいません")) << e.what();
            if (folder) {
                EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(target))) << e.what();
            }
        }
        EXPECT_EQ(fixtures::readBytes(path), before);
        EXPECT_EQ(QDir(dir.filePath("lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"data.mdb"});
        QFile::setPermissions(target, writable);
        EXPECT_NO_THROW(db->execute(Stmt::folderins, {"t", "/t/"}));
        EXPECT_EQ(folders(*db).size(), 1u);
    }
}

}  // namespace
