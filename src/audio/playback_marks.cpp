#include "audio/playback_marks.h"

#include <algorithm>

#include "audio/heard_clock.h"

namespace audio {

void PlaybackMarks::begin(PlaybackId id, qint64 fromMs, qint64 lengthMs, quint64 firstByte) {
    Mark s;
    s.id = id;
    s.fromMs = fromMs;
    s.lengthMs = lengthMs;
    s.firstByte = firstByte;
    marks_.push_back(s);
}

void PlaybackMarks::end(PlaybackId id, quint64 endByte) {
    for (Mark& s : marks_)
        if (s.id == id && !s.ended) {
            s.ended = true;
            s.endByte = endByte;
        }
}

const PlaybackMarks::Mark* PlaybackMarks::find(PlaybackId id) const {
    const auto it = std::find_if(marks_.begin(), marks_.end(), [id](const Mark& s) { return s.id == id; });
    return it == marks_.end() ? nullptr : &*it;
}

void PlaybackMarks::dropFrom(PlaybackId id) {
    const auto it = std::find_if(marks_.begin(), marks_.end(), [id](const Mark& s) { return s.id == id; });
    marks_.erase(it, marks_.end());
}

bool PlaybackMarks::busy() const {
    return std::any_of(marks_.begin(), marks_.end(), [](const Mark& s) { return !s.endHeard; });
}

bool PlaybackMarks::midPlayback() const {
    return !marks_.empty() && !marks_.back().ended && marks_.back().startDev >= 0;
}

const PlaybackMarks::Mark* PlaybackMarks::followed(qint64 now) const {
    const Mark* followed = nullptr;
    for (const Mark& s : marks_)
        if (s.startHeard && s.startDueNs <= now) followed = &s;
    return followed;
}

void PlaybackMarks::noteHanded(quint64 readBefore, quint64 readAfter, qint64 devBefore, int frameBytes) {
    const auto devAt = [&](quint64 byte) {
        return devBefore + qint64(byte > readBefore ? byte - readBefore : 0) / frameBytes;
    };
    for (Mark& s : marks_) {
        const bool empty = s.ended && s.endByte == s.firstByte;
        if (s.startDev < 0 && (s.firstByte < readAfter || (empty && s.firstByte <= readAfter))) {
            s.startDev = devAt(s.firstByte);
            s.lastHandDev = s.startDev;
        }
        if (s.startDev < 0) continue;
        // Frames of this playback among those just handed.
        const quint64 from = std::max(s.firstByte, readBefore);
        const quint64 to = std::min(s.ended ? s.endByte : readAfter, readAfter);
        if (to > from) {
            s.handedFrames += qint64(to - from) / frameBytes;
            s.lastHandDev = devAt(to);
        }
        if (s.ended && s.endDev < 0 && s.endByte <= readAfter) s.endDev = devAt(s.endByte);
    }
}

void PlaybackMarks::findHeard(const HeardClock& clock, std::vector<Event>& events) {
    const qint64 horizon = clock.heardByNextPeriod();
    for (size_t i = 0; i < marks_.size(); ++i) {
        Mark& s = marks_[i];
        if (s.startDev >= 0 && !s.startHeard && s.startDev < horizon) {
            s.startHeard = true;
            s.startDueNs = clock.dueNs(s.startDev);
            events.push_back(Event{s.id, EventKind::Started, false, s.lengthMs, s.startDueNs});
        }
        if (s.endDev >= 0 && s.startHeard && !s.endHeard && s.endDev <= horizon) {
            s.endHeard = true;
            s.endDueNs = clock.dueNs(s.endDev);
            events.push_back(Event{s.id, EventKind::Ended, i + 1 < marks_.size(), s.lengthMs, s.endDueNs});
        }
    }
}

std::optional<PlaybackMarks::Mark> PlaybackMarks::dropHeardToEnd(qint64 now) {
    std::optional<Mark> last;
    while (!marks_.empty() && marks_.front().endHeard && marks_.front().endDueNs <= now) {
        last = marks_.front();
        marks_.pop_front();
    }
    return last;
}

void PlaybackMarks::rewindTo(quint64 back, qint64 deviceFrames, qint64 now, int frameBytes) {
    for (Mark& s : marks_) {
        if (s.firstByte >= back) {
            // Not heard at all: handed again from its start.
            s.startDev = s.endDev = -1;
            s.handedFrames = 0;
            if (s.startDueNs > now) s.startHeard = false;
            s.endHeard = false;
        } else if (!s.ended || s.endByte > back) {
            s.handedFrames = qint64(back - s.firstByte) / frameBytes;
            s.lastHandDev = deviceFrames;
            s.endDev = -1;
            s.endHeard = false;
        }
    }
}

}  // namespace audio
