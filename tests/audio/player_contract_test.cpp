// The player contract, on every output: SDL's dummy driver (no sound card), libpulse on a
// private PulseAudio server, PipeWire's own library on a private PipeWire, and on Windows WASAPI
// (under Wine, its PulseAudio driver on the server the test run starts): identities, the order
// of the reports, cut-offs, the queue, pause and resume, the position, and bad files.
#ifdef MELOVA_HAVE_PULSE
#include "audio/pulse_player.h"
#endif
#ifdef MELOVA_HAVE_PIPEWIRE
#include "audio/pipewire_player.h"
#endif
#ifdef MELOVA_HAVE_WASAPI
#include "audio/wasapi_player.h"
#endif
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "audio/player_choice.h"
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "audio/player_reports.h"
#include "audio/pulse_server.h"
#include "audio/sdl_player.h"
#include "support/fixtures.h"
#include "support/wait.h"

using audio::PlaybackId;
using audio::PlayerError;
using audio::SdlPlayer;
#ifdef MELOVA_HAVE_PULSE
using audio::PulsePlayer;
#endif

namespace {

// Runs the event loop for a while so that anything stray has time to arrive.
void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

// Native: libpulse's. ...Chosen: the player the window gets, which chooses the output at each
// play, here finding that server's.
enum class Output { Sdl, Native, NativeChosen, PipeWire, PipeWireChosen, Wasapi };

std::string outputName(Output o) {
    switch (o) {
        case Output::Native: return "native";
        case Output::NativeChosen: return "native_chosen";
        case Output::PipeWire: return "pipewire";
        case Output::PipeWireChosen: return "pipewire_chosen";
        case Output::Wasapi: return "wasapi";
        case Output::Sdl: break;
    }
    return "sdl";
}
void PrintTo(Output o, std::ostream* os) { *os << outputName(o); }

bool onPipeWire(Output o) { return o == Output::PipeWire || o == Output::PipeWireChosen; }

// The sound servers' outputs where the build has them, and WASAPI on Windows.
const std::vector<Output> kOutputs = {Output::Sdl,
#ifdef MELOVA_HAVE_PULSE
                                      Output::Native, Output::NativeChosen,
#endif
#ifdef MELOVA_HAVE_PIPEWIRE
                                      Output::PipeWire, Output::PipeWireChosen,
#endif
#ifdef MELOVA_HAVE_WASAPI
                                      Output::Wasapi,
#endif
};

// The player under test on the output the test's parameter names.
template <typename Param>
class PlayerFixture : public ::testing::TestWithParam<Param> {
protected:
    virtual Output output() const = 0;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
#ifdef MELOVA_HAVE_WASAPI
        if (output() == Output::Wasapi) {
            audio::WasapiPlayer probe;
            EXPECT_TRUE(waitUntil([&] { return probe.endpointAnswersNow() >= 0; }));
            if (probe.endpointAnswersNow() != 1) {
                if (qEnvironmentVariableIntValue("MELOVA_REQUIRE_ALL_SERVERS") == 1)
                    FAIL() << "MELOVA_REQUIRE_ALL_SERVERS=1, and no audio endpoint opens here";
                GTEST_SKIP() << "no audio endpoint here (under Wine: no PulseAudio server for its driver)";
            }
        }
#endif
        if (output() != Output::Sdl && output() != Output::Wasapi) {
            server = std::make_unique<PulseServer>(onPipeWire(output()) ? PulseServer::Flavor::PipeWire
                                                                        : PulseServer::Flavor::PulseAudio);
            if (!server->ok()) GTEST_SKIP() << "no private sound server here: " << server->why();
            server->useInThisProcess();
        }
        make();
    }
    void TearDown() override {
        log.reset();
        player.reset();
        if (server) PulseServer::leaveThisProcess();
    }
    // A player on the test's output; `nowhere` gives it none to open.
    void make(bool nowhere = false) {
        log.reset();
        player.reset();
#ifdef MELOVA_HAVE_WASAPI
        if (output() == Output::Wasapi) {
            auto p = std::make_unique<audio::WasapiPlayer>(nullptr, nowhere ? QStringLiteral("{no-such-endpoint}")
                                                                            : QString());
            audio::WasapiPlayer* raw = p.get();
            outputOpen = [raw] { return raw->streamOpen(); };
            opens = [raw] { return raw->streamOpenCount(); };
            player = std::move(p);
            log = std::make_unique<ReportLog>(player.get());
            return;
        }
#endif
#ifdef MELOVA_HAVE_PIPEWIRE
        if (onPipeWire(output())) {
            auto p = std::make_unique<audio::PipeWirePlayer>(nullptr, nowhere ? QStringLiteral("no-such-remote") : QString());
            audio::PipeWirePlayer* raw = p.get();
            outputOpen = [raw] { return raw->streamOpen(); };
            opens = [raw] { return raw->streamOpenCount(); };
            if (output() == Output::PipeWire) {
                player = std::move(p);
            } else {
                EXPECT_TRUE(waitUntil([raw] { return raw->serverAnswersNow() >= 0; }));
                std::vector<audio::ChoosingPlayer::Server> servers;
                servers.push_back({audio::OutputKind::PipeWire, std::move(p), [raw] { return raw->serverAnswersNow() == 1; }});
                player = std::make_unique<audio::ChoosingPlayer>(
                    QString(), std::move(servers), std::make_unique<SdlPlayer>(nullptr, QStringLiteral("no-such-driver")));
            }
        } else
#endif
#ifdef MELOVA_HAVE_PULSE
        if (output() != Output::Sdl) {
            auto p = std::make_unique<PulsePlayer>(nullptr, nowhere ? dir.filePath("no-server") : QString());
            PulsePlayer* raw = p.get();
            outputOpen = [raw] { return raw->streamOpen(); };
            opens = [raw] { return raw->streamOpenCount(); };
            if (output() == Output::Native) {
                player = std::move(p);
            } else {
                // Once the server is asked, so that every play() goes where the case means.
                EXPECT_TRUE(waitUntil([raw] { return raw->serverAnswersNow() >= 0; }));
                player = std::make_unique<audio::ChoosingPlayer>(
                    QString(), std::move(p), [raw] { return raw->serverAnswersNow() == 1; },
                    std::make_unique<SdlPlayer>(nullptr, QStringLiteral("no-such-driver")));
            }
        } else
#endif
        {
            auto p = std::make_unique<SdlPlayer>(nullptr, nowhere ? QStringLiteral("no-such-driver") : QString());
            SdlPlayer* raw = p.get();
            outputOpen = [raw] { return raw->deviceOpen(); };
            opens = [raw] { return raw->deviceOpenCount(); };
            player = std::move(p);
        }
        log = std::make_unique<ReportLog>(player.get());
    }
    QString wav(const QString& name, qint64 ms, int rate = 44100, int channels = 2) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeWav(path, fixtures::framesFor(ms, rate), rate, channels)) << name.toStdString();
        return path;
    }
    QString bad(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        fixtures::writeBytes(path, bytes);
        return path;
    }
    bool waitFor(Report::Kind k, PlaybackId id) {
        return waitUntil([&] { return log->has(k, id); });
    }

    QTemporaryDir dir;
    std::unique_ptr<PulseServer> server;
    std::unique_ptr<audio::Player> player;
    std::function<bool()> outputOpen;
    std::function<int()> opens;
    std::unique_ptr<ReportLog> log;
};

class RealPlayer : public PlayerFixture<Output> {
protected:
    Output output() const override { return GetParam(); }
};

TEST_P(RealPlayer, APlaybackStartsRunsOutAndEndsThenTheDeviceRests) {
    const PlaybackId id = player->play(wav("a.wav", 600));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(player->position(), 0) << "nothing is heard yet";
    ASSERT_TRUE(waitFor(Report::Ended, id)) << log->trace().toStdString();
    EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(id));
    const auto started =
        std::find_if(log->all.begin(), log->all.end(), [](const Report& r) { return r.kind == Report::Started; });
    ASSERT_NE(started, log->all.end());
    EXPECT_EQ(started->lengthMs, 600);
    EXPECT_EQ(player->position(), 600) << "holds at the length once ended";
    EXPECT_EQ(player->lengthMs(), 600);
    EXPECT_TRUE(waitUntil([&] { return !outputOpen(); }));
    player->stop();
    EXPECT_EQ(player->position(), 0);
    EXPECT_EQ(player->lengthMs(), 0);
}

#ifdef Q_OS_UNIX
TEST_P(RealPlayer, TheOutputLeavesTheProgramsSignalHandlersAlone) {
    // The program ends on SIGTERM, SIGINT and SIGHUP by its own handlers; SDL must not take them.
    const auto handlers = [] {
        std::vector<void (*)(int)> h;
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction sa {};
            sigaction(sig, nullptr, &sa);
            h.push_back(sa.sa_handler);
        }
        return h;
    };
    const auto before = handlers();
    const PlaybackId id = player->play(wav("a.wav", 300));
    ASSERT_TRUE(waitFor(Report::Started, id));
    EXPECT_EQ(handlers(), before);
}
#endif

TEST_P(RealPlayer, AnEmptyFileIsHeardStartingAndEndingAtOnceAndTheQueueGoesOn) {
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    ASSERT_TRUE(fixtures::writeWav(empty, 0));
    const QString after = wav("after.wav", 300);
    PlaybackId next = 0;
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && next == 0) next = player->queue(after);
    };
    const PlaybackId id = player->play(empty);
    ASSERT_TRUE(waitUntil([&] { return next && log->has(Report::Ended, next); })) << log->trace().toStdString();
    // Its end is heard as it starts, which may be before the window's queue() comes.
    EXPECT_EQ(log->trace().remove(QStringLiteral(" E%1").arg(id)),
              QStringLiteral("S%1 A%1 S%2 A%2 E%2").arg(id).arg(next));
}

TEST_P(RealPlayer, IdentitiesGrowAndAreNeverReused) {
    const QString a = wav("a.wav", 300);
    PlaybackId last = 0;
    for (int i = 0; i < 4; ++i) {
        const PlaybackId id = i % 2 ? player->queue(a) : player->play(a);
        EXPECT_GT(id, last);
        last = id;
    }
    player->stop();
}

TEST_P(RealPlayer, QueuedOnAboutToEndFollowsWithOnlyItsStartReported) {
    const QStringList files = {wav("a.wav", 400), wav("b.wav", 300, 48000, 1), wav("c.wav", 350)};
    std::vector<PlaybackId> ids;
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::AboutToEnd && ids.size() < size_t(files.size()) && r.id == ids.back())
            ids.push_back(player->queue(files[int(ids.size())]));
    };
    ids.push_back(player->play(files[0]));
    ASSERT_TRUE(waitUntil([&] { return ids.size() == 3 && log->has(Report::Ended, ids[2]); }))
        << log->trace().toStdString();
    settle(300);
    EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 S%2 A%2 S%3 A%3 E%3").arg(ids[0]).arg(ids[1]).arg(ids[2]));
    EXPECT_EQ(opens(), 1) << "one device for every format";
}

TEST_P(RealPlayer, NothingOfACutOffPlaybackIsReportedAfterTheCall) {
    const QString longer = wav("long.wav", 3000);
    const QString shorter = wav("short.wav", 300);
    // Cut by play() once heard, by play() before it was heard, and by stop().
    const PlaybackId heard = player->play(longer);
    ASSERT_TRUE(waitFor(Report::Started, heard));
    const PlaybackId unheard = player->play(longer);
    const PlaybackId next = player->play(shorter);
    ASSERT_TRUE(waitFor(Report::Ended, next));
    const PlaybackId stopped = player->play(longer);
    ASSERT_TRUE(waitFor(Report::Started, stopped));
    player->stop();
    EXPECT_EQ(player->position(), 0);
    settle(3500);
    EXPECT_EQ(log->trace(), QStringLiteral("S%1 S%2 A%2 E%2 S%3").arg(heard).arg(next).arg(stopped))
        << "unheard was " << unheard;
    EXPECT_FALSE(outputOpen());
}

TEST_P(RealPlayer, QueueWithNothingPlayingPlaysAtOnce) {
    const QString a = wav("a.wav", 300);
    const PlaybackId first = player->queue(a);
    ASSERT_TRUE(waitFor(Report::Ended, first)) << log->trace().toStdString();
    // After the last playback ended, and after a stop.
    const PlaybackId second = player->queue(a);
    ASSERT_TRUE(waitFor(Report::Ended, second)) << log->trace().toStdString();
    player->stop();
    const PlaybackId third = player->queue(a);
    ASSERT_TRUE(waitFor(Report::Ended, third)) << log->trace().toStdString();
}

TEST_P(RealPlayer, UnqueuedOrReplacedPlaybacksReportNothing) {
    const QString a = wav("a.wav", 400);
    const QString b = wav("b.wav", 400);
    // On aboutToEnd: queue one and drop it; queue two, the second replacing the first.
    for (const bool replace : {false, true}) {
        log->all.clear();
        PlaybackId dropped = 0, kept = 0;
        const PlaybackId first = player->play(a);
        log->onReport = [&](const Report& r) {
            if (r.kind != Report::AboutToEnd || r.id != first) return;
            dropped = player->queue(b);
            if (replace)
                kept = player->queue(b);
            else
                player->unqueue();
        };
        const PlaybackId last = replace ? 0 : first;
        ASSERT_TRUE(waitUntil([&] { return log->count(Report::Ended) == 1; })) << log->trace().toStdString();
        settle(300);
        EXPECT_EQ(log->count(Report::Started, dropped) + log->count(Report::Ended, dropped), 0) << replace;
        if (replace)
            EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 S%2 A%2 E%2").arg(first).arg(kept));
        else
            EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(last));
        log->onReport = nullptr;
    }
}

TEST_P(RealPlayer, PauseHoldsThePositionAndResumeGoesOn) {
    const PlaybackId id = player->play(wav("a.wav", 1500));
    ASSERT_TRUE(waitUntil([&] { return player->position() > 200; }));
    player->pause();
    settle(400);  // what was handed before the pause is still heard
    const qint64 held = player->position();
    settle(500);
    EXPECT_EQ(player->position(), held);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 1500);
    EXPECT_EQ(log->count(Report::Ended), 0);
    player->resume();
    ASSERT_TRUE(waitFor(Report::Ended, id));
    EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(id));
}

TEST_P(RealPlayer, PauseLetsTheDeviceGoAndResumeOpensAnother) {
    if (GetParam() != Output::Sdl) GTEST_SKIP() << "a paused stream is corked, not let go";
    const PlaybackId id = player->play(wav("a.wav", 1500));
    ASSERT_TRUE(waitUntil([&] { return player->position() > 200; }));
    player->pause();
    ASSERT_TRUE(waitUntil([&] { return !outputOpen(); }));
    const qint64 held = player->position();
    const int before = opens();
    player->resume();
    ASSERT_TRUE(waitUntil([&] { return player->position() > held; }));
    EXPECT_EQ(opens(), before + 1);
    ASSERT_TRUE(waitFor(Report::Ended, id));
    EXPECT_EQ(player->position(), 1500);
}

TEST_P(RealPlayer, PositionFollowsTheSoundFromTheStartPoint) {
    struct Case {
        qint64 fileMs, fromMs, firstAtLeast;
    };
    for (const Case c : {Case{1000, 0, 0}, Case{1500, 1000, 1000}, Case{500, 60000, 500}}) {
        const PlaybackId id = player->play(wav("p.wav", c.fileMs), c.fromMs);
        qint64 lastSeen = -1;
        bool monotonic = true;
        ASSERT_TRUE(waitUntil([&] {
            if (log->has(Report::Started, id)) {
                const qint64 p = player->position();
                if (p < lastSeen || p < c.firstAtLeast || p > c.fileMs) monotonic = false;
                lastSeen = p;
            }
            return log->has(Report::Ended, id);
        })) << c.fromMs;
        EXPECT_TRUE(monotonic) << c.fromMs;
        EXPECT_EQ(player->position(), c.fileMs);
    }
}

TEST_P(RealPlayer, OddButRealFilesArePlayedToTheirEnd) {
    struct Case {
        const char* what;
        int rate, format;
        qint64 frames, fromMs;
        bool dataSizeZero;
        int channels = 1;
    };
    const Case cases[] = {
        // A device opened at 1 or 100 Hz would hold a period for minutes: these are converted.
        {"1_hz", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, false},
        {"100_hz", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50, 0, false},
        {"4000_hz", 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000, 0, false},
        // GSM 6.10 cannot seek: a start into it decodes forward.
        {"gsm_from_the_start", 8000, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 0, false},
        {"gsm_from_half_a_second", 8000, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 500, false},
        // A recording cut off before its header was finished: data size 0, sound behind it.
        {"data_size_0", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 0, true},
        // More channels than an output takes: a stereo mix of them.
        {"sixteen_channels", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 0, false, 16},
        {"thirty_two_channels_from_a_point", 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 400, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".wav");
        ASSERT_TRUE(fixtures::writeWav(path, c.frames, c.rate, c.channels, c.format));
        if (c.dataSizeZero) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const QByteArray head = f.read(64);
            const qsizetype data = head.indexOf("data");
            ASSERT_GE(data, 0);
            f.seek(data + 4);
            f.write(QByteArray(4, '\0'));
        }
        log->all.clear();
        const PlaybackId id = player->play(path, c.fromMs);
        ASSERT_TRUE(waitFor(Report::Ended, id)) << log->trace().toStdString();
        EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(id));
        const auto started = std::find_if(log->all.begin(), log->all.end(),
                                          [](const Report& r) { return r.kind == Report::Started; });
        ASSERT_NE(started, log->all.end());
        // GSM comes in blocks of 160 frames: its last block is filled out.
        EXPECT_NEAR(double(started->lengthMs), double(c.frames * 1000 / c.rate), 50.0);
    }
    player.reset();  // and the player lets its output go at once
}

// A file that cannot be played, and what the reason must name.
struct BadFile {
    const char* name;
    QByteArray bytes;  // empty: the file does not exist
    const char* reasonHas;
};
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }

class BadFiles : public PlayerFixture<std::tuple<Output, BadFile>> {
protected:
    Output output() const override { return std::get<0>(GetParam()); }
};

TEST_P(BadFiles, FailAsAFileErrorAndTheNextPlays) {
    const BadFile& b = std::get<1>(GetParam());
    const QString path = b.bytes.isEmpty() ? dir.filePath(QStringLiteral("missing.wav"))
                                           : bad(QString::fromLatin1(b.name) + ".wav", b.bytes);
    const QString good = wav("good.wav", 300);
    // As play() and as queue() behind a playback that goes on.
    const PlaybackId played = player->play(path);
    ASSERT_TRUE(waitFor(Report::Failed, played));
    const PlaybackId current = player->play(good);
    const PlaybackId queued = player->queue(path);
    ASSERT_TRUE(waitFor(Report::Ended, current)) << log->trace().toStdString();
    // The queued one fails whenever it is looked at; the current playback goes on untouched.
    EXPECT_EQ(log->count(Report::Failed, queued), 1);
    EXPECT_EQ(log->trace().remove(QStringLiteral(" F%1").arg(queued)),
              QStringLiteral("F%1 S%2 A%2 E%2").arg(played).arg(current));
    for (const Report& r : log->all) {
        if (r.kind != Report::Failed) continue;
        EXPECT_EQ(r.error, PlayerError::File);
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(b.reasonHas))) << r.reason.toStdString();
    }
}

QByteArray truncatedHeader() { return fixtures::wavHeader(44100, 2, 0).left(30); }

INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Combine(::testing::ValuesIn(kOutputs),
                       ::testing::Values(BadFile{"missing", {}, "見つかりません"},
                                         BadFile{"text", "not a sound file, only text\n", "WAV"},
                                         BadFile{"truncated_header", truncatedHeader(), "WAV"},
                                         BadFile{"zero_hz", fixtures::wavHeader(0, 2, 4000), "WAV"},
                                         BadFile{"one_ghz", fixtures::wavHeader(1000000000, 2, 4000), "1000000000 Hz"},
                                         BadFile{"forty_channels", fixtures::wavHeader(44100, 40, 3200),
                                                 "40 チャンネル"},
                                         BadFile{"no_channels", fixtures::wavHeader(44100, 0, 3200), "WAV"})),
    [](const auto& i) { return outputName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name; });

TEST_P(RealPlayer, ThreeHundredBadFilesThenAGoodOneStillPlays) {
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files << bad(QStringLiteral("bad%1.wav").arg(i),
                     i % 2 ? QByteArray("junk") : fixtures::wavHeader(44100, 40, 320));
    files << wav("good.wav", 300);
    // The window's failure loop: on each failure, the next file.
    int next = 1;
    log->onReport = [&](const Report& r) {
        if (r.kind == Report::Failed && next < files.size()) player->queue(files[next++]);
    };
    player->play(files[0]);
    ASSERT_TRUE(waitUntil([&] { return log->count(Report::Ended) == 1; }, 60000)) << log->count(Report::Failed);
    EXPECT_EQ(log->count(Report::Failed), 300);
    EXPECT_EQ(log->count(Report::Started), 1);
}

TEST_P(RealPlayer, NoAudioOutputIsADeviceError) {
    make(true);
    const PlaybackId id = player->play(wav("a.wav", 300));
    ASSERT_TRUE(waitFor(Report::Failed, id));
    EXPECT_EQ(log->all[0].error, PlayerError::Device);
    EXPECT_FALSE(log->all[0].reason.isEmpty());
    // The failed start leaves the output fit for the next player.
    make();
    const PlaybackId again = player->play(wav("a.wav", 300));
    ASSERT_TRUE(waitFor(Report::Ended, again)) << log->trace().toStdString();
}

TEST_P(RealPlayer, AFileCutShortWhilePlayingEndsWhereItGivesOut) {
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "other systems do not let a file in use shrink";
#else
    const QString shrinking = wav("shrink.wav", 3000);
    const PlaybackId id = player->play(shrinking);
    ASSERT_TRUE(waitFor(Report::Started, id));
    ASSERT_TRUE(QFile::resize(shrinking, 44 + 4 * 44100));
    ASSERT_TRUE(waitFor(Report::Ended, id)) << log->trace().toStdString();
    EXPECT_EQ(log->trace(), QStringLiteral("S%1 A%1 E%1").arg(id));
#endif
}

// A seek into a track that can no longer be read is that file's failure, as at an ordinary start:
// the output stays fit and the next file plays.
TEST_P(RealPlayer, ASeekIntoATrackThatCannotBeReadFailsThatFileAlone) {
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "named pipes and renames of a folder in use are this system's";
#else
    struct Case {
        const char* what;
        void (*change)(const QString& folder, const QString& file);
    };
    const Case cases[] = {
        {"file_renamed", [](const QString&, const QString& f) { QFile::rename(f, f + ".old"); }},
        {"folder_renamed", [](const QString& d, const QString&) { QDir().rename(d, d + "-gone"); }},
        {"replaced_by_a_named_pipe",
         [](const QString&, const QString& f) {
             QFile::remove(f);
             mkfifo(QFile::encodeName(f).constData(), 0600);
         }},
        {"replaced_by_text", [](const QString&, const QString& f) { fixtures::writeBytes(f, "not a sound file\n"); }},
    };
    const QString good = wav("good.wav", 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString track = folder + "/t.wav";
        ASSERT_TRUE(fixtures::writeWav(track, fixtures::framesFor(3000, 44100)));
        log->all.clear();
        const PlaybackId playing = player->play(track);
        ASSERT_TRUE(waitFor(Report::Started, playing));
        c.change(folder, track);
        const PlaybackId seek = player->play(track, 1500);
        ASSERT_TRUE(waitFor(Report::Failed, seek)) << log->trace().toStdString();
        const auto failed = std::find_if(log->all.begin(), log->all.end(),
                                         [&](const Report& r) { return r.kind == Report::Failed && r.id == seek; });
        EXPECT_EQ(failed->error, PlayerError::File) << failed->reason.toStdString();
        const PlaybackId next = player->play(good);
        ASSERT_TRUE(waitFor(Report::Ended, next)) << log->trace().toStdString();
        EXPECT_EQ(log->count(Report::Failed), 1) << log->trace().toStdString();
    }
#endif
}

TEST_P(RealPlayer, DestroyedWhilePlayingOrPausedSendsNothing) {
    const QString path = wav("a.wav", 1500);
    for (const int last : {0, 1, 2}) {  // none, a pause, a stop
        make();
        player->play(path);
        ASSERT_TRUE(waitUntil([&] { return player->position() > 0; }));
        if (last == 1) player->pause();
        if (last == 2) player->stop();
        const size_t before = log->all.size();
        player.reset();
        settle(300);
        EXPECT_EQ(log->all.size(), before) << last;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RealPlayer, ::testing::ValuesIn(kOutputs),
                         [](const auto& i) { return outputName(i.param); });

}  // namespace
