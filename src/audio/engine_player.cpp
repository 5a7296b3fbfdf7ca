#include "audio/engine_player.h"

#include "audio/player_requests.h"

namespace audio {

EnginePlayer::EnginePlayer(QObject* parent) : Player(parent) {}

// The engine's thread is joined here, before the signals' sender goes.
EnginePlayer::~EnginePlayer() = default;

void EnginePlayer::setEngine(std::unique_ptr<PlayerRequests> engine) { engine_ = std::move(engine); }

void EnginePlayer::endEngine() { engine_.reset(); }

PlaybackId EnginePlayer::play(const QString& path, qint64 fromMs) { return engine_->play(path, fromMs); }
PlaybackId EnginePlayer::queue(const QString& path) { return engine_->queue(path); }
void EnginePlayer::unqueue() { engine_->unqueue(); }
void EnginePlayer::pause() { engine_->pause(); }
void EnginePlayer::resume() { engine_->resume(); }
void EnginePlayer::stop() { engine_->stop(); }
qint64 EnginePlayer::position() const { return engine_->position(); }
qint64 EnginePlayer::lengthMs() const { return engine_->lengthMs(); }

}  // namespace audio
