#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#ifndef _WIN32
struct stat;
#endif

// The files that lie beside data.mdb: the owner file this program writes before every write,
// and the engine's journal and log. Anyone who can write to the folder can put anything under
// those names, so they are taken as hostile input: never followed through a link, never opened
// in a way that can wait (a FIFO, a device), read only up to a small bound, and written only
// where what lies there is a plain file of this user's with no other name, or one made there
// and then. A share may report another owner for every file (the server's, or one id for all):
// a file of the library file's own owner counts as this user's, and a file made here counts
// as own whatever owner and link count are reported for it.
//
// Threads: plain functions on the file system, any thread. No Qt object is made (the library
// is opened before the application object exists).
namespace library::sidefile {

enum class Kind {
    nothing,    // no entry under the name
    ownFile,    // a regular file of this user's (or the library file's owner's), known by this name only
    link,       // a symbolic link (dangling or not)
    fifo,       // a named pipe
    folder,     // a directory
    hardLink,   // a regular file that has other names too (a hard link)
    otherUser,  // a regular file that belongs to another user
    special,    // a device, a socket or anything else
};

// What lies under path, the name itself looked at (a link is not followed).
Kind kindAt(const QString& path);
// Whether there is any entry under path (a dangling link counts).
inline bool present(const QString& path) { return kindAt(path) != Kind::nothing; }
// The kind in the words of a message: 「…があります」.
QString describe(Kind kind);

// The whole content of an own file of at most maxBytes bytes; nothing for anything else (a
// link, a FIFO, a larger file...). Never waits.
std::optional<QByteArray> readSmall(const QString& path, qsizetype maxBytes);

// Makes bytes the whole content of the file at path, creating it where nothing is there.
struct WriteResult {
    Kind refused = Kind::nothing;  // what lay there instead of an own file: nothing was written
    int error = 0;                 // the system's error number when writing failed
    bool ok() const { return refused == Kind::nothing && error == 0; }
};
WriteResult writeSmall(const QString& path, const QByteArray& bytes);

// Copies the regular file at from (a link to it followed, as readStart does) to a file made
// at to: whatever stands at to is never written through. The copy keeps from's permissions (and
// its owner, where the system lets it) and is on the disk when this returns true; nothing is
// left at to when it returns false.
bool copyToNew(const QString& from, const QString& to);

// Gives the entry at from the name to, which must be free. True when it was moved.
bool moveTo(const QString& from, const QString& to);

// Removes the name when it is anything but a folder: a link goes, never what it points at.
// True when nothing is left under the name.
bool removeEntry(const QString& path);

// The first bytes of the library file itself (a link to it followed, as the engine does):
// only a regular file is read, and its opening never waits. Empty when it cannot be read.
QByteArray readStart(const QString& path, qsizetype bytes);

#ifndef _WIN32
// What the entry found under name is, from its status: made says that the caller's open just
// created it (see engine_opens.cpp).
Kind kindOfEntry(const struct stat& st, const char* name, bool made);
bool endsWith(const char* name, const char* tail);
#endif

}  // namespace library::sidefile
