// The fixtures' JSON reader and writer (test support, compiled into the css test executable).

#include "json_value.h"

#include <charconv>
#include <cstdio>

namespace kiv::css::testing {

namespace {

// Reads JSON by recursive descent: value() looks at the next character, hands strings to string()
// and calls itself for array items and member values, all moving the one cursor `at`. The cursor
// stays at or below text.size(), which the substr calls need, since they throw beyond it. A false
// from value() or string() ends the whole parse, so neither rewinds nor clears what it has stored.
// The functions after the struct write such a tree back to text and compare two trees.
struct Reader {
    std::string_view text;
    size_t at = 0;

    void skip_space()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            at++;
    }
    // Moves the cursor only on a match, so value() can try one word after another. What follows
    // the word is not looked at here: "nullx" matches, and the caller then fails on the x.
    bool literal(std::string_view word)
    {
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }
    // Picks the length by range and puts six bits in each continuation byte. U+20AC takes the
    // three-byte branch and gives E2 82 AC.
    static void append_utf8(uint32_t c, std::string& out)
    {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // Reads exactly four hex digits. On a bad digit the cursor has already moved, so a caller that
    // wants to go on must restore it.
    bool hex4(uint32_t& value)
    {
        if (at + 4 > text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; i++) {
            char c = text[at++];
            // Setting bit 0x20 folds A-F onto a-f, so "00E9" and "00e9" both give 0xE9.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                value |= (c | 0x20) - 'a' + 10;
            else
                return false;
        }
        return true;
    }
    // The cursor must be on the opening quote, which is skipped unchecked. Characters are appended
    // to `out`, and text that ends before the closing quote gives false.
    bool string(std::string& out)
    {
        at++;
        while (at < text.size()) {
            char c = text[at++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at >= text.size())
                return false;
            char e = text[at++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'u': {
                uint32_t unit;
                if (!hex4(unit))
                    return false;
                // A high surrogate joins with a low one escaped right after it: D83D and DE00 give
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (unit >= 0xD800 && unit < 0xDC00 && text.substr(at, 2) == "\\u") {
                    size_t back = at;
                    at += 2;
                    uint32_t low;
                    if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
                        append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                        break;
                    }
                    // The second escape is not a low half, so go back to its backslash and let the
                    // loop read it as an escape of its own.
                    at = back;
                }
                append_utf8(unit, out);
                break;
            }
            // Covers the quote, the backslash and the slash, which stand for themselves.
            default:
                out.push_back(e);
            }
        }
        return false;
    }
    // Expects a freshly made `out`: the array and object branches append to it, and null returns
    // without touching it.
    bool value(Json& out)
    {
        skip_space();
        if (at >= text.size())
            return false;
        char c = text[at];
        if (c == '"') {
            out.type = Json::Type::String;
            return string(out.string);
        }
        if (c == '[') {
            out.type = Json::Type::Array;
            at++;
            skip_space();
            if (at < text.size() && text[at] == ']') {
                at++;
                return true;
            }
            for (;;) {
                Json item;
                // After a comma another value has to follow, so "[1,]" fails here on the bracket.
                if (!value(item))
                    return false;
                out.items.push_back(std::move(item));
                skip_space();
                if (at < text.size() && text[at] == ',') {
                    at++;
                    continue;
                }
                return at < text.size() && text[at++] == ']';
            }
        }
        if (c == '{') {
            out.type = Json::Type::Object;
            at++;
            skip_space();
            if (at < text.size() && text[at] == '}') {
                at++;
                return true;
            }
            for (;;) {
                skip_space();
                std::string key;
                // The quote is checked first because string() skips one character without looking
                // at it.
                if (at >= text.size() || text[at] != '"' || !string(key))
                    return false;
                skip_space();
                if (at >= text.size() || text[at++] != ':')
                    return false;
                Json member;
                if (!value(member))
                    return false;
                // Members keep the order of the text, and a repeated key is stored again rather
                // than replaced.
                out.members.emplace_back(std::move(key), std::move(member));
                skip_space();
                if (at < text.size() && text[at] == ',') {
                    at++;
                    continue;
                }
                return at < text.size() && text[at++] == '}';
            }
        }
        if (literal("null"))
            return true;
        if (literal("true")) {
            out = Json::of(true);
            return true;
        }
        if (literal("false")) {
            out = Json::of(false);
            return true;
        }
        // Whatever matched nothing above must be a number. One out of double's range, such as
        // 1e999, reports an error and fails the parse.
        double number = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
        if (error != std::errc())
            return false;
        at = end - text.data();
        out = Json::of(number);
        return true;
    }
};

void dump_into(const Json& json, std::string& out)
{
    switch (json.type) {
    case Json::Type::Null:
        out += "null";
        return;
    case Json::Type::Bool:
        out += json.boolean ? "true" : "false";
        return;
    case Json::Type::Number: {
        char buffer[32];
        // Gives the shortest digits that read back as the same double, at most 24 characters. No
        // terminator is written, hence the append by range.
        auto end = std::to_chars(buffer, buffer + sizeof buffer, json.number).ptr;
        out.append(buffer, end);
        return;
    }
    case Json::Type::String:
        out += '"';
        // Unsigned, because with a signed char the bytes of UTF-8 sequences would be negative and
        // fall into the control-character branch.
        for (unsigned char c : json.string) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
        return;
    case Json::Type::Array:
        out += '[';
        for (size_t i = 0; i < json.items.size(); i++) {
            if (i)
                out += ", ";
            dump_into(json.items[i], out);
        }
        out += ']';
        return;
    case Json::Type::Object:
        out += '{';
        for (size_t i = 0; i < json.members.size(); i++) {
            if (i)
                out += ", ";
            // Wrapping the key as a Json value gives it the same quotes and escapes as any string.
            dump_into(Json::of(json.members[i].first), out);
            out += ": ";
            dump_into(json.members[i].second, out);
        }
        out += '}';
        return;
    }
}

}

// Succeeds only if one value spans the whole text apart from surrounding space; empty text fails.
// After a failure `out` may hold part of the tree.
bool Json::parse(std::string_view text, Json& out)
{
    Reader reader {text};
    if (!reader.value(out))
        return false;
    reader.skip_space();
    return reader.at == text.size();
}

std::string Json::dump() const
{
    std::string out;
    dump_into(*this, out);
    return out;
}

bool Json::almost_equals(const Json& other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return boolean == other.boolean;
    case Type::Number:
        // The tolerance is relative to this side's number: 200 accepts 200.0001 but not 200.001,
        // and 0 accepts only 0. The exact test comes first because equal infinities subtract to
        // NaN, which fails the second.
        return number == other.number || std::fabs(number - other.number) <= std::fabs(number) * 1e-6;
    case Type::String:
        return string == other.string;
    case Type::Array:
        if (items.size() != other.items.size())
            return false;
        for (size_t i = 0; i < items.size(); i++)
            if (!items[i].almost_equals(other.items[i]))
                return false;
        return true;
    case Type::Object:
        if (members.size() != other.members.size())
            return false;
        // Members are looked up by key, so their order does not matter, while array items are
        // compared by position.
        for (auto& [key, value] : members) {
            const Json* theirs = other.get(key);
            if (!theirs || !value.almost_equals(*theirs))
                return false;
        }
        return true;
    }
    return false;
}

}
