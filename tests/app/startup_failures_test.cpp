// Every start-up failure is said on the terminal as well as in the box, in the program's own
// words: the engine's own log lines never reach the terminal. An empty MELOVA_DB_PASSWORD is
// told on the terminal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "library/cipher.h"
#include "library/db_fixtures.h"
#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/private_environment.h"
#include "support/program_child.h"
#include "support/wait.h"

namespace {

struct Failure {
    const char* what;
    const char* reasonPart;  // in the box's text and on the terminal
    std::function<void(ProgramChild&, QProcessEnvironment&)> arrange;
    int needsEngineBelow = 99;  // only where the engine's major version is below this
    const char* alsoPart = "";  // said as well
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class StartupFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(StartupFailure, IsSaidOnTheTerminalAsInTheBoxAndTheEngineSaysNothing) {
    const Failure& f = GetParam();
    if (library::cipher::engineMajor() >= f.needsEngineBelow) GTEST_SKIP() << "this engine opens it";
    ProgramChild child;
    QProcessEnvironment env;
    f.arrange(child, env);
    sqlite3* holder = nullptr;
    if (QLatin1String(f.what) == QLatin1String("locked")) {
        holder = libfix::rawOpen(child.db, library::passwordSetting());
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_TRUE(child.start("", "dummy", env));
    ASSERT_TRUE(child.waitFor("modal")) << child.said().constData();
    QString terminal;
    waitUntil([&] {
        terminal += QString::fromLocal8Bit(child.process.readAllStandardError());
        return terminal.contains(QString::fromUtf8(f.reasonPart));
    });
    EXPECT_TRUE(terminal.contains(QString::fromUtf8(f.reasonPart))) << qPrintable(terminal);
    EXPECT_TRUE(terminal.contains(QString::fromUtf8(f.alsoPart))) << qPrintable(terminal);
    if (const QString password = env.value("MELOVA_DB_PASSWORD"); !password.isEmpty()) {
        EXPECT_FALSE(terminal.contains(password)) << "the password was shown";
    }
    EXPECT_TRUE(terminal.contains("data.mdb")) << qPrintable(terminal);
    for (const char* engineWords : {"ERROR", "CORE", "hmac", "sqlcipher"})
        EXPECT_FALSE(terminal.contains(QLatin1String(engineWords))) << qPrintable(terminal);
    QString why;
    EXPECT_TRUE(child.endsOn(SIGTERM, 1, &why)) << why.toStdString();
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
}

// clang-format off
const Failure kFailures[] = {
    {"wrong_password", "パスワードが違う",
     [](ProgramChild&, QProcessEnvironment& env) { env.insert("MELOVA_DB_PASSWORD", "not-the-password"); }, 99,
     "MELOVA_DB_PASSWORD に設定されたパスワードで開こうとしました"},
    {"default_password_does_not_fit", "パスワードが違う",
     [](ProgramChild& c, QProcessEnvironment&) {
         QFile::remove(c.db);
         library::createDatabase(c.db, "a-password-of-the-users");
         qunsetenv("MELOVA_DB_PASSWORD");
     }, 99, "MELOVA_DB_PASSWORD が設定されていないため、既定のパスワードで開こうとしました"},
    {"empty_setting_does_not_fit", "パスワードが違う",
     [](ProgramChild& c, QProcessEnvironment& env) {
         QFile::remove(c.db);
         library::createDatabase(c.db, "a-password-of-the-users");
         env.insert("MELOVA_DB_PASSWORD", "");
     }, 99, "MELOVA_DB_PASSWORD が空のため、既定のパスワードで開こうとしました"},
    {"read_only_file", "読み取り専用",
     [](ProgramChild& c, QProcessEnvironment&) { QFile::setPermissions(c.db, QFileDevice::ReadOwner); }},
    {"locked", "使用中", [](ProgramChild&, QProcessEnvironment&) {}},
    {"journal_name_holds_a_folder", "data.mdb-journal",
     [](ProgramChild& c, QProcessEnvironment&) { QDir().mkdir(library::journalPath(c.db)); }},
    {"made_with_sqlcipher_4_defaults", "SQLCipher 4",
     [](ProgramChild& c, QProcessEnvironment&) {
         const QString fixture =
             QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../fixtures/data-sqlcipher4-defaults.mdb");
         QFile::remove(c.db);
         QFile::copy(fixture, c.db);
         QFile::setPermissions(c.db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
     }, 4},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Failures, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& p) { return std::string(p.param.what); });

// The program itself (its own main()), with a portable data.mdb beside it.
TEST(PasswordSetting, AnEmptyOneIsToldOnTheTerminalAndTheDefaultOpensTheFile) {
    QTemporaryDir home, program;
    const QString binary = program.filePath("melova");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/../melova", binary));
    qunsetenv("MELOVA_DB_PASSWORD");
    library::createDatabase(program.filePath("data.mdb"), library::passwordSetting());
    QProcessEnvironment env = privateEnvironment(home);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.insert("MELOVA_DB_PASSWORD", "");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binary, {});
    ASSERT_TRUE(p.waitForStarted(30000));
    QString terminal;
    const bool told = waitUntil([&] {
        terminal += QString::fromLocal8Bit(p.readAllStandardError());
        return terminal.contains("MELOVA_DB_PASSWORD") || p.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(told && terminal.contains("既定のパスワード")) << qPrintable(terminal);
    // It goes on with the shipped default: the window comes up and ends on SIGTERM as usual.
    EXPECT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(terminal + QString::fromLocal8Bit(p.readAllStandardError()));
}

}  // namespace
#endif
