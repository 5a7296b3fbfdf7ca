// The hook on the engine's own `open`. It replaces the call in every unix VFS the engine has
// ("unix", "unix-excl", "unix-dotfile", ... share one table of system calls), for the whole
// process. On Windows the engine opens through CreateFileW, which this does not hook: nothing
// is guarded there yet, and the library's own checks of the names beside the file (sidefile.h)
// are all that stands between the engine and a planted link. The engine's page-cache setting is
// made here too, as it must be before the engine starts, and this runs first.
#include "library/engine_opens.h"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/sidefile.h"
#endif

namespace library {

namespace {

// Every connection's page cache would start with one block for 100 pages (0.44 MB at this
// program's page size), taken at its first read and held until it closes, long after the pages
// in it are needed. Pages come one by one instead and go back with releaseMemory; a large write
// is no slower for it.
void keepNoIdlePageCacheBlock() { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); }

}  // namespace

#ifndef _WIN32

namespace {

using OpenCall = int (*)(const char*, int, int);
OpenCall engineOpen = nullptr;

// The engine's every open goes through here. The files it makes beside a database (journal,
// log, log index) are opened without following a link and kept only when they are own files
// (one it makes here is, whatever the file system says of it); everything is opened without
// waiting, and a FIFO is refused wherever it stands.
int guardedOpen(const char* name, int flags, int mode) {
    const bool beside =
        sidefile::endsWith(name, "-journal") || sidefile::endsWith(name, "-wal") || sidefile::endsWith(name, "-shm");
    const int added = (flags & O_NONBLOCK ? 0 : O_NONBLOCK) | (beside ? O_NOFOLLOW : 0);
    int fd = -1;
    bool made = false;
    if (beside && (flags & O_CREAT)) {
        fd = engineOpen(name, flags | added | O_EXCL, mode);
        made = fd >= 0;
        if (!made && (errno != EEXIST || (flags & O_EXCL))) return -1;
    }
    if (!made) fd = engineOpen(name, flags | added, mode);
    if (fd < 0) return fd;
    struct stat st {};
    bool keep = ::fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
    if (keep && beside) keep = sidefile::kindOfEntry(st, name, made) == sidefile::Kind::ownFile;
    if (!keep) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (added & O_NONBLOCK) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

void guardEngineOpens() {
    static std::once_flag once;
    std::call_once(once, [] {
        keepNoIdlePageCacheBlock();
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (!vfs || !vfs->xSetSystemCall || !vfs->xGetSystemCall) return;
        auto current = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        if (!current) return;
        engineOpen = current;
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen));
    });
}

#else

void guardEngineOpens() {
    static std::once_flag once;
    std::call_once(once, [] { keepNoIdlePageCacheBlock(); });
}

#endif

}  // namespace library
