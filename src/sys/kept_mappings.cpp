#include "sys/kept_mappings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace kiv {

namespace {

constexpr size_t huge_page = size_t(2) << 20;

// A fresh mapping of `length` (page-rounded) bytes. From 2 MiB on it starts on a 2 MiB boundary
// and asks for transparent huge pages: writing 10 MiB into small pages takes 2,560 page faults,
// which cost more than most of the work that fills them.
void* map_fresh(size_t length)
{
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (length < huge_page) {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
        return address == MAP_FAILED ? nullptr : address;
    }
    size_t span = length + huge_page;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto start = (reinterpret_cast<uintptr_t>(raw) + huge_page - 1) & ~(huge_page - 1);
    size_t head = start - reinterpret_cast<uintptr_t>(raw);
    if (head)
        ::munmap(raw, head);
    ::munmap(reinterpret_cast<uint8_t*>(start) + length, span - head - length);
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

}  // namespace

KeptMappings::~KeptMappings()
{
    size_t length = 0;
    while (void* address = m_kept.take(length, std::numeric_limits<size_t>::max(), false)) {
        ::munmap(address, length);
        length = 0;
    }
}

size_t KeptMappings::page_rounded(size_t length)
{
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (length + page - 1) & ~(page - 1);
}

void* KeptMappings::map(size_t& length, bool bounded)
{
    // From 2 MiB on, whole huge pages: the end of the last one costs address space only until written.
    length = length >= huge_page ? (length + huge_page - 1) & ~(huge_page - 1) : page_rounded(length);
    // Bounded, a kept mapping more than twice the size asked stays for a larger result: handed over
    // whole it would be pinned by a small one. (A decoder growing its output wants the largest.)
    const size_t bound = bounded ? 2 * length : std::numeric_limits<size_t>::max();
    size_t found = length;
    void* kept = m_kept.take(found, bound, true);
    if (!kept)
        return map_fresh(length);
    if (found > bound) {
        if (!m_kept.keep(kept, found))
            ::munmap(kept, found);
        return map_fresh(length);
    }
    if (found >= length) {
        length = found;
        return kept;
    }
    size_t wanted = length;
    if (void* grown = resize(kept, found, wanted)) {
        length = wanted;
        return grown;
    }
    ::munmap(kept, found);
    return map_fresh(length);
}

void* KeptMappings::resize(void* address, size_t length, size_t& new_length)
{
    new_length = page_rounded(new_length);
    if (new_length == length)
        return address;
    if (new_length < length) {
        if (::munmap(static_cast<uint8_t*>(address) + new_length, length - new_length))
            return nullptr;
        return address;
    }
    void* moved = ::mremap(address, length, new_length, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void KeptMappings::release(void* address, size_t length)
{
    ::madvise(address, length, MADV_FREE);
    if (!m_kept.keep(address, length))
        ::munmap(address, length);
}

KeptMappings& shared_mappings()
{
    static auto* kept = new KeptMappings(size_t(96) << 20);
    return *kept;
}

}  // namespace kiv
