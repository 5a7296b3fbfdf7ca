#pragma once
#include "audio/wav_decoder.h"

namespace audio {

// Lowest rate an output is opened at. A file below it (1 Hz, 100 Hz: no device takes those,
// and a device period at such a rate would last minutes) is converted to kConvertedRate.
constexpr int kMinOutputRate = 8000;
constexpr int kConvertedRate = 48000;

// The format an output opens for a file of format f: its own where it can.
inline AudioFormat outputFormatFor(const AudioFormat& f) {
    if (f.rate >= kMinOutputRate) return f;
    return AudioFormat{kConvertedRate, f.channels, f.kind};
}

}  // namespace audio
