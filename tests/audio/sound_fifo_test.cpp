// The FIFO counts the silence it hands while a playback's sound is still to come: a gap the
// listener hears that the decoding side caused. Silence while paused, after the last frame and
// in the period a playback starts in (after a press, or before the first frame) is not.
#include "audio/sound_fifo.h"

#include <gtest/gtest.h>

#include <vector>

using audio::SoundFifo;

namespace {

// Mono 16-bit frames: a frame is 2 bytes.
constexpr int kFrameBytes = 2;
constexpr int kRate = 1000;

struct Case {
    const char* name;
    bool paused;
    bool ended;            // the playback's last frame was written
    bool handedBefore;     // the device had already been handed the playback's first frames
    qint64 expectStarved;  // of a 100-frame period asked with 30 frames queued
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
class Starved : public testing::TestWithParam<Case> {};

TEST_P(Starved, CountsOnlyTheSilenceOfAPlaybackStillToCome) {
    const Case& c = GetParam();
    SoundFifo fifo;
    fifo.reset(kFrameBytes, kRate, 1000);
    fifo.attachDevice(0);
    std::vector<quint8> period(100 * kFrameBytes);
    const std::vector<qint16> sound(30, 1000);
    fifo.begin(1, 0, 10000);
    if (c.handedBefore) {
        fifo.write(sound.data(), 30);
        fifo.take(period.data(), int(30 * kFrameBytes), 0);
    }
    fifo.write(sound.data(), 30);
    if (c.ended) fifo.end(1);
    fifo.setPaused(c.paused);
    fifo.take(period.data(), int(period.size()), 0);
    EXPECT_EQ(fifo.starvedFrames(), c.expectStarved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Starved,
    testing::Values(Case{"short_in_the_middle_of_a_track", false, false, true, 70},
                    Case{"the_playbacks_first_period", false, false, false, 0},
                    Case{"the_track_ended", false, true, true, 0},
                    Case{"paused", true, false, true, 0}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Starved, NothingBeforeTheFirstPlaybackAndAfterAClear) {
    SoundFifo fifo;
    fifo.reset(kFrameBytes, kRate, 1000);
    fifo.attachDevice(0);
    std::vector<quint8> period(100 * kFrameBytes);
    fifo.take(period.data(), int(period.size()), 0);  // the device runs before any playback
    EXPECT_EQ(fifo.starvedFrames(), 0);
    const std::vector<qint16> sound(30, 1000);
    fifo.begin(1, 0, 10000);
    fifo.write(sound.data(), 30);
    fifo.take(period.data(), int(30 * kFrameBytes), 0);
    fifo.write(sound.data(), 30);
    fifo.take(period.data(), int(period.size()), 0);
    EXPECT_EQ(fifo.starvedFrames(), 70);
    fifo.clear();  // a cut: the silence until the new position's sound is the press's own
    fifo.take(period.data(), int(period.size()), 0);
    EXPECT_EQ(fifo.starvedFrames(), 70);
}

}  // namespace
