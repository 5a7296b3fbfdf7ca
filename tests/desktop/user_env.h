#pragma once
#include <QByteArray>
#include <QTemporaryDir>
#include <utility>
#include <vector>

// HOME and the XDG folders pointed into a temporary folder for the test's lifetime, so
// nothing reaches the real user's files. The previous values come back afterwards.
class TemporaryUserEnv {
public:
    TemporaryUserEnv() {
        set("HOME", home.path() + "/home");
        set("XDG_DATA_HOME", home.path() + "/data");
        set("XDG_CONFIG_HOME", home.path() + "/config");
        set("XDG_CACHE_HOME", home.path() + "/cache");
        set("XDG_RUNTIME_DIR", home.path() + "/runtime");
        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~TemporaryUserEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }
    void set(const char* name, const QString& value) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value.toLocal8Bit());
    }
    QString dataHome() const { return home.path() + "/data"; }

    QTemporaryDir home;

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};
