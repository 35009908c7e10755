#pragma once
// A list with a 32-bit length whose storage comes from a given allocator heap; it has no release of
// its own, the heap reclaims the storage wholesale. The 32-bit fields keep the records that embed
// these lists small.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

template<typename T>
struct BabyVec {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved by reallocation");
    static constexpr uint32_t max_capacity = 4294967295u;

    T* items = nullptr;
    mi_heap_t* allocator = nullptr;
    uint32_t len = 0;
    uint32_t capacity = 0;

    // The capacity `grow` picks: the larger of the minimum and twice the current one, at least 4,
    // at most 2^32 - 1. A minimum above 32 bits stops the process.
    static uint32_t grown_capacity(uint32_t current, uint64_t minimum)
    {
        if (minimum > max_capacity)
            panic_with_message("BabyVec capacity overflow");
        uint64_t wanted = uint64_t(current) * 2;
        if (wanted < minimum)
            wanted = minimum;
        if (wanted < 4)
            wanted = 4;
        return wanted > max_capacity ? max_capacity : static_cast<uint32_t>(wanted);
    }

    void grow(uint64_t minimum) { realloc_exact(grown_capacity(capacity, minimum)); }

    // Reallocates within the heap (a fresh allocation when the capacity was 0) to `new_capacity` items.
    void realloc_exact(uint32_t new_capacity)
    {
        void* block = capacity == 0
            ? mi_heap_malloc_aligned(allocator, size_t(new_capacity) * sizeof(T), alignof(T))
            : mi_heap_realloc_aligned(allocator, items, size_t(new_capacity) * sizeof(T), alignof(T));
        if (!block)
            out_of_memory();
        items = static_cast<T*>(block);
        capacity = new_capacity;
        if (len > capacity)
            len = capacity;
    }

    void append(const T& item)
    {
        if (len == capacity)
            grow(uint64_t(len) + 1);
        items[len++] = item;
    }

    void append_bytes(std::string_view bytes) requires(sizeof(T) == 1)
    {
        if (uint64_t(len) + bytes.size() > capacity)
            grow(uint64_t(len) + bytes.size());
        if (!bytes.empty())
            std::memcpy(items + len, bytes.data(), bytes.size());
        len += static_cast<uint32_t>(bytes.size());
    }

    T* begin() { return items; }
    T* end() { return items + len; }
    T& operator[](uint32_t i) { return items[i]; }
};

} // namespace kiv
