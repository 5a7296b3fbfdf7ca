// The servers' outputs (libpulse's, PipeWire's own) when their server is killed and started
// again (a crash, a restart of the user's sound service): playing, paused and idle, on a
// private PulseAudio and PipeWire with the null sink's monitor recorded after the restart.
// Skipped where no server can be started.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <vector>

#include "audio/indexed_frames.h"
#ifdef MELOVA_HAVE_PIPEWIRE
#include "audio/pipewire_player.h"
#endif
#include "audio/player_choice.h"
#include "audio/player_reports.h"
#include "audio/pulse_player.h"
#include "audio/pulse_server.h"
#include "audio/sdl_player.h"
#include "support/wait.h"

using audio::PlaybackId;
using Flavor = PulseServer::Flavor;

namespace {

enum class State { Playing, Paused, Idle };
// Native: libpulse's.
enum class Output { Native, PipeWire };
struct Case {
    Flavor server;
    State state;
    Output output = Output::Native;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const char* state[] = {"playing", "paused", "idle"};
    return std::string(info.param.output == Output::PipeWire ? "pipewire_" : "native_") + state[int(info.param.state)] +
           (info.param.server == Flavor::PipeWire ? "_on_pipewire" : "_on_pulseaudio");
}

// The output's player, and whether its server answers at its last look (-1: not known yet).
struct ServerOutput {
    std::unique_ptr<audio::Player> player;
    std::function<int()> answers;
    std::function<bool()> streamOpen;
};
ServerOutput makeOutput(Output o) {
#ifdef MELOVA_HAVE_PIPEWIRE
    if (o == Output::PipeWire) {
        auto p = std::make_unique<audio::PipeWirePlayer>();
        audio::PipeWirePlayer* raw = p.get();
        return {std::move(p), [raw] { return raw->serverAnswersNow(); }, [raw] { return raw->streamOpen(); }};
    }
#else
    Q_UNUSED(o);
#endif
    auto p = std::make_unique<audio::PulsePlayer>();
    audio::PulsePlayer* raw = p.get();
    return {std::move(p), [raw] { return raw->serverAnswersNow(); }, [raw] { return raw->streamOpen(); }};
}

// The PipeWire output's rows where the build has it.
std::vector<Case> withPipeWire(std::vector<Case> cases, const std::vector<Case>& pipeWire) {
#ifdef MELOVA_HAVE_PIPEWIRE
    cases.insert(cases.end(), pipeWire.begin(), pipeWire.end());
#else
    Q_UNUSED(pipeWire);
#endif
    return cases;
}

class ServerGone : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { start(GetParam().server); }
    void start(Flavor flavor) {
        server = std::make_unique<PulseServer>(flavor);
        if (!server->ok()) GTEST_SKIP() << "no private sound server here: " << server->why();
        server->useInThisProcess();
        player = makeOutput(GetParam().output).player;
        log = std::make_unique<ReportLog>(player.get());
        QObject::connect(player.get(), &audio::Player::outputGone, log.get(), [this](bool gone) { told << gone; });
    }
    void TearDown() override {
        log.reset();
        player.reset();
        PulseServer::leaveThisProcess();
    }
    QString indexed(const QString& name, const Track& t) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeIndexedWav(path, t.frames, t.rate, t.channels, t.tag, t.first));
        return path;
    }
    static void settle(int ms) {
        waitUntil([] { return false; }, ms);
    }
    // The first frame recorded after the restart is the one the playback was to go on from:
    // never one before it, and later only by what the recorder, which joins the restarted
    // server as the player does, can miss of the first frames (PulseAudio's null sink also
    // mixes a new stream's first frames before its monitor passes them on).
    static void expectHeardFrom(const Continuity& c, qint64 from) {
        EXPECT_GE(c.first, from - 44100 / 100) << "heard again from frame " << c.first << ", not " << from;
        EXPECT_LE(c.first, from + 44100 / 2) << "heard again from frame " << c.first << ", not " << from;
    }
    bool toldGone() const { return told.contains(true); }
    bool toldBack() const { return told.size() >= 2 && !told.back(); }

    std::unique_ptr<PulseServer> server;
    QTemporaryDir dir;
    std::unique_ptr<audio::Player> player;
    std::unique_ptr<ReportLog> log;
    QList<bool> told;  // outputGone(), in order
};

TEST_P(ServerGone, TheWindowIsToldAndThePlaybackGoesOnFromWhereItWasHeard) {
    const Track a{44100, 2, 1, 44100 * 30};
    const QString track = indexed("a.wav", a);
    PlaybackId id = 0;
    if (GetParam().state == State::Idle) {
        const PlaybackId warmUp = player->play(indexed("short.wav", Track{44100, 2, 2, 4410}));
        ASSERT_TRUE(waitUntil([&] { return log->has(Report::Ended, warmUp); }));
    } else {
        id = player->play(track);
        ASSERT_TRUE(waitUntil([&] { return player->position() >= 1500; }));
        if (GetParam().state == State::Paused) {
            player->pause();
            settle(300);
        }
    }

    server->kill();
    ASSERT_TRUE(waitUntil([&] { return toldGone(); }, 20000)) << "the loss of the server is told";
    const qint64 held = player->position();
    if (id) {
        EXPECT_GE(held, 1400) << "the position is not lost with the server";
    }
    settle(1000);
    EXPECT_EQ(player->position(), held) << "the position holds while the server is gone";
    ASSERT_TRUE(server->restart());
    ASSERT_TRUE(server->startRecording());
    ASSERT_TRUE(waitUntil([&] { return toldBack(); }, 20000)) << "the server's return is told";

    if (GetParam().state == State::Paused) {
        settle(700);
        EXPECT_EQ(player->position(), held) << "paused stays paused";
        player->resume();
    }
    if (GetParam().state == State::Idle) {
        settle(700);
        EXPECT_EQ(log->count(Report::Started), 1) << "idle stays idle: " << log->trace().toStdString();
        id = player->play(track);
    }
    ASSERT_TRUE(waitUntil([&] { return player->position() >= held + 1500; }, 20000))
        << "at " << player->position() << " ms, held at " << held;
    const std::vector<qint16> out = server->stopRecording();

    EXPECT_EQ(log->count(Report::Failed), 0) << log->trace().toStdString();
    EXPECT_EQ(log->count(Report::Ended, id), 0) << log->trace().toStdString();
    const Continuity c = continuity(heardIndexes(out, a.tag));
    // The recorded indexes count round every kIndexSpan frames.
    const qint64 from = held * a.rate / 1000 % fixtures::kIndexSpan;
    ASSERT_GE(c.first, 0) << "the track is heard after the restart";
    expectHeardFrom(c, from);
    EXPECT_LE(c.skipped, a.rate / 50) << c.jumps.toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, ServerGone,
                         ::testing::ValuesIn(withPipeWire(
                             {Case{Flavor::PulseAudio, State::Playing}, Case{Flavor::PulseAudio, State::Paused},
                              Case{Flavor::PulseAudio, State::Idle}, Case{Flavor::PipeWire, State::Playing},
                              Case{Flavor::PipeWire, State::Paused}, Case{Flavor::PipeWire, State::Idle}},
                             {Case{Flavor::PipeWire, State::Playing, Output::PipeWire},
                              Case{Flavor::PipeWire, State::Paused, Output::PipeWire},
                              Case{Flavor::PipeWire, State::Idle, Output::PipeWire}})),
                         caseName);

class PressWhileGone : public ServerGone {};

TEST_P(PressWhileGone, PlaysOnceTheServerIsBackFromWhereItWasAsked) {
    const Track a{44100, 2, 1, 44100 * 30};
    const QString track = indexed("a.wav", a);
    const PlaybackId first = player->play(track);
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, first); }));
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return toldGone(); }, 20000));
    const PlaybackId pressed = player->play(track, 5000);
    settle(500);
    EXPECT_EQ(player->position(), 5000) << "where it was asked to play, until it is heard";
    ASSERT_TRUE(server->restart());
    ASSERT_TRUE(server->startRecording());
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Started, pressed); }, 20000))
        << log->trace().toStdString() << " "
        << (log->all.empty() ? std::string() : log->all.back().reason.toStdString());
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 6000; }));
    const std::vector<qint16> out = server->stopRecording();
    EXPECT_EQ(log->count(Report::Failed), 0) << log->trace().toStdString();
    const Continuity c = continuity(heardIndexes(out, a.tag));
    const qint64 from = 5000 * a.rate / 1000 % fixtures::kIndexSpan;
    expectHeardFrom(c, from);
}

INSTANTIATE_TEST_SUITE_P(Servers, PressWhileGone,
                         ::testing::ValuesIn(withPipeWire({Case{Flavor::PulseAudio, State::Playing},
                                                           Case{Flavor::PipeWire, State::Playing}},
                                                          {Case{Flavor::PipeWire, State::Playing, Output::PipeWire}})),
                         caseName);

class ServerNeverBack : public ServerGone {};

TEST_P(ServerNeverBack, EndsThePlaybackAsAFailedDevice) {
    const PlaybackId id = player->play(indexed("a.wav", Track{44100, 2, 1, 44100 * 30}));
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 500; }));
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return log->has(Report::Failed, id); }, 40000)) << log->trace().toStdString();
    EXPECT_EQ(log->all.back().error, audio::PlayerError::Device);
    EXPECT_TRUE(toldGone());
    EXPECT_FALSE(told.back()) << "the notice goes with the playback";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerNeverBack,
                         ::testing::ValuesIn(withPipeWire({Case{Flavor::PulseAudio, State::Playing}},
                                                          {Case{Flavor::PipeWire, State::Playing, Output::PipeWire}})),
                         caseName);

}  // namespace

namespace {

// A sound server that starts only after the program: the first play goes to SDL, and once
// the server answers the next one plays on it.
class ServerLate : public ::testing::TestWithParam<Case> {};

TEST_P(ServerLate, IsPlayedThroughFromTheNextPlayOnceItAnswers) {
    PulseServer server(GetParam().server);
    if (!server.ok()) GTEST_SKIP() << "no private sound server here: " << server.why();
    server.kill();
    server.useInThisProcess();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(fixtures::writeIndexedWav(path, 44100 * 20, 44100, 2, 1));

    ServerOutput out = makeOutput(GetParam().output);
    const auto answers = out.answers;
    const bool pipeWire = GetParam().output == Output::PipeWire;
    const audio::OutputKind kind = pipeWire ? audio::OutputKind::PipeWire : audio::OutputKind::SoundServer;
    std::vector<audio::ChoosingPlayer::Server> servers;
    servers.push_back({kind, std::move(out.player), [answers] { return answers() == 1; }});
    audio::ChoosingPlayer player({}, std::move(servers), std::make_unique<audio::SdlPlayer>(nullptr, QStringLiteral("dummy")));
    ReportLog log(&player);
    ASSERT_TRUE(waitUntil([&] { return answers() == 0; })) << "no server at first";
    const PlaybackId first = player.play(path);
    ASSERT_TRUE(waitUntil([&] { return log.has(Report::Started, first); })) << log.trace().toStdString();
    EXPECT_EQ(player.output(), audio::OutputKind::Sdl);

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(waitUntil([&] { return answers() == 1; }, 30000)) << "the server is found";
    const PlaybackId second = player.play(path, 1000);
    EXPECT_EQ(player.output(), kind);
    ASSERT_TRUE(waitUntil([&] { return log.has(Report::Started, second); })) << log.trace().toStdString();
    EXPECT_TRUE(out.streamOpen());
    EXPECT_EQ(log.count(Report::Failed), 0) << log.trace().toStdString();
    player.stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerLate,
                         ::testing::ValuesIn(withPipeWire({Case{Flavor::PulseAudio, State::Idle},
                                                           Case{Flavor::PipeWire, State::Idle}},
                                                          {Case{Flavor::PipeWire, State::Idle, Output::PipeWire}})),
                         caseName);

}  // namespace
