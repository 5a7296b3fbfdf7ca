#include "audio/track_source.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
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

}  // namespace
