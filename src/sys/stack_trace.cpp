#include "sys/stack_trace.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv {

namespace {

uintptr_t page_size()
{
    static uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

// msync on a page that is not mapped fails with ENOMEM; any other answer means it is mapped.
bool is_mapped(uintptr_t address)
{
    uintptr_t page = address & ~(page_size() - 1);
    if (page == 0)
        return false;
    return msync(reinterpret_cast<void*>(page), page_size(), MS_ASYNC) == 0 || errno != ENOMEM;
}

}

std::optional<uintptr_t> StackIterator::next()
{
    uintptr_t frame = m_frame_pointer;
    if (frame == 0 || frame % 8 != 0)
        return std::nullopt;
    if (frame > UINTPTR_MAX - 16 || !is_mapped(frame))
        return std::nullopt;
    uintptr_t saved;
    std::memcpy(&saved, reinterpret_cast<const void*>(frame), sizeof saved);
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
    StackIterator walker(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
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
