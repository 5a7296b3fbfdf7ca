#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "library/connection_loan.h"
#include "library/cursor.h"
#include "library/fileidentity.h"
#include "library/history_index.h"
#include "library/history_store.h"
#include "library/journal_guard.h"
#include "library/later_failures.h"
#include "library/library_error.h"
#include "library/password.h"
#include "library/statements.h"

struct sqlite3;
struct sqlite3_stmt;

namespace library {

// The one connection to data.mdb: opened once, kept until the program ends. The statements
// of the catalogue that the program runs are prepared at open, which also proves that the
// three tables are there; tracksel and historysel, run only by tools and tests, at first use.
// Opened on a start-up thread, then used by the main thread, which lends it to the worker of
// a track-list build (see lend()).
//
// The file stays whole on its own: the session uses the rollback journal, so after every
// committed write data.mdb alone holds everything and no journal outlives the write. A file
// found in write-ahead-log mode is returned to that mode when the connection closes.
class LibraryDb {
public:
    // Opens an existing file shared for reading and writing; never creates one. The password's
    // bytes (see passwordBytes) key the file; it is never shown or logged. Nothing is written
    // to, or beside, a file until it has been accepted (keyed, checked, its tables found).
    // Throws LibraryError.
    static std::unique_ptr<LibraryDb> open(const QString& path, const QString& password);
    // The same with the password as the bytes that key the file, which the caller wipes.
    static std::unique_ptr<LibraryDb> openWithPasswordBytes(const QString& path, const QByteArray& password);
    ~LibraryDb();
    LibraryDb(const LibraryDb&) = delete;
    LibraryDb& operator=(const LibraryDb&) = delete;

    // Runs one DELETE or INSERT of the catalogue with its values bound. Throws LibraryError.
    void execute(Stmt id, const QStringList& values = {});
    // The same for a statement of one value given as UTF-8, bound without a copy: the track
    // list's many inserts. Throws LibraryError.
    void executeUtf8(Stmt id, std::string_view utf8Value);
    // Hands back the page cache's unused memory (after a large build). Nothing is lost.
    void releaseMemory();
    // Runs one SELECT of the catalogue and returns a cursor on its first row. Throws LibraryError.
    Cursor openRecordset(Stmt id, const QStringList& values = {});

    // Groups statements into one commit. Used where many statements belong together. The
    // engine's transaction starts with the first statement after begin(), whose table decides
    // how far the commit is flushed to the disk.
    // Every write first checks that the path still names the file that was opened: a file
    // replaced or removed since then is reported, and nothing is written (inside a
    // transaction the check is made at its start and again before the commit).
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // ---- the shuffle history ----
    // The history as the choice probes it over a list of trackCount tracks: an index in memory
    // of the history table, read whole the first time and again once another connection has
    // changed the file, a transaction was rolled back or the list's length is another; every
    // history write of this connection keeps it up to date. Numbers past the list are left out
    // (no draw asks for them), so the index is sized by the list, whatever a row holds. Throws
    // LibraryError, also for a write left by writeHistoryLater that failed and was not told.
    const HistoryIndex& history(int trackCount);
    // A write of the history (historyins or historydel): in the index at once, in the file soon
    // after, so that the choice does not wait for the disk. It goes in at the next turn of the
    // calling thread's event loop, or before anything else this connection does if that comes
    // first; writes left together go in as one commit, flushed as any history write.
    void writeHistoryLater(Stmt id, const QStringList& values = {});
    // Writes what writeHistoryLater left, now. Throws LibraryError.
    void flushHistory();
    // Told when a write that nobody waits for fails, so that the user learns of it: a write
    // left for the event loop, or the rest of a list that a track-list worker stores after
    // handing it over (tellLaterFailure). Told for as long as context lives; without a handler
    // the next call into the connection throws the failure instead.
    // Threads: set on the thread that uses the connection, before the writes it is to hear of
    // (the window thread: Transport sets it when it is made). The handler runs on context's
    // thread: a write left for the event loop fails in the loop of the thread that left it,
    // which is context's; a worker's failure is posted to context. While the connection is
    // lent, this waits until the borrower has given it back, since a worker reads the handler
    // unguarded when its store fails (see lend()).
    void setLaterFailureHandler(QObject* context, std::function<void(const LibraryError&)> handler);

    // ---- lending the connection to another thread ----
    // From lend() on, a call from any thread but the borrower's waits until the borrower has
    // given the connection back. TrackBuild lends it to its worker, which goes on storing the
    // list after the window thread has it; whatever the window thread asks of the library
    // meanwhile waits for the store to end. lend() is called on the lending thread before the
    // borrower starts; a Borrow on the borrowing thread lets its calls through and gives the
    // connection back at its end (giveBack() alone, when the borrower never started).
    void lend() { loan_.lend(); }
    void giveBack() { loan_.giveBack(); }
    class Borrow : public ConnectionLoan::Borrow {
    public:
        explicit Borrow(LibraryDb& db) : ConnectionLoan::Borrow(db.loan_) {}
    };
    // A failure of a write that the caller no longer waits for (the rest of a list stored after
    // it was handed over): told as a failed write left for the event loop is (see
    // setLaterFailureHandler). On a thread that has the connection: the borrower, while its
    // Borrow lasts, or the thread that uses it.
    void tellLaterFailure(const LibraryError& failure);

    const QString& path() const { return path_; }
    // The engine's own check of the file: "ok" when it is sound.
    QString integrityCheck();
    // The journal mode the file had when it was opened ("delete", "wal", ...).
    const QString& foundJournalMode() const { return foundMode_; }
    // Where the open put a journal that belonged to another file that had stood at this path
    // (the file was replaced while a write of the other was cut off): its new name, or empty.
    const QString& setAsideJournal() const { return setAside_; }

private:
    LibraryDb(sqlite3* db, QString path, const QString& real, FileIdentity identity);

    // ---- statements and transactions (librarydb.cpp) ----
    sqlite3_stmt* bound(Stmt id, const QStringList& values);
    [[noreturn]] void fail(Stmt id, int rc);
    // The statement, prepared now if the open left it for its first use. Throws LibraryError.
    sqlite3_stmt* prepared(Stmt id);
    // A write is about to start: the path still names the file that was opened.
    void ensureSameFile(const QString& doing, const char* name) const;
    void startBegun(Stmt first);
    // Before a write: a statement outside a transaction is its own commit, so the file is
    // checked, the flush level set and the write marked. True for such a statement.
    bool beginStatement(Stmt id);

    // A read outside a transaction first looks for a journal left by a cut-off write; under the
    // journal's name the engine opens only an own file, so anything else there fails every read.
    void ensureReadable(const QString& doing, const char* name) const {
        if (!inTransaction()) guard_.ensureReadable(doing, name);
    }

    // Before anything else the connection does: a failure left by the event loop's write is
    // thrown, and writes still left go in first, so that everything keeps its order.
    void writeLeftFirst();

    void awaitReturn() const { loan_.awaitReturn(); }

    sqlite3* db_ = nullptr;
    QString path_;
    FileIdentity identity_;
    JournalGuard guard_;  // real: the file itself where path is a link, its journal beside it
    QString foundMode_;
    QString setAside_;
    bool begun_ = false;  // begin() was called; the engine's transaction starts at the next statement
    QString txDoing_;     // what the transaction under way does (its first statement's words)
    std::array<sqlite3_stmt*, kStatementCount> prepared_{};  // null until prepared

    friend class HistoryStore;  // runs its statements on this connection
    HistoryStore history_{*this};
    LaterFailures failures_;  // see setLaterFailureHandler
    ConnectionLoan loan_;     // see lend()
};

// RAII transaction: commits on commit(), otherwise rolls back when it goes out of scope.
// Moved at most, never copied: a copy would end the transaction twice.
class Transaction {
public:
    explicit Transaction(LibraryDb& db) : db_(&db) { db_->begin(); }
    Transaction(Transaction&& other) noexcept : db_(other.db_), open_(other.open_) { other.open_ = false; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    void commit();

private:
    LibraryDb* db_;
    bool open_ = true;
};

// The file that tells whose rollback journal lies beside the file at path, a link followed
// (see LibraryDb::open).
QString journalOwnerPath(const QString& path);
// The engine's rollback journal beside the file at path.
QString journalPath(const QString& path);

// Overwrites a password held as text and empties it: a QString's buffer is freed as it is.
void wipePassword(QString& password);

// Makes a fresh, empty library file keyed with the password. Refuses an existing file.
void createDatabase(const QString& path, const QString& password);

}  // namespace library
