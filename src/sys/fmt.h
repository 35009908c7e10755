#pragma once
// Small display formatters (byte sizes, quoted strings) and the text sinks they write into. The sinks
// allocate nothing, so the crash path can use them: a descriptor sink writes straight through, a
// fixed-buffer sink refuses a write that does not fit as a whole.

#include "sys/sys_error.h"

#include <cstddef>
#include <cstdint>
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

// Straight to a descriptor with write(2); failures are ignored.
class FdSink final : public Sink {
public:
    explicit FdSink(Fd fd) : m_fd(fd) {}
    bool write(std::string_view bytes) override;

private:
    Fd m_fd;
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

}
