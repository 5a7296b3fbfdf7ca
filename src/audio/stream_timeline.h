#pragma once
#include <QtGlobal>
#include <deque>
#include <vector>

#include "audio/playback_event.h"
#include "audio/player.h"

namespace audio {

// Where each playback lies in one output stream, in the stream's frames (every frame written
// to it since it was opened), and what is heard of them once the stream says which frame is
// being heard. Pure bookkeeping: the output feeds it frame numbers and gets back the reports
// that are due and the position to show.
//
// Not thread-safe: the output's thread owns it.
class StreamTimeline {
public:
    using EventKind = PlaybackEventKind;
    using Event = PlaybackEvent;
    // What position() shows: the playback last heard starting and where it is in its file.
    struct Heard {
        PlaybackId id = 0;
        qint64 fromMs = 0;
        qint64 lengthMs = 0;
        qint64 startFrame = 0;  // its first frame in the stream
        qint64 endFrame = -1;   // after its last one, once written
        bool ended = false;     // heard to its end
    };

    explicit StreamTimeline(int rate = 0) : rate_(rate) {}
    int rate() const { return rate_; }

    // Playback id starts at stream frame `at`, fromMs into a file lengthMs long.
    void begin(PlaybackId id, qint64 fromMs, qint64 lengthMs, qint64 at);
    // Its last frame lies before stream frame `at`.
    void end(PlaybackId id, qint64 at);
    // Forgets id and every playback after it (none of them is reported any more).
    void drop(PlaybackId id);
    // Forgets every playback; what was shown holds.
    void clear();

    // The stream has been heard up to (not including) `heard`: the reports now due, in order.
    std::vector<Event> advance(qint64 heard);
    // The stream frame at which the next report falls due; -1 when none can until more is
    // written (or ever).
    qint64 nextDue() const;
    // A playback that has not yet been heard to its end is in the stream.
    bool busy() const { return !segments_.empty(); }
    // The frame after the last frame of the last playback, once it has ended being written; -1
    // while one is still being written or none is in the stream.
    qint64 writtenEnd() const;

    const Heard& heard() const { return shown_; }
    // Where `h` is in its file, in ms, with a stream at `rate` heard up to `frame`.
    static qint64 positionMs(const Heard& h, qint64 frame, int rate);

private:
    struct Segment {
        PlaybackId id = 0;
        qint64 fromMs = 0;
        qint64 lengthMs = 0;
        qint64 start = 0;
        qint64 end = -1;
        bool started = false;
    };
    int rate_ = 0;
    std::deque<Segment> segments_;
    Heard shown_;
};

}  // namespace audio
