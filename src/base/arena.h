#pragma once
// An arena: one mimalloc heap owned by the subsystem that created it. Destroying the heap frees every
// block allocated in it at once, instead of one by one. One thread uses an arena at a time.

#include "base/allocator.h"

#include <cstdint>

struct mi_heap_s;
struct mi_heap_area_s;

namespace kiv {

class Arena {
public:
    // Creates the heap; out_of_memory when it cannot be made.
    Arena();
    ~Arena();
    Arena(Arena&& other) noexcept : m_heap(other.m_heap) { other.m_heap = nullptr; }
    Arena& operator=(Arena&& other) noexcept;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    mi_heap_s* heap() const { return m_heap; }
    // The arena table with this arena as context.
    Allocator allocator() { return { this, &arena_allocator_vtable }; }

    // Destroys the heap and puts a fresh one in its place (out_of_memory when creation fails); must
    // not run while another thread allocates from the arena.
    mi_heap_s* reset();
    // The same for a bare heap slot.
    static mi_heap_s* reset(mi_heap_s*& slot);

    // The heap-area visitor for mi_heap_visit_blocks (areas only): adds used blocks times the full
    // block size of each area to the uint64_t total behind `total`, saturating at 2^64-1.
    static bool count_used_bytes(const mi_heap_s* heap, const mi_heap_area_s* area, void* block, size_t block_size, void* total);
    // The walk over this arena's heap with that visitor.
    uint64_t used_bytes() const;

private:
    mi_heap_s* m_heap;
};

}
