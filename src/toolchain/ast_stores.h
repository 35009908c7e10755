#pragma once
// Per-thread stores of syntax-tree node payloads. The parser places payloads in large blocks that are
// reset between files instead of freeing each payload; a thread may instead install an allocator heap
// that takes every payload and is freed as a whole by its owner.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <limits>
#include <optional>
#include <type_traits>

#include <mimalloc.h>

namespace kiv {

namespace ast_stores {

struct AstBlock;
struct ParseArena;

// The per-thread state of syntax-tree memory.
struct ThreadState {
    bool expr_reset_suppressed = false;
    bool stmt_reset_suppressed = false;
    ParseArena* expr_arena = nullptr;   // the entered arena, for both stores
    ParseArena* stmt_arena = nullptr;
    mi_heap_t** heap_handle = nullptr;  // where payloads go while an arena is entered or a heap installed
    mi_heap_t* installed_heap = nullptr;
    AstBlock* current_block = nullptr;  // the small-list allocator's block
    AstBlock* pushed_block = nullptr;
    AstBlock* displaced_block = nullptr;
    mi_heap_t* spare_heap = nullptr;    // filled by ParseArena::release
    bool spare_heap_owned = false;
};
// Defined in ast_stores.cpp; read in place by the small-list allocator's fast path.
extern thread_local ThreadState thread_state_storage;
inline ThreadState& thread_state() { return thread_state_storage; }

// The heap that takes payloads instead of the stores (the entered arena's, or an installed one), or null.
inline mi_heap_t* thread_heap()
{
    mi_heap_t** handle = thread_state().heap_handle;
    return handle ? *handle : nullptr;
}
// Installs (or, with null, removes) a syntax-tree heap for both stores of the calling thread.
void set_thread_heap(mi_heap_t* heap);

[[noreturn]] void unreachable();
void* allocate_from_heap(mi_heap_t* heap, size_t size, size_t alignment);
// Once per process, before the first parse: an address range the allocator reuses for the
// segments of parses, so memory freed by one parse is taken up again by the next.
void reserve_parse_memory();

// A place in one of the tree's bump allocators and the block (or chunk) it lies in.
struct StoreCursor {
    const unsigned char* at = nullptr;
    const void* region = nullptr;
};

template<size_t Space>
struct alignas(16) Block {
    unsigned char payload[Space];
    uint64_t used; // bytes of payload space taken (a 32-bit count in a 64-bit slot)
    Block* next;
};

// One store kind; `Tag` supplies the payload space, the messages and the reset-suppression flag.
template<typename Tag>
class Store {
public:
    static constexpr size_t payload_space = Tag::payload_space;
    using BlockType = Block<payload_space>;

    // Creates the calling thread's store when it is missing and no arena is current.
    static void create()
    {
        if (!current_store && !Tag::arena_current())
            current_store = new (allocate_from_heap(nullptr, sizeof(Store), alignof(Store))) Store();
    }
    // Frees the thread's block chain and the store itself.
    static void destroy()
    {
        if (Store* store = current_store) {
            store->free_chain();
            mi_free(store);
            current_store = nullptr;
        }
    }
    static Store* get() { return current_store; }

    // Between files: rewinds the thread's store, except while resets are suppressed (a macro runs) or
    // payloads go to a heap; a thread without a store stops.
    static void reset()
    {
        if (Tag::reset_suppressed() || thread_state().heap_handle)
            return;
        Store* store = current_store;
        if (!store)
            Tag::reset_without_instance();
        store->rewind();
    }
    static void create_or_reset()
    {
        if (Tag::arena_current())
            return;
        if (!current_store) {
            create();
            return;
        }
        if (!Tag::reset_suppressed())
            current_store->rewind();
    }

    // Starts over at the first block; linked blocks are reused with their counts reset on entry.
    void rewind()
    {
        current_ = first_;
        if (current_)
            current_->used = 0;
    }
    BlockType* first_block() const { return first_; }
    BlockType* current_block() const { return current_; }
    // Where the thread's next payload goes and the block it is in (null while payloads go to a heap):
    // the payloads placed between two cursors of one block are the bytes between them.
    static StoreCursor cursor()
    {
        Store* store = current_store;
        if (!store || !store->current_ || thread_heap())
            return {};
        return { store->current_->payload + store->current_->used, store->current_ };
    }

    // Frees every block after `first` along the links, last first; `first` stays the caller's.
    static void free_blocks(BlockType* first)
    {
        if (!first)
            return;
        free_after(first->next);
        first->next = nullptr;
    }

    // Places a copy of the payload and returns its stable address.
    template<typename T>
    static T* append(const T& payload)
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8 && sizeof(T) <= payload_space);
        if (mi_heap_t* heap = thread_heap()) {
            void* place = allocate_from_heap(heap, sizeof(T), alignof(T));
            std::memcpy(place, &payload, sizeof(T));
            return static_cast<T*>(place);
        }
        Store* store = current_store;
        if (!store)
            Tag::not_created();
        void* place = store->reserve(sizeof(T));
        std::memcpy(place, &payload, sizeof(T));
        return static_cast<T*>(place);
    }

private:
    static void free_after(BlockType* block)
    {
        if (!block)
            return;
        free_after(block->next);
        mi_free(block);
    }

    void* reserve(size_t size)
    {
        // The largest used count that still accepts a payload of this size.
        const uint64_t limit = payload_space - size;
        if (!current_) {
            free_chain();
            current_ = first_ = new_block();
        }
        if (current_->used > limit) {
            if (current_->next) {
                current_ = current_->next;
                current_->used = 0;
            } else {
                BlockType* fresh = new_block();
                current_->next = fresh;
                current_ = fresh;
            }
            if (current_->used > limit)
                unreachable();
        }
        const uint64_t at = (current_->used + 7) & ~uint64_t(7);
        current_->used = at + size;
        return current_->payload + at;
    }

    static BlockType* new_block()
    {
        auto* block = static_cast<BlockType*>(allocate_from_heap(nullptr, sizeof(BlockType), alignof(BlockType)));
        block->used = 0;
        block->next = nullptr;
        return block;
    }

    void free_chain()
    {
        for (BlockType* b = first_; b;) {
            BlockType* next = b->next;
            mi_free(b);
            b = next;
        }
        first_ = current_ = nullptr;
    }

    BlockType* current_ = nullptr;
    BlockType* first_ = nullptr;
    static thread_local Store* current_store;
};

template<typename Tag>
thread_local Store<Tag>* Store<Tag>::current_store = nullptr;

struct ExprTag {
    static constexpr size_t payload_space = 114688;
    [[noreturn]] static void not_created();
    [[noreturn]] static void reset_without_instance();
    static bool reset_suppressed() { return thread_state().expr_reset_suppressed; }
    static bool arena_current() { return thread_state().expr_arena != nullptr; }
};
struct StmtTag {
    static constexpr size_t payload_space = 30720;
    [[noreturn]] static void not_created();
    [[noreturn]] static void reset_without_instance();
    static bool reset_suppressed() { return thread_state().stmt_reset_suppressed; }
    static bool arena_current() { return thread_state().stmt_arena != nullptr; }
};

} // namespace ast_stores

using ExprStore = ast_stores::Store<ast_stores::ExprTag>;
using StmtStore = ast_stores::Store<ast_stores::StmtTag>;

static_assert(sizeof(ExprStore::BlockType) == 114704);
static_assert(sizeof(StmtStore::BlockType) == 30736);

namespace ast_stores {

// A 16 KiB bump block for the small lists of a tree, with an overflow heap for what does not fit.
struct AstBlock {
    static constexpr size_t area_size = 16384;
    static constexpr size_t inline_limit = 512;
    enum HeapState : uint8_t { owns_heap = 1, owns_nothing = 2 };

    // Small lists past the area are carved from chunks of this size taken from the overflow heap,
    // which frees them with everything else it holds; one heap allocation per small list cost more
    // than the list's use in a large parse.
    static constexpr size_t chunk_size = 32768;

    alignas(16) unsigned char area[area_size];
    uint64_t used = 0;
    mi_heap_t* overflow_heap = nullptr;
    mi_heap_t* owned_heap = nullptr;
    unsigned char* chunk_next = nullptr; // room left in the current chunk of overflow_heap
    unsigned char* chunk_end = nullptr;
    uint8_t heap_state = owns_nothing;

    // Points overflow at `heap`; a chunk of the heap used before is not carved any more.
    void use_overflow_heap(mi_heap_t* heap)
    {
        overflow_heap = heap;
        chunk_next = chunk_end = nullptr;
    }

    // Rewinds the block and destroys the heap it owns. With no block, the thread's current one when
    // `use_current` is set.
    static void reset(AstBlock* block, bool use_current);
    void reset_self();
};

struct AllocFailure {
    enum Kind : uint8_t { capacity_overflow, allocation_failed } kind;
    size_t size = 0;
    size_t alignment = 0;
};
template<typename T>
struct AllocResult {
    T* pointer = nullptr;
    size_t capacity = 0;
    std::optional<AllocFailure> failure;
    bool ok() const { return !failure; }
};

// The small-list allocator: the thread's current block, or the general allocator without one.
struct AstAllocator {
    // A buffer for `count` elements of `element_size` bytes, 8-byte aligned.
    static AllocResult<void> try_alloc_array(size_t count, size_t element_size);
    // Growth of `old` (old_capacity elements) to new_capacity elements with the given alignment; the
    // old buffer is never freed.
    static AllocResult<void> realloc_array(size_t old_capacity, void* old, size_t new_capacity, size_t alignment,
                                           size_t element_size);
    // Doubling growth with a minimum of 4 for expression and property lists; returns the new capacity.
    static uint32_t grown_list_capacity(uint32_t capacity);

    // Installs a fresh block for one bundler step on a worker thread, unless KIV_DISABLE_STORE_AST_HEAP
    // is present or a block is already pushed; pop gives it back.
    static void push_store_heap();
    static void pop_store_heap();

    // Typed helpers that stop the process on failure.
    template<typename T>
    static T* alloc(size_t count)
    {
        static_assert(alignof(T) <= 8);
        if (count > std::numeric_limits<uint32_t>::max() || count == 0) [[unlikely]] {
            auto result = try_alloc_array(count, sizeof(T));
            if (!result.ok())
                fail(*result.failure);
            return static_cast<T*>(result.pointer);
        }
        return static_cast<T*>(alloc_bytes(count * sizeof(T)));
    }
    // `size` (not 0, at most 2^32 elements' worth) bytes, 8-byte aligned; stops the process on failure.
    // A small list from the current block's area is taken here: a parse of function-dense code makes
    // one for every few tokens, and the call and thread lookup of the general road cost more than
    // the bump.
    static void* alloc_bytes(size_t size)
    {
        if (AstBlock* block = thread_state_storage.current_block; block && size <= AstBlock::inline_limit) [[likely]] {
            const size_t at = (size_t(block->used) + 7) & ~size_t(7);
            if (at + size <= AstBlock::area_size) {
                block->used = at + size;
                return block->area + at;
            }
            // Past the area: the current chunk of the overflow heap.
            auto* place = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(block->chunk_next) + 7) & ~uintptr_t(7));
            if (block->chunk_next && place + size <= block->chunk_end) {
                block->chunk_next = place + size;
                return place;
            }
        }
        return alloc_bytes_slow(size);
    }
    static void* alloc_bytes_slow(size_t size);
    // Where the thread's next small list goes (the block's area, then its overflow chunks) and the
    // area or chunk it lies in; empty without a block.
    static ast_stores::StoreCursor cursor()
    {
        AstBlock* block = thread_state_storage.current_block;
        if (!block)
            return {};
        if (block->chunk_next)
            return { block->chunk_next, block->chunk_end };
        return { block->area + block->used, block };
    }
    template<typename T>
    static T* grow(T* old, size_t old_capacity, size_t new_capacity)
    {
        auto result = realloc_array(old_capacity, old, new_capacity, alignof(T) < 8 ? 8 : alignof(T), sizeof(T));
        if (!result.ok())
            fail(*result.failure);
        return static_cast<T*>(result.pointer);
    }
    [[noreturn]] static void fail(const AllocFailure& failure);
};

// For one parse on the calling thread: its small lists go to a fresh block whose heap the scope's end
// destroys, since without a block they come from the general allocator and are never freed. Does
// nothing inside another pushed block (whose owner frees it) or with KIV_DISABLE_STORE_AST_HEAP.
class StoreHeapScope {
public:
    StoreHeapScope();
    ~StoreHeapScope();
    StoreHeapScope(const StoreHeapScope&) = delete;
    StoreHeapScope& operator=(const StoreHeapScope&) = delete;

private:
    bool pushed_ = false;
};

// The one-block cache of the thread (a thread-exit destructor frees what it holds).
AstBlock* take_block();
void return_block(AstBlock* block);
void free_block(AstBlock* block);

// An allocation scope: while entered, payloads and list overflow go to the arena's heap, so a tree
// can outlive the next store reset and be freed by destroying that heap.
struct ParseArenaGuard;
struct ParseArena {
    mi_heap_t** borrowed_heap = nullptr;
    AstBlock* cached_block = nullptr;
    ParseArena* previous = nullptr;
    mi_heap_t** saved_heap_handle = nullptr;
    AstBlock* saved_block = nullptr;
    mi_heap_t* own_heap = nullptr;
    bool own_heap_owned = false;
    bool in_use = false;
    bool active = false;

    ParseArena();                                  // with a heap of its own
    explicit ParseArena(mi_heap_t** borrowed);     // allocating from another owner's heap
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    mi_heap_t** heap_handle() { return borrowed_heap ? borrowed_heap : &own_heap; }
    mi_heap_t* heap() { return *heap_handle(); }

    void enter();
    void exit();
    ParseArenaGuard reset_and_enter();
    void release();
    void deinit();
};

struct ParseArenaGuard {
    bool had_previous = false;
    ParseArena* previous = nullptr;
    ParseArena* arena = nullptr;
    mi_heap_t** saved_heap_handle = nullptr;
    AstBlock* saved_block = nullptr;
    bool armed = false;

    // With an arena: its block and heap become the thread's. Without: no block, no arena, and the
    // statement then expression stores are created or reset.
    void install();
    void restore();
};

// A two-column list of rows (a 64-bit value and a byte) whose storage comes from the small-list
// allocator; growth failures are reported, not fatal.
struct MultiArrayList {
    unsigned char* storage = nullptr;
    uint32_t len = 0;
    uint32_t capacity = 0;

    uint64_t* values() const { return reinterpret_cast<uint64_t*>(storage); }
    uint8_t* bytes() const { return storage + size_t(capacity) * 8; }

    static std::optional<MultiArrayList> init_capacity(size_t needed);
    // False when out of memory.
    bool ensure_total_capacity(size_t needed);
    bool append(uint64_t value, uint8_t byte);
};

// Thread switches of the macro runner: while set, store resets do nothing.
inline void suppress_store_resets(bool suppressed)
{
    ast_stores::thread_state().expr_reset_suppressed = suppressed;
    ast_stores::thread_state().stmt_reset_suppressed = suppressed;
}

} // namespace ast_stores

using ast_stores::AstAllocator;
using ast_stores::StoreHeapScope;
using ast_stores::MultiArrayList;
using ast_stores::AstBlock;
using ast_stores::ParseArena;
using ast_stores::ParseArenaGuard;

} // namespace kiv
