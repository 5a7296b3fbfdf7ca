// A separate process that works the library hard, so that tests can kill it or starve it
// of disk space in the middle of a build.
//   library_stress build DB FOLDER           builds the list from FOLDER over and over
//   library_stress fill DB FOLDER BYTES      the same with the files limited to BYTES more
//   library_stress cut DB N HOW WHAT         stores WHAT (tracks: a list of many tracks in one
//                                            transaction; title: a folder with a long title),
//                                            ending the process at the engine's Nth write as a
//                                            kill would (HOW: before it, or torn after half its
//                                            bytes); N 0 never ends it and prints the writes made
//   library_stress open DB                   opens DB and says "opened", or why not (code 3)
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "library/librarydb.h"
#include "playback/trackbuild/tracklist.h"

#ifndef _WIN32
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// Every write of the engine's goes through these in place of the system's calls.
long writesMade = 0;
long cutAt = 0;
bool torn = false;
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
WriteCall engineWrite = nullptr;
PwriteCall enginePwrite = nullptr;
PwriteCall enginePwrite64 = nullptr;  // off_t is 64 bits wide on every target the tests run on

// True when the process is to end at this write; a torn write first puts half of it down.
bool cutHere(size_t& bytes) {
    if (++writesMade != cutAt) return false;
    if (!torn) _exit(9);
    bytes /= 2;
    return true;
}

ssize_t countedWrite(int fd, const void* data, size_t bytes) {
    if (cutHere(bytes)) {
        engineWrite(fd, data, bytes);
        _exit(9);
    }
    return engineWrite(fd, data, bytes);
}

ssize_t countedPwrite(int fd, const void* data, size_t bytes, off_t at) {
    if (cutHere(bytes)) {
        enginePwrite(fd, data, bytes, at);
        _exit(9);
    }
    return enginePwrite(fd, data, bytes, at);
}

ssize_t countedPwrite64(int fd, const void* data, size_t bytes, off_t at) {
    if (cutHere(bytes)) {
        enginePwrite64(fd, data, bytes, at);
        _exit(9);
    }
    return enginePwrite64(fd, data, bytes, at);
}

template <typename Call>
void replace(sqlite3_vfs* vfs, const char* name, Call& engine, Call counted) {
    engine = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
    if (engine) vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(counted));
}

int cutStore(const QStringList& args) {
    if (args.size() < 6) return 2;
    auto db = library::LibraryDb::open(args[2], qEnvironmentVariable("MELOVA_DB_PASSWORD"));
    cutAt = args[3].toLong();
    torn = args[4] == QLatin1String("torn");
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    replace<WriteCall>(vfs, "write", engineWrite, &countedWrite);
    replace<PwriteCall>(vfs, "pwrite", enginePwrite, &countedPwrite);
    replace<PwriteCall>(vfs, "pwrite64", enginePwrite64, &countedPwrite64);
    if (args[5] == QLatin1String("tracks")) {
        library::Transaction t(*db);
        db->execute(library::Stmt::trackdel);
        for (int i = 0; i < 600; ++i)
            db->execute(library::Stmt::trackins, {QStringLiteral("/new/list/of/tracks/track %1.wav").arg(i)});
        t.commit();
    } else {
        db->execute(library::Stmt::folderins, {QString(20000, QLatin1Char('t')), QStringLiteral("/long/")});
    }
    QTextStream(stdout) << writesMade << Qt::endl;
    return 0;
}

}  // namespace
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("open")) {
        try {
            library::LibraryDb::open(args[2], qEnvironmentVariable("MELOVA_DB_PASSWORD"));
            QTextStream(stdout) << "opened" << Qt::endl;
            return 0;
        } catch (const library::LibraryError& e) {
            QTextStream(stdout) << e.message() << Qt::endl;
            return 3;
        }
    }
    if (args.size() < 4) return 2;
#ifndef _WIN32
    if (args[1] == QLatin1String("cut")) return cutStore(args);
#endif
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
