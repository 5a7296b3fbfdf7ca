#pragma once
#include <QString>
#include <memory>

#include "audio/player.h"

namespace audio {

class Engine;

// The real player: libsndfile decodes, SDL2 outputs, on a thread of the player's own.
//
// Threads:
//  - the window thread calls the Player interface. Each call copies the request into the
//    engine's state under a lock held only for that copy and wakes the engine thread;
//    position() and lengthMs() read a few words under a short lock.
//  - the engine thread opens and checks files, decodes into the device's FIFO, opens and
//    closes the device, and posts the reports to the window thread as queued calls.
//  - SDL's audio thread takes sound from the FIFO and notes when each playback's first and
//    last sample reach the device; it never decodes and never waits on the engine.
//
// One device stays open in the format of the first track played after a rest; later tracks
// of other formats are converted into it, so that a change of rate or channel count
// inserts no silence and loses nothing. Tracks in the device's own format go through
// unchanged.
//
// A decode error in the middle of a file ends that playback where the error is met, with
// the usual aboutToEnd()/ended() (or started() of the queued one); one met before any of
// the file was decoded fails it as a File error.
class SdlPlayer : public Player {
    Q_OBJECT
public:
    // audioDriver names the SDL audio driver ("pulseaudio", "dummy", "disk", ...); empty
    // lets SDL choose (or the SDL_AUDIODRIVER setting).
    explicit SdlPlayer(QObject* parent = nullptr, const QString& audioDriver = {});
    ~SdlPlayer() override;

    PlaybackId play(const QString& path, qint64 fromMs = 0) override;
    PlaybackId queue(const QString& path) override;
    void unqueue() override;
    void pause() override;
    void resume() override;
    void stop() override;

    qint64 position() const override;
    qint64 lengthMs() const override;

    // For tests and benchmarks: whether the output device is open now, and how many times
    // it was opened since construction.
    bool deviceOpen() const;
    int deviceOpenCount() const;
    // Frames per device period asked of SDL.
    static int periodFrames();

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace audio
