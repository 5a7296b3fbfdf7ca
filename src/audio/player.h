#pragma once
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace audio {

// Each playback (one file played from one start point) has its own identity, handed out by
// play() and queue(). Identities grow and are never reused; 0 means "none".
using PlaybackId = quint64;

// Why a playback could not be heard.
enum class PlayerError {
    None,
    File,    // this file cannot be played: missing, unreadable, not a WAV, damaged, or a
             // format (rate, channel count) that no device takes; the next file may play
    Device,  // no audio output can be opened at all: nothing else will play either
};

// The wave-audio player of the main window. Driven from the window thread only.
//
// No call waits on file I/O, decoding, or a device being opened or closed: each one records
// the request under a lock held only to copy state, and returns at once. The player's own
// thread does the work and reports back through the signals, which always arrive as queued
// events on the window thread, never inside a call.
//
// What the user hears is the measure of every report: a playback is "started" when its
// first sample comes out of the output and "ended" when its last one has, as the output's own
// clock tells it (the sound server's for a stream on one, the device's pace for SDL). A playback that was cut off (by
// play() or stop()) reports nothing after the call that cut it off has returned; reports of it already queued are still
// delivered and carry its identity, so the receiver tells them apart from the current playback's.
//
// Calls:
//  play(path, fromMs)  cuts off whatever plays, is paused or is queued (none of it is heard
//                      beside the new playback), and starts `path`
//                      at fromMs (0: the start; clamped to the file's length). Returns the
//                      new playback's identity. Reports: started(id) or failed(id).
//  queue(path)         plays `path` from its start right after the current playback's last
//                      sample, with nothing inserted or lost between the two. Meant to be
//                      called on aboutToEnd(). With nothing playing it plays at once. One
//                      playback can be queued; queuing again replaces it. Returns its
//                      identity. Reports: failed(id) as soon as it is found unplayable (the
//                      current playback goes on), else started(id) when it is heard.
//                      A queued playback stops being the queued one once it is heard or
//                      once its aboutToEnd() has been delivered: a queue() in answer to that
//                      aboutToEnd() queues the next one behind it, even before it is heard.
//  unqueue()           drops the queued playback, if any; the current one ends as usual.
//  pause()             the playback being heard holds its position and goes silent at once
//                      (within a few milliseconds); a queued one stays queued. No report.
//  resume()            a paused playback goes on from where it held. No report.
//  stop()              cuts off everything, silent at once. No report.
//  position()          where the playback last started is in its file, in ms, as heard: it
//                      follows the sound, holds while paused, holds at the length once that
//                      playback has ended, and is 0 after stop() or before any start.
//  lengthMs()          the length of the playback last started, in ms; 0 when none.
//
// Reports:
//  started(id, lengthMs)  the first sample of playback id is heard. At a change from one
//                         track to the queued one, this is the only report: the previous
//                         playback has ended with it.
//  aboutToEnd(id)         the last sample of playback id has been handed over to the output;
//                         it will be heard within the output's latency. Time to queue().
//  ended(id)              the last sample of playback id has been heard and nothing follows.
//  failed(id, kind, reason)  playback id cannot be heard; reason is Japanese text for the
//                         user. Nothing of it is heard and nothing else is reported for it.
//  outputGone(gone)       true: the sound server under the output stopped answering. What
//                         was heard holds (position() too) and nothing is reported of it;
//                         once the server answers again (false), it goes on from where it
//                         was heard, paused if it was. A server silent for 10 s ends it
//                         with failed(id, Device) after outputGone(false). Outputs without
//                         a server never send it.
//
// For one playback, started comes before ended (or before the next playback's started).
// aboutToEnd comes when its last sample is handed over, which for a playback shorter than
// the output's buffer is before its first is heard: then aboutToEnd(id) comes before
// started(id), and queue() must still be called on it for the next track to follow.
//
// When nothing plays (after stop(), after the last playback ended, while paused) the output
// rests: the device or stream is released (a paused stream on a sound server is corked
// instead, which rests the server as well), so that the program and the sound server sleep;
// the next play(), queue() or resume() opens it again.
class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject* parent = nullptr) : QObject(parent) {}
    ~Player() override = default;

    virtual PlaybackId play(const QString& path, qint64 fromMs = 0) = 0;
    virtual PlaybackId queue(const QString& path) = 0;
    virtual void unqueue() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;

    virtual qint64 position() const = 0;
    virtual qint64 lengthMs() const = 0;

signals:
    void started(audio::PlaybackId id, qint64 lengthMs);
    void aboutToEnd(audio::PlaybackId id);
    void ended(audio::PlaybackId id);
    void failed(audio::PlaybackId id, audio::PlayerError kind, const QString& reason);
    void outputGone(bool gone);
};

}  // namespace audio
