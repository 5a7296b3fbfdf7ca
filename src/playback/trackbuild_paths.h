#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace playback {

// The full paths a build found, as UTF-8 in one block of memory (no string apiece).
// Filled by one thread, then handed over whole; never shared while it changes.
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

    // Puts the paths in byte order (the order of the sorted read), on up to `threads` threads.
    // Rows stored in the order they will be read back make the engine's sort far cheaper.
    void sort(unsigned threads);

private:
    struct Span {
        std::uint64_t start;
        std::uint32_t length;
    };
    std::vector<char> bytes_;
    std::vector<Span> spans_;
};

}  // namespace playback
