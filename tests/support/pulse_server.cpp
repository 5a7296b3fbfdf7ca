#include "support/pulse_server.h"

#include <QFile>
#include <QStandardPaths>

#include "support/wait.h"

PulseServer::~PulseServer() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(10000)) {
        server_.kill();
        server_.waitForFinished(10000);
    }
}

void PulseServer::exportTo(QProcessEnvironment& env) const {
    env.insert("PULSE_SERVER", address());
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    env.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
}

void PulseServer::exportHere() const {
    qputenv("PULSE_SERVER", address().toUtf8());
    qputenv("PULSE_RUNTIME_PATH", dir_.filePath("runtime").toUtf8());
}

bool PulseServer::start() {
    const QString exe = QStandardPaths::findExecutable("pulseaudio");
    if (exe.isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty()) {
        why_ = "pulseaudio or pactl is not installed";
        return false;
    }
    QFile script(dir_.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        why_ = "cannot write the server's script";
        return false;
    }
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=melova_test\n"
                                "set-default-sink melova_test\n")
                     .arg(dir_.filePath("native"))
                     .toUtf8());
    script.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.path());
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
    env.insert("PULSE_STATE_PATH", dir_.filePath("state"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(exe, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm", "--use-pid-file=no",
                        "--system=no", "-F", script.fileName()});
    if (!server_.waitForStarted(10000)) {
        why_ = "pulseaudio does not start";
        return false;
    }
    bool ok = false;
    if (!waitUntil([&] {
            pactl({"info"}, &ok);
            return ok || server_.state() == QProcess::NotRunning;
        }) ||
        !ok) {
        why_ = "pulseaudio did not come up: " + QString::fromLocal8Bit(server_.readAll());
        return false;
    }
    return true;
}

QString PulseServer::pactl(const QStringList& args, bool* ok) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    exportTo(env);
    p.setProcessEnvironment(env);
    p.start("pactl", QStringList{"-s", address()} + args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok) *ok = done;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString PulseServer::sinkInputs() const { return pactl({"list", "sink-inputs"}); }

int PulseServer::sinkInputCount() const {
    return int(pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts).size());
}
