#include "audio/sound_fifo.h"

#include <algorithm>
#include <cstring>

namespace audio {

qint64 SoundFifo::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SoundFifo::reset(int frameBytes, int rate, qint64 capacityFrames) {
    std::lock_guard lock(mutex_);
    frameBytes_ = frameBytes;
    rate_ = rate;
    ring_.assign(size_t(capacityFrames * frameBytes), 0);
    written_ = read_ = 0;
    takes_.clear();
    segments_.clear();
    paused_ = false;
    // events_ stays: reports found before are still the engine's to send.
}

void SoundFifo::attachDevice(qint64 latencyFrames) {
    std::lock_guard lock(mutex_);
    latencyFrames_ = latencyFrames;
    callbacks_ = 0;
    pace_.reset();
    heardUpTo_ = deviceFrames_;
}

void SoundFifo::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void SoundFifo::setReserveFrames(qint64 frames) {
    std::lock_guard lock(mutex_);
    reserveFrames_ = frames;
}

qint64 SoundFifo::freeFrames() const {
    std::lock_guard lock(mutex_);
    if (!frameBytes_) return 0;
    return std::max<qint64>(0, qint64(ring_.size() - (written_ - read_)) / frameBytes_ - reserveFrames_);
}

qint64 SoundFifo::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return frameBytes_ ? qint64(written_ - read_) / frameBytes_ : 0;
}

void SoundFifo::begin(PlaybackId id, qint64 fromMs, qint64 lengthMs) {
    std::lock_guard lock(mutex_);
    Segment s;
    s.id = id;
    s.fromMs = fromMs;
    s.lengthMs = lengthMs;
    s.firstByte = written_;
    segments_.push_back(s);
}

qint64 SoundFifo::write(const void* data, qint64 frames) {
    std::lock_guard lock(mutex_);
    if (frames <= 0 || ring_.empty()) return 0;
    const size_t cap = ring_.size();
    const size_t room = cap - size_t(written_ - read_);
    const size_t n = std::min(size_t(frames) * size_t(frameBytes_), room - room % size_t(frameBytes_));
    const size_t tail = size_t(written_ % cap);
    const size_t first = std::min(n, cap - tail);
    const auto* src = static_cast<const quint8*>(data);
    std::memcpy(ring_.data() + tail, src, first);
    std::memcpy(ring_.data(), src + first, n - first);
    written_ += n;
    return qint64(n) / frameBytes_;
}

void SoundFifo::end(PlaybackId id) {
    std::lock_guard lock(mutex_);
    for (Segment& s : segments_)
        if (s.id == id && !s.ended) {
            s.ended = true;
            s.endByte = written_;
        }
}

void SoundFifo::clear() {
    std::lock_guard lock(mutex_);
    // What position() shows holds where the sound was cut.
    if (const Segment* s = followedLocked(nowNs())) lastHeard_ = heldLocked(*s);
    segments_.clear();
    events_.clear();
    written_ = read_;
}

void SoundFifo::drop(PlaybackId id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(segments_.begin(), segments_.end(), [id](const Segment& s) { return s.id == id; });
    if (it == segments_.end()) return;
    written_ = std::max(it->firstByte, read_);
    if (followedLocked(nowNs()) == &*it) lastHeard_ = heldLocked(*it);
    segments_.erase(it, segments_.end());
    std::erase_if(events_, [id](const Event& e) { return e.id == id; });
    // The playback before it now ends where it ends, and nothing follows it.
}

bool SoundFifo::busy() const {
    std::lock_guard lock(mutex_);
    return std::any_of(segments_.begin(), segments_.end(), [](const Segment& s) { return !s.endHeard; });
}

void SoundFifo::rewindToHeard() {
    std::lock_guard lock(mutex_);
    if (!frameBytes_ || takes_.empty()) return;
    const qint64 now = nowNs();
    // How far the device had got by now, as the clock tells since its last period. What
    // SDL still writes out while it lets the device go is heard twice on a sink that has
    // already passed it on (a null sink's monitor); a sink that can take back what it has
    // not played yet (the usual case) drops it instead.
    qint64 heard = heardUpTo_;
    if (latencyFrames_ > 0 && callbacks_ >= 2) {
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastTake_).count();
        heard += std::clamp<qint64>(qint64(since * rate_), 0, lastTakeFrames_);
    }
    // The FIFO byte of the first frame not heard.
    quint64 back = read_;
    for (const Take& t : takes_)
        if (heard < t.dev + t.soundFrames) {
            back = t.read + quint64(std::max<qint64>(0, heard - t.dev)) * quint64(frameBytes_);
            break;
        }
    back = std::max(back, written_ > ring_.size() ? written_ - ring_.size() : 0);
    if (back >= read_) return;
    read_ = back;
    takes_.clear();
    heardUpTo_ = deviceFrames_;  // the next device starts from here
    for (Segment& s : segments_) {
        if (s.firstByte >= back) {
            // Not heard at all: handed again from its start.
            s.startDev = s.endDev = -1;
            s.handedFrames = 0;
            if (s.startDueNs > now) s.startHeard = false;
            s.endHeard = false;
        } else if (!s.ended || s.endByte > back) {
            s.handedFrames = qint64(back - s.firstByte) / frameBytes_;
            s.lastHandDev = deviceFrames_;
            s.endDev = -1;
            s.endHeard = false;
        }
    }
    std::erase_if(events_, [now](const Event& e) { return e.dueNs > now; });
}

qint64 SoundFifo::deviceFrames() const {
    std::lock_guard lock(mutex_);
    return deviceFrames_;
}

void SoundFifo::wakeAtDeviceFrame(qint64 frame) {
    std::lock_guard lock(mutex_);
    wakeAtDev_ = frame;
}

std::vector<SoundFifo::Event> SoundFifo::takeEvents() {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    out.swap(events_);
    return out;
}

bool SoundFifo::setHungry(qint64 wakeRoomFrames) {
    std::lock_guard lock(mutex_);
    if (qint64(ring_.size() - (written_ - read_)) >= (wakeRoomFrames + reserveFrames_) * frameBytes_) return false;
    hungryRoom_ = wakeRoomFrames;
    return true;
}

void SoundFifo::noteMarksLocked(quint64 readBefore, quint64 readAfter, qint64 devBefore) {
    const auto devAt = [&](quint64 byte) {
        return devBefore + qint64(byte > readBefore ? byte - readBefore : 0) / frameBytes_;
    };
    for (Segment& s : segments_) {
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
            s.handedFrames += qint64(to - from) / frameBytes_;
            s.lastHandDev = devAt(to);
        }
        if (s.ended && s.endDev < 0 && s.endByte <= readAfter) s.endDev = devAt(s.endByte);
    }
}

void SoundFifo::take(quint8* out, int bytes, quint8 silence) {
    bool wake = false;
    size_t n = 0;
    {
        std::lock_guard lock(mutex_);
        const int fb = std::max(frameBytes_, 1);
        if (!paused_ && !ring_.empty()) {
            const size_t cap = ring_.size();
            n = std::min(size_t(bytes) - size_t(bytes) % size_t(fb), size_t(written_ - read_));
            const size_t head = size_t(read_ % cap);
            const size_t first = std::min(n, cap - head);
            std::memcpy(out, ring_.data() + head, first);
            std::memcpy(out + first, ring_.data(), n - first);
        }
        const quint64 readBefore = read_;
        const qint64 devBefore = deviceFrames_;
        read_ += n;
        deviceFrames_ += bytes / fb;
        takes_.push_back(Take{devBefore, readBefore, qint64(n) / fb});
        if (takes_.size() > 16) takes_.pop_front();
        if (frameBytes_) noteMarksLocked(readBefore, read_, devBefore);

        // What was handed `latency` frames before the device's pace puts now is being heard;
        // until the next period the device plays on through what this one's latency covers.
        ++callbacks_;
        const qint64 now = nowNs();
        heardUpTo_ = std::clamp(pace_.taken(now, deviceFrames_, rate_, latencyFrames_), heardUpTo_, deviceFrames_);
        const qint64 heardUpTo = heardUpTo_;
        lastTake_ = std::chrono::steady_clock::now();
        lastTakeFrames_ = bytes / fb;
        // A new device's first period says nothing of when the server will start playing.
        const qint64 horizon = heardUpTo + (latencyFrames_ > 0 && callbacks_ >= 2 ? lastTakeFrames_ : 0);
        const auto dueOf = [&](qint64 dev) {
            return now + (rate_ > 0 ? std::max<qint64>(0, dev - heardUpTo) * 1000000000 / rate_ : 0);
        };
        for (size_t i = 0; i < segments_.size(); ++i) {
            Segment& s = segments_[i];
            if (s.startDev >= 0 && !s.startHeard && s.startDev < horizon) {
                s.startHeard = true;
                s.startDueNs = dueOf(s.startDev);
                events_.push_back(Event{s.id, EventKind::Started, false, s.lengthMs, s.startDueNs});
            }
            if (s.endDev >= 0 && s.startHeard && !s.endHeard && s.endDev <= horizon) {
                s.endHeard = true;
                s.endDueNs = dueOf(s.endDev);
                events_.push_back(Event{s.id, EventKind::Ended, i + 1 < segments_.size(), s.lengthMs, s.endDueNs});
            }
        }
        // Playbacks heard to their end are done with.
        while (!segments_.empty() && segments_.front().endHeard && segments_.front().endDueNs <= now) {
            const Segment& s = segments_.front();
            lastHeard_ = Heard{s.id, s.lengthMs, s.lengthMs};
            segments_.pop_front();
        }
        wake = !events_.empty();
        if (wakeAtDev_ >= 0 && deviceFrames_ >= wakeAtDev_) {
            wakeAtDev_ = -1;
            wake = true;
        }
        if (hungryRoom_ > 0 &&
            qint64(ring_.size() - (written_ - read_)) >= (hungryRoom_ + reserveFrames_) * frameBytes_) {
            hungryRoom_ = 0;
            wake = true;
        }
    }
    std::memset(out + n, silence, size_t(bytes) - n);
    if (wake && wake_) wake_();
}

qint64 SoundFifo::heardMsLocked(const Segment& s, qint64 now) const {
    if (s.endHeard && s.endDueNs <= now) return s.lengthMs;
    if (!s.startHeard || s.startDueNs > now || rate_ <= 0) return s.fromMs;
    // Frames of it handed, less those handed too recently to be heard yet.
    // Between two periods the sound goes on: the heard timeline moves with the clock, by
    // no more than the period the device took last.
    qint64 heardUpTo = heardUpTo_;
    if (!paused_ && latencyFrames_ > 0 && callbacks_ >= 2) {
        const auto since = std::chrono::steady_clock::now() - lastTake_;
        const qint64 ran = qint64(std::chrono::duration<double>(since).count() * rate_);
        heardUpTo += std::clamp<qint64>(ran, 0, lastTakeFrames_);
    }
    const qint64 frames = std::max<qint64>(0, s.handedFrames - std::max<qint64>(0, s.lastHandDev - heardUpTo));
    return std::min(s.lengthMs, s.fromMs + frames * 1000 / rate_);
}

SoundFifo::Heard SoundFifo::heldLocked(const Segment& s) const {
    const qint64 ms = heardMsLocked(s, nowNs());
    return Heard{s.id, shown_.id == s.id ? std::max(ms, shown_.positionMs) : ms, s.lengthMs};
}

const SoundFifo::Segment* SoundFifo::followedLocked(qint64 now) const {
    const Segment* followed = nullptr;
    for (const Segment& s : segments_)
        if (s.startHeard && s.startDueNs <= now) followed = &s;
    return followed;
}

SoundFifo::Heard SoundFifo::heard() const {
    std::lock_guard lock(mutex_);
    const qint64 now = nowNs();
    const Segment* s = followedLocked(now);
    if (!s) return lastHeard_;
    // Never back: the clock between two periods may run a little ahead of the device.
    const qint64 ms = heardMsLocked(*s, now);
    if (shown_.id != s->id || ms > shown_.positionMs) shown_ = Heard{s->id, ms, s->lengthMs};
    return shown_;
}

}  // namespace audio
