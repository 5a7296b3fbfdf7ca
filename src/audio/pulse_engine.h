#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio/engine_core.h"
#include "audio/stream_timeline.h"
#include "audio/wav_decoder.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;
struct pa_io_event;

namespace audio {

// The libpulse output under the engine core: one playback stream on the sound server, kept
// open across the tracks of a list, fed by the engine's own thread.
//
// Threads:
//  - the window thread makes the requests (PlayerRequests) and reads position() and
//    lengthMs() from a snapshot under mutex_; it wakes the engine through a pipe that the
//    engine's main loop watches (it never calls into libpulse).
//  - the engine thread runs the libpulse main loop and owns the context, the stream, the
//    decoding and the timeline; every libpulse callback runs on it.
class PulseEngine : public EngineCore {
public:
    // server: the sound server to connect to; empty for the default (PULSE_SERVER, ...).
    PulseEngine(Player* owner, QString server);
    ~PulseEngine() override;

    // Window thread.
    qint64 position() const override;
    qint64 lengthMs() const override;
    bool streamOpen() const { return streamOpen_.load(); }
    // Whether the server answered at the last look: -1 not known yet, 0 no, 1 yes. The engine
    // looks again every second while it does not (a server started later is found).
    int serverAnswers() const { return answers_.load(); }
    int streamOpenCount() const { return openCount_.load(); }

private:
    // A playback in the stream: what a restart of it needs, and the name the server shows.
    struct Written {
        PlaybackId id = 0;
        QString path;
        QString name;
        qint64 fromMs = 0;
    };
    // What goes on once a server that went away answers again.
    struct Resume {
        Written playback;             // from playback.fromMs
        bool toldAboutToEnd = false;  // its last frame had been written
        bool heard = false;           // its start was heard (and told) before the server went
    };
    // While the server does not answer.
    struct Lost {
        qint64 sinceNs = 0;
        std::optional<Resume> resume;
    };
    // What position() reads: the timeline's heard playback and the heard frame at a moment,
    // running on from there while the stream plays.
    struct Shown {
        StreamTimeline::Heard heard;
        int rate = 0;
        qint64 frame = 0;
        qint64 atNs = 0;
        bool running = false;
        bool frozen = false;  // cut off: holds at frozenMs until the next start is heard
        qint64 frozenMs = 0;
    };

    void wakeLocked() override;
    // Engine thread.
    void run();
    bool connectContext(std::chrono::milliseconds wait);
    bool quitting() const;
    // pulse_engine_recovery.cpp: the server going away and coming back.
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
    void flushStream();
    void applyCork();
    // The server's timing: asked for from the next turn on, at the first pace / asked for now.
    void askTimingSoon();
    void askTiming();
    void reportHeardFrames();
    qint64 pollTimeoutUs() const;
    qint64 frameNow(const Shown& s, qint64 nowNs) const;

    const QString server_;
    pa_mainloop* const loop_;
    int wakePipe_[2] = {-1, -1};
    pa_io_event* wakeEvent_ = nullptr;

    // Under mutex_.
    Shown shown_;

    std::atomic<bool> streamOpen_{false};
    std::atomic<int> answers_{-1};
    std::atomic<int> openCount_{0};

    // Engine thread only.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioFormat format_;  // the stream's
    StreamTimeline timeline_;
    std::deque<Written> written_;
    qint64 writtenFrames_ = 0;  // frames written to the stream since it was opened
    qint64 offset_ = 0;         // the server's write index, in frames, less writtenFrames_
    bool offsetKnown_ = true;   // false from a flush until the server's indexes are known again
    qint64 flushedNs_ = 0;      // when the last flush was asked for
    qint64 heardFrame_ = 0;     // the last frame found heard, on the stream's own count
    bool corked_ = false;       // as asked of the server
    qint64 timingDueNs_ = 0;    // when the server's timing is next asked for, while not corked
    qint64 timingEveryNs_ = 0;  // and how long after that again
    bool pausedApplied_ = false;
    qint64 releaseAtNs_ = -1;   // when a stream that ran out goes
    qint64 endWrittenNs_ = 0;   // when the last frame written so far was written
    bool tailPadded_ = false;   // silence went behind it
    bool startedNow_ = false;   // a start was heard in this turn's report
    bool contextReady_ = false;  // the context reached the server since it was made
    std::optional<Lost> lost_;
    // Back while paused: the stream opens at resume() (one opened corked would run its clock).
    std::optional<Resume> heldForResume_;
    qint64 retryAtNs_ = 0;  // when the lost server is asked again
    qint64 probeAtNs_ = 0;  // when a server that never answered is asked again
    std::vector<quint8> padding_;

    std::thread thread_;
};

}  // namespace audio
