#include "sys/page_size.h"

#include <unistd.h>

#include "base/panic.h"

namespace kiv {

size_t page_size()
{
    // A function-local static: initialised by exactly one caller, the others wait for it.
    static const size_t cached = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return cached;
}

std::span<const uint8_t> OffsetByteList::remaining() const
{
    if (offset > list.size())
        panic_fmt("slice out of range: read offset %u is past the length %zu", offset, list.size());
    return {reinterpret_cast<const uint8_t*>(list.data()) + offset, list.size() - offset};
}

} // namespace kiv
