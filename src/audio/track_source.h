#pragma once
#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

#include "audio/format_converter.h"
#include "audio/wav_decoder.h"

namespace audio {

// Highest sample rate a file may have to be played.
constexpr int kMaxRate = 384000;
// The most channels an output is opened with (SDL 2 takes no more): a file with more (up to
// kMaxFileChannels) is played as a stereo mix of them.
constexpr int kMaxOutputChannels = 8;

// Why a file of this format cannot be played, in Japanese; empty when it can.
QString unplayableReason(const AudioFormat& format);

// One file on its way to the device: opened, checked, then decoded a piece at a time in
// the device's format, converted (format_converter.h) where the file's format is another. A
// file of more channels than an output takes is mixed to stereo first; one far below any
// device's rate reaches the converter with each frame held several times, so that each is
// heard as a step. Nothing is sized from the header before the header has been checked.
// Engine thread only.
class TrackSource {
public:
    TrackSource() = default;
    ~TrackSource();
    TrackSource(const TrackSource&) = delete;
    TrackSource& operator=(const TrackSource&) = delete;

    // Opens path and checks its header; false with errorText() when it cannot be played.
    bool open(const QString& path);
    // The format the file's sound comes in: the file's own, or its stereo mix.
    AudioFormat fileFormat() const { return source_; }
    qint64 lengthMs() const { return lengthMs_; }

    // Goes to fromMs (clamped to the length) and makes what follows come out in `device`
    // format. False with errorText() when it cannot.
    bool start(qint64 fromMs, const AudioFormat& device);
    qint64 fromMs() const { return fromMs_; }

    // Decodes up to maxFrames device frames into out (resized to fit). Returns the frames
    // made; 0 with atEnd() once the last one has been made.
    qint64 produce(std::vector<quint8>& out, qint64 maxFrames);
    bool atEnd() const { return done_; }
    // The file gave out (damaged, or cut short while playing) before its header's length.
    bool brokeOff() const { return brokeOff_; }
    // Device frames made so far.
    qint64 produced() const { return produced_; }

    QString errorText() const { return error_; }

private:
    qint64 produceDirect(std::vector<quint8>& out, qint64 maxFrames);
    qint64 produceConverted(std::vector<quint8>& out, qint64 maxFrames);
    // The file's frames in source_ format.
    qint64 readSource(quint8* into, qint64 frames);
    // Converting: frames for the converter, in its input format (in_).
    qint64 readInput(quint8* into, qint64 frames);
    void noteInputEnd();

    WavDecoder decoder_;
    AudioFormat source_;
    bool mix_ = false;
    std::vector<std::pair<float, float>> shares_;  // mixing: each channel's share of left and right
    std::vector<quint8> wide_;                     // mixing: the file's frames as they come
    FormatConverter converter_;
    bool converting_ = false;
    AudioFormat device_;
    AudioFormat in_;  // converting: what the converter takes, the file's frames each held hold_ times
    int hold_ = 1;
    std::vector<quint8> held_;  // converting: file frames being held
    qint64 heldFrames_ = 0;
    qint64 heldNext_ = 0;
    qint64 heldLeft_ = 0;  // times the frame at heldNext_ is still to be given
    std::vector<quint8> input_;
    qint64 lengthMs_ = 0;
    qint64 fromMs_ = 0;
    qint64 produced_ = 0;
    bool inputDone_ = false;
    bool done_ = false;
    bool brokeOff_ = false;
    QString error_;
};

}  // namespace audio
