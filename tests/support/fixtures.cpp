#include "support/fixtures.h"

#include <sndfile.h>

#include <QFile>
#include <vector>

namespace fixtures {

QString makeLibraryFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    library::createDatabase(path, kPassword);
    return path;
}

std::unique_ptr<library::LibraryDb> openFreshLibrary(const QTemporaryDir& dir) {
    return library::LibraryDb::open(makeLibraryFile(dir), library::connectString(kPassword));
}

bool writeWav(const QString& path, qint64 frames, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const qint64 chunk = 4096;
    std::vector<short> buf(static_cast<size_t>(chunk * channels));
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min(chunk, frames - done);
        for (qint64 i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buf[static_cast<size_t>(i * channels + c)] = static_cast<short>(((done + i) * 7 + c * 100) % 2000 - 1000);
        sf_writef_short(f, buf.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fixtures
