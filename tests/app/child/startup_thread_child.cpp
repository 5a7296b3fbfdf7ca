// Opens data.mdb on a thread of its own before any Qt object exists, as main() does, and keeps
// that thread alive while it makes the application object; says whether Qt took the other
// thread for its main one:
//   startup_thread_child <data.mdb> [open | qobject]
// "qobject" makes a Qt object on that thread instead: the warning a test must catch.
// Prints "warned" or "clean".
#include <QApplication>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "library/librarydb.h"

namespace {
bool warned = false;
}

int main(int argc, char** argv) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("not created in the main() thread"))) warned = true;
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    const bool makeObject = argc > 2 && std::strcmp(argv[2], "qobject") == 0;
    const QString path = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    std::mutex m;
    std::condition_variable cv;
    bool opened = false, appMade = false;
    OpenedLibrary opening;
    std::thread aside([&] {
        if (makeObject) {
            QObject madeHere;
        } else {
            try {
                opening = openLibraryNow(path);
            } catch (const library::LibraryError&) {
                // a failed open must leave no Qt object behind either
            }
        }
        std::unique_lock lock(m);
        opened = true;
        cv.notify_all();
        cv.wait(lock, [&] { return appMade; });  // alive while the application object is made
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return opened; });
    }
    {
        QApplication app(argc, argv);
        std::printf("%s\n", warned ? "warned" : "clean");
        // Out before anything can end the process: the leak checker of a sanitizer build ends it
        // before the normal exit would flush (the "qobject" case leaves Qt's thread data behind).
        std::fflush(stdout);
        std::unique_lock lock(m);
        appMade = true;
        cv.notify_all();
    }
    aside.join();
    return 0;
}
