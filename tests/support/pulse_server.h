#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private PulseAudio server for one test: its own runtime and home folders, a unix
// socket in them and a null sink, so nothing of the machine's own sound is touched.
// start() is false (with why()) where the machine cannot run one; tests then skip.
class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer();

    bool start();
    QString why() const { return why_; }

    // For clients: PULSE_SERVER's value, and the environment that points at this server.
    QString address() const { return QStringLiteral("unix:") + dir_.filePath("native"); }
    void exportTo(QProcessEnvironment& env) const;
    // Points this process at the server (PULSE_SERVER, XDG_RUNTIME_DIR), for SDL here.
    void exportHere() const;

    // The streams playing into the server now, as "pactl list sink-inputs" gives them.
    QString sinkInputs() const;
    int sinkInputCount() const;

private:
    QString pactl(const QStringList& args, bool* ok = nullptr) const;

    QTemporaryDir dir_;
    QProcess server_;
    QString why_;
};
