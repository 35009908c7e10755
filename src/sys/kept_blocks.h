#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

namespace kiv {

// Freed large blocks, kept for the next use: memory the process has written before costs nothing
// to write again, while fresh pages cost the kernel's clearing and, on a virtual machine, the
// host's backing, often more than the work that fills them. Shared by threads.
template<size_t max_count>
class KeptBlocks {
public:
    explicit KeptBlocks(size_t max_bytes) : m_max_bytes(max_bytes) {}

    // True when the block was kept, else the caller frees it.
    bool keep(void* block, size_t size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_count == max_count || m_bytes + size > m_max_bytes)
            return false;
        m_kept[m_count++] = { block, size };
        m_bytes += size;
        return true;
    }

    bool empty()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return !m_count;
    }

    // How many blocks and bytes are kept.
    std::pair<size_t, size_t> count_and_bytes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return { m_count, m_bytes };
    }

    // The smallest kept block of `size` to `largest` bytes; when none fits and `or_largest`, the
    // largest kept block. `size` is set to the block's size; null when nothing is taken.
    void* take(size_t& size, size_t largest, bool or_largest)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t best = m_count;
        for (size_t i = 0; i < m_count; ++i) {
            size_t length = m_kept[i].size;
            if (length >= size && length <= largest && (best == m_count || length < m_kept[best].size))
                best = i;
        }
        if (best == m_count && or_largest) {
            for (size_t i = 0; i < m_count; ++i) {
                if (best == m_count || m_kept[i].size > m_kept[best].size)
                    best = i;
            }
        }
        if (best == m_count)
            return nullptr;
        Kept found = m_kept[best];
        m_kept[best] = m_kept[--m_count];
        m_bytes -= found.size;
        size = found.size;
        return found.block;
    }

private:
    struct Kept {
        void* block;
        size_t size;
    };
    std::mutex m_lock;
    Kept m_kept[max_count] {};
    size_t m_count = 0;
    size_t m_bytes = 0;
    const size_t m_max_bytes;
};

}  // namespace kiv
