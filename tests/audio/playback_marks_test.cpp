// Where each playback starts and ends in the FIFO's stream, where those marks fall on the
// device's timeline as periods hand them over, and the reports found as they are heard.
#include "audio/playback_marks.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <vector>

#include "audio/heard_clock.h"

using audio::HeardClock;
using audio::PlaybackMarks;

namespace {

// Stereo 16-bit frames at 1000 frames a second: a frame is 4 bytes and lasts a millisecond.
constexpr int kFrameBytes = 4;
constexpr int kRate = 1000;
constexpr qint64 kMs = 1000000;
constexpr qint64 kStart = 7000 * kMs;

// A device with no latency of its own (the dummy driver's kind), handing periods of 60 frames
// exactly on time: every frame handed is heard at once.
struct Device {
    PlaybackMarks& marks;
    HeardClock clock;
    quint64 read = 0;  // stream bytes handed so far
    int periods = 0;

    explicit Device(PlaybackMarks& m) : marks(m) {
        clock.setRate(kRate);
        clock.attachDevice(0);
    }
    qint64 lastPeriodNs() const { return kStart + periods * 60 * kMs; }
    // Hands the next period: sound up to stream byte `soundUpTo`, the rest silence.
    std::vector<PlaybackMarks::Event> period(quint64 soundUpTo) {
        const quint64 before = read;
        const qint64 devBefore = clock.deviceFrames();
        read = std::max(read, std::min(soundUpTo, read + 60 * kFrameBytes));
        marks.noteHanded(before, read, devBefore, kFrameBytes);
        ++periods;
        clock.periodTaken(lastPeriodNs(), 60);
        std::vector<PlaybackMarks::Event> events;
        marks.findHeard(clock, events);
        return events;
    }
};

// "S1" for the start of playback 1, "E1+" for its end with another playback behind it.
QString told(const std::vector<PlaybackMarks::Event>& events) {
    QStringList out;
    for (const auto& e : events)
        out << QStringLiteral("%1%2%3")
                   .arg(e.kind == PlaybackMarks::EventKind::Started ? "S" : "E")
                   .arg(e.id)
                   .arg(e.followed ? "+" : "");
    return out.join(' ');
}

}  // namespace

TEST(PlaybackMarks, EachStartAndEndIsFoundOnceWhenThePeriodHoldingItIsHeard) {
    PlaybackMarks marks;
    marks.begin(1, 0, 100, 0);  // 100 frames: bytes 0 to 400
    marks.end(1, 400);
    marks.begin(2, 500, 2000, 400);  // 20 frames from 0.5 s into a 2-s file
    marks.end(2, 480);
    marks.begin(3, 0, 0, 480);  // an empty file, right behind it
    marks.end(3, 480);
    Device device(marks);
    struct Step {
        const char* told;
        qint64 handedOf1;  // frames of playback 1 handed so far
    };
    for (const Step s : {Step{"S1", 60}, Step{"E1+ S2 E2+", 100}, Step{"S3 E3", 100}, Step{"", 100}}) {
        const auto events = device.period(480);
        EXPECT_EQ(told(events), QString::fromLatin1(s.told)) << "period " << device.periods;
        for (const auto& e : events) EXPECT_EQ(e.dueNs, device.lastPeriodNs()) << "heard as it is handed";
        ASSERT_NE(marks.find(1), nullptr);
        EXPECT_EQ(marks.find(1)->handedFrames, s.handedOf1) << "period " << device.periods;
    }
    EXPECT_EQ(marks.find(2)->startDev, 100);
    EXPECT_EQ(marks.find(2)->endDev, 120);
    EXPECT_EQ(marks.find(3)->startDev, 120);

    // Heard to their end, the playbacks are done with; the last of them is the one shown.
    EXPECT_FALSE(marks.busy());
    EXPECT_EQ(marks.followed(device.lastPeriodNs())->id, 3u);
    const auto done = marks.dropHeardToEnd(device.lastPeriodNs());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->id, 3u);
    EXPECT_EQ(marks.find(1), nullptr);
    EXPECT_EQ(marks.followed(device.lastPeriodNs()), nullptr);
}

TEST(PlaybackMarks, WhatIsTakenBackIsHandedAndReportedAgainButWhatWasDueStands) {
    struct Case {
        const char* what;
        quint64 back;           // the stream byte the next device goes on from
        qint64 nowMs;           // when, from the second period
        qint64 handedOf1;       // frames of playback 1 still counted as handed
        const char* toldAfter;  // the reports of the next periods, one a period
    };
    const Case cases[] = {
        // Playback 1's start was heard and stands; its end and playback 2's start were not
        // yet due, and come again.
        {"back to frame 50 of playback 1, before the second period was due", 200, -1, 50, "E1+ S2||E2"},
        // Both were due: only playback 2's end is still to come.
        {"back to playback 2's first frame, after the second period was due", 400, 1, 100, "|E2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackMarks marks;
        marks.begin(1, 0, 100, 0);
        marks.end(1, 400);
        marks.begin(2, 0, 100, 400);
        marks.end(2, 800);
        Device device(marks);
        EXPECT_EQ(told(device.period(800)), QStringLiteral("S1"));
        EXPECT_EQ(told(device.period(800)), QStringLiteral("E1+ S2"));
        ASSERT_EQ(device.read, 480u);

        const qint64 now = device.lastPeriodNs() + c.nowMs * kMs;
        marks.rewindTo(c.back, device.clock.deviceFrames(), now, kFrameBytes);
        EXPECT_EQ(marks.find(1)->handedFrames, c.handedOf1);
        EXPECT_EQ(marks.find(2)->startDev, -1);
        EXPECT_TRUE(marks.busy());

        device.read = c.back;
        device.clock.restartFromHanded();
        device.clock.attachDevice(0);
        QStringList after;
        for (int k = 0; k < 3 && marks.busy(); ++k) after << told(device.period(800));
        EXPECT_EQ(after.join('|'), QString::fromLatin1(c.toldAfter));
        EXPECT_EQ(marks.find(1)->handedFrames, 100);
        EXPECT_EQ(marks.find(2)->handedFrames, 100);
    }
}

TEST(PlaybackMarks, DroppingAPlaybackDropsThoseBehindItAndLeavesTheOneBefore) {
    PlaybackMarks marks;
    for (audio::PlaybackId id : {1, 2, 3}) {
        marks.begin(id, 0, 100, (id - 1) * 400);
        marks.end(id, id * 400);
    }
    marks.dropFrom(2);
    EXPECT_EQ(marks.find(2), nullptr);
    EXPECT_EQ(marks.find(3), nullptr);
    ASSERT_NE(marks.find(1), nullptr);
    EXPECT_EQ(marks.find(1)->endByte, 400u);
    // Nothing behind it now: its end is told as the last.
    Device device(marks);
    QStringList reports;
    for (int k = 0; k < 3; ++k) reports << told(device.period(400));
    EXPECT_EQ(reports.join('|'), QStringLiteral("S1|E1|"));
}
