#pragma once
// The console formatter's string escapers: text printed inside double quotes, held as UTF-8 or as
// 8-bit Latin-1. Output goes through a write function so the formatter can stop at the first
// failed write; unescaped runs of UTF-8 text go out in one call each.

#include <cstddef>
#include <cstdint>

namespace kiv {

struct ConsoleEscape {
    // (sink, bytes, length) -> 0 on success, else an error code that stops the escaper.
    using WriteFn = uint16_t (*)(void* sink, const char* bytes, size_t length);

    // Invalid UTF-8 (truncated, bad continuation, overlong, above U+10FFFF, a stray byte from
    // 0x80) is written as \u0000. Returns 0 or the first non-zero result of `write`.
    static uint16_t write_utf8(const char* text, size_t length, void* sink, WriteFn write);
    // One call per character; bytes from 0x80 become their two-byte UTF-8 form.
    static uint16_t write_latin1(const char* text, size_t length, void* sink, WriteFn write);
};

} // namespace kiv
