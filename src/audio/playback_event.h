#pragma once
#include <QtGlobal>

#include "audio/player.h"

namespace audio {

// A report found for a playback by either output's bookkeeping: it is heard starting, or
// heard to its end.
enum class PlaybackEventKind { Started, Ended };
struct PlaybackEvent {
    PlaybackId id = 0;
    PlaybackEventKind kind = PlaybackEventKind::Started;
    // For Ended: another playback's frames follow this one's in the stream.
    bool followed = false;
    qint64 lengthMs = 0;
    // When it is heard, on the steady clock (ns), where the output knows it ahead (the SDL
    // output's FIFO: at most a period after it was found); 0 where it is found as it is heard.
    qint64 dueNs = 0;
};

}  // namespace audio
