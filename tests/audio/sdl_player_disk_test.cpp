// The real player on SDL's disk driver, which writes what the device is handed to a file:
// frames that carry their own index show anything inserted, lost or changed between tracks.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "audio/indexed_frames.h"
#include "audio/player_reports.h"
#include "audio/sdl_player.h"
#include "support/fixtures.h"
#include "support/wait.h"

using audio::PlaybackId;
using audio::SdlPlayer;

namespace {

class DiskPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        raw = dir.filePath(QStringLiteral("device.raw"));
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(raw));
    }
    void TearDown() override { qunsetenv("SDL_DISKAUDIOFILE"); }

    // Plays the tracks back to back the way the window does (queue on aboutToEnd) and
    // returns what the device got, as 16-bit samples.
    std::vector<qint16> playAll(const std::vector<Track>& tracks, int* opens) {
        QStringList files;
        for (const Track& t : tracks) {
            files << dir.filePath(QStringLiteral("t%1.wav").arg(files.size()));
            EXPECT_TRUE(writeTrack(files.back(), t));
        }
        {
            SdlPlayer player(nullptr, QStringLiteral("disk"));
            ReportLog log(&player);
            EXPECT_TRUE(playInTurn(player, log, files)) << log.trace().toStdString();
            *opens = player.deviceOpenCount();
        }  // the device and its file are closed
        return fixtures::readSamples16(raw);
    }

    QTemporaryDir dir;
    QString raw;
};

struct SameFormat {
    const char* name;
    int rate, channels;
};
void PrintTo(const SameFormat& c, std::ostream* os) { *os << c.name; }
class DiskSameFormat : public DiskPlayer, public ::testing::WithParamInterface<SameFormat> {};

TEST_P(DiskSameFormat, TracksFollowOneAnotherUnchangedOnOneDevice) {
    const SameFormat& c = GetParam();
    // Odd lengths, so that no track ends on a period's edge.
    const Track a{c.rate, c.channels, 1, fixtures::framesFor(300, c.rate) + 17};
    const Track b{c.rate, c.channels, 2, fixtures::framesFor(250, c.rate) + 5, 700};
    int opens = 0;
    const std::vector<qint16> out = playAll({a, b}, &opens);
    EXPECT_EQ(opens, 1);
    const qint64 start = leadingSilence(out, c.channels);
    EXPECT_EQ(firstWrong(out, c.channels, start, a), -1);
    EXPECT_EQ(firstWrong(out, c.channels, start + a.frames, b), -1) << "the second track starts at " << a.frames;
}

INSTANTIATE_TEST_SUITE_P(Table, DiskSameFormat,
                         ::testing::Values(SameFormat{"mono_44k", 44100, 1}, SameFormat{"stereo_48k", 48000, 2},
                                           SameFormat{"six_22k", 22050, 6}),
                         [](const auto& p) { return std::string(p.param.name); });

// A first track shorter than a device period is all in the device's first period: what
// follows must be there too, not silence until the window's answer reaches the player.
TEST_F(DiskPlayer, ARunOfTracksShorterThanAPeriodFromTheFirstOnHasNothingBetween) {
    const std::vector<Track> run{{44100, 2, 1, 4410 + 17},
                                 {44100, 2, 2, 8820 + 5, 300},
                                 {44100, 2, 3, 4410 + 3, 600},
                                 {44100, 2, 4, 13230 + 1, 900}};
    int opens = 0;
    const std::vector<qint16> out = playAll(run, &opens);
    EXPECT_EQ(opens, 1);
    qint64 at = leadingSilence(out, 2);
    for (const Track& t : run) {
        EXPECT_EQ(firstWrong(out, 2, at, t), -1) << "track " << t.tag << " should start at frame " << at;
        at += t.frames;
    }
}

TEST_F(DiskPlayer, AChangeOfRateAndChannelsInsertsNothingAndLosesNothing) {
    const Track a{44100, 2, 1, 13230 + 11};
    const Track b{48000, 1, 0, 14400 + 3, 10000};  // converted: its values, not its frames, survive
    const Track c{44100, 2, 3, 8820 + 7};
    int opens = 0;
    const std::vector<qint16> out = playAll({a, b, c}, &opens);
    EXPECT_EQ(opens, 1) << "the device stays open in the first track's format";
    const qint64 start = leadingSilence(out, 2);
    ASSERT_EQ(firstWrong(out, 2, start, a), -1) << "the first track arrived whole";

    expectConvertedThenWhole(out, start + a.frames, b.frames * 44100 / 48000, c);
}

struct Conversion {
    const char* name;
    int deviceRate, deviceChannels;  // of the first track, which the device opens in
    int rate, channels;              // of the track converted into it
};
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }
class DiskConversion : public DiskPlayer, public ::testing::WithParamInterface<Conversion> {};

// A converter that places each piece put into it on its own drifts the output back a fraction
// of a frame with each piece off the rates' common steps, and the end of the converted track
// comes out as silence (or a filter's ringing) where its last frames belong. A track of one
// level shows it: every frame of it keeps that level up to the first frame of the next track
// (the last one may lie on the band-limited edge itself, half down: a quarter is the bar).
TEST_P(DiskConversion, AConvertedTrackKeepsItsLevelToItsLastFrame) {
    const Conversion& c = GetParam();
    const int ch = c.deviceChannels;
    const Track a{c.deviceRate, ch, 1, fixtures::framesFor(200, c.deviceRate) + 17};
    // Long enough for the converter to be fed in many pieces.
    const Track b{c.rate, c.channels, 0, fixtures::framesFor(1500, c.rate) + 3, 0, 12000};
    const Track d{c.deviceRate, ch, 3, fixtures::framesFor(150, c.deviceRate) + 7};
    int opens = 0;
    const std::vector<qint16> out = playAll({a, b, d}, &opens);
    EXPECT_EQ(opens, 1);
    const qint64 start = leadingSilence(out, ch);
    ASSERT_EQ(firstWrong(out, ch, start, a), -1) << "the first track arrived whole";
    const qint64 from = start + a.frames;
    const qint64 to = findStart(out, ch, from, d);
    ASSERT_GE(to, 0) << "the third track never came";
    EXPECT_EQ(to - from, b.frames * c.deviceRate / c.rate) << "frames of the converted track";
    EXPECT_EQ(framesBelow(out, ch, from, to, b.level / 4), 0) << "frames of the converted track that lost its level";
    EXPECT_EQ(firstWrong(out, ch, to, d), -1) << "the third track came whole";
}

INSTANTIATE_TEST_SUITE_P(Table, DiskConversion,
                         ::testing::Values(Conversion{"mono_48k_into_stereo_44k", 44100, 2, 48000, 1},
                                           Conversion{"stereo_44k_into_mono_48k", 48000, 1, 44100, 2},
                                           Conversion{"stereo_22k_into_stereo_44k", 44100, 2, 22050, 2},
                                           Conversion{"stereo_96k_into_stereo_44k", 44100, 2, 96000, 2},
                                           // No common step short of a second of input.
                                           Conversion{"mono_44101_into_stereo_44k", 44100, 2, 44101, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
