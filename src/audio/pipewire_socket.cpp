#include "audio/pipewire_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace audio {

QByteArray pipeWireSocketPath(const QString& remote) {
    QByteArray name = remote.toLocal8Bit();
    if (name.isEmpty()) name = qgetenv("PIPEWIRE_REMOTE");
    if (name.isEmpty()) name = "pipewire-0";
    // Lists of remotes and other forms are the library's to read.
    if (name.contains(',') || name.contains('=')) return {};
    if (name.startsWith('/')) return name;
    QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (dir.isEmpty()) dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) return {};
    return dir + '/' + name;
}

bool pipeWireSurelyAbsent(const QString& remote) {
    const QByteArray path = pipeWireSocketPath(remote);
    if (path.isEmpty()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    ::close(fd);
    return rc != 0 && (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR);
}

}  // namespace audio
