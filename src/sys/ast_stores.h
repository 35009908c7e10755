#pragma once
// Per-thread stores of syntax-tree node payloads. The parser places payloads in large blocks that are
// reset between files instead of freeing each payload; a thread may instead install an allocator heap
// that takes every payload and is freed as a whole by its owner.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include <mimalloc.h>

namespace kiv {

namespace ast_stores {

// The thread's syntax-tree heap, or null.
mi_heap_t* thread_heap();
void set_thread_heap(mi_heap_t* heap);

[[noreturn]] void unreachable();
void* allocate_from_heap(mi_heap_t* heap, size_t size, size_t alignment);

template<size_t Space>
struct alignas(16) Block {
    unsigned char payload[Space];
    uint64_t used; // bytes of payload space taken (a 32-bit count in a 64-bit slot)
    Block* next;
};

// One store kind; `Tag` supplies the payload space and the message of a store never created.
template<typename Tag>
class Store {
public:
    static constexpr size_t payload_space = Tag::payload_space;
    using BlockType = Block<payload_space>;

    // Creates the calling thread's store (once; later calls do nothing).
    static void create()
    {
        if (!current_store)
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

    // Starts over at the first block; linked blocks are reused with their counts reset.
    void reset()
    {
        current_ = first_;
        if (current_)
            current_->used = 0;
    }
    BlockType* first_block() const { return first_; }
    BlockType* current_block() const { return current_; }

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
};
struct StmtTag {
    static constexpr size_t payload_space = 30720;
    [[noreturn]] static void not_created();
};

} // namespace ast_stores

using ExprStore = ast_stores::Store<ast_stores::ExprTag>;
using StmtStore = ast_stores::Store<ast_stores::StmtTag>;

static_assert(sizeof(ExprStore::BlockType) == 114704);
static_assert(sizeof(StmtStore::BlockType) == 30736);

} // namespace kiv
