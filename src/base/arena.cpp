/*
 * Manages the life of one mimalloc heap per arena. Construction and reset share a creation helper
 * that ends the process on failure, so neither returns without a heap. A move leaves the source's
 * heap null, which the destructor and move assignment check for. Destroying a heap leaves pointers
 * to its blocks dangling.
 */
#include "base/arena.h"

#include "base/panic.h"

#include <mimalloc.h>

namespace kiv {

namespace {

mi_heap_t* new_heap()
{
    mi_heap_t* heap = mi_heap_new();
    if (!heap)
        out_of_memory();
    return heap;
}

}

Arena::Arena() : m_heap(new_heap()) {}

Arena::~Arena()
{
    mi_heap_t* heap = m_heap;
    m_heap = nullptr;
    if (heap)
        mi_heap_destroy(heap);
}

Arena& Arena::operator=(Arena&& other) noexcept
{
    if (this != &other) {
        if (m_heap)
            mi_heap_destroy(m_heap);
        m_heap = other.m_heap;
        other.m_heap = nullptr;
    }
    return *this;
}

mi_heap_t* Arena::reset() { return reset(m_heap); }

mi_heap_t* Arena::reset(mi_heap_t*& slot)
{
    mi_heap_t* old = slot;
    slot = nullptr;
    if (old)
        mi_heap_destroy(old);
    slot = new_heap();
    return slot;
}

bool Arena::count_used_bytes(const mi_heap_t*, const mi_heap_area_t* area, void*, size_t, void* total)
{
    auto* sum = static_cast<uint64_t*>(total);
    uint64_t bytes;
    // For example, 3 used blocks of 64 bytes add 192.
    if (__builtin_mul_overflow(uint64_t(area->used), uint64_t(area->full_block_size), &bytes))
        bytes = UINT64_MAX;
    if (__builtin_add_overflow(*sum, bytes, sum))
        *sum = UINT64_MAX;
    // True continues the walk; false would end it after this area.
    return true;
}

uint64_t Arena::used_bytes() const
{
    uint64_t total = 0;
    mi_heap_visit_blocks(m_heap, false, count_used_bytes, &total);
    return total;
}

}
