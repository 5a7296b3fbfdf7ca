// The program derives the pinned key itself: the same bytes as OpenSSL's PBKDF2-HMAC-SHA1 over
// the file's salt, for any password (HMAC hashes a key longer than its block; a password's bytes
// need not be UTF-8), and a file keyed by the engine from the password opens with it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef MELOVA_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

#include "library/cipher.h"
#include "library/librarydb.h"

using library::LibraryDb;
using library::LibraryError;
using library::Stmt;

namespace {

#ifdef MELOVA_HAVE_LIBCRYPTO
// The engine's raw-key text for OpenSSL's own derivation under the pinned settings.
QByteArray opensslKey(const QByteArray& password, const QByteArray& salt) {
    unsigned char key[32];
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(password.constData(), static_cast<int>(password.size()),
                                          reinterpret_cast<const unsigned char*>(salt.constData()),
                                          static_cast<int>(salt.size()), 64000, sizeof key, key);
    EXPECT_EQ(ok, 1);
    return "x'" + QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex() + "'";
}
#endif

TEST(PinnedKeyDerivation, GivesOpenSslsKeyForEveryPasswordAndSalt) {
#ifndef MELOVA_HAVE_LIBCRYPTO
    GTEST_SKIP() << "this build leaves the key derivation to the engine";
#else
    const QByteArray someSalt = QByteArray::fromHex("8d1f5c0e27a9b3c4d5e6f70819a2b3c4");
    struct Case {
        const char* what;
        QByteArray password;
        QByteArray salt;
    };
    const Case cases[] = {
        {"one byte", "p", someSalt},
        {"the shipped default", "Rq4tLm7Xa2", someSalt},
        {"a block exactly", QByteArray(64, 'k'), someSalt},
        {"a byte past a block", QByteArray(65, 'k'), someSalt},
        {"longer than a block: hashed first", QByteArray(65, 'k') + QStringLiteral("長い合言葉").toUtf8(), someSalt},
        {"UTF-8 text", QStringLiteral("音楽の鍵").toUtf8(), someSalt},
        {"bytes that are not UTF-8", QByteArray("\xff\xfe\x80 latin-1 \xe9t\xe9\xc0"), someSalt},
        {"a salt of zeros", "Rq4tLm7Xa2", QByteArray(16, '\0')},
        {"a salt of 0xff", "Rq4tLm7Xa2", QByteArray(16, '\xff')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(library::cipher::pinnedRawKey(c.password, c.salt), opensslKey(c.password, c.salt));
    }
#endif
}

TEST(PinnedKeyDerivation, AFileKeyedByTheEngineOpensWithTheKeyDerivedHere) {
    const QString password = QStringLiteral("Rq4tLm7Xa2");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    library::createDatabase(path, password);  // keyed by the engine's own derivation
    {
        auto db = LibraryDb::open(path, password);
        db->execute(Stmt::folderins, {"夏", "/music/夏/"});
    }
    // The derived key alone opens the file on the engine, without the password.
    const QByteArray raw = library::cipher::pinnedRawKey(password.toUtf8(), library::cipher::saltOf(path));
    if (raw.isEmpty()) GTEST_SKIP() << "this build leaves the key derivation to the engine";
    sqlite3* engine = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &engine, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_key(engine, raw.constData(), static_cast<int>(raw.size()));
    library::cipher::apply(engine, library::cipher::pinned());
    EXPECT_EQ(sqlite3_exec(engine, "SELECT count(*) FROM フォルダ;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(engine);
    {
        auto db = LibraryDb::open(path, password);
        EXPECT_EQ(db->openRecordset(Stmt::foldersel).recordCount(), 1);
        EXPECT_EQ(db->integrityCheck(), "ok");
    }
    // Another password is still refused.
    EXPECT_THROW(LibraryDb::open(path, password + QStringLiteral("x")), LibraryError);
}

TEST(PinnedKeyDerivation, NothingIsDerivedWithoutPasswordOrSalt) {
    EXPECT_TRUE(library::cipher::pinnedRawKey("", QByteArray(16, 's')).isEmpty());
    EXPECT_TRUE(library::cipher::pinnedRawKey("pw", QByteArray()).isEmpty());
    QTemporaryDir dir;
    EXPECT_TRUE(library::cipher::saltOf(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

}  // namespace
