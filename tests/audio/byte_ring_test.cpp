// The FIFO's bytes: a buffer that wraps round, with places counted in bytes ever written, so
// that what was read can be read again until writing comes round over it.
#include "audio/byte_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using audio::ByteRing;
using audio::SharedByteRing;

namespace {

std::vector<quint8> readOut(ByteRing& ring, size_t n) {
    std::vector<quint8> out(n);
    ring.read(out.data(), n);
    return out;
}

std::vector<quint8> counting(quint8 from, size_t n) {
    std::vector<quint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = quint8(from + i);
    return v;
}

}  // namespace

TEST(ByteRing, WhatIsReadComesOutAsItWentInAcrossTheEdge) {
    // Kept as full as the pieces allow, so that both ends cross the edge at every offset.
    for (const size_t piece : {size_t(1), size_t(3), size_t(5), size_t(8)}) {
        SCOPED_TRACE(piece);
        ByteRing ring;
        ring.reset(8);
        quint8 written = 0;
        quint8 read = 0;
        for (int round = 0; round < 40; ++round) {
            while (ring.room() >= piece) {
                const std::vector<quint8> in = counting(written, piece);
                ring.write(in.data(), piece);
                written = quint8(written + piece);
            }
            EXPECT_EQ(ring.queued() + ring.room(), ring.capacity());
            EXPECT_EQ(readOut(ring, piece), counting(read, piece)) << "round " << round;
            read = quint8(read + piece);
        }
        EXPECT_EQ(ring.readAt() % 256, read);
        EXPECT_EQ(ring.writeAt() % 256, written);
        EXPECT_EQ(ring.writeAt() - ring.readAt(), ring.queued());
    }
}

TEST(ByteRing, ReadBytesComeAgainUntilWritingComesRoundOverThem) {
    ByteRing ring;
    ring.reset(8);
    const std::vector<quint8> first = counting(0, 6);
    ring.write(first.data(), first.size());
    EXPECT_EQ(readOut(ring, 4), counting(0, 4));

    // Dropping what is queued never drops what was read already.
    ring.dropFrom(2);
    EXPECT_EQ(ring.writeAt(), 4u);
    EXPECT_EQ(ring.queued(), 0u);

    // Nothing written over yet: everything written can be read again.
    EXPECT_EQ(ring.oldestKept(), 0u);
    ring.rewindTo(ring.oldestKept());
    EXPECT_EQ(readOut(ring, 4), counting(0, 4));

    // Seven more bytes wrap round over the first three.
    const std::vector<quint8> more = counting(100, 7);
    ring.write(more.data(), more.size());
    EXPECT_EQ(ring.writeAt(), 11u);
    EXPECT_EQ(ring.oldestKept(), 3u);
    ring.rewindTo(ring.oldestKept());
    EXPECT_EQ(readOut(ring, 8), (std::vector<quint8>{3, 100, 101, 102, 103, 104, 105, 106}));

    // A reset starts the places from 0 again, empty.
    ring.reset(4);
    EXPECT_EQ(ring.writeAt(), 0u);
    EXPECT_EQ(ring.readAt(), 0u);
    EXPECT_EQ(ring.room(), 4u);
}

TEST(SharedByteRing, BytesCrossFromOneThreadToAnotherWholeAndInOrder) {
    // Pieces of sizes that share no factor with the ring's, so that both ends cross its edge at
    // every offset while the other side runs.
    constexpr size_t kTotal = 3'000'000;
    SharedByteRing ring;
    ring.reset(1000);
    std::thread producer([&ring] {
        size_t sent = 0;
        size_t piece = 1;
        std::vector<quint8> buf(ring.capacity());
        while (sent < kTotal) {
            const size_t n = std::min({piece, ring.room(), kTotal - sent});
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (size_t i = 0; i < n; ++i) buf[i] = quint8((sent + i) % 251);
            ring.write(buf.data(), n);
            sent += n;
            piece = piece % 997 + 7;
        }
    });
    size_t got = 0;
    size_t piece = 3;
    size_t wrong = 0;
    std::vector<quint8> out(ring.capacity());
    while (got < kTotal) {
        // Whole pieces only, so that reads too cross the edge wherever it falls.
        const size_t want = std::min(piece, kTotal - got);
        if (ring.queued() < want) {
            std::this_thread::yield();
            continue;
        }
        const size_t n = ring.read(out.data(), want);
        for (size_t i = 0; i < n; ++i)
            if (out[i] != quint8((got + i) % 251)) ++wrong;
        got += n;
        piece = piece % 613 + 11;
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.readAt(), kTotal);
    EXPECT_EQ(ring.queued(), 0u);
}

TEST(SharedByteRing, DroppingNeverTakesWhatWasReadAndTheNextByteReadIsTheNextWritten) {
    SharedByteRing ring;
    ring.reset(8);
    const std::vector<quint8> first = counting(0, 6);
    ring.write(first.data(), first.size());
    std::vector<quint8> out(8);
    // A read takes only what is there.
    ASSERT_EQ(ring.read(out.data(), 4), 4u);
    EXPECT_EQ(std::vector<quint8>(out.begin(), out.begin() + 4), counting(0, 4));

    // Dropped from before what was read: only the unread bytes go.
    ring.dropFrom(2);
    EXPECT_EQ(ring.writeAt(), 4u);
    EXPECT_EQ(ring.queued(), 0u);
    EXPECT_EQ(ring.room(), 8u);

    // Dropped from inside what is queued: the bytes before stay, those after go.
    const std::vector<quint8> more = counting(10, 4);
    ring.write(more.data(), more.size());
    ring.dropFrom(6);
    ASSERT_EQ(ring.read(out.data(), 8), 2u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 11);

    // Skipped: what was queued is never read, and what is written next comes next, across the edge.
    const std::vector<quint8> skipped = counting(50, 5);
    ring.write(skipped.data(), skipped.size());
    ring.skipAll();
    EXPECT_EQ(ring.queued(), 0u);
    EXPECT_EQ(ring.readAt(), 11u);
    const std::vector<quint8> next = counting(200, 7);
    ring.write(next.data(), next.size());
    ASSERT_EQ(ring.read(out.data(), 8), 7u);
    EXPECT_EQ(std::vector<quint8>(out.begin(), out.begin() + 7), next);
}
