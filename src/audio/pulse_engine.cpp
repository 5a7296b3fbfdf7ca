#include "audio/pulse_engine.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "audio/output_format.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// The server's buffer while playing: a second of sound in all, topped up a quarter of it at a
// time, so that the program and the server wake a few times a second. The server is asked to
// size its output's latency from it (a sink left to itself may run seconds ahead of a new
// stream, PulseAudio 17's null sink among them). Presses do not wait for it: pause corks the
// stream and every cut flushes it, which the server does at once.
constexpr qint64 kBufferMs = 1000;
constexpr qint64 kRefillMs = 250;
// Decoded and written at a time.
constexpr qint64 kPieceMs = 100;
// After the last frame of a playback is written, the window has this long to queue the next
// one before the stream is told that nothing follows.
constexpr qint64 kAnswerWaitNs = 50'000'000;
// Once no more than this is left in the server's buffer beyond its output latency, with nothing
// queued, silence goes behind the last frame. The server's clock stops where a stream runs
// dry, a sink's latency short of its end; with silence behind it, the end is heard on time.
constexpr qint64 kTailLeadMs = 300;
constexpr qint64 kTailPadMs = 500;
// How long after its end is heard a stream that ran out is let go.
constexpr qint64 kReleaseAfterNs = 50'000'000;
// How long a timing report asked for after a flush may take before it is asked for again.
constexpr qint64 kTimingRetryUs = 20'000;
// The server's timing is asked for only while the stream plays: soon after anything that moves
// its clock (open, resume, a flush, a move to another sink), then less and less often, as
// libpulse's own automatic updates do. A corked stream is not asked at all, so that a pause
// wakes neither the program nor the server.
constexpr qint64 kTimingFirstNs = 10'000'000;
constexpr qint64 kTimingLastNs = 1'500'000'000;
// Longest wait for the server while connecting or opening a stream.
constexpr auto kServerWait = std::chrono::seconds(5);
// How long before its frame is heard a report goes out to the window.
constexpr qint64 kReportLeadMs = 2;
// Longest sleep while a report may fall due: the clocks are compared again at least this often.
constexpr qint64 kMaxDueWaitUs = 500'000;

pa_sample_format_t paFormat(SampleKind kind) {
    switch (kind) {
        case SampleKind::Int16: return PA_SAMPLE_S16LE;
        case SampleKind::Int32: return PA_SAMPLE_S32LE;
        case SampleKind::Float32: return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_S16LE;
}

qint64 framesFor(qint64 ms, int rate) { return ms * rate / 1000; }

const QString kNoServer = QStringLiteral("サウンドサーバーに接続できません");

}  // namespace

PulseEngine::PulseEngine(Player* owner, QString server)
    : EngineCore(owner), server_(std::move(server)), loop_(pa_mainloop_new()) {
    // The window thread's wake-ups go through a pipe the main loop watches: one written while
    // the engine thread is anywhere in its loop is seen by its next poll.
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) == 0) {
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        wakeEvent_ = api->io_new(
            api, wakePipe_[0], PA_IO_EVENT_INPUT,
            [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*) {
                char drain[64];
                while (read(fd, drain, sizeof drain) > 0) {
                }
            },
            nullptr);
    }
    thread_ = std::thread([this] { run(); });
}

PulseEngine::~PulseEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        wakeLocked();
    }
    thread_.join();
    if (wakeEvent_) pa_mainloop_get_api(loop_)->io_free(wakeEvent_);
    pa_mainloop_free(loop_);
    for (const int fd : wakePipe_)
        if (fd >= 0) close(fd);
}

// Window thread --------------------------------------------------------------------------

void PulseEngine::wakeLocked() {
    const char c = 'w';
    if (wakePipe_[1] < 0 || write(wakePipe_[1], &c, 1) < 0) pa_mainloop_wakeup(loop_);  // a full pipe wakes it anyway
}

qint64 PulseEngine::frameNow(const Shown& s, qint64 now) const {
    if (!s.running || s.rate <= 0) return s.frame;
    const qint64 ns = std::max<qint64>(now - s.atNs, 0);
    return s.frame + ns / 1000000 * s.rate / 1000 + ns % 1000000 * s.rate / 1000000000;
}

qint64 PulseEngine::position() const {
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    if (shown_.frozen) return shown_.frozenMs;
    return StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
}

qint64 PulseEngine::lengthMs() const {
    std::lock_guard lock(mutex_);
    return stopped_ ? 0 : shown_.heard.lengthMs;
}

// Engine thread --------------------------------------------------------------------------

void PulseEngine::run() {
    noteAnswers(connectContext(kServerWait));
    for (;;) {
        Wanted w;
        {
            std::lock_guard lock(mutex_);
            if (quit_) break;
            w = takeWantedLocked();
        }
        step(w);
        if (pa_mainloop_prepare(loop_, int(pollTimeoutUs())) < 0 || pa_mainloop_poll(loop_) < 0) break;
        pa_mainloop_dispatch(loop_);
    }
    closeStream();
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// Runs the main loop until ready() or `wait` has passed.
template <typename Ready>
static bool iterateUntil(pa_mainloop* loop, Ready ready, std::chrono::milliseconds wait = kServerWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!ready()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop, int(std::min<qint64>(left.count(), 100000))) < 0 || pa_mainloop_poll(loop) < 0)
            return false;
        pa_mainloop_dispatch(loop);
    }
    return true;
}

bool PulseEngine::connectContext(std::chrono::milliseconds wait) {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Melova");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "melova");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "melova");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Melova", props);
    pa_proplist_free(props);
    if (!context_) return false;
    const QByteArray server = server_.toUtf8();
    if (pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        return false;
    const bool ready = iterateUntil(
                           loop_,
                           [this] {
                               const pa_context_state_t s = pa_context_get_state(context_);
                               return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s) || quitting();
                           },
                           wait) &&
                       pa_context_get_state(context_) == PA_CONTEXT_READY;
    contextReady_ = contextReady_ || ready;
    return ready;
}

// A server that takes its time to answer does not hold up the window's quitting: the wake
// pipe ends the wait.
bool PulseEngine::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

void PulseEngine::checkOutput() {
    const bool streamGone = stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    const bool contextGone = contextReady_ && context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    if (!lost_ && (streamGone || contextGone)) serverLost();
    if (lost_ && nowNs() >= retryAtNs_) retryServer();
    if (!lost_ && !stream_ && !(context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) &&
        nowNs() >= probeAtNs_)
        probeServer();
}

void PulseEngine::cutOff(bool restart) {
    {
        std::lock_guard lock(mutex_);
        // What position() shows holds where the sound was cut until the next start is heard;
        // after a stop it is 0.
        if (!restart)
            shown_.frozenMs = 0;
        else if (!shown_.frozen)
            shown_.frozenMs = StreamTimeline::positionMs(shown_.heard, frameNow(shown_, nowNs()), shown_.rate);
        shown_.frozen = true;
    }
    timeline_.clear();
    written_.clear();
    releaseAtNs_ = -1;
    // What was cut off does not come back with the server.
    if (lost_) lost_->resume.reset();
    heldForResume_.reset();
    if (restart)
        flushStream();  // the old sound goes at once; the stream stays for the new one
    else
        closeStream();
}

void PulseEngine::applyPause(bool paused) {
    pausedApplied_ = paused;
    applyCork();
    if (!paused && heldForResume_) {
        const Resume r = *std::exchange(heldForResume_, std::nullopt);
        if (resumeAfterLoss(r) == Resumed::StreamRefused)
            postFailed(r.playback.id, false, PlayerError::Device, kNoServer);
    }
}

void PulseEngine::begin(const Job& job, bool fromQueue) {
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
    // Otherwise the stream is in the file's own format and plays it unchanged.
    if (!(stream_ && timeline_.busy())) {
        const AudioFormat own = outputFormatFor(source->fileFormat());
        if (stream_ && format_ == own) {
            // Nothing to be heard is left in it but the silence behind a list that ran out:
            // that goes, so that the new playback is heard at once.
            flushStream();
        } else {
            closeStream();
            bool opened = false;
            for (const AudioFormat& format : formatsToTry(own)) {
                opened = openStream(format, name);
                if (opened) break;
                closeStream();
                if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) break;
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

void PulseEngine::dropQueued(PlaybackId id) {
    const bool writing = feeding_ && feeding_->id == id;
    if (writing && feeding_->source->produced() == 0) {
        // Nothing of it reached the server yet.
        feeding_.reset();
        timeline_.drop(id);
        return;
    }
    // Some of it is in the server's buffer behind the heard playback: that goes, and the heard
    // one is written again from where it is heard.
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

bool PulseEngine::openStream(const AudioFormat& format, const QString& name) {
    const bool answers = connectContext(kServerWait);
    noteAnswers(answers);
    if (!answers) return false;
    pa_sample_spec spec{paFormat(format.kind), uint32_t(format.rate), uint8_t(format.channels)};
    if (!pa_sample_spec_valid(&spec)) return false;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    pa_proplist* props = pa_proplist_new();
    const QByteArray title = name.toUtf8();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, title.constData());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(context_, title.constData(), &spec, &map, props);
    pa_proplist_free(props);
    if (!stream_) return false;
    const qint64 fb = format.frameBytes();
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(framesFor(kBufferMs, format.rate) * fb);
    attr.prebuf = uint32_t(fb);  // plays as soon as there is sound; after a flush too
    attr.minreq = uint32_t(framesFor(kRefillMs, format.rate) * fb);
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC |
                                         PA_STREAM_ADJUST_LATENCY | (pausedApplied_ ? PA_STREAM_START_CORKED : 0));
    // Moved to another sink (a new default, a headset plugged in), its latency and clock are the
    // new sink's; suspended or started again after running dry, its clock stopped or went on.
    const pa_stream_notify_cb_t clockMoved = [](pa_stream*, void* self) {
        static_cast<PulseEngine*>(self)->askTimingSoon();
    };
    pa_stream_set_moved_callback(stream_, clockMoved, this);
    pa_stream_set_suspended_callback(stream_, clockMoved, this);
    pa_stream_set_started_callback(stream_, clockMoved, this);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
    format_ = format;
    timeline_ = StreamTimeline(format.rate);
    writtenFrames_ = 0;
    offset_ = 0;
    offsetKnown_ = true;
    heardFrame_ = 0;
    corked_ = pausedApplied_;
    askTimingSoon();
    streamOpen_ = true;
    ++openCount_;
    return iterateUntil(loop_, [this] {
               const pa_stream_state_t s = pa_stream_get_state(stream_);
               return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || quitting();
           }) &&
           streamReady();
}

void PulseEngine::closeStream() {
    releaseAtNs_ = -1;
    if (!stream_) return;
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);  // silent at once: the server drops what it holds
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streamOpen_ = false;
}

bool PulseEngine::streamReady() const { return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

void PulseEngine::flushStream() {
    if (!streamReady()) return;
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    // The server's write index is back at its read index: where new frames land is known
    // again from its next timing report, asked for now.
    offsetKnown_ = false;
    flushedNs_ = nowNs();
    askTimingSoon();
    askTiming();
}

void PulseEngine::askTimingSoon() {
    timingEveryNs_ = kTimingFirstNs;
    timingDueNs_ = 0;
}

void PulseEngine::askTiming() {
    timingDueNs_ = nowNs() + timingEveryNs_;
    timingEveryNs_ = std::min(timingEveryNs_ * 2, kTimingLastNs);
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseEngine::applyCork() {
    if (!streamReady() || corked_ == pausedApplied_) return;
    corked_ = pausedApplied_;
    if (pa_operation* op = pa_stream_cork(stream_, corked_ ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    if (!corked_) askTimingSoon();
}

qint64 PulseEngine::roomFrames() {
    if (!streamReady()) return 0;
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == size_t(-1)) return 0;
    // The server asks for more when it has room.
    return std::min<qint64>(qint64(writable) / format_.frameBytes(), framesFor(kPieceMs, format_.rate));
}

void PulseEngine::writeFrames(const quint8* data, qint64 frames) {
    pa_stream_write(stream_, data, size_t(frames * format_.frameBytes()), nullptr, 0, PA_SEEK_RELATIVE);
    writtenFrames_ += frames;
    // Where the server has not told its indexes since the stream began or was flushed, what it
    // plays of these frames is known only from a report asked for after them.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt) {
        askTimingSoon();
        askTiming();
    }
}

void PulseEngine::markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) {
    timeline_.begin(id, fromMs, lengthMs, writtenFrames_);
}

void PulseEngine::markEnd(PlaybackId id) {
    timeline_.end(id, writtenFrames_);
    endWrittenNs_ = nowNs();
    tailPadded_ = false;
}

void PulseEngine::forget(PlaybackId id) { timeline_.drop(id); }

void PulseEngine::report() {
    reportHeardFrames();
    if (stream_ && releaseAtNs_ >= 0 && nowNs() >= releaseAtNs_ && !feeding_ && !timeline_.busy())
        closeStream();  // let the sound server rest
}

void PulseEngine::ranOut() { releaseAtNs_ = nowNs() + kReleaseAfterNs; }

void PulseEngine::reportHeardFrames() {
    if (!streamReady()) return;
    if (!corked_ && nowNs() >= timingDueNs_) askTiming();
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt) {
        offset_ = timing->write_index / format_.frameBytes() - writtenFrames_;
        offsetKnown_ = true;
    }
    pa_usec_t usec = 0;
    if (!offsetKnown_) {
        if (nowNs() - flushedNs_ > kTimingRetryUs * 1000)  // the report asked for is late: ask again
            if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
        return;
    }
    if (pa_stream_get_time(stream_, &usec) < 0) return;
    const qint64 now = nowNs();
    const int rate = format_.rate;
    heardFrame_ = qint64(usec / 1000000) * rate + qint64(usec % 1000000) * rate / 1000000 - offset_;
    startedNow_ = false;
    // Reports go out a little before their frame is heard: the window's repaint, which makes them
    // seen, takes about that long.
    for (const StreamTimeline::Event& e : timeline_.advance(heardFrame_ + framesFor(kReportLeadMs, rate)))
        reportHeard(e);
    // Nothing was queued behind the last frame written: silence goes behind it, so that the
    // server's clock runs on through its end.
    const qint64 end = timeline_.writtenEnd();
    if (end >= 0 && !feeding_ && !tailPadded_ && now - endWrittenNs_ >= kAnswerWaitNs && timing &&
        end - heardFrame_ <= framesFor(kTailLeadMs + qint64(timing->sink_usec / 1000), rate)) {
        const qint64 pad = framesFor(kTailPadMs + qint64(timing->sink_usec / 1000), rate);
        padding_.assign(size_t(pad * format_.frameBytes()), 0);
        writeFrames(padding_.data(), pad);
        tailPadded_ = true;
    }
    std::lock_guard lock(mutex_);
    shown_.heard = timeline_.heard();
    shown_.rate = rate;
    shown_.frame = heardFrame_;
    shown_.atNs = now;
    shown_.running = !corked_ && timing && timing->playing;
    if (startedNow_) shown_.frozen = false;
}

void PulseEngine::startedHeard(PlaybackId id) {
    startedNow_ = true;
    const auto it = std::find_if(written_.begin(), written_.end(), [id](const Written& w) { return w.id == id; });
    if (it == written_.end() || !streamReady()) return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, it->name.toUtf8().constData());
    if (pa_operation* op = pa_stream_proplist_update(stream_, PA_UPDATE_REPLACE, props, nullptr, nullptr))
        pa_operation_unref(op);
    pa_proplist_free(props);
}

qint64 PulseEngine::pollTimeoutUs() const {
    qint64 wait = -1;
    const auto within = [&wait](qint64 us) { wait = wait < 0 ? us : std::min(wait, us); };
    const qint64 now = nowNs();
    if (stream_ && releaseAtNs_ >= 0) within(std::max<qint64>(releaseAtNs_ - now, 0) / 1000);
    if (lost_) within(std::max<qint64>(retryAtNs_ - now, 0) / 1000);
    if (!lost_ && !stream_ && !(context_ && pa_context_get_state(context_) == PA_CONTEXT_READY))
        within(std::max<qint64>(probeAtNs_ - now, 0) / 1000);
    if (!streamReady() || corked_) return wait;
    within(std::max<qint64>(timingDueNs_ - now, 0) / 1000);
    if (!offsetKnown_) {
        within(kTimingRetryUs);  // the timing report asked for after a flush
        return wait;
    }
    const int rate = format_.rate;
    const auto untilFrame = [&](qint64 frame) {
        within(std::clamp<qint64>((frame - heardFrame_) * 1000000 / rate, 1000, kMaxDueWaitUs));
    };
    const qint64 due = timeline_.nextDue();
    if (due >= 0) untilFrame(due - framesFor(kReportLeadMs, rate));
    const qint64 end = timeline_.writtenEnd();
    if (end >= 0 && !feeding_ && !tailPadded_) {
        within(std::max<qint64>(endWrittenNs_ + kAnswerWaitNs - now, 0) / 1000 + 1000);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        untilFrame(end - framesFor(kTailLeadMs + (timing ? qint64(timing->sink_usec / 1000) : 0), rate));
    }
    return wait;
}

}  // namespace audio
