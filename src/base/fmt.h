#pragma once
// Small display formatters and the text sinks they write into. The sinks allocate nothing, so the
// crash path can use them: a fixed-buffer sink refuses a write that does not fit as a whole (the
// descriptor sinks are the system layer's, sys/fd_sinks.h). Each formatter is a plain record
// holding what it shows, with a `write(sink)` that stops at the sink's first failure and returns
// it; none of them allocates (except `js_number`, see there).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::fmt {

class Sink {
public:
    virtual ~Sink() = default;
    // False when the write failed (a full fixed buffer); descriptor sinks never fail.
    virtual bool write(std::string_view bytes) = 0;
    // printf-style, through a 1,024-byte stack buffer (longer results fail).
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class FixedBufferSink final : public Sink {
public:
    FixedBufferSink(char* data, size_t capacity) : m_data(data), m_capacity(capacity) {}
    bool write(std::string_view bytes) override;
    std::string_view text() const { return { m_data, m_length }; }
    void clear() { m_length = 0; }

private:
    char* m_data;
    size_t m_capacity;
    size_t m_length = 0;
};

class StringSink final : public Sink {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// A byte count in display form: "0 KB", "12 bytes", "1.54 KB" (spaced) or "0KB", "12B", "1.54KB".
bool byte_size(Sink& sink, uint64_t count, bool spaced = true);
std::string byte_size(uint64_t count, bool spaced = true);

// The bytes in double quotation marks with JSON string escapes.
bool write_quoted_string(Sink& sink, std::string_view bytes);
// Whether `write_quoted_string` would escape anything.
bool needs_escape(std::string_view bytes);

// The text of any formatter record, for callers that want a string.
template<typename Formatter>
std::string to_string(const Formatter& formatter)
{
    StringSink sink;
    formatter.write(sink);
    return std::move(sink.text);
}

// `byte_size` as a record.
struct size {
    uint64_t count = 0;
    bool spaced = true;
    bool write(Sink& sink) const { return byte_size(sink, count, spaced); }
};

// "1y2w3d4h5m6.7s" down to "0ns": whole units from years (365.25 days) to minutes, then the rest in
// s, ms, us (one decimal digit, cut off, shown only when not zero) or ns.
struct duration {
    uint64_t nanoseconds = 0;
    bool negative = false;
    static duration from_milliseconds(uint64_t milliseconds) { return { milliseconds * 1000000, false }; }
    bool write(Sink& sink) const;
};

// "[12.34ms]" of a test; with `colors` dim up to 10 ms, bold number up to 8 s, yellow beyond.
struct test_duration {
    uint64_t nanoseconds = 0;
    bool colors = false;
    bool write(Sink& sink) const;
};

enum class TimeoutKind : uint8_t { idle = 0, connection = 1, max_lifetime = 2 };

// "Idle timeout reached after 30s" and its kin, followed by `suffix`.
struct timeout_message {
    TimeoutKind kind = TimeoutKind::idle;
    uint32_t milliseconds = 0;
    std::string_view suffix;
    bool write(Sink& sink) const;
};

// An IEEE 754 half-precision value, shown as the double it stands for: shortest form, or fixed with
// `precision` decimals; `plus` asks for a "+" on non-negative values.
struct half_float {
    uint16_t bits = 0;
    std::optional<int> precision;
    bool plus = false;
    double to_double() const;
    bool write(Sink& sink) const;
};

// A number as the script engine prints it ("NaN", "1e+21", "0.1"). Goes through
// `strings::format_js_number`, which returns an owned text, so this one formatter allocates.
struct js_number {
    double value = 0;
    bool write(Sink& sink) const;
};

// Eight characters of the 32-letter alphabet "0123456789abcdefghjkmnpqrstvwxyz", one per byte of the
// value from the least significant, each from the byte's low five bits.
struct hash_text {
    uint64_t value = 0;
    bool write(Sink& sink) const;
};

// Named "http", "https", "unix" and "abstract" (a Linux abstract socket name).
enum class ServerProtocol : uint8_t { http = 0, https = 1, unix_socket = 2, abstract_socket = 3 };
std::string_view server_protocol_name(ServerProtocol protocol);

// "http://localhost:3000/": an IPv6 host in brackets, the port only when it is not the protocol's
// default, nothing after the host of a "unix" socket. An absent or empty host is "localhost".
struct server_url {
    std::optional<std::string_view> host;
    std::optional<uint16_t> port;
    ServerProtocol protocol = ServerProtocol::http;
    bool write(Sink& sink) const;
};

// The value of a Host header: the host, and ":port" unless the port is the scheme's default or the
// host already holds a ":".
struct host_header {
    std::string_view host;
    std::optional<uint16_t> port;
    bool tls = false;
    bool write(Sink& sink) const;
};

}
