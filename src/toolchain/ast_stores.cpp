/*
 * Hands out, recycles and frees the memory behind syntax-tree lists, passing state through
 * thread_state_storage. AstAllocator carves arrays from the thread's current block, spilling into
 * that block's overflow heap, or uses the general allocator when no block is current.
 * push_store_heap, ParseArena::enter and ParseArenaGuard::install make a block current; the
 * matching pop, exit or restore puts the earlier one back, so these calls must nest. An arena also
 * sends node payloads to its own heap through heap_handle and keeps its block between entries.
 */
#include "toolchain/ast_stores.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "base/panic.h"

namespace kiv::ast_stores {

thread_local ThreadState thread_state_storage;

namespace {

// One spare block per thread; the destructor runs at thread exit and marks the cache gone, after
// which returned blocks are freed at once.
struct BlockCache {
    enum : uint8_t { unregistered = 0, registered = 1, destroyed = 2 };
    AstBlock* cached = nullptr;
    uint8_t status = unregistered;

    ~BlockCache()
    {
        if (cached)
            free_block(cached);
        cached = nullptr;
        status = destroyed;
    }
};
thread_local BlockCache block_cache;

AstBlock* new_block()
{
    void* place = allocate_from_heap(nullptr, sizeof(AstBlock), alignof(AstBlock));
    return new (place) AstBlock();
}

mi_heap_t* new_heap()
{
    mi_heap_t* heap = mi_heap_new();
    if (!heap)
        out_of_memory();
    return heap;
}

constexpr size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Makes sure there is an overflow heap without replacing one already set, such as an arena's. A
// heap made here belongs to the block, so reset_self destroys it; an arena's heap is only
// detached.
void ensure_overflow_heap(AstBlock* block)
{
    if (block->overflow_heap)
        return;
    mi_heap_t* heap = new_heap();
    if (block->heap_state == AstBlock::owns_heap && block->owned_heap)
        mi_heap_destroy(block->owned_heap);
    block->owned_heap = heap;
    block->use_overflow_heap(heap);
    block->heap_state = AstBlock::owns_heap;
}

// Space for `size` bytes from the thread's block (inline up to 512 bytes, first from its area, then
// from chunks of its overflow heap) or, for larger lists, from the overflow heap itself.
void* block_allocate(AstBlock* block, size_t size, size_t alignment)
{
    if (size <= AstBlock::inline_limit) {
        // With used = 13 and alignment 8 the list starts at (13 + 7) & ~7 = 16, and the 3 skipped
        // bytes stay unused until the block is reset.
        size_t at = align_up(static_cast<size_t>(block->used), alignment);
        if (at + size <= AstBlock::area_size) {
            block->used = at + size;
            return block->area + at;
        }
        // Chunks are requested with 16-byte alignment, so a stricter request cannot be met at a
        // chunk's start and goes to the heap directly.
        if (alignment <= 16) {
            unsigned char* place = reinterpret_cast<unsigned char*>(align_up(reinterpret_cast<uintptr_t>(block->chunk_next), alignment));
            if (block->chunk_next && place + size <= block->chunk_end) {
                block->chunk_next = place + size;
                return place;
            }
            ensure_overflow_heap(block);
            auto* chunk = static_cast<unsigned char*>(mi_heap_malloc_aligned(block->overflow_heap, AstBlock::chunk_size, 16));
            if (!chunk)
                return nullptr;
            // The new list takes the chunk's first bytes. Whatever was left of the former chunk is
            // given up, but the lists in it stay valid because the heap still holds it.
            block->chunk_next = chunk + size;
            block->chunk_end = chunk + AstBlock::chunk_size;
            return chunk;
        }
    }
    ensure_overflow_heap(block);
    return mi_heap_malloc_aligned(block->overflow_heap, size, alignment);
}

void* allocate_array(size_t size, size_t alignment)
{
    if (AstBlock* block = thread_state_storage.current_block)
        return block_allocate(block, size, alignment);
    return mi_malloc_aligned(size, alignment);
}

// Computes the byte size, or returns false when it cannot be represented. Dividing first avoids
// the wrap: 2^61 elements of 8 bytes exceed the quotient 2^61 - 1 and are refused. The second
// limit leaves room to round up to the alignment within ptrdiff_t.
bool size_of(size_t count, size_t element_size, size_t alignment, size_t& size)
{
    if (element_size != 0 && count > std::numeric_limits<size_t>::max() / element_size)
        return false;
    size = count * element_size;
    return size <= static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) - alignment;
}

} // namespace


void set_thread_heap(mi_heap_t* heap)
{
    thread_state_storage.installed_heap = heap;
    // The handle itself must be null when there is no heap, because Store::reset looks only at the
    // handle and would otherwise stop rewinding the store.
    thread_state_storage.heap_handle = heap ? &thread_state_storage.installed_heap : nullptr;
}

void unreachable() { panic_with_message("internal error: entered unreachable code"); }

void* allocate_from_heap(mi_heap_t* heap, size_t size, size_t alignment)
{
    void* place = heap ? mi_heap_malloc_aligned(heap, size, alignment) : mi_malloc_aligned(size, alignment);
    if (!place)
        out_of_memory();
    return place;
}

void reserve_parse_memory()
{
    // Segments the allocator maps outside a reserved range go back to the system when freed, and
    // every parse then faulted its pages in afresh (half the faults of repeated transforms of a
    // function-dense file). A reserved range keeps freed segments for reuse; its pages are only
    // touched as they are used. It is not committed up front: memory freed into a committed range
    // would stay resident for good (a program that frees large buffers would keep them). A failed
    // reservation leaves the allocator as it was.
    static const bool reserved = [] {
        // 256 shifted left by 20 is 268435456 bytes, or 256 MiB. The function-local static makes
        // the attempt once per process, even when several threads arrive together.
        constexpr size_t reservation = size_t(256) << 20;
        return mi_reserve_os_memory(reservation, false, false) == 0;
    }();
    (void)reserved;
}

void ExprTag::not_created() { panic_with_message("Expr Store must be init'd"); }
void StmtTag::not_created() { panic_with_message("Stmt Store must be init'd"); }
void ExprTag::reset_without_instance() { panic_with_message("Expr Store::reset: instance not set"); }
void StmtTag::reset_without_instance() { panic_with_message("Stmt Store::reset: instance not set"); }

// Ends the life of every list placed in the area or in the owned heap. An overflow heap that
// belongs to an arena is only detached, so its contents live on.
void AstBlock::reset_self()
{
    used = 0;
    use_overflow_heap(nullptr);
    if (heap_state == owns_heap && owned_heap)
        mi_heap_destroy(owned_heap);
    owned_heap = nullptr;
    heap_state = owns_nothing;
}

void AstBlock::reset(AstBlock* block, bool use_current)
{
    if (block)
        block->reset_self();
    else if (use_current && thread_state_storage.current_block)
        thread_state_storage.current_block->reset_self();
}

AllocResult<void> AstAllocator::try_alloc_array(size_t count, size_t element_size)
{
    AllocResult<void> result;
    size_t size = 0;
    if (!size_of(count, element_size, 8, size)) {
        result.failure = AllocFailure { AllocFailure::capacity_overflow, 0, 8 };
        return result;
    }
    // An empty request succeeds with a null pointer and capacity 0, so callers must test ok()
    // rather than the pointer.
    if (size == 0)
        return result;
    result.pointer = allocate_array(size, 8);
    if (!result.pointer) {
        result.failure = AllocFailure { AllocFailure::allocation_failed, size, 8 };
        return result;
    }
    result.capacity = count;
    return result;
}

// Reached when the inline bump in alloc_bytes finds no room, the size is over the inline limit, or
// no block is current; allocate_array can then open a new chunk.
void* AstAllocator::alloc_bytes_slow(size_t size)
{
    void* place = allocate_array(size, 8);
    if (!place) [[unlikely]]
        fail(AllocFailure { AllocFailure::allocation_failed, size, 8 });
    return place;
}

AllocResult<void> AstAllocator::realloc_array(size_t old_capacity, void* old, size_t new_capacity, size_t alignment,
                                              size_t element_size)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        panic_with_message("align_offset: align is not a power-of-two");
    AllocResult<void> result;
    size_t size = 0;
    if (!size_of(new_capacity, element_size, alignment, size)) {
        result.failure = AllocFailure { AllocFailure::capacity_overflow, 0, alignment };
        return result;
    }
    size_t old_size = old ? old_capacity * element_size : 0;
    // Only a list above the inline limit has a heap allocation to itself; smaller ones may lie
    // inside a block or chunk, where mi_usable_size has no meaning. If the allocation already has
    // enough slack, the list grows in place and no copy is made.
    if (old && old_size > AstBlock::inline_limit && mi_usable_size(old) >= size) {
        result.pointer = old;
        result.capacity = new_capacity;
        return result;
    }
    if (size == 0)
        return result;
    result.pointer = allocate_array(size, alignment);
    if (!result.pointer) {
        result.failure = AllocFailure { AllocFailure::allocation_failed, size, alignment };
        return result;
    }
    // When the list shrinks, only the bytes that fit are copied. The old buffer stays allocated,
    // so pointers into it remain usable until its block or heap goes.
    if (old_size != 0)
        std::memcpy(result.pointer, old, old_size < size ? old_size : size);
    result.capacity = new_capacity;
    return result;
}

uint32_t AstAllocator::grown_list_capacity(uint32_t capacity)
{
    // Doubling in 64 bits cannot wrap. Capacity 0 or 1 gives 4, 3 gives 6, and from 2^31 upward
    // the result stays at 2^32 - 1.
    uint64_t doubled = uint64_t(capacity) * 2;
    if (doubled < 4)
        doubled = 4;
    if (doubled > std::numeric_limits<uint32_t>::max())
        doubled = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(doubled);
}

void AstAllocator::fail(const AllocFailure& failure)
{
    if (failure.kind == AllocFailure::capacity_overflow)
        panic_with_message("syntax-tree list capacity overflow");
    out_of_memory();
}

void AstAllocator::push_store_heap()
{
    // Read on every call: the switch may be set for one step of a long-lived worker.
    if (std::getenv("KIV_DISABLE_STORE_AST_HEAP") != nullptr || thread_state_storage.pushed_block)
        return;
    AstBlock* block = take_block();
    thread_state_storage.pushed_block = block;
    if (thread_state_storage.displaced_block)
        free_block(thread_state_storage.displaced_block);
    thread_state_storage.displaced_block = thread_state_storage.current_block;
    thread_state_storage.current_block = block;
}

void AstAllocator::pop_store_heap()
{
    AstBlock* pushed = thread_state_storage.pushed_block;
    // Acts only while the pushed block is current. If an arena entered after the push is still
    // active, its block is current and the pop leaves everything as it is.
    if (!pushed || pushed != thread_state_storage.current_block)
        return;
    thread_state_storage.pushed_block = nullptr;
    thread_state_storage.current_block = thread_state_storage.displaced_block;
    thread_state_storage.displaced_block = nullptr;
    // return_block resets the block, so lists allocated since the push must no longer be used
    // after this.
    return_block(pushed);
}

StoreHeapScope::StoreHeapScope()
{
    if (thread_state_storage.pushed_block)
        return;
    AstAllocator::push_store_heap();
    // A push can decline because of the environment switch, so the result is read back; the
    // destructor then pops only what this scope pushed.
    pushed_ = thread_state_storage.pushed_block != nullptr;
}

StoreHeapScope::~StoreHeapScope()
{
    if (pushed_)
        AstAllocator::pop_store_heap();
}

// Gives the caller an empty block to own, preferring the cached one, which return_block has
// already reset.
AstBlock* take_block()
{
    if (block_cache.status == BlockCache::destroyed)
        return new_block();
    block_cache.status = BlockCache::registered;
    if (AstBlock* cached = block_cache.cached) {
        block_cache.cached = nullptr;
        return cached;
    }
    return new_block();
}

void return_block(AstBlock* block)
{
    block->reset_self();
    if (block_cache.status == BlockCache::destroyed) {
        free_block(block);
        return;
    }
    // The cache holds one block, so the newcomer replaces the one kept before.
    if (block_cache.cached)
        free_block(block_cache.cached);
    block_cache.cached = block;
}

void free_block(AstBlock* block)
{
    if (!block)
        return;
    block->reset_self();
    block->~AstBlock();
    mi_free(block);
}

ParseArena::ParseArena() : own_heap(new_heap()), own_heap_owned(true) {}

ParseArena::ParseArena(mi_heap_t** borrowed) : borrowed_heap(borrowed) {}

// Makes this arena current for both stores and must be paired with exit. The handle points at the
// heap variable rather than the heap, so payloads follow when the arena's heap is replaced,
// whereas the block stores the heap itself and has to be pointed at it anew.
void ParseArena::enter()
{
    in_use = true;
    mi_heap_t** handle = heap_handle();
    // Entering again while active must not touch previous, saved_heap_handle or saved_block, since
    // exit still needs the state from before the first entry.
    if (active) {
        thread_state_storage.expr_arena = thread_state_storage.stmt_arena = this;
        thread_state_storage.heap_handle = handle;
        if (thread_state_storage.current_block)
            thread_state_storage.current_block->use_overflow_heap(*handle);
        return;
    }
    // Remembered so that exit puts the thread back as it was.
    previous = thread_state_storage.expr_arena;
    thread_state_storage.expr_arena = thread_state_storage.stmt_arena = this;
    saved_heap_handle = thread_state_storage.heap_handle;
    thread_state_storage.heap_handle = handle;
    // A block cached by an earlier exit keeps its used count, so lists already in its area survive
    // and new ones follow them.
    AstBlock* block = cached_block ? cached_block : take_block();
    cached_block = nullptr;
    block->use_overflow_heap(*handle);
    if (saved_block)
        free_block(saved_block);
    saved_block = thread_state_storage.current_block;
    thread_state_storage.current_block = block;
    active = true;
}

// Restores the thread even when the arena is not active. The saved fields are null after an exit,
// so a further call without enter would clear the thread's arena and heap handle.
void ParseArena::exit()
{
    thread_state_storage.expr_arena = thread_state_storage.stmt_arena = previous;
    thread_state_storage.heap_handle = saved_heap_handle;
    if (active) {
        AstBlock* block = thread_state_storage.current_block;
        thread_state_storage.current_block = saved_block;
        saved_block = nullptr;
        if (cached_block && cached_block != block)
            free_block(cached_block);
        cached_block = block;
        active = false;
    }
    previous = nullptr;
    saved_heap_handle = nullptr;
}

// Discards what the arena built earlier, then enters it with a guard. The guard has no destructor,
// so the caller must call restore() on it.
ParseArenaGuard ParseArena::reset_and_enter()
{
    // The block is reset before the heap is destroyed, so it no longer points into that heap.
    // While active the arena's block is the thread's current one; otherwise it waits in
    // cached_block.
    if (in_use) {
        if (active)
            AstBlock::reset(thread_state_storage.current_block, false);
        else if (cached_block)
            AstBlock::reset(cached_block, false);
    }
    // A borrowed heap belongs to someone else and keeps its contents, so only an arena with its
    // own heap starts over with an empty one.
    if (!borrowed_heap) {
        if (own_heap_owned && own_heap)
            mi_heap_destroy(own_heap);
        own_heap = new_heap();
        own_heap_owned = true;
    }
    in_use = true;
    previous = nullptr;
    ParseArenaGuard guard;
    guard.arena = this;
    guard.install();
    return guard;
}

void ParseArena::release()
{
    if (cached_block) {
        return_block(cached_block);
        cached_block = nullptr;
    }
    if (borrowed_heap)
        return;
    // A heap that may hold trees is swapped for an empty one, so what goes into the thread's spare
    // slot below carries no old data.
    if (in_use) {
        if (own_heap_owned && own_heap)
            mi_heap_destroy(own_heap);
        own_heap = new_heap();
        own_heap_owned = true;
    }
    mi_heap_t* former = own_heap;
    bool former_owned = own_heap_owned;
    own_heap = mi_heap_get_default();
    own_heap_owned = false;
    if (thread_state_storage.spare_heap_owned && thread_state_storage.spare_heap)
        mi_heap_destroy(thread_state_storage.spare_heap);
    thread_state_storage.spare_heap = former;
    thread_state_storage.spare_heap_owned = former_owned;
}

void ParseArena::deinit()
{
    release();
    if (own_heap_owned && own_heap)
        mi_heap_destroy(own_heap);
    own_heap = nullptr;
    own_heap_owned = false;
    // release has already handed cached_block back and set it to null, which free_block accepts.
    free_block(cached_block);
    free_block(saved_block);
    cached_block = saved_block = nullptr;
}

// Saves the thread's arena, heap handle and block in the guard, then switches them; restore undoes
// this.
void ParseArenaGuard::install()
{
    had_previous = true;
    previous = thread_state_storage.expr_arena;
    saved_heap_handle = thread_state_storage.heap_handle;
    armed = true;
    saved_block = thread_state_storage.current_block;
    if (arena) {
        AstBlock* block = arena->cached_block ? arena->cached_block : take_block();
        arena->cached_block = nullptr;
        block->use_overflow_heap(arena->heap());
        thread_state_storage.current_block = block;
        arena->active = true;
        thread_state_storage.expr_arena = thread_state_storage.stmt_arena = arena;
        thread_state_storage.heap_handle = arena->heap_handle();
        return;
    }
    // The arena pointers and handle are cleared before the stores are touched, because
    // create_or_reset returns at once while an arena is current.
    thread_state_storage.current_block = nullptr;
    thread_state_storage.expr_arena = thread_state_storage.stmt_arena = nullptr;
    thread_state_storage.heap_handle = nullptr;
    StmtStore::create_or_reset();
    ExprStore::create_or_reset();
}

void ParseArenaGuard::restore()
{
    // A second restore does nothing, so it cannot overwrite state that was set after the first.
    if (!armed)
        return;
    armed = false;
    thread_state_storage.expr_arena = thread_state_storage.stmt_arena = had_previous ? previous : nullptr;
    thread_state_storage.heap_handle = saved_heap_handle;
    // Whatever block is current now is taken to be the one this guard installed, so anything
    // entered inside it must have been left first. With an arena it is kept unreset, leaving its
    // lists readable; without one it is freed.
    AstBlock* taken = thread_state_storage.current_block;
    thread_state_storage.current_block = saved_block;
    saved_block = nullptr;
    if (arena) {
        arena->active = false;
        if (arena->cached_block && arena->cached_block != taken)
            free_block(arena->cached_block);
        arena->cached_block = taken;
    } else if (taken) {
        free_block(taken);
    }
}

std::optional<MultiArrayList> MultiArrayList::init_capacity(size_t needed)
{
    MultiArrayList list;
    if (!list.ensure_total_capacity(needed))
        return std::nullopt;
    return list;
}

// Grows the storage to hold at least `needed` rows. On allocation failure it returns false and the
// list keeps its old storage and rows.
bool MultiArrayList::ensure_total_capacity(size_t needed)
{
    if (needed <= capacity)
        return true;
    uint64_t grown = capacity;
    while (grown < needed) {
        // Each step adds half plus 16, so capacity runs 0, 16, 40, 76; asking for 20 rows of an
        // empty list gives 40. A wrapped sum is pinned to the maximum, which ends the loop.
        uint64_t next = grown + grown / 2 + 16;
        grown = next < grown ? std::numeric_limits<uint64_t>::max() : next;
    }
    if (grown > std::numeric_limits<uint32_t>::max())
        grown = std::numeric_limits<uint32_t>::max();
    if (grown < needed || grown * 9 >= (uint64_t(1) << 63) - 7)
        panic_with_message("MultiArrayList layout overflow");
    // Nine bytes per row: all 8-byte values come first and the byte column follows, so only the
    // values need alignment.
    auto result = AstAllocator::try_alloc_array(static_cast<size_t>(grown), 9);
    if (!result.ok())
        return false;
    auto* fresh = static_cast<unsigned char*>(result.pointer);
    if (len != 0) {
        std::memcpy(fresh, storage, size_t(len) * 8);
        // The byte column starts at capacity * 8 and so moves when capacity grows. bytes() must
        // still see the old storage and capacity here, which is why both are updated only after
        // the copies.
        std::memcpy(fresh + grown * 8, bytes(), len);
    }
    storage = fresh;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

bool MultiArrayList::append(uint64_t value, uint8_t byte)
{
    // Growth comes first because it can replace storage and shift the byte column; pointers from
    // values() or bytes() must be fetched again after an append.
    if (!ensure_total_capacity(size_t(len) + 1))
        return false;
    values()[len] = value;
    bytes()[len] = byte;
    len += 1;
    return true;
}

} // namespace kiv::ast_stores
