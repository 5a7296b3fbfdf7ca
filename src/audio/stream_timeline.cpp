#include "audio/stream_timeline.h"

#include <algorithm>

namespace audio {

void StreamTimeline::begin(PlaybackId id, qint64 fromMs, qint64 lengthMs, qint64 at) {
    segments_.push_back(Segment{id, fromMs, lengthMs, at, -1, false});
}

void StreamTimeline::end(PlaybackId id, qint64 at) {
    for (Segment& s : segments_)
        if (s.id == id) s.end = std::max(at, s.start);
}

void StreamTimeline::drop(PlaybackId id) {
    const auto it = std::find_if(segments_.begin(), segments_.end(), [id](const Segment& s) { return s.id == id; });
    segments_.erase(it, segments_.end());
}

void StreamTimeline::clear() { segments_.clear(); }

std::vector<StreamTimeline::Event> StreamTimeline::advance(qint64 heard) {
    std::vector<Event> due;
    while (!segments_.empty()) {
        Segment& s = segments_.front();
        if (!s.started) {
            if (heard < s.start) break;
            s.started = true;
            shown_ = Heard{s.id, s.fromMs, s.lengthMs, s.start, s.end, false};
            due.push_back(Event{s.id, EventKind::Started, false, s.lengthMs});
        }
        shown_.endFrame = s.end;
        if (s.end < 0 || heard < s.end) break;
        const bool followed = segments_.size() > 1;
        shown_.ended = !followed;
        due.push_back(Event{s.id, EventKind::Ended, followed, 0});
        segments_.pop_front();
    }
    return due;
}

qint64 StreamTimeline::nextDue() const {
    if (segments_.empty()) return -1;
    const Segment& s = segments_.front();
    return s.started ? s.end : s.start;
}

qint64 StreamTimeline::writtenEnd() const { return segments_.empty() ? -1 : segments_.back().end; }

qint64 StreamTimeline::positionMs(const Heard& h, qint64 frame, int rate) {
    if (h.id == 0) return 0;
    if (h.ended || rate <= 0) return h.ended ? h.lengthMs : h.fromMs;
    qint64 frames = std::max<qint64>(frame - h.startFrame, 0);
    if (h.endFrame >= 0) frames = std::min(frames, h.endFrame - h.startFrame);
    return std::min(h.lengthMs, h.fromMs + frames * 1000 / rate);
}

}  // namespace audio
