/*
 * Rounds a caller's byte range inwards to page boundaries and hands the result to madvise, so no
 * page that lies partly outside the range is included.
 */
#include "sys/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kiv {

void advise_huge_pages(void* start, size_t length)
{
    constexpr uintptr_t huge_page = uintptr_t(2) << 20;
    auto begin = reinterpret_cast<uintptr_t>(start);
    // A 5 MiB range from address 1 MiB gives 2 to 6 MiB; a 2 MiB one gives nothing.
    uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    uintptr_t last = (begin + length) & ~(huge_page - 1);
    // Advice only: a kernel without huge pages refuses it and the pages stay small.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool populate_pages(void* start, size_t length)
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    auto begin = reinterpret_cast<uintptr_t>(start);
    uintptr_t first = (begin + page - 1) & ~(page - 1);
    uintptr_t last = (begin + length) & ~(page - 1);
    // No whole page inside counts as success.
    if (last <= first)
        return true;
    return ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)start;
    (void)length;
    return false;
#endif
}

}  // namespace kiv
