#pragma once
// Memory for the large outputs native code hands to scripts (decoded, encoded and converted
// bytes): a mapping of its own per output, kept when the output is freed and reused by the next
// one. Fresh pages cost a fault and the kernel's clearing each (on this kind of virtual machine
// writing 10 MB into them takes longer than most conversions of it); pages written before cost
// nothing. Kept pages are marked free (MADV_FREE) first, so the kernel takes them back under
// memory pressure.

#include <cstddef>
#include <utility>

#include "sys/kept_blocks.h"

namespace kiv {

class KeptMappings {
public:
    // Enough that the results one collection frees at once are mostly kept; the byte bound is what
    // bounds the memory.
    static constexpr size_t max_count = 32;

    // Outputs from this size on are worth a mapping; smaller ones do better in a heap.
    static constexpr size_t map_from = size_t(1) << 20;

    explicit KeptMappings(size_t max_bytes) : m_kept(max_bytes) {}
    ~KeptMappings();
    KeptMappings(const KeptMappings&) = delete;
    KeptMappings& operator=(const KeptMappings&) = delete;

    static size_t page_rounded(size_t length);

    // A mapping of at least `length` bytes, `length` then set to its size: the smallest kept one
    // that fits (whole, so none of its written pages go), else the largest kept one grown, else a
    // fresh one. Null when none can be had.
    void* map(size_t& length, bool bounded = false);

    // A mapping of `length` bytes made `new_length` (page-rounded, set), moved if it must; the
    // pages written stay. Null when it cannot be had, the mapping then unchanged.
    static void* resize(void* address, size_t length, size_t& new_length);

    // Hands a mapping from map() or resize(), whole, to the next outputs, or else to the system.
    void release(void* address, size_t length);

    bool empty() { return m_kept.empty(); }

    // How many mappings and bytes are kept.
    std::pair<size_t, size_t> count_and_bytes() { return m_kept.count_and_bytes(); }

private:
    KeptBlocks<max_count> m_kept;
};

// The process's outputs share one keeper of at most 32 mappings and 96 MiB; it is never destroyed,
// since outputs may be freed during exit.
KeptMappings& shared_mappings();

}  // namespace kiv
