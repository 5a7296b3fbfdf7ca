// The shuffle history: its index in memory, and the writes the choice leaves for the event loop
// so that a pick does not wait for the disk (see LibraryDb::history and writeHistoryLater).
#include "library/history_store.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QThread>
#include <optional>

#include "library/librarydb.h"

namespace library {

HistoryStore::~HistoryStore() { close(); }

void HistoryStore::close() {
    poster_.reset();
    sqlite3_finalize(std::exchange(dataVersion_, nullptr));
}

void HistoryStore::noteWrite(Stmt id, const QStringList& values) {
    if (id == Stmt::historydel) {
        index_.startEmpty();  // for the same list
    } else if (id == Stmt::historyins && index_.known()) {
        const QByteArray text = values.value(0).toUtf8();
        index_.addText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
}

// The engine's count of commits by other connections (a program sharing the file). Our own
// commits leave it as it is.
qint64 HistoryStore::dataVersion() {
    if (!dataVersion_) {
        const int rc = sqlite3_prepare_v2(db_.db_, "PRAGMA data_version;", -1, &dataVersion_, nullptr);
        if (rc != SQLITE_OK) db_.fail(Stmt::historyall, rc);
    }
    const int rc = sqlite3_step(dataVersion_);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(dataVersion_, 0) : -1;
    sqlite3_reset(dataVersion_);
    if (rc != SQLITE_ROW) db_.fail(Stmt::historyall, rc);
    return version;
}

const HistoryIndex& HistoryStore::read(int trackCount) {
    const qint64 version = dataVersion();
    if (index_.known() && version == version_ && index_.limit() == trackCount) return index_;
    flush();  // what was left goes in before the table is read
    db_.startBegun(Stmt::historyall);
    sqlite3_stmt* s = db_.bound(Stmt::historyall, {});
    index_.startEmpty(trackCount);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        index_.addText(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        index_.forget();
        db_.fail(Stmt::historyall, rc);
    }
    version_ = version;
    return index_;
}

void HistoryStore::writeLater(Stmt id, const QStringList& values) {
    noteWrite(id, values);
    later_.emplace_back(id, values);
    postFlush();
}

void HistoryStore::postFlush() {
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
                flush();
            } catch (const LibraryError& e) {
                db_.failures_.tellHere(e);
            }
        },
        Qt::QueuedConnection);
}

void HistoryStore::flush() {
    // Nothing is left while the connection is lent: the lender wrote it before (TrackBuild).
    if (later_.empty()) return;
    db_.awaitReturn();
    if (writing_) return;
    const std::vector<std::pair<Stmt, QStringList>> writes = std::exchange(later_, {});
    writing_ = true;
    try {
        // Inside a transaction of the caller's they join it; else they are one commit of their own.
        std::optional<Transaction> own;
        if (!db_.inTransaction()) own.emplace(db_);
        for (const auto& [id, values] : writes) db_.execute(id, values);
        if (own) own->commit();
    } catch (const LibraryError&) {
        writing_ = false;
        index_.forget();  // it holds writes that did not go in
        throw;
    }
    writing_ = false;
}

}  // namespace library
