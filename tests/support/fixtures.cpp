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
                buf[static_cast<size_t>(i * channels + c)] =
                    static_cast<short>(((done + i) * 7 + c * 100) % 2000 - 1000);
        sf_writef_short(f, buf.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

bool writeIndexedWav(const QString& path, qint64 frames, int rate, int channels, int tag, qint64 first) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> buf(static_cast<size_t>(frames * channels));
    for (qint64 i = 0; i < frames; ++i) {
        buf[static_cast<size_t>(i * channels)] = static_cast<short>(indexValue(first + i));
        for (int c = 1; c < channels; ++c)
            buf[static_cast<size_t>(i * channels + c)] = static_cast<short>(tag * 100 + c);
    }
    const bool ok = sf_writef_short(f, buf.data(), frames) == frames;
    sf_close(f);
    return ok;
}

QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes, quint16 bits) {
    QByteArray h;
    const auto u32 = [&h](quint32 v) {
        for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&h](quint16 v) {
        h.append(char(v & 0xff));
        h.append(char(v >> 8));
    };
    const quint16 block = quint16(channels * (bits / 8));
    h.append("RIFF");
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * block);
    u16(block);
    u16(bits);
    h.append("data");
    u32(dataBytes);
    h.append(QByteArray(int(dataBytes), '\0'));
    return h;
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
