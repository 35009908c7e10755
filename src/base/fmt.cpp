/*
 * Turns byte counts, durations, half-precision numbers, hashes and server addresses into short
 * display text and hands it to a Sink. Some formatters build the whole text in a small stack
 * buffer and pass it on in one write, while others, such as the quoted string and the URL, send it
 * in several. Those writes are chained so that the first false ends the formatter and becomes its
 * result, and what went out before it stays in the sink. The timeout message reuses the duration
 * text, and the URL and Host formatters share one helper for the port.
 */
#include "base/fmt.h"

#include "base/text_helpers.h"

#include <arpa/inet.h>

#include <bit>
#include <charconv>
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
    // vsnprintf returns the length without the NUL, so 1,023 bytes is the longest result that
    // fits. At 1,024 the last byte would already be cut, and nothing is written.
    if (n < 0 || size_t(n) >= sizeof buffer)
        return false;
    return write(std::string_view(buffer, size_t(n)));
}

bool FixedBufferSink::write(std::string_view bytes)
{
    // Comparing with the remaining room cannot wrap, because m_length never exceeds m_capacity;
    // adding the two sizes could.
    if (bytes.size() > m_capacity - m_length)
        return false;
    std::memcpy(m_data + m_length, bytes.data(), bytes.size());
    m_length += bytes.size();
    return true;
}

bool byte_size(Sink& sink, uint64_t count, bool spaced)
{
    // Zero has to leave here: countl_zero(0) is 64, and 63 - 64 turned unsigned would index far
    // outside `powers`.
    if (count == 0)
        return sink.write(spaced ? "0 KB" : "0KB");
    char text[48];
    char* out = text;
    // Counts below 512 are exact. From 512 on, the magnitude below is at least 1, so the blank
    // first unit is never printed.
    if (count < 512) {
        out = std::to_chars(out, text + sizeof text, count).ptr;
        std::string_view unit = spaced ? " bytes" : "B";
        std::memcpy(out, unit.data(), unit.size());
        return sink.write(std::string_view(text, size_t(out - text) + unit.size()));
    }
    static constexpr double powers[] = { 1.0, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18, 1e21 };
    static constexpr char units[] = " KMGTPEZY";
    // Nine bits of the count make one step of 1,000. 1540 has its top bit at 10, 10 / 9 = 1, so it
    // becomes 1.54 and "1.54 KB"; 512 is already shown as "0.51 KB". The largest index is 63 / 9 =
    // 7, the last entry of `powers`.
    unsigned magnitude = unsigned(63 - std::countl_zero(count)) / 9;
    double value = double(count) / powers[magnitude];
    // Two decimals only when the fraction is worth them; to_chars rounds exactly as printf does.
    int decimals = value - std::trunc(value) > 0.1 ? 2 : 1;
    out = std::to_chars(out, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    if (spaced)
        *out++ = ' ';
    *out++ = units[magnitude];
    *out++ = 'B';
    return sink.write(std::string_view(text, size_t(out - text)));
}

std::string byte_size(uint64_t count, bool spaced)
{
    StringSink sink;
    byte_size(sink, count, spaced);
    // `text` is a member of the local sink, so without the move it would be copied on return.
    return std::move(sink.text);
}

bool needs_escape(std::string_view bytes)
{
    // Unsigned on purpose: with a signed char, bytes from 0x80 up would be negative and count as
    // control characters. The tested set must stay the same as the one write_quoted_string
    // escapes.
    for (unsigned char c : bytes)
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    return false;
}

bool write_quoted_string(Sink& sink, std::string_view bytes)
{
    if (!sink.write("\""))
        return false;
    // Start of the run that needs no escape and has not been written yet. For a"b the sink
    // receives the opening quote, a, \", b and the closing quote. Bytes from 0x80 up stay in the
    // run unchanged, with no check that they are valid UTF-8.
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
        if (!sink.write(bytes.substr(plain_start, i - plain_start)) || !sink.write(escape))
            return false;
        plain_start = i + 1;
    }
    return sink.write(bytes.substr(plain_start)) && sink.write("\"");
}

namespace {

// Appends the decimal digits of `value` at `out` and returns the end.
char* put_decimal(char* out, uint64_t value)
{
    // 20 digits are enough for the largest uint64_t, 18446744073709551615. The caller provides the
    // room, as no buffer end is passed in.
    return std::to_chars(out, out + 20, value).ptr;
}

bool write_decimal(Sink& sink, int64_t value)
{
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return sink.write(std::string_view(digits, size_t(end - digits)));
}

}

bool duration::write(Sink& sink) const
{
    static constexpr struct {
        uint64_t nanoseconds;
        char letter;
    } units[] = {
        { 31557600000000000ull, 'y' }, // 365.25 days
        { 604800000000000ull, 'w' },
        { 86400000000000ull, 'd' },
        { 3600000000000ull, 'h' },
        { 60000000000ull, 'm' },
    };
    // The longest text, "-584y28w1d23h34m33.7s" and the like, is under 24 bytes.
    char buffer[24];
    char* out = buffer;
    if (negative)
        *out++ = '-';
    // `nanoseconds` is a magnitude and the sign is kept apart, so the divisions below work on
    // unsigned values throughout. For example, 90,500,000,000 gives 1m, leaves 30,500,000,000 and
    // ends as "1m30.5s".
    uint64_t rest = nanoseconds;
    for (const auto& unit : units) {
        // A unit that would be zero is left out, so an hour and five seconds read "1h5s".
        if (rest < unit.nanoseconds)
            continue;
        out = put_decimal(out, rest / unit.nanoseconds);
        *out++ = unit.letter;
        rest %= unit.nanoseconds;
        // Ends here when nothing is left, so that an even hour is "1h" and not "1h0ns". A duration
        // of zero never gets this far and comes out as "0ns" at the end.
        if (rest == 0)
            return sink.write(std::string_view(buffer, size_t(out - buffer)));
    }
    static constexpr struct {
        uint64_t nanoseconds;
        const char* name;
    } small_units[] = { { 1000000000, "s" }, { 1000000, "ms" }, { 1000, "us" } };
    // The first unit that fits takes the whole rest and ends the text; what is below its tenth is
    // dropped. 1,999,999 ns is "1.9ms", and an hour plus 1,500 ns is "1h1.5us".
    for (const auto& unit : small_units) {
        if (rest < unit.nanoseconds)
            continue;
        out = put_decimal(out, rest / unit.nanoseconds);
        // One decimal digit, cut off rather than rounded.
        uint64_t tenth = (rest % unit.nanoseconds) / (unit.nanoseconds / 10);
        if (tenth != 0) {
            *out++ = '.';
            *out++ = char('0' + tenth);
        }
        for (const char* c = unit.name; *c; c++)
            *out++ = *c;
        return sink.write(std::string_view(buffer, size_t(out - buffer)));
    }
    out = put_decimal(out, rest);
    *out++ = 'n';
    *out++ = 's';
    return sink.write(std::string_view(buffer, size_t(out - buffer)));
}

bool test_duration::write(Sink& sink) const
{
    char number[40];
    int n = std::snprintf(number, sizeof number, "%.2f", double(nanoseconds) / 1000000.0);
    std::string_view text(number, size_t(n));
    if (!colors)
        return sink.write("[") && sink.write(text) && sink.write("ms]");
    // Exactly 10 ms still counts as dim, while exactly 8 s below is already yellow.
    if (nanoseconds <= 10000000)
        return sink.write("\x1b[2m[") && sink.write(text) && sink.write("ms]\x1b[0m");
    // The reset after "ms" ends the bold and the dim together, so dim is switched on again for the
    // closing bracket.
    if (nanoseconds < 8000000000ull)
        return sink.write("\x1b[2m[\x1b[1m") && sink.write(text) && sink.write("ms\x1b[0m\x1b[2m]\x1b[0m");
    return sink.write("\x1b[2m[\x1b[0m\x1b[33m") && sink.write(text) && sink.write("ms\x1b[0m\x1b[2m]\x1b[0m");
}

bool timeout_message::write(Sink& sink) const
{
    // Indexed by the value of TimeoutKind, so the order must follow the enum. A value outside it
    // falls back to the idle text.
    static constexpr std::string_view leads[] = {
        "Idle timeout reached after ",
        "Connection timeout after ",
        "Max lifetime timeout reached after ",
    };
    size_t index = size_t(kind) < std::size(leads) ? size_t(kind) : 0;
    return sink.write(leads[index]) && duration::from_milliseconds(milliseconds).write(sink) && sink.write(suffix);
}

double half_float::to_double() const
{
    // One sign bit, five exponent bits with a bias of 15 and ten fraction bits. 0x3555 has
    // exponent 13 and fraction 341, which gives (1 + 341/1024) / 4 = 0.333251953125. Exponent 0
    // has no implied leading one and covers zero too, and 31 means infinity or NaN. A double holds
    // each finite result exactly.
    bool sign = (bits >> 15) != 0;
    unsigned exponent = (bits >> 10) & 0x1f;
    unsigned fraction = bits & 0x3ff;
    double magnitude;
    if (exponent == 31)
        magnitude = fraction != 0 ? std::nan("") : INFINITY;
    else if (exponent == 0)
        magnitude = std::ldexp(double(fraction), -24);
    else
        magnitude = std::ldexp(1.0 + double(fraction) / 1024.0, int(exponent) - 15);
    return sign ? -magnitude : magnitude;
}

bool half_float::write(Sink& sink) const
{
    double value = to_double();
    char text[64];
    char* out = text;
    // Tests the sign bit and not `value >= 0`, so negative zero does not become "+-0". Positive
    // infinity does get the "+".
    if (plus && !std::signbit(value) && !std::isnan(value))
        *out++ = '+';
    // Limiting the precision to 0..30 keeps the fixed form inside `text`: the largest finite
    // value, 65504, needs at most 5 digits, a sign, a point and 30 decimals.
    std::to_chars_result r = precision
        ? std::to_chars(out, text + sizeof text, value, std::chars_format::fixed, *precision < 0 ? 0 : (*precision > 30 ? 30 : *precision))
        : std::to_chars(out, text + sizeof text, value);
    return sink.write(std::string_view(text, size_t(r.ptr - text)));
}

bool js_number::write(Sink& sink) const
{
    ByteList text = strings::format_js_number(value);
    return sink.write(text.view());
}

bool hash_text::write(Sink& sink) const
{
    static constexpr char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    char text[8];
    // The top three bits of each byte are dropped, so different values can share a text: 0x2a and
    // 0x0a both give "a0000000".
    for (unsigned i = 0; i < 8; i++)
        text[i] = alphabet[(value >> (8 * i)) & 0x1f];
    return sink.write(std::string_view(text, sizeof text));
}

std::string_view server_protocol_name(ServerProtocol protocol)
{
    switch (protocol) {
    case ServerProtocol::http: return "http";
    case ServerProtocol::https: return "https";
    case ServerProtocol::unix_socket: return "unix";
    case ServerProtocol::abstract_socket: return "abstract";
    }
    // Reached only by a value that is no enumerator.
    return "http";
}

bool server_url::write(Sink& sink) const
{
    if (!sink.write(server_protocol_name(protocol)) || !sink.write("://"))
        return false;
    if (!host || host->empty()) {
        if (!sink.write("localhost"))
            return false;
    } else if (host->front() != '[' && host->size() < 512) {
        // A NUL-terminated copy for the address parser; an IPv6 literal gets its brackets.
        char copy[512] = {};
        std::memcpy(copy, host->data(), host->size());
        in6_addr address;
        // inet_pton stops at a NUL, so the length check keeps a host with an embedded NUL from
        // being judged by its first part alone. "::1" parses and is written as "[::1]"; a host
        // that already starts with "[" skips this branch.
        bool ipv6 = std::strlen(copy) == host->size() && inet_pton(AF_INET6, copy, &address) == 1;
        if (ipv6 ? !(sink.write("[") && sink.write(*host) && sink.write("]")) : !sink.write(*host))
            return false;
    } else if (!sink.write(*host)) {
        return false;
    }
    // A "unix" URL ends with the host, even when a port is set.
    if (protocol == ServerProtocol::unix_socket)
        return true;
    std::optional<uint16_t> default_port;
    if (protocol == ServerProtocol::http)
        default_port = 80;
    else if (protocol == ServerProtocol::https)
        default_port = 443;
    // For "abstract" the default stays empty, so a port that is set differs from it and is shown.
    if (port && port != default_port)
        return sink.write(":") && write_decimal(sink, *port) && sink.write("/");
    return sink.write("/");
}

bool host_header::write(Sink& sink) const
{
    if (host.find(':') != std::string_view::npos)
        return sink.write(host);
    if (!sink.write(host))
        return false;
    // The default depends on `tls`: port 80 is left out without TLS but written as ":80" with it.
    if (port && *port != (tls ? 443 : 80))
        return sink.write(":") && write_decimal(sink, *port);
    return true;
}

}
