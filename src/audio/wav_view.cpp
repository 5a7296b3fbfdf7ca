#include "audio/wav_view.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace audio {

namespace {

#ifndef _WIN32
// Read ahead as a file is opened: the header and the first of the sound.
constexpr qint64 kHeadBytes = 256 * 1024;
#endif

quint32 le32(const unsigned char* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (quint32(b[3]) << 24); }
int le16(const unsigned char* b) { return b[0] | (b[1] << 8); }

// Whether 8 bytes look like the header of a chunk that fits in the file: a printable name and a
// size within what is left.
bool looksLikeChunk(const unsigned char* b, qint64 left) {
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7e) return false;
    return le32(b + 4) <= quint64(left);
}

// One MPEG audio layer III frame header.
struct MpegFrame {
    int version = 0;  // 1, 2, or 25 (2.5)
    bool mono = false;
    int bytes = 0;
    int samples = 0;
};

std::optional<MpegFrame> mpegLayer3Frame(const unsigned char* h) {
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || ((h[1] >> 1) & 3) != 1) return std::nullopt;
    static const int kRatesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRatesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kHz[] = {44100, 48000, 32000, 0};
    const int versionBits = (h[1] >> 3) & 3;
    if (versionBits == 1) return std::nullopt;
    MpegFrame f;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    const int kbps = (f.version == 1 ? kRatesV1 : kRatesV2)[h[2] >> 4];
    const int hz = kHz[(h[2] >> 2) & 3] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    if (kbps == 0 || hz == 0) return std::nullopt;  // free format, or damaged
    f.mono = (h[3] >> 6) == 3;
    f.samples = f.version == 1 ? 1152 : 576;
    f.bytes = f.samples / 8 * kbps * 1000 / hz + ((h[2] >> 1) & 1);
    return f;
}

// Where a layer III frame's side information ends: a Xing or Info header starts there.
int sideInfoEnd(const MpegFrame& f) { return 4 + (f.version == 1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17)); }

// A frame of no sound that tells a decoder how many frames follow (the Xing header), in the
// format of the stream's first frame `h`.
QByteArray xingFrame(const unsigned char* h, quint32 frames) {
    unsigned char head[4] = {h[0], quint8(h[1] | 1), quint8(h[2] & 0x0d), h[3]};  // no CRC, no padding
    // The lowest bitrate whose frame holds the header.
    std::optional<MpegFrame> f;
    for (int index = 1; index < 15; ++index) {
        head[2] = quint8((head[2] & 0x0f) | (index << 4));
        f = mpegLayer3Frame(head);
        if (f && f->bytes >= sideInfoEnd(*f) + 12) break;
    }
    if (!f) return {};
    QByteArray b(f->bytes, '\0');
    std::memcpy(b.data(), head, 4);
    char* x = b.data() + sideInfoEnd(*f);
    std::memcpy(x, "Xing", 4);
    x[7] = 1;  // the frame count follows
    for (int i = 0; i < 4; ++i) x[8 + i] = char(frames >> (8 * (3 - i)));
    return b;
}

sf_count_t viewLength(void* self) { return static_cast<WaveView*>(self)->length(); }
sf_count_t viewSeek(sf_count_t offset, int whence, void* self) {
    auto* v = static_cast<WaveView*>(self);
    const qint64 to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? v->pos + offset : v->length() + offset;
    if (to < 0) return -1;
    v->pos = to;
    return to;
}
sf_count_t viewRead(void* into, sf_count_t count, void* self) {
    auto* v = static_cast<WaveView*>(self);
    auto* out = static_cast<unsigned char*>(into);
    qint64 done = 0;
    while (done < count && v->pos < v->length()) {
        // The header as it is, then the sound from past what is skipped, the padding, and
        // what follows the sound.
        const qint64 leadEnd = v->dataAt + v->lead.size();
        qint64 end = v->length(), real = v->pos + v->skip - v->pad - v->lead.size();
        if (v->pos < v->dataAt)
            end = v->dataAt, real = v->pos;
        else if (v->pos < leadEnd)
            end = leadEnd, real = -1;
        else if (v->pos < v->padAt)
            end = std::min(end, v->padAt), real = v->pos + v->skip - v->lead.size();
        else if (v->pos < v->padAt + v->pad)
            end = v->padAt + v->pad, real = -1;
        const qint64 n = std::min<qint64>(count - done, end - v->pos);
        if (real < 0) {
            if (v->pos < leadEnd)
                std::memcpy(out + done, v->lead.constData() + (v->pos - v->dataAt), size_t(n));
            else
                std::memset(out + done, 0, size_t(n));
            v->pos += n;
            done += n;
            continue;
        }
        if (real != v->realPos && !seekBytes(v->file, real)) break;
        const qint64 got = qint64(std::fread(out + done, 1, size_t(n), v->file));
        v->realPos = real + got;
        if (v->sizeFieldAt >= 0)
            for (qint64 i = std::max(v->pos, v->sizeFieldAt); i < std::min(v->pos + got, v->sizeFieldAt + 4); ++i)
                out[done + i - v->pos] = (unsigned char)(v->sizeValue >> (8 * (i - v->sizeFieldAt)));
        v->pos += got;
        done += got;
        if (got < n) break;
    }
    return done;
}
sf_count_t viewWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t viewTell(void* self) { return static_cast<WaveView*>(self)->pos; }

}  // namespace

std::FILE* openBytes(const QString& path, int* errorNumber, qint64* length) {
    *errorNumber = 0;
    *length = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), L"rb");
    if (!f) {
        *errorNumber = errno;
        return nullptr;
    }
    *length = lengthOf(f);
    return f;
#else
    // Without O_NONBLOCK a named pipe would hold the open until something writes to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *errorNumber = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *errorNumber = S_ISREG(st.st_mode) ? errno : kNotRegular;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* f = flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        *errorNumber = errno;
        ::close(fd);
        return nullptr;
    }
    readSoon(f, 0, kHeadBytes);
    *length = qint64(st.st_size);
    return f;
#endif
}

bool seekBytes(std::FILE* f, qint64 to) {
#ifdef _WIN32
    return _fseeki64(f, to, SEEK_SET) == 0;
#else
    return fseeko(f, off_t(to), SEEK_SET) == 0;
#endif
}

qint64 lengthOf(std::FILE* f) {
#ifdef _WIN32
    struct _stat64 st {};
    return _fstat64(_fileno(f), &st) == 0 ? qint64(st.st_size) : 0;
#else
    struct stat st {};
    return ::fstat(fileno(f), &st) == 0 ? qint64(st.st_size) : 0;
#endif
}

void readSoon(std::FILE* f, qint64 from, qint64 bytes) {
#ifdef _WIN32
    Q_UNUSED(f);
    Q_UNUSED(from);
    Q_UNUSED(bytes);
#else
    // The system reads no more ahead than its read-ahead window at a time (128 KiB on a FUSE
    // share): asked piece by piece, the pieces are read side by side.
    constexpr qint64 kPiece = 128 * 1024;
    for (qint64 at = std::max<qint64>(from, 0); at < from + bytes; at += kPiece)
        ::posix_fadvise(fileno(f), off_t(at), off_t(std::min(kPiece, from + bytes - at)), POSIX_FADV_WILLNEED);
#endif
}

WaveLayout WaveLayout::read(std::FILE* f, qint64 length) {
    WaveLayout l;
    unsigned char head[12];
    if (!seekBytes(f, 0) || std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return l;
    qint64 at = 12;
    for (int chunks = 0; chunks < 64 && at + 8 <= length; ++chunks) {
        unsigned char chunk[8];
        if (!seekBytes(f, at) || std::fread(chunk, 1, 8, f) != 8) return WaveLayout{};
        const quint32 size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[20]{};
            const size_t want = std::min<size_t>(size, sizeof fmt);
            if (std::fread(fmt, 1, want, f) != want) return WaveLayout{};
            const int tag = l.formatTag = le16(fmt);
            l.channels = le16(fmt + 2);
            l.byteRate = le32(fmt + 8);
            l.blockAlign = le16(fmt + 12);
            // PCM, float, A-law, mu-law and the extensible form store samples as they are.
            const bool asStored = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xfffe;
            l.samplesPerBlock = !asStored && want >= 20 && le16(fmt + 16) >= 2 ? le16(fmt + 18) : 0;
            if (!asStored && l.samplesPerBlock == 0) l.blockAlign = 0;  // a codec this cannot place
        }
        if (std::memcmp(chunk, "data", 4) != 0) {
            at += 8 + qint64(size) + (size & 1);
            continue;
        }
        l.sizeFieldAt = at + 4;
        l.dataAt = at + 8;
        l.dataSize = size;
        if (size == 0xffffffff) l.toTheEnd = true;
        if (size == 0 && l.dataAt < length) {
            // An empty data chunk followed by other chunks is a file without sound, as it says.
            unsigned char next[8];
            const bool chunkFollows = l.dataAt + 8 <= length && seekBytes(f, l.dataAt) &&
                                      std::fread(next, 1, 8, f) == 8 && looksLikeChunk(next, length - l.dataAt - 8);
            l.toTheEnd = l.zeroSize = !chunkFollows;
        }
        return l;
    }
    WaveLayout none;
    none.formatTag = l.formatTag;
    return none;
}

SF_VIRTUAL_IO* WaveView::io() {
    static SF_VIRTUAL_IO io{&viewLength, &viewSeek, &viewRead, &viewWrite, &viewTell};
    return &io;
}

qint64 cutBlockPadding(const WaveLayout& l, qint64 dataLength, qint64* lacking) {
    *lacking = 0;
    // MS ADPCM: a block begins with 7 bytes a channel that hold its first 2 frames; each byte
    // after them holds two samples.
    if (l.formatTag != 2 || !l.known() || l.samplesPerBlock <= 2 || l.channels <= 0) return 0;
    const qint64 left = dataLength % l.blockAlign;
    if (left < 7 * l.channels) return 0;
    const qint64 frames = 2 + (left - 7 * l.channels) * 2 / l.channels;
    if (frames >= l.samplesPerBlock) return 0;
    *lacking = l.samplesPerBlock - frames;
    return l.blockAlign - left;
}

QByteArray mpegLengthHeader(const WaveLayout& l, std::FILE* bytes, qint64 dataLength) {
    // MPEG layer III inside WAV: libsndfile's decoder takes the length from a Xing or Info
    // header, and without one guesses it from the first frame's bitrate, and reads no further
    // than that guess: a stream whose bitrate varies plays short, or shows too long a total.
    // The frames are counted here, and a header saying how many goes before them.
    constexpr qint64 kMostBytes = 64 << 20;  // no longer than this is walked (about an hour)
    if (l.formatTag != 0x55 || l.dataAt < 0 || dataLength < 40 || dataLength > kMostBytes) return {};
    unsigned char head[40];
    if (!seekBytes(bytes, l.dataAt) || std::fread(head, 1, sizeof head, bytes) != sizeof head) return {};
    const auto first = mpegLayer3Frame(head);
    if (!first || first->bytes < sideInfoEnd(*first) + 4) return {};
    const unsigned char* tag = head + sideInfoEnd(*first);
    if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0 || std::memcmp(head + 36, "VBRI", 4) == 0)
        return {};  // the stream says its length itself
    // Header by header; the stream's own buffer reads ahead.
    qint64 frames = 0, at = 0;
    while (at + 4 <= dataLength) {
        unsigned char h[4];
        if (!seekBytes(bytes, l.dataAt + at) || std::fread(h, 1, 4, bytes) != 4) break;
        const auto f = mpegLayer3Frame(h);
        if (!f || f->version != first->version || at + f->bytes > dataLength) break;
        at += f->bytes;
        ++frames;
    }
    // Something else than a stream of frames: left to libsndfile as it is.
    if (at + 8 * 1024 < dataLength) return {};
    return xingFrame(head, quint32(frames));
}

}  // namespace audio
