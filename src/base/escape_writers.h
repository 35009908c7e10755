#pragma once
// Writers that make raw text safe inside another syntax: a JSON string literal, the body of a
// script string literal for a chosen quote, and the message of a CI workflow command. Unescaped
// runs are copied in one piece.

#include <cstdint>
#include <string_view>

#include "base/byte_list.h"
#include "base/fmt.h"

namespace kiv::fmt {

// How the input bytes are read.
enum class TextEncoding : uint8_t {
    ascii = 0,  // bytes copied as they are
    utf8 = 1,
    latin1 = 2,
    utf16 = 3,  // a byte view of 16-bit units: even length, 2-byte aligned
};

// The text in double quotes with JSON escapes. `encoding` is utf8 or latin1. False when the sink
// failed (the writer stops at once).
bool write_json_string(std::string_view text, Sink& sink, TextEncoding encoding);

// Appends the escaped body of a script string literal (without its quotes). `quote` is '"', '\''
// or '`'; `json_compatible` prefers \u escapes over \x ones.
void write_js_string(std::string_view text, ByteList& out, char quote, bool json_compatible, TextEncoding encoding);

// The message part of a workflow command: line breaks become %0A, colour sequences and other
// control bytes are dropped. False when the sink failed.
bool write_annotation_text(Sink& sink, std::string_view text);

} // namespace kiv::fmt
