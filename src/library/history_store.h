#pragma once
#include <QObject>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "library/history_index.h"
#include "library/statements.h"

struct sqlite3_stmt;

namespace library {

class LibraryDb;

// The shuffle history of one connection: its index in memory (see LibraryDb::history) and the
// writes the choice leaves for the event loop so that a pick does not wait for the disk (see
// LibraryDb::writeHistoryLater). It runs its statements through the connection it belongs to.
// Threads: the thread that uses the connection; the writes left and the event that writes them
// are that thread's (TrackBuild flushes them before it lends the connection to its worker).
class HistoryStore {
public:
    explicit HistoryStore(LibraryDb& db) : db_(db) {}
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;
    ~HistoryStore();

    // The index, read anew unless it is known for this list and no other connection changed
    // the file since. Throws LibraryError.
    const HistoryIndex& read(int trackCount);
    void writeLater(Stmt id, const QStringList& values);
    // Writes what writeLater left, now. Throws LibraryError.
    void flush();
    // A history write of the connection's: the index follows it.
    void noteWrite(Stmt id, const QStringList& values);
    // What the index holds may not be in the file (a rollback): read it anew.
    void forget() { index_.forget(); }
    // flush() is writing what was left: the connection's calls go straight through.
    bool writing() const { return writing_; }
    // Before the connection closes: its statement and the posted write go.
    void close();

private:
    void postFlush();
    qint64 dataVersion();

    LibraryDb& db_;
    HistoryIndex index_;
    qint64 version_ = -1;  // the file's data version when the index was read
    sqlite3_stmt* dataVersion_ = nullptr;
    std::vector<std::pair<Stmt, QStringList>> later_;  // left by writeLater, in order
    bool writing_ = false;                             // flush is writing them
    bool flushPosted_ = false;                         // an event to write them is in the queue
    std::unique_ptr<QObject> poster_;                  // carries the posted write; lives on the thread that left it
};

}  // namespace library
