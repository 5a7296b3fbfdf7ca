#include "audio/format_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using audio::AudioFormat;
using audio::FormatConverter;
using audio::SampleKind;

namespace {

// Runs `in` (interleaved float frames of format `from`) through a converter, put and taken in
// uneven pieces, and returns what came out as floats.
std::vector<float> convert(const std::vector<float>& in, const AudioFormat& from, const AudioFormat& to) {
    FormatConverter c;
    c.reset(from, to);
    std::vector<float> out;
    std::vector<quint8> piece;
    const qint64 frames = qint64(in.size()) / from.channels;
    qint64 put = 0;
    for (int round = 0; !c.done(); ++round) {
        const qint64 n = std::min<qint64>(frames - put, 100 + round * 37 % 900);
        c.put(reinterpret_cast<const quint8*>(in.data() + put * from.channels), n);
        put += n;
        if (put == frames) c.finish();
        piece.resize(size_t((50 + round * 53 % 1100) * to.frameBytes()));
        const qint64 got = c.get(piece.data(), qint64(piece.size()) / to.frameBytes());
        for (qint64 s = 0; s < got * to.channels; ++s) {
            switch (to.kind) {
                case SampleKind::Int16:
                    out.push_back(float(reinterpret_cast<const qint16*>(piece.data())[s]) / 32768.0f);
                    break;
                case SampleKind::Int32:
                    out.push_back(float(double(reinterpret_cast<const qint32*>(piece.data())[s]) / 2147483648.0));
                    break;
                case SampleKind::Float32:
                    out.push_back(reinterpret_cast<const float*>(piece.data())[s]);
                    break;
            }
        }
        if (round > 100000) break;
    }
    EXPECT_TRUE(c.done());
    return out;
}

// A tone below both rates' half comes out at the new rate with its length and on the input's
// timeline (as the tone itself would be sampled at the new rate); one above the output's half
// (going down) is filtered out rather than folded back into what is heard.
TEST(FormatConverter, ARateChangeKeepsTheToneInPlaceAndLetsNoToneFoldBack) {
    struct Case {
        const char* what;
        int from, to;
        double hz;
        bool heard;
    };
    const Case cases[] = {
        {"cd_to_48k", 44100, 48000, 1000, true},
        {"48k_to_cd", 48000, 44100, 9000, true},
        {"22k_to_48k_near_the_top", 22050, 48000, 8800, true},
        {"1k_to_48k", 1000, 48000, 300, true},
        {"96k_to_cd", 96000, 44100, 15000, true},
        {"384k_to_8k", 384000, 8000, 3000, true},
        {"96k_to_cd_above_its_half", 96000, 44100, 30000, false},
        {"48k_to_8k_above_its_half", 48000, 8000, 6000, false},
        {"384k_to_8k_far_above", 384000, 8000, 100000, false},
        // Rates with no large common divisor: output frames fall anywhere between two input
        // frames (a file of a few hertz reaches the converter at such a rate).
        {"1001_to_48k", 1001, 48000, 300, true},
        {"96001_to_cd", 96001, 44100, 15000, true},
        {"96001_to_cd_above_its_half", 96001, 44100, 30000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AudioFormat from{c.from, 1, SampleKind::Float32}, to{c.to, 1, SampleKind::Float32};
        const qint64 frames = c.from / 4 + 7;
        std::vector<float> in(static_cast<size_t>(frames));
        const auto tone = [&](double seconds) { return 0.5 * std::sin(2 * std::numbers::pi * c.hz * seconds); };
        for (qint64 i = 0; i < frames; ++i) in[size_t(i)] = float(tone(double(i) / c.from));
        const std::vector<float> out = convert(in, from, to);
        ASSERT_EQ(qint64(out.size()), frames * c.to / c.from);
        // Away from both ends, where the filter reaches past the sound.
        const qint64 edge = 64 * std::max(1, c.from / c.to) * c.to / c.from + 64;
        double worst = 0;
        for (qint64 k = edge; k < qint64(out.size()) - edge; ++k) {
            const double want = c.heard ? tone(double(k) / c.to) : 0.0;
            worst = std::max(worst, std::abs(double(out[size_t(k)]) - want));
        }
        EXPECT_LT(worst, 0.5 * 1e-3) << "more than 60 dB below the tone";
    }
}

// Channels are mixed or spread and samples change kind: full scale stays full scale, what
// goes past it is held there, the centre is on both sides.
TEST(FormatConverter, ChannelsAndSampleKindsChangeAtTheSameRate) {
    struct Case {
        const char* what;
        int inChannels;
        SampleKind inKind;
        std::vector<float> frame;  // one input frame
        int outChannels;
        SampleKind outKind;
        std::vector<float> want;  // its output frame
    };
    const Case cases[] = {
        {"mono_to_stereo", 1, SampleKind::Int16, {-1.0f}, 2, SampleKind::Float32, {-1.0f, -1.0f}},
        {"stereo_to_mono", 2, SampleKind::Float32, {0.5f, -0.25f}, 1, SampleKind::Int16, {0.125f}},
        {"past_full_scale_held",
         2,
         SampleKind::Float32,
         {1.5f, -1.5f},
         2,
         SampleKind::Int16,
         {32767 / 32768.0f, -1.0f}},
        {"centre_of_six_on_both_sides",
         6,
         SampleKind::Int32,
         {0, 0, 0.5f, 0, 0, 0},
         2,
         SampleKind::Float32,
         {0.5f * 0.7071f / std::sqrt(2.5f), 0.5f * 0.7071f / std::sqrt(2.5f)}},
        {"stereo_onto_six", 2, SampleKind::Int16, {0.5f, -0.5f}, 6, SampleKind::Int32, {0.5f, -0.5f, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The input frame in its own kind, repeated.
        const AudioFormat from{44100, c.inChannels, c.inKind}, to{44100, c.outChannels, c.outKind};
        constexpr int kFrames = 300;
        std::vector<quint8> in(size_t(kFrames * from.frameBytes()));
        for (int f = 0; f < kFrames; ++f)
            for (int ch = 0; ch < c.inChannels; ++ch) {
                const qint64 s = qint64(f) * c.inChannels + ch;
                const double v = c.frame[size_t(ch)];
                if (c.inKind == SampleKind::Int16)
                    reinterpret_cast<qint16*>(in.data())[s] = qint16(std::clamp(v * 32768.0, -32768.0, 32767.0));
                else if (c.inKind == SampleKind::Int32)
                    reinterpret_cast<qint32*>(in.data())[s] =
                        qint32(std::clamp(v * 2147483648.0, -2147483648.0, 2147483647.0));
                else
                    reinterpret_cast<float*>(in.data())[s] = float(v);
            }
        FormatConverter conv;
        conv.reset(from, to);
        conv.put(in.data(), kFrames);
        conv.finish();
        std::vector<quint8> out(size_t(kFrames * to.frameBytes()));
        ASSERT_EQ(conv.get(out.data(), kFrames), kFrames);
        EXPECT_TRUE(conv.done());
        qint64 wrong = 0;
        for (int f = 0; f < kFrames; ++f)
            for (int ch = 0; ch < c.outChannels; ++ch) {
                const qint64 s = qint64(f) * c.outChannels + ch;
                const double got =
                    c.outKind == SampleKind::Int16   ? reinterpret_cast<const qint16*>(out.data())[s] / 32768.0
                    : c.outKind == SampleKind::Int32 ? reinterpret_cast<const qint32*>(out.data())[s] / 2147483648.0
                                                     : reinterpret_cast<const float*>(out.data())[s];
                if (std::abs(got - c.want[size_t(ch)]) > 1e-4) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
