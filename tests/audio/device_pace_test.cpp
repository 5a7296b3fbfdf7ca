// The device's pace, from the moments its periods are taken: a server that asks for sound
// in pieces makes each period late by up to a piece, never early.
#include "audio/device_pace.h"

#include <gtest/gtest.h>

#include <vector>

using audio::DevicePace;

namespace {

constexpr int kRate = 44100;
constexpr qint64 kPeriod = 8192;
constexpr qint64 kLatency = 13170;
constexpr qint64 kNs = 1000000000;

// A device whose frame f is heard at startNs + f / rate: where it truly is at t.
struct TrueDevice {
    qint64 startNs;
    qint64 heardBy(qint64 t) const { return (t - startNs) * kRate / kNs; }
    // The moment the period ending at `handed` is taken, `lateNs` after its due moment.
    qint64 takenAt(qint64 handed, qint64 lateNs) const { return startNs + (handed - kLatency) * kNs / kRate + lateNs; }
};

// Lateness of each period, as a server asking in ~22-ms pieces gives it: all over the piece.
std::vector<qint64> pieceLateness(int periods) {
    std::vector<qint64> late;
    for (int k = 0; k < periods; ++k) late.push_back(qint64(k * 11600000LL % 22000000LL + 300000));
    return late;
}

TEST(DevicePace, NeverPutsTheHeardFrameAheadOfTheSoundAndFindsItOnceAPeriodCameOnTime) {
    const TrueDevice dev{5 * kNs};
    DevicePace pace;
    std::vector<qint64> late = pieceLateness(20);
    late[9] = 0;  // one period taken right on its moment
    qint64 handed = 0;
    for (size_t k = 0; k < late.size(); ++k) {
        handed += kPeriod;
        const qint64 now = dev.takenAt(handed, late[k]);
        const qint64 heard = pace.taken(now, handed, kRate, kLatency);
        EXPECT_LE(heard, dev.heardBy(now) + 1) << "period " << k << ": reports would come before their sound";
        if (k >= 9) {
            EXPECT_NEAR(double(heard), double(dev.heardBy(now)), 1.0) << "period " << k;
        }
    }
}

TEST(DevicePace, FollowsADeviceThatFellBehindFromItsNextPeriod) {
    for (const qint64 stallMs : {50, 200, 2000}) {
        TrueDevice dev{2 * kNs};
        DevicePace pace;
        qint64 handed = 0;
        const std::vector<qint64> late = pieceLateness(20);
        for (qint64 l : late) {
            handed += kPeriod;
            pace.taken(dev.takenAt(handed, l), handed, kRate, kLatency);
        }
        dev.startNs += stallMs * 1000000;  // everything after the stall is heard that much later
        for (int k = 0; k < 5; ++k) {
            handed += kPeriod;
            const qint64 now = dev.takenAt(handed, late[size_t(k)]);
            const qint64 heard = pace.taken(now, handed, kRate, kLatency);
            EXPECT_LE(heard, dev.heardBy(now) + 1) << stallMs << " ms stall, period " << k;
            EXPECT_GE(heard, dev.heardBy(now) - 22 * kRate / 1000) << stallMs << " ms stall, period " << k;
        }
    }
}

TEST(DevicePace, ANewDeviceStartsFromItsOwnPeriodsHoursIntoTheTimeline) {
    // Hours of frames at the highest rate a file may have: the sums must not overflow.
    constexpr int rate = 384000;
    const qint64 handedBefore = qint64(rate) * 3600 * 30;
    DevicePace pace;
    pace.taken(1 * kNs, handedBefore, rate, 0);  // the old device's pace
    pace.reset();
    const qint64 now = 40000 * kNs;
    EXPECT_NEAR(double(pace.taken(now, handedBefore + 4096, rate, 1024)), double(handedBefore + 4096 - 1024), 1.0);
    EXPECT_NEAR(double(pace.taken(now + 4096 * kNs / rate, handedBefore + 8192, rate, 1024)),
                double(handedBefore + 8192 - 1024), 1.0);
}

}  // namespace
