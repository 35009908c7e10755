#pragma once
// A buffered reader over a file descriptor with line-style reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "base/byte_list.h"
#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {

struct BufferedReader {
    static constexpr size_t buffer_size = 4096;

    Fd fd;
    uint8_t buffer[buffer_size];
    size_t filled = 0;
    size_t position = 0; // position <= filled <= buffer_size

    explicit BufferedReader(Fd descriptor) : fd(descriptor) {}

    // Fills the destination, ending early at the end of the file; large reads go straight into the
    // destination. A failing read returns the error code of its errno (no retry on EINTR).
    std::expected<size_t, AnyErrorCode> read(std::span<uint8_t> destination);
    // Empties the list, then collects bytes up to the delimiter (not stored). "StreamTooLong" when
    // the list reaches `limit` first, "EndOfStream" when the file ends first; the bytes collected
    // stay in the list either way.
    std::expected<void, AnyErrorCode> read_until_delimiter(ByteList& out, uint8_t delimiter, size_t limit);

private:
    std::expected<size_t, AnyErrorCode> refill();
};

} // namespace kiv
