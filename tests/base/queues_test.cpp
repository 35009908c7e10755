/*
 * Exercises two ring buffers, the growing LinearFifo and the 16-slot FixedRing16, mostly by moving
 * the head forward and then writing until the contents wrap past the end of the storage. The tests
 * check order, capacity and head position, because wrapping, growing and realigning must not
 * change what a reader sees. Bulk writes go through writable_with_size, a copy into the returned
 * room, and then update, which makes the bytes part of the queue.
 */
#include "base/linear_fifo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kiv;

namespace {

struct Entry {
    uint64_t a, b, c; // 24 bytes, as the reply queues store
};

// Reads until read_item comes back empty, so the queue holds nothing afterwards.
template<typename T>
std::vector<T> drain(LinearFifo<T>& fifo)
{
    std::vector<T> out;
    while (auto item = fifo.read_item())
        out.push_back(*item);
    return out;
}

} // namespace

TEST(LinearFifo, GrowsWhenFullAndKeepsOrderAcrossTheWrap)
{
    LinearFifo<int> fifo;
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(fifo.write_item(i));
    EXPECT_EQ(fifo.capacity(), 4u);
    // Make head 3 with a full queue: consume three, add three (wrapping).
    fifo.discard(3);
    for (int i = 4; i < 7; i++)
        fifo.write_item(i);
    EXPECT_EQ(fifo.head(), 3u);
    EXPECT_EQ(fifo.count(), 4u);
    // The queue is full with its head at slot 3, so this write must grow it. Growing also
    // straightens the contents, which puts the head back at 0.
    ASSERT_TRUE(fifo.write_item(7));
    EXPECT_EQ(fifo.capacity(), 8u);
    EXPECT_EQ(fifo.head(), 0u);
    EXPECT_EQ(drain(fifo), (std::vector<int> {3, 4, 5, 6, 7}));
}

TEST(LinearFifo, FirstGrowthIsOneThenDoubles)
{
    LinearFifo<Entry> fifo;
    fifo.write_item({1, 2, 3});
    EXPECT_EQ(fifo.capacity(), 1u);
    fifo.write_item({4, 5, 6});
    EXPECT_EQ(fifo.capacity(), 2u);
    fifo.write_item({7, 8, 9});
    EXPECT_EQ(fifo.capacity(), 4u);
    EXPECT_EQ(fifo.read_item()->c, 3u);
}

TEST(LinearFifo, ReadableSliceStopsAtTheEndOfTheBuffer)
{
    LinearFifo<int> fifo;
    for (int i = 0; i < 8; i++)
        fifo.write_item(i);
    fifo.discard(6);
    for (int i = 8; i < 12; i++)
        fifo.write_item(i);
    // Items 6 and 7 sit in the last two of eight slots and 8 to 11 in the first four. One slice
    // cannot span both, so a reader takes a slice, discards its length and asks again.
    auto first = fifo.readable_slice();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], 6);
    EXPECT_EQ(first[1], 7);
    fifo.discard(first.size());
    auto second = fifo.readable_slice();
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0], 8);
    EXPECT_EQ(second[3], 11);
}

TEST(LinearFifo, RealignRotatesThroughTheStackChunk)
{
    // A wrapped byte queue larger than the 2 KiB chunk, so the rotation takes several rounds.
    LinearFifo<uint8_t> fifo;
    for (int i = 0; i < 8192; i++)
        fifo.write_item(static_cast<uint8_t>(i));
    fifo.discard(5000);
    for (int i = 0; i < 4000; i++)
        fifo.write_item(static_cast<uint8_t>(i * 3));
    fifo.realign();
    EXPECT_EQ(fifo.head(), 0u);
    auto all = fifo.readable_slice();
    ASSERT_EQ(all.size(), 7192u);
    // The 3192 bytes left from the first fill come first. Values are kept modulo 256, so the byte
    // at index 0 is 5000 mod 256, or 136.
    for (size_t i = 0; i < 3192; i++)
        ASSERT_EQ(all[i], static_cast<uint8_t>(5000 + i)) << i;
    for (size_t i = 0; i < 4000; i++)
        ASSERT_EQ(all[3192 + i], static_cast<uint8_t>(i * 3)) << i;
}

TEST(LinearFifo, WritableWithSizeGrowsByteQueueToPowerOfTwo)
{
    LinearFifo<char> fifo;
    auto room = fifo.writable_with_size(5);
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(fifo.capacity(), 8u);
    std::memcpy(room->data(), "hello", 5);
    fifo.update(5);
    fifo.discard(3); // head 3, "lo"
    // Two bytes are stored and 13 more are wanted; 15 does not fit in 8, so the capacity becomes
    // 16.
    auto more = fifo.writable_with_size(13);
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(fifo.capacity(), 16u);
    std::memcpy(more->data(), " world, again", 13);
    fifo.update(13);
    auto data = fifo.readable_slice();
    EXPECT_EQ(std::string_view(data.data(), data.size()), "lo world, again");
    // Added to the 15 stored bytes, this size would overflow size_t, so the answer is an empty
    // optional.
    EXPECT_FALSE(fifo.writable_with_size(SIZE_MAX).has_value());
}

TEST(LinearFifo, WritableWithSizeRealignsAWrappedQueue)
{
    LinearFifo<char> fifo;
    auto room = fifo.writable_with_size(8);
    std::memcpy(room->data(), "abcdefgh", 8);
    fifo.update(8);
    fifo.discard(6);
    // Two stored at the end; four free bytes would wrap, so the data moves to the start.
    auto more = fifo.writable_with_size(4);
    ASSERT_TRUE(more.has_value());
    // Two kept bytes plus four new ones fit in eight, so moving the data is enough and nothing
    // grows.
    EXPECT_EQ(fifo.capacity(), 8u);
    EXPECT_EQ(fifo.head(), 0u);
    std::memcpy(more->data(), "ijkl", 4);
    fifo.update(4);
    auto data = fifo.readable_slice();
    EXPECT_EQ(std::string_view(data.data(), data.size()), "ghijkl");
}

TEST(FixedRing16, RemoveAtKeepsOrderAcrossTheWrap)
{
    FixedRing16<int> ring;
    for (int i = 0; i < 16; i++)
        ring.push(i);
    EXPECT_FALSE(ring.push(99));
    for (int i = 0; i < 12; i++)
        ring.remove_at(0); // head 12
    for (int i = 16; i < 22; i++)
        ring.push(i); // wraps: 12..15 then 16..21
    // Positions count from the head, not from the start of the storage: 12 is at 0 and 13 at 1.
    ring.remove_at(1); // drops 13
    std::vector<int> got;
    for (size_t i = 0; i < ring.count(); i++)
        got.push_back(ring.at(i));
    EXPECT_EQ(got, (std::vector<int> {12, 14, 15, 16, 17, 18, 19, 20, 21}));
    ring.remove_at(ring.count() - 1);
    EXPECT_EQ(ring.at(ring.count() - 1), 20);
}

namespace {
// An element that counts how many of its kind are alive, like an entry holding a handle.
struct Counted {
    static inline int alive = 0;
    int value;
    explicit Counted(int v) : value(v) { alive++; }
    // The moved-from object still runs its destructor, so the new one must be counted too.
    // Declaring this also removes the copy constructor, so the queue has to move its elements.
    Counted(Counted&& o) noexcept : value(o.value) { alive++; }
    // Assignment neither creates nor ends an object, so the count stays as it is.
    Counted& operator=(Counted&&) = default;
    ~Counted() { alive--; }
};
} // namespace

TEST(LinearFifo, ElementsAreReleasedWhenReadDiscardedOrLeftOver)
{
    {
        LinearFifo<Counted> fifo;
        for (int i = 0; i < 5; i++)
            fifo.write_item(Counted(i));
        EXPECT_EQ(Counted::alive, 5);
        // The element handed back is a temporary that ends with this statement, which leaves the
        // four still queued.
        EXPECT_EQ(fifo.read_item()->value, 0);
        EXPECT_EQ(Counted::alive, 4);
        fifo.discard(2);
        EXPECT_EQ(Counted::alive, 2);
    }
    // Two elements were still queued when the block closed, so the queue's destructor has to end
    // them.
    EXPECT_EQ(Counted::alive, 0);
}
