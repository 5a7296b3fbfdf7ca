#pragma once
#include <QObject>
#include <QString>

#include "audio/player.h"

namespace audio {


// The wave-audio player of the main window (MMControl1): plays one WAV file at a time and
// reports the end of each playback. Driven from the window thread only.
//
// Contract, per call:
//  setDeviceType("Waveaudio")  the next "Open" opens the file as wave audio. Never blocks.
//  setFileName(path)           the next "Open" opens this file. Never blocks.
//  setFrom(ms)                 start point, used by the next "Play" only.
//  setTimeFormat(0)            milliseconds; the only format there is.
//  command("Open")             opens FileName; length() then reads its length. Returns false
//                              with error()/errorText() set when the file cannot be opened.
//  command("Play")             starts at From if set since the last Play, else at the start;
//                              returns at once. False when nothing is open or the output fails.
//  command("Pause")            while playing: pauses, position held; while paused: resumes.
//                              Does nothing otherwise.
//  command("Close")            stops and closes; with nothing open it does nothing.
//  length()                    length of the open file in ms; 0 when none is open.
//  position()                  current position in ms; 0 while no file is open.
//
// The done notification: exactly one done() follows each successful "Play", when that
// playback ends, either because it ran out or because a "Close" cut it off. None follows
// "Open", "Pause", a resume, a "Close" with no playback under way, or a playback whose end
// was already reported. It is always a queued event on the window thread, delivered after
// the handler that sent the command has returned, never inside a command.
class WavePlayer : public QObject {
    Q_OBJECT
public:
    explicit WavePlayer(QObject* parent = nullptr);
    ~WavePlayer() override;

    void setDeviceType(const QString& type) { deviceType_ = type; }
    void setFileName(const QString& path) { fileName_ = path; }
    void setFrom(qint64 ms) {
        from_ = ms;
        fromSet_ = true;
    }
    void setTimeFormat(int format) { timeFormat_ = format; }

    QString deviceType() const { return deviceType_; }
    QString fileName() const { return fileName_; }
    int timeFormat() const { return timeFormat_; }

    bool command(const QString& name);

    virtual qint64 length() const = 0;
    virtual qint64 position() const = 0;

    // True while a "Play" has a done notification that the window has not yet handled:
    // the playback is under way, or its end is queued for delivery.
    bool donePending() const { return pending_ > 0; }

    PlayerError error() const { return error_; }
    QString errorText() const { return errorText_; }

signals:
    void done(int notifyCode);

protected:
    // Implementations. Each runs on the window thread; failures call fail() and return false.
    virtual bool doOpen(const QString& path) = 0;
    // fromMs is -1 for "from the start".
    virtual bool doPlay(qint64 fromMs) = 0;
    virtual void doPause() = 0;
    // Stops and releases the file. Returns true when it cut off a playback whose end had
    // not been reported yet; the base class then queues that playback's done notification.
    virtual bool doClose() = 0;

    bool fail(PlayerError kind, const QString& text);
    // A playback ran out. Callable from any thread, once per playback.
    void reportEnd();

private:
    void deliver();

    QString deviceType_;
    QString fileName_;
    qint64 from_ = 0;
    bool fromSet_ = false;
    int timeFormat_ = 0;
    int pending_ = 0;
    PlayerError error_ = PlayerError::None;
    QString errorText_;
};

}  // namespace audio
