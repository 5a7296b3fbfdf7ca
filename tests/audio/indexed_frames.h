#pragma once
// Checks on captured 16-bit output of tracks written by fixtures::writeIndexedWav().
#include <gtest/gtest.h>

#include <QtGlobal>
#include <vector>

#include "support/fixtures.h"

struct Track {
    int rate, channels, tag;
    qint64 frames;
    qint64 first = 0;  // index of its first frame
    int level = 0;     // when set: every sample is this level instead (a track to be converted)
};

// Writes t to path: indexed frames, or its level.
inline bool writeTrack(const QString& path, const Track& t) {
    if (t.level == 0) return fixtures::writeIndexedWav(path, t.frames, t.rate, t.channels, t.tag, t.first);
    return fixtures::writeSamples(path, t.frames, t.rate, t.channels, [&t](qint64, int) { return short(t.level); });
}

// The first frame of track t that is not unchanged at frame `at` of out (channels wide);
// -1 when all of them are.
inline qint64 firstWrong(const std::vector<qint16>& out, int channels, qint64 at, const Track& t) {
    for (qint64 i = 0; i < t.frames; ++i) {
        const size_t base = size_t((at + i) * channels);
        if (base + size_t(channels) > out.size()) return i;
        if (out[base] != fixtures::indexValue(t.first + i)) return i;
        for (int c = 1; c < channels; ++c)
            if (out[base + size_t(c)] != t.tag * 100 + c) return i;
    }
    return -1;
}

// Frames of silence before the first sound.
inline qint64 leadingSilence(const std::vector<qint16>& out, int channels) {
    qint64 f = 0;
    while (size_t((f + 1) * channels) <= out.size() && out[size_t(f * channels)] == 0) ++f;
    return f;
}

// The first frame at or after `from` that is track t's first frame; -1 when none is.
inline qint64 findStart(const std::vector<qint16>& out, int channels, qint64 from, const Track& t) {
    for (qint64 f = from; size_t((f + 1) * channels) <= out.size(); ++f) {
        const size_t base = size_t(f * channels);
        if (out[base] == fixtures::indexValue(t.first) && (channels < 2 || out[base + 1] == t.tag * 100 + 1)) return f;
    }
    return -1;
}

// Frames in [from, to) that are silent in every channel.
inline qint64 silentFrames(const std::vector<qint16>& out, int channels, qint64 from, qint64 to) {
    qint64 n = 0;
    for (qint64 f = from; f < to; ++f) {
        bool silent = true;
        for (int c = 0; c < channels; ++c) silent &= out[size_t(f * channels + c)] == 0;
        n += silent;
    }
    return n;
}

// Frames in [from, to) with a channel below `level`.
inline qint64 framesBelow(const std::vector<qint16>& out, int channels, qint64 from, qint64 to, int level) {
    qint64 n = 0;
    for (qint64 f = from; f < to; ++f) {
        bool below = false;
        for (int c = 0; c < channels; ++c) below |= out[size_t(f * channels + c)] < level;
        n += below;
    }
    return n;
}

// After a 44.1 kHz stereo track ending at frame `from` of out: `converted` frames of a
// track converted into that format, none of them silent, then track c whole.
inline void expectConvertedThenWhole(const std::vector<qint16>& out, qint64 from, qint64 converted, const Track& c) {
    const qint64 to = findStart(out, 2, from, c);
    ASSERT_GE(to, 0) << "the third track never came";
    EXPECT_EQ(firstWrong(out, 2, to, c), -1) << "the third track came whole";
    EXPECT_NEAR(double(to - from), double(converted), 1.0) << "frames of the converted track";
    EXPECT_EQ(silentFrames(out, 2, from, to), 0) << "silent frames inside the converted track";
}

// Where each heard frame of a track came from: its index in the file, unwrapped; -1 where
// the frame is not of the track (silence, another track).
inline std::vector<qint64> heardIndexes(const std::vector<qint16>& out, int tag) {
    std::vector<qint64> heard;
    qint64 wraps = 0, last = -1;
    for (size_t f = 0; f * 2 + 1 < out.size(); ++f) {
        if (out[f * 2 + 1] != tag * 100 + 1) {
            heard.push_back(-1);
            continue;
        }
        qint64 index = wraps + out[f * 2] - 1;
        if (last >= 0 && index < last - fixtures::kIndexSpan / 2) {  // channel 0 counts round
            wraps += fixtures::kIndexSpan;
            index += fixtures::kIndexSpan;
        }
        heard.push_back(index);
        last = index;
    }
    return heard;
}

// Of the frames of one track heard in order: how many were skipped and how many heard again.
struct Continuity {
    qint64 first = -1, last = -1, skipped = 0, repeated = 0;
    QString jumps;  // " expected->heard" at each frame out of turn
};
inline Continuity continuity(const std::vector<qint64>& heard) {
    Continuity c;
    qint64 expected = -1;
    for (const qint64 index : heard) {
        if (index < 0) continue;
        if (c.first < 0) c.first = index;
        if (expected >= 0 && index > expected) c.skipped += index - expected;
        if (expected >= 0 && index < expected) c.repeated += expected - index;
        if (expected >= 0 && index != expected) c.jumps += QStringLiteral(" %1->%2").arg(expected).arg(index);
        expected = index + 1;
        c.last = index;
    }
    return c;
}
