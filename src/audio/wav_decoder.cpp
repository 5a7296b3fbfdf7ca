#include "audio/wav_decoder.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1  // sf_wchar_open
#endif
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace audio {

namespace {

// More channels than this is a damaged header rather than a real recording.
constexpr int kMaxChannels = 32;

SNDFILE* openForReading(const QString& path, SF_INFO* info) {
#ifdef _WIN32
    // The 8-bit API would go through the ANSI code page and lose Japanese names.
    return sf_wchar_open(QDir::toNativeSeparators(path).toStdWString().c_str(), SFM_READ, info);
#else
    return sf_open(QFile::encodeName(path).constData(), SFM_READ, info);
#endif
}

bool isWaveContainer(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
        return true;
    default:
        return false;
    }
}

// The widest kind that holds the file's samples as they are stored.
SampleKind kindFor(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return SampleKind::Int32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return SampleKind::Float32;
    default:  // 8/16-bit PCM, A-law, mu-law and the ADPCM family are 16-bit at most
        return SampleKind::Int16;
    }
}

// True when the file is there but this user may not read it, or not reach it (a folder on
// the way cannot be searched).
bool accessDenied(const QString& path) {
#ifdef _WIN32
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_RDONLY | _O_BINARY);
    if (fd >= 0) {
        _close(fd);
        return false;
    }
    return errno == EACCES;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
#endif
}

}  // namespace

int bytesPerSample(SampleKind kind) { return kind == SampleKind::Int16 ? 2 : 4; }

WavDecoder::~WavDecoder() { close(); }

bool WavDecoder::open(const QString& path) {
    close();
    error_.clear();
    if (path.isEmpty()) {
        error_ = QStringLiteral("ファイル名が指定されていません。");
        return false;
    }
    const QFileInfo fi(path);
    const QString shown = QDir::toNativeSeparators(path);
    if ((!fi.exists() || !fi.isReadable()) && accessDenied(path)) {
        error_ = QStringLiteral("ファイルを読み取れません（アクセスが拒否されました）: %1").arg(shown);
        return false;
    }
    if (!fi.exists()) {
        error_ = QStringLiteral("ファイルが見つかりません: %1").arg(shown);
        return false;
    }
    if (!fi.isFile()) {
        error_ = QStringLiteral("ファイルではありません: %1").arg(shown);
        return false;
    }

    SF_INFO info{};
    SNDFILE* f = openForReading(path, &info);
    if (!f) {
        error_ = QStringLiteral("WAV ファイルとして読み込めません: %1（%2）")
                     .arg(shown, QString::fromLocal8Bit(sf_strerror(nullptr)));
        return false;
    }
    QString bad;
    if (!isWaveContainer(info.format))
        bad = QStringLiteral("WAV 形式のファイルではありません: %1").arg(shown);
    else if (info.channels <= 0 || info.channels > kMaxChannels)
        bad = QStringLiteral("チャンネル数が不正です（%1）: %2").arg(info.channels).arg(shown);
    else if (info.samplerate <= 0)
        bad = QStringLiteral("サンプリング周波数が不正です（%1）: %2").arg(info.samplerate).arg(shown);
    if (!bad.isEmpty()) {
        sf_close(f);
        error_ = bad;
        return false;
    }

    file_ = f;
    format_ = AudioFormat{info.samplerate, info.channels, kindFor(info.format)};
    frames_ = std::max<qint64>(0, info.frames);
    pos_ = 0;
    return true;
}

void WavDecoder::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    format_ = AudioFormat{};
    frames_ = 0;
    pos_ = 0;
}

qint64 WavDecoder::read(void* buffer, qint64 frames) {
    if (!file_ || frames <= 0) return 0;
    sf_count_t got = 0;
    switch (format_.kind) {
    case SampleKind::Int16:
        got = sf_readf_short(file_, static_cast<short*>(buffer), frames);
        break;
    case SampleKind::Int32:
        got = sf_readf_int(file_, static_cast<int*>(buffer), frames);
        break;
    case SampleKind::Float32:
        got = sf_readf_float(file_, static_cast<float*>(buffer), frames);
        break;
    }
    got = std::max<sf_count_t>(0, got);
    pos_ += got;
    return got;
}

bool WavDecoder::seek(qint64 frame) {
    if (!file_) return false;
    frame = std::clamp<qint64>(frame, 0, frames_);
    if (sf_seek(file_, frame, SEEK_SET) < 0) return false;
    pos_ = frame;
    return true;
}

}  // namespace audio
