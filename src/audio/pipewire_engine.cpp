#include "audio/pipewire_engine.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/output_format.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// The cycle the stream asks of the graph while it plays: small enough that a press is heard
// within a few milliseconds, large enough that the server and the program wake no more than
// about a hundred times a second.
constexpr int kCycleFrames = 512;
constexpr int kCycleRate = 48000;
// Buffers handed to the graph ahead of the one it plays: a cut drops them (flush) and a pause
// keeps them, so only a late wake-up of this thread is what they cover.
constexpr uint32_t kAheadBuffers = 2;
// Decoded ahead in the program: the time the window has, after aboutToEnd(), to queue the next
// track without a gap. A cut drops it at once, so it does not delay what is heard.
constexpr qint64 kQueueMs = 500;
constexpr qint64 kPieceMs = 50;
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
    // The library loads its configuration and modules here, not on the window thread.
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop) {
        noteAnswers(false);
        return;
    }
    pw_properties* props =
        pw_properties_new(PW_KEY_APP_NAME, "Melova", PW_KEY_APP_ID, "melova", PW_KEY_APP_ICON_NAME, "melova", nullptr);
    context_ = pw_context_new(loop, props, 0);
    {
        // From here on the window's requests wake this loop.
        std::lock_guard lock(mutex_);
        loop_ = loop;
        wakeSource_ = pw_loop_add_event(
            loop_, [](void*, uint64_t) {}, nullptr);
    }
    pw_loop_enter(loop_);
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

bool PipeWireEngine::connectCore() {
    if (core_ && !coreBroken_) return true;
    if (!context_) return false;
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
    if (const qint64 start = queued == written_.end() ? -1 : queued->startFrame; start >= pushedFrames_) {
        if (writing) feeding_.reset();
        queue_.resize(queueHead_ + size_t((start - pushedFrames_) * format_.frameBytes()));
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
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       (activeApplied_ ? 0 : PW_STREAM_FLAG_INACTIVE));
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) return false;
    format_ = format;
    timeline_ = StreamTimeline(format.rate);
    queue_.clear();
    queueHead_ = 0;
    writtenFrames_ = 0;
    pushedFrames_ = 0;
    handed_.clear();
    heardFrame_ = 0;
    lastTicks_ = 0;
    cycleFrames_ = 0;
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
    queue_.clear();
    queueHead_ = 0;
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

void PipeWireEngine::flushStream() {
    qint64 dropped = 0;
    if (streamReady()) {
        pw_time t{};
        if (pw_stream_get_time_n(stream_, &t, sizeof t) == 0) noteTaken(t);
        for (uint32_t i = 0; i < t.queued_buffers && !handed_.empty() && handed_.back().takenNs < 0; ++i) {
            dropped += handed_.back().end - handed_.back().start;
            handed_.pop_back();
        }
        pw_stream_flush(stream_, false);
    }
    // What was handed to the graph and never heard, and what waits here, is gone: the frames
    // written next follow the last frame the graph kept.
    queue_.clear();
    queueHead_ = 0;
    pushedFrames_ = std::max<qint64>(pushedFrames_ - dropped, 0);
    writtenFrames_ = pushedFrames_;
    heardFrame_ = std::min(heardFrame_, pushedFrames_);
    std::lock_guard lock(mutex_);
    shown_.frame = shown_.limit = heardFrame_;
    shown_.running = false;
}

void PipeWireEngine::applyActive() {
    if (!stream_ || activeApplied_ == !pausedApplied_) return;
    activeApplied_ = !pausedApplied_;
    // Paused, the stream asks nothing of the graph: its node stops taking part in the cycle.
    pw_stream_set_active(stream_, activeApplied_);
    if (activeApplied_) pushToGraph();
}

void PipeWireEngine::onProcess() {
    // The graph's cycle, as the ticks between two calls show: each buffer holds about one.
    pw_time t{};
    if (stream_ && pw_stream_get_time_n(stream_, &t, sizeof t) == 0 && t.rate.denom > 0) {
        const qint64 ticks = qint64(t.ticks);
        const qint64 delta = ticks - lastTicks_;
        if (lastTicks_ > 0 && delta > 0 && delta <= 16384)
            cycleFrames_ = std::max<qint64>(delta * format_.rate * t.rate.num / t.rate.denom, 32);
        lastTicks_ = ticks;
    }
    pushToGraph();
}

void PipeWireEngine::pushToGraph() {
    // A flush leaves the stream's state at paused while its node goes on: the buffers tell.
    if (!activeApplied_ || !streamReady()) return;
    const int fb = format_.frameBytes();
    pw_time t{};
    uint32_t ahead = pw_stream_get_time_n(stream_, &t, sizeof t) == 0 ? t.queued_buffers : 0;
    // Nothing follows the last frame: a cycle of silence behind it carries it through the
    // graph's converter, which would otherwise hold a short last piece back.
    if (queuedFrames() == 0 && !feeding_ && !tailPadded_ && timeline_.writtenEnd() == writtenFrames_ &&
        writtenFrames_ > 0) {
        const qint64 pad = std::max<qint64>(cycleFrames_, framesFor(20, format_.rate));
        queue_.assign(size_t(pad * fb), 0);
        queueHead_ = 0;
        writtenFrames_ += pad;
        tailPadded_ = true;
    }
    while (queuedFrames() > 0 && ahead < kAheadBuffers) {
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (!b) break;
        spa_data& d = b->buffer->datas[0];
        if (!d.data || !d.chunk) {
            pw_stream_queue_buffer(stream_, b);
            break;
        }
        const qint64 fits = qint64(d.maxsize) / fb;
        const qint64 cycle = cycleFrames_ > 0 ? cycleFrames_ : framesFor(10, format_.rate);
        const qint64 n = std::min({fits, std::max<qint64>(cycle, qint64(b->requested)), queuedFrames()});
        std::memcpy(d.data, queue_.data() + queueHead_, size_t(n * fb));
        d.chunk->offset = 0;
        d.chunk->stride = fb;
        d.chunk->size = uint32_t(n * fb);
        pw_stream_queue_buffer(stream_, b);
        queueHead_ += size_t(n * fb);
        handed_.push_back(Handed{pushedFrames_, pushedFrames_ + n});
        pushedFrames_ += n;
        while (handed_.size() > 16 && handed_.front().takenNs >= 0) handed_.pop_front();
        ++ahead;
    }
    if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
    } else if (queueHead_ > queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + qint64(queueHead_));
        queueHead_ = 0;
    }
}

qint64 PipeWireEngine::roomFrames() {
    if (!stream_) return 0;
    // Topped up half the queue at a time: decoding wakes for it a few times a second, not at
    // every cycle of the graph.
    const qint64 full = framesFor(kQueueMs, format_.rate);
    const qint64 queued = queuedFrames();
    if (queued >= full)
        refilling_ = false;
    else if (queued <= full / 2)
        refilling_ = true;
    if (!refilling_) return 0;
    return std::clamp<qint64>(full - queued, 0, framesFor(kPieceMs, format_.rate));
}

void PipeWireEngine::writeFrames(const quint8* data, qint64 frames) {
    queue_.insert(queue_.end(), data, data + frames * format_.frameBytes());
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
    pushToGraph();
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
    if (t.rate.denom > 0 && t.now > 0) {
        // The graph's own time: the buffer it took last is played over the cycles from when it
        // was taken, the graph's delay to the device later; those before it were heard.
        noteTaken(t);
        const auto playing =
            std::find_if(handed_.rbegin(), handed_.rend(), [](const Handed& h) { return h.takenNs >= 0; });
        if (playing != handed_.rend()) {
            const qint64 delay = t.delay * rate * qint64(t.rate.num) / qint64(t.rate.denom);
            const qint64 ns = running ? std::max<qint64>(now - playing->takenNs, 0) : 0;
            const qint64 into =
                std::min(playing->end - playing->start, ns / 1000000 * rate / 1000 + ns % 1000000 * rate / 1000000000);
            heardFrame_ = std::clamp(playing->start + into - delay, heardFrame_, pushedFrames_);
            limit = std::max(playing->end - delay, heardFrame_);
        }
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

void PipeWireEngine::noteTaken(const pw_time& t) {
    const size_t queued = std::min<size_t>(t.queued_buffers, handed_.size());
    for (size_t i = 0; i + queued < handed_.size(); ++i)
        if (handed_[i].takenNs < 0) handed_[i].takenNs = t.now > 0 ? t.now : nowNs();
}

qint64 PipeWireEngine::pollTimeoutMs() const {
    qint64 wait = -1;
    const auto within = [&wait](qint64 ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    const auto untilNs = [&](qint64 at) { within((std::max<qint64>(at - nowNs(), 0) + 999999) / 1000000); };
    if (stream_ && releaseAtNs_ >= 0) untilNs(releaseAtNs_);
    if (lost_) untilNs(retryAtNs_);
    if (!lost_ && !core_) untilNs(probeAtNs_);
    if (!streamReady() || !activeApplied_) return wait;
    // The graph's cycles wake the loop while it plays; a report can fall due between them.
    const int rate = format_.rate;
    const auto untilFrame = [&](qint64 frame) {
        within(std::clamp<qint64>((frame - heardFrame_) * 1000 / rate, 1, kMaxDueWaitMs));
    };
    const qint64 due = timeline_.nextDue();
    if (due >= 0) untilFrame(due - framesFor(kReportLeadMs, rate));
    return wait;
}

}  // namespace audio
