#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "library/librarydb.h"

namespace fixtures {

inline const QString kPassword = QStringLiteral("test-pass-1");

// A fresh, empty library file in dir, keyed with kPassword; returns its path.
QString makeLibraryFile(const QTemporaryDir& dir, const QString& name = QStringLiteral("data.mdb"));
// The same, opened.
std::unique_ptr<library::LibraryDb> openFreshLibrary(const QTemporaryDir& dir);

// Writes a 16-bit WAV file (or another libsndfile SF_FORMAT_* when format is set) whose sample
// for each frame and channel comes from `sample`. False when libsndfile refuses it.
bool writeSamples(const QString& path, qint64 frames, int rate, int channels,
                  const std::function<short(qint64 frame, int channel)>& sample, int format = 0);

// Writes a WAV file of the given length made of a quiet ramp; format is a libsndfile
// SF_FORMAT_* value (WAV | PCM_16 when 0). Returns false when libsndfile refuses it.
bool writeWav(const QString& path, qint64 frames, int rate = 44100, int channels = 2, int format = 0);
// Milliseconds to frames at a rate.
inline qint64 framesFor(qint64 ms, int rate) { return ms * rate / 1000; }

// Frames that carry their own index, so that what reaches a device can be checked to the
// frame: channel 0 holds 1 + (first + i) % kIndexSpan (never 0), every other channel c
// holds tag * 100 + c (never 0 either). 16-bit PCM.
constexpr int kIndexSpan = 30000;
bool writeIndexedWav(const QString& path, qint64 frames, int rate, int channels, int tag, qint64 first = 0);
// The value channel 0 of indexed frame i holds.
inline int indexValue(qint64 i) { return int(1 + i % kIndexSpan); }

// A WAV header (PCM, 16-bit) claiming any rate and channel count, followed by dataBytes
// of zeros; for files libsndfile opens but a device cannot take.
QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes, quint16 bits = 16);

// Writes raw bytes to a file.
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// A raw recording of 16-bit samples (a disk driver's output, a sink's monitor); empty when unreadable.
std::vector<qint16> readSamples16(const QString& path);

}  // namespace fixtures
