#pragma once
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace audio {

// Bytes in a buffer of fixed size that wraps round. Places in it are stream coordinates:
// bytes ever written, so a place keeps its number however often the buffer wraps, and what
// was read stays in the buffer (and can be read again) until writing comes round over it.
//
// Not thread-safe: SoundFifo calls it under its lock.
class ByteRing {
public:
    // Empties it and gives it room for `capacity` bytes; both places go back to 0.
    void reset(size_t capacity);
    size_t capacity() const { return ring_.size(); }

    // Where the next byte written goes, and where the next byte read comes from.
    quint64 writeAt() const { return written_; }
    quint64 readAt() const { return read_; }
    // Bytes written and not yet read, and the room left for more.
    size_t queued() const { return size_t(written_ - read_); }
    size_t room() const { return ring_.size() - queued(); }

    // Copies n bytes in behind what is queued; n is at most room().
    void write(const quint8* data, size_t n);
    // Copies out the first n bytes queued; n is at most queued().
    void read(quint8* out, size_t n);

    // Drops what is queued from stream byte `from` on (never what was read already).
    void dropFrom(quint64 from) { written_ = std::max(from, read_); }
    // The earliest byte still in the buffer: as far back as rewindTo() can go.
    quint64 oldestKept() const { return written_ > ring_.size() ? written_ - ring_.size() : 0; }
    // Reads again from stream byte `from`, between oldestKept() and readAt().
    void rewindTo(quint64 from) { read_ = from; }

private:
    std::vector<quint8> ring_;
    quint64 written_ = 0;  // bytes ever written
    quint64 read_ = 0;     // bytes ever read
};

// Bytes handed from one thread to another through a buffer of fixed size that wraps round,
// without a lock: one thread writes (the producer), one reads (the consumer), and neither
// ever waits for the other. Places are stream coordinates, as in ByteRing.
//
// reset() and dropFrom() are for when the other side is held off (before it starts, or while
// it waits for the call to return); every other call belongs to one side as marked.
class SharedByteRing {
public:
    void reset(size_t capacity);
    size_t capacity() const { return ring_.size(); }

    // Producer: the room left, and copies n bytes (at most room()) in behind what is queued.
    size_t room() const {
        return ring_.size() - size_t(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    void write(const quint8* data, size_t n);
    quint64 writeAt() const { return written_.load(std::memory_order_acquire); }

    // Consumer: what is queued, and copies out up to n bytes of it; returns how many.
    size_t queued() const {
        return size_t(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
    }
    size_t read(quint8* out, size_t n);
    quint64 readAt() const { return read_.load(std::memory_order_acquire); }
    // Consumer: drops everything queued; the next byte read is the next one written.
    void skipAll() { read_.store(written_.load(std::memory_order_acquire), std::memory_order_release); }

    // Drops what is queued from stream byte `from` on (never what was read already).
    void dropFrom(quint64 from);

private:
    std::vector<quint8> ring_;
    std::atomic<quint64> written_{0};  // bytes ever written: stored by the producer
    std::atomic<quint64> read_{0};     // bytes ever read: stored by the consumer
};

}  // namespace audio
