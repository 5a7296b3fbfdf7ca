#pragma once
#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

#include "audio/playback_event.h"
#include "audio/player.h"

namespace audio {

class HeardClock;

// Where each playback's first and last frame lie in the stream of sound (stream bytes, as
// ByteRing counts them), where they fell on the device's timeline once handed, and whether
// they have been found heard: the marks the reports come from.
//
// Not thread-safe: SoundFifo calls it under its lock.
class PlaybackMarks {
public:
    using EventKind = PlaybackEventKind;
    using Event = PlaybackEvent;
    struct Mark {
        PlaybackId id = 0;
        qint64 fromMs = 0;
        qint64 lengthMs = 0;
        quint64 firstByte = 0;  // stream coordinates (bytes ever written)
        quint64 endByte = 0;    // valid once ended
        bool ended = false;
        qint64 startDev = -1;     // device frame of the first frame, once handed
        qint64 endDev = -1;       // device frame after the last one, once handed
        qint64 handedFrames = 0;  // frames of it handed so far
        qint64 lastHandDev = 0;   // device frame after its last handed frame
        bool startHeard = false;  // found to be heard by startDueNs
        bool endHeard = false;    // found to be heard by endDueNs
        qint64 startDueNs = 0;
        qint64 endDueNs = 0;
    };

    void clear() { marks_.clear(); }
    // Stream byte firstByte is the first of playback id, which starts fromMs into a file
    // lengthMs long.
    void begin(PlaybackId id, qint64 fromMs, qint64 lengthMs, quint64 firstByte);
    // Playback id ends before stream byte endByte.
    void end(PlaybackId id, quint64 endByte);
    const Mark* find(PlaybackId id) const;
    // Drops playback id and every one after it.
    void dropFrom(PlaybackId id);
    // True when a playback not yet ended (heard) is marked.
    bool busy() const;
    // True when the device has been handed the first frames of the last playback and more of
    // it is still to be written: sound is wanted now, and silence would be heard as a gap.
    bool midPlayback() const;
    // The playback last heard starting by now.
    const Mark* followed(qint64 now) const;

    // The device was handed stream bytes [readBefore, readAfter), from device frame devBefore on.
    void noteHanded(quint64 readBefore, quint64 readAfter, qint64 devBefore, int frameBytes);
    // Marks that the clock finds heard by its next period, each with the moment it is heard.
    void findHeard(const HeardClock& clock, std::vector<Event>& events);
    // Drops the playbacks heard to their end by now; returns the last of them.
    std::optional<Mark> dropHeardToEnd(qint64 now);
    // The device goes on from stream byte `back`, at device frame deviceFrames: what lies
    // behind it stays handed; what lies after it is to be handed again, and not heard yet
    // unless found heard by now.
    void rewindTo(quint64 back, qint64 deviceFrames, qint64 now, int frameBytes);

private:
    std::deque<Mark> marks_;
};

}  // namespace audio
