#pragma once
// First-in, first-out queues on a ring buffer: LinearFifo grows its capacity by powers of two;
// FixedRing16 holds at most 16 elements. Elements are moved with memcpy, so T must be trivially
// relocatable (the element kinds in use: byte queues, 16-byte ring entries, 24-byte records).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

template<typename T>
class LinearFifo {
public:
    LinearFifo() = default;
    LinearFifo(const LinearFifo&) = delete;
    LinearFifo& operator=(const LinearFifo&) = delete;
    LinearFifo(LinearFifo&& other) noexcept
        : buf_(std::exchange(other.buf_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
          head_(std::exchange(other.head_, 0)), count_(std::exchange(other.count_, 0))
    {
    }
    ~LinearFifo()
    {
        discard(count_);
        if (buf_)
            mi_free(buf_);
    }

    size_t count() const { return count_; }
    size_t capacity() const { return capacity_; }
    size_t head() const { return head_; }
    bool empty() const { return count_ == 0; }
    T& at(size_t i) { return buf_[(head_ + i) & (capacity_ - 1)]; }

    // Appends one element, growing the buffer when full. False (overflow) when the capacity cannot
    // grow; the item is then dropped, and its destructor releases what it holds.
    bool write_item(T item)
    {
        if (count_ == capacity_) {
            if (capacity_ > max_count / 2 && capacity_ != 0)
                return false;
            realign();
            grow_to(next_power_of_two_above(count_));
        }
        new (&buf_[(head_ + count_) & (capacity_ - 1)]) T(std::move(item));
        count_++;
        return true;
    }

    // The first contiguous run of stored elements.
    std::span<T> readable_slice()
    {
        if (count_ == 0)
            return {};
        const size_t to_end = capacity_ - head_;
        return {buf_ + head_, count_ < to_end ? count_ : to_end};
    }

    // Drops the n oldest elements.
    void discard(size_t n)
    {
        if (n > count_)
            panic_with_message("LinearFifo::discard past the stored elements");
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (size_t i = 0; i < n; i++)
                at(i).~T();
        }
        count_ -= n;
        head_ = count_ == 0 ? 0 : (head_ + n) & (capacity_ - 1);
    }

    std::optional<T> read_item()
    {
        if (count_ == 0)
            return std::nullopt;
        T item = std::move(buf_[head_]);
        discard(1);
        return item;
    }

    // Room for n more elements right after the stored ones, as one contiguous region; `update`
    // adds what the caller wrote. None when count + n overflows.
    std::optional<std::span<T>> writable_with_size(size_t n)
    {
        if (capacity_ - count_ < n) {
            if (n > max_count - count_)
                return std::nullopt;
            realign();
            grow_to(power_of_two_at_least(count_ + n));
        }
        if (head_ + count_ > capacity_ || capacity_ - (head_ + count_) < n)
            realign();
        return std::span<T>(buf_ + head_ + count_, n);
    }
    void update(size_t n) { count_ += n; }

    // Moves the stored elements to the start of the buffer.
    void realign()
    {
        if (head_ == 0 || capacity_ == 0)
            return;
        if (capacity_ - head_ >= count_) {
            std::memmove(static_cast<void*>(buf_), buf_ + head_, count_ * sizeof(T));
        } else {
            // Rotate left by head positions through a 2 KiB stack chunk.
            constexpr size_t chunk_elems = sizeof(T) >= 2048 ? 1 : 2048 / sizeof(T);
            alignas(T) unsigned char chunk[chunk_elems * sizeof(T)];
            size_t left = head_;
            while (left > 0) {
                const size_t k = left < chunk_elems ? left : chunk_elems;
                std::memcpy(chunk, buf_, k * sizeof(T));
                std::memmove(static_cast<void*>(buf_), buf_ + k, (capacity_ - k) * sizeof(T));
                std::memcpy(static_cast<void*>(buf_ + capacity_ - k), chunk, k * sizeof(T));
                left -= k;
            }
        }
        head_ = 0;
    }

private:
    static constexpr size_t max_count = std::numeric_limits<size_t>::max() / sizeof(T);

    static size_t next_power_of_two_above(size_t n)
    {
        size_t p = 1;
        while (p <= n)
            p <<= 1;
        return p;
    }
    static size_t power_of_two_at_least(size_t n)
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }
    // Called with the data realigned (head 0).
    void grow_to(size_t capacity)
    {
        T* grown = static_cast<T*>(mi_malloc(capacity * sizeof(T)));
        if (!grown)
            out_of_memory();
        if (count_)
            std::memcpy(static_cast<void*>(grown), buf_, count_ * sizeof(T));
        if (buf_)
            mi_free(buf_);
        buf_ = grown;
        capacity_ = capacity;
    }

    T* buf_ = nullptr;
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t count_ = 0;
};

template<typename T>
class FixedRing16 {
public:
    static constexpr size_t slots = 16;

    size_t count() const { return count_; }
    bool full() const { return count_ == slots; }
    // Logical position i (0 is the oldest).
    T& at(size_t i) { return items_[(head_ + i) % slots]; }

    bool push(T item)
    {
        if (full())
            return false;
        items_[(head_ + count_) % slots] = std::move(item);
        count_++;
        return true;
    }

    void remove_at(size_t index)
    {
        if (index >= count_)
            panic_with_message("FixedRing16::remove_at past the stored elements");
        if (index == 0) {
            head_ = static_cast<uint8_t>((head_ + 1) % slots);
            count_--;
            return;
        }
        for (size_t i = index; i + 1 < count_; i++)
            at(i) = std::move(at(i + 1));
        count_--;
    }

private:
    T items_[slots] {};
    uint8_t head_ = 0;
    uint8_t count_ = 0;
};

} // namespace kiv
