#include "audio/sdl_player.h"

#include "audio/engine.h"
#include "audio/sdl_device.h"

namespace audio {

SdlPlayer::SdlPlayer(QObject* parent, const QString& audioDriver)
    : Player(parent), engine_(std::make_unique<Engine>(this, audioDriver)) {}

// The engine's thread is joined here, before the signals' sender goes.
SdlPlayer::~SdlPlayer() = default;

PlaybackId SdlPlayer::play(const QString& path, qint64 fromMs) { return engine_->play(path, fromMs); }
PlaybackId SdlPlayer::queue(const QString& path) { return engine_->queue(path); }
void SdlPlayer::unqueue() { engine_->unqueue(); }
void SdlPlayer::pause() { engine_->pause(); }
void SdlPlayer::resume() { engine_->resume(); }
void SdlPlayer::stop() { engine_->stop(); }
qint64 SdlPlayer::position() const { return engine_->position(); }
qint64 SdlPlayer::lengthMs() const { return engine_->lengthMs(); }
bool SdlPlayer::deviceOpen() const { return engine_->deviceOpen(); }
int SdlPlayer::deviceOpenCount() const { return engine_->deviceOpenCount(); }
int SdlPlayer::periodFrames() { return SdlDevice::periodFramesFor(44100); }

}  // namespace audio
