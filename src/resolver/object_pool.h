#pragma once
// Per-thread pools of scratch objects for hot paths that need a container for one call: a caller
// takes an object, uses it and gives it back, so steady traffic allocates nothing. One caller at a
// time per thread; at most `Limit` free objects are kept.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/panic.h"

namespace kiv::resolver {

template<typename T, size_t Limit, void (*Reset)(T&) = nullptr>
class ObjectPool {
public:
    struct Node {
        Node* next = nullptr;
        T value {};
    };

    // An object owned by the caller: a reused one (reset when the instance resets) or a new one.
    static std::unique_ptr<Node> get()
    {
        Pool& pool = local();
        enter(pool);
        std::unique_ptr<Node> node;
        if (pool.loaded && pool.head) {
            node.reset(pool.head);
            pool.head = pool.head->next;
            node->next = nullptr;
            if (pool.count)
                pool.count--;
            if constexpr (Reset != nullptr)
                Reset(node->value);
        } else {
            node = std::make_unique<Node>();
        }
        pool.in_use = false;
        return node;
    }

    // Gives an object back; beyond the limit it is freed.
    static void release(std::unique_ptr<Node> node)
    {
        Pool& pool = local();
        enter(pool);
        if (pool.count < Limit) {
            node->next = pool.head;
            pool.head = node.release();
            pool.count++;
            pool.loaded = true;
        }
        pool.in_use = false;
    }

    static size_t free_count() { return local().count; }

private:
    struct Pool {
        bool in_use = false;
        Node* head = nullptr;
        uint64_t count = 0;
        bool loaded = false;
        ~Pool()
        {
            while (head) {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
    };
    static Pool& local()
    {
        static thread_local Pool pool;
        return pool;
    }
    static void enter(Pool& pool)
    {
        if (pool.in_use)
            panic_with_message("object pool used while in use");
        pool.in_use = true;
    }
};

} // namespace kiv::resolver
