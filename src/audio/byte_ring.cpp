#include "audio/byte_ring.h"

#include <cstring>

namespace audio {

void ByteRing::reset(size_t capacity) {
    ring_.assign(capacity, 0);
    written_ = read_ = 0;
}

void ByteRing::write(const quint8* data, size_t n) {
    if (n == 0) return;
    const size_t cap = ring_.size();
    const size_t tail = size_t(written_ % cap);
    const size_t first = std::min(n, cap - tail);
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, n - first);
    written_ += n;
}

void ByteRing::read(quint8* out, size_t n) {
    if (n == 0) return;
    const size_t cap = ring_.size();
    const size_t head = size_t(read_ % cap);
    const size_t first = std::min(n, cap - head);
    std::memcpy(out, ring_.data() + head, first);
    std::memcpy(out + first, ring_.data(), n - first);
    read_ += n;
}

}  // namespace audio
