#pragma once
#include <QString>

#include "library/fileidentity.h"

// The engine's files beside the library file, as the open sees them before it lets the engine
// near them (see librarydb_journal.cpp). The library's own: no caller outside src/library
// includes this. journalPath and journalOwnerPath are in librarydb.h.
namespace library::journal {

// The engine's write-ahead log and its index beside the file at path.
QString walPath(const QString& path);
QString walIndexPath(const QString& path);

// Before anything is read: the names beside the file that the engine would open, and the owner
// file, hold nothing that is not an own file (a link, a FIFO, a folder...). Nothing is written.
// path is the name the user knows, real the file itself. Throws LibraryError.
void refuseStrangeNeighbours(const QString& path, const QString& real);

// Whether the owner file says that the journal beside the file belongs to another file than
// identity (one that stood at this path before it was replaced). Reads only.
bool journalOfAnotherFile(const QString& path, const FileIdentity& identity);

// Sets a journal beside the file aside when the owner file says it belongs to another file
// than identity, before the engine can apply it. Returns the journal's new name when it was set
// aside, else empty. Throws LibraryError when it cannot be moved.
QString setAsideForeignJournal(const QString& path, const FileIdentity& identity);

// Whether the engine's next read of the file applies what lies beside it, so that the file can
// be checked only on a copy with it: a log, or a journal that the engine takes for one (its
// header written), either no larger than one of this file's can be. Reads only.
bool checkOnACopy(const QString& real);

// Copies the file and the journal and log beside it into the empty folder `into`, under the
// same names, so that the engine can apply them there: what the file's next read will see,
// without a byte written to or beside the file. The side files are read as the engine opens
// them (no link followed, nothing that can wait). Returns the copy's path, or empty with the
// system's error number in *error.
QString copyWithJournal(const QString& real, const QString& into, int* error);

// Removes what a kill or a full disk left: an owner file with no journal, a journal the engine
// never finished starting (no bytes, or no header yet: the engine does not apply it and would
// keep it until the next write). Only while the caller's connection holds the file for
// writing, so that no write of anyone's can be under way.
void removeLeftovers(const QString& real);

}  // namespace library::journal
