#include "audio/pipewire_player.h"

#include "audio/pipewire_engine.h"

namespace audio {

PipeWirePlayer::PipeWirePlayer(QObject* parent, const QString& remote) : EnginePlayer(parent) {
    setEngine(std::make_unique<PipeWireEngine>(this, remote));
}

PipeWirePlayer::~PipeWirePlayer() { endEngine(); }

bool PipeWirePlayer::streamOpen() const { return engine<PipeWireEngine>().streamOpen(); }
int PipeWirePlayer::streamOpenCount() const { return engine<PipeWireEngine>().streamOpenCount(); }
int PipeWirePlayer::serverAnswersNow() const { return engine<PipeWireEngine>().serverAnswers(); }

}  // namespace audio
