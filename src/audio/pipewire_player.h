#pragma once
#include <QString>

#include "audio/engine_player.h"

namespace audio {

// The player on PipeWire's own client library: libsndfile decodes, one pw_stream in the
// server's graph plays.
//
// Threads: the window thread calls the Player interface; each call copies the request under
// a lock held only for that copy and wakes the engine thread. The engine thread runs the
// stream's PipeWire loop: it opens and checks files, decodes into a small queue of its own
// that it hands to the graph cycle by cycle, and posts the reports to the window thread as
// queued calls.
//
// While it plays the stream asks the graph for a short cycle (about 10 ms) and is handed no
// more than two cycles ahead, so that a press is heard within a cycle: pause() makes the
// stream inactive (nothing repeated, nothing lost), play() drops what the graph and the
// queue hold, stop() lets the stream go. Paused or stopped, it asks nothing of the graph and
// the program rests. Reports and position() follow the graph's own clock of the stream.
//
// Formats, names and a server that goes away behave as PulsePlayer's do: the stream opens in
// the format of the first track after a rest or a press and later tracks are converted into
// it; a server that went away is asked again five times a second, outputGone() tells the
// window, the playback goes on from its heard frame once it answers, and after 10 s without
// an answer it fails as a Device error. Where the default sink changes, the session manager
// moves the stream and the playback goes on.
class PipeWirePlayer : public EnginePlayer {
    Q_OBJECT
public:
    // remote: the PipeWire socket to use, by name or path; empty for the default one
    // (PIPEWIRE_REMOTE, then pipewire-0 in the runtime folder).
    explicit PipeWirePlayer(QObject* parent = nullptr, const QString& remote = {});
    ~PipeWirePlayer() override;

    // For tests: whether a stream is in the graph now, and how many were opened.
    bool streamOpen() const;
    int streamOpenCount() const;
    // Whether PipeWire answered at the player's last look (-1: not known yet); never waits.
    // While it does not, the player looks again every second, on its own thread.
    int serverAnswersNow() const;

signals:
    void serverAnswersChanged(bool answers);
};

}  // namespace audio
