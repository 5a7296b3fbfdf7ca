// A separate process that works the library hard, so that tests can kill it or starve it
// of disk space in the middle of a build.
//   library_stress build DB FOLDER           builds the list from FOLDER over and over
//   library_stress fill DB FOLDER BYTES      the same with the files limited to BYTES more
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "library/librarydb.h"
#include "playback/trackbuild/tracklist.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    auto db = library::LibraryDb::open(args[2], qEnvironmentVariable("MELOVA_DB_PASSWORD"));
    if (args[1] == QLatin1String("fill") && args.size() > 4) {
#ifndef _WIN32
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(QFileInfo(args[2]).size() + args[4].toLongLong());
        setrlimit(RLIMIT_FSIZE, &limit);
#endif
    }
    QTextStream(stdout) << "ready" << Qt::endl;
    try {
        for (;;) playback::buildTrackList(*db, {args[3]});
    } catch (const library::LibraryError& e) {
        QTextStream(stdout) << e.message() << Qt::endl;
#ifndef _WIN32
        // Space again: the connection must take a folder as usual, not inside a stale
        // transaction that closing would throw away.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            db->execute(library::Stmt::folderins, {QStringLiteral("after"), QStringLiteral("/after/")});
        } catch (const library::LibraryError& again) {
            QTextStream(stdout) << again.message() << Qt::endl;
            return 4;
        }
#endif
        return 3;
    }
}
