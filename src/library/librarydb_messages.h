#pragma once
#include <QString>
#include <string>

#include "library/sidefile.h"
#include "library/statements.h"

// The texts of the library file's failures, in the words a user understands, and the
// developer's detail beside them (see LibraryError). The library's own: no caller outside
// src/library includes this (its tests do).
namespace library::messages {

// A path as the user's system writes it.
QString shown(const QString& path);
// The reason part of a message for the engine's code rc; detail is the engine's own text,
// used only where no reason of the program's fits.
QString reasonFor(int rc, const char* detail);
// What a statement does, in the words of a message.
QString doingOf(Stmt id);
// A statement, a transaction or its commit failed.
QString writeMessage(const QString& path, const QString& doing, const QString& reason);
// A write that was not begun: nothing of it reached the file.
QString refusedMessage(const QString& path, const QString& doing, const QString& reason);
// The file could not be opened.
QString openMessage(const QString& path, const QString& reason);
// What stands under a name beside the file that only an own file of this program's or the
// engine's may hold, and what the user can do about it ("then": what to do once it is gone).
QString sideReason(const QString& side, sidefile::Kind kind, const QString& then);
// Why the file at path cannot be looked at, in the words of a message, or empty when it can:
// nothing there, a link to nothing (named with what it points at), a share or disk that does
// not answer. A link is followed, as the engine follows it.
QString unreachableReason(const QString& path);
// The same for the system's error number from looking at the file (link: the link that stood
// there, empty when none; target: what it points at).
QString unreachableReason(int error, const QString& link = QString(), const QString& target = QString());

// Whether this user may write to a file or folder, and why not.
struct WriteAccess {
    bool ownerMayWrite = true;  // the owner's write mark
    bool writable = true;       // this user may write
    bool ownedByMe = true;
    QString owner;  // the owner's name (or number), where another user's ownership keeps this one out
};
WriteAccess writeAccessOf(const QString& path);
// Why the file (or, with folder, the folder that holds it, at path) cannot be written to: empty
// when it can; the owner when another user's file is the cause; else otherwise (its read-only
// mark, a read-only disk).
QString notWritableReason(const WriteAccess& access, bool folder, const QString& path, const QString& otherwise);

// The developer's detail: the statement's name and, when there is one, the engine's code.
std::string detail(const char* name, int rc = 0);

}  // namespace library::messages
