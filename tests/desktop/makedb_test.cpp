// makedb --rekey: a new password for an existing data.mdb, its rows kept; the passwords come
// from the environment or the terminal, never from the command line. The program runs with no
// controlling terminal, so it never waits for one here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstring>

#include "library/cipher.h"
#include "library/librarydb.h"
#include "library/password.h"
#include "support/fixtures.h"

namespace {

struct Result {
    int code = -1;
    QString output;
};

// The child gets set, and this process's MELOVA_DB_PASSWORD (byte for byte) when keepSetting.
Result makedb(const QStringList& args, const QMap<QString, QString>& set, bool keepSetting = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"MELOVA_DB_PASSWORD", "MELOVA_DB_OLD_PASSWORD", "MELOVA_DB_NEW_PASSWORD"})
        if (!keepSetting || std::strcmp(name, "MELOVA_DB_PASSWORD") != 0) env.remove(name);
    for (auto it = set.cbegin(); it != set.cend(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] { ::setsid(); });  // no terminal to ask on
    p.start(QStringLiteral(MELOVA_BUILD_DIR "/makedb"), args);
    // A program that never ran has an exit code too (255): say why it did not start instead.
    if (!p.waitForStarted(60000)) return {-1, "makedb did not start: " + p.errorString()};
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(30000);
        return {-1, "makedb did not finish: " + QString::fromUtf8(p.readAll())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

class Rekey : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("data.mdb");

    // A list with a row in each table, keyed with password.
    void makeList(const QString& password) {
        library::createDatabase(path, password);
        auto db = library::LibraryDb::open(path, password);
        db->execute(library::Stmt::folderins, {"曲", "/music/a/"});
        db->execute(library::Stmt::trackins, {"/music/a/1.wav"});
        db->execute(library::Stmt::historyins, {"1"});
    }
    // The rows as the program reads them, or the error when it cannot open the file.
    QString rows(const QString& password) {
        try {
            auto db = library::LibraryDb::open(path, password);
            library::Cursor f = db->openRecordset(library::Stmt::foldersel);
            library::Cursor t = db->openRecordset(library::Stmt::tracksel);
            return f.fields(0) + " " + f.fields(1) + " " + t.fields(0) + " " +
                   QString::number(db->openRecordset(library::Stmt::historysel, {"1"}).eof() ? 0 : 1);
        } catch (const library::LibraryError& e) {
            return "error: " + e.message();
        }
    }
    QStringList leftovers() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(Rekey, TheNewPasswordOpensTheFileWithEveryRowAndTheOldOneNoLonger) {
    makeList("old-secret");
    const QString before = rows("old-secret");
    ASSERT_FALSE(before.startsWith("error")) << qPrintable(before);
    const Result r = makedb({"--rekey", path},
                            {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "new 'secret'"}});
    ASSERT_EQ(r.code, 0) << qPrintable(r.output);
    EXPECT_FALSE(r.output.contains("secret")) << qPrintable(r.output);  // never shown
    EXPECT_EQ(rows("new 'secret'"), before);
    EXPECT_TRUE(rows("old-secret").startsWith("error"));
    EXPECT_EQ(leftovers(), QStringList{"data.mdb"});
    // Still in the pinned format that both engine versions read.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const QByteArray key = "new 'secret'";
    sqlite3_key(db, key.constData(), int(key.size()));
    EXPECT_EQ(library::cipher::apply(db, library::cipher::pinned()), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM フォルダ;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(Rekey, FromTheShippedDefaultWhenNoOldPasswordIsGiven) {
    // The child runs with the setting unset: so does this, for the default.
    const QByteArray setting = qgetenv("MELOVA_DB_PASSWORD");
    const bool wasSet = qEnvironmentVariableIsSet("MELOVA_DB_PASSWORD");
    qunsetenv("MELOVA_DB_PASSWORD");
    auto restore = qScopeGuard([&] {
        if (wasSet) qputenv("MELOVA_DB_PASSWORD", setting);
    });
    makeList(library::passwordSetting());
    const QString before = rows(library::passwordSetting());
    const Result r = makedb({"--rekey", path}, {{"MELOVA_DB_NEW_PASSWORD", "mine"}});
    ASSERT_EQ(r.code, 0) << qPrintable(r.output);
    EXPECT_EQ(rows("mine"), before);
}

// Enter alone is the setting the program keys with: its exact bytes, text or not.
TEST_F(Rekey, FromASettingThatIsNotTextWhenNoOldPasswordIsGiven) {
    const QByteArray setting = qgetenv("MELOVA_DB_PASSWORD");
    const bool wasSet = qEnvironmentVariableIsSet("MELOVA_DB_PASSWORD");
    auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("MELOVA_DB_PASSWORD", setting);
        else
            qunsetenv("MELOVA_DB_PASSWORD");
    });
    qputenv("MELOVA_DB_PASSWORD", QByteArray("caf\xe9-\xff\xfe"));  // Latin-1, and bytes of no text
    makeList(library::passwordSetting());
    const QString before = rows(library::passwordSetting());
    ASSERT_FALSE(before.startsWith("error")) << qPrintable(before);
    const Result r = makedb({"--rekey", path}, {{"MELOVA_DB_NEW_PASSWORD", "mine"}}, true);
    ASSERT_EQ(r.code, 0) << qPrintable(r.output);
    EXPECT_EQ(rows("mine"), before);
}

// The program follows a link to data.mdb; so does the change: the file it names gets the new
// password, in its own folder, and the link stays as it was.
TEST_F(Rekey, ALinkToTheFileIsFollowed) {
    makeList("old-secret");
    const QString before = rows("old-secret");
    QTemporaryDir linkDir;
    const QString link = linkDir.filePath("data.mdb");
    ASSERT_TRUE(QFile::link(path, link));
    const Result r =
        makedb({"--rekey", link}, {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "new-secret"}});
    ASSERT_EQ(r.code, 0) << qPrintable(r.output);
    EXPECT_EQ(rows("new-secret"), before);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), path);
    EXPECT_EQ(QDir(linkDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"data.mdb"});
    EXPECT_EQ(leftovers(), QStringList{"data.mdb"});
}

// The names the change uses beside the file are guarded as the program's own: what someone put
// there is refused, never written through, and the file keeps its password and rows.
TEST_F(Rekey, WhatStandsUnderTheNamesOfTheCopyIsRefused) {
    makeList("old-secret");
    const QByteArray bytes = fixtures::readBytes(path);
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious.txt");
    fixtures::writeBytes(precious, "someone else's file");
    const QString notThere = outside.filePath("made-by-nobody");
    const struct {
        const char* name;
        const char* at;
        const char* kind;  // "dangling", "outside" or "fifo"
    } cases[] = {
        {"a dangling link under the copy's journal", "data.mdb.rekey-journal", "dangling"},
        {"a link to a file outside under the copy's journal", "data.mdb.rekey-journal", "outside"},
        {"a dangling link under the copy's name", "data.mdb.rekey", "dangling"},
        {"a fifo under the copy's name", "data.mdb.rekey", "fifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = dir.filePath(c.at);
        if (std::strcmp(c.kind, "fifo") == 0)
            ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(std::strcmp(c.kind, "outside") == 0 ? precious : notThere, at));
        const Result r = makedb({"--rekey", path},
                                {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "new-secret"}});
        EXPECT_EQ(r.code, 1) << qPrintable(r.output);
        EXPECT_TRUE(r.output.contains(c.at)) << qPrintable(r.output);
        EXPECT_FALSE(QFileInfo::exists(notThere));
        EXPECT_EQ(fixtures::readBytes(precious), "someone else's file");
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"precious.txt"});
        EXPECT_EQ(fixtures::readBytes(path), bytes);
        EXPECT_FALSE(rows("old-secret").startsWith("error"));
        ASSERT_EQ(::unlink(QFile::encodeName(at).constData()), 0);
        EXPECT_EQ(leftovers(), QStringList{"data.mdb"});
    }
}

// Whatever goes wrong, the file is as it was and nothing is left beside it.
TEST_F(Rekey, RefusedChangesLeaveTheFileAsItWas) {
    makeList("old-secret");
    const QByteArray bytes = fixtures::readBytes(path);
    const struct {
        const char* name;
        QStringList args;
        QMap<QString, QString> env;
        const char* beside;  // a file put next to data.mdb first
        int code;
        const char* says;
        bool readOnly = false;  // data.mdb marked read-only first (which binds even root)
    } cases[] = {
        {"wrong old password",
         {"--rekey", path},
         {{"MELOVA_DB_OLD_PASSWORD", "wrong"}, {"MELOVA_DB_NEW_PASSWORD", "n"}},
         nullptr,
         1,
         "開けません"},
        {"a password on the command line",
         {"--rekey", path, "new-secret"},
         {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}},
         nullptr,
         2,
         "never taken from the command line"},
        {"no new password and no terminal",
         {"--rekey", path},
         {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}},
         nullptr,
         2,
         "MELOVA_DB_NEW_PASSWORD"},
        {"a journal left beside it",
         {"--rekey", path},
         {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "n"}},
         "data.mdb-journal",
         1,
         "data.mdb-journal"},
        {"no such file",
         {"--rekey", dir.filePath("gone.mdb")},
         {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "n"}},
         nullptr,
         1,
         "gone.mdb"},
        {"a file marked read-only",
         {"--rekey", path},
         {{"MELOVA_DB_OLD_PASSWORD", "old-secret"}, {"MELOVA_DB_NEW_PASSWORD", "n"}},
         nullptr,
         1,
         "読み取り専用",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.beside) fixtures::writeBytes(dir.filePath(c.beside), "");
        const QFileDevice::Permissions mode = QFile::permissions(path);
        if (c.readOnly) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        const Result r = makedb(c.args, c.env);
        QFile::setPermissions(path, mode);
        EXPECT_EQ(r.code, c.code) << qPrintable(r.output);
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(c.says))) << qPrintable(r.output);
        EXPECT_FALSE(r.output.contains("old-secret")) << qPrintable(r.output);
        EXPECT_EQ(fixtures::readBytes(path), bytes);
        if (c.beside) QFile::remove(dir.filePath(c.beside));
        EXPECT_EQ(leftovers(), QStringList{"data.mdb"});
    }
    EXPECT_FALSE(rows("old-secret").startsWith("error"));
}

}  // namespace
