#include "audio/sdl_engine.h"

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <utility>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include "audio/output_format.h"
#include "audio/sdl_device.h"
#include "audio/sdl_library.h"
#include "audio/steady_now.h"
#include "audio/track_source.h"

namespace audio {

namespace {

// Sound kept decoded ahead of the device: the window has this long after aboutToEnd() to
// queue the next track before a gap would open.
constexpr qint64 kFifoMs = 500;
// Devices let go but still closing beyond which a cut-off keeps the open device.
constexpr int kMaxClosing = 3;
// How long a first track shorter than a device period waits for the window to queue the
// next one before the device opens.
constexpr auto kAnswerWait = std::chrono::milliseconds(30);

}  // namespace

SdlEngine::SdlEngine(Player* owner, QString driver, QString sdlFile)
    : EngineCore(owner), driver_(std::move(driver)), sdlFile_(std::move(sdlFile)) {
    fifo_.setWake([this] { wake(); });
    thread_ = std::thread([this] {
#ifdef __linux__
        // Woken by a call of the window thread, this thread would otherwise take that
        // thread's processor from it for as long as it opens and decodes the next track (up
        // to a millisecond, the window frozen meanwhile). As a batch thread it waits for
        // the next free processor instead; the FIFO holds far more than that wait.
        const sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
        const SdlLibrary* sdl = run();
        if (sdl) sdl->TLSCleanup();  // SDL keeps per-thread state (its error text) for threads it did not start
    });
}

SdlEngine::~SdlEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

// Window thread --------------------------------------------------------------------------

void SdlEngine::wakeLocked() {
    wakeUp_ = true;
    cv_.notify_one();
}

qint64 SdlEngine::position() const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return 0;
    }
    return fifo_.heard().positionMs;
}

qint64 SdlEngine::lengthMs() const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return 0;
    }
    return fifo_.heard().lengthMs;
}

// Any thread: SDL's, when the FIFO has room or a playback was heard starting or ending.
void SdlEngine::wake() {
    {
        std::lock_guard lock(mutex_);
        wakeUp_ = true;
    }
    cv_.notify_one();
}

// Engine thread --------------------------------------------------------------------------

const SdlLibrary* SdlEngine::run() {
    SdlDevice device(driver_, sdlFile_);  // made, used and let go on this thread only
    device_ = &device;
    device.prepare();
    for (;;) {
        Wanted w;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return wakeUp_ || quit_; };
            // The only timed wait: for a report due when its sound is heard, while playing.
            if (!pending_.empty())
                cv_.wait_until(lock, Clock::time_point{std::chrono::nanoseconds(pending_.front().dueNs)}, ready);
            else
                cv_.wait(lock, ready);
            if (quit_) break;
            wakeUp_ = false;
            w = takeWantedLocked();
        }
        step(w);
    }
    fifo_.clear();
    closeDevice();
    device.waitClosed();
    device_ = nullptr;
    return device.library();
}

void SdlEngine::cutOff(bool restart) {
    fifo_.clear();
    pending_.clear();
    // A fresh device drops what the old one still holds and starts at once. Only when
    // devices are let go faster than SDL lets them close (presses in quick succession)
    // does the open one go on, silent until the new playback's sound reaches it.
    if (!restart || device_->closingCount() < kMaxClosing) closeDevice();
}

void SdlEngine::afterStart(Wanted& w) {
    // begin() may have waited for the window and taken what it queued meanwhile.
    std::lock_guard lock(mutex_);
    w.queued.reset();
    if (queued_) w.queued = Job{queued_->id, ownCopy(queued_->path), 0};
    w.committed = committed_;
}

void SdlEngine::dropQueued(PlaybackId id) {
    fifo_.drop(id);
    std::erase_if(pending_, [id](const SoundFifo::Event& e) { return e.id == id; });
    if (feeding_ && feeding_->id == id) feeding_.reset();
}

void SdlEngine::applyPause(bool paused) {
    if (paused == pausedApplied_) return;
    pausedApplied_ = paused;
    fifo_.setPaused(paused);
    if (paused) {
        // Letting the device go drops what it holds, so the sound stops at once (waiting for
        // it to play out would take up to a period and a half); what it had not played yet
        // is taken back and comes out of the device resume() opens.
        if (device_->isOpen()) {
            closeDevice();
            fifo_.rewindToHeard();
            const qint64 now = nowNs();
            std::erase_if(pending_, [now](const SoundFifo::Event& e) { return e.dueNs > now; });
        }
        return;
    }
    if (!device_->isOpen() && fifo_.busy() && !openDevice(fifoFormat_)) {
        const PlaybackId id = fifo_.heard().id;
        fifo_.clear();
        feeding_.reset();
        postFailed(id, false, PlayerError::Device, device_->errorText());
    }
}

void SdlEngine::begin(const Job& job, bool fromQueue) {
    auto source = openSource(job, fromQueue);
    if (!source) return;
    const AudioFormat own = outputFormatFor(source->fileFormat());
    streamName_ = QFileInfo(job.path).fileName();
    // Behind a playback still in the FIFO, the new one comes in that one's format: no gap.
    // Otherwise the device opens in the file's own format and plays it unchanged.
    if (fifo_.busy() && fifoFormat_.rate > 0) {
        startFeeding(std::move(source), job, fromQueue, fifoFormat_);
        return;
    }
    if (device_->isOpen() && !(device_->format() == own)) closeDevice();
    for (const AudioFormat& target : formatsToTry(own)) {
        if (!source) {
            // Another go in the common format, from the file's start point again.
            source = std::make_unique<TrackSource>();
            if (!source->open(job.path)) break;
        }
        // Room for kFifoMs ahead, and behind, for what a paused device had not played yet.
        const qint64 period = SdlDevice::periodFramesFor(target.rate);
        fifo_.reset(target.frameBytes(), target.rate,
                    std::max<qint64>(target.rate * kFifoMs / 1000, 4 * period) + 3 * period);
        fifo_.setReserveFrames(3 * period);
        fifoFormat_ = target;
        if (!startFeeding(std::move(source), job, fromQueue, target)) return;
        // Sound first, then the device: its first period carries the track, not silence.
        // A short track is wholly decoded here; its aboutToEnd() waits for the device.
        deferAboutToEnd_ = true;
        feed();
        deferAboutToEnd_ = false;
        PlaybackId decoded = std::exchange(deferredAboutToEnd_, 0);
        if (decoded && !device_->isOpen() && !pausedApplied_ && fifo_.queuedFrames() < period) {
            lineUpBeforeOpening(decoded, period);
            decoded = 0;
            // A pause pressed during that wait holds the device shut, as one pressed before.
            bool pauseAsked;
            {
                std::lock_guard lock(mutex_);
                pauseAsked = paused_;
            }
            if (pauseAsked) applyPause(true);
        }
        if (!fifo_.busy() || device_->isOpen() || pausedApplied_ || openDevice(target)) {
            if (decoded) postAboutToEnd(decoded);
            return;
        }
        fifo_.clear();
        feeding_.reset();
        if (device_->noDevice()) break;
        // The device refuses this format: the common one is tried next.
    }
    postFailed(job.id, fromQueue, PlayerError::Device, device_->errorText());
}

// The whole of a track shorter than one device period is decoded before the device opens.
// The device's first period would take it and fill the rest with silence before the window
// could queue what follows. So its aboutToEnd() goes out now, and the window's answer is
// waited for (briefly: nothing may follow) and decoded behind it first, in the FIFO's format.
void SdlEngine::lineUpBeforeOpening(PlaybackId decoded, qint64 periodFrames) {
    postAboutToEnd(decoded);
    while (!feeding_ && fifo_.queuedFrames() < periodFrames) {
        Job next;
        {
            std::unique_lock lock(mutex_);
            const auto fresh = [this] { return queued_ && queued_->id > lastTaken_; };
            const auto answered = [&] { return quit_ || paused_ || start_ || epoch_ != seenEpoch_ || fresh(); };
            if (!cv_.wait_for(lock, kAnswerWait, answered) || !fresh() || paused_ || start_ || epoch_ != seenEpoch_)
                return;
            next = Job{queued_->id, ownCopy(queued_->path), 0};
        }
        lastTaken_ = next.id;
        takenQueued_ = next.id;
        begin(next, true);
        feed();  // a short one posts its own aboutToEnd(), and the next answer is waited for
    }
}

bool SdlEngine::openDevice(const AudioFormat& format) {
    if (!device_->open(format, streamName_, &fifo_)) return false;
    fifo_.attachDevice(device_->latencyFrames());
    deviceOpen_ = true;
    openCount_ = device_->openCount();
    return true;
}

void SdlEngine::closeDevice() {
    restAtFrame_ = -1;
    device_->close();
    deviceOpen_ = false;
}

qint64 SdlEngine::roomFrames() {
    const qint64 period = SdlDevice::periodFramesFor(fifoFormat_.rate);
    for (;;) {
        const qint64 room = fifo_.freeFrames();
        // Top up a period at a time once sound is queued: woken as each period is taken,
        // with three or more periods still queued behind it, so the device never runs dry.
        if (room >= period || fifo_.queuedFrames() == 0) return room;
        if (fifo_.setHungry(period)) return 0;
    }
}

void SdlEngine::writeFrames(const quint8* data, qint64 frames) { fifo_.write(data, frames); }
void SdlEngine::markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) { fifo_.begin(id, fromMs, lengthMs); }
void SdlEngine::markEnd(PlaybackId id) { fifo_.end(id); }
void SdlEngine::forget(PlaybackId id) { fifo_.drop(id); }
bool SdlEngine::outputBusy() const { return fifo_.busy(); }

void SdlEngine::report() {
    tellGaps();
    for (const SoundFifo::Event& e : fifo_.takeEvents()) pending_.push_back(e);
    // Each report goes out when what it tells of is heard.
    const qint64 now = nowNs();
    while (!pending_.empty() && pending_.front().dueNs <= now) {
        const SoundFifo::Event e = pending_.front();
        pending_.pop_front();
        reportHeard(e);
    }
    if (restAtFrame_ >= 0 && !fifo_.busy() && !feeding_ && fifo_.deviceFrames() >= restAtFrame_) {
        restAtFrame_ = -1;
        closeDevice();  // let the sound server rest
    }
}

void SdlEngine::ranOut() {
    // Nothing more to play: the device goes once what it holds has surely been heard
    // (the end is told from the device's timeline, at most a period early).
    restAtFrame_ = fifo_.deviceFrames() + 2 * device_->latencyFrames();
    fifo_.wakeAtDeviceFrame(restAtFrame_);
}

void SdlEngine::tellGaps() {
    // A gap in the sound that this side caused: the device asked before the track's next
    // frames were decoded. Said on the terminal, as the output in use is, for whoever looks
    // into a stutter; what the system's own sound path adds after the device is not seen here.
    const qint64 starved = fifo_.starvedFrames();
    if (starved <= toldStarved_ || fifoFormat_.rate <= 0) return;
    const qint64 ms = std::max<qint64>(1, (starved - toldStarved_) * 1000 / fifoFormat_.rate);
    toldStarved_ = starved;
    std::fprintf(stderr, "Melova: 再生が間に合わず、%lld ミリ秒の無音が入りました\n", static_cast<long long>(ms));
}

}  // namespace audio
