// The libpulse output when the sound moves to another sink while it plays: a new default sink
// (`pactl set-default-sink`, a headset plugged in), or the sink it plays on going away (a
// headset unplugged). On a private PulseAudio and PipeWire with two null sinks, each one's
// monitor recorded. Skipped where no server can be started.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "audio/indexed_frames.h"
#include "audio/player_reports.h"
#include "audio/pulse_player.h"
#include "audio/pulse_server.h"
#include "support/wait.h"

using audio::PlaybackId;
using Flavor = PulseServer::Flavor;

namespace {

constexpr int kRate = 44100;

// One sink's monitor recorded into a raw file (16-bit stereo), which grows as it is heard: its
// size at a moment tells which recorded frame was being heard then.
class Monitor {
public:
    Monitor(const PulseServer& server, const QString& sink, const QString& file) : file_(file) {
        p_.setStandardOutputFile(file_);
        p_.start(
            QStringLiteral("parec"),
            {QStringLiteral("--server=") + server.server(), QStringLiteral("--device=") + sink + ".monitor",
             QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
             QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"),
             // WirePlumber moves a recorder to the new default's monitor unless it is told not to.
             QStringLiteral("--property=node.dont-reconnect=true"), QStringLiteral("--property=node.dont-move=true")});
    }
    ~Monitor() { stop(); }
    bool started() {
        return p_.waitForStarted(10000) && waitUntil([&] { return QFileInfo(file_).size() > 0; });
    }
    qint64 framesSoFar() const { return QFileInfo(file_).size() / 4; }
    std::vector<qint16> stop() {
        if (p_.state() != QProcess::NotRunning) {
            p_.terminate();
            if (!p_.waitForFinished(10000)) p_.kill();
            p_.waitForFinished(5000);
        }
        return fixtures::readSamples16(file_);
    }

private:
    QString file_;
    QProcess p_;
};

// The heard indexes of a track (channel 0 counts round every kIndexSpan frames), moved by whole
// rounds so that the first heard lies nearest `reference`.
std::vector<qint64> unwrappedNear(std::vector<qint64> heard, qint64 reference) {
    const auto first = std::find_if(heard.begin(), heard.end(), [](qint64 i) { return i >= 0; });
    if (first == heard.end()) return heard;
    const qint64 span = fixtures::kIndexSpan;
    const qint64 rounds = (reference - *first + span / 2) / span;
    for (qint64& i : heard)
        if (i >= 0) i += rounds * span;
    return heard;
}

// Heard indexes up to the first frame out of turn. A recorder on a sink that goes away is moved
// along with the sound, and what it hears from there is the new sink's.
std::vector<qint64> untilFirstJump(std::vector<qint64> heard) {
    qint64 expected = -1;
    for (auto it = heard.begin(); it != heard.end(); ++it) {
        if (*it < 0) continue;
        if (expected >= 0 && *it != expected) {
            std::fill(it, heard.end(), -1);
            break;
        }
        expected = *it + 1;
    }
    return heard;
}

// What the window showed at a moment after the move, and how much the new sink's monitor had
// recorded by then.
struct Look {
    qint64 positionMs;
    qint64 recorded;
};

// What moves the sound.
enum class Move {
    NewDefault,        // another sink made the default while playing
    NewDefaultPaused,  // the same while paused, resumed there
    SinkGone,          // the sink it plays on goes away (a headset unplugged)
};
struct Case {
    Flavor server;
    Move move;
};

class SinkChange : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        server = std::make_unique<PulseServer>(GetParam().server);
        if (!server->ok()) GTEST_SKIP() << "no private sound server here: " << server->why();
        server->useInThisProcess();
        otherModule =
            server->pactl({"load-module", "module-null-sink", "sink_name=other", "rate=44100", "channels=2"}).trimmed();
        ASSERT_FALSE(otherModule.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return server->pactl({"list", "short", "sinks"}).contains("other"); }));
        player = std::make_unique<audio::PulsePlayer>();
        log = std::make_unique<ReportLog>(player.get());
        QObject::connect(player.get(), &audio::Player::outputGone, log.get(), [this](bool gone) { told << gone; });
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
    // Where our stream plays now: the sink's name.
    QByteArray streamSink() {
        const QByteArray inputs = server->pactl({"list", "short", "sink-inputs"});
        const QByteArray sinks = server->pactl({"list", "short", "sinks"});
        for (const QByteArray& input : inputs.split('\n')) {
            const QList<QByteArray> f = input.split('\t');
            if (f.size() < 2) continue;
            for (const QByteArray& sink : sinks.split('\n')) {
                const QList<QByteArray> s = sink.split('\t');
                if (s.size() >= 2 && s[0] == f[1]) return s[1];
            }
        }
        return {};
    }

    std::unique_ptr<PulseServer> server;
    QTemporaryDir dir;
    std::unique_ptr<audio::PulsePlayer> player;
    std::unique_ptr<ReportLog> log;
    QList<bool> told;  // outputGone(), in order
    QString otherModule;
};

TEST_P(SinkChange, TheSoundFollowsToTheOtherSinkAndTheWindowStaysInStep) {
    const Track a{kRate, 2, 1, kRate * 6};
    const Track b{kRate, 2, 2, kRate * 2};
    const QString next = indexed("b.wav", b);
    const Move move = GetParam().move;
    const bool paused = move == Move::NewDefaultPaused;
    const QByteArray from = move == Move::SinkGone ? "other" : "null";
    const QByteArray to = move == Move::SinkGone ? "null" : "other";
    // The recorders stay where they are: a default source of its own does not follow the sink.
    server->pactl({"set-default-source", "null.monitor"});
    server->pactl({"set-default-sink", from});
    ASSERT_TRUE(waitUntil([&] { return server->pactl({"get-default-sink"}).trimmed() == from; }));
    Monitor first(*server, from, dir.filePath(QStringLiteral("from.raw")));
    Monitor second(*server, to, dir.filePath(QStringLiteral("to.raw")));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());

    const PlaybackId id = player->play(indexed("a.wav", a));
    PlaybackId queued = 0;
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && r.id == id) queued = player->queue(next);
    };
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 1500; }));
    ASSERT_EQ(streamSink(), from);
    if (paused) {
        player->pause();
        waitUntil([] { return false; }, 300);
    }
    if (move == Move::SinkGone)
        server->pactl({"unload-module", otherModule});
    else
        server->pactl({"set-default-sink", to});
    ASSERT_TRUE(waitUntil([&] { return streamSink() == to; })) << "the stream did not move to " << to.constData();
    if (paused) {
        waitUntil([] { return false; }, 300);
        player->resume();
    }

    // From the move on, the position shown is the frame being heard on the new sink.
    std::vector<Look> looks;
    for (int i = 0; i < 25; ++i) {
        looks.push_back({player->position(), second.framesSoFar()});
        waitUntil([] { return false; }, 100);
    }
    ASSERT_TRUE(waitUntil([&] { return queued != 0 && log->has(Report::Ended, queued); }))
        << log->trace().toStdString();
    waitUntil([] { return false; }, 300);
    const std::vector<qint16> before = first.stop();
    const std::vector<qint16> after = second.stop();

    EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 S%2 A%2 E%2").arg(id).arg(queued)) << "the reports";
    EXPECT_TRUE(told.isEmpty()) << "the window was told the output went away";

    // What the old sink heard, then the new one: the track goes on from where it was when the
    // sound moved, nothing of it lost or heard twice beyond what the server's move itself
    // takes, to its end, and the next track follows it there.
    const std::vector<qint64> onOld = untilFirstJump(heardIndexes(before, a.tag));
    const Continuity old = continuity(onOld);
    ASSERT_GE(old.last, kRate) << "the old sink never heard the track";
    const std::vector<qint64> onNew = unwrappedNear(heardIndexes(after, a.tag), old.last);
    const Continuity moved = continuity(onNew);
    ASSERT_GE(moved.first, 0) << "the new sink never heard the track";
    EXPECT_EQ(moved.skipped + moved.repeated, 0) << "on the new sink:" << moved.jumps.toStdString();
    EXPECT_EQ(moved.last, a.frames - 1) << "the track was heard to its end on the new sink";
    std::vector<int> times(size_t(a.frames), 0);
    for (const std::vector<qint64>& heard : {onOld, onNew})
        for (const qint64 i : heard)
            if (i >= 0 && i < a.frames) ++times[size_t(i)];
    qint64 lost = 0, twice = 0;
    for (qint64 i = old.first; i < a.frames; ++i) {
        lost += times[size_t(i)] == 0;
        twice += times[size_t(i)] > 1;
    }
    EXPECT_LE(lost, kRate / 10) << "frames never heard; on the old sink" << old.jumps.toStdString()
                                << ", heard there up to " << old.last << ", on the new from " << moved.first;
    EXPECT_LE(twice, kRate / 10) << "frames heard twice; on the old sink up to " << old.last << ", on the new from "
                                 << moved.first;
    EXPECT_GE(findStart(after, 2, 0, b), 0) << "the next track was not heard on the new sink";

    // The monitor passes a frame on a little before it is heard, and the recorder writes it a
    // little after. A look taken before the new sink heard anything shows where the move began.
    for (const Look& l : looks) {
        ASSERT_LE(size_t(l.recorded), onNew.size());
        qint64 at = l.recorded - 1;
        while (at >= 0 && onNew[size_t(at)] < 0) --at;
        const qint64 heardMs = (at >= 0 ? onNew[size_t(at)] : old.last) * 1000 / kRate;
        EXPECT_NEAR(double(l.positionMs), double(heardMs), 100.0)
            << "the window showed " << l.positionMs << " ms while " << heardMs << " ms was heard";
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const char* move[] = {"new_default", "new_default_paused", "sink_gone"};
    return std::string("native_") + move[int(info.param.move)] +
           (info.param.server == Flavor::PipeWire ? "_on_pipewire" : "_on_pulseaudio");
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName({c, 0}); }

INSTANTIATE_TEST_SUITE_P(
    Servers, SinkChange,
    ::testing::Values(Case{Flavor::PulseAudio, Move::NewDefault}, Case{Flavor::PulseAudio, Move::NewDefaultPaused},
                      Case{Flavor::PulseAudio, Move::SinkGone}, Case{Flavor::PipeWire, Move::NewDefault},
                      Case{Flavor::PipeWire, Move::NewDefaultPaused}, Case{Flavor::PipeWire, Move::SinkGone}),
    caseName);

}  // namespace
