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
#include <vector>

#include "audio/sndfile_reasons.h"
#include "audio/wav_view.h"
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

// Bytes of one sample as a file that stores its samples as they are holds them; 0 for codecs.
int storedBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_ULAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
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

// A fresh block decoder starts with an empty state, and its sound differs from what decoding
// from the start gives until that state has filled again (GSM 6.10: up to 17 blocks in
// trials). A start this many blocks ahead of the frame wanted costs a few hundred
// microseconds.
constexpr qint64 kSettleBlocks = 32;

}  // namespace

int bytesPerSample(SampleKind kind) { return kind == SampleKind::Int16 ? 2 : 4; }

WavDecoder::WavDecoder() : layout_(std::make_unique<WaveLayout>()) {}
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
            error_ =
                QStringLiteral("ファイルのある場所から応答がありません（%1）: %2").arg(qt_error_string(looked), shown);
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
    decoded_ = 0;
    return openAt(0);
}

bool WavDecoder::openAt(qint64 base) {
    const QString shown = QDir::toNativeSeparators(path_);
    SF_INFO info{};
    SNDFILE* f = nullptr;
    std::unique_ptr<WaveView> view;
    bool viewed = false;
    qint64 realLength = 0;
    *layout_ = WaveLayout{};
    if (std::FILE* bytes = openBytes(path_)) {
        view = std::make_unique<WaveView>();
        view->file = bytes;
        view->realLength = realLength = lengthOf(bytes);
        *layout_ = WaveLayout::read(bytes, realLength);
        const qint64 skip = base > 0 ? skipBytes(base) : 0;
        // The bytes of sound there are, and what a last block cut short lacks.
        const qint64 dataLength =
            layout_->toTheEnd ? realLength - layout_->dataAt
                              : std::min<qint64>(layout_->dataSize, std::max<qint64>(realLength - layout_->dataAt, 0));
        const qint64 pad = cutBlockPadding(*layout_, dataLength, &cutFrames_);
        const QByteArray lead = base == 0 ? mpegLengthHeader(*layout_, bytes, dataLength) : QByteArray();
        viewed = skip > 0 || layout_->zeroSize || pad > 0 || !lead.isEmpty();
        if (skip < 0) {
            error_ = QStringLiteral("再生位置に移動できません: %1").arg(shown);
            return false;
        }
        if (viewed && seekBytes(bytes, 0)) {
            view->sizeFieldAt = layout_->sizeFieldAt;
            // The largest size there is, which libsndfile reads as "to the end of the file", or
            // the bytes the view holds.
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
            f = sf_open_virtual(WaveView::io(), SFM_READ, &info, view.get());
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

    // Frames are placed by the header's block size only where it is the one libsndfile reads by.
    if (layout_->stored() && layout_->blockAlign != info.channels * storedBytes(info.format)) layout_->blockAlign = 0;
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
