#include "audio/sdl_player.h"

#include "audio/engine.h"
#include "audio/sdl_device.h"

namespace audio {

SdlPlayer::SdlPlayer(QObject* parent, const QString& audioDriver) : EnginePlayer(parent) {
    setEngine(std::make_unique<Engine>(this, audioDriver));
}

bool SdlPlayer::deviceOpen() const { return engine<Engine>().deviceOpen(); }
int SdlPlayer::deviceOpenCount() const { return engine<Engine>().deviceOpenCount(); }
int SdlPlayer::periodFrames() { return SdlDevice::periodFramesFor(44100); }

}  // namespace audio
