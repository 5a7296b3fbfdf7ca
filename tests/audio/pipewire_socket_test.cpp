#include "audio/pipewire_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

namespace {

// Restores an environment variable when the case ends.
struct EnvSet {
    EnvSet(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvSet() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    const char* name_;
    bool had_;
    QByteArray old_;
};

int listenAt(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Only a place where nothing can listen counts as no server: wherever it cannot tell, the
// library is left to try, so a server is never missed.
TEST(PipeWireSocket, OnlyAPlaceWhereNothingListensCountsAsNoServer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    const int live = listenAt(root + "/pipewire-0");
    ASSERT_GE(live, 0);
    {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // A socket whose server went away: its file stays, nothing listens.
    const int dead = listenAt(root + "/dead");
    ASSERT_GE(dead, 0);
    ::close(dead);

    struct Case {
        const char* what;
        QByteArray runtimeDir, xdgDir, remoteEnv;
        QString remote;
        bool absent;
    } cases[] = {
        {"the default name where a server listens", root, {}, {}, {}, false},
        {"the default name under the desktop's runtime folder", {}, root, {}, {}, false},
        {"a runtime folder with no socket", root + "/none", {}, {}, {}, true},
        {"a named remote nobody serves", root, {}, {}, QStringLiteral("pipewire-1"), true},
        {"the remote named by the environment", root, {}, "dead", {}, true},
        {"an absolute path to a live socket", {}, {}, {}, dir.filePath(QStringLiteral("pipewire-0")), false},
        {"an absolute path to a plain file", {}, {}, {}, dir.filePath(QStringLiteral("plain")), true},
        {"no runtime folder at all", {}, {}, {}, {}, false},
        {"a list of remotes", root + "/none", {}, "a,b", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvSet a("PIPEWIRE_RUNTIME_DIR", c.runtimeDir);
        EnvSet b("XDG_RUNTIME_DIR", c.xdgDir);
        EnvSet e("PIPEWIRE_REMOTE", c.remoteEnv);
        EXPECT_EQ(audio::pipeWireSurelyAbsent(c.remote), c.absent);
    }
    ::close(live);
}
