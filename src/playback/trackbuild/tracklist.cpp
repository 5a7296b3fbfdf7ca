#include "playback/trackbuild/tracklist.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <queue>
#include <thread>

#include "playback/trackbuild/trackbuild_paths.h"
#include "playback/trackbuild/trackbuild_scan.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace playback {

using library::Stmt;

namespace {

// What the listing thread hands over besides the paths. Written by the listing thread only,
// read by the building thread after it has joined it.
struct Listing {
    std::vector<FolderScan> scans;  // one per marked folder, in grid order
    std::exception_ptr failure;
};

// What the listing thread uses, shared with the building thread: a listing called off may be
// left to itself, still inside a call into a share that does not answer, and then outlives
// the build (and holds the file system) until that call returns.
struct ListingJob {
    std::shared_ptr<FolderSource> source;
    QStringList folders;
    PathBatches batches;
    Listing listing;
    std::atomic<int> found{0};      // written by the listing thread
    std::atomic<bool> stop{false};  // written by the building thread
};

void listFolders(const std::shared_ptr<ListingJob>& job) {
    PathList batch;
    PathBatches& out = job->batches;
    try {
        auto handOver = [&] {
            batch.sort();
            out.push(std::move(batch));
            batch = PathList();
        };
        int found = 0;
        const auto stopped = [&] { return job->stop.load(std::memory_order_relaxed); };
        for (const QString& folder : job->folders) {
            if (stopped()) break;
            const QByteArray prefix = folder.toUtf8();
            const std::string_view base(prefix.constData(), static_cast<std::size_t>(prefix.size()));
            job->listing.scans.push_back(scanFolder(
                *job->source, folder,
                [&](std::string_view name) {
                    batch.add(base, name);
                    if (batch.size() == PathBatches::kBatch) handOver();
                    if ((++found & 1023) == 0) job->found.store(found, std::memory_order_relaxed);
                    return true;
                },
                stopped));
        }
        batch.sort();
        job->found.store(found, std::memory_order_relaxed);
    } catch (...) {  // out of memory: handed to the building thread
        job->listing.failure = std::current_exception();
        batch = PathList();
    }
    out.close(std::move(batch));  // the last batch and the end together
}

// The listing thread as the building thread holds it: on leaving, the listing is stopped and
// waited for, unless it may be left to itself (its source is the job's own) and has not ended
// soon after (it stops at its next entry: only a call that does not return holds it longer).
class ListingThread {
public:
    ListingThread(std::shared_ptr<ListingJob> job, bool mayLeave)
        : job_(std::move(job)), mayLeave_(mayLeave), thread_(listFolders, job_) {}
    ~ListingThread() { end(true); }
    ListingThread(const ListingThread&) = delete;
    ListingThread& operator=(const ListingThread&) = delete;

    // leave: the build was called off or failed; else the listing has closed its batches.
    void end(bool leave) {
        job_->stop.store(true);
        if (!thread_.joinable()) return;
        if (leave && mayLeave_ && !job_->batches.completeWithin(kGrace))
            thread_.detach();
        else
            thread_.join();
    }

private:
    static constexpr std::chrono::milliseconds kGrace{250};
    std::shared_ptr<ListingJob> job_;
    bool mayLeave_;
    std::thread thread_;
};

// The sorted batches merged into one list in path order: byte order, shorter first on a tie,
// the order of the table's sorted read.
library::Cursor mergedList(const std::vector<PathList>& batches) {
    struct Head {
        std::string_view path;
        std::size_t batch;
        std::size_t next;
    };
    auto later = [](const Head& a, const Head& b) { return a.path > b.path; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    for (std::size_t b = 0; b < batches.size(); ++b)
        if (batches[b].size()) heads.push({batches[b].at(0), b, 1});
    library::Cursor::Builder rows(1);
    while (!heads.empty()) {
        Head h = heads.top();
        heads.pop();
        rows.add(h.path.data(), h.path.size());
        const PathList& from = batches[h.batch];
        if (h.next < from.size()) heads.push({from.at(h.next), h.batch, h.next + 1});
    }
    return rows.finish();
}

// Returns the memory the build's passing work used (the paths, the engine's page cache) to the
// system, so that what stays is the packed list.
void giveBackMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, BuildProgress* progress) {
    return buildTrackList(db, markedFolders, std::shared_ptr<FolderSource>(systemFolderSource()), progress);
}

namespace {

BuildResult build(library::LibraryDb& db, const QStringList& markedFolders, std::shared_ptr<FolderSource> source,
                  bool mayLeave, BuildProgress* progress, const ListReady& ready) {
    BuildResult result;
    const ListReady keep = [&result](BuildResult&& list) { result = std::move(list); };
    const ListReady& handTo = ready ? ready : keep;
    {
        auto job = std::make_shared<ListingJob>();
        job->source = std::move(source);
        job->folders = markedFolders;
        PathBatches& batches = job->batches;
        const Listing& listing = job->listing;
        library::Transaction transaction(db);
        // The folders are listed while the old list is emptied and while each batch found so far
        // goes in; the building thread waits only when the listing is behind. Leaving early (on
        // a failure, or called off) stops the listing, and waits for it where it must.
        ListingThread lister(job, mayLeave);
        // Every batch, in the order listed, until the list has been handed over; then each goes
        // as soon as it is stored.
        std::vector<PathList> kept;
        bool handed = false;
        bool listed = false;     // every batch is in kept
        std::size_t rows = 0;    // the rows of every batch, once listed
        std::size_t stored = 0;  // the rows inserted so far
        auto cancelled = [progress, &handed] {
            return !handed && progress && progress->cancel.load(std::memory_order_relaxed);
        };
        // The listing's count and the call-off pass through here: the listing thread never
        // touches progress, which may be gone before it is.
        auto relay = [&] {
            if (!progress) return;
            progress->found.store(job->found.load(std::memory_order_relaxed), std::memory_order_relaxed);
            if (cancelled()) job->stop.store(true);
        };
        // The next batch, or false once there is none or the build is called off; a listing
        // stuck in a call does not hold the call-off.
        auto nextBatch = [&](PathList& batch) {
            for (;;) {
                relay();
                if (cancelled()) return false;
                switch (batches.popFor(batch, std::chrono::milliseconds(20))) {
                    case PathBatches::Popped::Batch:
                        return true;
                    case PathBatches::Popped::Closed:
                        return false;
                    case PathBatches::Popped::Waiting:
                        break;
                }
            }
        };
        // Once the listing is complete and the table is the build's, the list is known. It is
        // handed over as soon as the rest of the store is short (at most kBacklog rows, some
        // 50 ms): the caller may start on the list at once, and what it may have to wait for
        // in the library (and the memory the store still holds) stays small. The batches
        // stored before (all but the one going in) go at once, their memory back to the system.
        constexpr std::size_t kBacklog = 2 * PathBatches::kBatch;
        auto shortOfTheEnd = [&] {
            if (!listed && batches.complete()) {
                for (PathList more; batches.pop(more);) kept.push_back(std::move(more));
                for (const PathList& b : kept) rows += b.size();
                listed = true;
            }
            return listed && rows - stored <= kBacklog;
        };
        auto handOver = [&](std::size_t storedBatches) {
            for (PathList more; batches.pop(more);) kept.push_back(std::move(more));
            lister.end(false);  // it has closed the batches: it is leaving
            relay();
            if (cancelled()) throw BuildCancelled();  // the listing may have stopped short
            if (listing.failure) std::rethrow_exception(listing.failure);
            BuildResult list;
            list.trackcursor = mergedList(kept);
            for (int i = 0; i < markedFolders.size(); ++i) {
                const FolderScan& scan = listing.scans[static_cast<std::size_t>(i)];
                if (!scan.reason.isEmpty())
                    list.skipped.append({markedFolders[i], scan.reason});
                else
                    ++list.listedFolders;
                list.skippedFiles += scan.undecodable;
                list.otherCaseNames += scan.otherCase;
            }
            handed = true;
            handTo(std::move(list));
            for (std::size_t b = 0; b < storedBatches; ++b) kept[b] = PathList();
            giveBackMemory();
        };
        try {
            db.execute(Stmt::trackdel);
            db.execute(Stmt::historydel);
            for (std::size_t b = 0;; ++b) {
                if (b == kept.size()) {
                    PathList batch;
                    if (!nextBatch(batch)) break;
                    kept.push_back(std::move(batch));
                }
                for (std::size_t i = 0; i < kept[b].size() && !cancelled(); ++i) {
                    if (!handed && (i & 1023) == 0) {
                        relay();
                        if (shortOfTheEnd()) handOver(b);
                    }
                    const PathList& batch = kept[b];
                    // Sorted, the paths lie scattered in the batch's memory: fetch a few ahead.
                    if (i + 8 < batch.size()) batch.prefetch(i + 8);
                    db.executeUtf8(Stmt::trackins, batch.at(i));
                    ++stored;
                }
                if (handed) {
                    kept[b] = PathList();
                    giveBackMemory();
                }
            }
            if (cancelled()) {
                lister.end(true);
                throw BuildCancelled();  // the transaction is rolled back
            }
            lister.end(false);
            if (listing.failure) std::rethrow_exception(listing.failure);
            if (!handed) handOver(kept.size());
        } catch (const library::LibraryError&) {
            lister.end(true);
            // Keep what was stored before the failure, as if each insert had been committed alone.
            try {
                transaction.commit();
            } catch (const library::LibraryError&) {
            }
            throw;
        }
        transaction.commit();
    }
    // What the build used on the way (the batches, the engine's page cache) goes back to the
    // system: what stays is the packed list.
    db.releaseMemory();
    giveBackMemory();
    return result;
}

}  // namespace

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders, FolderSource& source,
                           BuildProgress* progress, const ListReady& ready) {
    // Not owned: the listing is always waited for.
    return build(db, markedFolders, std::shared_ptr<FolderSource>(std::shared_ptr<FolderSource>(), &source), false,
                 progress, ready);
}

BuildResult buildTrackList(library::LibraryDb& db, const QStringList& markedFolders,
                           std::shared_ptr<FolderSource> source, BuildProgress* progress, const ListReady& ready) {
    return build(db, markedFolders, std::move(source), true, progress, ready);
}

}  // namespace playback
