#include "audio/sdl_player.h"

#include "audio/sdl_device.h"
#include "audio/sdl_engine.h"

namespace audio {

SdlPlayer::SdlPlayer(QObject* parent, const QString& audioDriver, const QString& sdlFile) : EnginePlayer(parent) {
    setEngine(std::make_unique<SdlEngine>(this, audioDriver, sdlFile));
}

bool SdlPlayer::deviceOpen() const { return engine<SdlEngine>().deviceOpen(); }
int SdlPlayer::deviceOpenCount() const { return engine<SdlEngine>().deviceOpenCount(); }
int SdlPlayer::periodFrames() { return SdlDevice::periodFramesFor(44100); }

}  // namespace audio
