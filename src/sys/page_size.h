#pragma once
// The process-wide page size, and the unread remainder of a byte list that carries a read offset
// (the database clients' protocol readers).

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_list.h"

namespace kiv {

// Asked of the system once per process; concurrent first callers wait for that one call.
size_t page_size();

struct OffsetByteList {
    ByteList list;
    uint32_t offset = 0; // bytes already read

    // The bytes from the read offset to the end; an offset past the length is a fatal error.
    std::span<const uint8_t> remaining() const;
};

} // namespace kiv
