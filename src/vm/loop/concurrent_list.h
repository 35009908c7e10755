#pragma once
// The cross-thread hand-over list of the event loops: any thread pushes a node with one atomic
// exchange and one store; the owning thread takes the whole list with two exchanges and walks it in
// push order. Node needs `std::atomic<Node*> next`. The two ends sit on their own cache lines so
// that producers and the consumer do not share one. Engine-free.

#include <atomic>
#include <cstddef>

namespace kiv {

template<typename Node>
class ConcurrentList {
public:
    // A taken batch: nodes from `front` to `back` in push order.
    struct Batch {
        Node* front = nullptr;
        Node* back = nullptr;
        size_t count = 0;
    };

    // Any thread. The caller wakes the consumer afterwards.
    void push(Node* node)
    {
        node->next.store(nullptr, std::memory_order_relaxed);
        Node* old = m_back.exchange(node, std::memory_order_seq_cst);
        if (old)
            old->next.store(node, std::memory_order_seq_cst);
        else
            m_front.store(node, std::memory_order_seq_cst);
    }

    // Owning thread: everything pushed so far.
    Batch take_all()
    {
        Node* front = m_front.exchange(nullptr, std::memory_order_seq_cst);
        if (!front)
            return {};
        Node* back = m_back.exchange(nullptr, std::memory_order_seq_cst);
        size_t count = 1;
        for (Node* node = front; node != back; node = next_linked(node))
            count++;
        return {front, back, count};
    }

    // The successor of a node of a taken batch (not its back). A producer that has exchanged `back`
    // but not yet linked its node is waited for, never skipped.
    static Node* next_linked(Node* node)
    {
        Node* next = node->next.load(std::memory_order_acquire);
        while (!next) {
            __builtin_ia32_pause();
            next = node->next.load(std::memory_order_acquire);
        }
        return next;
    }

    // Calls `visit(node)` for each node of a batch in push order; `visit` may free the node.
    template<typename Visit>
    static void for_each(const Batch& batch, Visit&& visit)
    {
        Node* node = batch.front;
        for (size_t i = 0; i < batch.count; i++) {
            Node* next = i + 1 < batch.count ? next_linked(node) : nullptr;
            visit(node);
            node = next;
        }
    }

    bool looks_empty() const { return m_front.load(std::memory_order_acquire) == nullptr; }

private:
    alignas(64) std::atomic<Node*> m_back {nullptr};
    alignas(64) std::atomic<Node*> m_front {nullptr};
};

} // namespace kiv
