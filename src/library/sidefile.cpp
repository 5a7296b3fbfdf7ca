#include "library/sidefile.h"

#include <sqlite3.h>

#include <QFile>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace library::sidefile {

QString describe(Kind kind) {
    switch (kind) {
        case Kind::nothing:
            return QStringLiteral("何もないはずの場所");
        case Kind::ownFile:
            return QStringLiteral("ファイル");
        case Kind::link:
            return QStringLiteral("シンボリックリンク");
        case Kind::fifo:
            return QStringLiteral("名前付きパイプ（FIFO）");
        case Kind::folder:
            return QStringLiteral("フォルダ");
        case Kind::hardLink:
            return QStringLiteral("ほかの名前でも開けるファイル（ハードリンク）");
        case Kind::otherUser:
            return QStringLiteral("ほかのユーザーのファイル");
        case Kind::special:
            return QStringLiteral("通常のファイルではないもの（デバイスやソケットなど）");
    }
    return QString();
}

#ifndef _WIN32

namespace {

QByteArray nativeName(const QString& path) { return QFile::encodeName(path); }

// The file whose side file name is (the name less its ending), when it is a regular file.
bool libraryFileOf(const char* name, struct stat* library) {
    for (const char* ending : {"-journal-owner", "-journal", "-wal", "-shm"}) {
        if (!endsWith(name, ending)) continue;
        const std::string base(name, std::char_traits<char>::length(name) - std::char_traits<char>::length(ending));
        return ::stat(base.c_str(), library) == 0 && S_ISREG(library->st_mode);
    }
    return false;
}

// What an entry found under name is. A share that reports the server's owner (sshfs, NFS with
// squashed ids, CIFS without uid=) gives the library file and the files made beside it one
// owner that is not this user's: a file of that owner is no danger, since the library file's
// owner can rewrite the library file itself.
Kind kindOf(const struct stat& st, const char* name) {
    if (S_ISLNK(st.st_mode)) return Kind::link;
    if (S_ISFIFO(st.st_mode)) return Kind::fifo;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    if (!S_ISREG(st.st_mode)) return Kind::special;
    struct stat library {};
    const bool beside = libraryFileOf(name, &library) && library.st_dev == st.st_dev;
    if (beside && library.st_ino == st.st_ino) return Kind::hardLink;  // the library file by another name
    if (st.st_uid != ::geteuid() && !(beside && st.st_uid == library.st_uid)) return Kind::otherUser;
    if (st.st_nlink > 1) return Kind::hardLink;  // some file systems say 0: not known, not shared
    return Kind::ownFile;
}

// What a file just made under name is, checked on the descriptor that made it: a regular file
// that nobody else can have named yet is own whatever owner and link count the file system
// reports for it.
Kind kindOfMade(const struct stat& st, const char* name) {
    return S_ISREG(st.st_mode) ? Kind::ownFile : kindOf(st, name);
}

}  // namespace

Kind kindOfEntry(const struct stat& st, const char* name, bool made) {
    return made ? kindOfMade(st, name) : kindOf(st, name);
}

bool endsWith(const char* name, const char* tail) {
    const size_t n = std::char_traits<char>::length(name), t = std::char_traits<char>::length(tail);
    return n >= t && std::char_traits<char>::compare(name + n - t, tail, t) == 0;
}

namespace {

// An open that neither follows a link nor waits for the other end of a FIFO.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Closes a descriptor at the end of a scope.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Kind kindAt(const QString& path) {
    const QByteArray name = nativeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return Kind::nothing;
    return kindOf(st, name.constData());
}

std::optional<QByteArray> readSmall(const QString& path, qsizetype maxBytes) {
    const QByteArray name = nativeName(path);
    const Fd f{::open(name.constData(), O_RDONLY | kSafeOpen)};
    if (f.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || kindOf(st, name.constData()) != Kind::ownFile || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray bytes(maxBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    if (got > maxBytes) return std::nullopt;  // it grew meanwhile
    bytes.truncate(got);
    return bytes;
}

WriteResult writeSmall(const QString& path, const QByteArray& bytes) {
    WriteResult r;
    const QByteArray name = nativeName(path);
    // Made here when nothing is there (O_EXCL: never through whatever comes meanwhile).
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = ::open(name.constData(), O_WRONLY | kSafeOpen);
    const Fd f{fd};
    if (f.fd < 0) {
        // A link, a FIFO nobody reads, a folder: say what is there rather than the system's code.
        const int code = errno;
        const Kind there = kindAt(path);
        if (there != Kind::nothing && there != Kind::ownFile)
            r.refused = there;
        else
            r.error = code;
        return r;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        r.error = errno;
        return r;
    }
    if (const Kind kind = made ? kindOfMade(st, name.constData()) : kindOf(st, name.constData());
        kind != Kind::ownFile) {
        r.refused = kind;
        return r;
    }
    if (!made && ::ftruncate(f.fd, 0) != 0) {
        r.error = errno;
        return r;
    }
    qsizetype put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.constData() + put, size_t(bytes.size() - put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            r.error = n < 0 ? errno : ENOSPC;
            return r;
        }
        put += n;
    }
    return r;
}

bool removeEntry(const QString& path) {
    const Kind there = kindAt(path);
    if (there == Kind::nothing) return true;
    if (there == Kind::folder) return false;
    return ::unlink(nativeName(path).constData()) == 0 || errno == ENOENT;
}

bool copyToNew(const QString& from, const QString& to) {
    const Fd in{::open(nativeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const QByteArray name = nativeName(to);
    const Fd out{::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0600)};
    if (out.fd < 0) return false;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < n;) {
            const ssize_t m = ::write(out.fd, buffer.data() + put, size_t(n - put));
            if (m < 0 && errno == EINTR) continue;
            ok = m > 0;
            put += ok ? m : 0;
        }
        if (!ok) break;
    }
    (void)!::fchown(out.fd, st.st_uid, st.st_gid);  // as it was, where the system lets it
    ok = ok && ::fchmod(out.fd, st.st_mode & 07777) == 0 && ::fsync(out.fd) == 0;
    if (!ok) ::unlink(name.constData());
    return ok;
}

bool moveTo(const QString& from, const QString& to) {
    if (present(to)) return false;
    return ::rename(nativeName(from).constData(), nativeName(to).constData()) == 0;
}

QByteArray readStart(const QString& path, qsizetype bytes) {
    const Fd f{::open(nativeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) return QByteArray();
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return QByteArray();
    QByteArray out(bytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(f.fd, out.data() + got, size_t(bytes - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    out.truncate(got);
    return out;
}

#else  // Windows: reparse points stand for links; a file's owner is not asked.

namespace {

std::wstring nativeName(const QString& path) {
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

Kind kindOf(DWORD attributes, DWORD links) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::special;
    if (links > 1) return Kind::hardLink;
    return Kind::ownFile;
}

// Opens the name itself (a reparse point is not followed); checks that it is a disk file.
HANDLE openSide(const QString& path, DWORD access, DWORD disposition, Kind* kind) {
    HANDLE h = CreateFileW(nativeName(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info{};
    *kind = GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)
                ? Kind::special
                : kindOf(info.dwFileAttributes, info.nNumberOfLinks);
    return h;
}

}  // namespace

Kind kindAt(const QString& path) {
    const DWORD a = GetFileAttributesW(nativeName(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return Kind::nothing;
    if (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return kindOf(a, 1);
    Kind kind = Kind::special;
    HANDLE h = openSide(path, 0, OPEN_EXISTING, &kind);
    if (h == INVALID_HANDLE_VALUE) return Kind::ownFile;  // there, but held by another program
    CloseHandle(h);
    return kind;
}

std::optional<QByteArray> readSmall(const QString& path, qsizetype maxBytes) {
    Kind kind = Kind::nothing;
    HANDLE h = openSide(path, GENERIC_READ, OPEN_EXISTING, &kind);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    std::optional<QByteArray> out;
    if (kind == Kind::ownFile && GetFileSizeEx(h, &size) && size.QuadPart <= maxBytes) {
        QByteArray bytes(qsizetype(size.QuadPart), Qt::Uninitialized);
        DWORD got = 0;
        if (bytes.isEmpty() || (ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size()))
            out = bytes;
    }
    CloseHandle(h);
    return out;
}

WriteResult writeSmall(const QString& path, const QByteArray& bytes) {
    WriteResult r;
    Kind kind = Kind::nothing;
    HANDLE h = openSide(path, GENERIC_WRITE, OPEN_ALWAYS, &kind);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const Kind there = kindAt(path);
        if (there != Kind::nothing && there != Kind::ownFile)
            r.refused = there;
        else
            r.error = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EACCES;
        return r;
    }
    DWORD put = 0;
    if (kind != Kind::ownFile)
        r.refused = kind;
    else if (!SetEndOfFile(h) || !WriteFile(h, bytes.constData(), DWORD(bytes.size()), &put, nullptr) ||
             put != DWORD(bytes.size()))
        r.error = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    CloseHandle(h);
    return r;
}

bool removeEntry(const QString& path) {
    const Kind there = kindAt(path);
    if (there == Kind::nothing) return true;
    if (there == Kind::folder) return false;
    return DeleteFileW(nativeName(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool copyToNew(const QString& from, const QString& to) {
    return CopyFileW(nativeName(from).c_str(), nativeName(to).c_str(), TRUE);  // never over what is there
}

bool moveTo(const QString& from, const QString& to) {
    return MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(), 0);  // never over a file there
}

QByteArray readStart(const QString& path, qsizetype bytes) {
    HANDLE h = CreateFileW(nativeName(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return QByteArray();
    QByteArray out;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        out.resize(bytes);
        DWORD got = 0;
        if (!ReadFile(h, out.data(), DWORD(bytes), &got, nullptr)) got = 0;
        out.truncate(qsizetype(got));
    }
    CloseHandle(h);
    return out;
}

#endif

}  // namespace library::sidefile
