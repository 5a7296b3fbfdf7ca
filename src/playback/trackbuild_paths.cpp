#include "playback/trackbuild_paths.h"

#include <algorithm>
#include <thread>

namespace playback {

void PathList::add(std::string_view folder, std::string_view name) {
    spans_.push_back({bytes_.size(), static_cast<std::uint32_t>(folder.size() + name.size())});
    bytes_.insert(bytes_.end(), folder.begin(), folder.end());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
}

void PathList::sort(unsigned threads) {
    const char* base = bytes_.data();
    // Byte order, shorter first on a tie: what the engine's binary comparison gives.
    auto less = [base](const Span& a, const Span& b) {
        return std::string_view(base + a.start, a.length) < std::string_view(base + b.start, b.length);
    };
    const std::size_t n = spans_.size();
    const std::size_t parts = std::clamp<std::size_t>(std::min<std::size_t>(threads, n / 16384), 1, 16);
    if (parts == 1) {
        std::sort(spans_.begin(), spans_.end(), less);
        return;
    }
    // Sort equal parts side by side, then merge neighbours pairwise, also side by side.
    std::vector<std::size_t> bounds;
    for (std::size_t p = 0; p <= parts; ++p) bounds.push_back(n * p / parts);
    {
        std::vector<std::jthread> workers;
        for (std::size_t p = 0; p < parts; ++p)
            workers.emplace_back(
                [&, p] { std::sort(spans_.begin() + bounds[p], spans_.begin() + bounds[p + 1], less); });
    }
    std::vector<Span> merged(n);
    while (bounds.size() > 2) {
        std::vector<std::size_t> next;
        {
            std::vector<std::jthread> workers;
            for (std::size_t p = 0; p + 1 < bounds.size(); p += 2) {
                next.push_back(bounds[p]);
                if (p + 2 >= bounds.size()) {  // an odd part out: carried over as it is
                    std::copy(spans_.begin() + bounds[p], spans_.begin() + bounds[p + 1], merged.begin() + bounds[p]);
                    continue;
                }
                workers.emplace_back([&, p] {
                    std::merge(spans_.begin() + bounds[p], spans_.begin() + bounds[p + 1],
                               spans_.begin() + bounds[p + 1], spans_.begin() + bounds[p + 2],
                               merged.begin() + bounds[p], less);
                });
            }
        }
        next.push_back(n);
        spans_.swap(merged);
        bounds.swap(next);
    }
}

}  // namespace playback
