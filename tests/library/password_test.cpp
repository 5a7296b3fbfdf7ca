// The password is taken byte for byte from MELOVA_DB_PASSWORD: bytes that are not UTF-8 key the
// file as they are, so that other tools open it with the same bytes and no two passwords open
// the same file. An empty setting is told and the default used.
#include "library/password.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "library/cipher.h"
#include "library/librarydb.h"

namespace {

// A connection of another program keyed with exactly these bytes, as the sqlcipher shell's
// PRAGMA key would be.
bool opensWithBytes(const QString& path, const QByteArray& key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_key(db, key.constData(), int(key.size()));
    library::cipher::apply(db, library::cipher::pinned());
    const bool ok = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct EnvPassword {
    explicit EnvPassword(const QByteArray& value) { qputenv("MELOVA_DB_PASSWORD", value); }
    ~EnvPassword() { qunsetenv("MELOVA_DB_PASSWORD"); }
};

TEST(Password, BytesThatAreNotTextKeyTheFileAsTheyAreAndEachOnlyItsOwn) {
    const QList<QByteArray> passwords = {
        QByteArray("\xe9t\xe9-secret"),  // Latin-1
        QByteArray("\xfft\x80-secret"),
        QByteArray("\xc3t\xa9-secret"),        // a UTF-8 lead byte before a letter
        QByteArray("\xed\xa0\x80-surrogate"),  // a surrogate's encoding: not UTF-8
        QByteArray("\xc0\x80-overlong"),
    };
    QTemporaryDir dir;
    QStringList files;
    for (const QByteArray& bytes : passwords) {
        const QString path = dir.filePath(QStringLiteral("%1.mdb").arg(files.size()));
        {
            const EnvPassword env(bytes);
            library::createDatabase(path, library::passwordSetting());
            EXPECT_NO_THROW(library::LibraryDb::open(path, library::passwordSetting()));
        }
        EXPECT_TRUE(opensWithBytes(path, bytes)) << bytes.toHex().constData();
        files << path;
    }
    // The three that all opened one file when they were turned into text (each wrong try costs
    // a key derivation of its own).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            const EnvPassword env(passwords[j]);
            EXPECT_THROW(library::LibraryDb::open(files[i], library::passwordSetting()), library::LibraryError)
                << "file " << i << " opened with password " << j;
        }
}

TEST(Password, TextAndBytesGoBackAndForthExactly) {
    const QList<QByteArray> cases = {
        "plain",
        "日本語のパスワード",
        "emoji \xf0\x9f\x8e\xb5",
        QByteArray("\x80\xbf lone continuations"),
        QByteArray("\xf5\x80\x80\x80 past U+10FFFF"),
        QByteArray("\xe3\x81 cut short"),
        QByteArray("\xf0\x9f\x8e"),  // cut short at the end
        QByteArray("nul \0 inside", 12),
    };
    for (const QByteArray& bytes : cases) {
        const QString text = library::passwordFromBytes(bytes);
        EXPECT_EQ(library::passwordBytes(text), bytes) << bytes.toHex().constData();
        // UTF-8 text keys as its UTF-8, as it always has: files made before open as they did.
        if (QString::fromUtf8(bytes).toUtf8() == bytes) {
            EXPECT_EQ(text, QString::fromUtf8(bytes));
        }
    }
}

TEST(Password, AnEmptySettingIsToldAndTheDefaultUsed) {
    qunsetenv("MELOVA_DB_PASSWORD");
    const QString shipped = library::passwordSetting();
    EXPECT_TRUE(library::passwordSettingNote().isEmpty());
    {
        const EnvPassword env("");
        EXPECT_EQ(library::passwordSetting(), shipped);
        EXPECT_TRUE(library::passwordSettingNote().contains("MELOVA_DB_PASSWORD"))
            << library::passwordSettingNote().toStdString();
        EXPECT_TRUE(library::passwordSettingNote().contains("既定のパスワード"));
    }
    {
        const EnvPassword env("set");
        EXPECT_EQ(library::passwordSetting(), "set");
        EXPECT_TRUE(library::passwordSettingNote().isEmpty());
    }
}

}  // namespace

// An overlong form decodes to the same character as its short form; taken as that character it
// would key a file as the short form does, so both must stay bytes of their own.
TEST(Password, OverlongFormsNeverKeyAsTheirShortForm) {
    const struct {
        QByteArray overlong;
        QByteArray shortForm;
    } cases[] = {
        {QByteArray("\xe0\x80\xaf"), QByteArray("/")},                 // 3 bytes for 1
        {QByteArray("\xe0\x83\xa9"), QByteArray("\xc3\xa9")},          // 3 bytes for 2
        {QByteArray("\xe0\x9f\xbf"), QByteArray("\xdf\xbf")},          // the last one 2 bytes hold
        {QByteArray("\xf0\x80\x80\xaf"), QByteArray("/")},             // 4 bytes for 1
        {QByteArray("\xf0\x83\x81\x82"), QByteArray("\xe3\x81\x82")},  // 4 bytes for 3
        {QByteArray("\xf0\x8f\xbf\xbf"), QByteArray("\xef\xbf\xbf")},  // the last one 3 bytes hold
    };
    for (const auto& c : cases) {
        const QByteArray overlong = "pw-" + c.overlong;
        const QByteArray shortForm = "pw-" + c.shortForm;
        const QByteArray key = library::passwordBytes(library::passwordFromBytes(overlong));
        EXPECT_EQ(key, overlong) << overlong.toHex().constData();
        EXPECT_NE(key, library::passwordBytes(library::passwordFromBytes(shortForm))) << overlong.toHex().constData();
    }
}
