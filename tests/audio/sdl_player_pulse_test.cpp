// The real player on a private PulseAudio server with a null sink, its monitor recorded:
// what is heard, the streams the server holds, and their names. Skipped where no server
// can be started.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "audio/indexed_frames.h"
#include "audio/player_reports.h"
#include "audio/pulse_server.h"
#include "audio/sdl_player.h"
#include "support/wait.h"

using audio::PlaybackId;
using audio::SdlPlayer;

namespace {

class PulsePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server here: " << pulse.why();
        pulse.useInThisProcess();
        player = std::make_unique<SdlPlayer>(nullptr, QStringLiteral("pulseaudio"));
        log = std::make_unique<ReportLog>(player.get());
    }
    void TearDown() override {
        log.reset();
        player.reset();
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_CLIENTCONFIG");
    }
    QString indexed(const QString& name, const Track& t) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeIndexedWav(path, t.frames, t.rate, t.channels, t.tag, t.first));
        return path;
    }
    // The server's playback streams of this program, as pactl lists them.
    QByteArray ourStreams() {
        const QByteArray all = pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        return all.contains("application.name = \"Melova\"") ? all : QByteArray();
    }

    PulseServer pulse;
    QTemporaryDir dir;
    std::unique_ptr<SdlPlayer> player;
    std::unique_ptr<ReportLog> log;
};

TEST_F(PulsePlayer, AChangeOfRateAndChannelsIsHeardWithNoSilenceAndNothingLost) {
    const Track a{44100, 2, 1, 26460 + 11};
    // Converted: its values, not its frames, survive. They stay clear of the index's wrap to
    // 1, which the converter rounds to 0 where an output frame falls on that input frame.
    const Track b{48000, 1, 0, 24000 + 3, 1000};
    const Track c{44100, 2, 3, 22050 + 7};
    const QStringList files = {indexed("a.wav", a), indexed("b.wav", b), indexed("c.wav", c)};
    ASSERT_TRUE(pulse.startRecording());
    ASSERT_TRUE(playInTurn(*player, *log, files)) << log->trace().toStdString();
    waitUntil([] { return false; }, 500);  // the tail through the server
    const std::vector<qint16> out = pulse.stopRecording();

    // The server drops the first few milliseconds of any new stream on a null sink's monitor
    // (paplay and mpv alike): the first track counts from its first frame heard.
    qint64 start = 0;
    while (size_t(start * 2 + 1) < out.size() && out[size_t(start * 2 + 1)] != 101) ++start;
    ASSERT_LT(size_t(start * 2 + 1), out.size()) << "the first track was never heard";
    const qint64 skipped = out[size_t(start * 2)] - 1;
    EXPECT_LT(skipped, 4410) << "frames of the first track not heard at its start";
    const Track heardOfA{a.rate, a.channels, a.tag, a.frames - skipped, skipped};
    EXPECT_EQ(firstWrong(out, 2, start, heardOfA), -1) << "the first track was heard whole from there";
    expectConvertedThenWhole(out, start + heardOfA.frames, b.frames * 44100 / 48000, c);
}

TEST_F(PulsePlayer, StopInATrackTailIsSilentWithinAPeriodAndTheNextIsNeverHeard) {
    const Track a{44100, 2, 1, 44100 * 2};
    const Track next{44100, 2, 2, 44100};
    const QString nextFile = indexed("next.wav", next);
    ASSERT_TRUE(pulse.startRecording());
    const PlaybackId id = player->play(indexed("a.wav", a));
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && r.id == id) player->queue(nextFile);
    };
    // In the tail: the next track is already decoded behind it.
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::AboutToEnd, id) && player->position() >= 1750; }));
    const qint64 heardMs = player->position();
    player->stop();
    waitUntil([] { return false; }, 1000);
    const std::vector<qint16> out = pulse.stopRecording();

    // The last frame of the track that was heard, by its index.
    qint64 last = -1, start = -1;
    for (qint64 f = 0; size_t(f * 2 + 1) < out.size(); ++f)
        if (out[size_t(f * 2 + 1)] == 101) {
            last = out[size_t(f * 2)] - 1;
            if (start < 0) start = f;
        }
    ASSERT_GE(start, 0) << "the track was never heard";
    const qint64 period = SdlPlayer::periodFrames();
    // position() is heard to within a period, and the sound must stop within one after that.
    EXPECT_LE(last - heardMs * 44100 / 1000, 2 * period)
        << "frames heard after the stop, heard at " << heardMs << " ms";
    EXPECT_EQ(findStart(out, 2, start, next), -1) << "the queued track was heard after the stop";
}

TEST_F(PulsePlayer, PauseStopsTheSoundAndResumeGoesOnWithNothingLost) {
    const Track a{44100, 2, 1, 44100 * 3};
    ASSERT_TRUE(pulse.startRecording());
    const PlaybackId id = player->play(indexed("a.wav", a));
    for (const qint64 at : {700, 1600}) {
        ASSERT_TRUE(waitUntil([&] { return player->position() >= at; }));
        player->pause();
        EXPECT_TRUE(waitUntil([&] { return !player->deviceOpen(); })) << "a paused device is let go";
        waitUntil([] { return false; }, 400);
        EXPECT_TRUE(ourStreams().isEmpty()) << "a stream is left while paused";
        player->resume();
    }
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, id); }));
    waitUntil([] { return false; }, 300);
    const std::vector<qint16> out = pulse.stopRecording();

    // Every frame from the first heard to the last is heard, in order; at a resume the
    // sound may go back a little (what the server had passed on before the pause), never on.
    qint64 expected = -1, repeated = 0, skipped = 0, heardLast = -1, wraps = 0;
    for (qint64 f = 0; size_t(f * 2 + 1) < out.size(); ++f) {
        if (out[size_t(f * 2 + 1)] != 101) continue;
        qint64 index = wraps + out[size_t(f * 2)] - 1;
        if (index < expected - fixtures::kIndexSpan / 2) {  // channel 0 counts round every kIndexSpan frames
            wraps += fixtures::kIndexSpan;
            index += fixtures::kIndexSpan;
        }
        if (expected >= 0 && index > expected) skipped += index - expected;
        if (expected >= 0 && index < expected) repeated = std::max(repeated, expected - index);
        expected = index + 1;
        heardLast = index;
    }
    EXPECT_EQ(skipped, 0) << "frames never heard";
    EXPECT_LE(repeated, SdlPlayer::periodFrames()) << "frames heard again after a resume";
    EXPECT_EQ(heardLast, a.frames - 1) << "the track was heard to its end";
}

TEST_F(PulsePlayer, PressesInQuickSuccessionEndOnTheLastPlaybackWithNoDeviceError) {
    // More cut-offs than SDL has devices for while the earlier ones are still letting go.
    const QString a = indexed("a.wav", Track{44100, 2, 1, 44100 * 3});
    PlaybackId last = 0;
    for (int i = 0; i < 40; ++i) {
        last = player->play(a, i * 20);
        waitUntil([] { return false; }, 10);
    }
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, last); })) << log->trace().toStdString();
    EXPECT_EQ(log->count(Report::Failed), 0) << log->trace().toStdString();
    player->stop();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "streams are left after stop()";
}

TEST_F(PulsePlayer, TheServerListsTheProgramAndTheTrackAndNothingOnceItRests) {
    const QString a = indexed("春の歌.wav", Track{44100, 2, 1, 44100 * 3});
    const PlaybackId id = player->play(a);
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, id); }));
    const QByteArray streams = ourStreams();
    EXPECT_TRUE(streams.contains("media.name = \"" + QFileInfo(a).fileName().toUtf8() + "\"")) << streams.constData();
    player->stop();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "a stream is left after stop()";

    // After the last playback ran out.
    const PlaybackId shortOne = player->play(indexed("short.wav", Track{44100, 2, 1, 4410}));
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, shortOne); }));
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "a stream is left after the end";
}

}  // namespace
