#include "audio/format_converter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <numeric>

namespace audio {

namespace {

constexpr int kHalfTaps = 32;
// An output takes no more channels than this (kMaxOutputChannels).
constexpr int kMaxChannels = 8;
// Rows of the filter's table made for each place an output frame can fall, at most.
constexpr int kMaxExactPhases = 1024;
constexpr double kKaiserBeta = 7.5;
// Input frames let go of at a time, once behind every tap still needed.
constexpr qint64 kTrimFrames = 4096;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 64 && term > sum * 1e-12; ++k) {
        const double h = x / (2 * k);
        term *= h * h;
        sum += term;
    }
    return sum;
}

float toFloat(const quint8* p, SampleKind kind, qint64 at) {
    switch (kind) {
        case SampleKind::Int16:
            return float(reinterpret_cast<const qint16*>(p)[at]) / 32768.0f;
        case SampleKind::Int32:
            return float(double(reinterpret_cast<const qint32*>(p)[at]) / 2147483648.0);
        case SampleKind::Float32:
            return reinterpret_cast<const float*>(p)[at];
    }
    return 0;
}

void fromFloat(float v, quint8* p, SampleKind kind, qint64 at) {
    switch (kind) {
        case SampleKind::Int16:
            reinterpret_cast<qint16*>(p)[at] = qint16(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
            return;
        case SampleKind::Int32:
            reinterpret_cast<qint32*>(p)[at] =
                qint32(std::llround(std::clamp(double(v) * 2147483648.0, -2147483648.0, 2147483647.0)));
            return;
        case SampleKind::Float32:
            reinterpret_cast<float*>(p)[at] = v;
            return;
    }
}

}  // namespace

// Front left, front right, centre, LFE, back left and right, front left and right of centre,
// back centre, side left and right, then those overhead. The LFE is left out, as mixes to two
// speakers do; channels past those named go to both sides.
std::pair<float, float> stereoShare(int channel) {
    constexpr float kHalf = 0.7071f;  // -3 dB: as loud in the mix as on one side
    static const std::pair<float, float> kShares[] = {
        {1, 0}, {0, 1}, {kHalf, kHalf}, {0, 0}, {1, 0},         {0, 1}, {1, 0}, {0, 1},         {kHalf, kHalf},
        {1, 0}, {0, 1}, {kHalf, kHalf}, {1, 0}, {kHalf, kHalf}, {0, 1}, {1, 0}, {kHalf, kHalf}, {0, 1}};
    return channel < int(std::size(kShares)) ? kShares[channel] : std::pair<float, float>{kHalf, kHalf};
}

void FormatConverter::reset(const AudioFormat& in, const AudioFormat& out) {
    in_ = in;
    out_ = out;
    const int ic = in.channels, oc = out.channels;
    mix_.assign(size_t(ic * oc), 0.0f);
    const auto weight = [&](int o, int i) -> float& { return mix_[size_t(o * ic + i)]; };
    if (ic == oc) {
        for (int c = 0; c < ic; ++c) weight(c, c) = 1;
    } else if (ic == 1) {
        // Mono on the front pair (or the one speaker).
        for (int o = 0; o < std::min(oc, 2); ++o) weight(o, 0) = 1;
    } else if (oc <= 2) {
        // A stereo mix by the speakers' order (mono: the middle of it), as loud as the
        // channels are together.
        float left = 0, right = 0;
        for (int i = 0; i < ic; ++i) {
            const auto [l, r] = stereoShare(i);
            left += l * l;
            right += r * r;
        }
        const float scale = 1.0f / std::sqrt(std::max({left, right, 1.0f}));
        for (int i = 0; i < ic; ++i) {
            const auto [l, r] = stereoShare(i);
            if (oc == 1) {
                weight(0, i) = (l + r) * 0.5f * scale;
            } else {
                weight(0, i) = l * scale;
                weight(1, i) = r * scale;
            }
        }
    } else {
        // Channel for channel where both have it; what the output lacks goes to its front pair.
        for (int i = 0; i < ic; ++i) {
            if (i < oc) {
                weight(i, i) = 1;
            } else {
                weight(0, i) = stereoShare(i).first;
                weight(1, i) = stereoShare(i).second;
            }
        }
    }
    sameRate_ = in.rate == out.rate;
    history_.clear();
    inFrames_ = 0;
    made_ = 0;
    outLimit_ = 0;
    finished_ = false;
    half_ = 0;
    base_ = 0;
    if (!sameRate_) {
        buildTable();
        // Silence before the first frame, for the taps that reach back past it.
        base_ = -half_;
        history_.assign(size_t(half_ * oc), 0.0f);
    }
}

void FormatConverter::buildTable() {
    // Going down, the filter cuts at the output's half rate: as many taps at that rate, spread
    // over as many more input frames.
    const double ratio = std::max(1.0, double(in_.rate) / out_.rate);
    half_ = int(std::ceil(kHalfTaps * ratio));
    // Where the rates share a large divisor (44.1 and 48 kHz: 300), the output frames fall on
    // few places between two input frames (160): a row for each, and none between them.
    const int divisor = std::gcd(in_.rate, out_.rate);
    exact_ = out_.rate / divisor <= kMaxExactPhases;
    phases_ = exact_ ? out_.rate / divisor : half_ <= 2 * kHalfTaps ? 256 : 64;
    // The transition band the window leaves (Kaiser's estimate from its attenuation and
    // length), made to end at the lower rate's half.
    const double attenuation = kKaiserBeta / 0.1102 + 8.7;
    const double transition = (attenuation - 8) / (2.285 * 2 * std::numbers::pi * (2 * kHalfTaps - 1));
    const double cutoff = (0.5 - transition / 2) / ratio;  // in cycles per input frame
    const int taps = 2 * half_;
    table_.assign(size_t((phases_ + 1) * taps), 0.0f);
    const double i0Beta = besselI0(kKaiserBeta);
    for (int p = 0; p <= phases_; ++p) {
        const double frac = double(p) / phases_;
        float* row = &table_[size_t(p * taps)];
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const double x = j - half_ + 1 - frac;
            const double u = x / half_;
            if (std::abs(u) >= 1) continue;
            const double arg = 2 * std::numbers::pi * cutoff * x;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            const double h = 2 * cutoff * sinc * besselI0(kKaiserBeta * std::sqrt(1 - u * u)) / i0Beta;
            row[j] = float(h);
            sum += h;
        }
        // Unity gain at every phase: no ripple on a steady level.
        for (int j = 0; j < taps; ++j) row[j] = float(row[j] / sum);
    }
}

void FormatConverter::put(const quint8* data, qint64 frames) {
    if (frames <= 0 || finished_) return;
    const int ic = in_.channels, oc = out_.channels;
    const size_t at = history_.size();
    history_.resize(at + size_t(frames * oc), 0.0f);
    float* into = history_.data() + at;
    for (qint64 f = 0; f < frames; ++f) {
        for (int o = 0; o < oc; ++o) {
            float v = 0;
            const float* w = &mix_[size_t(o * ic)];
            for (int i = 0; i < ic; ++i)
                if (w[i] != 0) v += w[i] * toFloat(data, in_.kind, f * ic + i);
            into[f * oc + o] = v;
        }
    }
    inFrames_ += frames;
}

void FormatConverter::finish() {
    if (finished_) return;
    outLimit_ = sameRate_ ? inFrames_ : inFrames_ * out_.rate / in_.rate;
    if (!sameRate_) history_.resize(history_.size() + size_t((half_ + 1) * out_.channels), 0.0f);
    finished_ = true;
}

qint64 FormatConverter::lastComputable() const {
    if (sameRate_) return inFrames_;
    if (finished_) return outLimit_;
    // Output frame k needs input up to floor(k * in / out) + half_.
    const qint64 reach = inFrames_ - half_;
    if (reach <= 0) return 0;
    return (reach * out_.rate + in_.rate - 1) / in_.rate;
}

qint64 FormatConverter::available() const { return std::max<qint64>(lastComputable() - made_, 0); }

qint64 FormatConverter::get(quint8* out, qint64 maxFrames) {
    const qint64 n = std::min(maxFrames, available());
    if (n <= 0) return 0;
    const int oc = out_.channels;
    if (sameRate_) {
        const float* from = history_.data() + (made_ - base_) * oc;
        for (qint64 s = 0; s < n * oc; ++s) fromFloat(from[s], out, out_.kind, s);
    } else {
        const int taps = 2 * half_;
        for (qint64 f = 0; f < n; ++f) {
            const qint64 k = made_ + f;
            const qint64 pos = k * in_.rate;
            const qint64 frame = pos / out_.rate;
            const float* from = history_.data() + (frame - half_ + 1 - base_) * oc;
            float acc[kMaxChannels] = {};
            if (exact_) {
                const float* w = &table_[size_t(pos % out_.rate * phases_ / out_.rate * taps)];
                if (oc == 2) {
                    // Two sums a side, so that one addition need not wait for the last (taps
                    // is even).
                    float l0 = 0, l1 = 0, r0 = 0, r1 = 0;
                    for (int j = 0; j < taps; j += 2) {
                        l0 += w[j] * from[2 * j];
                        r0 += w[j] * from[2 * j + 1];
                        l1 += w[j + 1] * from[2 * j + 2];
                        r1 += w[j + 1] * from[2 * j + 3];
                    }
                    acc[0] = l0 + l1;
                    acc[1] = r0 + r1;
                } else {
                    for (int j = 0; j < taps; ++j)
                        for (int c = 0; c < oc; ++c) acc[c] += w[j] * from[j * oc + c];
                }
                for (int c = 0; c < oc; ++c) fromFloat(acc[c], out, out_.kind, f * oc + c);
                continue;
            }
            const double phase = double(pos % out_.rate) / out_.rate * phases_;
            const int p = std::min(int(phase), phases_ - 1);
            const float t = float(phase - p);
            const float* a = &table_[size_t(p * taps)];
            const float* b = a + taps;
            if (oc == 2) {
                // The usual case, in one pass the compiler keeps in registers.
                float left = 0, right = 0;
                for (int j = 0; j < taps; ++j) {
                    const float w = a[j] + t * (b[j] - a[j]);
                    left += w * from[2 * j];
                    right += w * from[2 * j + 1];
                }
                acc[0] = left;
                acc[1] = right;
            } else {
                for (int j = 0; j < taps; ++j) {
                    const float w = a[j] + t * (b[j] - a[j]);
                    for (int c = 0; c < oc; ++c) acc[c] += w * from[j * oc + c];
                }
            }
            for (int c = 0; c < oc; ++c) fromFloat(acc[c], out, out_.kind, f * oc + c);
        }
    }
    made_ += n;
    // What no later frame reaches is let go.
    const qint64 needed = sameRate_ ? made_ : made_ * in_.rate / out_.rate - half_ + 1;
    if (needed - base_ >= kTrimFrames) {
        history_.erase(history_.begin(), history_.begin() + qsizetype((needed - base_) * oc));
        base_ = needed;
    }
    return n;
}

}  // namespace audio
