// The program derives the pinned key itself; a file keyed by the engine from the password
// must open with it, whatever the password's length (HMAC hashes a key longer than its block).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include "library/cipher.h"
#include "library/librarydb.h"

using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

TEST(PinnedKeyDerivation, FilesKeyedByTheEngineOpenWithTheKeyDerivedHere) {
    const QString passwords[] = {QStringLiteral("p"), QStringLiteral("Rq4tLm7Xa2"), QString(64, u'k'),
                                 QString(65, u'k') + QStringLiteral("長い合言葉"), QStringLiteral("音楽の鍵")};
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        library::createDatabase(path, password);  // keyed by the engine's own derivation
        {
            auto db = LibraryDb::open(path, library::connectString(password));
            db->execute(Stmt::folderins, {"夏", "/music/夏/"});
        }
        // The derived key alone opens the file on the engine, without the password.
        const QByteArray raw = library::cipher::pinnedRawKey(password.toUtf8(), library::cipher::saltOf(path));
        if (raw.isEmpty()) GTEST_SKIP() << "this build leaves the key derivation to the engine";
        EXPECT_TRUE(raw.startsWith("x'") && raw.endsWith("'") && raw.size() == 2 + 64 + 1) << raw.constData();
        sqlite3* engine = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &engine, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_key(engine, raw.constData(), static_cast<int>(raw.size()));
        library::cipher::apply(engine, library::cipher::pinned());
        EXPECT_EQ(sqlite3_exec(engine, "SELECT count(*) FROM フォルダ;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(engine);
        auto db = LibraryDb::open(path, library::connectString(password));
        EXPECT_EQ(db->openRecordset(Stmt::foldersel).recordCount(), 1);
        EXPECT_EQ(db->integrityCheck(), "ok");
        db.reset();
        // Another password is still refused (once: each refusal costs a second of telling the
        // file's format apart).
        if (&password == &passwords[1]) {
            EXPECT_THROW(LibraryDb::open(path, library::connectString(password + QStringLiteral("x"))), LibraryError);
        }
    }
}

TEST(PinnedKeyDerivation, NothingIsDerivedWithoutPasswordOrSalt) {
    EXPECT_TRUE(library::cipher::pinnedRawKey("", QByteArray(16, 's')).isEmpty());
    EXPECT_TRUE(library::cipher::pinnedRawKey("pw", QByteArray()).isEmpty());
    QTemporaryDir dir;
    EXPECT_TRUE(library::cipher::saltOf(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

}  // namespace
