#pragma once
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"
#include "audio/player.h"
#include "support/window_fixture.h"

// A main window over a fresh library with the real player, and a folder of the test's own
// to put tracks in.
class RealWindowRig {
public:
    QTemporaryDir dbDir, music;
    std::unique_ptr<audio::Player> player;
    ScriptedRandom random;
    CapturedNotices notices;
    std::unique_ptr<MainWindow> window;
    MainControls ui;  // the window's controls, found by their names
    QString folder;  // music/m/

    // Builds the player and the window: on the sound server's own output for "native", else
    // through SDL on that driver (empty: SDL's choice). False with the reason when the window
    // cannot load.
    bool open(const QString& driver, QString* error);
    void close();
    // A 44.1 kHz stereo track of ms in the folder; returns its path.
    QString wav(const QString& name, qint64 ms);
    // Registers the folder, marks it and presses Play.
    void markAndPlay();
    // The list has run out (or stopped): no playback is followed any more.
    bool listDone() const;
    bool shows(const QString& path) const;
};
