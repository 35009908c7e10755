/*
 * Backs both allocator tables with mimalloc. Callers come in through the tables' function pointers
 * with an opaque context: the default table ignores it, while the arena table casts it to an
 * `Arena*` and allocates from that arena's heap. Resize and free are shared, because mimalloc
 * finds a block's heap from its address. Table callers see failure as null or false; the zlib hook
 * and the scratch mapping stop the process instead.
 */
#include "base/allocator.h"

#include "base/arena.h"
#include "base/panic.h"

#include <mimalloc.h>
#include <sys/mman.h>

namespace kiv {

namespace {

void* default_alloc(void*, size_t length, uint8_t alignment_log2)
{
    if (alignment_log2 > plain_alignment_log2)
        return mi_malloc_aligned(length, size_t(1) << alignment_log2);
    return mi_malloc(length);
}

bool any_resize(void*, void* memory, size_t new_length) { return mi_expand(memory, new_length) != nullptr; }

void* default_remap(void*, void* memory, uint8_t alignment_log2, size_t new_length)
{
    return mi_realloc_aligned(memory, new_length, size_t(1) << alignment_log2);
}

void any_free(void*, void* memory) { mi_free(memory); }

void* arena_alloc(void* context, size_t length, uint8_t alignment_log2)
{
    // Fetched on each call, so after a reset new blocks come from the fresh heap.
    mi_heap_t* heap = static_cast<Arena*>(context)->heap();
    if (alignment_log2 > plain_alignment_log2)
        return mi_heap_malloc_aligned(heap, length, size_t(1) << alignment_log2);
    return mi_heap_malloc(heap, length);
}

void* arena_remap(void* context, void* memory, uint8_t alignment_log2, size_t new_length)
{
    return mi_heap_realloc_aligned(static_cast<Arena*>(context)->heap(), memory, new_length, size_t(1) << alignment_log2);
}

}

const AllocatorVTable default_allocator_vtable = { default_alloc, any_resize, default_remap, any_free };
const AllocatorVTable arena_allocator_vtable = { arena_alloc, any_resize, arena_remap, any_free };

void* zlib_alloc(void*, unsigned items, unsigned size)
{
    void* memory = mi_malloc(uint32_t(items * size));
    if (!memory)
        panic_with_message("internal error: entered unreachable code");
    return memory;
}

void zlib_free(void*, void* memory) { mi_free(memory); }

void* map_scratch_4mib()
{
    void* address = mmap(nullptr, scratch_mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
    if (address == MAP_FAILED)
        out_of_memory();
    return address;
}

}
