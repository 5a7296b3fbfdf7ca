// The SDL device's timeline as heard: from the periods it takes, how far it has played by a
// moment, how far it will have by the next period, and when a frame is heard.
#include "audio/heard_clock.h"

#include <gtest/gtest.h>

using audio::HeardClock;

namespace {

// At 1000 frames a second a frame lasts a millisecond.
constexpr int kRate = 1000;
constexpr qint64 kMs = 1000000;
constexpr qint64 kStart = 5000 * kMs;
constexpr qint64 kPeriod = 100;

// A device taking its periods exactly on time from kStart, a period of frames each.
HeardClock afterPeriods(qint64 latency, int periods) {
    HeardClock clock;
    clock.setRate(kRate);
    clock.attachDevice(latency);
    for (int k = 1; k <= periods; ++k) clock.periodTaken(kStart + k * kPeriod * kMs, kPeriod);
    return clock;
}

}  // namespace

TEST(HeardClock, RunsOnBetweenPeriodsByNoMoreThanThePeriodTakenLast) {
    // 300 frames of latency: after four periods (400 frames handed) 100 are heard.
    const HeardClock clock = afterPeriods(300, 4);
    const qint64 last = kStart + 4 * kPeriod * kMs;
    EXPECT_EQ(clock.deviceFrames(), 400);
    EXPECT_EQ(clock.heardUpTo(), 100);
    struct Case {
        qint64 atMs;  // after the last period
        qint64 heard;
    };
    for (const Case c : {Case{-20, 100}, Case{0, 100}, Case{50, 150}, Case{100, 200}, Case{500, 200}})
        EXPECT_EQ(clock.heardBy(last + c.atMs * kMs), c.heard) << c.atMs << " ms after the last period";
    EXPECT_EQ(clock.heardByNextPeriod(), 200);
    // A frame not heard yet is heard as many frames after the last period as it lies ahead.
    EXPECT_EQ(clock.dueNs(250), last + 150 * kMs);
    EXPECT_EQ(clock.dueNs(60), last);
}

TEST(HeardClock, HoldsBetweenPeriodsWithoutLatencyOrBeforeTheSecondPeriod) {
    struct Case {
        const char* what;
        qint64 latency;
        int periods;
        qint64 heard;
    };
    for (const Case c :
         {Case{"no latency (dummy and disk drivers)", 0, 4, 400}, Case{"a new device's first period", 50, 1, 50}}) {
        SCOPED_TRACE(c.what);
        const HeardClock clock = afterPeriods(c.latency, c.periods);
        const qint64 last = kStart + c.periods * kPeriod * kMs;
        EXPECT_EQ(clock.heardUpTo(), c.heard);
        EXPECT_EQ(clock.heardBy(last + 60 * kMs), c.heard);
        EXPECT_EQ(clock.heardByNextPeriod(), c.heard);
    }
}

TEST(HeardClock, ANewDeviceGoesOnFromTheFramesHandedSoFar) {
    HeardClock clock = afterPeriods(300, 6);
    EXPECT_EQ(clock.heardUpTo(), 300);
    // What the old device had not played was taken back; the next one starts from here.
    clock.restartFromHanded();
    EXPECT_EQ(clock.heardUpTo(), 600);
    clock.attachDevice(300);
    const qint64 at = kStart + 10 * kPeriod * kMs;
    clock.periodTaken(at, kPeriod);
    EXPECT_EQ(clock.deviceFrames(), 700);
    EXPECT_EQ(clock.heardUpTo(), 600);  // never back, though the new device has played nothing yet
    EXPECT_EQ(clock.heardBy(at + 50 * kMs), 600);
}
