#pragma once
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <thread>

#include "playback/trackbuild_scan.h"
#include "playback/tracklist.h"

namespace playback {

// Runs buildTrackList off the window thread and reports back to the thread that started it.
//
// Threads: start() hands the LibraryDb over to a worker thread, which alone uses it (and lists
// the folders through the source) until the build has returned; the window thread takes no
// input meanwhile and touches neither. progress, finished and failed are emitted on the
// thread that called start() (they come through its event loop, which keeps running), and
// finished or failed is emitted only after the worker is done with the LibraryDb.
class TrackBuild : public QObject {
    Q_OBJECT
public:
    explicit TrackBuild(QObject* parent = nullptr);
    ~TrackBuild() override;  // calls off a build that is still running and waits for it

    // Starts a build; ignored while one runs. source null: the real file system.
    void start(library::LibraryDb& db, const QStringList& markedFolders,
               std::unique_ptr<FolderSource> source = nullptr);
    bool running() const { return running_; }

    // How often progress is emitted at most, while the count changes.
    static constexpr int kProgressIntervalMs = 100;

signals:
    void progress(int found);  // matching files found so far
    void finished(playback::BuildResult result);
    void failed(QString message);  // the library's error, for the user; what was stored is kept

private:
    void reportProgress();
    void done();

    std::unique_ptr<FolderSource> source_;
    BuildProgress progress_;
    int reported_ = 0;
    QTimer ticker_;
    std::jthread worker_;
    bool running_ = false;
    // Written by the worker before it posts done(); read by done() on the window thread.
    BuildResult result_;
    QString error_;
};

}  // namespace playback

Q_DECLARE_METATYPE(playback::BuildResult)
