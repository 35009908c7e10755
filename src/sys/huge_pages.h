#pragma once
// Transparent huge pages for large buffers a caller has already allocated: the 2 MiB-aligned part
// of the range is marked for huge pages, so writing it takes one fault per 2 MiB instead of one
// per 4 KiB. Ranges smaller than a huge page are left alone; the call never fails the caller.

#include <cstddef>

namespace kiv {

void advise_huge_pages(void* start, size_t length);

// Maps in the whole pages of an allocated, writable range without changing what they hold, so a
// later write takes no fault. Safe while another thread writes the range; false when the kernel
// cannot (the pages then fault in as they are written).
bool populate_pages(void* start, size_t length);

}  // namespace kiv
