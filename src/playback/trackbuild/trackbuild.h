#pragma once
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <mutex>
#include <thread>

#include "playback/trackbuild/trackbuild_scan.h"
#include "playback/trackbuild/tracklist.h"

namespace playback {

// Runs buildTrackList off the window thread and reports back to the thread that started it.
//
// Threads: start() lends the LibraryDb to a worker thread (LibraryDb::lend), which lists the
// folders through the source and stores the list. The window thread takes no input until
// finished or failed; progress, finished and failed are emitted on the thread that called
// start() (they come through its event loop, which keeps running). An early finished comes as
// soon as the list is known, while the worker still stores it: until it has, any call of the
// window thread into the LibraryDb waits (a failure of that store is the LibraryDb's later
// failure). Otherwise finished, and always failed, come once the worker is done with it.
// The worker lists the folders on a thread of its own (see buildTrackList); when a build is
// called off while that thread is held up inside a share that does not answer, the thread is
// left to end by itself and may outlive this object: it holds nothing of it, only its own
// share of the source.
class TrackBuild : public QObject {
    Q_OBJECT
public:
    explicit TrackBuild(QObject* parent = nullptr);
    // Calls off a build that is still running and waits for it; a list already handed over
    // early is stored to its end.
    ~TrackBuild() override;

    // Starts a build; ignored while one runs. source null: the real file system. early:
    // finished comes as soon as the list is known, while the worker still stores it (for a
    // first track that needs nothing of the library); else once it is stored.
    void start(library::LibraryDb& db, const QStringList& markedFolders, std::unique_ptr<FolderSource> source = nullptr,
               bool early = false);
    bool running() const { return running_; }
    // Calls off the build running (stop was pressed, or the window closes): the listing ends at
    // its next entry, nothing is stored and cancelled comes. A list already handed over goes
    // on as it would have (finished, or finished already on its way).
    void cancel();

    // How often progress is emitted at most, while the count changes.
    static constexpr int kProgressIntervalMs = 100;

signals:
    void progress(int found);  // matching files found so far
    void finished(playback::BuildResult result);
    void failed(QString message);  // the library's error, for the user; what was stored is kept
    void cancelled();              // called off: the track table and the history are as before

private:
    void reportProgress();
    void done();

    BuildProgress progress_;
    int reported_ = 0;
    QTimer ticker_;
    std::jthread worker_;
    bool running_ = false;
    // Written by the worker before it posts done(); read by done() on the window thread,
    // both under handedMutex_ (the worker may still be storing the list when done() runs).
    // The worker (and the last one's, which it waits for) uses progress_ until it ends.
    std::mutex handedMutex_;
    BuildResult result_;
    QString error_;
    bool cancelled_ = false;
};

}  // namespace playback

Q_DECLARE_METATYPE(playback::BuildResult)
