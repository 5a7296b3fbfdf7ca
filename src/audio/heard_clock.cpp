#include "audio/heard_clock.h"

#include <algorithm>
#include <chrono>

namespace audio {

void HeardClock::attachDevice(qint64 latencyFrames) {
    latencyFrames_ = latencyFrames;
    callbacks_ = 0;
    pace_.reset();
    heardUpTo_ = deviceFrames_;
}

void HeardClock::periodTaken(qint64 now, qint64 frames) {
    deviceFrames_ += frames;
    // What was handed `latency` frames before the device's pace puts now is being heard.
    ++callbacks_;
    heardUpTo_ = std::clamp(pace_.taken(now, deviceFrames_, rate_, latencyFrames_), heardUpTo_, deviceFrames_);
    lastTakeNs_ = now;
    lastTakeFrames_ = frames;
}

qint64 HeardClock::heardBy(qint64 now) const {
    if (!runsBetweenPeriods()) return heardUpTo_;
    const double since = std::chrono::duration<double>(std::chrono::nanoseconds(now - lastTakeNs_)).count();
    return heardUpTo_ + std::clamp<qint64>(qint64(since * rate_), 0, lastTakeFrames_);
}

qint64 HeardClock::heardByNextPeriod() const { return heardUpTo_ + (runsBetweenPeriods() ? lastTakeFrames_ : 0); }

qint64 HeardClock::dueNs(qint64 dev) const {
    return lastTakeNs_ + (rate_ > 0 ? std::max<qint64>(0, dev - heardUpTo_) * 1000000000 / rate_ : 0);
}

}  // namespace audio
