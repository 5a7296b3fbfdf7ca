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

void SharedByteRing::reset(size_t capacity) {
    ring_.assign(capacity, 0);
    written_.store(0);
    read_.store(0);
}

void SharedByteRing::write(const quint8* data, size_t n) {
    if (n == 0) return;
    const quint64 at = written_.load(std::memory_order_relaxed);
    const size_t cap = ring_.size();
    const size_t tail = size_t(at % cap);
    const size_t first = std::min(n, cap - tail);
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, n - first);
    // The bytes are in before the consumer can see them counted.
    written_.store(at + n, std::memory_order_release);
}

size_t SharedByteRing::read(quint8* out, size_t n) {
    const quint64 at = read_.load(std::memory_order_relaxed);
    n = std::min(n, size_t(written_.load(std::memory_order_acquire) - at));
    if (n == 0) return 0;
    const size_t cap = ring_.size();
    const size_t head = size_t(at % cap);
    const size_t first = std::min(n, cap - head);
    std::memcpy(out, ring_.data() + head, first);
    std::memcpy(out + first, ring_.data(), n - first);
    // Copied out before the producer may write over them.
    read_.store(at + n, std::memory_order_release);
    return n;
}

void SharedByteRing::dropFrom(quint64 from) {
    written_.store(std::max(from, read_.load(std::memory_order_acquire)), std::memory_order_release);
}

}  // namespace audio
