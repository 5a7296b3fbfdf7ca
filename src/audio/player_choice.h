#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "audio/player.h"

namespace audio {

enum class OutputKind { SoundServer, Sdl };

// The output the program plays through. MELOVA_AUDIO_OUTPUT set to "pulse" or "sdl" forces
// one; otherwise the sound server's own (PulseAudio or PipeWire) where one answers, else SDL
// (ALSA alone, other systems). `answers` asks whether a server answers.
OutputKind chooseOutput(const QString& setting, bool soundServerBuilt, const std::function<bool()>& answers);

// Makes the player on the chosen output and says on the terminal which it is.
std::unique_ptr<Player> makePlayer(QObject* parent = nullptr);

}  // namespace audio
