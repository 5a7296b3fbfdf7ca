#pragma once
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>

#include "audio/player.h"

// A player the test steps by hand. It never makes a sound; it keeps a log of every call,
// and posts its reports as queued events, as the real player does, so a test can press
// buttons while reports are still on their way. Only the window thread uses it.
//
// Its model of the sound: `pending` was play()ed and is not heard yet; `sounding` is
// heard; `lineup` waits behind it, in order. As in the real player, only the last of the
// lineup is "the queued one" that a queue() replaces, and only until its aboutToEnd has been
// delivered; a queue() after that lines up behind it. The steps:
//   hear()     the pending playback's first sample is heard: posts started.
//   nearEnd()  the sounding playback's last sample is handed over: posts aboutToEnd.
//   end()      the sounding playback's last sample is heard: the first of the lineup
//              follows (posts its started) or, with none, posts ended.
//   fail()     the pending playback, else the last of the lineup, cannot be played: posts
//              failed.
// With `automatic` set, play() is heard at once (or fails, for the files in `unplayable`
// and with `deviceBroken`), and a queued file in `unplayable` fails at once.
class FakePlayer : public audio::Player {
    Q_OBJECT
public:
    using audio::Player::Player;

    struct Playback {
        audio::PlaybackId id = 0;
        QString path;
        qint64 fromMs = 0;
    };

    // Length reported for a file; unknown files last defaultLength.
    QHash<QString, qint64> lengths;
    qint64 defaultLength = 10000;
    bool automatic = false;
    QSet<QString> unplayable;   // automatic: these fail as File errors
    bool deviceBroken = false;  // automatic: every play() fails as a Device error

    // "play:<path>", "play:<path>@<ms>" (from a point), "queue:<path>", "unqueue", "pause",
    // "resume", "stop".
    QStringList log;
    QStringList started;  // paths whose started was posted, in order
    Playback pending, sounding;
    QList<Playback> lineup;
    bool paused = false;
    qint64 pos = 0;  // what position() says while a playback is heard

    void hear();
    void nearEnd();
    void end();
    void fail(audio::PlayerError kind = audio::PlayerError::File, const QString& reason = QStringLiteral("開けません"));
    // The same, for a playback named by its id (stale ones included).
    void hear(audio::PlaybackId id);
    void fail(audio::PlaybackId id, audio::PlayerError kind);
    // The last queued playback's last sample is handed over before its first is heard (a
    // track shorter than the player's buffer): posts its aboutToEnd.
    void queuedNearEnd();
    // The queued playback a queue() would replace now; id 0 when a queue() would line up.
    Playback replaceable() const;

    // Something was started and not stopped or run out: pending or heard.
    bool playing() const { return pending.id != 0 || sounding.id != 0; }
    // Reports posted and not yet delivered.
    int undelivered() const { return undelivered_; }

    audio::PlaybackId play(const QString& path, qint64 fromMs = 0) override;
    audio::PlaybackId queue(const QString& path) override;
    void unqueue() override;
    void pause() override;
    void resume() override;
    void stop() override;
    qint64 position() const override;
    qint64 lengthMs() const override;

    qint64 lengthOf(const QString& path) const { return lengths.value(path, defaultLength); }

private:
    void post(std::function<void()> emitIt);
    void postStarted(const Playback& p);
    void postFailed(audio::PlaybackId id, audio::PlayerError kind, const QString& reason);

    audio::PlaybackId lastId_ = 0;
    QSet<audio::PlaybackId> toldEnding_;  // queued playbacks whose aboutToEnd was delivered
    QString heardPath_;                   // the playback last started
    bool heardEnded_ = false;
    int undelivered_ = 0;
};
