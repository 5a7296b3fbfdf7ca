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

// What the listing thread hands over besides the paths. Written by the listing thread only,
// read by the building thread after it has joined it.
struct Listing {
    std::vector<FolderScan> scans;  // one per marked folder, in grid order
    std::exception_ptr failure;
};

void listFolders(std::stop_token stop, FolderSource& source, const QStringList& folders, BuildProgress* progress,
                 PathBatches& out, Listing& listing) {
    try {
        PathList batch;
        auto handOver = [&] {
            batch.sort();
            out.push(std::move(batch));
            batch = PathList();
        };
        int found = 0;
        for (const QString& folder : folders) {
            const QByteArray prefix = folder.toUtf8();
            const std::string_view base(prefix.constData(), static_cast<std::size_t>(prefix.size()));
            listing.scans.push_back(scanFolder(source, folder, [&](std::string_view name) {
                batch.add(base, name);
                if (batch.size() == PathBatches::kBatch) handOver();
                if (progress && (++found & 1023) == 0) progress->found.store(found, std::memory_order_relaxed);
                return !stop.stop_requested() && !(progress && progress->cancel.load(std::memory_order_relaxed));
            }));
            if (stop.stop_requested() || (progress && progress->cancel.load())) break;
        }
        if (batch.size()) handOver();
        if (progress) progress->found.store(found, std::memory_order_relaxed);
    } catch (...) {  // out of memory: handed to the building thread
        listing.failure = std::current_exception();
    }
    out.close();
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
        PathBatches batches;
        Listing listing;
        library::Transaction transaction(db);
        // The folders are listed while the old list is emptied and while each batch found so far
        // goes in; the building thread waits only when the listing is behind. Leaving early (on
        // a failure) stops the listing and waits for it.
        std::jthread lister(listFolders, std::ref(source), std::cref(markedFolders), progress, std::ref(batches),
                            std::ref(listing));
        try {
            db.execute(Stmt::trackdel);
            db.execute(Stmt::historydel);
            auto cancelled = [progress] { return progress && progress->cancel.load(std::memory_order_relaxed); };
            for (PathList batch; !cancelled() && batches.pop(batch);) {
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    // Sorted, the paths lie scattered in the batch's memory: fetch a few ahead.
                    if (i + 8 < batch.size()) batch.prefetch(i + 8);
                    db.executeUtf8(Stmt::trackins, batch.at(i));
                }
            }
            lister.request_stop();  // ends the listing at once when the inserts were called off
            lister.join();
            if (listing.failure) std::rethrow_exception(listing.failure);
            if (cancelled()) throw BuildCancelled();  // the transaction is rolled back
        } catch (const library::LibraryError&) {
            lister.request_stop();
            lister.join();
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
    // What the build used on the way (the batches, the engine's sort and page cache) goes back
    // to the system: what stays is the packed list.
    db.releaseMemory();
    giveBackMemory();
    return result;
}

}  // namespace playback
