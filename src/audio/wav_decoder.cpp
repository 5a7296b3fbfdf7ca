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
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/sndfile_reasons.h"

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

std::FILE* openBytes(const QString& path) {
#ifdef _WIN32
    return _wfopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), L"rb");
#else
    return std::fopen(QFile::encodeName(path).constData(), "rbe");  // e: not handed to children
#endif
}

bool seekBytes(std::FILE* f, qint64 to) {
#ifdef _WIN32
    return _fseeki64(f, to, SEEK_SET) == 0;
#else
    return fseeko(f, off_t(to), SEEK_SET) == 0;
#endif
}

quint32 le32(const unsigned char* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (quint32(b[3]) << 24); }

// Whether 8 bytes look like the header of a chunk that fits in the file: a printable name and a
// size within what is left.
bool looksLikeChunk(const unsigned char* b, qint64 left) {
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7e) return false;
    return le32(b + 4) <= quint64(left);
}

// Where the size field of a RIFF WAVE file's data chunk says 0 while sound follows it (the
// header of a recording that was cut off before it was finished): the field's offset, else -1.
// Only the top level's chunk headers are read, as far as the data chunk.
qint64 zeroDataSizeField(std::FILE* f, qint64 length) {
    unsigned char head[12];
    if (!seekBytes(f, 0) || std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    qint64 at = 12;
    for (int chunks = 0; chunks < 64 && at + 8 <= length; ++chunks) {
        unsigned char chunk[8];
        if (!seekBytes(f, at) || std::fread(chunk, 1, 8, f) != 8) return -1;
        const quint32 size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) != 0) {
            at += 8 + qint64(size) + (size & 1);
            continue;
        }
        const qint64 after = at + 8;
        if (size != 0 || after >= length) return -1;
        // An empty data chunk followed by other chunks is a file without sound, as it says.
        unsigned char next[8];
        if (after + 8 <= length && seekBytes(f, after) && std::fread(next, 1, 8, f) == 8 &&
            looksLikeChunk(next, length - after - 8))
            return -1;
        return at + 4;
    }
    return -1;
}

}  // namespace

// The file as libsndfile reads it through its virtual I/O, the data chunk's size of 0 read as
// the largest there is, which libsndfile takes as "to the end of the file".
struct WavDecoder::ZeroSizeSource {
    std::FILE* file = nullptr;
    qint64 length = 0;
    qint64 sizeField = -1;
    qint64 pos = 0;

    ~ZeroSizeSource() {
        if (file) std::fclose(file);
    }

    static sf_count_t getLength(void* self) { return static_cast<ZeroSizeSource*>(self)->length; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto* s = static_cast<ZeroSizeSource*>(self);
        const qint64 to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->pos + offset : s->length + offset;
        if (to < 0 || !seekBytes(s->file, to)) return -1;
        s->pos = to;
        return to;
    }
    static sf_count_t read(void* into, sf_count_t count, void* self) {
        auto* s = static_cast<ZeroSizeSource*>(self);
        const qint64 got = qint64(std::fread(into, 1, size_t(std::max<sf_count_t>(count, 0)), s->file));
        auto* bytes = static_cast<unsigned char*>(into);
        for (qint64 i = std::max(s->pos, s->sizeField); i < std::min(s->pos + got, s->sizeField + 4); ++i)
            bytes[i - s->pos] = 0xff;
        s->pos += got;
        return got;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<ZeroSizeSource*>(self)->pos; }
};

int bytesPerSample(SampleKind kind) { return kind == SampleKind::Int16 ? 2 : 4; }

WavDecoder::WavDecoder() = default;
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
#ifndef _WIN32
        // A share that stopped answering is not a missing file: the file may well be there.
        const int looked = ::access(QFile::encodeName(path).constData(), F_OK) == 0 ? 0 : errno;
        if (looked != 0 && looked != ENOENT && looked != ENOTDIR && looked != ELOOP) {
            error_ = QStringLiteral("ファイルのある場所から応答がありません（%1）: %2").arg(qt_error_string(looked), shown);
            return false;
        }
#endif
        error_ = QStringLiteral("ファイルが見つかりません: %1").arg(shown);
        return false;
    }
    if (!fi.isFile()) {
        error_ = QStringLiteral("ファイルではありません: %1").arg(shown);
        return false;
    }

    path_ = path;
    return openFile();
}

bool WavDecoder::openFile() {
    const QString shown = QDir::toNativeSeparators(path_);
    SF_INFO info{};
    SNDFILE* f = nullptr;
    if (std::FILE* bytes = openBytes(path_)) {
        auto source = std::make_unique<ZeroSizeSource>();
        source->file = bytes;
        source->length = std::fseek(bytes, 0, SEEK_END) == 0 ? qint64(
#ifdef _WIN32
                                                                  _ftelli64(bytes)
#else
                                                                  ftello(bytes)
#endif
                                                                      )
                                                            : 0;
        source->sizeField = zeroDataSizeField(bytes, source->length);
        if (source->sizeField >= 0 && seekBytes(bytes, 0)) {
            static SF_VIRTUAL_IO io{&ZeroSizeSource::getLength, &ZeroSizeSource::seek, &ZeroSizeSource::read,
                                    &ZeroSizeSource::write, &ZeroSizeSource::tell};
            f = sf_open_virtual(&io, SFM_READ, &info, source.get());
            if (f) source_ = std::move(source);
        }
    }
    if (!f && !source_) f = openForReading(path_, &info);
    if (!f) {
        error_ = QStringLiteral("WAV ファイルとして読み込めません: %1\n%2").arg(shown, sndfileReason(sf_strerror(nullptr)));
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
        source_.reset();
        error_ = bad;
        return false;
    }

    file_ = f;
    format_ = AudioFormat{info.samplerate, info.channels, kindFor(info.format)};
    frames_ = std::max<qint64>(0, info.frames);
    seekable_ = info.seekable != 0;
    pos_ = 0;
    return true;
}

void WavDecoder::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    source_.reset();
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
    if (frame == pos_) return true;
    if (seekable_ && sf_seek(file_, frame, SEEK_SET) >= 0) {
        pos_ = frame;
        return true;
    }
    // No seeking in this format: decode forward, from the start when the frame lies behind.
    if (frame < pos_) {
        const AudioFormat kept = format_;
        const qint64 length = frames_;
        sf_close(file_);
        file_ = nullptr;
        source_.reset();
        if (!openFile() || !(format_ == kept) || frames_ != length) {
            close();
            if (error_.isEmpty())
                error_ = QStringLiteral("再生中にファイルが変わりました: %1").arg(QDir::toNativeSeparators(path_));
            return false;
        }
    }
    return skipTo(frame);
}

bool WavDecoder::skipTo(qint64 frame) {
    constexpr qint64 kPiece = 4096;
    std::vector<char> scratch(size_t(kPiece * format_.frameBytes()));
    while (pos_ < frame) {
        if (read(scratch.data(), std::min(kPiece, frame - pos_)) == 0) break;  // the file gives out: at its end
    }
    return true;
}

}  // namespace audio
