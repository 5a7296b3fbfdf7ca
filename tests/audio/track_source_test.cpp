#include "audio/track_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "audio/output_format.h"
#include "support/fixtures.h"

using audio::AudioFormat;
using audio::TrackSource;

namespace {

// A file at a rate no device takes comes out at the output's rate with its length, each of its
// frames where it belongs: runs of frames (single frames far below a device's rate) are loud
// and positive and loud and negative by turns, so the middle of each run's stretch of output
// says which run it came from.
TEST(TrackSource, AFileFarBelowAnyDevicesRateComesOutAtTheOutputsRateFrameForFrame) {
    for (const int rate : {1, 3, 7, 10, 999, 5512}) {
        SCOPED_TRACE(rate);
        QTemporaryDir dir;
        const QString path = dir.filePath("low.wav");
        const qint64 frames = std::max(5, rate / 3);
        const qint64 run = rate >= 1000 ? rate / 100 : 1;
        ASSERT_TRUE(fixtures::writeSamples(path, frames, rate, 2,
                                           [run](qint64 i, int) { return short(i / run % 2 ? 8000 : -8000); }));
        TrackSource source;
        ASSERT_TRUE(source.open(path)) << source.errorText().toStdString();
        const AudioFormat device = audio::outputFormatFor(source.fileFormat());
        ASSERT_TRUE(source.start(0, device)) << source.errorText().toStdString();
        std::vector<qint16> all;
        std::vector<quint8> piece;
        for (int guard = 0; guard < 100000 && !source.atEnd(); ++guard) {
            source.produce(piece, 1000 + guard % 700);
            const auto* s = reinterpret_cast<const qint16*>(piece.data());
            all.insert(all.end(), s, s + piece.size() / 2);
        }
        ASSERT_TRUE(source.atEnd());
        const qint64 want = frames * device.rate / rate;
        EXPECT_EQ(qint64(all.size() / 2), want);
        qint64 wrong = 0;
        for (qint64 i = 0; (i + 1) * run <= frames; ++i) {
            const qint64 middle = (i * 2 + 1) * run * device.rate / (2 * rate);
            if (middle >= qint64(all.size() / 2)) break;
            const int sign = i % 2 ? 1 : -1;
            if (all[size_t(middle * 2)] * sign < 4000 || all[size_t(middle * 2 + 1)] * sign < 4000) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A file of more channels than an output takes comes out as a stereo mix: each channel on its
// side of the speakers' order, the centre on both, and never past full scale however loud all
// are.
TEST(TrackSource, MoreChannelsThanAnOutputTakesComeOutAsAStereoMix) {
    struct Case {
        const char* what;
        int channels, format;
        short (*sample)(qint64 frame, int channel);
        bool leftPositive, rightPositive;
    };
    const Case cases[] = {
        {"front_left_and_right_of_twelve", 12, SF_FORMAT_PCM_16,
         [](qint64, int c) { return short(c == 0   ? 8000
                                          : c == 1 ? -8000
                                                   : 0); }, true, false},
        {"centre_of_thirty_two_24_bit", 32, SF_FORMAT_PCM_24, [](qint64, int c) { return short(c == 2 ? 8000 : 0); },
         true, true},
        {"all_nine_at_full_scale", 9, SF_FORMAT_PCM_16, [](qint64, int) { return short(32767); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("wide.wav");
        ASSERT_TRUE(fixtures::writeSamples(path, 4410, 44100, c.channels, c.sample, SF_FORMAT_WAV | c.format));
        TrackSource source;
        ASSERT_TRUE(source.open(path)) << source.errorText().toStdString();
        const AudioFormat mixed{44100, 2, audio::SampleKind::Float32};
        EXPECT_EQ(source.fileFormat(), mixed);
        ASSERT_TRUE(source.start(50, audio::outputFormatFor(source.fileFormat())));
        std::vector<quint8> piece;
        std::vector<float> all;
        while (!source.atEnd()) {
            source.produce(piece, 1000);
            const auto* f = reinterpret_cast<const float*>(piece.data());
            all.insert(all.end(), f, f + piece.size() / 4);
        }
        ASSERT_EQ(all.size(), size_t(2 * (4410 - 2205)));
        qint64 wrong = 0;
        for (size_t i = 0; i < all.size(); i += 2) {
            const float l = all[i], r = all[i + 1];
            if ((l > 0.01f) != c.leftPositive || (r > 0.01f) != c.rightPositive || std::abs(l) > 1.0f ||
                std::abs(r) > 1.0f || std::abs(std::abs(l) - std::abs(r)) > 1e-4f)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
