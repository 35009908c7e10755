/*
 * Writes formatted text straight to a descriptor and renders descriptors as text.
 */
#include "sys/fd_sinks.h"

#include <charconv>

namespace kiv::fmt {

bool FdSink::write(std::string_view bytes)
{
    BufferedFdWriter::direct_write(m_fd, bytes.data(), bytes.size());
    return true;
}

bool fd::write(Sink& sink) const
{
    if (value == fd_none)
        return sink.write("[invalid_fd]");
    // The longest 32-bit value, -2147483648, takes 11 characters.
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return sink.write(std::string_view(digits, size_t(end - digits)));
}

}
