#include "library/history_index.h"

#include <algorithm>
#include <limits>

namespace library {

void HistoryIndex::forget() {
    has_.clear();
    has_.shrink_to_fit();
    size_ = 0;
    known_ = false;
}

void HistoryIndex::startEmpty(int limit) {
    forget();
    limit_ = std::max(limit, 0);
    known_ = true;
}

void HistoryIndex::addText(std::string_view text) {
    // Only plain decimal without sign or leading zero is what a probe of a number binds.
    if (text.empty() || text.size() > 10 || text[0] == '0') return;
    long long k = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return;
        k = k * 10 + (c - '0');
    }
    if (k <= std::numeric_limits<int>::max()) add(static_cast<int>(k));
}

void HistoryIndex::add(int k) {
    if (k <= 0 || k > limit_) return;
    const auto at = static_cast<std::size_t>(k);
    if (at >= has_.size()) has_.resize(std::min(std::max(at + 1, has_.size() * 2), std::size_t(limit_) + 1));
    if (!has_[at]) ++size_;
    has_[at] = true;
}

}  // namespace library
