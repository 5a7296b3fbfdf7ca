// The real player on a private PulseAudio or PipeWire server with a null sink, its monitor
// recorded: what is heard, the streams the server holds, and their names; through libpulse,
// PipeWire's own library and SDL. Skipped where no server can be started.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "audio/indexed_frames.h"
#ifdef MELOVA_HAVE_PIPEWIRE
#include "audio/pipewire_player.h"
#endif
#include "audio/player_reports.h"
#include "audio/pulse_player.h"
#include "audio/pulse_server.h"
#include "audio/sdl_player.h"
#include "support/wait.h"

using audio::PlaybackId;

namespace {

// Native: libpulse's.
enum class Output { Native, Sdl, PipeWire };
using Flavor = PulseServer::Flavor;
struct Setup {
    Output output;
    Flavor server;
};

std::string setupName(const ::testing::TestParamInfo<Setup>& info) {
    const Output o = info.param.output;
    return std::string(o == Output::Native     ? "native"
                       : o == Output::PipeWire ? "pipewire"
                                               : "sdl") +
           (info.param.server == Flavor::PipeWire ? "_on_pipewire" : "_on_pulseaudio");
}

void PrintTo(const Setup& s, std::ostream* os) { *os << setupName({s, 0}); }

class ServerPlayer : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        server = std::make_unique<PulseServer>(GetParam().server);
        if (!pulse().ok()) GTEST_SKIP() << "no private sound server here: " << pulse().why();
        pulse().useInThisProcess();
#ifdef MELOVA_HAVE_PIPEWIRE
        if (GetParam().output == Output::PipeWire) {
            auto p = std::make_unique<audio::PipeWirePlayer>();
            audio::PipeWirePlayer* raw = p.get();
            outputOpen = [raw] { return raw->streamOpen(); };
            player = std::move(p);
        } else
#endif
            if (GetParam().output == Output::Native) {
            auto p = std::make_unique<audio::PulsePlayer>();
            audio::PulsePlayer* raw = p.get();
            outputOpen = [raw] { return raw->streamOpen(); };
            player = std::move(p);
        } else {
            auto p = std::make_unique<audio::SdlPlayer>(nullptr, QStringLiteral("pulseaudio"));
            audio::SdlPlayer* raw = p.get();
            outputOpen = [raw] { return raw->deviceOpen(); };
            player = std::move(p);
        }
        log = std::make_unique<ReportLog>(player.get());
    }
    void TearDown() override {
        log.reset();
        player.reset();
        PulseServer::leaveThisProcess();
    }
    // Through a server's own client library, not SDL.
    bool native() const { return GetParam().output != Output::Sdl; }
    PulseServer& pulse() { return *server; }
    QString indexed(const QString& name, const Track& t) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeIndexedWav(path, t.frames, t.rate, t.channels, t.tag, t.first));
        return path;
    }
    // The server's playback streams of this program, as pactl lists them.
    QByteArray ourStreams() {
        const QByteArray all = pulse().pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        return all.contains("application.name = \"Melova\"") ? all : QByteArray();
    }
    static void settle(int ms) {
        waitUntil([] { return false; }, ms);
    }

    std::unique_ptr<PulseServer> server;
    QTemporaryDir dir;
    std::unique_ptr<audio::Player> player;
    std::function<bool()> outputOpen;
    std::unique_ptr<ReportLog> log;
};

TEST_P(ServerPlayer, AChangeOfRateAndChannelsIsHeardWithNoSilenceAndNothingLost) {
    const Track a{44100, 2, 1, 26460 + 11};
    // Converted: its values, not its frames, survive. They stay clear of the index's wrap to
    // 1, which the converter rounds to 0 where an output frame falls on that input frame.
    const Track b{48000, 1, 0, 24000 + 3, 1000};
    const Track c{44100, 2, 3, 22050 + 7};
    const QStringList files = {indexed("a.wav", a), indexed("b.wav", b), indexed("c.wav", c)};
    ASSERT_TRUE(pulse().startRecording());
    ASSERT_TRUE(playInTurn(*player, *log, files)) << log->trace().toStdString();
    settle(500);  // the tail through the server
    const std::vector<qint16> out = pulse().stopRecording();

    // The first track counts from its first frame heard.
    qint64 start = 0;
    while (size_t(start * 2 + 1) < out.size() && out[size_t(start * 2 + 1)] != 101) ++start;
    ASSERT_LT(size_t(start * 2 + 1), out.size()) << "the first track was never heard";
    const qint64 skipped = out[size_t(start * 2)] - 1;
    // PulseAudio mixes a new stream in at once by taking back what its sink had mixed ahead; the
    // monitor has passed some of that on already and leaves out as much of the new stream's
    // start (paplay and mpv alike). PipeWire's monitor hears the stream from its first frame.
    const bool pipewire = GetParam().server == Flavor::PipeWire;
    EXPECT_LT(skipped, native() && pipewire ? 1 : 44100 / 10) << "frames of the first track not heard at its start";
    const Track heardOfA{a.rate, a.channels, a.tag, a.frames - skipped, skipped};
    EXPECT_EQ(firstWrong(out, 2, start, heardOfA), -1) << "the first track was heard whole from there";
    expectConvertedThenWhole(out, start + heardOfA.frames, b.frames * 44100 / 48000, c);
}

TEST_P(ServerPlayer, StopInATrackTailSilencesItAndTheNextIsNeverHeard) {
    const Track a{44100, 2, 1, 44100 * 2};
    const Track next{44100, 2, 2, 44100};
    const QString nextFile = indexed("next.wav", next);
    ASSERT_TRUE(pulse().startRecording());
    const PlaybackId id = player->play(indexed("a.wav", a));
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && r.id == id) player->queue(nextFile);
    };
    // In the tail: the next track is already written behind it.
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::AboutToEnd, id) && player->position() >= 1750; }));
    const qint64 heardMs = player->position();
    player->stop();
    settle(1000);
    const std::vector<qint16> out = pulse().stopRecording();

    const Continuity heard = continuity(heardIndexes(out, a.tag));
    ASSERT_GE(heard.last, 0) << "the track was never heard";
    // position() follows the sound; the sound stops within a few periods after the stop.
    const qint64 slack = native() ? 44100 / 20 : 4 * audio::SdlPlayer::periodFrames() + 44100 / 20;
    EXPECT_LE(heard.last - heardMs * 44100 / 1000, slack)
        << "frames heard after the stop, heard at " << heardMs << " ms";
    EXPECT_EQ(findStart(out, 2, 0, next), -1) << "the queued track was heard after the stop";
}

TEST_P(ServerPlayer, PauseSilencesAndResumeGoesOnWithNothingLost) {
    const Track a{44100, 2, 1, 44100 * 3};
    ASSERT_TRUE(pulse().startRecording());
    const PlaybackId id = player->play(indexed("a.wav", a));
    for (const qint64 at : {700, 1600}) {
        ASSERT_TRUE(waitUntil([&] { return player->position() >= at; }));
        player->pause();
        settle(400);
        const qint64 held = player->position();
        settle(100);
        EXPECT_EQ(player->position(), held) << "the position holds while paused";
        player->resume();
    }
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, id); }));
    settle(300);
    const std::vector<qint16> out = pulse().stopRecording();

    // Every frame from the first heard to the last is heard, in order. Through SDL a resume
    // goes back a little (what the server had passed on before the pause). A corked stream goes
    // on from the frame after the last one heard: on PipeWire's monitor to the frame. On
    // PulseAudio's, which passes frames on when they are mixed and before the sink takes back
    // what it mixed ahead of a cork, a few milliseconds either way show there.
    const Continuity c = continuity(heardIndexes(out, a.tag));
    const qint64 monitorSlack = GetParam().server == Flavor::PipeWire ? 0 : 44100 * 30 / 1000;
    const qint64 slack = native() ? monitorSlack : 4 * audio::SdlPlayer::periodFrames() + 44100 * 30 / 1000;
    EXPECT_LE(c.skipped, native() ? slack : 0) << "frames never heard:" << c.jumps.toStdString();
    EXPECT_LE(c.repeated, slack) << "frames heard again after a resume:" << c.jumps.toStdString();
    EXPECT_EQ(c.last, a.frames - 1) << "the track was heard to its end";
}

TEST_P(ServerPlayer, ACutIsNeverHeardBesideTheOldSoundAndLandsWhereAsked) {
    // A seek (or next, previous, Play) while a track plays: from the first frame of the new
    // playback on, nothing of the old one is heard, and the new one starts where it was asked to.
    const Track a{44100, 2, 1, 44100 * 4};
    const QString file = indexed("a.wav", a);
    ASSERT_TRUE(pulse().startRecording());
    const PlaybackId first = player->play(file);
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 1200; }));
    const PlaybackId second = player->play(file, 3000);
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, second); }));
    settle(300);
    const std::vector<qint16> out = pulse().stopRecording();
    EXPECT_TRUE(log->has(Report::Started, first));

    // The track's frames as heard, by channel 0's count (1 + index % kIndexSpan).
    std::vector<int> counts;
    for (size_t f = 0; f * 2 + 1 < out.size(); ++f)
        if (out[f * 2 + 1] == a.tag * 100 + 1) counts.push_back(out[f * 2]);
    const auto follows = [](int before, int after) { return after == before % fixtures::kIndexSpan + 1; };
    // Where the count jumps: the first playback's last frame heard, then the second's first.
    size_t jump = 1;
    while (jump < counts.size() && follows(counts[jump - 1], counts[jump])) ++jump;
    ASSERT_LT(jump, counts.size()) << "the new position was never heard";
    const qint64 landing = 3000 * 44100 / 1000;
    const qint64 landed = counts[jump] - 1;  // its index, modulo the count's span
    const qint64 want = landing % fixtures::kIndexSpan;
    if (native()) {
        EXPECT_EQ(landed, want) << "the seek landed off its frame";
    } else {
        // A new SDL device loses up to a period of its stream's start.
        EXPECT_NEAR(double(landed), double(want), audio::SdlPlayer::periodFrames() + 44100 / 50)
            << "the seek landed off its frame";
    }
    // From there on every frame follows the one before to the track's end: nothing of the old
    // position comes between, beside or after.
    size_t next = jump + 1;
    while (next < counts.size() && follows(counts[next - 1], counts[next])) ++next;
    EXPECT_EQ(next, counts.size()) << "the sound jumped again " << (next - jump) << " frames after the landing";
    // A new SDL device loses the first milliseconds of its stream.
    EXPECT_NEAR(double(counts.size() - jump), double(a.frames - landing),
                native() ? 0 : audio::SdlPlayer::periodFrames() + 44100 / 50)
        << "frames heard from the landing to the end";
}

TEST_P(ServerPlayer, APressDropsWhatWasDecodedAheadAndIsNotHeardYet) {
    // What the player decoded ahead of the graph goes at the press: of the old track no more is
    // heard than was heard when the press came, give or take the server's own buffering.
    const Track a{44100, 2, 1, 44100 * 4};
    const Track b{44100, 2, 2, 44100};
    const QString first = indexed("a.wav", a);
    const QString second = indexed("b.wav", b);
    ASSERT_TRUE(pulse().startRecording());
    player->play(first);
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 1500; }));
    const qint64 heardAtPress = player->position();
    const PlaybackId next = player->play(second);
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, next); }));
    settle(300);
    const std::vector<qint16> out = pulse().stopRecording();
    qint64 oldHeard = 0;
    for (size_t f = 0; f * 2 + 1 < out.size(); ++f)
        if (out[f * 2 + 1] == a.tag * 100 + 1) ++oldHeard;
    const qint64 buffering = native() ? 44100 / 5 : 4 * audio::SdlPlayer::periodFrames() + 44100 / 5;
    EXPECT_LE(oldHeard, heardAtPress * 44100 / 1000 + buffering) << "frames of the old track heard after the press";
}

TEST_P(ServerPlayer, PressesInQuickSuccessionEndOnTheLastPlaybackWithNoDeviceError) {
    // More cut-offs than SDL has devices for while the earlier ones are still letting go.
    const QString a = indexed("a.wav", Track{44100, 2, 1, 44100 * 3});
    PlaybackId last = 0;
    for (int i = 0; i < 40; ++i) {
        last = player->play(a, i * 20);
        settle(10);
    }
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, last); })) << log->trace().toStdString();
    EXPECT_EQ(log->count(Report::Failed), 0) << log->trace().toStdString();
    player->stop();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "streams are left after stop()";
}

TEST_P(ServerPlayer, TheServerListsTheProgramAndTheTrackAndNothingOnceItRests) {
    const QString a = indexed("春の歌.wav", Track{44100, 2, 1, 44100 * 3});
    const PlaybackId id = player->play(a);
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, id); }));
    const QByteArray streams = ourStreams();
    EXPECT_TRUE(streams.contains("media.name = \"" + QFileInfo(a).fileName().toUtf8() + "\"")) << streams.constData();
    if (native()) {
        EXPECT_TRUE(streams.contains("media.role = \"music\"")) << streams.constData();
    }
    player->stop();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "a stream is left after stop()";

    // After the last playback ran out.
    const PlaybackId shortOne = player->play(indexed("short.wav", Track{44100, 2, 1, 4410}));
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, shortOne); }));
    EXPECT_TRUE(waitUntil([&] { return ourStreams().isEmpty(); })) << "a stream is left after the end";
    EXPECT_TRUE(waitUntil([&] { return !outputOpen(); }));
}

TEST_P(ServerPlayer, APausedStreamAsksNothingOfTheServerUntilResumed) {
    if (!native()) GTEST_SKIP() << "SDL lets its device go on pause (the contract table)";
    const Track a{44100, 2, 1, 44100 * 3};
    const PlaybackId id = player->play(indexed("a.wav", a));
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 500; }));
    EXPECT_TRUE(ourStreams().contains("Corked: no")) << ourStreams().constData();
    player->pause();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().contains("Corked: yes"); })) << ourStreams().constData();
    player->resume();
    EXPECT_TRUE(waitUntil([&] { return ourStreams().contains("Corked: no"); })) << ourStreams().constData();
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, id); })) << log->trace().toStdString();
}

TEST_P(ServerPlayer, ANewDefaultSinkTakesTheSoundAndThePlaybackGoesOn) {
    if (GetParam().output != Output::PipeWire) GTEST_SKIP() << "PipeWire's own output follows the default sink";
    const Track a{44100, 2, 1, 44100 * 8};
    ASSERT_TRUE(pulse().addNullSink(QStringLiteral("other")));
    const PlaybackId id = player->play(indexed("a.wav", a));
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 1000; }));
    ASSERT_TRUE(pulse().startRecording(QStringLiteral("other")));
    ASSERT_TRUE(pulse().setDefaultSink(QStringLiteral("other")));
    const qint64 movedAt = player->position();
    // The window stays in step: the position goes on, and nothing ends or fails.
    qint64 last = movedAt;
    bool forward = true;
    ASSERT_TRUE(waitUntil([&] {
        const qint64 p = player->position();
        forward = forward && p >= last;
        last = p;
        return p >= movedAt + 2000;
    })) << "at "
        << player->position() << " ms, moved at " << movedAt;
    const std::vector<qint16> out = pulse().stopRecording();
    EXPECT_TRUE(forward) << "the position went back";
    EXPECT_EQ(log->trace(), QStringLiteral("S%1").arg(id)) << "nothing ends or fails";

    // The new sink hears the track go on, every frame in order from the first it hears.
    const Continuity c = continuity(heardIndexes(out, a.tag));
    ASSERT_GE(c.first, 0) << "the new default sink never heard the track";
    EXPECT_EQ(c.skipped, 0) << c.jumps.toStdString();
    EXPECT_EQ(c.repeated, 0) << c.jumps.toStdString();
    EXPECT_GE(c.last - c.first, 44100) << "the track goes on on the new sink";
}

const std::vector<Setup> kSetups = {
    Setup{Output::Native, Flavor::PulseAudio},
    Setup{Output::Sdl, Flavor::PulseAudio},
    Setup{Output::Native, Flavor::PipeWire},
#ifdef MELOVA_HAVE_PIPEWIRE
    Setup{Output::PipeWire, Flavor::PipeWire},
#endif
};

INSTANTIATE_TEST_SUITE_P(Outputs, ServerPlayer, ::testing::ValuesIn(kSetups), setupName);

}  // namespace
