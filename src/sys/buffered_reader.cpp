/*
 * Reads a descriptor through a 4096-byte buffer whose bytes from `position` up to `filled` are
 * still unread. Both public reads use up that range before they call `refill`, which overwrites
 * the buffer from its start. They share the two indexes, so calls of either kind can follow each
 * other without skipping bytes.
 */
#include "sys/buffered_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kiv {

std::expected<size_t, AnyErrorCode> BufferedReader::refill()
{
    const ssize_t n = ::read(fd, buffer, buffer_size);
    // A failure leaves both indexes as they were, so the buffer still counts as used up.
    if (n < 0)
        return std::unexpected(AnyError::from_errno(errno));
    filled = static_cast<size_t>(n);
    position = 0;
    return filled;
}

std::expected<size_t, AnyErrorCode> BufferedReader::read(std::span<uint8_t> destination)
{
    size_t copied = 0;
    auto take_buffered = [&] {
        const size_t n = std::min(filled - position, destination.size() - copied);
        std::memcpy(destination.data() + copied, buffer + position, n);
        position += n;
        copied += n;
    };
    take_buffered();
    while (copied < destination.size()) {
        const size_t wanted = destination.size() - copied;
        // With 100 bytes buffered and 5000 asked for, 4900 remain and are read straight into the
        // destination; if that read brings 4096, the last 804 go through the buffer.
        if (wanted < buffer_size) {
            auto r = refill();
            if (!r)
                return std::unexpected(r.error());
            if (*r == 0)
                return copied;
            take_buffered();
        } else {
            const size_t chunk = wanted < 2147483647u ? wanted : 2147483647u;
            const ssize_t n = ::read(fd, destination.data() + copied, chunk);
            if (n < 0)
                return std::unexpected(AnyError::from_errno(errno));
            if (n == 0)
                return copied;
            copied += static_cast<size_t>(n);
        }
    }
    return copied;
}

std::expected<void, AnyErrorCode> BufferedReader::read_until_delimiter(ByteList& out, uint8_t delimiter, size_t limit)
{
    out.clear();
    for (;;) {
        if (position == filled) {
            auto r = refill();
            if (!r)
                return std::unexpected(r.error());
            if (*r == 0)
                return std::unexpected(AnyError::EndOfStream);
        }
        // The rest of the buffer up to the delimiter in one piece.
        const uint8_t* start = buffer + position;
        const size_t available = filled - position;
        const void* hit = std::memchr(start, delimiter, available);
        size_t n = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - start) : available;
        // Cannot wrap: each append adds at most `room` bytes, so the list never exceeds `limit`.
        // With a limit of 5, `hello` plus delimiter succeeds, while a sixth byte before the
        // delimiter fails.
        const size_t room = limit - out.size();
        if (n > room) {
            out.append(std::string_view(reinterpret_cast<const char*>(start), room));
            position += room;
            return std::unexpected(AnyError::StreamTooLong);
        }
        out.append(std::string_view(reinterpret_cast<const char*>(start), n));
        position += n;
        if (hit) {
            // Steps over the delimiter so that the next call starts behind it.
            position += 1;
            return {};
        }
    }
}

} // namespace kiv
