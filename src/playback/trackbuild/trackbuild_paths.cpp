#include "playback/trackbuild/trackbuild_paths.h"

#include <algorithm>

namespace playback {

void PathList::add(std::string_view folder, std::string_view name) {
    spans_.push_back({bytes_.size(), static_cast<std::uint32_t>(folder.size() + name.size())});
    bytes_.insert(bytes_.end(), folder.begin(), folder.end());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
}

void PathList::sort() {
    const char* base = bytes_.data();
    // Byte order, shorter first on a tie: the engine's binary comparison.
    std::sort(spans_.begin(), spans_.end(), [base](const Span& a, const Span& b) {
        return std::string_view(base + a.start, a.length) < std::string_view(base + b.start, b.length);
    });
}

void PathBatches::push(PathList batch) {
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(batch));
    }
    ready_.notify_one();
}

void PathBatches::close(PathList last) {
    {
        std::lock_guard lock(mutex_);
        if (last.size()) batches_.push_back(std::move(last));
        closed_ = true;
    }
    ready_.notify_one();
}

bool PathBatches::complete() {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool PathBatches::completeWithin(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, wait, [&] { return closed_; });
}

bool PathBatches::pop(PathList& batch) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    return true;
}

PathBatches::Popped PathBatches::popFor(PathList& batch, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, wait, [&] { return closed_ || !batches_.empty(); })) return Popped::Waiting;
    if (batches_.empty()) return Popped::Closed;
    batch = std::move(batches_.front());
    batches_.pop_front();
    return Popped::Batch;
}

}  // namespace playback
