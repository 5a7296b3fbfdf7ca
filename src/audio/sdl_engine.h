#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "audio/engine_core.h"
#include "audio/sound_fifo.h"
#include "audio/wav_decoder.h"

namespace audio {

class SdlDevice;
struct SdlLibrary;

// The SDL output under the engine core: a FIFO that SDL's callback drains into a device.
//
// Threads:
//  - the window thread makes the requests and reads position() and lengthMs(), which read
//    the FIFO under its own lock.
//  - the engine thread runs the core and every hook here: the device, pending_, and the
//    fields under "engine thread only".
//  - SDL's audio thread takes from the FIFO and wakes the engine thread (wake()); it touches
//    nothing else.
class SdlEngine : public EngineCore {
public:
    // sdlFile: SDL's library, empty for the system's own.
    SdlEngine(Player* owner, QString driver, QString sdlFile = {});
    ~SdlEngine() override;

    // Window thread.
    qint64 position() const override;
    qint64 lengthMs() const override;
    bool deviceOpen() const { return deviceOpen_.load(); }
    int deviceOpenCount() const { return openCount_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void wakeLocked() override;
    void wake();
    // Engine thread. Returns SDL where it was loaded.
    const SdlLibrary* run();
    void cutOff(bool restart) override;
    void applyPause(bool paused) override;
    void begin(const Job& job, bool fromQueue) override;
    void afterStart(Wanted& w) override;
    void dropQueued(PlaybackId id) override;
    qint64 roomFrames() override;
    void writeFrames(const quint8* data, qint64 frames) override;
    void markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) override;
    void markEnd(PlaybackId id) override;
    void forget(PlaybackId id) override;
    bool outputBusy() const override;
    void report() override;
    void ranOut() override;
    void lineUpBeforeOpening(PlaybackId decoded, qint64 periodFrames);
    bool openDevice(const AudioFormat& format);
    void closeDevice();
    void tellGaps();

    const QString driver_;
    const QString sdlFile_;

    // Under mutex_, shared with the wake-up from SDL's thread.
    std::condition_variable cv_;
    bool wakeUp_ = false;

    // Shared with SDL's thread and read by the window thread: locks of its own.
    SoundFifo fifo_;
    std::atomic<bool> deviceOpen_{false};
    std::atomic<int> openCount_{0};

    // Engine thread only.
    SdlDevice* device_ = nullptr;
    std::deque<SoundFifo::Event> pending_;  // found heard, to be reported when due
    AudioFormat fifoFormat_;                // the FIFO's, and the open device's
    QString streamName_;
    bool pausedApplied_ = false;
    qint64 restAtFrame_ = -1;  // device frame after which a device with nothing to play goes
    qint64 toldStarved_ = 0;   // the FIFO's starved frames already told on the terminal

    std::thread thread_;
};

}  // namespace audio
