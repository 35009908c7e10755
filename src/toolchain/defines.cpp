// The define table: identifier defines by name, dotted defines grouped under their last part.

#include "toolchain/defines.h"

#include <cmath>

#include "base/identifier.h"
#include "base/text_convert.h"

namespace kiv {

namespace {

void append_utf8(std::string& out, uint32_t cp)
{
    char bytes[4];
    out.append(bytes, strings::encode_utf8(cp, bytes));
}

std::optional<uint32_t> hex4(std::string_view text, size_t at)
{
    // Near the end of the text this fails instead of reading past it. In a JSON string the closing
    // quote is no hex digit, so an escape cut short fails too.
    if (at + 4 > text.size())
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; i++) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') value |= uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= uint32_t(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

// A JSON string literal's value.
std::optional<std::string> decode_json_string(std::string_view text)
{
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); i++) {
        const char c = text[i];
        if (c == '"' || uint8_t(c) < 0x20)
            return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // Steps to the escaped character, which must come before the closing quote: a text of
        // quote, backslash, quote has size 3, i becomes 2, and it is rejected.
        if (++i + 1 >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            auto unit = hex4(text, i + 1);
            if (!unit)
                return std::nullopt;
            i += 4;
            uint32_t cp = *unit;
            // i now sits on the last hex digit, so a second escape would fill i + 1 to i + 6. A
            // high and low surrogate join into one code point: d83d and de00 give 0x10000 + 0xf400
            // + 0x200 = 0x1f600. A surrogate without its partner goes to the encoder as it is.
            if (cp >= 0xd800 && cp < 0xdc00 && i + 6 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
                if (auto low = hex4(text, i + 3); low && *low >= 0xdc00 && *low < 0xe000) {
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (*low - 0xdc00);
                    i += 6;
                }
            }
            append_utf8(out, cp);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool is_number_text(std::string_view text)
{
    if (text.empty())
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A number starts with a digit or a point; `e1` is a name.
    if (i == text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        return false;
    // This is only a coarse filter: "1.2.3" passes, while "-." fails for want of a digit. The NaN
    // check in from_text has the last word.
    bool digits = false;
    for (; i < text.size(); i++) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
            return false;
    }
    return digits;
}

std::vector<std::string> split_dots(std::string_view key)
{
    // The result has at least one part, which lets insert call back() on it. Empty stretches are
    // kept, so "a..b" gives "a", "" and "b".
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = key.find('.', start);
        if (dot == std::string_view::npos) {
            parts.emplace_back(key.substr(start));
            return parts;
        }
        parts.emplace_back(key.substr(start, dot - start));
        start = dot + 1;
    }
}

} // namespace

std::optional<DefineValue> DefineValue::from_text(std::string_view text)
{
    // The keywords are tested first because they could otherwise be taken for names in the chain
    // case at the end. A text that opens with a quote or looks like a number is settled in its own
    // branch and never falls through to that case.
    if (text == "undefined")
        return of_undefined();
    if (text == "null")
        return of_null();
    if (text == "true" || text == "false")
        return of_boolean(text == "true");
    if (!text.empty() && text.front() == '"') {
        auto decoded = decode_json_string(text);
        if (!decoded)
            return std::nullopt;
        return of_string(std::move(*decoded));
    }
    if (is_number_text(text)) {
        const double value = numbers::from_js_string(text);
        if (std::isnan(value))
            return std::nullopt;
        return of_number(value);
    }
    std::vector<std::string> parts = split_dots(text);
    for (const std::string& part : parts)
        if (!kiv::is_identifier(part))
            return std::nullopt;
    DefineValue value { Kind::identifier_chain };
    value.parts = std::move(parts);
    return value;
}

DefineData DefineData::of(DefineValue value)
{
    DefineData data;
    // An identifier chain gets no flags, since reading a global or a property can run code.
    data.flags = value.is_literal() ? uint8_t(can_be_removed_if_unused) : 0;
    data.value = std::move(value);
    return data;
}

uint8_t merge_dot_define_flags(uint8_t old_flags, uint8_t new_flags)
{
    // Of the new flags only bit 7 counts; bits 4 to 6 come from the old entry, and bit 3 is set
    // exactly when either side has bit 7. So a literal define (16) over a built-in mark (24) gives
    // 16: the mark is gone and the value takes effect.
    const uint8_t bit3 = 1 << 3, bit4 = 1 << 4, field = 3 << 5, bit7 = 1 << 7;
    uint8_t merged = uint8_t(old_flags & (bit4 | field));
    if ((old_flags | new_flags) & bit7)
        merged |= bit7;
    if ((old_flags & bit7) ? true : (new_flags & bit7) != 0)
        merged |= bit3;
    return merged;
}

void DefineTable::insert(std::string_view key, DefineData data)
{
    // A name without a dot is replaced whole, flags included; only dotted names go through the
    // flag merge.
    const size_t last_dot = key.rfind('.');
    if (last_dot == std::string_view::npos) {
        auto found = identifiers_.find(key);
        if (found != identifiers_.end())
            found->second = std::move(data);
        else
            identifiers_.emplace(std::string(key), std::move(data));
        return;
    }
    std::vector<std::string> parts = split_dots(key);
    const std::string_view last(parts.back());
    const size_t last_class = last_part_class(last);
    // Marks one of 1024 classes, 16 words of 64 bits. "PI" is 2 * 31 + 80 * 7 + 73 = 695, so word
    // 10, bit 55. The bit must be set for each last part stored, or dotted() would miss the entry.
    last_part_classes_[last_class >> 6] |= uint64_t(1) << (last_class & 63);
    auto found = dotted_.find(last);
    if (found != dotted_.end()) {
        for (DotDefine& entry : found->second) {
            // The last part alone is not enough: a.x and b.x share one list, and only the same
            // full chain counts as a repeat.
            if (entry.parts == parts) {
                const uint8_t old_flags = entry.data.flags;
                entry.data.value = std::move(data.value);
                entry.data.original_name = std::move(data.original_name);
                entry.data.flags = merge_dot_define_flags(old_flags, data.flags);
                return;
            }
        }
        found->second.push_back(DotDefine { std::move(parts), std::move(data) });
        return;
    }
    // The map owns its keys, so the last part is copied out before parts moves into the list.
    std::string last_key(last);
    std::vector<DotDefine> list;
    list.push_back(DotDefine { std::move(parts), std::move(data) });
    dotted_.emplace(std::move(last_key), std::move(list));
}

const DefineData* DefineTable::identifier(std::string_view name) const
{
    // TextHash is transparent, so the lookup builds no std::string. Inserting other names leaves
    // the returned pointer valid, as unordered_map does not move its elements.
    auto found = identifiers_.find(name);
    return found == identifiers_.end() ? nullptr : &found->second;
}

const std::vector<DotDefine>* DefineTable::dotted(std::string_view last_part) const
{
    const size_t last_class = last_part_class(last_part);
    // A clear bit proves that no such last part was inserted. A set bit may come from another name
    // of the same class, so the map still decides.
    if (!(last_part_classes_[last_class >> 6] & (uint64_t(1) << (last_class & 63))))
        return nullptr;
    auto found = dotted_.find(last_part);
    return found == dotted_.end() ? nullptr : &found->second;
}

} // namespace kiv
