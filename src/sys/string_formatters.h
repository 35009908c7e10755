#pragma once
// Display records for text-like things: host strings as UTF-8, file paths in a chosen separator
// style, quoted and escaped strings, names escaped for CI workflow commands, PowerShell and registry
// paths, identifiers for generated code, and error codes. Like the formatters of base/fmt.h each has
// a `write(sink)` that stops at the sink's first failure and returns it.

#include "base/escape_writers.h"
#include "base/fmt.h"
#include "sys/any_error.h"
#include "sys/string_value.h"
#include "sys/sys_error.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::fmt {

// A host string as UTF-8: UTF-8 bytes as they are, UTF-16 through `write_utf16_as_utf8`, Latin-1 in
// passes of an ASCII run straight from the source and up to 32 KiB converted through the calling
// thread's scratch buffer.
struct host_string {
    TaggedText text;
    bool write(Sink& sink) const;
};

// The same text made safe for the message of a CI workflow command (`write_annotation_text`).
struct host_string_annotation {
    TaggedText text;
    bool write(Sink& sink) const;
};

enum class Alignment : uint8_t { none, left, center, right };

// Bytes as UTF-8, each ill-formed sequence (its maximal prefix) shown as one U+FFFD. With a width
// and an alignment the text is padded with `fill` to `width` characters.
struct lossy_utf8 {
    std::string_view bytes;
    size_t width = 0;
    Alignment alignment = Alignment::none;
    char32_t fill = ' ';
    bool write(Sink& sink) const;
};

enum class PathEscape : uint8_t {
    none = 0,
    double_backslash = 1, // every written "\" twice, for a path inside a string literal
    raw = 2,              // the bytes as they are, nothing else applies
};

enum class PathSeparatorMode : uint8_t { keep = 0, platform = 1, forward_slash = 2, backslash = 3 };

// A path with its separators ("/" and "\") rewritten by `separators` (`platform` is "/" here).
struct path {
    std::string_view bytes;
    PathEscape escape = PathEscape::none;
    PathSeparatorMode separators = PathSeparatorMode::keep;
    bool write(Sink& sink) const;
};

// The same for a path held as UTF-16, converted in chunks through the scratch buffer.
struct path_utf16 {
    std::u16string_view units;
    PathEscape escape = PathEscape::none;
    PathSeparatorMode separators = PathSeparatorMode::keep;
    bool write(Sink& sink) const;
};

// In double quotes: unchanged when there is no quote, control byte or non-ASCII byte (a backslash
// stays as it is), otherwise as a JSON string.
struct quoted {
    std::string_view text;
    bool write(Sink& sink) const;
};

// With `json` a whole JSON string; without it only the body of a double-quoted script literal
// (the caller's template has the quotes).
struct escaped_string {
    std::string_view text;
    bool json = false;
    bool write(Sink& sink) const;
};

// The body of a script string literal for `quote`, as `write_js_string` escapes it.
struct js_string_body {
    std::string_view text;
    char quote = '"';
    bool json_compatible = false;
    TextEncoding encoding = TextEncoding::utf8;
    bool write(Sink& sink) const;
};

// A JSON string of Latin-1 bytes.
struct json_string_latin1 {
    std::string_view text;
    bool write(Sink& sink) const;
};

// A backtick before every double quote and every backtick.
struct escape_powershell {
    std::string_view text;
    bool write(Sink& sink) const;
};

// "/" as "%2f": a scoped package name inside a registry path.
struct registry_escaped_name {
    std::string_view text;
    bool write(Sink& sink) const;
};

// A property value of a CI workflow command: line feed, carriage return, "%", "," and ":" escaped.
struct annotation_property {
    std::string_view text;
    bool write(Sink& sink) const;
};

// A usable identifier for generated code: "my-file.js" gives "my_file_js", "1abc" gives "_1abc".
// After the first character only ASCII letters, digits, "$" and "_" continue it; each run of other
// characters becomes one "_".
struct identifier {
    std::string_view text;
    bool write(Sink& sink) const;
};

// An error code's name ("OutOfMemory"); codes from 46 read the run-time name list.
struct error_name {
    AnyErrorCode code = AnyError::Unexpected;
    bool write(Sink& sink) const;
};

// "error." and the name ("error.OutOfMemory").
struct tagged_error_name {
    AnyErrorCode code = AnyError::Unexpected;
    bool write(Sink& sink) const;
};

}

namespace kiv {

namespace IoError {
// The code of an I/O failure's errno name (1, "Unexpected", when it has none). Takes the failure,
// so its path copies are freed here.
AnyErrorCode to_error_code(SysError&& error);
}

// The source with "A" to "Z" lowered, copied into `destination` (at least as long as the source);
// returns the filled prefix.
std::string_view ascii_lowercase_into(std::string_view source, std::span<char> destination);

}
