#pragma once
// String literals in generated output (import paths, file names, export names): the escaped body
// for a chosen quote and escape mode, complete double-quoted strings, and the in-memory output
// writer's finishing helpers.

#include <cstddef>
#include <string_view>

#include "base/byte_list.h"

namespace kiv {

// Appends the escaped body of `text` (no quotes). `quote` is '"', '\'' or '`'; `ascii_only` escapes
// everything above U+007E; `unicode_escapes` writes \u where \x would otherwise be used.
void write_escaped_string(std::string_view text, ByteList& out, char quote, bool ascii_only, bool unicode_escapes);
// The text in double quotes with \u escapes.
void write_double_quoted_string(std::string_view text, ByteList& out, bool ascii_only);

// Room for `n` more bytes at the end of the list; the caller writes there and commits the length.
char* writable_tail(ByteList& list, size_t n);

// The printer's in-memory output.
struct BufferWriter {
    ByteList buffer;
    size_t written = 0;
    bool append_null_byte = false;
    bool append_newline = false;

    // Writes the pending newline and the terminating 0 byte, and records the length.
    void done();
    // What was written, without trailing 0 bytes.
    std::string_view written_text() const;
};

} // namespace kiv
