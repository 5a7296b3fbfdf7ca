#pragma once
#include <QString>
#include <QStringList>

#include "library/cursor.h"
#include "library/librarydb.h"

namespace playback {

// True for a name that ends in ".wav", exactly in lower case.
bool matchesWavPattern(const QString& name);

// A marked folder that could not be listed, and why (Japanese, for the user).
struct SkippedFolder {
    QString path;
    QString reason;
};

struct BuildResult {
    library::Cursor trackcursor;  // the new list in path order, on its first track
    QList<SkippedFolder> skipped;
    int skippedFiles = 0;          // names the file system could not hand over intact
};

// Builds the track list from the marked folders' paths (in grid order): empties the track
// table and the shuffle history, stores the full path of every matching file directly in
// each folder, and opens the list sorted by path. A folder that is missing, unreadable or
// has no path is skipped and reported; the rest is still built. The inserts go in one
// transaction; on a failure what was stored so far is kept and the error is rethrown.
BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders);

}  // namespace playback
