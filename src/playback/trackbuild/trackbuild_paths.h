#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

namespace playback {

// Full paths as UTF-8 in one block of memory (no string apiece). Filled by one thread, then
// handed over whole; never shared while it changes.
class PathList {
public:
    void add(std::string_view folder, std::string_view name);
    std::size_t size() const { return spans_.size(); }
    std::string_view at(std::size_t i) const { return {bytes_.data() + spans_[i].start, spans_[i].length}; }
    // A hint that path i will be read soon.
    void prefetch(std::size_t i) const {
#if defined(__GNUC__)
        __builtin_prefetch(bytes_.data() + spans_[i].start);
#else
        (void)i;
#endif
    }
    // Puts the paths in byte order, the order of the sorted read.
    void sort();

private:
    struct Span {
        std::uint64_t start;
        std::uint32_t length;
    };
    std::vector<char> bytes_;
    std::vector<Span> spans_;
};

// Batches of sorted paths passed from the listing thread to the thread that inserts them.
// Rows that go in as long sorted runs make the engine's sort at the sorted read far cheaper,
// and the inserts need not wait for the whole listing.
class PathBatches {
public:
    static constexpr std::size_t kBatch = 16384;

    void push(PathList batch);
    // No more batches after last (when it holds any): both at once, so that whoever takes the
    // last batch knows that it is the last.
    void close(PathList last = PathList());
    // Waits for the next batch; false once closed and empty.
    bool pop(PathList& batch);
    enum class Popped { Batch, Closed, Waiting };
    // The same, waiting at most for the given time.
    Popped popFor(PathList& batch, std::chrono::milliseconds wait);
    // Every batch has been pushed (some may still wait to be taken).
    bool complete();
    // The same, waiting at most for the given time.
    bool completeWithin(std::chrono::milliseconds wait);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PathList> batches_;
    bool closed_ = false;
};

}  // namespace playback
