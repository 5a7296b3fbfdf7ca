#include "audio/player_requests.h"

#include <QMetaObject>
#include <algorithm>

namespace audio {

// Window thread --------------------------------------------------------------------------

PlaybackId PlayerRequests::play(const QString& path, qint64 fromMs) {
    std::lock_guard lock(mutex_);
    const PlaybackId id = ++lastId_;
    ++epoch_;
    start_ = Job{id, ownCopy(path), std::max<qint64>(0, fromMs)};
    queued_.reset();
    paused_ = false;
    stopped_ = false;
    wakeLocked();
    return id;
}

void PlayerRequests::dropQueuedLocked() {
    if (!queued_) return;
    dropped_.push_back(queued_->id);
    if (dropped_.size() > 16) dropped_.erase(dropped_.begin());
    queued_.reset();
}

PlaybackId PlayerRequests::queue(const QString& path) {
    std::lock_guard lock(mutex_);
    dropQueuedLocked();
    const PlaybackId id = ++lastId_;
    queued_ = Job{id, ownCopy(path), 0};
    stopped_ = false;
    wakeLocked();
    return id;
}

void PlayerRequests::unqueue() {
    std::lock_guard lock(mutex_);
    if (!queued_) return;
    dropQueuedLocked();
    wakeLocked();
}

void PlayerRequests::pause() {
    std::lock_guard lock(mutex_);
    if (stopped_ || paused_) return;
    paused_ = true;
    wakeLocked();
}

void PlayerRequests::resume() {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    wakeLocked();
}

void PlayerRequests::stop() {
    std::lock_guard lock(mutex_);
    ++epoch_;
    start_.reset();
    queued_.reset();
    paused_ = false;
    stopped_ = true;
    wakeLocked();
}

// Engine thread --------------------------------------------------------------------------

PlayerRequests::Wanted PlayerRequests::takeWantedLocked() {
    Wanted w;
    w.epoch = epoch_;
    w.start = std::move(start_);
    start_.reset();
    if (queued_) w.queued = Job{queued_->id, ownCopy(queued_->path), 0};
    w.committed = committed_;
    w.paused = paused_;
    return w;
}

bool PlayerRequests::stillWantedLocked(PlaybackId id) const {
    if (epoch_ != seenEpoch_) return false;  // cut off by a call the engine has not taken up yet
    if (id != takenQueued_ || committed_ == id) return true;
    return queued_ && queued_->id == id;  // else dropped or replaced meanwhile
}

void PlayerRequests::postStarted(PlaybackId id, qint64 lengthMs) {
    std::lock_guard lock(mutex_);
    if (!stillWantedLocked(id)) return;
    if (queued_ && queued_->id == id) {
        // Heard: from now on the current playback, not the queued one.
        queued_.reset();
        committed_ = id;
    }
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id, lengthMs] { emit p->started(id, lengthMs); }, Qt::QueuedConnection);
}

void PlayerRequests::postAboutToEnd(PlaybackId id) {
    std::lock_guard lock(mutex_);
    if (!stillWantedLocked(id)) return;
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p,
        [this, p, id] {
            // Once the window is told, it is no longer the queued playback: a queue() in
            // answer queues the next one behind it, and unqueue() leaves it be.
            {
                std::lock_guard l(mutex_);
                // Replaced or unqueued after this was posted: nothing more of it is told.
                if (std::find(dropped_.begin(), dropped_.end(), id) != dropped_.end()) return;
                if (queued_ && queued_->id == id) {
                    queued_.reset();
                    committed_ = id;
                }
            }
            emit p->aboutToEnd(id);
        },
        Qt::QueuedConnection);
}

void PlayerRequests::postEnded(PlaybackId id) {
    std::lock_guard lock(mutex_);
    if (epoch_ != seenEpoch_) return;
    Player* p = owner_;
    QMetaObject::invokeMethod(
        p, [p, id] { emit p->ended(id); }, Qt::QueuedConnection);
}

void PlayerRequests::postFailed(PlaybackId id, bool fromQueue, PlayerError kind, const QString& reason) {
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
