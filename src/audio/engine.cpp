#include "audio/engine.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>

#include "audio/sdl_device.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// Sound kept decoded ahead of the device: the window has this long after aboutToEnd() to
// queue the next track before a gap would open.
constexpr qint64 kFifoMs = 500;
// Idle seconds of a paused device before it is let go.
constexpr auto kPauseRest = std::chrono::seconds(5);

// A common format to fall back on when a device refuses the file's own.
AudioFormat fallbackFor(const AudioFormat& f) { return AudioFormat{48000, f.channels, SampleKind::Float32}; }

// A copy with its own characters: the two threads never share a string's count of users.
QString ownCopy(const QString& s) { return QString(s.constData(), s.size()); }

}  // namespace

Engine::Engine(Player* owner, QString driver) : owner_(owner), driver_(std::move(driver)) {
    fifo_.setWake([this] { wake(); });
    thread_ = std::thread([this] {
        run();
        SDL_TLSCleanup();  // SDL keeps per-thread state (its error text) for threads it did not start
    });
}

Engine::~Engine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

// Window thread --------------------------------------------------------------------------

PlaybackId Engine::play(const QString& path, qint64 fromMs) {
    std::lock_guard lock(mutex_);
    const PlaybackId id = ++lastId_;
    ++epoch_;
    start_ = Job{id, ownCopy(path), std::max<qint64>(0, fromMs)};
    queued_.reset();
    paused_ = false;
    stopped_ = false;
    wakeUp_ = true;
    cv_.notify_one();
    return id;
}

PlaybackId Engine::queue(const QString& path) {
    std::lock_guard lock(mutex_);
    const PlaybackId id = ++lastId_;
    queued_ = Job{id, ownCopy(path), 0};
    stopped_ = false;
    wakeUp_ = true;
    cv_.notify_one();
    return id;
}

void Engine::unqueue() {
    std::lock_guard lock(mutex_);
    if (!queued_) return;
    queued_.reset();
    wakeUp_ = true;
    cv_.notify_one();
}

void Engine::pause() {
    std::lock_guard lock(mutex_);
    if (stopped_ || paused_) return;
    paused_ = true;
    wakeUp_ = true;
    cv_.notify_one();
}

void Engine::resume() {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    wakeUp_ = true;
    cv_.notify_one();
}

void Engine::stop() {
    std::lock_guard lock(mutex_);
    ++epoch_;
    start_.reset();
    queued_.reset();
    paused_ = false;
    stopped_ = true;
    wakeUp_ = true;
    cv_.notify_one();
}

qint64 Engine::position() const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return 0;
    }
    return fifo_.heard().positionMs;
}

qint64 Engine::lengthMs() const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return 0;
    }
    return fifo_.heard().lengthMs;
}

// Any thread: SDL's, when the FIFO has room or a playback was heard starting or ending.
void Engine::wake() {
    {
        std::lock_guard lock(mutex_);
        wakeUp_ = true;
    }
    cv_.notify_one();
}

// Engine thread --------------------------------------------------------------------------

void Engine::run() {
    SdlDevice device(driver_);  // made, used and let go on this thread only
    device_ = &device;
    for (;;) {
        Wanted w;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return wakeUp_ || quit_; };
            // Timed waits only for a report due when its sound is heard (while playing) and
            // for letting a paused device go.
            std::optional<Clock::time_point> until = restAt_;
            if (!pending_.empty()) {
                const Clock::time_point due{std::chrono::nanoseconds(pending_.front().dueNs)};
                if (!until || due < *until) until = due;
            }
            if (until)
                cv_.wait_until(lock, *until, ready);
            else
                cv_.wait(lock, ready);
            if (quit_) break;
            wakeUp_ = false;
            w.epoch = epoch_;
            w.start = std::move(start_);
            start_.reset();
            if (queued_) w.queued = Job{queued_->id, ownCopy(queued_->path), 0};
            w.paused = paused_;
        }
        step(w);
    }
    fifo_.clear();
    closeDevice();
    device.waitClosed();
    device_ = nullptr;
}

void Engine::step(Wanted& w) {
    if (w.epoch != seenEpoch_) {
        // play() or stop() since the last step: everything before is cut off.
        seenEpoch_ = w.epoch;
        fifo_.clear();
        feeding_.reset();
        takenQueued_ = 0;
        heldAboutToEnd_.clear();
        pending_.clear();
        closeDevice();  // drops what the device still holds; the next playback opens anew
    }
    applyPause(w.paused);
    if (w.start) begin(*w.start, false);

    // The queued playback was dropped or replaced before it was committed.
    if (takenQueued_ && (!w.queued || w.queued->id != takenQueued_)) {
        fifo_.drop(takenQueued_);
        std::erase(heldAboutToEnd_, takenQueued_);
        std::erase_if(pending_, [id = takenQueued_](const SoundFifo::Event& e) { return e.id == id; });
        if (feeding_ && feeding_->id == takenQueued_) feeding_.reset();
        takenQueued_ = 0;
    }
    if (!feeding_ && w.queued && w.queued->id > lastTaken_) {
        lastTaken_ = w.queued->id;
        takenQueued_ = w.queued->id;
        begin(*w.queued, true);
    }
    feed();
    handleEvents();

    if (restAt_ && Clock::now() >= *restAt_) {
        restAt_.reset();
        if (pausedApplied_) closeDevice();  // a long pause: let the sound server rest; resume() opens again
    }
}

void Engine::applyPause(bool paused) {
    if (paused == pausedApplied_) return;
    pausedApplied_ = paused;
    fifo_.setPaused(paused);
    if (paused) {
        restAt_ = Clock::now() + kPauseRest;
        return;
    }
    restAt_.reset();
    if (!device_->isOpen() && fifo_.busy() && !openDevice(fifoFormat_)) {
        const PlaybackId id = fifo_.heard().id;
        fifo_.clear();
        feeding_.reset();
        postFailed(id, false, PlayerError::Device, device_->errorText());
    }
}

void Engine::begin(const Job& job, bool fromQueue) {
    auto source = std::make_unique<TrackSource>();
    if (!source->open(job.path)) {
        postFailed(job.id, fromQueue, PlayerError::File, source->errorText());
        return;
    }
    const AudioFormat own = source->fileFormat();
    streamName_ = QFileInfo(job.path).fileName();
    // Behind a playback still in the FIFO, the new one comes in that one's format: no gap.
    // Otherwise the device opens in the file's own format and plays it unchanged.
    if (fifo_.busy() && fifoFormat_.rate > 0) {
        if (!source->start(job.fromMs, fifoFormat_)) {
            postFailed(job.id, fromQueue, PlayerError::File, source->errorText());
            return;
        }
        fifo_.begin(job.id, source->fromMs(), source->lengthMs());
        feeding_ = Feeding{job.id, fromQueue, std::move(source)};
        return;
    }
    if (device_->isOpen() && !(device_->format() == own)) closeDevice();
    for (const AudioFormat& target : {own, fallbackFor(own)}) {
        if (!source) {
            // Another go in the common format, from the file's start point again.
            source = std::make_unique<TrackSource>();
            if (!source->open(job.path)) break;
        }
        fifo_.reset(target.frameBytes(), target.rate,
                    std::max<qint64>(target.rate * kFifoMs / 1000, 4 * SdlDevice::periodFramesFor(target.rate)));
        fifoFormat_ = target;
        if (!source->start(job.fromMs, target)) {
            postFailed(job.id, fromQueue, PlayerError::File, source->errorText());
            return;
        }
        fifo_.begin(job.id, source->fromMs(), source->lengthMs());
        feeding_ = Feeding{job.id, fromQueue, std::move(source)};
        // Sound first, then the device: its first period carries the track, not silence.
        feed();
        if (!fifo_.busy() || device_->isOpen() || pausedApplied_ || openDevice(target)) return;
        fifo_.clear();
        feeding_.reset();
        std::erase(heldAboutToEnd_, job.id);
        if (device_->noDevice()) break;
        // The device refuses this format: the common one is tried next.
    }
    postFailed(job.id, fromQueue, PlayerError::Device, device_->errorText());
}

bool Engine::openDevice(const AudioFormat& format) {
    if (!device_->open(format, streamName_, &fifo_)) return false;
    fifo_.attachDevice(device_->latencyFrames());
    deviceOpen_ = true;
    openCount_ = device_->openCount();
    return true;
}

void Engine::closeDevice() {
    restAtFrame_ = -1;
    device_->close();
    deviceOpen_ = false;
}

void Engine::feed() {
    while (feeding_) {
        const qint64 period = SdlDevice::periodFramesFor(fifoFormat_.rate);
        const qint64 room = fifo_.freeFrames();
        // Top up in steps of two periods once sound is queued: few wake-ups, none wasted.
        if (room < 2 * period && fifo_.queuedFrames() > 0) {
            if (fifo_.setHungry(2 * period)) return;
            continue;
        }
        TrackSource& src = *feeding_->source;
        const qint64 made = src.produce(scratch_, room);
        fifo_.write(scratch_.data(), made);
        if (!src.atEnd()) continue;

        const PlaybackId id = feeding_->id;
        const bool fromQueue = feeding_->fromQueue;
        const bool nothing = src.produced() == 0 && src.brokeOff();
        feeding_.reset();
        if (nothing) {
            // Damaged before its first frame: nothing of it can be heard.
            fifo_.drop(id);
            postFailed(id, fromQueue, PlayerError::File,
                       QStringLiteral("音声データを読み込めません（ファイルが壊れています）"));
            continue;
        }
        fifo_.end(id);
        // A playback shorter than the FIFO is wholly handed over before it is heard; its
        // aboutToEnd() waits for its started(), so that the reports keep their order.
        if (lastStarted_ >= id)
            postAboutToEnd(id);
        else
            heldAboutToEnd_.push_back(id);
    }
}

void Engine::handleEvents() {
    for (const SoundFifo::Event& e : fifo_.takeEvents()) pending_.push_back(e);
    // Each report goes out when what it tells of is heard.
    const qint64 now = SoundFifo::nowNs();
    while (!pending_.empty() && pending_.front().dueNs <= now) {
        const SoundFifo::Event e = pending_.front();
        pending_.pop_front();
        if (e.kind == SoundFifo::EventKind::Started) {
            postStarted(e.id, e.lengthMs);
            lastStarted_ = e.id;
            if (std::erase(heldAboutToEnd_, e.id)) postAboutToEnd(e.id);
            continue;
        }
        // At a change to the next playback, its start is the only report.
        if (e.followed || feeding_ || fifo_.busy()) continue;
        postEnded(e.id);
        // Nothing more to play: the device goes once what it holds has surely been heard
        // (the end is told from the device's timeline, at most a period early).
        restAtFrame_ = fifo_.deviceFrames() + 2 * device_->latencyFrames();
        fifo_.wakeAtDeviceFrame(restAtFrame_);
    }
    if (restAtFrame_ >= 0 && !fifo_.busy() && !feeding_ && fifo_.deviceFrames() >= restAtFrame_) {
        restAtFrame_ = -1;
        closeDevice();  // let the sound server rest
    }
}

// Posting --------------------------------------------------------------------------------

bool Engine::commitLocked(PlaybackId id) {
    if (epoch_ != seenEpoch_) return false;  // cut off by a call the engine has not taken up yet
    if (id != takenQueued_) return true;
    if (!queued_ || queued_->id != id) return false;  // dropped or replaced meanwhile
    // Heard or wholly decoded: from now on it is the current playback, not the queued one.
    queued_.reset();
    takenQueued_ = 0;
    return true;
}

void Engine::postStarted(PlaybackId id, qint64 lengthMs) {
    std::lock_guard lock(mutex_);
    if (!commitLocked(id)) return;
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id, lengthMs] { emit p->started(id, lengthMs); }, Qt::QueuedConnection);
}

void Engine::postAboutToEnd(PlaybackId id) {
    std::lock_guard lock(mutex_);
    if (!commitLocked(id)) return;
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id] { emit p->aboutToEnd(id); }, Qt::QueuedConnection);
}

void Engine::postEnded(PlaybackId id) {
    std::lock_guard lock(mutex_);
    if (epoch_ != seenEpoch_) return;
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id] { emit p->ended(id); }, Qt::QueuedConnection);
}

void Engine::postFailed(PlaybackId id, bool fromQueue, PlayerError kind, const QString& reason) {
    std::lock_guard lock(mutex_);
    if (epoch_ != seenEpoch_) return;
    if (fromQueue) {
        if (!queued_ || queued_->id != id) return;
        queued_.reset();
        takenQueued_ = 0;
    }
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id, kind, reason] { emit p->failed(id, kind, reason); }, Qt::QueuedConnection);
}

}  // namespace audio
