#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sdl_output.h"
#include "audio/wav_decoder.h"
#include "audio/waveplayer.h"

namespace audio {

// The real player: a WavDecoder feeding an SdlOutput from a thread of its own.
//
// The end of a playback is reported as soon as its last sample is queued, not when it is
// heard, so the window has the queued tail (about SdlOutput::kBufferMs) to open and start
// the next track. A "Close" after that leaves the tail playing and the next track of the
// same format is queued right behind it: consecutive tracks play without a gap. A "Close"
// that cuts a playback off silences it at once.
class SdlWavePlayer : public WavePlayer {
    Q_OBJECT
public:
    // audioDriver names the SDL audio driver; empty lets SDL choose.
    explicit SdlWavePlayer(QObject* parent = nullptr, const QString& audioDriver = {});
    ~SdlWavePlayer() override;

    qint64 length() const override;
    qint64 position() const override;

    // Times the audio device was opened so far; stays put while the format does not change.
    int deviceOpenCount() const;
    // When sound last started and ran out on the device (steady clock, ns); for benchmarks.
    qint64 soundStartedNs() const;
    qint64 soundEndedNs() const;

protected:
    bool doOpen(const QString& path) override;
    bool doPlay(qint64 fromMs) override;
    void doPause() override;
    bool doClose() override;

private:
    void feederLoop();
    // One step of feeding, with mutex_ held. False when there is nothing to do until woken.
    bool feedStep();
    void wake();
    // Ends the playback under way if its end is not reported yet; true when this call did.
    bool claimEnd();
    bool closeLocked();

    mutable std::mutex mutex_;  // everything below but the wake-up state
    WavDecoder decoder_;
    SdlOutput output_;
    bool fileOpen_ = false;
    qint64 lengthMs_ = 0;

    // The current playback.
    bool feeding_ = false;      // its samples are still being queued
    bool paused_ = false;
    bool awaitReopen_ = false;  // the device still plays another format's tail
    bool started_ = false;      // its first sample went into the FIFO at byte startMark_
    quint64 startMark_ = 0;
    qint64 fromMs_ = 0;
    std::atomic<bool> ended_{true};  // its end has been reported (or it was cut off)
    std::vector<char> chunk_;

    // Wake-up of the feeder; kept apart so SDL's thread never waits on a decode.
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakeUp_ = false;
    bool quit_ = false;
    std::atomic<bool> hungry_{false};  // the feeder waits for room in the FIFO
    std::atomic<qint64> wakeBytes_{0};  // room that makes it worth waking the feeder
    std::thread feeder_;
};

}  // namespace audio
