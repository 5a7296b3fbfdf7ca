// Where playbacks lie in one output stream and what is heard of them: the reports due as the
// heard frame moves on, and the position shown.
#include "audio/stream_timeline.h"

#include <gtest/gtest.h>

#include <QStringList>

using audio::StreamTimeline;
using Kind = StreamTimeline::EventKind;

namespace {

QString told(const std::vector<StreamTimeline::Event>& events) {
    QStringList out;
    for (const auto& e : events)
        out << QStringLiteral("%1%2%3").arg(e.kind == Kind::Started ? "S" : "E").arg(e.id).arg(e.followed ? "+" : "");
    return out.join(' ');
}

}  // namespace

TEST(StreamTimeline, ReportsEachStartAndEndWhenItsFrameIsHeardAndOnlyOnce) {
    StreamTimeline t(1000);
    t.begin(1, 0, 3000, 0);
    EXPECT_EQ(t.nextDue(), 0);
    t.end(1, 3000);
    t.begin(2, 0, 0, 3000);  // an empty file: starts and ends at once
    t.end(2, 3000);
    t.begin(3, 500, 2000, 3000);  // from 0.5 s into a 2-s file
    struct Step {
        qint64 heard;
        const char* want;
        qint64 due;
    };
    for (const Step s : {Step{-5, "", 0}, Step{0, "S1", 3000}, Step{2999, "", 3000},
                         Step{3000, "E1+ S2 E2+ S3", -1}, Step{9000, "", -1}}) {
        EXPECT_EQ(told(t.advance(s.heard)), QString::fromLatin1(s.want)) << s.heard;
        EXPECT_EQ(t.nextDue(), s.due) << s.heard;
    }
    t.end(3, 4500);
    EXPECT_EQ(t.writtenEnd(), 4500);
    EXPECT_EQ(told(t.advance(4500)), "E3") << "the last one ends with nothing after it";
    EXPECT_FALSE(t.busy());
}

TEST(StreamTimeline, ThePositionFollowsTheHeardFrameFromTheStartPointAndHoldsAtTheEnd) {
    StreamTimeline t(1000);
    t.begin(7, 500, 2000, 100);
    t.advance(100);
    const StreamTimeline::Heard h = t.heard();
    EXPECT_EQ(h.id, 7u);
    struct Case {
        qint64 frame, ms;
    };
    for (const Case c : {Case{50, 500}, Case{100, 500}, Case{600, 1000}, Case{99999, 2000}})
        EXPECT_EQ(StreamTimeline::positionMs(h, c.frame, 1000), c.ms) << c.frame;
    // A file cut short of its header's length: heard past its last written frame, the
    // position holds where the file's frames ran out, not at the length.
    StreamTimeline::Heard cut = h;
    cut.endFrame = 700;
    for (const Case c : {Case{600, 1000}, Case{700, 1100}, Case{99999, 1100}})
        EXPECT_EQ(StreamTimeline::positionMs(cut, c.frame, 1000), c.ms) << "cut short, at " << c.frame;
    t.end(7, 1000);
    t.advance(1000);
    EXPECT_TRUE(t.heard().ended);
    EXPECT_EQ(StreamTimeline::positionMs(t.heard(), 0, 1000), 2000) << "holds at the length once ended";
}

TEST(StreamTimeline, DroppedPlaybacksAreNeverTold) {
    StreamTimeline t(1000);
    t.begin(1, 0, 1000, 0);
    t.end(1, 1000);
    t.begin(2, 0, 1000, 1000);
    t.begin(3, 0, 1000, 1000);
    t.drop(2);  // and every one after it
    EXPECT_EQ(told(t.advance(5000)), "S1 E1");
    t.begin(4, 0, 1000, 5000);
    t.clear();
    EXPECT_EQ(told(t.advance(9000)), "");
    EXPECT_EQ(t.heard().id, 1u) << "what was shown holds";
}
