#pragma once
#include <QtGlobal>
#include <algorithm>
#include <array>

namespace audio {

// When an output device hears its frames, told from the moments it takes its periods.
//
// A sound server asks for more sound in pieces of its own size, and SDL takes the next
// period once the server has asked for all of the one before: each period is taken late by
// up to a piece (about 20 ms on PulseAudio), never early. Timing the reports from one
// period's moment moves them by where that period fell among the pieces; the earliest of
// the last few periods, against the frames handed, is the server's own pace.
//
// Not thread-safe: HeardClock calls it, under SoundFifo's lock.
class DevicePace {
public:
    // Periods remembered: enough for the pieces' offset to run through most of its range at
    // 20-ms pieces and 186-ms periods; few enough to follow a device that falls behind.
    static constexpr int kPeriods = 32;

    // A new device: nothing known of its pace.
    void reset() { count_ = 0; }

    // A period was taken at nowNs, after which `handed` frames have been handed to the device
    // at `rate`; a frame is heard `latency` frames after the moment the pace puts on its
    // handing. Returns the frames heard by nowNs (before any were handed: negative).
    qint64 taken(qint64 nowNs, qint64 handed, int rate, qint64 latency) {
        if (rate <= 0) return handed - latency;
        // Frames to ns and back, split so that the products never overflow.
        const qint64 handedNs = handed / rate * kNs + handed % rate * kNs / rate;
        const qint64 pace = nowNs - handedNs;
        // Later than any piece could make it: the device fell behind (an underrun, a stalled
        // server), and what it hears now runs that much later. Its earlier pace no longer holds.
        if (count_ > 0 &&
            pace - *std::min_element(paces_.begin(), paces_.begin() + std::min(count_, kPeriods)) > kFellBehindNs)
            count_ = 0;
        paces_[size_t(count_ % kPeriods)] = pace;
        ++count_;
        const auto known = paces_.begin() + std::min(count_, kPeriods);
        const qint64 since = nowNs - *std::min_element(paces_.begin(), known);
        return since / kNs * rate + since % kNs * rate / kNs - latency;
    }

private:
    static constexpr qint64 kNs = 1000000000;
    static constexpr qint64 kFellBehindNs = 40000000;  // two of PulseAudio's pieces
    // Per period: when it was taken, less the time the frames handed up to its end last.
    std::array<qint64, kPeriods> paces_{};
    int count_ = 0;
};

}  // namespace audio
