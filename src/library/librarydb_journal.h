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

// Sets a journal beside the file aside when the owner file says it belongs to another file
// than identity, before the engine can apply it. Returns the journal's new name when it was set
// aside, else empty. Throws LibraryError when it cannot be moved.
QString setAsideForeignJournal(const QString& path, const FileIdentity& identity);

// Removes what a kill or a full disk left: an owner file with no journal, a journal of no
// bytes. Only while the caller's connection holds the file for writing.
void removeLeftovers(const QString& real);

}  // namespace library::journal
