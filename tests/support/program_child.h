#pragma once
#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

// The program (tests/app/child/melova_child.cpp) in a child process, with a library file,
// a home and data folders of its own and one registered folder holding a 30 s track.
class ProgramChild {
public:
    QTemporaryDir home, music;
    QString db;      // home/data.mdb
    QString folder;  // the registered folder
    QString dbArg;   // the library file the program is told to open: db unless changed
    QProcess process;

    ProgramChild();
    // Starts it on the offscreen platform, the audio output ("native", else SDL's driver) and env's extra settings;
    // action is what it does once shown ("", "play", "register").
    bool start(const QString& action, const QString& audioDriver, const QProcessEnvironment& extra = {});
    // Waits until it says what (or "error", unless what is "modal"); true when it said what.
    bool waitFor(const char* what);
    QByteArray said() const { return out_; }
    // Sends the signal and waits for the end; true when it ended normally with code.
    bool endsOn(int signal, int code, QString* why);
    // The registered folder is there, as it was.
    bool folderListIntact(QString* why) const;

private:
    QByteArray out_;
};
