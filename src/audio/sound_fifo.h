#pragma once
#include <QtGlobal>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/byte_ring.h"
#include "audio/heard_clock.h"
#include "audio/playback_marks.h"
#include "audio/player.h"

namespace audio {

// Sound on its way to the device, in the device's format (a ByteRing), with the place where
// each playback's first and last frame lie in it (PlaybackMarks). It also keeps the device's
// timeline (HeardClock): that is where the reports come from.
//
// Threads: the engine thread writes, clears and reads events; SDL's audio thread calls
// take(); the window thread reads position(). Everything is under one mutex, held only to
// copy bytes or a few words, never across decoding, file I/O or device calls.
class SoundFifo {
public:
    using EventKind = PlaybackMarks::EventKind;
    using Event = PlaybackMarks::Event;

    // Empties the buffer and sizes it for a new format (events not yet taken stay). Engine
    // thread, with no playback in it.
    void reset(int frameBytes, int rate, qint64 capacityFrames);

    // A device starts taking; a frame is heard `latencyFrames` after it is handed, at the
    // pace its periods are taken.
    void attachDevice(qint64 latencyFrames);
    // While paused, take() hands silence and keeps the sound for later.
    void setPaused(bool paused);

    // Engine thread ------------------------------------------------------------------------
    qint64 freeFrames() const;
    // Frames queued and not yet handed to the device.
    qint64 queuedFrames() const;
    // The next frame written is the first of playback id, which starts fromMs into a file
    // lengthMs long.
    void begin(PlaybackId id, qint64 fromMs, qint64 lengthMs);
    // Copies whole frames; returns the frames taken (fewer when the FIFO is full).
    qint64 write(const void* data, qint64 frames);
    // The last frame written was the last of playback id.
    void end(PlaybackId id);
    // Drops every playback and every frame not yet handed: the device goes silent once
    // what it was handed is played. No events are given for what was dropped.
    void clear();
    // Drops playback id and everything after it that has not been handed to the device.
    void drop(PlaybackId id);
    // With the device gone (closed at once, its queued sound dropped): takes back what it was
    // handed but had not played by now, so that the next device plays it. Reports already
    // due stand; later ones are withdrawn, to come again when the sound is heard.
    void rewindToHeard();
    // Frames kept behind what was handed, so that rewindToHeard() finds them intact.
    void setReserveFrames(qint64 frames);
    // True when a playback not yet ended (heard) is in the FIFO.
    bool busy() const;
    std::vector<Event> takeEvents();

    // Called (outside the lock) after take() found events or freed `wakeRoom` frames
    // while the engine waited for room; must be quick.
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }
    // Asks for a wake-up once wakeRoomFrames are free; false (and no wake-up) when they
    // already are.
    bool setHungry(qint64 wakeRoomFrames);

    // Frames handed to the device so far, silence included.
    qint64 deviceFrames() const;
    // Frames of silence handed because the engine had not written the playback's next frames
    // in time (a gap the listener hears), since the FIFO was made.
    qint64 starvedFrames() const;
    // Asks for a wake-up once the device has been handed this many frames.
    void wakeAtDeviceFrame(qint64 frame);

    // SDL's audio thread ------------------------------------------------------------------
    void take(quint8* out, int bytes, quint8 silence);

    // Window thread -----------------------------------------------------------------------
    // The playback last heard starting: its identity, where it is in its file as heard,
    // and its length. Holds once it ended or was cleared.
    struct Heard {
        PlaybackId id = 0;
        qint64 positionMs = 0;
        qint64 lengthMs = 0;
    };
    Heard heard() const;

private:
    using Mark = PlaybackMarks::Mark;
    qint64 heardMsLocked(const Mark& s, qint64 now) const;
    // Where s holds once it is cut off: where it was last shown, if that is further.
    Heard heldLocked(const Mark& s) const;

    // What one period took: where on the device's timeline, from where in the FIFO, how
    // many frames of sound (the rest of the period was silence).
    struct Take {
        qint64 dev = 0;
        quint64 read = 0;
        qint64 soundFrames = 0;
    };

    // Everything below is under mutex_ (engine, SDL's audio and window threads), but wake_,
    // which is set before any of them runs.
    mutable std::mutex mutex_;
    ByteRing ring_;           // the sound, and what was handed and is kept behind it
    PlaybackMarks marks_;     // where each playback lies in ring_'s stream
    HeardClock clock_;        // the device's timeline
    std::deque<Take> takes_;  // the last few
    qint64 reserveFrames_ = 0;
    int frameBytes_ = 0;
    bool paused_ = false;
    std::vector<Event> events_;
    Heard lastHeard_;        // of a playback no longer marked
    mutable Heard shown_;    // what heard() last said of the playback it follows
    qint64 hungryRoom_ = 0;  // free frames the engine waits for; 0: it is not waiting for room
    qint64 wakeAtDev_ = -1;  // device frame the engine waits for; -1: none
    qint64 starved_ = 0;     // see starvedFrames()
    std::function<void()> wake_;
};

}  // namespace audio
