#pragma once
// The character-level steps the light CommonJS scans share: identifier characters, the words after
// which a '/' starts a pattern, and skipping comments, patterns and template texts. Each skip takes
// the position of the construct's first character and gives the position after it.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace kiv::commonjs::scan_text {

inline bool identifier_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

inline bool identifier_part(unsigned char c)
{
    return identifier_start(c) || (c >= '0' && c <= '9');
}

inline bool space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Words after which a '/' starts a regular expression rather than a division.
// By length first: the scans ask this of every identifier, nearly all of them no keyword.
inline bool keyword_before_expression(std::string_view word)
{
    switch (word.size()) {
    case 2: return word == "do" || word == "in" || word == "of";
    case 3: return word == "new";
    case 4: return word == "case" || word == "else" || word == "void";
    case 5: return word == "throw" || word == "yield" || word == "await";
    case 6: return word == "return" || word == "typeof" || word == "delete";
    case 10: return word == "instanceof";
    default: return false;
    }
}

// A `//` comment or a `#!` line, with its line end.
inline size_t skip_line(std::string_view code, size_t at)
{
    size_t end = code.find('\n', at);
    return end == std::string_view::npos ? code.size() : end + 1;
}

// A `/* */` comment; an unclosed one runs to the end.
inline size_t skip_block_comment(std::string_view code, size_t at)
{
    size_t end = code.find("*/", at + 2);
    return end == std::string_view::npos ? code.size() : end + 2;
}

// A regular expression literal with its flags; one cut by a line end stops there.
inline size_t skip_regex(std::string_view code, size_t at)
{
    ++at;
    bool in_class = false;
    while (at < code.size() && code[at] != '\n') {
        char c = code[at];
        if (c == '\\') {
            at += 2;
            continue;
        }
        ++at;
        if (c == '[')
            in_class = true;
        else if (c == ']')
            in_class = false;
        else if (c == '/' && !in_class)
            break;
    }
    while (at < code.size() && identifier_part(code[at]))
        ++at;
    return at;
}

enum class TemplateStop : unsigned char { end, substitution, unclosed };

// From just after a backtick or a substitution's closing brace to just after the closing backtick or
// the next "${".
inline TemplateStop skip_template_text(std::string_view code, size_t& at)
{
    while (at < code.size()) {
        char c = code[at];
        if (c == '\\') {
            at += 2;
        } else if (c == '`') {
            ++at;
            return TemplateStop::end;
        } else if (c == '$' && at + 1 < code.size() && code[at + 1] == '{') {
            at += 2;
            return TemplateStop::substitution;
        } else {
            ++at;
        }
    }
    return TemplateStop::unclosed;
}

}  // namespace kiv::commonjs::scan_text
