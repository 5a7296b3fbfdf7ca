#include "support/fake_player.h"

#include <QMetaObject>
#include <utility>

using audio::PlaybackId;
using audio::PlayerError;

void FakePlayer::post(std::function<void()> emitIt) {
    ++undelivered_;
    QMetaObject::invokeMethod(
        this,
        [this, emitIt] {
            --undelivered_;
            emitIt();
        },
        Qt::QueuedConnection);
}

void FakePlayer::postStarted(const Playback& p) {
    sounding = p;
    heardPath_ = p.path;
    heardEnded_ = false;
    pos = p.fromMs;
    started << p.path;
    const qint64 length = lengthOf(p.path);
    post([this, id = p.id, length] { emit audio::Player::started(id, length); });
}

void FakePlayer::postFailed(PlaybackId id, PlayerError kind, const QString& reason) {
    post([this, id, kind, reason] { emit failed(id, kind, reason); });
}

void FakePlayer::hear() {
    if (pending.id == 0) return;
    const Playback p = pending;
    pending = {};
    postStarted(p);
}

void FakePlayer::hear(PlaybackId id) {
    if (pending.id == id) return hear();
    post([this, id] { emit audio::Player::started(id, defaultLength); });
}

void FakePlayer::nearEnd() {
    if (sounding.id != 0) post([this, id = sounding.id] { emit aboutToEnd(id); });
}

void FakePlayer::queuedNearEnd() {
    if (lineup.isEmpty()) return;
    post([this, id = lineup.last().id] {
        toldEnding_.insert(id);  // from now on a queue() lines up behind it
        emit aboutToEnd(id);
    });
}

FakePlayer::Playback FakePlayer::replaceable() const {
    if (lineup.isEmpty() || toldEnding_.contains(lineup.last().id)) return {};
    return lineup.last();
}

void FakePlayer::end() {
    if (sounding.id == 0) return;
    const PlaybackId id = sounding.id;
    sounding = {};
    if (!lineup.isEmpty()) {
        postStarted(lineup.takeFirst());
        return;
    }
    heardEnded_ = true;
    pos = lengthOf(heardPath_);
    post([this, id] { emit ended(id); });
}

void FakePlayer::fail(PlayerError kind, const QString& reason) {
    PlaybackId id = 0;
    if (pending.id != 0)
        id = std::exchange(pending, {}).id;
    else if (!lineup.isEmpty())
        id = lineup.takeLast().id;
    if (id != 0) postFailed(id, kind, reason);
}

void FakePlayer::fail(PlaybackId id, PlayerError kind) {
    if (pending.id == id) pending = {};
    lineup.removeIf([id](const Playback& p) { return p.id == id; });
    postFailed(id, kind, QStringLiteral("開けません"));
}

PlaybackId FakePlayer::play(const QString& path, qint64 fromMs) {
    log << (fromMs == 0 ? QStringLiteral("play:") + path : QStringLiteral("play:%1@%2").arg(path).arg(fromMs));
    sounding = {};
    lineup.clear();
    paused = false;
    pos = 0;
    heardPath_.clear();
    pending = {++lastId_, path, fromMs};
    if (automatic) {
        if (deviceBroken)
            fail(PlayerError::Device, QStringLiteral("オーディオ装置を開けません"));
        else if (unplayable.contains(path))
            fail();
        else
            hear();
    }
    return lastId_;
}

PlaybackId FakePlayer::queue(const QString& path) {
    log << QStringLiteral("queue:") + path;
    const Playback p{++lastId_, path, 0};
    if (sounding.id == 0 && pending.id == 0) {  // nothing plays: it plays at once
        pending = p;
        if (automatic && !unplayable.contains(path)) hear();
    } else if (replaceable().id != 0) {
        lineup.last() = p;
    } else {
        lineup << p;
    }
    if (automatic && unplayable.contains(path)) fail();
    return lastId_;
}

void FakePlayer::unqueue() {
    log << QStringLiteral("unqueue");
    if (replaceable().id != 0) lineup.removeLast();
}

void FakePlayer::pause() {
    log << QStringLiteral("pause");
    paused = true;
}

void FakePlayer::resume() {
    log << QStringLiteral("resume");
    paused = false;
}

void FakePlayer::stop() {
    log << QStringLiteral("stop");
    pending = sounding = {};
    lineup.clear();
    paused = false;
    pos = 0;
    heardPath_.clear();
}

qint64 FakePlayer::position() const {
    if (heardPath_.isEmpty()) return 0;
    return heardEnded_ ? lengthOf(heardPath_) : pos;
}

qint64 FakePlayer::lengthMs() const { return heardPath_.isEmpty() ? 0 : lengthOf(heardPath_); }
