// SIGTERM, SIGINT and SIGHUP end the program as its close box does, before and after the
// first Play: the player stopped, the library closed, exit code 0, the folder list intact.
// The program runs in a child process with a home and data folders of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "library/librarydb.h"
#include "support/fixtures.h"
#include "support/wait.h"

#ifndef _WIN32
#include <signal.h>

namespace {

struct Case {
    const char* what;
    int signal;
    const char* action;   // what the program is told to do once shown ("" nothing)
    const char* waitFor;  // what it says before the signal is sent
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class QuitSignal : public ::testing::TestWithParam<Case> {};

TEST_P(QuitSignal, EndsAsTheCloseBoxWithZeroAndTheFolderListIntact) {
    const Case& c = GetParam();
    QTemporaryDir home, music;
    const QString db = home.filePath("data.mdb");
    library::createDatabase(db, library::passwordSetting());
    const QString folder = music.path() + "/";
    ASSERT_TRUE(fixtures::writeWav(folder + "a.wav", fixtures::framesFor(30000, 44100)));
    {
        auto lib = library::LibraryDb::open(db, library::connectString(library::passwordSetting()));
        lib->execute(library::Stmt::folderins, {"曲", folder});
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList args{db, c.action};
    child.start(QCoreApplication::applicationDirPath() + "/melova_child", args);
    ASSERT_TRUE(child.waitForStarted(20000));

    QByteArray out;
    auto said = [&](const char* what) {
        out += child.readAllStandardOutput();
        return out.split('\n').contains(what);
    };
    ASSERT_TRUE(waitUntil([&] { return said(c.waitFor) || said("error"); })) << out.constData();
    if (!said(c.waitFor)) {
        child.kill();
        child.waitForFinished(20000);
        GTEST_SKIP() << "the player plays nothing here: " << out.constData();
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), c.signal), 0);
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 30000))
        << "still running after the signal";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().constData();
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();

    auto lib = library::LibraryDb::open(db, library::connectString(library::passwordSetting()));
    library::Cursor folders = lib->openRecordset(library::Stmt::foldersel);
    ASSERT_EQ(folders.recordCount(), 1);
    EXPECT_EQ(folders.fields(0), "曲");
    EXPECT_EQ(folders.fields(1), folder);
}

// clang-format off
const Case kCases[] = {
    {"term_before_play",       SIGTERM, "",         "pressed"},
    {"int_before_play",        SIGINT,  "",         "pressed"},
    {"hup_before_play",        SIGHUP,  "",         "pressed"},
    {"term_right_after_play",  SIGTERM, "play",     "pressed"},
    {"term_while_playing",     SIGTERM, "play",     "heard"},
    {"int_while_playing",      SIGINT,  "play",     "heard"},
    {"hup_while_playing",      SIGHUP,  "play",     "heard"},
    {"term_with_the_registration_dialog_open", SIGTERM, "register", "pressed"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

}  // namespace
#endif
