#pragma once
#include <QtGlobal>
#include <chrono>

namespace audio {

// Now, as the outputs time their reports: ns on the steady clock. Every moment the outputs
// keep (periods taken, reports due, timing asked of the server) is one of these.
inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace audio
