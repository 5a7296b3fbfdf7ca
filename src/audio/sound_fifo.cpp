#include "audio/sound_fifo.h"

#include <algorithm>
#include <cstring>

#include "audio/steady_now.h"

namespace audio {

void SoundFifo::reset(int frameBytes, int rate, qint64 capacityFrames) {
    std::lock_guard lock(mutex_);
    frameBytes_ = frameBytes;
    clock_.setRate(rate);
    ring_.reset(size_t(capacityFrames * frameBytes));
    takes_.clear();
    marks_.clear();
    paused_ = false;
    // events_ stays: reports found before are still the engine's to send.
}

void SoundFifo::attachDevice(qint64 latencyFrames) {
    std::lock_guard lock(mutex_);
    clock_.attachDevice(latencyFrames);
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
    return std::max<qint64>(0, qint64(ring_.room()) / frameBytes_ - reserveFrames_);
}

qint64 SoundFifo::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return frameBytes_ ? qint64(ring_.queued()) / frameBytes_ : 0;
}

void SoundFifo::begin(PlaybackId id, qint64 fromMs, qint64 lengthMs) {
    std::lock_guard lock(mutex_);
    marks_.begin(id, fromMs, lengthMs, ring_.writeAt());
}

qint64 SoundFifo::write(const void* data, qint64 frames) {
    std::lock_guard lock(mutex_);
    if (frames <= 0 || ring_.capacity() == 0) return 0;
    const size_t room = ring_.room();
    const size_t n = std::min(size_t(frames) * size_t(frameBytes_), room - room % size_t(frameBytes_));
    ring_.write(static_cast<const quint8*>(data), n);
    return qint64(n) / frameBytes_;
}

void SoundFifo::end(PlaybackId id) {
    std::lock_guard lock(mutex_);
    marks_.end(id, ring_.writeAt());
}

void SoundFifo::clear() {
    std::lock_guard lock(mutex_);
    // What position() shows holds where the sound was cut.
    if (const Mark* s = marks_.followed(nowNs())) lastHeard_ = heldLocked(*s);
    marks_.clear();
    events_.clear();
    ring_.dropFrom(ring_.readAt());
}

void SoundFifo::drop(PlaybackId id) {
    std::lock_guard lock(mutex_);
    const Mark* it = marks_.find(id);
    if (!it) return;
    ring_.dropFrom(it->firstByte);
    if (marks_.followed(nowNs()) == it) lastHeard_ = heldLocked(*it);
    marks_.dropFrom(id);
    std::erase_if(events_, [id](const Event& e) { return e.id == id; });
    // The playback before it now ends where it ends, and nothing follows it.
}

bool SoundFifo::busy() const {
    std::lock_guard lock(mutex_);
    return marks_.busy();
}

void SoundFifo::rewindToHeard() {
    std::lock_guard lock(mutex_);
    if (!frameBytes_ || takes_.empty()) return;
    const qint64 now = nowNs();
    // How far the device had got by now, as the clock tells since its last period. What
    // SDL still writes out while it lets the device go is heard twice on a sink that has
    // already passed it on (a null sink's monitor); a sink that can take back what it has
    // not played yet (the usual case) drops it instead.
    const qint64 heard = clock_.heardBy(now);
    // The FIFO byte of the first frame not heard.
    quint64 back = ring_.readAt();
    for (const Take& t : takes_)
        if (heard < t.dev + t.soundFrames) {
            back = t.read + quint64(std::max<qint64>(0, heard - t.dev)) * quint64(frameBytes_);
            break;
        }
    back = std::max(back, ring_.oldestKept());
    if (back >= ring_.readAt()) return;
    ring_.rewindTo(back);
    takes_.clear();
    clock_.restartFromHanded();  // the next device starts from here
    marks_.rewindTo(back, clock_.deviceFrames(), now, frameBytes_);
    std::erase_if(events_, [now](const Event& e) { return e.dueNs > now; });
}

qint64 SoundFifo::deviceFrames() const {
    std::lock_guard lock(mutex_);
    return clock_.deviceFrames();
}

qint64 SoundFifo::starvedFrames() const {
    std::lock_guard lock(mutex_);
    return starved_;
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
    if (qint64(ring_.room()) >= (wakeRoomFrames + reserveFrames_) * frameBytes_) return false;
    hungryRoom_ = wakeRoomFrames;
    return true;
}

void SoundFifo::take(quint8* out, int bytes, quint8 silence) {
    bool wake = false;
    size_t n = 0;
    {
        std::lock_guard lock(mutex_);
        const int fb = std::max(frameBytes_, 1);
        const quint64 readBefore = ring_.readAt();
        const qint64 devBefore = clock_.deviceFrames();
        if (!paused_ && ring_.capacity() > 0) {
            n = std::min(size_t(bytes) - size_t(bytes) % size_t(fb), ring_.queued());
            ring_.read(out, n);
        }
        const qint64 wanted = bytes / fb;
        if (!paused_ && qint64(n) / fb < wanted && marks_.midPlayback()) starved_ += wanted - qint64(n) / fb;
        takes_.push_back(Take{devBefore, readBefore, qint64(n) / fb});
        if (takes_.size() > 16) takes_.pop_front();
        if (frameBytes_) marks_.noteHanded(readBefore, ring_.readAt(), devBefore, frameBytes_);

        const qint64 now = nowNs();
        clock_.periodTaken(now, bytes / fb);
        marks_.findHeard(clock_, events_);
        // Playbacks heard to their end are done with.
        if (const auto done = marks_.dropHeardToEnd(now)) lastHeard_ = Heard{done->id, done->lengthMs, done->lengthMs};
        wake = !events_.empty();
        if (wakeAtDev_ >= 0 && clock_.deviceFrames() >= wakeAtDev_) {
            wakeAtDev_ = -1;
            wake = true;
        }
        if (hungryRoom_ > 0 && qint64(ring_.room()) >= (hungryRoom_ + reserveFrames_) * frameBytes_) {
            hungryRoom_ = 0;
            wake = true;
        }
    }
    std::memset(out + n, silence, size_t(bytes) - n);
    if (wake && wake_) wake_();
}

qint64 SoundFifo::heardMsLocked(const Mark& s, qint64 now) const {
    const int rate = clock_.rate();
    if (s.endHeard && s.endDueNs <= now) return s.lengthMs;
    if (!s.startHeard || s.startDueNs > now || rate <= 0) return s.fromMs;
    // Frames of it handed, less those handed too recently to be heard yet. While paused,
    // the heard timeline holds where the last period left it.
    const qint64 heardUpTo = paused_ ? clock_.heardUpTo() : clock_.heardBy(now);
    const qint64 frames = std::max<qint64>(0, s.handedFrames - std::max<qint64>(0, s.lastHandDev - heardUpTo));
    return std::min(s.lengthMs, s.fromMs + frames * 1000 / rate);
}

SoundFifo::Heard SoundFifo::heldLocked(const Mark& s) const {
    const qint64 ms = heardMsLocked(s, nowNs());
    return Heard{s.id, shown_.id == s.id ? std::max(ms, shown_.positionMs) : ms, s.lengthMs};
}

SoundFifo::Heard SoundFifo::heard() const {
    std::lock_guard lock(mutex_);
    const qint64 now = nowNs();
    const Mark* s = marks_.followed(now);
    if (!s) return lastHeard_;
    // Never back: the clock between two periods may run a little ahead of the device.
    const qint64 ms = heardMsLocked(*s, now);
    if (shown_.id != s->id || ms > shown_.positionMs) shown_ = Heard{s->id, ms, s->lengthMs};
    return shown_;
}

}  // namespace audio
