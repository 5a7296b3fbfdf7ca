#pragma once
#include <QString>

#include "audio/player.h"

namespace playback {

// One report of the player, as a value, so that every report comes in through one door
// (Transport::report) and can be held there while something else runs.
struct PlayerReport {
    enum class Kind { Started, AboutToEnd, Ended, Failed };
    Kind kind = Kind::Started;
    audio::PlaybackId id = 0;
    qint64 lengthMs = 0;                                  // Started
    audio::PlayerError error = audio::PlayerError::None;  // Failed
    QString reason;                                       // Failed
};

}  // namespace playback
