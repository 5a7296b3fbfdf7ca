// One file format on SQLCipher 3 and 4: files made by earlier builds on either version open
// with their rows where this engine can read them, and are refused untouched where it cannot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "library/cipher.h"
#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

using library::Cursor;
using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

const QString kShippedPassword = QStringLiteral("Rq4tLm7Xa2");

// A copy of a checked-in file, so that the original is never opened.
QString copyOfFixture(const QTemporaryDir& dir, const QString& name) {
    const QString source = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../fixtures/") + name);
    const QString copy = dir.filePath(QStringLiteral("data.mdb"));
    EXPECT_TRUE(QFile::copy(source, copy)) << qPrintable(source);
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

using Rows = std::vector<QStringList>;

Rows rowsOf(LibraryDb& db, Stmt id, const QStringList& values = {}) {
    const int columns = id == Stmt::foldersel ? 2 : 1;
    Rows out;
    for (Cursor c = db.openRecordset(id, values); !c.eof(); c.moveNext()) {
        QStringList row;
        for (int i = 0; i < columns; ++i) row << c.fields(i);
        out.push_back(row);
    }
    return out;
}

void expectKnownRows(LibraryDb& db) {
    EXPECT_EQ(rowsOf(db, Stmt::foldersel), (Rows{{"it's", "/home/user/it's/"}, {"旧い曲", "/home/user/音楽/旧い曲/"}}));
    EXPECT_EQ(rowsOf(db, Stmt::tracksel), (Rows{{"/home/user/音楽/旧い曲/a.wav"}}));
    EXPECT_EQ(rowsOf(db, Stmt::historysel, {"1"}), (Rows{{"1"}}));
    EXPECT_EQ(db.integrityCheck(), "ok");
}

struct Made {
    const char* file;
    int readableFrom;  // the lowest SQLCipher major version that reads it
};

TEST(LibraryFormat, FilesMadeOnEitherEngineOpenWithTheirRowsOrAreRefusedUntouched) {
    // The last one was made by this build's makedb on SQLCipher 4 (4.6.1), then given the same rows.
    for (const Made& made : {Made{"data-sqlcipher3.mdb", 3}, Made{"data-sqlcipher4-defaults.mdb", 4},
                             Made{"data-pinned-sqlcipher4.mdb", 3}}) {
        SCOPED_TRACE(made.file);
        QTemporaryDir dir;
        const QString path = copyOfFixture(dir, made.file);
        const auto before = libfix::folderSnapshot(dir.path());
        if (library::cipher::engineMajor() < made.readableFrom) {
            try {
                LibraryDb::open(path, kShippedPassword);
                FAIL() << "opened";
            } catch (const LibraryError& e) {
                EXPECT_TRUE(e.message().contains("data.mdb")) << e.what();
                EXPECT_TRUE(e.message().contains("SQLCipher 4 の既定の設定で作られていて")) << e.what();
                EXPECT_TRUE(e.message().contains(library::cipher::engineVersion())) << e.what();
            }
            EXPECT_EQ(libfix::folderSnapshot(dir.path()), before);
            continue;
        }
        {
            auto db = LibraryDb::open(path, kShippedPassword);
            expectKnownRows(*db);
        }
        EXPECT_EQ(libfix::folderSnapshot(dir.path()), before);  // opening and reading change nothing
        {
            // Writes keep the file's own settings: it reads back whole.
            auto db = LibraryDb::open(path, kShippedPassword);
            library::Transaction t(*db);
            for (int i = 0; i < 300; ++i) db->execute(Stmt::trackins, {QStringLiteral("/new/%1.wav").arg(i)});
            t.commit();
            db->execute(Stmt::folderins, {"追加", "/new/"});
        }
        auto db = LibraryDb::open(path, kShippedPassword);
        EXPECT_EQ(db->integrityCheck(), "ok");
        EXPECT_EQ(rowsOf(*db, Stmt::foldersel).size(), 3u);
        EXPECT_EQ(rowsOf(*db, Stmt::tracksel).size(), 301u);
    }
}

TEST(LibraryFormat, NewFilesHaveThePinnedFormat) {
    // The format SQLCipher 3 reads: its own defaults with pages of 4 KiB. On SQLCipher 4 the
    // file must not be in that engine's defaults.
    QTemporaryDir dir;
    const QString path = fixtures::makeLibraryFile(dir);
    EXPECT_EQ(QFileInfo(path).size() % 4096, 0);
    const auto readsWith = [&](std::vector<const char*> pragmas) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const QByteArray key = fixtures::kPassword.toUtf8();
        sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        for (const char* sql : pragmas) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        const int rc = sqlite3_exec(db, "SELECT count(*) FROM フォルダ;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    };
    if (library::cipher::engineMajor() >= 4) {
        EXPECT_TRUE(readsWith({"PRAGMA cipher_compatibility = 3;", "PRAGMA cipher_page_size = 4096;"}));
        EXPECT_FALSE(readsWith({}));
    } else {
        EXPECT_TRUE(readsWith({"PRAGMA kdf_iter = 64000;", "PRAGMA cipher_page_size = 4096;"}));
        EXPECT_FALSE(readsWith({}));  // 1 KiB pages: a different file
    }
}

TEST(LibraryFormat, TheSqlcipher4DefaultsFormatIsToldApart) {
    QTemporaryDir dir, other;
    const QString v4 = copyOfFixture(dir, "data-sqlcipher4-defaults.mdb");
    const QString v3 = copyOfFixture(other, "data-sqlcipher3.mdb");
    EXPECT_TRUE(library::cipher::madeWithSqlcipher4Defaults(v4, kShippedPassword.toUtf8()));
    EXPECT_FALSE(library::cipher::madeWithSqlcipher4Defaults(v4, "wrong"));
    EXPECT_FALSE(library::cipher::madeWithSqlcipher4Defaults(v3, kShippedPassword.toUtf8()));
    QTemporaryDir empty;
    fixtures::writeBytes(empty.filePath("short"), QByteArray(100, 'x'));
    EXPECT_FALSE(library::cipher::madeWithSqlcipher4Defaults(empty.filePath("short"), kShippedPassword.toUtf8()));
}

}  // namespace
