#pragma once
// The program's allocator interface over mimalloc: an opaque context with four operations (alloc,
// resize, remap, free; alignments as base-2 logarithms), in two tables: the calling thread's default
// heap and an arena (base/arena.h). Also zlib's allocation callback and the 4 MiB scratch mapping.
// Every allocation failure without an error path ends the process through `out_of_memory` (base/panic.h).

#include <cstddef>
#include <cstdint>

namespace kiv {

struct AllocatorVTable {
    // Null on failure; the caller decides (most call out_of_memory).
    void* (*alloc)(void* context, size_t length, uint8_t alignment_log2);
    // In place only: true when the block's usable size already covers the new length.
    bool (*resize)(void* context, void* memory, size_t new_length);
    // The block may move; null on failure, the old block then unchanged.
    void* (*remap)(void* context, void* memory, uint8_t alignment_log2, size_t new_length);
    void (*free)(void* context, void* memory);
};

struct Allocator {
    void* context = nullptr;
    const AllocatorVTable* vtable = nullptr;

    void* alloc(size_t length, uint8_t alignment_log2 = 4) const { return vtable->alloc(context, length, alignment_log2); }
    bool resize(void* memory, size_t new_length) const { return vtable->resize(context, memory, new_length); }
    void* remap(void* memory, uint8_t alignment_log2, size_t new_length) const
    {
        return vtable->remap(context, memory, alignment_log2, new_length);
    }
    void free(void* memory) const { vtable->free(context, memory); }
};

// Alignments up to 16 bytes (log2 4) take mimalloc's plain entry points, which already give 16.
inline constexpr uint8_t plain_alignment_log2 = 4;

extern const AllocatorVTable default_allocator_vtable;
extern const AllocatorVTable arena_allocator_vtable;

// The calling thread's default mimalloc heap; the context carries nothing.
inline Allocator default_allocator() { return { nullptr, &default_allocator_vtable }; }

// zlib's `zalloc`: item count times item size (computed in 32 bits, zlib's requests stay far below).
// Never returns null: a failed allocation stops the process through the crash handler.
void* zlib_alloc(void* opaque, unsigned items, unsigned size);
// zlib's matching `zfree`.
void zlib_free(void* opaque, void* memory);

// An anonymous private read-write mapping of 4 MiB; out_of_memory when it cannot be made. Release it
// with munmap(address, scratch_mapping_size).
inline constexpr size_t scratch_mapping_size = 4 * 1024 * 1024;
void* map_scratch_4mib();

}
