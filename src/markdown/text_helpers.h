#pragma once
// Character-level services of the Markdown parser and its renderers: UTF-8 decoding, character
// classes, entity references, reference labels, autolinks and heading ids.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "markdown/markdown.h"

namespace md {

struct Decoded {
    uint32_t code_point;
    uint32_t length;
};
// At the end of the text: (0, 1). A bad sequence: U+FFFD over its longest valid prefix (at least one
// byte), as the WHATWG decoder reads it.
Decoded decode_multibyte_utf8(std::string_view text, size_t offset);
inline Decoded decode_utf8(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return { 0, 1 };
    auto lead = static_cast<unsigned char>(text[offset]);
    return lead < 0x80 ? Decoded { lead, 1 } : decode_multibyte_utf8(text, offset);
}
// The code point that ends just before `offset` (U+FFFD for a broken sequence; 0 at the start).
uint32_t decode_multibyte_utf8_before(std::string_view text, size_t offset);
inline uint32_t decode_utf8_before(std::string_view text, size_t offset)
{
    if (offset == 0)
        return 0;
    auto last = static_cast<unsigned char>(text[offset - 1]);
    return last < 0x80 ? last : decode_multibyte_utf8_before(text, offset);
}
void append_utf8(std::string& out, uint32_t code_point);

inline bool is_ascii_punctuation(unsigned char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool is_non_ascii_punctuation(uint32_t code_point);
inline bool is_unicode_punctuation(uint32_t code_point)
{
    return code_point < 0x80 ? is_ascii_punctuation(static_cast<unsigned char>(code_point)) : is_non_ascii_punctuation(code_point);
}
inline bool is_unicode_whitespace(uint32_t cp)
{
    if (cp < 0x80)
        return cp == ' ' || (cp >= '\t' && cp <= '\r');
    return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// A character reference at `offset` ('&'): its end (after ';'), or 0 when there is none.
size_t match_entity(std::string_view text, size_t offset);
// The UTF-8 bytes of a reference ("&...;"); false for an unknown name.
bool decode_entity(std::string_view reference, std::string& out);

// The closing mark of a link title that opens at `open_at` (a quote or '('), or npos when it does
// not close: backslash escapes skip a punctuation mark, '(' may not appear unescaped inside
// parentheses, and a title never holds a blank line.
size_t link_title_end(std::string_view text, size_t open_at);

// Case-folded, whitespace-collapsed, trimmed label.
void normalize_label(std::string_view label, std::string& out);

enum class AutolinkKind : uint8_t { None, Url, Email };
struct AngleAutolink {
    size_t end = 0;  // after '>'
    AutolinkKind kind = AutolinkKind::None;
};
// `offset` is at '<'.
AngleAutolink match_angle_autolink(std::string_view text, size_t offset);

struct PermissiveAutolink {
    size_t start = 0;
    size_t end = 0;
    bool found = false;
    bool www = false;
    bool email = false;
};
// `offset` is at the trigger: ':' for URLs, '.' after "www", '@' for e-mail addresses.
PermissiveAutolink match_permissive_autolink(std::string_view text, size_t offset, bool tolerate_emphasis);

// Collects the plain text of a heading while active.
struct PlainText {
    std::string text;
    bool active = false;
    void append(TextType, const char* bytes, size_t length);
};

// Slugs used in one document with their use counts.
using SlugMap = std::unordered_map<std::string, uint32_t>;
std::string heading_slug(std::string_view plain, SlugMap& used);

}  // namespace md
