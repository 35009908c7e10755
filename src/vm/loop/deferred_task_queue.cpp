#include "vm/loop/deferred_task_queue.h"

namespace kiv {

bool DeferredTaskQueue::post_task(void* context, Callback callback)
{
    auto entry = m_map.get_or_put(context);
    if (entry.found)
        return true;
    *entry.value = callback;
    return false;
}

void DeferredTaskQueue::Map::ordered_remove_at(uint32_t i)
{
    keys_.erase(keys_.begin() + i);
    values_.items.erase(values_.items.begin() + i);
    hashes_.erase(hashes_.begin() + i);
    // Every later position moved down by one, so the index is rebuilt from the stored hashes; small
    // maps go back to the linear scan.
    if (hashes_.size() > linear_scan_max)
        re_index();
    else
        free_index();
}

bool DeferredTaskQueue::unregister_task(void* context)
{
    auto i = m_map.get_index(context);
    if (!i)
        return false;
    m_map.ordered_remove_at(*i);
    return true;
}

void DeferredTaskQueue::run()
{
    uint32_t i = 0;
    uint32_t last = m_map.count();
    while (i < last) {
        void* context = m_map.key_at(i);
        bool keep = context && m_map.value_at(i)(context);
        // A callback may unregister itself or others while it runs: act on entry i only when it is
        // still the one that ran, otherwise run whatever moved into position i.
        bool still_here = i < m_map.count() && m_map.key_at(i) == context;
        if (keep && still_here) {
            i++;
            // Entries unregistered by the callback are gone from the end of this pass too.
            if (m_map.count() < last)
                last = m_map.count();
            continue;
        }
        if (still_here)
            m_map.swap_remove_at(i);
        last = m_map.count();
    }
}

} // namespace kiv
