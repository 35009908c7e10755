#pragma once
// The operations every formatter writes through, on top of the sinks of base/fmt.h: bytes (the sink's
// own `write`), one character as UTF-8, and a formatted message. The message engine is printf-style
// and writes piece by piece (each literal run, then each converted argument), so a fixed buffer keeps
// the pieces that fit; a template without '%' goes straight to the byte operation. Also the counting
// sink and `buf_print`.

#include "base/fmt.h"

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::fmt {

// The length of the UTF-8 form of a scalar value: 1 below U+0080, 2 below U+0800, 3 below U+10000,
// else 4. Values that are no scalar (surrogates, beyond U+10FFFF) are written as U+FFFD.
size_t utf8_length(char32_t character);
// Encodes `character` into `out` (room for 4 bytes) and returns the length.
size_t encode_utf8(char32_t character, char* out);

// One character as its UTF-8 bytes, handed to the sink as a single piece.
bool write_char(Sink& sink, char32_t character);

// A formatted message: literal runs and each conversion (%d %u %x %s %c %f %g %p %zu ... with flags,
// width and precision, '*' included) go to the sink as separate pieces; stops at the first failure.
// %n is not supported: its argument is skipped and nothing is stored through it.
bool vformat(Sink& sink, const char* format, va_list args);
bool format(Sink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Counts the bytes that would be written; never fails. Used to size an allocation before formatting.
class CountingSink final : public Sink {
public:
    bool write(std::string_view bytes) override
    {
        count += bytes.size();
        return true;
    }
    uint64_t count = 0;
};

// Formats into the caller's buffer: the filled prefix, or none when some piece did not fit (the
// pieces before it are still in the buffer).
std::optional<std::string_view> buf_print(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::optional<std::string_view> vbuf_print(char* buffer, size_t capacity, const char* format, va_list args);

}
