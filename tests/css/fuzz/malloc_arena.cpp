// The arena of base/arena.h over malloc, one block per request, for the fuzz target only: inside a
// mimalloc heap an overrun stays within the heap's pages, while here each block is its own
// allocation, so the address checks see overruns and uses after the arena's end.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "base/arena.h"
#include "base/panic.h"

struct mi_heap_s {
    std::unordered_map<void*, size_t> blocks;
};

namespace kiv {

namespace {

mi_heap_s* heap_of(void* context) { return static_cast<Arena*>(context)->heap(); }

void* block_alloc(void* context, size_t length, uint8_t alignment_log2)
{
    size_t alignment = size_t(1) << (alignment_log2 < 4 ? 4 : alignment_log2);
    void* memory = std::aligned_alloc(alignment, (length + alignment - 1) / alignment * alignment + alignment * (length == 0));
    if (memory)
        heap_of(context)->blocks[memory] = length;
    return memory;
}

bool block_resize(void* context, void* memory, size_t new_length) { return new_length <= heap_of(context)->blocks.at(memory); }

void block_free(void* context, void* memory)
{
    if (!memory)
        return;
    heap_of(context)->blocks.erase(memory);
    std::free(memory);
}

void* block_remap(void* context, void* memory, uint8_t alignment_log2, size_t new_length)
{
    void* moved = block_alloc(context, new_length, alignment_log2);
    if (moved && memory) {
        size_t old_length = heap_of(context)->blocks.at(memory);
        std::memcpy(moved, memory, old_length < new_length ? old_length : new_length);
        block_free(context, memory);
    }
    return moved;
}

}

const AllocatorVTable arena_allocator_vtable = { block_alloc, block_resize, block_remap, block_free };

Arena::Arena() : m_heap(new mi_heap_s) {}

Arena::~Arena()
{
    mi_heap_s* heap = m_heap;
    m_heap = nullptr;
    if (!heap)
        return;
    for (auto& [memory, length] : heap->blocks)
        std::free(memory);
    delete heap;
}

}
