// The real player on SDL's dummy driver (no sound card), and on its disk driver where a
// test wants the samples that reached the device.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "audio/sdl_waveplayer.h"
#include "support/fixtures.h"
#include "support/wait.h"

using audio::PlayerError;
using audio::SdlWavePlayer;
using audio::WavePlayer;

namespace {


// Runs the event loop for a while so that anything stray has time to arrive.
void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

int ramp(qint64 frame, int channel) { return int((frame * 7 + channel * 100) % 2000 - 1000); }

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        make();
    }

    // A fresh player on the named SDL driver (the test main's default when empty).
    void make(const QString& driver = {}) {
        player.reset();
        dones = 0;
        player = std::make_unique<SdlWavePlayer>(nullptr, driver);
        QObject::connect(player.get(), &WavePlayer::done, player.get(), [this](int) { ++dones; });
    }

    QString wav(const QString& name, qint64 ms, int rate = 44100, int channels = 2, int format = 0) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeWav(path, fixtures::framesFor(ms, rate), rate, channels, format)) << name.toStdString();
        return path;
    }

    bool open(const QString& path) {
        player->setDeviceType(QStringLiteral("Waveaudio"));
        player->setTimeFormat(0);
        player->setFileName(path);
        return player->command(QStringLiteral("Open"));
    }
    bool cmd(const char* name) { return player->command(QString::fromLatin1(name)); }

    // Plays the files one after another the way the window does: on each done it closes
    // and starts the next at once. Returns when every file has reported its end.
    void playInSequence(const QStringList& files) {
        int next = 1;
        const auto conn = QObject::connect(player.get(), &WavePlayer::done, player.get(), [&](int) {
            if (next >= files.size()) return;
            cmd("Close");
            EXPECT_TRUE(open(files[next])) << player->errorText().toStdString();
            EXPECT_TRUE(cmd("Play")) << player->errorText().toStdString();
            ++next;
        });
        ASSERT_TRUE(open(files[0])) << player->errorText().toStdString();
        ASSERT_TRUE(cmd("Play")) << player->errorText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return dones == files.size(); }));
        QObject::disconnect(conn);
    }

    QTemporaryDir dir;
    std::unique_ptr<SdlWavePlayer> player;
    int dones = 0;
};

TEST_F(Player, LengthIsWholeMillisecondsOfTheOpenFile) {
    struct Case {
        int rate;
        qint64 frames;
        qint64 ms;
    };
    for (const Case c : {Case{44100, 33075, 750}, Case{44100, 33074, 749}, Case{8000, 8001, 1000},
                         Case{192000, 191999, 999}}) {
        const QString path = dir.filePath(QStringLiteral("len%1.wav").arg(c.frames));
        ASSERT_TRUE(fixtures::writeWav(path, c.frames, c.rate, 2));
        ASSERT_TRUE(open(path)) << player->errorText().toStdString();
        EXPECT_EQ(player->length(), c.ms) << c.rate << "/" << c.frames;
        EXPECT_EQ(player->position(), 0);
    }
    cmd("Close");
    EXPECT_EQ(player->length(), 0);
    EXPECT_EQ(player->position(), 0);
}

TEST_F(Player, PositionRunsFromZeroToTheEnd) {
    ASSERT_TRUE(open(wav("a.wav", 1000)));
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->position() > 0; }));
    EXPECT_LE(player->position(), player->length());
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
    // The end is reported with the tail still queued; the tail then plays out in full.
    ASSERT_TRUE(waitUntil([&] { return player->position() == player->length(); }));
    cmd("Close");
    EXPECT_EQ(player->position(), 0);
    EXPECT_EQ(player->length(), 0);
}

TEST_F(Player, EveryRateAndWidthPlaysThroughToItsEnd) {
    // The FIFO holds a different number of frames for each format; feeding must never stall.
    const struct {
        int rate, channels, format;
    } cases[] = {{8000, 1, 0}, {22050, 1, 0}, {48000, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                 {192000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT}};
    for (const auto& c : cases) {
        dones = 0;
        ASSERT_TRUE(open(wav(QStringLiteral("r%1.wav").arg(c.rate), 1500, c.rate, c.channels, c.format)));
        ASSERT_TRUE(cmd("Play")) << player->errorText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return dones == 1; })) << c.rate;
        ASSERT_TRUE(waitUntil([&] { return player->position() == player->length(); })) << c.rate;
        cmd("Close");
    }
}

TEST_F(Player, FromStartsThereAndOnlyOnce) {
    ASSERT_TRUE(open(wav("a.wav", 1500)));
    player->setFrom(1000);
    ASSERT_TRUE(cmd("Play"));
    EXPECT_GE(player->position(), 1000);
    ASSERT_TRUE(waitUntil([&] { return player->position() > 1000; }));
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
    EXPECT_LE(player->position(), 1500);

    cmd("Close");
    ASSERT_TRUE(open(wav("a.wav", 1500)));
    ASSERT_TRUE(cmd("Play"));
    EXPECT_LT(player->position(), 1000) << "From was for the previous Play only";
    cmd("Close");
    ASSERT_TRUE(waitUntil([&] { return dones == 2; }));
}

TEST_F(Player, FromPastTheEndEndsAtOnce) {
    ASSERT_TRUE(open(wav("a.wav", 500)));
    player->setFrom(60000);
    ASSERT_TRUE(cmd("Play"));
    EXPECT_EQ(player->position(), 500);
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
}

TEST_F(Player, PauseHoldsThePositionAndResumeGoesOn) {
    ASSERT_TRUE(open(wav("a.wav", 1500)));
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->position() > 0; }));
    ASSERT_TRUE(cmd("Pause"));
    const qint64 held = player->position();
    settle(500);
    EXPECT_EQ(player->position(), held);
    EXPECT_EQ(dones, 0);
    EXPECT_TRUE(player->donePending());

    ASSERT_TRUE(cmd("Pause"));
    ASSERT_TRUE(waitUntil([&] { return player->position() > held; }));
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
    settle(300);
    EXPECT_EQ(dones, 1);
}

TEST_F(Player, DonePendingUntilTheDoneIsDelivered) {
    ASSERT_TRUE(open(wav("a.wav", 400)));
    EXPECT_FALSE(player->donePending());
    ASSERT_TRUE(cmd("Play"));
    bool pendingWhileWaiting = true;
    ASSERT_TRUE(waitUntil([&] {
        if (dones == 0 && !player->donePending()) pendingWhileWaiting = false;
        return dones == 1;
    }));
    EXPECT_TRUE(pendingWhileWaiting);
    EXPECT_FALSE(player->donePending());
}

// A run of commands and the number of done notifications it must bring, no more, no less.
struct DoneCase {
    const char* name;
    qint64 fileMs;
    std::vector<const char*> steps;  // commands, or "end" to wait for the natural end
    int dones;
};
void PrintTo(const DoneCase& c, std::ostream* os) { *os << c.name; }

class PlayerDones : public Player, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(PlayerDones, ExactlyOnePerPlay) {
    const DoneCase& dc = GetParam();
    const QString path = wav("a.wav", dc.fileMs);
    player->setFileName(path);
    for (const char* step : dc.steps) {
        if (qstrcmp(step, "end") == 0) {
            const int before = dones;
            ASSERT_TRUE(waitUntil([&] { return dones > before; }));
            continue;
        }
        const int before = dones;
        cmd(step);
        EXPECT_EQ(dones, before) << "a done arrived inside " << step;
    }
    if (dc.dones > 0) {
        ASSERT_TRUE(waitUntil([&] { return dones >= dc.dones; }));
    }
    settle(800);
    EXPECT_EQ(dones, dc.dones);
    EXPECT_FALSE(player->donePending());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerDones,
    ::testing::Values(DoneCase{"runs_out", 400, {"Open", "Play"}, 1},
                      DoneCase{"close_cuts_off", 1500, {"Open", "Play", "Close"}, 1},
                      DoneCase{"close_while_paused", 1500, {"Open", "Play", "Pause", "Close"}, 1},
                      DoneCase{"close_after_the_end", 400, {"Open", "Play", "end", "Close"}, 1},
                      DoneCase{"pause_and_resume", 400, {"Open", "Play", "Pause", "Pause"}, 1},
                      DoneCase{"pause_after_the_end", 400, {"Open", "Play", "end", "Pause", "Pause"}, 1},
                      DoneCase{"play_over_a_playback", 1500, {"Open", "Play", "Play", "Close"}, 2},
                      DoneCase{"open_over_a_playback", 1500, {"Open", "Play", "Open", "Close"}, 1},
                      DoneCase{"play_again_after_the_end", 400, {"Open", "Play", "end", "Play"}, 2},
                      DoneCase{"open_pause_close", 400, {"Open", "Pause", "Close"}, 0},
                      DoneCase{"close_with_nothing_open", 400, {"Close", "Close", "Pause"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Player, DeviceStaysOpenForOneFormatAndReopensForAnother) {
    const QString a = wav("a.wav", 400);
    const QString b = wav("b.wav", 400);
    const QString c = wav("c.wav", 400, 22050);
    playInSequence({a, b});
    EXPECT_EQ(player->deviceOpenCount(), 1);

    cmd("Close");
    dones = 0;
    playInSequence({a, c});
    // The last track still plays from the reopened device after its end was reported.
    ASSERT_TRUE(waitUntil([&] { return player->position() == player->length(); }));
    EXPECT_EQ(player->deviceOpenCount(), 2);
}

TEST_F(Player, FileErrorsLeaveThePlayerUsable) {
    fixtures::writeBytes(dir.filePath(QStringLiteral("x.wav")), "not a sound file, only text\n");
    const QString bad[] = {QString(), dir.filePath(QStringLiteral("none.wav")), dir.filePath(QStringLiteral("x.wav"))};
    for (const QString& path : bad) {
        EXPECT_FALSE(open(path)) << path.toStdString();
        EXPECT_EQ(player->error(), PlayerError::File) << path.toStdString();
        EXPECT_FALSE(player->errorText().isEmpty());
        EXPECT_EQ(player->length(), 0);
        EXPECT_EQ(player->position(), 0);
        EXPECT_FALSE(cmd("Play")) << "nothing is open";
        EXPECT_EQ(player->error(), PlayerError::File);
        EXPECT_FALSE(player->donePending());
    }
    ASSERT_TRUE(open(wav("good.wav", 300)));
    EXPECT_EQ(player->error(), PlayerError::None);
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
    settle(300);
    EXPECT_EQ(dones, 1);
}

TEST_F(Player, NoAudioDriverIsADeviceError) {
    make(QStringLiteral("no-such-driver"));
    const QString path = wav("a.wav", 300);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(open(path)) << "the file itself is fine";
        EXPECT_FALSE(cmd("Play"));
        EXPECT_EQ(player->error(), PlayerError::Device);
        EXPECT_FALSE(player->errorText().isEmpty());
        EXPECT_FALSE(player->donePending());
        cmd("Close");
    }
    settle(300);
    EXPECT_EQ(dones, 0);

    // The failed start leaves SDL fit for the next player.
    make();
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(cmd("Play")) << player->errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));
}

TEST_F(Player, MoreChannelsThanTheDeviceTakesIsADeviceError) {
    ASSERT_TRUE(open(wav("wide.wav", 300, 44100, 12)));
    EXPECT_FALSE(cmd("Play"));
    EXPECT_EQ(player->error(), PlayerError::Device);
    EXPECT_TRUE(player->errorText().contains(QStringLiteral("12")));
    settle(200);
    EXPECT_EQ(dones, 0);
}

TEST_F(Player, FileCutShortEndsWhereItGivesOut) {
    // The header claims more than is there.
    const QString cut = wav("cut.wav", 1500);
    QByteArray bytes = fixtures::readBytes(cut);
    bytes.truncate(bytes.size() / 4);
    fixtures::writeBytes(cut, bytes);
    ASSERT_TRUE(open(cut)) << player->errorText().toStdString();
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(waitUntil([&] { return dones == 1; }));

#ifdef Q_OS_UNIX
    // Cut while it plays (other systems do not let a file in use shrink).
    const QString shrinking = wav("shrink.wav", 1500);
    ASSERT_TRUE(open(shrinking));
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(QFile::resize(shrinking, 4096));
    ASSERT_TRUE(waitUntil([&] { return dones == 2; }));
#endif
    settle(300);
    ASSERT_TRUE(open(wav("next.wav", 300)));
    ASSERT_TRUE(cmd("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->donePending() == false; }));
}

TEST_F(Player, DestroyedWhilePlayingOrPausedSendsNothing) {
    int stray = 0;
    QObject watcher;
    const QString path = wav("a.wav", 1500);
    // Last command before the player goes: none, a pause, or a Close whose done is queued.
    for (const char* last : {"", "Pause", "Close"}) {
        auto p = std::make_unique<SdlWavePlayer>();
        QObject::connect(p.get(), &WavePlayer::done, &watcher, [&](int) { ++stray; });
        p->setFileName(path);
        ASSERT_TRUE(p->command(QStringLiteral("Open")));
        ASSERT_TRUE(p->command(QStringLiteral("Play")));
        ASSERT_TRUE(waitUntil([&] { return p->position() > 0; }));
        if (*last) p->command(QString::fromLatin1(last));
        p.reset();
    }
    settle(500);
    EXPECT_EQ(stray, 0);
}

// What the disk driver wrote: the device's raw samples, track after track.
struct DiskCase {
    const char* name;
    int subtype;
    int rate;
    int channels;
    int sampleBytes;
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class PlayerOnDisk : public Player, public ::testing::WithParamInterface<DiskCase> {
protected:
    void TearDown() override {
        player.reset();
        qunsetenv("SDL_DISKAUDIOFILE");
        qunsetenv("SDL_DISKAUDIODELAY");
    }
};

// The value the device must get for a ramp sample in the file's own sample kind.
bool sampleIs(const char* at, int sampleBytes, int subtype, int r) {
    // writeWav() stores its 16-bit values in a float file as they are.
    if (subtype == SF_FORMAT_FLOAT) return *reinterpret_cast<const float*>(at) == float(r);
    if (sampleBytes == 4) return *reinterpret_cast<const qint32*>(at) == r * 65536;
    return *reinterpret_cast<const qint16*>(at) == r;
}

TEST_P(PlayerOnDisk, TracksOfOneFormatFollowWithoutAGapAndUnchanged) {
    const DiskCase& dc = GetParam();
    const QString raw = dir.filePath(QStringLiteral("device.raw"));
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(raw));
    // Slower than real time: the test's event loop has ample time to queue the next track.
    qputenv("SDL_DISKAUDIODELAY", "60");
    make(QStringLiteral("disk"));

    const qint64 framesA = fixtures::framesFor(300, dc.rate) + 17;
    const qint64 framesB = fixtures::framesFor(250, dc.rate);
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.wav"));
    ASSERT_TRUE(fixtures::writeWav(a, framesA, dc.rate, dc.channels, SF_FORMAT_WAV | dc.subtype));
    ASSERT_TRUE(fixtures::writeWav(b, framesB, dc.rate, dc.channels, SF_FORMAT_WAV | dc.subtype));
    playInSequence({a, b});
    ASSERT_TRUE(waitUntil([&] { return player->position() == player->length(); }));
    EXPECT_EQ(player->deviceOpenCount(), 1);
    player.reset();  // closes the device and its file

    const QByteArray out = fixtures::readBytes(raw);
    const int frameBytes = dc.sampleBytes * dc.channels;
    ASSERT_EQ(out.size() % frameBytes, 0);
    const qint64 outFrames = out.size() / frameBytes;
    // Silence until the first track starts.
    qint64 start = 0;
    while (start < outFrames && std::all_of(out.constData() + start * frameBytes,
                                            out.constData() + (start + 1) * frameBytes, [](char ch) { return ch == 0; }))
        ++start;
    ASSERT_GE(outFrames - start, framesA + framesB) << "the device got less than both tracks";

    qint64 wrong = -1;
    for (qint64 i = 0; i < framesA + framesB && wrong < 0; ++i) {
        const qint64 frameInTrack = i < framesA ? i : i - framesA;
        for (int c = 0; c < dc.channels; ++c) {
            const char* at = out.constData() + (start + i) * frameBytes + c * dc.sampleBytes;
            if (!sampleIs(at, dc.sampleBytes, dc.subtype, ramp(frameInTrack, c))) wrong = i;
        }
    }
    EXPECT_EQ(wrong, -1) << "first wrong frame after the start; the second track starts at " << framesA;
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerOnDisk,
                         ::testing::Values(DiskCase{"pcm16_mono", SF_FORMAT_PCM_16, 44100, 1, 2},
                                           DiskCase{"pcm24_stereo", SF_FORMAT_PCM_24, 48000, 2, 4},
                                           DiskCase{"float_six", SF_FORMAT_FLOAT, 22050, 6, 4}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
