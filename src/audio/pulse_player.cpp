#include "audio/pulse_player.h"

#include "audio/pulse_engine.h"

namespace audio {

PulsePlayer::PulsePlayer(QObject* parent, const QString& server) : EnginePlayer(parent) {
    setEngine(std::make_unique<PulseEngine>(this, server));
}

PulsePlayer::~PulsePlayer() { endEngine(); }

bool PulsePlayer::streamOpen() const { return engine<PulseEngine>().streamOpen(); }
int PulsePlayer::streamOpenCount() const { return engine<PulseEngine>().streamOpenCount(); }
int PulsePlayer::serverAnswersNow() const { return engine<PulseEngine>().serverAnswers(); }

}  // namespace audio
