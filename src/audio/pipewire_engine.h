#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "audio/byte_ring.h"
#include "audio/engine_core.h"
#include "audio/stream_timeline.h"
#include "audio/wav_decoder.h"

struct pw_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;
struct pw_time;

namespace audio {

// The output on PipeWire's own client library under the engine core: one pw_stream kept open
// across the tracks of a list, fed at each of the graph's cycles from a lock-free queue the
// engine tops up a few times a second.
//
// Threads:
//  - the window thread makes the requests (PlayerRequests) and reads position() and
//    lengthMs() from a snapshot under mutex_; it wakes the engine through an event source of
//    the engine's PipeWire loop (it never calls into PipeWire otherwise).
//  - the engine thread runs that loop and owns the context, the core, the stream, the
//    decoding and the timeline; every PipeWire callback of ours but the stream's process one
//    runs on it. It is the queue's producer, and reads the cycles the data thread tells.
//  - the context's data thread runs the graph's cycle and the stream's process callback
//    (onProcess): it is the queue's consumer, keeps the cycle's length and tells each cycle
//    through cycle_. It reads stream_ and format_, which the engine sets before the stream
//    connects and changes only once it is gone. Whatever else changes the queue (a cut, a
//    queued track dropped) runs on the data thread between two cycles, the engine waiting.
class PipeWireEngine : public EngineCore {
public:
    // remote: the PipeWire socket's name (or path) to connect to; empty for the default one.
    PipeWireEngine(Player* owner, QString remote);
    ~PipeWireEngine() override;

    // Window thread.
    qint64 position() const override;
    qint64 lengthMs() const override;
    bool streamOpen() const { return streamOpen_.load(); }
    int streamOpenCount() const { return openCount_.load(); }
    // Whether the server answered at the last look: -1 not known yet, 0 no, 1 yes. The engine
    // looks again every second while it does not.
    int serverAnswers() const { return answers_.load(); }

private:
    struct Written {
        PlaybackId id = 0;
        QString path;
        QString name;
        qint64 fromMs = 0;
        qint64 startFrame = -1;  // its first frame in the stream, once written
    };
    struct Resume {
        Written playback;
        bool toldAboutToEnd = false;
        bool heard = false;
    };
    struct Lost {
        qint64 sinceNs = 0;
        std::optional<Resume> resume;
    };
    struct Shown {
        StreamTimeline::Heard heard;
        int rate = 0;
        qint64 frame = 0;
        qint64 atNs = 0;
        qint64 limit = 0;  // it never runs past the last frame handed to the graph
        bool running = false;
        bool frozen = false;
        qint64 frozenMs = 0;
    };

    void wakeLocked() override;
    // Engine thread.
    void run();
    // Engine thread: the library's context, made once a server may answer.
    bool makeContext();
    bool connectCore();
    void disconnectCore();
    // pipewire_engine_recovery.cpp: the server going away and coming back.
    void serverLost();
    void retryServer();
    enum class Resumed { Playing, Failed, StreamRefused };
    Resumed resumeAfterLoss(const Resume& r);
    void giveUpServer();
    void tellGone(bool gone);
    void noteAnswers(bool answers);
    void probeServer();

    void checkOutput() override;
    void cutOff(bool restart) override;
    void applyPause(bool paused) override;
    void begin(const Job& job, bool fromQueue) override;
    void dropQueued(PlaybackId id) override;
    qint64 roomFrames() override;
    void writeFrames(const quint8* data, qint64 frames) override;
    void markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) override;
    void markEnd(PlaybackId id) override;
    void forget(PlaybackId id) override;
    bool outputBusy() const override { return timeline_.busy(); }
    void report() override;
    void startedHeard(PlaybackId id) override;
    void ranOut() override;

    bool openStream(const AudioFormat& format, const QString& name);
    void closeStream();
    bool streamReady() const;
    // Drops what is queued for the graph and what waits here: the next frame written is heard next.
    void flushStream();
    void applyActive();
    // Silence behind the last frame once nothing follows it.
    void padTail();
    bool tailWanted() const;
    qint64 padFrames() const;
    // Data thread: fills the cycle's buffer from the queue.
    void onProcess();
    // Runs fn on the data thread between two cycles, and returns once it has run.
    template <typename Fn>
    void onDataThread(Fn fn);
    void onStateChanged(int state);
    void reportHeardFrames();
    qint64 pollTimeoutMs() const;
    qint64 frameNow(const Shown& s, qint64 nowNs) const;
    // Frames written and not yet taken by the data thread (the engine's view).
    qint64 queuedFrames() const { return writtenFrames_ - qint64(ring_.readAt()) / format_.frameBytes(); }

    const QString remote_;

    // Under mutex_: set and cleared by the engine thread, used by wakeLocked().
    pw_loop* loop_ = nullptr;
    spa_source* wakeSource_ = nullptr;
    // Under mutex_.
    Shown shown_;

    std::atomic<bool> streamOpen_{false};
    std::atomic<int> answers_{-1};
    std::atomic<int> openCount_{0};

    // Engine thread only.
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    bool coreBroken_ = false;  // the connection to the server broke
    struct Listeners;
    Listeners* listeners_ = nullptr;
    pw_stream* stream_ = nullptr;
    int streamState_ = 0;  // pw_stream_state as last told
    AudioFormat format_;
    StreamTimeline timeline_;
    std::deque<Written> written_;
    // Frames written since the stream opened (the timeline's count); a stream frame's number
    // is its place in the queue.
    qint64 writtenFrames_ = 0;
    qint64 heardFrame_ = 0;       // the last frame found heard
    bool activeApplied_ = false;  // as asked of the stream
    bool pausedApplied_ = false;
    qint64 releaseAtNs_ = -1;
    bool startedNow_ = false;
    bool tailPadded_ = false;  // silence went behind the last frame written
    bool refilling_ = false;   // the queue is being topped up
    bool wasReady_ = false;    // the core reached the server since it was made
    std::optional<Lost> lost_;
    std::optional<Resume> heldForResume_;
    qint64 retryAtNs_ = 0;
    qint64 probeAtNs_ = 0;
    // probeAtNs_ when the next look waits for the socket's folder to change (socketWatch_).
    static constexpr qint64 kProbeWhenWatched = std::numeric_limits<qint64>::max();
    void watchForSocket();
    spa_source* socketWatch_ = nullptr;  // engine thread: the socket's folder, watched

    // Shared: the engine thread writes, the data thread reads (see SharedByteRing).
    SharedByteRing ring_;
    // The last cycle's buffer as the data thread tells it: its frames, the cycle's time and the
    // graph's delay to the device. A sequence lock: the data thread never waits for a reader.
    struct Cycle {
        qint64 start = 0;
        qint64 end = 0;
        qint64 atNs = -1;  // -1: none handed since the stream opened
        qint64 delay = 0;
    };
    void tellCycle(const Cycle& c);
    Cycle lastCycle() const;
    std::atomic<unsigned> cycleSeq_{0};
    std::atomic<qint64> cycleStart_{0}, cycleEnd_{0}, cycleAtNs_{-1}, cycleDelay_{0};
    // The graph's cycle in the stream's frames (0: not known yet): data thread writes.
    std::atomic<qint64> cycleFrames_{0};
    qint64 lastTicks_ = 0;  // data thread only: the graph's clock at the last cycle

    std::thread thread_;
};

}  // namespace audio
