#include "sys/stack_trace.h"

#include "sys/page_size.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace kiv {

namespace {

uintptr_t page_base(uintptr_t address) { return address & ~(uintptr_t(page_size()) - 1); }

// msync on a page that is not mapped fails with ENOMEM; any other answer means it is mapped. The
// first page never counts as mapped.
bool is_mapped(uintptr_t address)
{
    uintptr_t page = page_base(address);
    if (page == 0)
        return false;
    return msync(reinterpret_cast<void*>(page), page_size(), MS_ASYNC) == 0 || errno != ENOMEM;
}

// Inlined into both entry points, so the walk starts at the entry's own frame.
__attribute__((always_inline)) inline size_t collect(uintptr_t frame, std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity)
{
    StackIterator walker(frame);
    size_t count = 0;
    while (count < capacity) {
        auto address = walker.next();
        if (!address)
            break;
        slots[count++] = *address;
    }
    if (first_address) {
        for (size_t i = 0; i < count; i++) {
            if (slots[i] == *first_address) {
                std::memmove(slots, slots + i, (count - i) * sizeof *slots);
                count -= i;
                break;
            }
        }
    }
    return count;
}

}

std::optional<uintptr_t> StackIterator::next()
{
    uintptr_t frame = m_frame_pointer;
    if (frame == 0 || frame % 8 != 0)
        return std::nullopt;
    // The whole record (two words) must lie below the top of the address space.
    if (frame > UINTPTR_MAX - 16 || !is_mapped(frame))
        return std::nullopt;
    uintptr_t saved;
    std::memcpy(&saved, reinterpret_cast<const void*>(frame), sizeof saved);
    // Callers' frames lie higher; 0 marks the outermost frame, whose return address still counts.
    if (saved != 0 && saved <= frame)
        return std::nullopt;
    if (!is_mapped(frame + 8))
        return std::nullopt;
    uintptr_t return_address;
    std::memcpy(&return_address, reinterpret_cast<const void*>(frame + 8), sizeof return_address);
    m_frame_pointer = saved;
    return return_address;
}

__attribute__((noinline)) size_t StackTrace::capture(std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity)
{
    return collect(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), first_address, slots, capacity);
}

namespace debug {

__attribute__((noinline)) size_t capture_stack_trace(std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity)
{
    return collect(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), first_address, slots, capacity);
}

}

}
