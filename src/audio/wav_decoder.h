#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <memory>

struct sf_private_tag;

namespace audio {
struct WaveLayout;
struct WaveView;
}  // namespace audio

namespace audio {

// How samples come out of the decoder and go into the output, unchanged.
enum class SampleKind {
    Int16,    // 8/16-bit PCM and the 16-bit codecs (A-law, mu-law, ADPCM)
    Int32,    // 24/32-bit PCM; 24-bit values arrive shifted left by 8
    Float32,  // float and double files
};

int bytesPerSample(SampleKind kind);

// The most channels a file may have to be played (mixed down where the output takes fewer).
constexpr int kMaxFileChannels = 32;

struct AudioFormat {
    int rate = 0;
    int channels = 0;
    SampleKind kind = SampleKind::Int16;

    int frameBytes() const { return channels * bytesPerSample(kind); }
    bool operator==(const AudioFormat&) const = default;
};

// Reads a WAV file a piece at a time over libsndfile; nothing is kept beyond the
// caller's buffer, so long files cost no memory.
//
// Real files libsndfile does not take as they are: a recording cut off before its header was
// finished (a recorder killed, a writer to a pipe) says its data is 0 bytes long, and is read to
// the end of the file, as one whose data runs past the end is, past 4 GiB too; in a format
// libsndfile cannot seek in (GSM 6.10), libsndfile is started afresh a little ahead of the frame
// wanted, as if the sound began there, and decodes forward to it; and the last block of MS ADPCM,
// when the encoder wrote only part of it, is read as far as it goes.
class WavDecoder {
public:
    WavDecoder();
    ~WavDecoder();
    WavDecoder(const WavDecoder&) = delete;
    WavDecoder& operator=(const WavDecoder&) = delete;

    // Opens path for reading, closing any file open before. On failure nothing is open
    // and errorText() says why, in Japanese.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    QString errorText() const { return error_; }

    AudioFormat format() const { return format_; }
    // Length in frames.
    qint64 frames() const { return frames_; }
    // Frame the next read() starts at.
    qint64 tell() const { return pos_; }

    // Reads up to `frames` frames into buffer (frames * format().frameBytes() bytes).
    // Returns the frames read; 0 at the end, or where a damaged file gives out.
    qint64 read(void* buffer, qint64 frames);
    // Moves to a frame (clamped to the length). Where the format cannot seek, the frames up to
    // it are decoded and dropped, from the nearest point libsndfile can start at (some blocks
    // ahead of it), or from here when it lies a little ahead. False only when the file can no
    // longer be read; errorText() then says why.
    bool seek(qint64 frame);
    // The next ms of sound will be read soon: the system is asked for it at once.
    void readSoon(qint64 ms);
    // Frames decoded since open(), those a seek dropped included: what reading has cost.
    qint64 decodedFrames() const { return decoded_; }

private:
    // Opens bytes_ with libsndfile starting at frame base (0, or a point restartPoint() gave);
    // length: the file's, where just measured, else -1.
    bool openAt(qint64 base, qint64 length = -1);
    bool reopenAt(qint64 base);
    void closeHandle();
    qint64 skipBytes(qint64 base) const;
    qint64 restartPoint(qint64 frame) const;
    qint64 readHandle(void* buffer, qint64 frames);
    bool skipTo(qint64 frame);

    std::FILE* bytes_ = nullptr;  // the file, open from open() to close(): every handle reads it
    sf_private_tag* file_ = nullptr;
    std::unique_ptr<WaveView> view_;  // what libsndfile reads
    std::unique_ptr<WaveLayout> layout_;
    QString path_;
    bool seekable_ = true;
    AudioFormat format_;
    qint64 frames_ = 0;
    qint64 pos_ = 0;
    qint64 base_ = 0;          // the frame libsndfile's handle started at
    qint64 handleFrames_ = 0;  // the frames it gives from there
    qint64 decoded_ = 0;
    qint64 cutFrames_ = 0;  // the frames the padding of a last block cut short stands for
    QString error_;
};

}  // namespace audio
