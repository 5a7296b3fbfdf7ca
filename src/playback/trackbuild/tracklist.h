#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "library/cursor.h"
#include "library/librarydb.h"

namespace playback {

class FolderSource;

// A marked folder that could not be listed, and why (Japanese, for the user).
struct SkippedFolder {
    QString path;
    QString reason;
};

struct BuildResult {
    library::Cursor trackcursor;  // the new list in path order, on its first track
    QList<SkippedFolder> skipped;
    int skippedFiles = 0;    // names the file system could not hand over intact
    int listedFolders = 0;   // marked folders that were listed (not skipped)
    int otherCaseNames = 0;  // names ending in ".WAV", ".Wav" and the like, left out
};

// How a build can be watched from another thread: the number of matching files found so far;
// and how it can be called off (stop, or the program ends): it then stops listing at the next
// entry, stores nothing (the track table and the history stay as they were) and throws
// BuildCancelled. Once the list has been handed over (ready) it is no longer called off: what
// is left is a short store, and the list handed over is the one the file must hold.
struct BuildProgress {
    std::atomic<int> found{0};
    std::atomic<bool> cancel{false};
};

struct BuildCancelled {};

// Builds the track list from the marked folders' paths (in grid order): empties the track
// table and the shuffle history, stores the full path of every matching file directly in
// each folder, and gives the list sorted by path (the order of the table's sorted read, made
// from the sorted paths in memory rather than read back). A folder that is missing,
// unreadable or has no path is skipped and reported; the rest is still built. The inserts go
// in one transaction; on a failure what was stored so far is kept and the error is rethrown.
//
// Threads: the calling thread alone uses db and progress, from the call until it returns. The
// folders are listed on a second thread meanwhile (it touches only the file system and what
// it shares with the calling thread), in sorted batches, so that the rows go in already in
// path order. progress->cancel may be set from any thread.
BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, BuildProgress* progress = nullptr);

// Takes the list as soon as it is known, on the calling thread, while the rest of it is still
// being stored.
using ListReady = std::function<void(BuildResult&& list)>;

// The same, listing through the given source (a test's stand-in for the file system). With
// ready, the list goes to it once every folder has been listed and the table has been emptied
// for it, and the call returns once the list is stored (the result is then empty); a failure
// after ready was called concerns only the table's copy of the list.
BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, FolderSource& source,
                           BuildProgress* progress = nullptr, const ListReady& ready = {});
// The same with a source of its own: a build called off (or failed) while the listing is held
// up inside one call of the file system returns at once, and leaves the listing thread to end
// by itself once that call returns (it then lets the source go).
BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders,
                           std::shared_ptr<FolderSource> source, BuildProgress* progress = nullptr,
                           const ListReady& ready = {});

}  // namespace playback
