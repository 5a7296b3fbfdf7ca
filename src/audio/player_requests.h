#pragma once
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/player.h"

namespace audio {

// What the window asked of a player, and the reports going back to it: the part every output's
// engine shares. The window thread's calls only copy a request under mutex_ and wake the
// engine's thread (wakeLocked()); the engine thread takes the requests (takeWantedLocked())
// and posts the reports, each as a queued call on the window thread and only while the
// playback it tells of is still wanted.
//
// Threads: the public calls are the window thread's; everything under "engine thread" is the
// engine's own; the fields under mutex_ are shared and read or written under it only.
class PlayerRequests {
public:
    explicit PlayerRequests(Player* owner) : owner_(owner) {}
    virtual ~PlayerRequests() = default;
    PlayerRequests(const PlayerRequests&) = delete;
    PlayerRequests& operator=(const PlayerRequests&) = delete;

    // Window thread: the Player calls, as the Player interface describes them.
    PlaybackId play(const QString& path, qint64 fromMs);
    PlaybackId queue(const QString& path);
    void unqueue();
    void pause();
    void resume();
    void stop();
    // Window thread: what is heard, as the Player interface describes position() and lengthMs().
    virtual qint64 position() const = 0;
    virtual qint64 lengthMs() const = 0;

protected:
    struct Job {
        PlaybackId id = 0;
        QString path;
        qint64 fromMs = 0;
    };
    // What the window asked for, as the engine copies it at each step.
    struct Wanted {
        quint64 epoch = 0;
        std::optional<Job> start;
        std::optional<Job> queued;
        PlaybackId committed = 0;
        bool paused = false;
    };

    // The player the reports go to.
    Player* owner() const { return owner_; }

    // Under mutex_: something was asked; the engine thread must look.
    virtual void wakeLocked() = 0;

    // Engine thread, under mutex_: the requests as they stand (the start is taken).
    Wanted takeWantedLocked();
    // Engine thread: posting, each under mutex_ and only while the playback is still wanted.
    void postStarted(PlaybackId id, qint64 lengthMs);
    void postAboutToEnd(PlaybackId id);
    void postEnded(PlaybackId id);
    void postFailed(PlaybackId id, bool fromQueue, PlayerError kind, const QString& reason);

    // Shared by the window thread and the engine thread.
    mutable std::mutex mutex_;
    quint64 epoch_ = 0;  // moves on at each play() and stop(): whatever came before is cut off
    std::optional<Job> start_;   // play() not yet taken up by the engine
    std::optional<Job> queued_;  // queue() not yet committed
    PlaybackId committed_ = 0;   // the last queued playback to become current: heard, or its
                                 // aboutToEnd() delivered to the window
    bool paused_ = false;
    bool stopped_ = true;  // nothing asked for since stop() (or ever): position() is 0
    bool quit_ = false;

    // Engine thread only.
    quint64 seenEpoch_ = 0;       // the epoch the engine has taken up
    PlaybackId takenQueued_ = 0;  // queued playback being fed (or fed), not yet committed
    PlaybackId lastTaken_ = 0;    // the last queued playback the engine took up

private:
    void dropQueuedLocked();
    bool stillWantedLocked(PlaybackId id) const;

    Player* const owner_;
    PlaybackId lastId_ = 0;            // under mutex_
    std::vector<PlaybackId> dropped_;  // under mutex_: the last few queued playbacks replaced or unqueued
};

// A copy with its own characters: the two threads never share a string's count of users.
inline QString ownCopy(const QString& s) { return QString(s.constData(), s.size()); }

}  // namespace audio
