#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/wav_decoder.h"

namespace audio {

// One SDL2 playback device fed through a byte FIFO. The player writes into the FIFO; SDL's
// audio thread drains it and plays silence when it runs dry. The device is opened in the
// file's own format (SDL is allowed no changes) and stays open until a different format
// is asked for, so tracks of one format follow each other without a gap.
//
// Control calls (open/close/write/flush/setPaused and the counters) may come from any one
// thread at a time; the caller serialises them. Only the FIFO is shared with SDL's thread.
class SdlOutput {
public:
    // Frames per device period: about 11.6 ms at 44.1 kHz. Short, so that a click is heard
    // within a period, a cut-off sound stops at once, and a device closed at a change of
    // format (SDL lets it run two more periods) keeps the silence between tracks short.
    static constexpr int kPeriodFrames = 512;
    // Audio kept in the FIFO ahead of the device.
    static constexpr int kBufferMs = 300;

    // driver names the SDL audio driver ("dummy", "disk", "alsa", ...); empty lets SDL
    // choose (or the SDL_AUDIODRIVER setting).
    explicit SdlOutput(QString driver = {});
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // Channel counts SDL2 can play.
    static bool canPlay(const AudioFormat& format);

    // Makes the device play `format`: nothing happens when it already does; otherwise the
    // device is (re)opened, dropping whatever was queued. The device starts paused.
    // False with errorText() set when SDL or the device fails.
    bool open(const AudioFormat& format);
    void close();
    bool isOpen() const { return device_ != 0; }
    AudioFormat format() const { return format_; }
    QString errorText() const { return error_; }
    // Times a device was opened since construction.
    int openCount() const { return openCount_; }

    void setPaused(bool paused);

    // Copies as much of data as fits; returns the bytes taken.
    qint64 write(const void* data, qint64 bytes);
    qint64 freeBytes() const;
    // Size of the FIFO for the current format.
    qint64 capacityBytes() const;
    // Drops everything queued: the sound stops within one device period.
    void flush();
    // True when everything queued has been handed to the device. A device closed then
    // still plays out what it was handed: SDL waits two periods before letting it go.
    bool drained() const;

    // Byte counters since the device was opened: written() counts what write() took (less
    // anything flushed), played() what SDL's thread has taken. played() <= written().
    quint64 written() const;
    quint64 played() const;

    // Steady-clock times (ns) at which the device last began to be handed sound after
    // silence, and at which the last handed sound ran out: the gap between two tracks.
    qint64 soundStartedNs() const;
    qint64 soundEndedNs() const;

    // Called on SDL's audio thread after each period, to wake whoever fills the FIFO.
    // Must be quick and must not call back into this object. Set before open().
    void setOnPeriod(std::function<void()> onPeriod) { onPeriod_ = std::move(onPeriod); }

private:
    static void callback(void* self, quint8* stream, int len);
    void fill(quint8* stream, int len);
    bool initAudio();
    void closeRetired();

    QString driver_;
    bool audioInit_ = false;
    quint32 device_ = 0;
    quint32 retired_ = 0;  // the previous format's device, closed once the new one plays
    AudioFormat format_;
    quint8 silence_ = 0;
    int openCount_ = 0;
    QString error_;
    std::function<void()> onPeriod_;

    // The FIFO, shared with SDL's thread.
    mutable std::mutex fifoMutex_;
    std::vector<quint8> fifo_;
    size_t head_ = 0;  // next byte to play
    size_t size_ = 0;  // bytes queued
    quint64 written_ = 0;
    quint64 played_ = 0;
    bool lastPeriodSilent_ = true;  // SDL's thread only
    qint64 soundStartedNs_ = 0;
    qint64 soundEndedNs_ = 0;
};

}  // namespace audio
