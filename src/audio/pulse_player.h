#pragma once
#include <QString>

#include "audio/engine_player.h"

namespace audio {

// The player on the sound server's own client library (PulseAudio, or PipeWire through its
// PulseAudio service): libsndfile decodes, one playback stream on the server plays.
//
// Threads: the window thread calls the Player interface; each call copies the request under
// a lock held only for that copy and wakes the engine thread. The engine thread runs
// libpulse's main loop: it opens and checks files, decodes into the stream, and posts the
// reports to the window thread as queued calls.
//
// One stream stays open across the tracks of a list, with a large buffer on the server (the
// program wakes a few times a second while playing). Presses do not wait for that buffer:
// pause() corks the stream and resume() uncorks it (nothing repeated, nothing lost); play()
// flushes it, so the old sound is gone at once and never heard beside the new one; stop()
// lets the stream go. Reports and position() follow the server's own clock of the stream.
//
// The stream opens in the format of the first track played after a rest or a press; tracks
// queued behind it in other formats are converted into it, so that a change of rate or
// channel count inserts no silence and loses nothing. Tracks in its own format go through
// unchanged. The server lists the stream under the program's name with the heard track's
// file name and the music role. A stream that ran out is let go, and a paused one is
// corked and asked nothing (its timing is asked for only while it plays): either way the
// program and the server rest.
//
// The stream goes to the server's default sink and follows the user: moved to another sink (a
// new default, a headset plugged in, its sink gone), it goes on there from where it was heard,
// losing only what the server's move drops, with the reports and position() on the new sink's
// clock.
//
// A server that goes away (killed, restarted) is asked again five times a second: meanwhile
// the position holds and outputGone(true) is sent; once it answers, outputGone(false), and
// the playback heard goes on from its heard frame (a paused one at resume()). A press
// meanwhile is played once it answers. After 10 s without an answer the playback fails as a
// Device error.
class PulsePlayer : public EnginePlayer {
    Q_OBJECT
public:
    // server: the sound server's address; empty for the default one (PULSE_SERVER and the
    // client configuration).
    explicit PulsePlayer(QObject* parent = nullptr, const QString& server = {});
    // The engine thread tells this player's own signals (serverAnswersChanged): it ends here,
    // before the player is only an EnginePlayer.
    ~PulsePlayer() override;

    // For tests: whether a stream is open on the server now, and how many were opened.
    bool streamOpen() const;
    int streamOpenCount() const;
    // Whether the server answered at the player's last look (-1: not known yet); never waits.
    // While it does not, the player looks again every second, on its own thread.
    int serverAnswersNow() const;

signals:
    // serverAnswersNow() changed to 0 or 1.
    void serverAnswersChanged(bool answers);
};

}  // namespace audio
