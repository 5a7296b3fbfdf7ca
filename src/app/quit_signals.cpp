#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quitsignals {

namespace {

std::function<void()>& action() {
    static std::function<void()> a;
    return a;
}

#ifndef _WIN32
int pipeEnds[2] = {-1, -1};  // [0] read by the window thread, [1] written by the handler
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);  // a full pipe: one is enough
    errno = saved;
}

void setHandlers(void (*handler)(int)) {
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &a, nullptr);
}
#endif

}  // namespace

void install() {
#ifndef _WIN32
    // The pipe and the handlers first: a signal that comes before the application object
    // waits in the pipe. The reader needs the application object.
    if (pipeEnds[0] < 0) {
        if (::pipe(pipeEnds) != 0) return;
        for (int fd : pipeEnds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        setHandlers(onQuitSignal);
    }
    static QSocketNotifier* notifier = nullptr;
    if (notifier || !QCoreApplication::instance()) return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        if (action())
            action()();
        else
            QCoreApplication::exit(0);
    });
#endif
}

void setAction(std::function<void()> a) { action() = std::move(a); }

void release() {
#ifndef _WIN32
    if (pipeEnds[0] >= 0) setHandlers(SIG_DFL);
#endif
    action() = {};
}

}  // namespace quitsignals
