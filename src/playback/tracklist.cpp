#include "playback/tracklist.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <thread>

#include "playback/trackbuild_paths.h"
#include "playback/trackbuild_scan.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace playback {

using library::Stmt;

bool matchesWavPattern(const QString& name) { return name.endsWith(QLatin1String(".wav"), Qt::CaseSensitive); }

namespace {

struct Listing {
    PathList paths;
    std::vector<FolderScan> scans;  // one per marked folder, in grid order
    std::exception_ptr failure;
};

void listFolders(FolderSource& source, const QStringList& folders, BuildProgress* progress, Listing& out) {
    try {
        int found = 0;
        for (const QString& folder : folders) {
            const QByteArray prefix = folder.toUtf8();
            const std::string_view base(prefix.constData(), static_cast<std::size_t>(prefix.size()));
            out.scans.push_back(scanFolder(source, folder, [&](std::string_view name) {
                out.paths.add(base, name);
                if (progress && (++found & 1023) == 0) progress->found.store(found, std::memory_order_relaxed);
            }));
        }
        if (progress) progress->found.store(found, std::memory_order_relaxed);
    } catch (...) {  // out of memory: handed to the building thread
        out.failure = std::current_exception();
    }
}

// Returns the memory the build's passing work used (the paths, the engine's sort) to the
// system, so that what stays is the packed list.
void giveBackMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, BuildProgress* progress) {
    const std::unique_ptr<FolderSource> source = systemFolderSource();
    return buildTrackList(db, markedFolders, *source, progress);
}

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, FolderSource& source,
                           BuildProgress* progress) {
    BuildResult result;
    {
        Listing listing;
        std::jthread lister;
        library::Transaction transaction(db);
        try {
            // The listing runs while the old list is emptied; neither waits for the other.
            lister = std::jthread([&] { listFolders(source, markedFolders, progress, listing); });
            db.execute(Stmt::trackdel);
            db.execute(Stmt::historydel);
            lister.join();
            if (listing.failure) std::rethrow_exception(listing.failure);
            listing.paths.sort(std::max(2u, std::thread::hardware_concurrency()));
            for (std::size_t i = 0; i < listing.paths.size(); ++i) {
                // Sorted, the paths lie scattered in memory: fetch a few ahead of the engine.
                if (i + 8 < listing.paths.size()) listing.paths.prefetch(i + 8);
                const std::string_view path = listing.paths.at(i);
                db.executeUtf8(Stmt::trackins, path);
            }
        } catch (const library::LibraryError&) {
            if (lister.joinable()) lister.join();
            // Keep what was stored before the failure, as if each insert had been committed alone.
            try {
                transaction.commit();
            } catch (const library::LibraryError&) {
            }
            throw;
        }
        transaction.commit();
        for (int i = 0; i < markedFolders.size(); ++i) {
            const FolderScan& scan = listing.scans[static_cast<std::size_t>(i)];
            if (!scan.reason.isEmpty()) result.skipped.append({markedFolders[i], scan.reason});
            result.skippedFiles += scan.undecodable;
        }
    }
    result.trackcursor = db.openRecordset(Stmt::tracksel);
    db.releaseMemory();
    giveBackMemory();
    return result;
}

}  // namespace playback
