#pragma once
// Node's Buffer encodings as the Buffer class performs them: the encoding names scripts pass, the
// byte length of a text, text into a new Buffer, into a bounded range and repeated over a range, and
// bytes back into text. Decoding never fails: invalid UTF-8 becomes U+FFFD, invalid base64
// characters are skipped and hex stops at the first bad pair. Engine-facing (needs engine_pch.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/buffer_encoding.h"

namespace kiv::buffer {

// The names scripts pass: ASCII letters compared without case, 3 characters or more; "ucs2",
// "ucs-2", "utf16le" and "utf-16le" give Encoding::ucs2, and "buffer" names nothing here.
std::optional<Encoding::Code> parse_encoding_name(WTF::StringView name);

// The encoding a name string is, told by its address alone: one of the engine's atoms of the names
// `parse_encoding_name` knows in their usual spelling (as a name written in a script's source is).
// Nothing for any other string, which may still be a name.
std::optional<Encoding::Code> encoding_of_atom(const JSC::VM& vm, const WTF::StringImpl* name);

// The encoding argument of the allocation, fill, write and toString paths: a non-string value is
// converted to a string first. An unknown name throws ERR_UNKNOWN_ENCODING, or with `validate` and a
// non-string value ERR_INVALID_ARG_TYPE. Nothing with an exception pending.
std::optional<Encoding::Code> parse_encoding_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, bool validate);

// Buffer.byteLength of a text: UTF-8 counts every surrogate unit as 2, base64 ignores up to two
// final "=", hex halves the length.
size_t byte_length(WTF::StringView text, Encoding::Code encoding);

// A new Buffer holding the text encoded; null with an exception pending.
JSC::JSUint8Array* create_from_string(JSC::JSGlobalObject* global, WTF::StringView text, Encoding::Code encoding);

// The bytes as a string (a new Buffer for Encoding::buffer); ERR_STRING_TOO_LONG when the string
// would pass 2^31 - 1 characters. The empty value with an exception pending.
JSC::JSValue to_string_from_bytes(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::span<const uint8_t> bytes, Encoding::Code encoding);

// Writes the text into `room` as far as whole characters (or units, or decoded bytes) fit; the bytes
// written. Bytes after them are left as they were.
size_t write_string(std::span<uint8_t> room, WTF::StringView text, Encoding::Code encoding);

// Fills all of `range` with the text's bytes repeated. False when the text gave no byte (the range
// is then untouched). An empty text is the caller's case.
bool fill_with_text(std::span<uint8_t> range, WTF::StringView text, Encoding::Code encoding);
// Repeats the first `filled` bytes (at least 1) over the rest of `range`.
void repeat_prefix(std::span<uint8_t> range, size_t filled);

// Decoders shared by the writers: the bytes written, at most `room`.
size_t decode_base64(std::span<const LChar> text, uint8_t* output, size_t room);
size_t decode_hex(WTF::StringView text, uint8_t* output, size_t room);

}  // namespace kiv::buffer
