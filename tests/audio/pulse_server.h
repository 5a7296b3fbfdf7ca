#pragma once
// A private PulseAudio server for one test: a null sink whose monitor can be recorded,
// its socket, runtime folder and home in a temporary folder, nothing of the user's touched.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

#include "support/fixtures.h"
#include "support/wait.h"

class PulseServer {
public:
    // Starts the server; ok() tells whether it runs, why() what went wrong.
    PulseServer() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (exe.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
            why_ = "pulseaudio, pactl or parec is not installed (scripts/deps.sh pulseaudio pulseaudio-utils)";
            return;
        }
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        socket_ = dir_.filePath(QStringLiteral("run/native"));
        QFile script(dir_.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly)) return;
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=null rate=44100 channels=2\n"
                                    "set-default-sink null\n")
                         .arg(socket_)
                         .toUtf8());
        script.close();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
        env_.insert(QStringLiteral("PULSE_SERVER"), server());
        server_.setProcessEnvironment(env_);
        dieWithThisProcess(server_);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")));
        server_.start(exe, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm"),
                            QStringLiteral("--use-pid-file=no"), QStringLiteral("-F"), script.fileName()});
        if (!server_.waitForStarted(10000)) {
            why_ = "pulseaudio did not start";
            return;
        }
        ok_ = waitUntil([&] { return pactl({QStringLiteral("info")}).contains("null"); }, 20000);
        if (!ok_) why_ = "the private PulseAudio server did not answer";
    }
    ~PulseServer() {
        stopRecording();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(10000)) server_.kill();
            server_.waitForFinished(5000);
        }
    }

    bool ok() const { return ok_; }
    const char* why() const { return why_; }
    QString server() const { return QStringLiteral("unix:") + socket_; }

    // Points this process's PulseAudio clients (SDL) at the server.
    void useInThisProcess() const {
        qputenv("PULSE_SERVER", server().toUtf8());
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(dir_.filePath(QStringLiteral("home/client.conf"))));
    }

    QByteArray pactl(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(10000)) return {};
        return p.readAllStandardOutput();
    }

    // Records the null sink's monitor, 44.1 kHz 16-bit stereo, into a raw file.
    bool startRecording() {
        recording_ = dir_.filePath(QStringLiteral("monitor.raw"));
        recorder_ = std::make_unique<QProcess>();
        recorder_->setProcessEnvironment(env_);
        dieWithThisProcess(*recorder_);
        recorder_->setStandardOutputFile(recording_);
        recorder_->start(
            QStringLiteral("parec"),
            {QStringLiteral("--device=null.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
             QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
        if (!recorder_->waitForStarted(10000)) return false;
        // Recording once bytes arrive.
        return waitUntil([&] { return QFileInfo(recording_).size() > 0; }, 20000);
    }
    // Ends the recording and returns its samples.
    std::vector<qint16> stopRecording() {
        if (!recorder_) return {};
        recorder_->terminate();
        if (!recorder_->waitForFinished(10000)) recorder_->kill();
        recorder_.reset();
        return fixtures::readSamples16(recording_);
    }

private:
    // A test that crashes or is killed leaves no server or recorder behind.
    static void dieWithThisProcess(QProcess& p) {
#ifdef Q_OS_LINUX
        p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
        Q_UNUSED(p);
#endif
    }

    QTemporaryDir dir_;
    QString socket_;
    QProcessEnvironment env_;
    QProcess server_;
    std::unique_ptr<QProcess> recorder_;
    QString recording_;
    bool ok_ = false;
    const char* why_ = "";
};
