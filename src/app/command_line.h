#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <functional>

// What main() does first, before Qt starts. The program takes no arguments of its own but
// --help and --version (-h, -v), which print and end it; any other argument is ignored (Qt's own,
// such as -platform, still work). With no display to show its window on (a login over SSH),
// it says so in one line, Japanese and English, and ends with 1, instead of Qt's abort.
namespace commandline {

// Returns the exit code when the program is to end now, or -1 to go on.
int beforeStart(int argc, char** argv);

enum class Request { Run, Help, Version };
// The first of --help (-h) and --version (-v) among the arguments (argv[0] excluded), else Run.
Request request(int argc, char** argv);

QByteArray helpText();
QByteArray versionText();
QByteArray noDisplayText();

// Whether Qt will find a display for the window: the platforms it will try (the -platform
// argument, else QT_QPA_PLATFORM, else the session's own), and for X11 and Wayland whether
// their server's socket answers. Platforms that need no display (offscreen, vnc, ...), and
// displays this cannot judge (X11 over the network), count as found: Qt decides those.
// env reads an environment variable (empty: unset); connects tries a local socket (path, or
// "@name" for Linux's abstract namespace).
struct Environment {
    std::function<QByteArray(const char*)> env;
    std::function<bool(const QByteArray&)> connects;
};
bool displayFound(int argc, char** argv, const Environment& e);
// The real environment and sockets.
Environment systemEnvironment();

}  // namespace commandline
