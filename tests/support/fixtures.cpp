#include "support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1  // sf_wchar_open: names beyond the ANSI code page
#endif
#include <sndfile.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

namespace fixtures {

QString makeLibraryFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    library::createDatabase(path, kPassword);
    return path;
}

std::unique_ptr<library::LibraryDb> openFreshLibrary(const QTemporaryDir& dir) {
    return library::LibraryDb::open(makeLibraryFile(dir), kPassword);
}

bool writeSamples(const QString& path, qint64 frames, int rate, int channels,
                  const std::function<short(qint64 frame, int channel)>& sample, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
#ifdef _WIN32
    SNDFILE* f = sf_wchar_open(reinterpret_cast<LPCWSTR>(path.utf16()), SFM_WRITE, &info);
#else
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
#endif
    if (!f) return false;
    const qint64 chunk = 4096;
    std::vector<short> buf(static_cast<size_t>(chunk * channels));
    bool ok = true;
    for (qint64 done = 0; done < frames && ok;) {
        const qint64 n = std::min(chunk, frames - done);
        for (qint64 i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buf[static_cast<size_t>(i * channels + c)] = sample(done + i, c);
        ok = sf_writef_short(f, buf.data(), n) == n;
        done += n;
    }
    sf_close(f);
    return ok;
}

bool writeWav(const QString& path, qint64 frames, int rate, int channels, int format) {
    return writeSamples(
        path, frames, rate, channels,
        [](qint64 i, int c) { return static_cast<short>((i * 7 + c * 100) % 2000 - 1000); }, format);
}

bool writeIndexedWav(const QString& path, qint64 frames, int rate, int channels, int tag, qint64 first) {
    return writeSamples(path, frames, rate, channels, [=](qint64 i, int c) {
        return static_cast<short>(c == 0 ? indexValue(first + i) : tag * 100 + c);
    });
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

std::vector<qint16> readSamples16(const QString& path) {
    const QByteArray bytes = readBytes(path);
    std::vector<qint16> out(static_cast<size_t>(bytes.size()) / 2);
    memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

}  // namespace fixtures
