#pragma once
#include <QString>
#include <optional>

#include "library/fileidentity.h"

namespace library {

// The owner file around every write: it names the file whose rollback journal may lie beside
// it, so that a journal left by a cut-off write is applied only to the file it belongs to (see
// librarydb_journal.cpp). Made before the engine may make a journal, removed once the journal is
// gone. Threads: the thread that has the connection.
class JournalGuard {
public:
    // path is the name the user knows, real the file itself (where its journal lies), identity
    // the file that was opened.
    JournalGuard(QString path, QString real, FileIdentity identity);

    // Before the engine may make a journal: the file and its folder are still writable, the
    // journal's name holds nothing but an own file, and the owner file names this file. The
    // reason, in the user's words, when it cannot be so: nothing may then be written.
    std::optional<QString> markWriting() const;
    // The same, thrown as a LibraryError on doing (the statement's name for the developer).
    void markOrRefuse(const QString& doing, const char* name) const;
    void unmarkWriting() const;
    // Before a read outside a transaction: nothing but an own file under the journal's name.
    void ensureReadable(const QString& doing, const char* name) const;

private:
    QString path_;
    QString real_;
    FileIdentity identity_;
};

}  // namespace library
