#pragma once
#include <QString>

#include "audio/engine_player.h"

namespace audio {

// The player on Windows' own audio path (WASAPI): libsndfile decodes, one shared-mode stream on
// the default render endpoint plays.
//
// Threads: the window thread calls the Player interface; each call copies the request under a
// lock held only for that copy and wakes the engine thread. The engine thread, in the
// multithreaded COM apartment, owns every COM object of the output: it opens and checks files,
// decodes into the stream when the stream's event says it took a device period, and posts the
// reports to the window thread as queued calls. Windows' threads tell of a new default
// endpoint; they only wake the engine thread.
//
// One stream stays open across the tracks of a list and across a pause. Presses do not wait
// for its buffer: pause() stops the stream and resume() starts it again (nothing repeated,
// nothing lost); play() stops and resets it, so the old sound is gone at once; stop() lets it
// go. Reports and position() follow the stream's clock (IAudioClock).
//
// The stream opens in the format of the first track played after a rest or a press where the
// endpoint takes it, else in a common one (48 kHz floats), else in the endpoint's own; the
// core converts into it, and tracks queued behind it in other formats too, so that a change
// of rate or channel count inserts no silence. The session shows in the volume mixer as
// "Melova" with the program's icon, and the stream is a music stream where the system takes
// categories. A stream that ran out is let go.
//
// The endpoint going away (unplugged, disabled) or the default changing: the stream is opened
// on the new default and the playback heard goes on from its heard frame (a paused one at
// resume()). While there is none, outputGone(true) is sent and the default is asked for five
// times a second; a press meanwhile is played once one is there. After 10 s without one the
// playback fails as a Device error.
class WasapiPlayer : public EnginePlayer {
    Q_OBJECT
public:
    // endpoint: the id of the render endpoint to play on; empty for the default one (and the
    // new default whenever it changes).
    explicit WasapiPlayer(QObject* parent = nullptr, const QString& endpoint = {});
    ~WasapiPlayer() override;

    // For tests: whether a stream is open now, and how many were opened.
    bool streamOpen() const;
    int streamOpenCount() const;
    // Whether a default render endpoint was there at the player's last look (-1: not known
    // yet); never waits. While there is none, the player looks again every second.
    int endpointAnswersNow() const;
    // What the volume mixer shows of the stream's session, read back from it (empty before a
    // stream opened), and whether the stream is a music stream.
    QString sessionName() const;
    QString sessionIconPath() const;
    bool musicCategory() const;
    // Whether this system's WASAPI names sessions at all (-1: no stream opened yet; 0: it does
    // not, as under Wine 8).
    int sessionNamed() const;
    // For tests: the stream moves as it does when the default endpoint changes.
    void simulateEndpointChange();

signals:
    void endpointAnswersChanged(bool answers);
};

}  // namespace audio
