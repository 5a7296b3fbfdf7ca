#include "app/command_line.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#ifndef MELOVA_VERSION
#define MELOVA_VERSION "1.10"
#endif

namespace commandline {

namespace {

QByteArray optionName(const char* arg) {
    QByteArray a(arg);
    if (a.startsWith("--")) a.remove(0, 1);  // Qt takes -platform and --platform alike
    return a;
}

// The value of Qt's -name value argument, if given.
QByteArray qtArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (optionName(argv[i]) == name) return QByteArray(argv[i + 1]);
    return {};
}

// The platform plugins Qt will try, in order, as it chooses them.
QByteArrayList platforms(int argc, char** argv, const Environment& e) {
    QByteArray names = qtArgument(argc, argv, "-platform");
    if (names.isEmpty()) names = e.env("QT_QPA_PLATFORM");
    if (names.isEmpty()) {
        // X11; in a Wayland session Wayland, or X11 still (Qt versions differ on GNOME's):
        // either found is enough here.
        names = e.env("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    }
    QByteArrayList out;
    for (const QByteArray& n : names.split(';'))
        if (!n.trimmed().isEmpty()) out << n.trimmed().split(':').first();  // "name:options"
    return out;
}

bool x11Found(int argc, char** argv, const Environment& e) {
    QByteArray display = qtArgument(argc, argv, "-display");
    if (display.isEmpty()) display = e.env("DISPLAY");
    if (display.isEmpty()) return false;
    if (display.startsWith('/')) return e.connects(display.left(display.lastIndexOf(':')));  // a socket's path
    const int colon = display.lastIndexOf(':');
    if (colon < 0) return true;  // not a form this understands: Qt's to judge
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix") return true;  // over the network
    const QByteArray number = display.mid(colon + 1).split('.').first();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) return true;
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    return e.connects("@" + socket) || e.connects(socket);
}

bool waylandFound(const Environment& e) {
    QByteArray name = e.env("WAYLAND_DISPLAY");
    if (name.isEmpty()) name = "wayland-0";
    if (name.startsWith('/')) return e.connects(name);
    const QByteArray runtime = e.env("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && e.connects(runtime + "/" + name);
}

bool localSocketAnswers(const QByteArray& path) {
#if defined(Q_OS_UNIX)
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const bool abstract = path.startsWith('@');
    const QByteArray name = abstract ? path.mid(1) : path;
    const size_t offset = abstract ? 1 : 0;  // the abstract namespace starts with a zero byte
    if (name.size() + offset >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + offset, name.constData(), size_t(name.size()));
    const socklen_t len =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(name.size()) + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;  // cannot tell: Qt's to judge
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
    const bool answers = rc == 0 || errno == EINPROGRESS || errno == EAGAIN;
    ::close(fd);
    return answers;
#else
    (void)path;
    return true;
#endif
}

void print(FILE* to, const QByteArray& text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), to);
    std::fflush(to);
}

}  // namespace

Request request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Request::Help;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) return Request::Version;
    }
    return Request::Run;
}

QByteArray helpText() {
    return QByteArrayLiteral(
        "使い方: melova [-h|--help] [-v|--version]\n"
        "WAV ファイルのフォルダを登録して再生するプレーヤーです。操作はすべてウィンドウで行います。\n"
        "  -h, --help     この説明を表示して終了します\n"
        "  -v, --version  版を表示して終了します\n"
        "ほかの引数は無視します。フォルダの一覧は通常 ~/.local/share/melova/data.mdb にあります。\n"
        "\n"
        "Usage: melova [-h|--help] [-v|--version]\n"
        "A player for folders of WAV files, used entirely through its window.\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n"
        "Other arguments are ignored. The folder list normally lives in ~/.local/share/melova/data.mdb.\n"
        "See melova(1).\n");
}

QByteArray versionText() { return QByteArrayLiteral("melova " MELOVA_VERSION "\n"); }

QByteArray noDisplayText() {
    return QByteArrayLiteral(
        "melova: 表示できる画面が見つかりません。デスクトップで起動してください。"
        " / No display found (DISPLAY or WAYLAND_DISPLAY): start Melova from a desktop session.\n");
}

bool displayFound(int argc, char** argv, const Environment& e) {
    for (const QByteArray& p : platforms(argc, argv, e)) {
        if (p == "xcb") {
            if (x11Found(argc, argv, e)) return true;
        } else if (p.startsWith("wayland")) {
            if (waylandFound(e)) return true;
        } else {
            return true;  // offscreen, vnc, eglfs, ...: no display server to look for
        }
    }
    return false;
}

Environment systemEnvironment() {
    return {[](const char* name) { return qgetenv(name); }, localSocketAnswers};
}

int beforeStart(int argc, char** argv) {
    switch (request(argc, argv)) {
        case Request::Help:
            print(stdout, helpText());
            return 0;
        case Request::Version:
            print(stdout, versionText());
            return 0;
        case Request::Run:
            break;
    }
    if (!displayFound(argc, argv, systemEnvironment())) {
        print(stderr, noDisplayText());
        return 1;
    }
    return -1;
}

}  // namespace commandline
