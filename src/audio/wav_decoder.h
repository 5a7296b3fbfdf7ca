#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

struct sf_private_tag;

namespace audio {

// How samples come out of the decoder and go into the output, unchanged.
enum class SampleKind {
    Int16,    // 8/16-bit PCM and the 16-bit codecs (A-law, mu-law, ADPCM)
    Int32,    // 24/32-bit PCM; 24-bit values arrive shifted left by 8
    Float32,  // float and double files
};

int bytesPerSample(SampleKind kind);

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
// Two kinds of real file libsndfile does not take as they are: a recording cut off before its
// header was finished (a recorder killed, a writer to a pipe) says its data is 0 bytes long, and
// is read to the end of the file, as one whose data runs past the end is; and a format libsndfile
// cannot seek in (GSM 6.10) is seeked by decoding forward, from the start when going back.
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
    // it are decoded and dropped (from the start when it lies behind). False only when the
    // file can no longer be read; errorText() then says why.
    bool seek(qint64 frame);

private:
    struct ZeroSizeSource;
    bool openFile();
    bool skipTo(qint64 frame);

    sf_private_tag* file_ = nullptr;
    std::unique_ptr<ZeroSizeSource> source_;  // a header of 0 data bytes read as "to the end"
    QString path_;
    bool seekable_ = true;
    AudioFormat format_;
    qint64 frames_ = 0;
    qint64 pos_ = 0;
    QString error_;
};

}  // namespace audio
