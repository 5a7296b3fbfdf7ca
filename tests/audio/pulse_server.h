#pragma once
// A private PulseAudio server for one test: a null sink whose monitor can be recorded,
// its socket, runtime folder and home in a temporary folder, nothing of the user's touched.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/wait.h"

class PulseServer {
public:
    // PulseAudio itself, or PipeWire serving PulseAudio's clients (pipewire, wireplumber and
    // pipewire-pulse, their graph at 44.1 kHz so that the recording is frame for frame).
    enum class Flavor { PulseAudio, PipeWire };

    // Starts the server; ok() tells whether it runs, why() what went wrong. Where a test run
    // must have both servers (CI: MELOVA_REQUIRE_ALL_SERVERS=1), one that cannot start fails the
    // test, which would otherwise skip.
    explicit PulseServer(Flavor flavor = Flavor::PulseAudio) : PulseServer(flavor, 0) {
        if (!ok_ && qEnvironmentVariableIntValue("MELOVA_REQUIRE_ALL_SERVERS") == 1)
            ADD_FAILURE() << "MELOVA_REQUIRE_ALL_SERVERS=1, and " << why_;
    }
    PulseServer(Flavor flavor, int) : flavor_(flavor) {
        const bool pw = flavor == Flavor::PipeWire;
        const QStringList needed = pw ? QStringList{"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "parec"}
                                      : QStringList{"pulseaudio", "pactl", "parec"};
        for (const QString& tool : needed)
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                why_ = pw ? "pipewire, wireplumber, pipewire-pulse, pactl or parec is not installed (scripts/test "
                            "leaves PipeWire out where the user's sound server is PulseAudio)"
                          : "pulseaudio, pactl or parec is not installed (scripts/test leaves PulseAudio out where the "
                            "user's sound server is PipeWire)";
                return;
            }
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QDir(dir_.path()).mkpath(QStringLiteral("home/.config/pipewire/pipewire.conf.d"));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
        env_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env_.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
        env_.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        if (pw) {
            socket_ = dir_.filePath(QStringLiteral("run/pulse/native"));
            env_.insert(QStringLiteral("PULSE_SERVER"), server());
            QFile rate(dir_.filePath(QStringLiteral("home/.config/pipewire/pipewire.conf.d/rate.conf")));
            if (!rate.open(QIODevice::WriteOnly)) return;
            rate.write("context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = [ 44100 ] }\n");
            rate.close();
            // WirePlumber, which links the streams, wants a session bus: one of the server's own.
            const QString bus = dir_.filePath(QStringLiteral("run/bus"));
            env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
            servers_.push_back(std::make_unique<QProcess>());
            if (!launch(*servers_.back(), QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--address=unix:path=") + bus}))
                return;
            waitUntil([&] { return QFileInfo::exists(bus); }, 20000);
            busProcesses_ = servers_.size();
            ok_ = startPipeWire();
            return;
        }
        socket_ = dir_.filePath(QStringLiteral("run/native"));
        QFile script(dir_.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly)) return;
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=null rate=44100 channels=2\n"
                                    "set-default-sink null\n")
                         .arg(socket_)
                         .toUtf8());
        script.close();
        env_.insert(QStringLiteral("PULSE_SERVER"), server());
        ok_ = startPulseAudio();
        if (!ok_) why_ = "the private PulseAudio server did not answer";
    }
    ~PulseServer() {
        stopRecording();
        for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) {
            QProcess& p = **it;
            if (p.state() == QProcess::NotRunning) continue;
            p.terminate();
            if (!p.waitForFinished(10000)) p.kill();
            p.waitForFinished(5000);
        }
    }

    bool ok() const { return ok_; }

    // Kills the server at once (as a crash or `kill -9` does), the session bus left running.
    void kill() {
        for (size_t i = busProcesses_; i < servers_.size(); ++i) {
            servers_[i]->kill();
            servers_[i]->waitForFinished(10000);
        }
        servers_.resize(busProcesses_);
        QFile::remove(socket_);
        QFile::remove(dir_.filePath(QStringLiteral("run/pipewire-0")));
    }
    // Starts the killed server again on the same socket, with its null sink; true once it answers.
    bool restart() { return flavor_ == Flavor::PipeWire ? startPipeWire() : startPulseAudio(); }
    const char* why() const { return why_.c_str(); }
    QString server() const { return QStringLiteral("unix:") + socket_; }

    // Points this process's PulseAudio clients (SDL) and PipeWire clients at the server (a
    // PulseAudio one leaves PipeWire's clients with no socket to find).
    void useInThisProcess() const {
        qputenv("PULSE_SERVER", server().toUtf8());
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(dir_.filePath(QStringLiteral("home/client.conf"))));
        qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("run"))));
        qunsetenv("PIPEWIRE_REMOTE");
    }
    static void leaveThisProcess() {
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_CLIENTCONFIG");
        qunsetenv("PIPEWIRE_RUNTIME_DIR");
    }

    QByteArray pactl(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(10000)) return {};
        return p.readAllStandardOutput();
    }

    // A second null sink beside the first, for the default to change to; true once the server
    // lists it.
    bool addNullSink(const QString& name) {
        pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=44100", "channels=2"});
        return waitUntil([&] { return pactl({"list", "short", "sinks"}).contains(name.toUtf8()); }, 20000);
    }
    // Makes `sink` the default one; true once the server says it is.
    bool setDefaultSink(const QString& sink) {
        return waitUntil(
            [&] {
                pactl({"set-default-sink", sink});
                return pactl({"get-default-sink"}).trimmed() == sink.toUtf8();
            },
            20000);
    }

    // Records a null sink's monitor, 44.1 kHz 16-bit stereo, into a raw file.
    bool startRecording(const QString& sink = QStringLiteral("null")) {
        recording_ = dir_.filePath(QStringLiteral("monitor.raw"));
        recorder_ = std::make_unique<QProcess>();
        recorder_->setProcessEnvironment(env_);
        dieWithThisProcess(*recorder_);
        recorder_->setStandardOutputFile(recording_);
        recorder_->start(
            QStringLiteral("parec"),
            {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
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
    bool startPulseAudio() {
        servers_.push_back(std::make_unique<QProcess>());
        if (!launch(*servers_.back(), QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--disable-shm"), QStringLiteral("--use-pid-file=no"), QStringLiteral("-F"),
                     dir_.filePath(QStringLiteral("server.pa"))}))
            return false;
        return waitUntil([&] { return pactl({QStringLiteral("info")}).contains("null"); }, 20000);
    }
    bool startPipeWire() {
        for (const char* exe : {"pipewire", "wireplumber", "pipewire-pulse"}) {
            servers_.push_back(std::make_unique<QProcess>());
            if (!launch(*servers_.back(), QString::fromLatin1(exe), {})) return false;
            if (qstrcmp(exe, "pipewire") == 0)
                waitUntil([&] { return QFileInfo::exists(dir_.filePath(QStringLiteral("run/pipewire-0"))); }, 20000);
        }
        if (!waitUntil([&] { return pactl({QStringLiteral("info")}).contains("PipeWire"); }, 20000) ||
            pactl({"load-module", "module-null-sink", "sink_name=null", "rate=44100", "channels=2"}).isEmpty()) {
            why_ = "the private PipeWire server did not answer";
            return false;
        }
        // WirePlumber links the streams, and can fail to start (without logind, say): the
        // default sink takes only with it running.
        const auto taken = [&] { return pactl({"get-default-sink"}).trimmed() == "null"; };
        const auto ended = [&] {
            for (const auto& p : servers_)
                if (p->state() == QProcess::NotRunning || p->waitForFinished(0)) return true;
            return false;
        };
        waitUntil(
            [&] {
                pactl({"set-default-sink", "null"});
                return taken() || ended();
            },
            20000);
        const bool up = !ended() && taken();
        if (!up) why_ = "WirePlumber did not start beside the private PipeWire server: " + lastLine("wireplumber.log");
        return up;
    }

    bool launch(QProcess& p, const QString& exe, const QStringList& args) {
        p.setProcessEnvironment(env_);
        dieWithThisProcess(p);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(dir_.filePath(QFileInfo(exe).fileName() + QStringLiteral(".log")));
        p.start(QStandardPaths::findExecutable(exe), args);
        if (p.waitForStarted(10000)) return true;
        why_ = "a sound server did not start";
        return false;
    }

    std::string lastLine(const char* log) const {
        const QList<QByteArray> lines =
            fixtures::readBytes(dir_.filePath(QString::fromLatin1(log))).trimmed().split('\n');
        return lines.last().toStdString();
    }

    // A test that crashes or is killed leaves no server or recorder behind.
    static void dieWithThisProcess(QProcess& p) {
#ifdef Q_OS_LINUX
        p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
        Q_UNUSED(p);
#endif
    }

    Flavor flavor_;
    size_t busProcesses_ = 0;  // the first servers_, which kill() leaves running
    QTemporaryDir dir_;
    QString socket_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> servers_;
    std::unique_ptr<QProcess> recorder_;
    QString recording_;
    bool ok_ = false;
    std::string why_;
};
