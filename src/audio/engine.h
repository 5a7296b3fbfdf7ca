#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/player.h"
#include "audio/player_requests.h"
#include "audio/sound_fifo.h"
#include "audio/wav_decoder.h"

namespace audio {

class SdlDevice;
class TrackSource;

// The work behind SdlPlayer. The window thread's calls (PlayerRequests, position(),
// lengthMs()) only copy a request under mutex_ and wake the engine thread; the engine thread
// does everything else and posts the reports to `owner` as queued calls on the window thread.
class Engine : public PlayerRequests {
public:
    Engine(Player* owner, QString driver);
    ~Engine() override;

    // Window thread.
    qint64 position() const override;
    qint64 lengthMs() const override;
    bool deviceOpen() const { return deviceOpen_.load(); }
    int deviceOpenCount() const { return openCount_.load(); }

private:
    // The playback whose frames the engine is decoding into the FIFO.
    struct Feeding {
        PlaybackId id = 0;
        bool fromQueue = false;
        std::unique_ptr<TrackSource> source;
    };
    using Clock = std::chrono::steady_clock;

    void wakeLocked() override;
    void wake();
    // Engine thread.
    void run();
    void step(Wanted& w);
    void begin(const Job& job, bool fromQueue);
    void lineUpBeforeOpening(PlaybackId decoded, qint64 periodFrames);
    bool openDevice(const AudioFormat& format);
    void closeDevice();
    void feed();
    void handleEvents();
    void tellGaps();
    void applyPause(bool paused);

    const QString driver_;

    // Under mutex_, shared with the wake-up from SDL's thread.
    std::condition_variable cv_;
    bool wakeUp_ = false;

    // Shared with SDL's thread and read by the window thread: locks of its own.
    SoundFifo fifo_;
    std::atomic<bool> deviceOpen_{false};
    std::atomic<int> openCount_{0};

    // Engine thread only.
    SdlDevice* device_ = nullptr;
    std::optional<Feeding> feeding_;
    bool deferAboutToEnd_ = false;  // while the first sound is decoded before the device opens
    PlaybackId deferredAboutToEnd_ = 0;
    std::deque<SoundFifo::Event> pending_;  // found heard, to be reported when due
    AudioFormat fifoFormat_;                // the FIFO's, and the open device's
    QString streamName_;
    bool pausedApplied_ = false;
    qint64 restAtFrame_ = -1;  // device frame after which a device with nothing to play goes
    qint64 toldStarved_ = 0;   // the FIFO's starved frames already told on the terminal
    std::vector<quint8> scratch_;

    std::thread thread_;
};

}  // namespace audio
