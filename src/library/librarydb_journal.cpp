// The rollback journal beside the library file and the owner file that says whose it is. The
// engine applies a journal it finds beside a file at the first read: right for the file's own,
// left by a kill in the middle of a write; wrong for the journal of another file that stood at
// this path (a backup was restored while the program ran, then it was killed), whose pages
// would be written over the file that is here now. So before every write the owner file is made
// to name this file, and the open sets aside a journal whose owner file names another.
#include "library/librarydb_journal.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "library/librarydb.h"
#include "library/librarydb_messages.h"
#include "library/sidefile.h"

namespace library {

using messages::openMessage;
using messages::shown;
using messages::sideReason;

QString journalOwnerPath(const QString& path) { return path + QStringLiteral("-journal-owner"); }
QString journalPath(const QString& path) { return path + QStringLiteral("-journal"); }

namespace journal {

QString walPath(const QString& path) { return path + QStringLiteral("-wal"); }
QString walIndexPath(const QString& path) { return path + QStringLiteral("-shm"); }

void refuseStrangeNeighbours(const QString& path, const QString& real) {
    for (const QString& side : {journalPath(real), walPath(real), walIndexPath(real), journalOwnerPath(real)}) {
        const sidefile::Kind kind = sidefile::kindAt(side);
        if (kind == sidefile::Kind::nothing || kind == sidefile::Kind::ownFile) continue;
        // The owner file is this program's alone: what stands there is removed unless a journal
        // needs it (then it is read, safely, and removed after). A folder cannot be removed.
        if (side == journalOwnerPath(real) && kind != sidefile::Kind::folder) continue;
        throw LibraryError(openMessage(path, QStringLiteral("データベースファイルには何も書き込んでいません。\n") +
                                                 sideReason(side, kind, QStringLiteral("起動し直してください"))));
    }
}

namespace {

#ifndef _WIN32
// A file opened for reading that cannot make the caller wait: a regular file or nothing.
struct Reader {
    int fd = -1;
    Reader(const QString& path, bool followLink) {
        const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
        fd = ::open(QFile::encodeName(path).constData(), flags);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
    }
    ~Reader() {
        if (fd >= 0) ::close(fd);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    qint64 read(char* into, qint64 bytes) {
        for (;;) {
            const ssize_t n = ::read(fd, into, size_t(bytes));
            if (n >= 0 || errno != EINTR) return n;
        }
    }
};
#else  // a link (a reparse point) was refused before: what lies there is a plain file
struct Reader {
    QFile file;
    int fd = -1;
    Reader(const QString& path, bool) : file(path) {
        if (file.open(QIODevice::ReadOnly))
            fd = 0;
        else
            errno = EACCES;
    }
    qint64 read(char* into, qint64 bytes) { return file.read(into, bytes); }
};
#endif

// Returns the system's error number, 0 once the whole file is copied.
int copyFile(const QString& from, const QString& to, bool followLink) {
    Reader in(from, followLink);
    if (in.fd < 0) return errno ? errno : EIO;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return EACCES;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) return errno ? errno : EIO;
        if (n == 0) break;
        if (out.write(chunk.constData(), n) != n) return ENOSPC;  // the likeliest cause
    }
    return out.flush() ? 0 : ENOSPC;
}

// A journal the engine does not apply: nothing in it yet, or its header not yet written (the
// engine writes the header's first bytes only once the journal is complete on the disk).
bool neverStarted(const QString& journal) {
    if (sidefile::kindAt(journal) != sidefile::Kind::ownFile) return false;
    Reader in(journal, false);
    char first = 0;
    return in.fd >= 0 && in.read(&first, 1) >= 0 && first == 0;
}

}  // namespace

// An owner file that cannot be read as one (not an own file, or larger than any this program
// writes) says nothing: the journal is then the file's own, as one without an owner file is.
bool journalOfAnotherFile(const QString& path, const FileIdentity& identity) {
    const QString journal = journalPath(path);
    if (!sidefile::present(journal)) return false;
    // A journal of no bytes holds nothing to apply: removed once the file is open.
    if (const auto bytes = sidefile::readSmall(journal, 0); bytes && bytes->isEmpty()) return false;
    constexpr qsizetype kOwnerBytes = 64;  // "device:file" in decimal
    const std::optional<QByteArray> text = sidefile::readSmall(journalOwnerPath(path), kOwnerBytes);
    const FileIdentity wrote = text ? FileIdentity::fromText(QString::fromLatin1(*text)) : FileIdentity{};
    return wrote.known && wrote != identity;
}

QString setAsideForeignJournal(const QString& path, const FileIdentity& identity) {
    if (!journalOfAnotherFile(path, identity)) return QString();
    const QString journal = journalPath(path);
    const QString owner = journalOwnerPath(path);
    QString aside = journal + QStringLiteral(".replaced");
    for (int n = 2; sidefile::present(aside); ++n) aside = journal + QStringLiteral(".replaced%1").arg(n);
    if (!sidefile::moveTo(journal, aside))
        throw LibraryError(openMessage(
            path, QStringLiteral("置き換えられる前のファイルのジャーナル「%1」が残っていて、よけられません。")
                      .arg(shown(journal))));
    sidefile::removeEntry(owner);
    return aside;
}

bool checkOnACopy(const QString& real) {
    // A journal holds each page of the file at most once, with a little around each, and a log
    // is folded into the file every thousand pages or so; what is much larger was not written
    // by the engine, and copying it could fill the disk.
    const qint64 bound = 2 * QFileInfo(real).size() + (qint64(64) << 20);
    const QString wal = walPath(real);
    const QString journal = journalPath(real);
    const bool log = sidefile::present(wal) && QFileInfo(wal).size() <= bound;
    const bool rollback = sidefile::present(journal) && !neverStarted(journal) && QFileInfo(journal).size() <= bound;
    return log || rollback;
}

QString copyWithJournal(const QString& real, const QString& into, int* error) {
    const QString copy = into + QStringLiteral("/data.mdb");
    *error = copyFile(real, copy, true);
    for (const QString& side : {journalPath(real), walPath(real)}) {
        if (*error == 0 && sidefile::present(side)) *error = copyFile(side, copy + side.mid(real.size()), false);
    }
    return *error == 0 ? copy : QString();
}

void removeLeftovers(const QString& real) {
    const QString journal = journalPath(real);
    if (neverStarted(journal)) sidefile::removeEntry(journal);
    if (!sidefile::present(journal)) sidefile::removeEntry(journalOwnerPath(real));
}

}  // namespace journal

}  // namespace library
