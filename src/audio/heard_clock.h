#pragma once
#include <QtGlobal>

#include "audio/device_pace.h"

namespace audio {

// The output device's timeline, and when its frames are heard. Every frame handed to the
// device (sound or silence) moves the timeline on, and a frame counts as heard `latency`
// frames after it was handed, on the device's pace (DevicePace) rather than at the moment of
// any one period.
//
// Moments are one type throughout: ns on the steady clock, as nowNs() tells them and as the
// reports' due times carry them.
//
// Not thread-safe: SoundFifo calls it under its lock.
class HeardClock {
public:
    void setRate(int rate) { rate_ = rate; }
    int rate() const { return rate_; }
    // A device starts taking; a frame is heard `latencyFrames` after it is handed, at the
    // pace its periods are taken.
    void attachDevice(qint64 latencyFrames);

    // Frames handed to the device so far, silence included.
    qint64 deviceFrames() const { return deviceFrames_; }
    // The device took a period of `frames` at `now`.
    void periodTaken(qint64 now, qint64 frames);
    // What the device was handed and had not played was taken back: the next device goes on
    // from the frames handed so far.
    void restartFromHanded() { heardUpTo_ = deviceFrames_; }

    // Device frames heard, as of the last period taken.
    qint64 heardUpTo() const { return heardUpTo_; }
    // Device frames heard by `now`: between two periods the sound goes on, and the heard
    // timeline moves with the clock, by no more than the period the device took last.
    qint64 heardBy(qint64 now) const;
    // Device frames heard by the next period: until then the device plays on through what
    // this one's latency covers.
    qint64 heardByNextPeriod() const;
    // When device frame `dev` is heard, as the last period tells it.
    qint64 dueNs(qint64 dev) const;

private:
    // The timeline runs on between periods: a device with a latency, past its first period
    // (which says nothing of when the server will start playing).
    bool runsBetweenPeriods() const { return latencyFrames_ > 0 && callbacks_ >= 2; }

    int rate_ = 0;
    qint64 deviceFrames_ = 0;  // frames ever handed to the device, silence included
    qint64 latencyFrames_ = 0;
    int callbacks_ = 0;     // periods taken by the device attached last
    DevicePace pace_;       // of the device attached last
    qint64 heardUpTo_ = 0;  // device frames heard so far, as of the last period taken
    qint64 lastTakeNs_ = 0;
    qint64 lastTakeFrames_ = 0;
};

}  // namespace audio
