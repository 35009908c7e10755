/*
 * Formats byte counts and quoted strings into a Sink. The formatters use only the abstract write,
 * or printf, which renders on the stack and passes the finished text to write, so the same code
 * serves a descriptor, a fixed buffer or a growing string. A false result goes back to the caller,
 * whose sink may by then hold part of the text.
 */
#include "sys/fmt.h"

#include "sys/buffered_writer.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kiv::fmt {

bool Sink::printf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs without its NUL, so 1,023 bytes is the
    // longest result that passes and cut text is not written.
    if (n < 0 || size_t(n) >= sizeof buffer)
        return false;
    return write(std::string_view(buffer, size_t(n)));
}

bool FdSink::write(std::string_view bytes)
{
    BufferedFdWriter::direct_write(m_fd, bytes.data(), bytes.size());
    return true;
}

bool FixedBufferSink::write(std::string_view bytes)
{
    // Comparing with the space left cannot wrap, because m_length never exceeds m_capacity.
    if (bytes.size() > m_capacity - m_length)
        return false;
    std::memcpy(m_data + m_length, bytes.data(), bytes.size());
    m_length += bytes.size();
    return true;
}

bool byte_size(Sink& sink, uint64_t count, bool spaced)
{
    if (count == 0)
        return sink.write(spaced ? "0 KB" : "0KB");
    if (count < 512)
        return sink.printf("%llu%s", (unsigned long long)count, spaced ? " bytes" : "B");
    // The unit steps up every nine bits: 512 has its top bit at 9, so it prints as 0.51 KB. The
    // highest bit, 63, gives 7, still inside `units`.
    unsigned magnitude = unsigned(63 - std::countl_zero(count)) / 9;
    double value = double(count) / std::pow(1000.0, double(magnitude));
    bool two_decimals = value - std::trunc(value) > 0.1;
    static constexpr char units[] = " KMGTPEZY";
    return sink.printf(two_decimals ? "%.2f%s%cB" : "%.1f%s%cB", value, spaced ? " " : "", units[magnitude]);
}

std::string byte_size(uint64_t count, bool spaced)
{
    StringSink sink;
    byte_size(sink, count, spaced);
    return std::move(sink.text);
}

bool needs_escape(std::string_view bytes)
{
    for (unsigned char c : bytes)
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    return false;
}

bool write_quoted_string(Sink& sink, std::string_view bytes)
{
    if (!sink.write("\""))
        return false;
    size_t plain_start = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        const char* escape = nullptr;
        char unicode[7];
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\f': escape = "\\f"; break;
        case '\r': escape = "\\r"; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        default:
            if (c < 0x20) {
                std::snprintf(unicode, sizeof unicode, "\\u%04x", c);
                escape = unicode;
            }
        }
        if (!escape)
            continue;
        // The unescaped run before this byte goes out in one write, and the next run starts after
        // it.
        if (!sink.write(bytes.substr(plain_start, i - plain_start)) || !sink.write(escape))
            return false;
        plain_start = i + 1;
    }
    return sink.write(bytes.substr(plain_start)) && sink.write("\"");
}

}
