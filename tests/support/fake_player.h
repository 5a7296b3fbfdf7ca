#pragma once
#include <QHash>
#include <QSet>
#include <QStringList>

#include "audio/waveplayer.h"

// A player the test steps by hand: it never makes a sound, ends a playback only when the
// test says so, and keeps a log of every command in the order the window sent them.
class FakePlayer : public audio::WavePlayer {
    Q_OBJECT
public:
    using audio::WavePlayer::WavePlayer;

    // Length reported for a file; unknown files last defaultLength.
    QHash<QString, qint64> lengths;
    qint64 defaultLength = 10000;
    QSet<QString> unopenable;   // "Open" fails for these (a file fault)
    bool deviceBroken = false;  // "Play" fails for every file (no audio output)

    QStringList log;         // "Close", "Open:<file>", "Play", "Play@<from>", "Pause"
    QStringList started;     // files of successful "Play"s, in order
    QString openFile;        // empty when closed
    bool playing = false;    // a playback is under way (possibly paused)
    bool paused = false;
    qint64 pos = 0;

    // The current playback runs out: its done notification is queued.
    void finish();

    qint64 length() const override;
    qint64 position() const override { return openFile.isEmpty() ? 0 : pos; }

protected:
    bool doOpen(const QString& path) override;
    bool doPlay(qint64 fromMs) override;
    void doPause() override;
    bool doClose() override;
};
