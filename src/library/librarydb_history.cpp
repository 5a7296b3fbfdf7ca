// The shuffle history: its index in memory, and the writes the choice leaves for the event loop
// so that a pick does not wait for the disk (see LibraryDb::history and writeHistoryLater).
#include <sqlite3.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <utility>

#include "library/librarydb.h"
#include "library/librarydb_messages.h"

namespace library {

using messages::doingOf;

void LibraryDb::noteHistoryWrite(Stmt id, const QStringList& values) {
    if (id == Stmt::historydel) {
        history_.startEmpty();  // for the same list
    } else if (id == Stmt::historyins && history_.known()) {
        const QByteArray text = values.value(0).toUtf8();
        history_.addText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
}

// The engine's count of commits by other connections (a program sharing the file). Our own
// commits leave it as it is.
qint64 LibraryDb::dataVersion() {
    if (!dataVersion_) {
        const int rc = sqlite3_prepare_v2(db_, "PRAGMA data_version;", -1, &dataVersion_, nullptr);
        if (rc != SQLITE_OK) fail(Stmt::historyall, rc);
    }
    const int rc = sqlite3_step(dataVersion_);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(dataVersion_, 0) : -1;
    sqlite3_reset(dataVersion_);
    if (rc != SQLITE_ROW) fail(Stmt::historyall, rc);
    return version;
}

const HistoryIndex& LibraryDb::history(int trackCount) {
    awaitReturn();
    if (laterFailure_) writeLeftFirst();  // throws it
    ensureReadable(doingOf(Stmt::historyall), "historyall");
    const qint64 version = dataVersion();
    if (history_.known() && version == historyVersion_ && history_.limit() == trackCount) return history_;
    flushHistory();  // what was left goes in before the table is read
    startBegun(Stmt::historyall);
    sqlite3_stmt* s = bound(Stmt::historyall, {});
    history_.startEmpty(trackCount);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        history_.addText(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        history_.forget();
        fail(Stmt::historyall, rc);
    }
    historyVersion_ = version;
    return history_;
}

void LibraryDb::writeHistoryLater(Stmt id, const QStringList& values) {
    Q_ASSERT(id == Stmt::historyins || id == Stmt::historydel);
    awaitReturn();
    noteHistoryWrite(id, values);
    later_.emplace_back(id, values);
    postHistoryFlush();
}

void LibraryDb::postHistoryFlush() {
    if (flushPosted_ || !QCoreApplication::instance()) return;
    if (!poster_) poster_ = std::make_unique<QObject>();
    if (poster_->thread() != QThread::currentThread()) return;  // the next call writes it
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        poster_.get(),
        [this] {
            flushPosted_ = false;
            if (later_.empty()) return;  // written already; nor does it wait for a store going on
            try {
                flushHistory();
            } catch (const LibraryError& e) {
                if (laterFailed_ && laterFailedContext_) {
                    laterFailed_(e);
                } else {
                    laterFailure_ = e;
                }
            }
        },
        Qt::QueuedConnection);
}

void LibraryDb::setLaterFailureHandler(QObject* context, std::function<void(const LibraryError&)> handler) {
    awaitReturn();  // a worker storing a list reads the handler when its store fails
    laterFailedContext_ = context;
    laterFailed_ = std::move(handler);
}

void LibraryDb::flushHistory() {
    // Nothing is left while the connection is lent: the lender wrote it before (TrackBuild).
    if (later_.empty()) return;
    awaitReturn();
    if (writingLater_) return;
    const std::vector<std::pair<Stmt, QStringList>> writes = std::exchange(later_, {});
    writingLater_ = true;
    try {
        // Inside a transaction of the caller's they join it; else they are one commit of their own.
        std::optional<Transaction> own;
        if (!inTransaction()) own.emplace(*this);
        for (const auto& [id, values] : writes) execute(id, values);
        if (own) own->commit();
    } catch (const LibraryError&) {
        writingLater_ = false;
        history_.forget();  // it holds writes that did not go in
        throw;
    }
    writingLater_ = false;
}

void LibraryDb::writeLeftFirst() {
    awaitReturn();
    if (writingLater_) return;
    if (laterFailure_) {
        const LibraryError failure = std::move(*laterFailure_);
        laterFailure_.reset();
        throw failure;
    }
    if (!later_.empty()) flushHistory();
}

void LibraryDb::tellLaterFailure(const LibraryError& failure) {
    if (laterFailed_ && laterFailedContext_) {
        // On the handler's own thread, and only while its context lives.
        QMetaObject::invokeMethod(
            laterFailedContext_.data(), [handler = laterFailed_, failure] { handler(failure); }, Qt::QueuedConnection);
    } else {
        laterFailure_ = failure;  // read by the next call, which first waits for the connection
    }
}

}  // namespace library
