#pragma once
#include <QtGlobal>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/device_pace.h"
#include "audio/player.h"

namespace audio {

// Sound on its way to the device, in the device's format, with the place where each
// playback's first and last frame lie in it. It also keeps the device's timeline: every
// frame handed to the device (sound or silence) moves it on, and a frame counts as heard
// `latency` frames after it was handed, on the device's pace (DevicePace) rather than at
// the moment of any one period; that is where the reports come from.
//
// Threads: the engine thread writes, clears and reads events; SDL's audio thread calls
// take(); the window thread reads position(). Everything is under one mutex, held only to
// copy bytes or a few words, never across decoding, file I/O or device calls.
class SoundFifo {
public:
    enum class EventKind { Started, Ended };
    struct Event {
        PlaybackId id = 0;
        EventKind kind = EventKind::Started;
        // For Ended: another playback's frames follow this one's in the FIFO.
        bool followed = false;
        qint64 lengthMs = 0;
        // When it is heard, on the steady clock (ns): at most a period after it was found.
        qint64 dueNs = 0;
    };
    static qint64 nowNs();

    // Empties the buffer and sizes it for a new format (events not yet taken stay). Engine
    // thread, with no playback in it.
    void reset(int frameBytes, int rate, qint64 capacityFrames);
    int frameBytes() const { return frameBytes_; }
    int rate() const { return rate_; }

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
    struct Segment {
        PlaybackId id = 0;
        qint64 fromMs = 0;
        qint64 lengthMs = 0;
        quint64 firstByte = 0;  // FIFO coordinates (bytes ever written)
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
    qint64 heardMsLocked(const Segment& s, qint64 now) const;
    // The playback that position() follows: the last one heard starting by now.
    const Segment* followedLocked(qint64 now) const;
    // Where s holds once it is cut off: where it was last shown, if that is further.
    Heard heldLocked(const Segment& s) const;
    void noteMarksLocked(quint64 readBefore, quint64 readAfter, qint64 devBefore);

    // What one period took: where on the device's timeline, from where in the FIFO, how
    // many frames of sound (the rest of the period was silence).
    struct Take {
        qint64 dev = 0;
        quint64 read = 0;
        qint64 soundFrames = 0;
    };

    mutable std::mutex mutex_;
    std::deque<Take> takes_;  // the last few
    qint64 reserveFrames_ = 0;
    std::vector<quint8> ring_;
    int frameBytes_ = 0;
    int rate_ = 0;
    quint64 written_ = 0;      // bytes ever written
    quint64 read_ = 0;         // bytes ever handed
    qint64 deviceFrames_ = 0;  // frames ever handed to the device, silence included
    qint64 latencyFrames_ = 0;
    int callbacks_ = 0;     // periods taken by the device attached last
    DevicePace pace_;       // of the device attached last
    qint64 heardUpTo_ = 0;  // device frames heard so far, as of the last period taken
    std::chrono::steady_clock::time_point lastTake_;
    qint64 lastTakeFrames_ = 0;
    bool paused_ = false;
    std::deque<Segment> segments_;
    std::vector<Event> events_;
    Heard lastHeard_;      // of a playback no longer in segments_
    mutable Heard shown_;  // what heard() last said of the playback it follows
    qint64 hungryRoom_ = 0;  // free frames the engine waits for; 0: it is not waiting for room
    qint64 wakeAtDev_ = -1;  // device frame the engine waits for; -1: none
    std::function<void()> wake_;
};

}  // namespace audio
