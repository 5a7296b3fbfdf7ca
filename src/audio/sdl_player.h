#pragma once
#include <QString>

#include "audio/engine_player.h"

namespace audio {

// The SDL 2 output: libsndfile decodes, SDL2 outputs, on a thread of the player's own. SDL is
// loaded only when a device first opens (sdl_library.h).
//
// Threads:
//  - the window thread calls the Player interface. Each call copies the request into the
//    engine's state under a lock held only for that copy and wakes the engine thread;
//    position() and lengthMs() read a few words under a short lock.
//  - the engine thread opens and checks files, decodes into the device's FIFO, opens and
//    closes the device, and posts the reports to the window thread as queued calls.
//  - SDL's audio thread takes sound from the FIFO and notes when each playback's first and
//    last sample will be heard; it never decodes and never waits on the engine.
//  - a reaper thread closes devices let go, which SDL can take a period or more to do.
//
// The output for machines without a sound server (ALSA alone) and for other systems. The
// device period is about 23 ms (1024 frames at 44.1 kHz), so that a press is heard within a
// few periods: SDL can neither hold nor drop what a device was handed. Reports and
// position() do not wait for period edges: each period tells when the marks in it will be
// heard, and the engine posts each report at that moment, timed from the device's pace over
// its last few periods. Stop and pause let the device go at once, which drops what the
// server still holds; a pause takes back what the device was handed but had not played, and
// resume() plays it from a new device.
//
// Names on the sound server: the program is "Melova"; a device's stream is named after the
// file it opened for. SDL names a stream only when it opens, so behind gapless changes the
// stream keeps the first track's name until the device next opens (play(), resume(), or
// queue() after a rest).
//
// One device stays open in the format of the first track played after a rest; later tracks
// of other formats are converted into it, so that a change of rate or channel count
// inserts no silence and loses nothing. Tracks in the device's own format go through
// unchanged.
//
// A decode error in the middle of a file ends that playback where the error is met, with
// the usual aboutToEnd()/ended() (or started() of the queued one); one met before any of
// the file was decoded fails it as a File error.
class SdlPlayer : public EnginePlayer {
    Q_OBJECT
public:
    // audioDriver names the SDL audio driver ("pulseaudio", "dummy", "disk", ...); empty
    // lets SDL choose (or the SDL_AUDIODRIVER setting). sdlFile names SDL's library, empty
    // for the system's own; it is loaded when a device first opens, and where it cannot be,
    // play() fails with a Device error that says so.
    explicit SdlPlayer(QObject* parent = nullptr, const QString& audioDriver = {}, const QString& sdlFile = {});

    // For tests and benchmarks: whether the output device is open now, and how many times
    // it was opened since construction.
    bool deviceOpen() const;
    int deviceOpenCount() const;
    // Frames per device period asked of SDL at 44.1 kHz.
    static int periodFrames();
};

}  // namespace audio
