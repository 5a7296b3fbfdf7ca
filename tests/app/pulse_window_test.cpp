// The main window with the real player on a private PulseAudio server: what the sound
// server sees of the program. Skipped where no server can be started here. Waits for
// outcomes with generous limits, never for durations.
#include <gtest/gtest.h>

#include "audio/pulse_server.h"
#include "support/program_child.h"
#include "support/real_window.h"
#include "support/wait.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

class PulseWindow : public ::testing::Test, public RealWindowRig {
protected:
    PulseServer pulse;

    void SetUp() override {
        if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server here: " << pulse.why();
        pulse.useInThisProcess();
        QString error;
        ASSERT_TRUE(open(QStringLiteral("native"), &error)) << error.toStdString();
    }
    void TearDown() override {
        close();
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_CLIENTCONFIG");
    }
    // The streams playing into the server: how many, and pactl's account of them.
    int sinkInputCount() const {
        int n = 0;
        for (const QByteArray& line : pulse.pactl({"list", "short", "sink-inputs"}).split('\n')) n += !line.isEmpty();
        return n;
    }
    std::string sinkInputs() const { return pulse.pactl({"list", "sink-inputs"}).toStdString(); }
    bool heard(const QString& path) {
        return waitUntil([&] { return shows(path); });
    }
};

TEST_F(PulseWindow, TheStreamGoesAfterStop) {
    const QString a = wav("first song.wav", 20000);
    markAndPlay();
    ASSERT_TRUE(heard(a));
    ASSERT_TRUE(waitUntil([&] { return sinkInputCount() == 1; }));
    ui.stopButton->click();
    EXPECT_TRUE(waitUntil([&] { return sinkInputCount() == 0; })) << sinkInputs();
}

TEST_F(PulseWindow, TheStreamGoesWhenTheListHasRunOut) {
    wav("a.wav", 300);
    const QString b = wav("b.wav", 300);
    markAndPlay();
    ASSERT_TRUE(heard(b));
    ASSERT_TRUE(waitUntil([&] { return window->transport()->status() == playback::Transport::Status::Stopped; }));
    EXPECT_TRUE(waitUntil([&] { return sinkInputCount() == 0; })) << sinkInputs();
    EXPECT_TRUE(ui.stopButton->isEnabled());  // the playing set stays
    EXPECT_TRUE(notices.problems.isEmpty());
}

#ifndef _WIN32
// The program in a child process, playing into the server, ends on SIGTERM as its close
// box ends it.
TEST_F(PulseWindow, SigtermWhilePlayingEndsWithZeroAndTheFolderListIntact) {
    close();  // the child has the server to itself
    ProgramChild child;
    QProcessEnvironment env;
    env.insert("PULSE_SERVER", pulse.server());
    ASSERT_TRUE(child.start("play", "native", env));
    ASSERT_TRUE(child.waitFor("heard")) << child.said().constData();
    ASSERT_TRUE(waitUntil([&] { return sinkInputCount() == 1; }));
    QString why;
    EXPECT_TRUE(child.endsOn(SIGTERM, 0, &why)) << why.toStdString();
    EXPECT_TRUE(waitUntil([&] { return sinkInputCount() == 0; }));
    EXPECT_TRUE(child.folderListIntact(&why)) << why.toStdString();
}
#endif

}  // namespace
