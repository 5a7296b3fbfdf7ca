#pragma once
#include <QString>
#include <atomic>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "audio/engine_core.h"
#include "audio/stream_timeline.h"
#include "audio/wav_decoder.h"

struct IMMDeviceEnumerator;
struct IMMDevice;
struct IAudioClient;
struct IAudioRenderClient;
struct IAudioClock;
struct IAudioSessionControl;

namespace audio {

class WasapiEndpointWatch;

// The WASAPI output under the engine core: one shared-mode, event-driven stream
// (IAudioClient) on the default render endpoint, kept across the tracks of a list and across
// a pause, fed by the engine's own thread.
//
// Threads and COM:
//  - the window thread makes the requests (PlayerRequests) and reads position() and
//    lengthMs() from a snapshot under mutex_; it wakes the engine by setting wake_, an event
//    object, and never calls into COM.
//  - the engine thread joins the multithreaded apartment and owns every COM object here: the
//    enumerator, the endpoint, the client and its services, the decoding and the timeline.
//  - Windows' own threads call the endpoint watch (IMMNotificationClient) when the default
//    endpoint changes; it only raises defaultChanged_ and sets wake_.
class WasapiEngine : public EngineCore {
public:
    // endpoint: the render endpoint's id; empty for the default one.
    WasapiEngine(Player* owner, QString endpoint);
    ~WasapiEngine() override;

    // Window thread.
    qint64 position() const override;
    qint64 lengthMs() const override;
    bool streamOpen() const { return streamOpen_.load(); }
    int streamOpenCount() const { return openCount_.load(); }
    // Whether a default render endpoint was there at the last look: -1 not known yet, 0 no, 1
    // yes. While there is none the engine looks again every second.
    int endpointAnswers() const { return answers_.load(); }
    // The name and icon the stream's session shows in the volume mixer, as read back from it
    // after they were set; empty before a stream opened.
    QString sessionName() const;
    QString sessionIcon() const;
    // Whether the system names sessions at all: -1 not known yet, 0 no (Wine 8 has no such call).
    int sessionNamed() const { return sessionNamed_.load(); }
    // Whether the stream was opened as a music stream (where the system takes the category).
    bool mediaCategory() const { return media_.load(); }
    // As if the default endpoint had changed: the stream moves to the (new) default endpoint.
    void simulateEndpointChange();

private:
    // A playback in the stream: what a restart of it needs.
    struct Written {
        PlaybackId id = 0;
        QString path;
        qint64 fromMs = 0;
    };
    // What goes on once a stream on the (new) default endpoint opens.
    struct Resume {
        Written playback;             // from playback.fromMs
        bool toldAboutToEnd = false;  // its last frame had been written
        bool heard = false;           // its start was heard (and told) before the endpoint went
    };
    struct Lost {
        qint64 sinceNs = 0;
        std::optional<Resume> resume;
        bool told = false;  // outputGone(true) went out
    };
    // What position() reads (as in the libpulse output).
    struct Shown {
        StreamTimeline::Heard heard;
        int rate = 0;
        qint64 frame = 0;
        qint64 atNs = 0;
        bool running = false;
        bool frozen = false;
        qint64 frozenMs = 0;
    };

    void wakeLocked() override;
    // Engine thread.
    void run();
    void checkOutput() override;
    void cutOff(bool restart) override;
    void applyPause(bool paused) override;
    void begin(const Job& job, bool fromQueue) override;
    void dropQueued(PlaybackId id) override;
    qint64 roomFrames() override;
    qint64 freeFrames();
    void writeFrames(const quint8* data, qint64 frames) override;
    void markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) override;
    void markEnd(PlaybackId id) override;
    void forget(PlaybackId id) override;
    bool outputBusy() const override { return timeline_.busy(); }
    void report() override;
    void startedHeard(PlaybackId id) override;
    void ranOut() override;

    bool findEndpoint();
    bool openStream(const AudioFormat& format);
    // Opens the stream for a file whose own format is `own`: that, a common one, or the
    // endpoint's own mix.
    bool openFor(const AudioFormat& own);
    void closeStream();
    void nameSession();
    void resetStream();
    void startIfDue();
    bool failedCall(long hr);
    void endpointLost(bool gone);
    void retryEndpoint();
    bool resumeOn(const Resume& r);
    void noteAnswers(bool answers);
    void tellGone(bool gone);
    qint64 frameNow(const Shown& s, qint64 nowNs) const;
    unsigned waitMs() const;

    const QString endpoint_;
    void* wake_ = nullptr;  // HANDLE: set by the window thread and the endpoint watch

    // Under mutex_.
    Shown shown_;
    QString sessionName_;
    QString sessionIcon_;

    std::atomic<bool> streamOpen_{false};
    std::atomic<int> openCount_{0};
    std::atomic<int> answers_{-1};
    std::atomic<bool> media_{false};
    std::atomic<int> sessionNamed_{-1};
    std::atomic<bool> defaultChanged_{false};

    // Engine thread only.
    IMMDeviceEnumerator* enumerator_ = nullptr;
    WasapiEndpointWatch* watch_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    IAudioClock* clock_ = nullptr;
    IAudioSessionControl* session_ = nullptr;
    void* bufferEvent_ = nullptr;  // HANDLE: the stream's, set as each device period is taken
    AudioFormat format_;           // the stream's
    qint64 bufferFrames_ = 0;
    qint64 lastFree_ = 0;  // the buffer's room at the last look
    quint64 clockFrequency_ = 0;
    StreamTimeline timeline_;
    std::deque<Written> written_;
    qint64 writtenFrames_ = 0;  // frames written to the stream since it was opened
    qint64 resetAt_ = 0;        // writtenFrames_ at the last reset: the clock's 0
    qint64 heardFrame_ = 0;     // the last frame found heard, on writtenFrames_' count
    bool running_ = false;      // Start()ed and not Stop()ped
    bool pausedApplied_ = false;
    bool tailPadded_ = false;  // silence went behind the last frame of the list
    bool startedNow_ = false;
    qint64 endWrittenNs_ = 0;
    qint64 releaseAtNs_ = -1;
    qint64 probeAtNs_ = 0;
    qint64 retryAtNs_ = 0;
    std::optional<Lost> lost_;
    std::optional<Resume> heldForResume_;
    std::vector<quint8> padding_;

    std::thread thread_;
};

}  // namespace audio
