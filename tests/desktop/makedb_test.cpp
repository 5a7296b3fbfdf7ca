// makedb --rekey: a new password for an existing data.mdb, its rows kept; the passwords come
// from the environment or the terminal, never from the command line. The program runs with no
// controlling terminal, so it never waits for one here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "library/cipher.h"
#include "library/librarydb.h"
#include "support/fixtures.h"

namespace {

struct Result {
    int code = -1;
    QString output;
};

Result makedb(const QStringList& args, const QMap<QString, QString>& set) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"MELOVA_DB_PASSWORD", "MELOVA_DB_OLD_PASSWORD", "MELOVA_DB_NEW_PASSWORD"})
        env.remove(name);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.beside) fixtures::writeBytes(dir.filePath(c.beside), "");
        const Result r = makedb(c.args, c.env);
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
