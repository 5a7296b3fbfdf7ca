// The main window with the real player on SDL's dummy driver: what a user would hear, minus
// the sound card. Waits for outcomes with generous limits, never for durations.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <functional>

#include "support/real_window.h"
#include "support/wait.h"

namespace {

class RealWindow : public ::testing::Test, public RealWindowRig {
protected:
    void open(const QString& driver = {}) {
        QString error;
        ASSERT_TRUE(RealWindowRig::open(driver, &error)) << error.toStdString();
    }
    void TearDown() override { close(); }
};

TEST_F(RealWindow, TwoTracksPlayInOrderThenTheListStops) {
    open();
    const QString a = wav("a.wav", 400), b = wav("b.wav", 400);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + a; }));
    EXPECT_EQ(ui.totalTimeLabel->text(), "00:00");
    EXPECT_EQ(ui.positionSlider->maximum(), 4);
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + b; }));
    ASSERT_TRUE(waitUntil([&] { return listDone(); }));
    QTest::qWait(300);
    EXPECT_EQ(ui.fileNameLabel->text(), " " + b);  // nothing after the last
    EXPECT_TRUE(ui.stopButton->isEnabled());       // the playing set stays
    EXPECT_TRUE(notices.problems.isEmpty());
}

// Presses in the last moments of a track, right after the next one was queued behind it,
// act on the track being heard.
struct TailCase {
    const char* what;
    int tracks;
    PictureButton* MainControls::*button;
    int pressAt;        // in the tail of this track heard (1: the first)
    QStringList shown;  // every track the window showed, in order
    bool stopped;       // the stopped set at the end
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.what; }

class RealWindowTail : public RealWindow, public ::testing::WithParamInterface<TailCase> {};

TEST_P(RealWindowTail, PressActsOnTheTrackHeard) {
    const TailCase& c = GetParam();
    open();
    // Long enough that the early word of a track comes well after its first sample is heard.
    for (int i = 0; i < c.tracks; ++i) wav(QString(QChar('a' + i)) + ".wav", 2500);
    QStringList shown;
    QObject::connect(window->transport(), &playback::Transport::trackShown,
                     [&](const QString& path) { shown << QFileInfo(path).baseName(); });
    int ends = 0;
    QObject::connect(player.get(), &audio::Player::aboutToEnd, window.get(), [&] {
        if (++ends == c.pressAt) (ui.*c.button)->click();
    });
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return ends >= c.pressAt && listDone(); }));
    QTest::qWait(200);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(ui.playButton->isEnabled(), c.stopped);
    EXPECT_TRUE(notices.problems.isEmpty());
}

const TailCase kTailCases[] = {
    {"next_lands_on_the_track_after_the_heard_one", 3, &MainControls::nextButton, 1, {"a", "b", "c"}, false},
    {"previous_replays_the_one_before_the_heard_one", 2, &MainControls::previousButton, 2, {"a", "b", "a", "b"}, false},
    {"stop_in_the_tail_of_the_last_track_stops_it", 1, &MainControls::stopButton, 1, {"a"}, true},
};

INSTANTIATE_TEST_SUITE_P(Presses, RealWindowTail, ::testing::ValuesIn(kTailCases),
                         [](const ::testing::TestParamInfo<TailCase>& p) { return std::string(p.param.what); });

TEST_F(RealWindow, PauseHoldsThePosition) {
    open();
    wav("long.wav", 3000);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 300; }));
    ui.pauseButton->click();
    const qint64 held = player->position();
    QTest::qWait(300);
    EXPECT_EQ(player->position(), held);
    ui.playButton->click();
    ASSERT_TRUE(waitUntil([&] { return player->position() > held; }));
    ui.stopButton->click();
}

TEST_F(RealWindow, BadFilesAreReportedAndSkippedTheGoodOnesPlay) {
    open();
    // Names sort so that the bad ones come between two good ones.
    wav("a good.wav", 200);
    const QByteArray riff = fixtures::readBytes(folder + "a good.wav");
    auto bad = [&](const QString& name, const QByteArray& bytes) { fixtures::writeBytes(folder + name, bytes); };
    bad("b empty.wav", "");
    bad("c text.wav", "this is not audio at all, just some words in a file\n");
    bad("d short header.wav", riff.left(20));
    QByteArray zeroChannels = riff.left(44);
    zeroChannels[22] = 0;
    zeroChannels[23] = 0;
    bad("e zero channels.wav", zeroChannels);
    QByteArray zeroRate = riff.left(44);
    for (int i = 24; i < 28; ++i) zeroRate[i] = 0;
    bad("f zero rate.wav", zeroRate);
    QByteArray huge = riff;
    for (int i = 40; i < 44; ++i) huge[i] = char(0xff);  // data larger than the file
    bad("g huge data size.wav", huge);
    bad("h truncated data.wav", riff.left(riff.size() / 2));
    QByteArray gigahertz = riff;  // a rate no device takes: nothing may be sized from it
    const quint32 rate = 1000000000, bytesPerSecond = rate * 4;
    for (int i = 0; i < 4; ++i) {
        gigahertz[24 + i] = char((rate >> (8 * i)) & 0xff);
        gigahertz[28 + i] = char((bytesPerSecond >> (8 * i)) & 0xff);
    }
    bad("i 1 GHz.wav", gigahertz);
    fixtures::writeWav(folder + "j 40 channels.wav", 4410, 44100, 40);
    const QString z = wav("z good.wav", 200);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + z; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return listDone(); }, 30000));
    // Every file that cannot be played is named; a damaged one that still plays may play.
    const QString all = notices.problems.join("\n");
    for (const char* name : {"b empty.wav", "c text.wav", "d short header.wav", "e zero channels.wav",
                             "f zero rate.wav", "i 1 GHz.wav", "j 40 channels.wav"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(all.contains("a good.wav"));
    EXPECT_FALSE(all.contains("z good.wav"));
}

TEST_F(RealWindow, ThreeHundredBadFilesThenAGoodOne) {
    open();
    for (int i = 0; i < 300; ++i)
        fixtures::writeBytes(folder + QStringLiteral("bad %1.wav").arg(i, 3, 10, QChar('0')), "RIFF");
    const QString good = wav("z good.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + good; }, 60000));
    EXPECT_EQ(notices.problems.size(), 300);
    EXPECT_EQ(notices.problemsGoOn.count(true), 300);
    EXPECT_TRUE(notices.errors.isEmpty());
}

TEST_F(RealWindow, FileGoneBetweenBuildAndStartIsReportedAndTheNextPlays) {
    open();
    // Long enough that b is queued (and opened) only well after it is gone.
    wav("a.wav", 3000);
    const QString gone = wav("b.wav", 300);
    const QString c = wav("c.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return !window->transport()->building(); }));  // listed: now it goes
    QFile::remove(gone);
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + c; }));
    ASSERT_EQ(notices.problems.size(), 1);
    EXPECT_TRUE(notices.problems[0].contains("b.wav"));
}

TEST_F(RealWindow, FileTruncatedWhilePlayingEndsAndTheListGoesOn) {
    open();
    const QString a = wav("a.wav", 4000);
    const QString b = wav("b.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 200; }));
    QFile(a).resize(2000);
    ASSERT_TRUE(waitUntil([&] { return ui.fileNameLabel->text() == " " + b; }, 30000));
}

TEST_F(RealWindow, NoAudioDeviceIsReportedAndTheWindowGoesOn) {
    open(QStringLiteral("no-such-driver"));
    wav("a.wav", 300);
    markAndPlay();
    ASSERT_TRUE(waitUntil([&] { return notices.errors.size() == 1; }));
    EXPECT_TRUE(notices.errors[0].contains("音声")) << qPrintable(notices.errors[0]);
    EXPECT_TRUE(ui.playButton->isEnabled());
    EXPECT_FALSE(ui.stopButton->isEnabled());
    ui.playButton->click();  // and again: reported again, nothing hangs
    ASSERT_TRUE(waitUntil([&] { return notices.errors.size() == 2; }));
    EXPECT_EQ(ui.folderCountLabel->text(), "1件");
}

}  // namespace
