#include "audio/wav_decoder.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1  // sf_wchar_open
#endif
#include <fcntl.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "audio/sndfile_reasons.h"
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace audio {

namespace {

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
int le16(const unsigned char* b) { return b[0] | (b[1] << 8); }

qint64 lengthOf(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
#ifdef _WIN32
    return qint64(_ftelli64(f));
#else
    return qint64(ftello(f));
#endif
}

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

// A fresh block decoder starts with an empty state, and its sound differs from what decoding
// from the start gives until that state has filled again (GSM 6.10: up to 17 blocks in
// trials). A start this many blocks ahead of the frame wanted costs a few hundred
// microseconds.
constexpr qint64 kSettleBlocks = 32;

}  // namespace

// Where a RIFF WAVE file keeps its sound, from the top level's chunk headers up to the data
// chunk (at most 64 of them).
struct WavDecoder::Layout {
    qint64 sizeFieldAt = -1;  // the data chunk's size field; -1: not a RIFF WAVE file as far as seen
    qint64 dataAt = -1;       // its first byte
    quint32 dataSize = 0;
    // The size says 0 while sound follows it (the header of a recording cut off before it was
    // finished), or the largest there is: the sound runs to the end of the file.
    bool toTheEnd = false;
    bool zeroSize = false;
    int formatTag = -1;       // the fmt chunk's; -1: none seen
    int channels = 0;
    int blockAlign = 0;       // bytes of a block; of a frame, where the samples are stored as they are
    int samplesPerBlock = 0;  // frames of a block of a block codec (ADPCM, GSM 6.10); 0 otherwise

    bool known() const { return dataAt >= 0 && blockAlign > 0; }
    bool stored() const { return known() && samplesPerBlock == 0; }

    static Layout read(std::FILE* f, qint64 length) {
        Layout l;
        unsigned char head[12];
        if (!seekBytes(f, 0) || std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
            std::memcmp(head + 8, "WAVE", 4) != 0)
            return l;
        qint64 at = 12;
        for (int chunks = 0; chunks < 64 && at + 8 <= length; ++chunks) {
            unsigned char chunk[8];
            if (!seekBytes(f, at) || std::fread(chunk, 1, 8, f) != 8) return Layout{};
            const quint32 size = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                unsigned char fmt[20]{};
                const size_t want = std::min<size_t>(size, sizeof fmt);
                if (std::fread(fmt, 1, want, f) != want) return Layout{};
                const int tag = l.formatTag = le16(fmt);
                l.channels = le16(fmt + 2);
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
        Layout none;
        none.formatTag = l.formatTag;
        return none;
    }
};

// The file as libsndfile reads it through its virtual I/O: the data chunk's size field says
// sizeValue, and the first `skip` bytes of the sound are left out, so that libsndfile starts
// part-way through the sound as if at its start (where it cannot seek, or past the 4 GiB
// a RIFF size can say); `pad` zero bytes at padAt make a last block that was cut short whole,
// which libsndfile would leave out.
struct WavDecoder::View {
    std::FILE* file = nullptr;
    qint64 realLength = 0;
    qint64 sizeFieldAt = -1;
    quint32 sizeValue = 0;
    qint64 dataAt = 0;
    qint64 skip = 0;
    qint64 padAt = std::numeric_limits<qint64>::max();
    qint64 pad = 0;
    QByteArray lead;      // bytes put before the sound
    qint64 pos = 0;       // as libsndfile sees the file
    qint64 realPos = -1;  // where the file is

    ~View() {
        if (file) std::fclose(file);
    }
    qint64 length() const { return realLength - skip + pad + lead.size(); }

    static sf_count_t getLength(void* self) { return static_cast<View*>(self)->length(); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto* v = static_cast<View*>(self);
        const qint64 to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? v->pos + offset : v->length() + offset;
        if (to < 0) return -1;
        v->pos = to;
        return to;
    }
    static sf_count_t read(void* into, sf_count_t count, void* self) {
        auto* v = static_cast<View*>(self);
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
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<View*>(self)->pos; }
};

int bytesPerSample(SampleKind kind) { return kind == SampleKind::Int16 ? 2 : 4; }

WavDecoder::WavDecoder() : layout_(std::make_unique<Layout>()) {}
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

    path_ = path;
    decoded_ = 0;
    return openAt(0);
}

bool WavDecoder::openAt(qint64 base) {
    const QString shown = QDir::toNativeSeparators(path_);
    SF_INFO info{};
    SNDFILE* f = nullptr;
    std::unique_ptr<View> view;
    bool viewed = false;
    qint64 realLength = 0;
    *layout_ = Layout{};
    if (std::FILE* bytes = openBytes(path_)) {
        view = std::make_unique<View>();
        view->file = bytes;
        view->realLength = realLength = lengthOf(bytes);
        *layout_ = Layout::read(bytes, realLength);
        const qint64 skip = base > 0 ? skipBytes(base) : 0;
        // The bytes of sound there are, and what a last block cut short lacks.
        const qint64 dataLength =
            layout_->toTheEnd ? realLength - layout_->dataAt
                              : std::min<qint64>(layout_->dataSize, std::max<qint64>(realLength - layout_->dataAt, 0));
        const qint64 pad = cutBlockPadding(dataLength, &cutFrames_);
        const QByteArray lead = base == 0 ? mpegFrameCount(bytes, dataLength) : QByteArray();
        viewed = skip > 0 || layout_->zeroSize || pad > 0 || !lead.isEmpty();
        if (skip < 0) {
            error_ = QStringLiteral("再生位置に移動できません: %1").arg(shown);
            return false;
        }
        if (viewed && seekBytes(bytes, 0)) {
            view->sizeFieldAt = layout_->sizeFieldAt;
            // Read as "to the end of the file" by libsndfile.
            view->sizeValue = layout_->toTheEnd            ? 0xffffffff
                              : pad > 0 || !lead.isEmpty() ? quint32(dataLength - skip + pad + lead.size())
                                                           : layout_->dataSize - quint32(skip);
            view->lead = lead;
            view->dataAt = layout_->dataAt;
            view->skip = skip;
            if (pad > 0) {
                view->padAt = layout_->dataAt + lead.size() + dataLength - skip;
                view->pad = pad;
            }
            static SF_VIRTUAL_IO io{&View::getLength, &View::seek, &View::read, &View::write, &View::tell};
            f = sf_open_virtual(&io, SFM_READ, &info, view.get());
        }
    }
    if (!f && !viewed) f = openForReading(path_, &info);
    if (!f) {
        // An encoding libsndfile does not decode is said as such, not as the damage it takes it for.
        const QString encoding = layout_->formatTag >= 0 ? unsupportedEncoding(layout_->formatTag) : QString();
        error_ = QStringLiteral("WAV ファイルとして読み込めません: %1\n%2")
                     .arg(shown, encoding.isEmpty() ? sndfileReason(sf_strerror(nullptr)) : encoding);
        return false;
    }
    QString bad;
    if (!isWaveContainer(info.format))
        bad = QStringLiteral("WAV 形式のファイルではありません: %1").arg(shown);
    else if (info.channels <= 0)
        bad = QStringLiteral("チャンネル数が不正です（%1）: %2").arg(info.channels).arg(shown);
    else if (info.channels > kMaxFileChannels)
        bad = QStringLiteral("%1 チャンネルの音声は再生できません（%2 チャンネルまで）: %3")
                  .arg(info.channels)
                  .arg(kMaxFileChannels)
                  .arg(shown);
    else if (info.samplerate <= 0)
        bad = QStringLiteral("サンプリング周波数が不正です（%1）: %2").arg(info.samplerate).arg(shown);
    if (!bad.isEmpty()) {
        sf_close(f);
        error_ = bad;
        return false;
    }

    file_ = f;
    view_ = viewed ? std::move(view) : nullptr;
    format_ = AudioFormat{info.samplerate, info.channels, kindFor(info.format)};
    base_ = base;
    handleFrames_ = std::max<qint64>(0, info.frames);
    frames_ = base + handleFrames_;
    // The padded last block holds only what was there before the cut.
    if (viewed && view_->pad > 0) frames_ = std::max<qint64>(frames_ - cutFrames_, 0);
    // libsndfile reads no more than a RIFF size can say (4 GiB); the rest is read by starting
    // it again past that (read()).
    if (layout_->toTheEnd && layout_->stored())
        frames_ = std::max(frames_, (realLength - layout_->dataAt) / layout_->blockAlign);
    seekable_ = info.seekable != 0;
    pos_ = base;
    return true;
}

qint64 WavDecoder::skipBytes(qint64 base) const {
    if (!layout_->known()) return -1;
    if (layout_->stored()) return base * layout_->blockAlign;
    if (base % layout_->samplesPerBlock != 0) return -1;
    return base / layout_->samplesPerBlock * layout_->blockAlign;
}

QByteArray WavDecoder::mpegFrameCount(std::FILE* bytes, qint64 dataLength) const {
    // MPEG layer III inside WAV: libsndfile's decoder takes the length from a Xing or Info
    // header, and without one guesses it from the first frame's bitrate, and reads no further
    // than that guess: a stream whose bitrate varies plays short, or shows too long a total.
    // The frames are counted here, and a header saying how many goes before them.
    const Layout& l = *layout_;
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

qint64 WavDecoder::cutBlockPadding(qint64 dataLength, qint64* lacking) const {
    *lacking = 0;
    // MS ADPCM: a block begins with 7 bytes a channel that hold its first 2 frames; each byte
    // after them holds two samples.
    const Layout& l = *layout_;
    if (l.formatTag != 2 || !l.known() || l.samplesPerBlock <= 2 || l.channels <= 0) return 0;
    const qint64 left = dataLength % l.blockAlign;
    if (left < 7 * l.channels) return 0;
    const qint64 frames = 2 + (left - 7 * l.channels) * 2 / l.channels;
    if (frames >= l.samplesPerBlock) return 0;
    *lacking = l.samplesPerBlock - frames;
    return l.blockAlign - left;
}

qint64 WavDecoder::restartPoint(qint64 frame) const {
    if (!layout_->known()) return 0;
    if (layout_->stored()) return frame;
    // Some blocks ahead, for the decoder's state to settle; an even number of blocks keeps the
    // parity of the data size, which decides whether a pad byte follows it.
    const qint64 block = std::max<qint64>(frame / layout_->samplesPerBlock - kSettleBlocks, 0) & ~qint64(1);
    return block * layout_->samplesPerBlock;
}

bool WavDecoder::reopenAt(qint64 base) {
    const AudioFormat kept = format_;
    const qint64 length = frames_;
    closeHandle();
    // The same sound as before, or the file has changed.
    if (openAt(base) && format_ == kept && (frames_ == length || (layout_->toTheEnd && layout_->stored()))) {
        frames_ = length;
        return true;
    }
    closeHandle();
    if (base > 0 && openAt(0) && format_ == kept && frames_ == length) return true;  // from the start, then
    close();
    if (error_.isEmpty())
        error_ = QStringLiteral("再生中にファイルが変わりました: %1").arg(QDir::toNativeSeparators(path_));
    return false;
}

void WavDecoder::closeHandle() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    view_.reset();
}

void WavDecoder::close() {
    closeHandle();
    format_ = AudioFormat{};
    frames_ = 0;
    pos_ = 0;
    base_ = 0;
    handleFrames_ = 0;
}

qint64 WavDecoder::readHandle(void* buffer, qint64 frames) {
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
    decoded_ += got;
    return got;
}

qint64 WavDecoder::read(void* buffer, qint64 frames) {
    if (!file_) return 0;
    frames = std::min(frames, frames_ - pos_);
    auto* out = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < frames) {
        const qint64 got = readHandle(out + done * format_.frameBytes(), frames - done);
        done += got;
        pos_ += got;
        if (done == frames) break;
        // Where libsndfile stops at what a RIFF size can say while the sound runs on, it goes
        // on from here as if that were the start.
        const bool sizeLimit = layout_->toTheEnd && layout_->stored() && pos_ >= base_ + handleFrames_;
        if (!sizeLimit || !reopenAt(pos_) || handleFrames_ == 0) break;
    }
    return done;
}

bool WavDecoder::seek(qint64 frame) {
    if (!file_) return false;
    frame = std::clamp<qint64>(frame, 0, frames_);
    if (frame == pos_) return true;
    const qint64 inHandle = frame - base_;
    if (seekable_ && inHandle >= 0 && inHandle <= handleFrames_ && sf_seek(file_, inHandle, SEEK_SET) >= 0) {
        pos_ = frame;
        return true;
    }
    // From the nearest point libsndfile can start at, or from here when the frame lies a
    // little ahead; the frames up to it are decoded and dropped.
    const qint64 restart = restartPoint(frame);
    if ((frame < pos_ || pos_ < restart) && !reopenAt(restart)) return false;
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
