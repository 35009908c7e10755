#pragma once
// Per-turn callbacks keyed by their owner: buffered writers and streams register here to be flushed
// once per event-loop turn (after the microtask drain) instead of once per write. Engine-free.

#include <cstddef>
#include <cstdint>

#include "base/array_hash_map.h"

namespace kiv {

class DeferredTaskQueue {
public:
    // True keeps the callback registered for the next turn; false removes it.
    using Callback = bool (*)(void* context);

    // True when `context` was already registered (its callback is then kept, not replaced); false
    // after appending it at the end.
    bool post_task(void* context, Callback callback);

    // True when `context` was registered. The others keep their order.
    bool unregister_task(void* context);

    // One pass over the callbacks in order. A callback that returns false (or has a null context)
    // is replaced by the last entry, which then runs in the same pass; callbacks posted during the
    // pass run in it too.
    void run();

    size_t count() const { return m_map.count(); }
    bool empty() const { return m_map.empty(); }
    bool contains(void* context) const { return m_map.contains(context); }
    // Registered contexts in their current order.
    std::span<void* const> contexts() const { return m_map.keys(); }

    void clear() { m_map.clear(); }

private:
    class Map : public ArrayHashMap<void*, Callback> {
    public:
        void ordered_remove_at(uint32_t i);
    };
    Map m_map;
};

} // namespace kiv
