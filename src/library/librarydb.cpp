// The connection to the library file: its statements and transactions, and every write's
// checks beforehand. Opening it is in librarydb_open.cpp, the journal's marks around a write in
// journal_guard.cpp, the shuffle history in history_store.cpp, lending it to another thread in
// connection_loan.cpp, relaying the failures of writes nobody waits for in later_failures.cpp.
#include "library/librarydb.h"

#include <sqlite3.h>

#include <QObject>
#include <utility>

#include "library/keying.h"
#include "library/librarydb_messages.h"

namespace library {

using messages::detail;
using messages::doingOf;
using messages::reasonFor;
using messages::shown;
using messages::writeMessage;

namespace {

// How far a write reaches the disk before it counts as done, by the table it is about. The
// registered folders are the user's own data: flushed in full. Every other write is flushed once
// the journal and once the file: each commit rewrites the file's first page, which the folder list
// depends on as much as any, so no write may leave it torn by a power cut. (Not flushing the
// shuffle history would save a little per choice, at the price of the folder list.)
const char* flushFor(Stmt id) {
    switch (id) {
        case Stmt::foldersel:
        case Stmt::folderins:
        case Stmt::folderdel:
            return "PRAGMA synchronous=FULL;";
        case Stmt::tracksel:
        case Stmt::trackins:
        case Stmt::trackdel:
        case Stmt::historysel:
        case Stmt::historyins:
        case Stmt::historydel:
        case Stmt::historyall:
            break;
    }
    return "PRAGMA synchronous=NORMAL;";
}

}  // namespace

LibraryDb::LibraryDb(sqlite3* db, QString path, const QString& real, FileIdentity identity)
    : db_(db), path_(std::move(path)), identity_(identity), guard_(path_, real, identity) {}

LibraryDb::~LibraryDb() {
    awaitReturn();
    try {
        flushHistory();
    } catch (const LibraryError&) {  // the program ends: nobody is left to tell
    }
    history_.close();
    for (sqlite3_stmt* s : prepared_) sqlite3_finalize(s);
    // Back to the mode the file was found in; closing then folds the new log into the file and
    // removes it. Not for a file that was replaced: the log would be made beside the new one.
    if (!foundMode_.isEmpty() && foundMode_ != QLatin1String("delete") && !inTransaction() &&
        identityOf(path_) == identity_ && !guard_.markWriting()) {
        const QByteArray sql = QStringLiteral("PRAGMA journal_mode=%1;").arg(foundMode_).toLatin1();
        sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        guard_.unmarkWriting();
    }
    sqlite3_close(db_);
}

void LibraryDb::ensureSameFile(const QString& doing, const char* name) const {
    const FileIdentity now = identityOf(path_);
    if (now == identity_) return;
    const QString what = now.known ? QStringLiteral(
                                         "このプログラムが開いた後で、別のファイルに置き換えられました。\n"
                                         "今そこにあるファイルには何も書き込んでいません。")
                                   : QStringLiteral(
                                         "このプログラムが開いた後で、削除されたか移動されました。\n"
                                         "何も書き込んでいません。ファイルを元の場所に戻してください。");
    throw LibraryError(QStringLiteral("データベースファイル「%1」での%2を行いませんでした。\n%3\n"
                                      "プログラムを起動し直してから、もう一度行ってください。")
                           .arg(shown(path_), doing, what),
                       detail(name));
}

void LibraryDb::fail(Stmt id, int rc) {
    throw LibraryError(writeMessage(path_, doingOf(id), reasonFor(rc, sqlite3_errmsg(db_))),
                       detail(statement(id).name, rc));
}

sqlite3_stmt* LibraryDb::prepared(Stmt id) {
    sqlite3_stmt*& s = prepared_[static_cast<int>(id)];
    if (!s) {
        const int rc = sqlite3_prepare_v2(db_, statement(id).sql, -1, &s, nullptr);
        if (rc != SQLITE_OK) fail(id, rc);
    }
    return s;
}

sqlite3_stmt* LibraryDb::bound(Stmt id, const QStringList& values) {
    sqlite3_stmt* s = prepared(id);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    const StatementText& text = statement(id);
    Q_ASSERT(values.size() == text.values);
    for (int i = 0; i < text.values && i < values.size(); ++i) {
        const QByteArray utf8 = values[i].toUtf8();
        const int rc = sqlite3_bind_text(s, i + 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) fail(id, rc);
    }
    return s;
}

bool LibraryDb::beginStatement(Stmt id) {
    writeLeftFirst();
    startBegun(id);
    const bool alone = !inTransaction();  // its own commit
    if (alone) {
        ensureSameFile(doingOf(id), statement(id).name);
        sqlite3_exec(db_, flushFor(id), nullptr, nullptr, nullptr);
        guard_.markOrRefuse(doingOf(id), statement(id).name);
    }
    return alone;
}

void LibraryDb::execute(Stmt id, const QStringList& values) {
    const bool alone = beginStatement(id);
    sqlite3_stmt* s = bound(id, values);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (alone) guard_.unmarkWriting();
    if (rc != SQLITE_DONE) fail(id, rc);
    history_.noteWrite(id, values);
}

void LibraryDb::executeUtf8(Stmt id, std::string_view utf8Value) {
    Q_ASSERT(statement(id).values == 1 && id != Stmt::folderins && id != Stmt::folderdel);
    const bool alone = beginStatement(id);
    sqlite3_stmt* s = prepared(id);
    sqlite3_reset(s);
    int rc = sqlite3_bind_text(s, 1, utf8Value.data(), static_cast<int>(utf8Value.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    // The statement keeps pointing at the caller's value until its next use, which binds anew.
    sqlite3_reset(s);
    if (alone) guard_.unmarkWriting();
    if (rc != SQLITE_DONE) fail(id, rc);
}

void LibraryDb::releaseMemory() {
    awaitReturn();
    sqlite3_db_release_memory(db_);
}

Cursor LibraryDb::openRecordset(Stmt id, const QStringList& values) {
    writeLeftFirst();
    ensureReadable(doingOf(id), statement(id).name);
    startBegun(id);
    sqlite3_stmt* s = bound(id, values);
    const int columns = sqlite3_column_count(s);
    Cursor::Builder cells(columns);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            cells.add(text, static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
        }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) fail(id, rc);
    return cells.finish();
}

QString LibraryDb::integrityCheck() {
    awaitReturn();
    return keying::integrityCheck(db_);
}

void LibraryDb::begin() {
    writeLeftFirst();
    const QString writing = QStringLiteral("書き込み");
    if (inTransaction())  // transactions do not nest
        throw LibraryError(writeMessage(path_, writing, QStringLiteral("前の処理が終わっていません。")), "BEGIN");
    ensureSameFile(writing, "BEGIN");
    // The engine's transaction starts with the first statement, which tells how far the
    // transaction's writes are to be flushed; that cannot change once it has started.
    begun_ = true;
}

void LibraryDb::startBegun(Stmt first) {
    if (!begun_) return;
    begun_ = false;
    txDoing_ = doingOf(first);
    sqlite3_exec(db_, flushFor(first), nullptr, nullptr, nullptr);
    guard_.markOrRefuse(txDoing_, "BEGIN");
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = reasonFor(rc, sqlite3_errmsg(db_));
        guard_.unmarkWriting();
        throw LibraryError(writeMessage(path_, txDoing_, reason), detail("BEGIN", rc));
    }
}

void LibraryDb::commit() {
    awaitReturn();
    if (std::exchange(begun_, false)) return;  // no statement ran: nothing to write
    try {
        ensureSameFile(txDoing_, "COMMIT");  // what the transaction wrote stays out of the file now there
    } catch (const LibraryError&) {
        rollback();
        throw;
    }
    const int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A commit that failed may leave the transaction open: end it, or every later
        // statement would pile up in it and be lost at exit.
        const QString reason = reasonFor(rc, sqlite3_errmsg(db_));
        rollback();
        throw LibraryError(writeMessage(path_, txDoing_, reason), detail("COMMIT", rc));
    }
    guard_.unmarkWriting();
}

void LibraryDb::rollback() {
    awaitReturn();
    begun_ = false;
    history_.forget();  // what the transaction wrote of it is gone again: read it anew
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    guard_.unmarkWriting();
}

const HistoryIndex& LibraryDb::history(int trackCount) {
    awaitReturn();
    if (failures_.pending()) writeLeftFirst();  // throws it
    ensureReadable(doingOf(Stmt::historyall), "historyall");
    return history_.read(trackCount);
}

void LibraryDb::writeHistoryLater(Stmt id, const QStringList& values) {
    Q_ASSERT(id == Stmt::historyins || id == Stmt::historydel);
    awaitReturn();
    history_.writeLater(id, values);
}

void LibraryDb::flushHistory() { history_.flush(); }

void LibraryDb::setLaterFailureHandler(QObject* context, std::function<void(const LibraryError&)> handler) {
    awaitReturn();  // a worker storing a list reads the handler when its store fails
    failures_.setHandler(context, std::move(handler));
}

void LibraryDb::tellLaterFailure(const LibraryError& failure) { failures_.tellFromElsewhere(failure); }

void LibraryDb::writeLeftFirst() {
    awaitReturn();
    if (history_.writing()) return;
    failures_.throwPending();
    history_.flush();
}

bool LibraryDb::inTransaction() const { return begun_ || sqlite3_get_autocommit(db_) == 0; }

Transaction::~Transaction() {
    if (open_) db_->rollback();
}

void Transaction::commit() {
    db_->commit();
    open_ = false;
}

}  // namespace library
