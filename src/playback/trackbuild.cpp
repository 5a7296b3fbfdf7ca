#include "playback/trackbuild.h"

#include "playback/trackbuild_scan.h"

namespace playback {

TrackBuild::TrackBuild(QObject* parent) : QObject(parent) {
    qRegisterMetaType<playback::BuildResult>();
    ticker_.setInterval(kProgressIntervalMs);
    connect(&ticker_, &QTimer::timeout, this, &TrackBuild::reportProgress);
}

TrackBuild::~TrackBuild() {
    // The program ends during a build: call it off rather than wait for a slow share.
    progress_.cancel.store(true);
    if (worker_.joinable()) worker_.join();
}

void TrackBuild::start(library::LibraryDb& db, const QStringList& markedFolders, std::unique_ptr<FolderSource> source) {
    if (running_) return;
    if (worker_.joinable()) worker_.join();  // the last one has posted its end: it is leaving
    running_ = true;
    source_ = source ? std::move(source) : systemFolderSource();
    progress_.found.store(0);
    progress_.cancel.store(false);
    reported_ = 0;
    result_ = {};
    error_.clear();
    ticker_.start();
    try {
        // History writes left for the event loop go in before the connection changes hands.
        db.flushHistory();
    } catch (const library::LibraryError& e) {
        error_ = e.message();
        QMetaObject::invokeMethod(this, &TrackBuild::done, Qt::QueuedConnection);
        return;
    }
    worker_ = std::jthread([this, &db, markedFolders] {
        try {
            result_ = buildTrackList(db, markedFolders, *source_, &progress_);
        } catch (const BuildCancelled&) {
            error_ = QStringLiteral("トラックリストの作成を取りやめました。");
        } catch (const library::LibraryError& e) {
            error_ = e.message();
        } catch (const std::exception& e) {  // out of memory, or a thread that would not start
            error_ = QStringLiteral("トラックリストを作れませんでした（%1）。").arg(QString::fromLocal8Bit(e.what()));
        }
        QMetaObject::invokeMethod(this, &TrackBuild::done, Qt::QueuedConnection);
    });
}

void TrackBuild::reportProgress() {
    const int found = progress_.found.load(std::memory_order_relaxed);
    if (found == reported_) return;
    reported_ = found;
    emit progress(found);
}

void TrackBuild::done() {
    if (worker_.joinable()) worker_.join();
    ticker_.stop();
    running_ = false;
    source_.reset();
    if (error_.isEmpty()) {
        emit finished(std::move(result_));
    } else {
        emit failed(error_);
    }
    result_ = {};
}

}  // namespace playback
