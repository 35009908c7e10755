/*
 * Builds arrays of plain data in an arena, where nothing is freed one by one. A parse pushes items
 * into a ScratchList, which starts in its own inline storage and moves to arena blocks when full;
 * to_span then makes the lasting copy.
 */
#pragma once
// Arena allocation helpers for the selector model, and the scratch list a parse collects into:
// a few items inline, spilling into the arena, then copied into an exactly sized span.

#include <cstring>
#include <new>
#include <type_traits>

#include "base/allocator.h"
#include "base/panic.h"
#include "css/selectors/selector.h"

namespace kiv::css {

template <class T>
T* arena_array(Allocator arena, uint32_t count)
{
    // Items are moved by memcpy and their destructors are not run, so T must permit both.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count == 0)
        return nullptr;
    void* memory = arena.alloc(sizeof(T) * count, 3);
    if (!memory)
        out_of_memory();
    return static_cast<T*>(memory);
}

template <class T>
ArenaSpan<T> arena_copy(Allocator arena, const T* items, uint32_t count)
{
    T* out = arena_array<T>(arena, count);
    // An empty copy has a null destination, which memcpy must not be given.
    if (count)
        std::memcpy(static_cast<void*>(out), items, sizeof(T) * count);
    return {out, count};
}

template <class T>
const T* arena_new(Allocator arena, const T& value)
{
    T* out = arena_array<T>(arena, 1);
    std::memcpy(static_cast<void*>(out), &value, sizeof(T));
    return out;
}

std::string_view arena_text(Allocator arena, std::string_view text);

template <class T, uint32_t inline_capacity>
class ScratchList {
public:
    explicit ScratchList(Allocator arena)
        : m_arena(arena)
    {
    }
    // Copying is barred because m_items may point into this object's own storage.
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    void push(const T& item)
    {
        if (m_size == m_capacity)
            grow();
        std::memcpy(static_cast<void*>(m_items + m_size), &item, sizeof(T));
        m_size++;
    }
    // Pushing first makes room: adding a to [b, c] gives [b, c, a], the shift gives [b, b, c], and
    // the last write gives [a, b, c].
    void insert_front(const T& item)
    {
        push(item);
        std::memmove(static_cast<void*>(m_items + 1), m_items, sizeof(T) * (m_size - 1));
        std::memcpy(static_cast<void*>(m_items), &item, sizeof(T));
    }
    T& operator[](uint32_t index) { return m_items[index]; }
    uint32_t size() const { return m_size; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_size; }
    // Later pushes do not affect the returned span.
    ArenaSpan<T> to_span() const { return arena_copy(m_arena, m_items, m_size); }

private:
    // Relies on a nonzero inline capacity, since doubling zero would add no room.
    void grow()
    {
        // The old block stays in the arena until the arena goes; doubling bounds the waste.
        uint32_t capacity = m_capacity * 2;
        T* items = arena_array<T>(m_arena, capacity);
        std::memcpy(static_cast<void*>(items), m_items, sizeof(T) * m_size);
        m_items = items;
        m_capacity = capacity;
    }

    Allocator m_arena;
    alignas(T) unsigned char m_storage[sizeof(T) * inline_capacity];
    T* m_items = reinterpret_cast<T*>(m_storage);
    uint32_t m_size = 0;
    uint32_t m_capacity = inline_capacity;
};

}
