// The main window with the real player on a private PulseAudio server: what the sound
// server sees of the program. Skipped where no server can be started here. Waits for
// outcomes with generous limits, never for durations.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include "audio/sdl_player.h"
#include "support/pulse_server.h"
#include "support/wait.h"
#include "support/window_fixture.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

class PulseWindow : public ::testing::Test {
protected:
    PulseServer pulse;
    QTemporaryDir dbDir, music;
    std::unique_ptr<audio::SdlPlayer> player;
    ScriptedRandom random;
    CapturedNotices notices;
    std::unique_ptr<Form1> window;
    QString folder;

    void SetUp() override {
        if (!pulse.start()) GTEST_SKIP() << "no private PulseAudio server here: " << pulse.why().toStdString();
        pulse.exportHere();
        player = std::make_unique<audio::SdlPlayer>(nullptr, QStringLiteral("pulseaudio"));
        Form1::Services s;
        s.databasePath = fixtures::makeLibraryFile(dbDir);
        s.connect = library::connectString(fixtures::kPassword);
        s.player = player.get();
        s.random = &random;
        s.notices = &notices;
        s.chooseFolder = [](QWidget*) { return QString(); };
        window = std::make_unique<Form1>(s);
        QString error;
        ASSERT_TRUE(window->load(&error)) << qPrintable(error);
        window->show();
        folder = music.path() + "/";
    }
    void TearDown() override {
        window.reset();
        player.reset();
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_RUNTIME_PATH");
    }
    QString wav(const QString& name, qint64 ms) {
        fixtures::writeWav(folder + name, fixtures::framesFor(ms, 44100));
        return folder + name;
    }
    void markAndPlay() {
        window->librarydb()->execute(library::Stmt::folderins, {"m", folder});
        window->gridset();
        window->MSFlexGrid1->setRow(1);
        window->MSFlexGrid1->setCol(0);
        emit window->MSFlexGrid1->gridClick();
        window->Command3->click();
    }
    bool heard(const QString& path) {
        return waitUntil([&] { return window->Label3->text() == " " + path; });
    }
};

TEST_F(PulseWindow, TheStreamIsNamedAndGoesAfterStop) {
    const QString a = wav("first song.wav", 20000);
    markAndPlay();
    ASSERT_TRUE(heard(a));
    ASSERT_TRUE(waitUntil([&] { return pulse.sinkInputCount() == 1; }));
    const QString streams = pulse.sinkInputs();
    EXPECT_TRUE(streams.contains("application.name = \"Melova\"")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("first song.wav")) << streams.toStdString();
    window->Command6->click();
    EXPECT_TRUE(waitUntil([&] { return pulse.sinkInputCount() == 0; })) << pulse.sinkInputs().toStdString();
}

TEST_F(PulseWindow, TheStreamGoesWhenTheListHasRunOut) {
    wav("a.wav", 300);
    const QString b = wav("b.wav", 300);
    markAndPlay();
    ASSERT_TRUE(heard(b));
    ASSERT_TRUE(waitUntil([&] { return window->transport()->status() == playback::Transport::Status::Stopped; }));
    EXPECT_TRUE(waitUntil([&] { return pulse.sinkInputCount() == 0; })) << pulse.sinkInputs().toStdString();
    EXPECT_TRUE(window->Command6->isEnabled());  // the playing set stays
    EXPECT_TRUE(notices.problems.isEmpty());
}

#ifndef _WIN32
// The program in a child process, playing into the server, ends on SIGTERM as its close
// box ends it.
TEST_F(PulseWindow, SigtermWhilePlayingEndsWithZeroAndTheFolderListIntact) {
    window.reset();  // the child has the library to itself
    QTemporaryDir home;
    const QString db = home.filePath("data.mdb");
    library::createDatabase(db, library::passwordSetting());
    wav("a.wav", 20000);
    library::LibraryDb::open(db, library::connectString(library::passwordSetting()))
        ->execute(library::Stmt::folderins, {"曲", folder});

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "pulseaudio");
    pulse.exportTo(env);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationDirPath() + "/melova_child", {db, "play"});
    ASSERT_TRUE(child.waitForStarted(20000));
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += child.readAllStandardOutput();
        return out.contains("heard\n") || out.contains("error\n");
    }));
    ASSERT_TRUE(out.contains("heard\n")) << out.constData() << child.readAllStandardError().constData();
    ASSERT_TRUE(waitUntil([&] { return pulse.sinkInputCount() == 1; }));
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    EXPECT_TRUE(waitUntil([&] { return pulse.sinkInputCount() == 0; }));
    library::Cursor folders = library::LibraryDb::open(db, library::connectString(library::passwordSetting()))
                                  ->openRecordset(library::Stmt::foldersel);
    ASSERT_EQ(folders.recordCount(), 1);
    EXPECT_EQ(folders.fields(1), folder);
}
#endif

}  // namespace
