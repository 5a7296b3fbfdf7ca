#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "library/librarydb.h"

namespace fixtures {

inline const QString kPassword = QStringLiteral("test-pass-1");

// A fresh, empty library file in dir, keyed with kPassword; returns its path.
QString makeLibraryFile(const QTemporaryDir& dir, const QString& name = QStringLiteral("data.mdb"));
// The same, opened.
std::unique_ptr<library::LibraryDb> openFreshLibrary(const QTemporaryDir& dir);

// Writes a WAV file of the given length made of a quiet ramp; format is a libsndfile
// SF_FORMAT_* value (WAV | PCM_16 when 0). Returns false when libsndfile refuses it.
bool writeWav(const QString& path, qint64 frames, int rate = 44100, int channels = 2, int format = 0);
// Milliseconds to frames at a rate.
inline qint64 framesFor(qint64 ms, int rate) { return ms * rate / 1000; }

// Writes raw bytes to a file.
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

}  // namespace fixtures
