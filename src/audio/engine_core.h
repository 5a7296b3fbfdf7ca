#pragma once
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "audio/playback_event.h"
#include "audio/player_requests.h"
#include "audio/wav_decoder.h"

namespace audio {

class TrackSource;

// What every output's engine does the same way: it takes the window's requests, opens and
// decodes the files, keeps the queued playback's bookkeeping, marks each playback's end and
// tells aboutToEnd() as its last frame goes out, tries a common format where the output
// refuses a file's own, and turns what the output finds heard into the reports. An output
// derives from it and does only what differs: how a stream or device opens in a format under
// a name, how many frames it takes now and how they are handed, how it cuts what is not yet
// heard, pauses and resumes, and how it tells what has been heard.
//
// Threads:
//  - the window thread calls the PlayerRequests calls and position()/lengthMs(); they touch
//    only the fields under mutex_ (and what an output documents as its own shared state).
//  - the engine thread (the output's own, one per engine) runs step() and everything else
//    here: feeding_, deferAboutToEnd_, scratch_ and every hook below are its alone.
//  - an output may have a thread of its system's (SDL's callback); it never calls into the
//    core, and shares with the engine thread only what the output guards itself.
class EngineCore : public PlayerRequests {
protected:
    // The playback whose frames are being decoded into the output.
    struct Feeding {
        PlaybackId id = 0;
        bool fromQueue = false;
        std::unique_ptr<TrackSource> source;
        bool toldAboutToEnd = false;  // written again after the window was told: not told twice
    };

    explicit EngineCore(Player* owner);
    ~EngineCore() override;

    // Engine thread: one turn on the requests as they stand.
    void step(Wanted& w);
    // Decodes into the output while it takes frames; marks the end of each playback fed.
    void feed();
    // A playback found heard starting or ending: the report it makes, when it makes one.
    void reportHeard(const PlaybackEvent& e);

    // Opens job's file; on failure it fails as a File error and null comes back.
    std::unique_ptr<TrackSource> openSource(const Job& job, bool fromQueue);
    // Starts source at job's start point in `format` and feeds it from the next frame on;
    // false (and failed as a File error) when it cannot.
    bool startFeeding(std::unique_ptr<TrackSource> source, const Job& job, bool fromQueue, const AudioFormat& format);
    // The formats to open an output in for a file, in turn: its own, then a common one.
    static std::array<AudioFormat, 2> formatsToTry(const AudioFormat& fileFormat);

    // Hooks: what the output does its own way (all on the engine thread).
    // Looks at the output before the requests: a server gone away, say.
    virtual void checkOutput() {}
    // play() or stop() cut off everything before; `restart`: play() asked for another.
    virtual void cutOff(bool restart) = 0;
    virtual void applyPause(bool paused) = 0;
    // Begins playing or queuing `job`: opens the output as it needs, then startFeeding().
    virtual void begin(const Job& job, bool fromQueue) = 0;
    // After a play() was begun; w may be brought up to date with what the window queued.
    virtual void afterStart(Wanted& w) { (void)w; }
    // The queued playback `id` was taken and is dropped or replaced before it was heard.
    virtual void dropQueued(PlaybackId id) = 0;
    // Frames the output takes now (0: none; it wakes the engine when it takes more).
    virtual qint64 roomFrames() = 0;
    virtual void writeFrames(const quint8* data, qint64 frames) = 0;
    // The next frame written is the first of playback id / the last written was its last.
    virtual void markBegin(PlaybackId id, qint64 fromMs, qint64 lengthMs) = 0;
    virtual void markEnd(PlaybackId id) = 0;
    // Forgets playback id and everything after it in the output.
    virtual void forget(PlaybackId id) = 0;
    // A playback not yet heard to its end is in the output.
    virtual bool outputBusy() const = 0;
    // Finds what has been heard since the last turn and reports it (reportHeard()).
    virtual void report() = 0;
    // Heard starting: the output may name its stream after it.
    virtual void startedHeard(PlaybackId id) { (void)id; }
    // Heard to its end with nothing behind it: the output may rest.
    virtual void ranOut() {}

    std::optional<Feeding> feeding_;
    // While the first sound is decoded before an output opens, aboutToEnd() waits for it.
    bool deferAboutToEnd_ = false;
    PlaybackId deferredAboutToEnd_ = 0;

private:
    void followQueue(const Wanted& w);

    std::vector<quint8> scratch_;
};

}  // namespace audio
