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
#include "audio/sound_fifo.h"
#include "audio/wav_decoder.h"

namespace audio {

class SdlDevice;
class TrackSource;

// The work behind SdlPlayer. The window thread's calls (play() ... lengthMs()) only copy a
// request under mutex_ and wake the engine thread; the engine thread does everything else
// and posts the reports to `owner` as queued calls on the window thread.
class Engine {
public:
    Engine(Player* owner, QString driver);
    ~Engine();

    // Window thread.
    PlaybackId play(const QString& path, qint64 fromMs);
    PlaybackId queue(const QString& path);
    void unqueue();
    void pause();
    void resume();
    void stop();
    qint64 position() const;
    qint64 lengthMs() const;
    bool deviceOpen() const { return deviceOpen_.load(); }
    int deviceOpenCount() const { return openCount_.load(); }

private:
    struct Job {
        PlaybackId id = 0;
        QString path;
        qint64 fromMs = 0;
    };
    // What the window asked for, as the engine copies it at each step.
    struct Wanted {
        quint64 epoch = 0;
        std::optional<Job> start;
        std::optional<Job> queued;
        PlaybackId committed = 0;
        bool paused = false;
    };
    // The playback whose frames the engine is decoding into the FIFO.
    struct Feeding {
        PlaybackId id = 0;
        bool fromQueue = false;
        std::unique_ptr<TrackSource> source;
    };
    using Clock = std::chrono::steady_clock;

    void wake();
    void dropQueuedLocked();
    // Engine thread.
    void run();
    void step(Wanted& w);
    void begin(const Job& job, bool fromQueue);
    void lineUpBeforeOpening(PlaybackId decoded, qint64 periodFrames);
    bool openDevice(const AudioFormat& format);
    void closeDevice();
    void feed();
    void handleEvents();
    void applyPause(bool paused);
    // Posting, each under mutex_ and only while the playback is still wanted.
    bool stillWantedLocked(PlaybackId id);
    void postStarted(PlaybackId id, qint64 lengthMs);
    void postAboutToEnd(PlaybackId id);
    void postEnded(PlaybackId id);
    void postFailed(PlaybackId id, bool fromQueue, PlayerError kind, const QString& reason);

    Player* const owner_;
    const QString driver_;

    // Shared by the window thread and the engine thread (and the wake-up from SDL's).
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    quint64 epoch_ = 0;  // moves on at each play() and stop(): whatever came before is cut off
    PlaybackId lastId_ = 0;
    std::optional<Job> start_;         // play() not yet taken up by the engine
    std::optional<Job> queued_;        // queue() not yet committed
    std::vector<PlaybackId> dropped_;  // the last few queued playbacks replaced or unqueued
    PlaybackId committed_ = 0;         // the last queued playback to become current: heard, or its
                                       // aboutToEnd() delivered to the window
    bool paused_ = false;
    bool stopped_ = true;  // nothing asked for since stop() (or ever): position() is 0
    bool wakeUp_ = false;
    bool quit_ = false;

    // Shared with SDL's thread and read by the window thread: locks of its own.
    SoundFifo fifo_;
    std::atomic<bool> deviceOpen_{false};
    std::atomic<int> openCount_{0};

    // Engine thread only.
    SdlDevice* device_ = nullptr;
    quint64 seenEpoch_ = 0;
    std::optional<Feeding> feeding_;
    PlaybackId takenQueued_ = 0;  // queued playback being fed (or fed), not yet committed
    PlaybackId lastTaken_ = 0;
    bool deferAboutToEnd_ = false;  // while the first sound is decoded before the device opens
    PlaybackId deferredAboutToEnd_ = 0;
    std::deque<SoundFifo::Event> pending_;  // found heard, to be reported when due
    AudioFormat fifoFormat_;                // the FIFO's, and the open device's
    QString streamName_;
    bool pausedApplied_ = false;
    qint64 restAtFrame_ = -1;  // device frame after which a device with nothing to play goes
    std::vector<quint8> scratch_;

    std::thread thread_;
};

}  // namespace audio
