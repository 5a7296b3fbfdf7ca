#include "audio/pipewire_engine.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QFileInfo>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/output_format.h"
#include "audio/pipewire_socket.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// The cycle the stream asks of the graph while it plays: small enough that a press is heard
// within a few milliseconds, large enough that the server and the program wake no more than
// about a hundred times a second.
constexpr int kCycleFrames = 512;
constexpr int kCycleRate = 48000;
// Decoded ahead in the program: the time the window has, after aboutToEnd(), to queue the next
// track without a gap. A cut drops it at once, so it does not delay what is heard. It is topped
// up from half full, so the engine wakes for it a few times a second, not at every cycle.
constexpr qint64 kQueueMs = 500;
constexpr qint64 kPieceMs = 50;
// The queue is taken a cycle at a time: a wake-up for it counts on the cycle it falls in.
constexpr qint64 kSlackMs = 25;
// Room in the queue beyond that for the silence behind a last frame (a cycle at most).
constexpr qint64 kPadRoomFrames = 16384;
// How long after its end is heard a stream that ran out is let go.
constexpr qint64 kReleaseAfterNs = 50'000'000;
// Longest wait for the server while connecting or opening a stream.
constexpr qint64 kServerWaitNs = 5'000'000'000;
// How long before its frame is heard a report goes out to the window.
constexpr qint64 kReportLeadMs = 2;
constexpr qint64 kMaxDueWaitMs = 500;

qint64 framesFor(qint64 ms, int rate) { return ms * rate / 1000; }

const QString kNoServer = QStringLiteral("サウンドサーバーに接続できません");

spa_audio_format spaFormat(SampleKind kind) {
    switch (kind) {
        case SampleKind::Int16:
            return SPA_AUDIO_FORMAT_S16_LE;
        case SampleKind::Int32:
            return SPA_AUDIO_FORMAT_S32_LE;
        case SampleKind::Float32:
            return SPA_AUDIO_FORMAT_F32_LE;
    }
    return SPA_AUDIO_FORMAT_S16_LE;
}

// A WAV file's channels in their WAVE_FORMAT_EXTENSIBLE order; beyond those, auxiliary ones.
void setPositions(spa_audio_info_raw& info) {
    static constexpr uint32_t kWaveOrder[] = {SPA_AUDIO_CHANNEL_FL,  SPA_AUDIO_CHANNEL_FR,  SPA_AUDIO_CHANNEL_FC,
                                              SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RL,  SPA_AUDIO_CHANNEL_RR,
                                              SPA_AUDIO_CHANNEL_FLC, SPA_AUDIO_CHANNEL_FRC, SPA_AUDIO_CHANNEL_RC,
                                              SPA_AUDIO_CHANNEL_SL,  SPA_AUDIO_CHANNEL_SR,  SPA_AUDIO_CHANNEL_TC,
                                              SPA_AUDIO_CHANNEL_TFL, SPA_AUDIO_CHANNEL_TFC, SPA_AUDIO_CHANNEL_TFR,
                                              SPA_AUDIO_CHANNEL_TRL, SPA_AUDIO_CHANNEL_TRC, SPA_AUDIO_CHANNEL_TRR};
    if (info.channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        return;
    }
    for (uint32_t i = 0; i < info.channels; ++i)
        info.position[i] =
            i < std::size(kWaveOrder) ? kWaveOrder[i] : SPA_AUDIO_CHANNEL_AUX0 + (i - std::size(kWaveOrder));
}

}  // namespace

// The library's listeners: hooks and the tables of callbacks they point at.
struct PipeWireEngine::Listeners {
    spa_hook core{};
    spa_hook stream{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
    int syncSeq = -1;
    bool synced = false;
};

PipeWireEngine::PipeWireEngine(Player* owner, QString remote) : EngineCore(owner), remote_(std::move(remote)) {
    listeners_ = new Listeners;
    listeners_->coreEvents.version = PW_VERSION_CORE_EVENTS;
    listeners_->coreEvents.done = [](void* data, uint32_t id, int seq) {
        auto* l = static_cast<PipeWireEngine*>(data)->listeners_;
        if (id == PW_ID_CORE && seq == l->syncSeq) l->synced = true;
    };
    listeners_->coreEvents.error = [](void* data, uint32_t id, int, int res, const char*) {
        if (id == PW_ID_CORE && res == -EPIPE) static_cast<PipeWireEngine*>(data)->coreBroken_ = true;
    };
    listeners_->streamEvents.version = PW_VERSION_STREAM_EVENTS;
    listeners_->streamEvents.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
        static_cast<PipeWireEngine*>(data)->onStateChanged(int(state));
    };
    listeners_->streamEvents.process = [](void* data) { static_cast<PipeWireEngine*>(data)->onProcess(); };
    thread_ = std::thread([this] { run(); });
}

PipeWireEngine::~PipeWireEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        wakeLocked();
    }
    thread_.join();
    delete listeners_;
}

// Window thread --------------------------------------------------------------------------

void PipeWireEngine::wakeLocked() {
    if (wakeSource_) pw_loop_signal_event(loop_, wakeSource_);
}

qint64 PipeWireEngine::frameNow(const Shown& s, qint64 now) const {
    if (!s.running || s.rate <= 0) return s.frame;
    const qint64 ns = std::max<qint64>(now - s.atNs, 0);
    return std::min(s.limit, s.frame + ns / 1000000 * s.rate / 1000 + ns % 1000000 * s.rate / 1000000000);
}

qint64 PipeWireEngine::position() const {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    if (shown_.frozen) return shown_.frozenMs;
    return StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
}

qint64 PipeWireEngine::lengthMs() const {
    std::lock_guard lock(mutex_);
    return stopped_ ? 0 : shown_.heard.lengthMs;
}

// Engine thread --------------------------------------------------------------------------

void PipeWireEngine::run() {
    // The library loads its configuration here, not on the window thread; its context and
    // modules wait for a server that may answer (makeContext()).
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop) {
        noteAnswers(false);
        return;
    }
    {
        // From here on the window's requests wake this loop.
        std::lock_guard lock(mutex_);
        loop_ = loop;
        wakeSource_ = pw_loop_add_event(
            loop_, [](void*, uint64_t) {}, nullptr);
    }
    pw_loop_enter(loop_);
    watchForSocket();
    noteAnswers(connectCore());
    for (;;) {
        Wanted w;
        {
            std::lock_guard lock(mutex_);
            if (quit_) break;
            w = takeWantedLocked();
        }
        step(w);
        pw_loop_iterate(loop_, int(pollTimeoutMs()));
    }
    closeStream();
    disconnectCore();
    pw_loop_leave(loop_);
    if (socketWatch_) pw_loop_destroy_source(loop_, socketWatch_);  // closes its descriptor
    socketWatch_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (wakeSource_) pw_loop_destroy_source(loop_, wakeSource_);
        wakeSource_ = nullptr;
    }
    if (context_) pw_context_destroy(context_);
    context_ = nullptr;
    pw_loop_destroy(loop_);
}

// Runs the loop until ready() or `waitNs` has passed.
template <typename Ready>
static bool iterateUntil(pw_loop* loop, Ready ready, qint64 waitNs) {
    const qint64 deadline = nowNs() + waitNs;
    while (!ready()) {
        const qint64 left = deadline - nowNs();
        if (left <= 0) return false;
        pw_loop_iterate(loop, int(std::clamp<qint64>(left / 1000000, 1, 100)));
    }
    return true;
}

void PipeWireEngine::watchForSocket() {
    const QByteArray path = pipeWireSocketPath(remote_);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0) return;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (inotify_add_watch(fd, path.left(slash).constData(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        ::close(fd);
        return;
    }
    socketWatch_ = pw_loop_add_io(
        loop_, fd, SPA_IO_IN, true,
        [](void* data, int watched, uint32_t) {
            char events[4096];
            while (::read(watched, events, sizeof events) > 0) {
            }
            // Something was made in the socket's folder: a server may answer now.
            static_cast<PipeWireEngine*>(data)->probeAtNs_ = 0;
        },
        this);
    if (!socketWatch_) ::close(fd);
}

bool PipeWireEngine::makeContext() {
    if (context_) return true;
    if (pipeWireSurelyAbsent(remote_)) return false;
    pw_properties* props =
        pw_properties_new(PW_KEY_APP_NAME, "Melova", PW_KEY_APP_ID, "melova", PW_KEY_APP_ICON_NAME, "melova", nullptr);
    context_ = pw_context_new(loop_, props, 0);
    return context_ != nullptr;
}

bool PipeWireEngine::connectCore() {
    if (core_ && !coreBroken_) return true;
    if (!makeContext()) return false;
    disconnectCore();
    pw_properties* props = nullptr;
    if (!remote_.isEmpty()) props = pw_properties_new(PW_KEY_REMOTE_NAME, remote_.toUtf8().constData(), nullptr);
    core_ = pw_context_connect(context_, props, 0);
    if (!core_) return false;
    pw_core_add_listener(core_, &listeners_->core, &listeners_->coreEvents, this);
    // Connected is not answering: a round trip says the server is there to serve.
    listeners_->synced = false;
    listeners_->syncSeq = pw_core_sync(core_, PW_ID_CORE, 0);
    const bool answered = iterateUntil(
                              loop_, [this] { return listeners_->synced || coreBroken_; }, kServerWaitNs / 10) &&
                          !coreBroken_;
    if (!answered) {
        disconnectCore();
        return false;
    }
    wasReady_ = true;
    return true;
}

void PipeWireEngine::disconnectCore() {
    closeStream();
    if (core_) {
        spa_hook_remove(&listeners_->core);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    coreBroken_ = false;
}

void PipeWireEngine::onStateChanged(int state) { streamState_ = state; }

void PipeWireEngine::checkOutput() {
    const bool streamGone = stream_ && streamState_ == PW_STREAM_STATE_ERROR;
    const bool coreGone = wasReady_ && coreBroken_;
    if (!lost_ && (streamGone || coreGone)) serverLost();
    if (lost_ && nowNs() >= retryAtNs_) retryServer();
    if (!lost_ && !core_ && nowNs() >= probeAtNs_) probeServer();
}

void PipeWireEngine::cutOff(bool restart) {
    {
        std::lock_guard lock(mutex_);
        if (!restart)
            shown_.frozenMs = 0;
        else if (!shown_.frozen)
            shown_.frozenMs = StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
        shown_.frozen = true;
    }
    timeline_.clear();
    written_.clear();
    releaseAtNs_ = -1;
    if (lost_) lost_->resume.reset();
    heldForResume_.reset();
    if (restart)
        flushStream();  // the old sound goes at once; the stream stays for the new one
    else
        closeStream();
}

void PipeWireEngine::applyPause(bool paused) {
    pausedApplied_ = paused;
    applyActive();
    if (!paused && heldForResume_) {
        const Resume r = *std::exchange(heldForResume_, std::nullopt);
        if (resumeAfterLoss(r) == Resumed::StreamRefused)
            postFailed(r.playback.id, false, PlayerError::Device, kNoServer);
    }
}

void PipeWireEngine::begin(const Job& job, bool fromQueue) {
    if ((lost_ || heldForResume_) && fromQueue) {
        // Taken up again once the server answers, behind the playback it resumes.
        lastTaken_ = std::min(lastTaken_, job.id - 1);
        takenQueued_ = 0;
        return;
    }
    if (lost_) {
        // Pressed while the server is away: played once it answers.
        lost_->resume = Resume{Written{job.id, job.path, QFileInfo(job.path).fileName(), job.fromMs}, false, false};
        std::lock_guard lock(mutex_);
        shown_.frozenMs = job.fromMs;
        return;
    }
    auto source = openSource(job, fromQueue);
    if (!source) return;
    const QString name = QFileInfo(job.path).fileName();
    // Behind a playback still in the stream, the new one comes in the stream's format: no gap.
    if (!(stream_ && timeline_.busy())) {
        const AudioFormat own = outputFormatFor(source->fileFormat());
        if (stream_ && format_ == own) {
            flushStream();
        } else {
            closeStream();
            bool opened = false;
            for (const AudioFormat& format : formatsToTry(own)) {
                opened = openStream(format, name);
                if (opened) break;
                closeStream();
                if (!core_ || coreBroken_) break;
            }
            if (!opened) {
                postFailed(job.id, fromQueue, PlayerError::Device, kNoServer);
                return;
            }
        }
    }
    releaseAtNs_ = -1;
    written_.push_back(Written{job.id, job.path, name, job.fromMs});
    while (written_.size() > 32) written_.pop_front();
    startFeeding(std::move(source), job, fromQueue, format_);
}

void PipeWireEngine::dropQueued(PlaybackId id) {
    const bool writing = feeding_ && feeding_->id == id;
    if (writing && feeding_->source->produced() == 0) {
        feeding_.reset();
        timeline_.drop(id);
        return;
    }
    // Still in the program's queue: it goes from there, the heard playback's end left as it is.
    const auto queued = std::find_if(written_.begin(), written_.end(), [id](const Written& w) { return w.id == id; });
    const qint64 start = queued == written_.end() ? -1 : queued->startFrame;
    bool dropped = false;
    if (start >= 0)
        onDataThread([&] {
            const quint64 at = quint64(start) * quint64(format_.frameBytes());
            if (ring_.readAt() > at) return;
            ring_.dropFrom(at);
            dropped = true;
        });
    if (dropped) {
        if (writing) feeding_.reset();
        writtenFrames_ = start;
        timeline_.drop(id);
        return;
    }
    // Some of it went to the graph: that goes, and the heard one is written again from where it
    // is heard.
    const StreamTimeline::Heard heard = timeline_.heard();
    const auto it = std::find_if(written_.begin(), written_.end(), [&](const Written& w) { return w.id == heard.id; });
    if (it == written_.end() || heard.ended) {
        feeding_.reset();
        timeline_.drop(id);
        return;
    }
    const Written current = *it;
    const qint64 atMs = StreamTimeline::positionMs(heard, heardFrame_, format_.rate);
    feeding_.reset();
    timeline_.clear();
    flushStream();
    auto source = std::make_unique<TrackSource>();
    if (!source->open(current.path) || !source->start(atMs, format_)) return;  // it ends here
    timeline_.begin(current.id, source->fromMs(), source->lengthMs(), writtenFrames_);
    timeline_.advance(writtenFrames_);  // already heard starting: not told again
    feeding_ = Feeding{current.id, false, std::move(source), true};
}

bool PipeWireEngine::openStream(const AudioFormat& format, const QString& name) {
    const bool answers = connectCore();
    noteAnswers(answers);
    if (!answers) return false;
    if (format.channels <= 0 || format.channels > int(SPA_AUDIO_MAX_CHANNELS) || format.rate <= 0) return false;
    const QByteArray title = name.toUtf8();
    const QByteArray latency = QByteArray::number(kCycleFrames) + '/' + QByteArray::number(kCycleRate);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_MEDIA_NAME,
        title.constData(), PW_KEY_APP_NAME, "Melova", PW_KEY_APP_ID, "melova", PW_KEY_APP_ICON_NAME, "melova",
        PW_KEY_NODE_NAME, "Melova", PW_KEY_NODE_LATENCY, latency.constData(), nullptr);
    stream_ = pw_stream_new(core_, title.constData(), props);
    if (!stream_) return false;
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    pw_stream_add_listener(stream_, &listeners_->stream, &listeners_->streamEvents, this);

    spa_audio_info_raw info;
    std::memset(&info, 0, sizeof info);
    info.format = spaFormat(format.kind);
    info.rate = uint32_t(format.rate);
    info.channels = uint32_t(format.channels);
    setPositions(info);
    uint8_t pod[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, pod, sizeof pod);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    activeApplied_ = !pausedApplied_;
    // Everything the data thread reads is set before it can run.
    format_ = format;
    timeline_ = StreamTimeline(format.rate);
    ring_.reset(size_t((framesFor(kQueueMs, format.rate) + kPadRoomFrames) * format.frameBytes()));
    writtenFrames_ = 0;
    heardFrame_ = 0;
    lastTicks_ = 0;
    cycleFrames_ = 0;
    tellCycle(Cycle{});
    // The cycle's buffer is filled on the data thread: the engine is not woken at every cycle.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS | (activeApplied_ ? 0 : PW_STREAM_FLAG_INACTIVE));
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) return false;
    streamOpen_ = true;
    ++openCount_;
    return iterateUntil(
               loop_,
               [this] {
                   return streamState_ == PW_STREAM_STATE_PAUSED || streamState_ == PW_STREAM_STATE_STREAMING ||
                          streamState_ == PW_STREAM_STATE_ERROR || coreBroken_;
               },
               kServerWaitNs) &&
           streamReady();
}

void PipeWireEngine::closeStream() {
    releaseAtNs_ = -1;
    if (!stream_) return;
    spa_hook_remove(&listeners_->stream);
    pw_stream_destroy(stream_);  // silent at once: the graph drops what it holds of it
    stream_ = nullptr;
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    streamOpen_ = false;
}

bool PipeWireEngine::streamReady() const {
    return stream_ && !coreBroken_ &&
           (streamState_ == PW_STREAM_STATE_PAUSED || streamState_ == PW_STREAM_STATE_STREAMING);
}

template <typename Fn>
void PipeWireEngine::onDataThread(Fn fn) {
    // Called on the loop's own thread, or with no thread running it, the call runs at once.
    pw_data_loop* data = context_ ? pw_context_get_data_loop(context_) : nullptr;
    if (!data) {
        fn();
        return;
    }
    pw_data_loop_invoke(
        data,
        [](spa_loop*, bool, uint32_t, const void*, size_t, void* user) {
            (*static_cast<Fn*>(user))();
            return 0;
        },
        0, nullptr, 0, true, &fn);
}

void PipeWireEngine::flushStream() {
    if (streamReady()) pw_stream_flush(stream_, false);
    // What waits in the queue is gone before the next cycle: the frame written next is the next
    // one the graph takes.
    onDataThread([this] { ring_.skipAll(); });
    heardFrame_ = std::min(heardFrame_, writtenFrames_);
    std::lock_guard lock(mutex_);
    shown_.frame = shown_.limit = heardFrame_;
    shown_.running = false;
}

void PipeWireEngine::applyActive() {
    if (!stream_ || activeApplied_ == !pausedApplied_) return;
    activeApplied_ = !pausedApplied_;
    // Paused, the stream asks nothing of the graph: its node stops taking part in the cycle.
    pw_stream_set_active(stream_, activeApplied_);
}

void PipeWireEngine::tellCycle(const Cycle& c) {
    // Sequentially consistent throughout: four stores a cycle cost nothing, and the order is then
    // plain to read and to the thread checker (which cannot follow fences).
    const unsigned seq = cycleSeq_.load();
    cycleSeq_.store(seq + 1);
    cycleStart_.store(c.start);
    cycleEnd_.store(c.end);
    cycleAtNs_.store(c.atNs);
    cycleDelay_.store(c.delay);
    cycleSeq_.store(seq + 2);
}

PipeWireEngine::Cycle PipeWireEngine::lastCycle() const {
    for (;;) {
        const unsigned before = cycleSeq_.load();
        Cycle c;
        c.start = cycleStart_.load();
        c.end = cycleEnd_.load();
        c.atNs = cycleAtNs_.load();
        c.delay = cycleDelay_.load();
        if (before % 2 == 0 && cycleSeq_.load() == before) return c;
    }
}

void PipeWireEngine::onProcess() {
    const int fb = format_.frameBytes();
    const int rate = format_.rate;
    pw_time t{};
    const bool timed = pw_stream_get_time_n(stream_, &t, sizeof t) == 0 && t.rate.denom > 0;
    if (timed) {
        // The graph's cycle, as the ticks between two cycles show.
        const qint64 ticks = qint64(t.ticks);
        const qint64 delta = ticks - lastTicks_;
        if (lastTicks_ > 0 && delta > 0 && delta <= 16384)
            cycleFrames_.store(std::max<qint64>(delta * rate * t.rate.num / t.rate.denom, 32),
                               std::memory_order_relaxed);
        lastTicks_ = ticks;
    }
    const qint64 queued = qint64(ring_.queued()) / fb;
    if (queued == 0) return;  // the graph plays silence until more comes
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data || !d.chunk) {
        pw_stream_queue_buffer(stream_, b);
        return;
    }
    const qint64 cycle = cycleFrames_.load(std::memory_order_relaxed);
    const qint64 wanted = b->requested > 0 ? qint64(b->requested) : cycle > 0 ? cycle : framesFor(10, rate);
    const qint64 start = qint64(ring_.readAt()) / fb;
    const qint64 n = qint64(ring_.read(static_cast<quint8*>(d.data),
                                       size_t(std::min({qint64(d.maxsize) / fb, wanted, queued}) * fb))) /
                     fb;
    d.chunk->offset = 0;
    d.chunk->stride = fb;
    d.chunk->size = uint32_t(n * fb);
    pw_stream_queue_buffer(stream_, b);
    const qint64 delay = timed ? t.delay * rate * qint64(t.rate.num) / qint64(t.rate.denom) : 0;
    const qint64 at = timed && t.now > 0 ? qint64(t.now) : nowNs();
    tellCycle(Cycle{start, start + n, at, delay});
}

qint64 PipeWireEngine::padFrames() const {
    return std::max<qint64>(cycleFrames_.load(std::memory_order_relaxed), framesFor(20, format_.rate));
}

bool PipeWireEngine::tailWanted() const {
    return stream_ && !feeding_ && !tailPadded_ && writtenFrames_ > 0 && timeline_.writtenEnd() == writtenFrames_;
}

void PipeWireEngine::padTail() {
    // Nothing follows the last frame: a cycle of silence behind it carries it through the
    // graph's converter, which would otherwise hold a short last piece back. It goes in only
    // as the queue runs dry, so that a track queued meanwhile still follows without a gap.
    if (!tailWanted() || queuedFrames() > 2 * padFrames() + framesFor(kSlackMs, format_.rate)) return;
    const int fb = format_.frameBytes();
    const qint64 pad = std::min(padFrames(), qint64(ring_.room()) / fb);
    const std::vector<quint8> silence(size_t(pad * fb), 0);
    ring_.write(silence.data(), silence.size());
    writtenFrames_ += pad;
    tailPadded_ = true;
}

qint64 PipeWireEngine::roomFrames() {
    if (!stream_) return 0;
    // Topped up half the queue at a time: decoding wakes for it a few times a second, not at
    // every cycle of the graph.
    const qint64 full = framesFor(kQueueMs, format_.rate);
    const qint64 queued = queuedFrames();
    if (queued >= full)
        refilling_ = false;
    else if (queued <= full / 2 + framesFor(kSlackMs, format_.rate))
        refilling_ = true;
    if (!refilling_) return 0;
    return std::clamp<qint64>(std::min(full - queued, qint64(ring_.room()) / format_.frameBytes()), 0,
                              framesFor(kPieceMs, format_.rate));
}

void PipeWireEngine::writeFrames(const quint8* data, qint64 frames) {
    frames = std::min(frames, qint64(ring_.room()) / format_.frameBytes());
    ring_.write(data, size_t(frames * format_.frameBytes()));
    writtenFrames_ += frames;
}

void PipeWireEngine::markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) {
    tailPadded_ = false;
    timeline_.begin(id, fromMs, lengthMs, writtenFrames_);
    for (Written& w : written_)
        if (w.id == id) w.startFrame = writtenFrames_;
}

void PipeWireEngine::markEnd(PlaybackId id) { timeline_.end(id, writtenFrames_); }

void PipeWireEngine::forget(PlaybackId id) { timeline_.drop(id); }

void PipeWireEngine::report() {
    padTail();
    reportHeardFrames();
    if (stream_ && releaseAtNs_ >= 0 && nowNs() >= releaseAtNs_ && !feeding_ && !timeline_.busy())
        closeStream();  // the graph forgets the stream: nothing of it is asked any more
}

void PipeWireEngine::ranOut() { releaseAtNs_ = nowNs() + kReleaseAfterNs; }

void PipeWireEngine::reportHeardFrames() {
    if (!streamReady()) return;
    pw_time t{};
    if (pw_stream_get_time_n(stream_, &t, sizeof t) != 0) return;
    const qint64 now = nowNs();
    const int rate = format_.rate;
    const bool running = activeApplied_ && t.rate.denom > 0;
    qint64 limit = heardFrame_;
    {
        // What the window may have seen running on from the last look does not go back.
        std::lock_guard lock(mutex_);
        if (!shown_.frozen && shown_.rate == rate) heardFrame_ = std::max(heardFrame_, frameNow(shown_, now));
    }
    if (const Cycle playing = lastCycle(); playing.atNs >= 0 && playing.end > playing.start) {
        // The graph's own time: the buffer of its last cycle is played over that cycle, the
        // graph's delay to the device later; those before it were heard. The queue goes on
        // feeding the cycles after it, so the window may run on to what is written.
        const qint64 ns = running ? std::max<qint64>(now - playing.atNs, 0) : 0;
        const qint64 into =
            std::min(playing.end - playing.start, ns / 1000000 * rate / 1000 + ns % 1000000 * rate / 1000000000);
        heardFrame_ = std::clamp(playing.start + into - playing.delay, heardFrame_, std::max(playing.end, heardFrame_));
        limit = std::max(writtenFrames_ - playing.delay, heardFrame_);
    }
    startedNow_ = false;
    for (const StreamTimeline::Event& e : timeline_.advance(heardFrame_ + framesFor(kReportLeadMs, rate)))
        reportHeard(e);
    std::lock_guard lock(mutex_);
    shown_.heard = timeline_.heard();
    shown_.rate = rate;
    shown_.frame = heardFrame_;
    shown_.atNs = now;
    shown_.limit = limit;
    shown_.running = running;
    if (startedNow_) shown_.frozen = false;
}

void PipeWireEngine::startedHeard(PlaybackId id) {
    startedNow_ = true;
    const auto it = std::find_if(written_.begin(), written_.end(), [id](const Written& w) { return w.id == id; });
    if (it == written_.end() || !streamReady()) return;
    const QByteArray name = it->name.toUtf8();
    spa_dict_item item{PW_KEY_MEDIA_NAME, name.constData()};
    spa_dict dict{0, 1, &item};
    pw_stream_update_properties(stream_, &dict);
}

qint64 PipeWireEngine::pollTimeoutMs() const {
    qint64 wait = -1;
    const auto within = [&wait](qint64 ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    const auto untilNs = [&](qint64 at) { within((std::max<qint64>(at - nowNs(), 0) + 999999) / 1000000); };
    if (stream_ && releaseAtNs_ >= 0) untilNs(releaseAtNs_);
    if (lost_) untilNs(retryAtNs_);
    if (!lost_ && !core_ && probeAtNs_ != kProbeWhenWatched) untilNs(probeAtNs_);
    if (!streamReady() || !activeApplied_) return wait;
    // The graph's cycles do not wake this loop: it wakes when a report falls due, when the
    // queue is down to half, and when nothing follows the last frame. Rounded up, so that it
    // does not wake just short of the moment and again at it.
    const int rate = format_.rate;
    const auto forFrames = [&](qint64 frames) {
        within(std::clamp<qint64>((frames * 1000 + rate - 1) / rate, 1, kMaxDueWaitMs));
    };
    const qint64 due = timeline_.nextDue();
    if (due >= 0) forFrames(due - framesFor(kReportLeadMs, rate) - heardFrame_);
    if (feeding_) forFrames(queuedFrames() - framesFor(kQueueMs, rate) / 2);
    if (tailWanted()) forFrames(queuedFrames() - 2 * padFrames());
    return wait;
}

}  // namespace audio
