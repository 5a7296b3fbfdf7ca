#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Runs the event loop until pred holds; false after a generous limit. For tests where real
// time passes (the real player): they wait for outcomes, never for durations. Benchmarks that
// time what they wait for poll more finely.
inline bool waitUntil(const std::function<bool()>& pred, int limitMs = 20000, int pollUs = 2000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(static_cast<unsigned long>(pollUs));
    }
    return true;
}
