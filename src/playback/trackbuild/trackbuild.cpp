#include "playback/trackbuild/trackbuild.h"

#include "playback/trackbuild/trackbuild_scan.h"

namespace playback {

TrackBuild::TrackBuild(QObject* parent) : QObject(parent) {
    qRegisterMetaType<playback::BuildResult>();
    ticker_.setInterval(kProgressIntervalMs);
    connect(&ticker_, &QTimer::timeout, this, &TrackBuild::reportProgress);
}

TrackBuild::~TrackBuild() {
    // The program ends during a build: call it off rather than wait for a slow share. A list
    // already handed over is stored to its end (the build no longer heeds the call).
    cancel();
    if (worker_.joinable()) worker_.join();
}

void TrackBuild::cancel() {
    if (running_) progress_.cancel.store(true);
}

void TrackBuild::start(library::LibraryDb& db, const QStringList& markedFolders, std::unique_ptr<FolderSource> source,
                       bool early) {
    if (running_) return;
    running_ = true;
    progress_.found.store(0);
    progress_.cancel.store(false);
    reported_ = 0;
    result_ = {};
    error_.clear();
    cancelled_ = false;
    ticker_.start();
    try {
        // History writes left for the event loop go in before the connection changes hands.
        db.flushHistory();
    } catch (const library::LibraryError& e) {
        error_ = e.message();
        QMetaObject::invokeMethod(this, &TrackBuild::done, Qt::QueuedConnection);
        return;
    }
    std::shared_ptr<FolderSource> owned = source ? std::move(source) : systemFolderSource();
    // The last build may still be storing its list: this one starts once it has stored it.
    std::jthread previous = std::move(worker_);
    db.lend();
    auto work = [this, &db, markedFolders, early, source = std::move(owned), previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        const library::LibraryDb::Borrow borrow(db);
        bool handed = false;
        const ListReady ready = [this, &handed](BuildResult&& list) {
            {
                std::lock_guard lock(handedMutex_);
                result_ = std::move(list);
            }
            handed = true;
            QMetaObject::invokeMethod(this, &TrackBuild::done, Qt::QueuedConnection);
        };
        QString error;
        bool calledOff = false;
        try {
            if (early) {
                buildTrackList(db, markedFolders, source, &progress_, ready);
            } else {
                ready(buildTrackList(db, markedFolders, source, &progress_));
            }
        } catch (const BuildCancelled&) {
            calledOff = true;
        } catch (const library::LibraryError& e) {
            error = e.message();
        } catch (const std::exception& e) {  // out of memory, or a thread that would not start
            error = QStringLiteral("トラックリストを作れませんでした（%1）。").arg(QString::fromLocal8Bit(e.what()));
        }
        if (!handed) {
            {
                std::lock_guard lock(handedMutex_);
                error_ = error;
                cancelled_ = calledOff;
            }
            QMetaObject::invokeMethod(this, &TrackBuild::done, Qt::QueuedConnection);
        } else if (!error.isEmpty()) {
            db.tellLaterFailure(library::LibraryError(error));  // the list plays on; its copy in the file failed
        }
    };
    try {
        worker_ = std::jthread(std::move(work));
    } catch (...) {
        db.giveBack();
        throw;
    }
}

void TrackBuild::reportProgress() {
    const int found = progress_.found.load(std::memory_order_relaxed);
    if (found == reported_) return;
    reported_ = found;
    emit progress(found);
}

void TrackBuild::done() {
    ticker_.stop();
    running_ = false;
    BuildResult result;
    QString error;
    bool calledOff = false;
    {
        std::lock_guard lock(handedMutex_);
        result = std::move(result_);
        result_ = {};
        error = std::exchange(error_, QString());
        calledOff = std::exchange(cancelled_, false);
    }
    if (calledOff) {
        emit this->cancelled();
    } else if (error.isEmpty()) {
        emit finished(std::move(result));
    } else {
        emit failed(error);
    }
}

}  // namespace playback
