/*
 * Byte-level helpers for Markdown inline text: UTF-8 decoding and encoding, character references,
 * link titles and labels, autolinks, plain text and heading slugs. The matchers take the text and
 * an offset and report where a match ends, with 0, npos or an empty result for no match, so a
 * caller can go on treating the bytes as plain text. Lookups for case folds, punctuation and named
 * references are binary searches, so those tables must stay sorted by the key that is compared.
 * References are handled in two steps: match_entity finds the extent, then decode_entity turns
 * that slice into UTF-8. Results that outlive a call go into objects the caller owns, such as the
 * output string or the slug map.
 */
#include "markdown/text_helpers.h"

#include <algorithm>
#include <cstring>

#include "base/text_encoding.h"
#include "markdown/text_tables.h"

namespace md {

namespace {

// Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z' without letting neighbours in: '@' becomes 0x60,
// just below 'a', and '[' becomes 0x7B, just above 'z'. Bytes from 0x80 up keep their high bit, so
// non-ASCII text does not count as alphanumeric.
bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_space_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns nullptr when the code point has no entry, which callers take to mean that it folds to
// itself. lower_bound stops at the first entry not below cp, so equality still has to be checked.
const tables::CaseFold* find_fold(uint32_t cp)
{
    const tables::CaseFold* begin = tables::case_folds;
    const tables::CaseFold* end = begin + tables::case_fold_count;
    const tables::CaseFold* found = std::lower_bound(begin, end, cp, [](const tables::CaseFold& f, uint32_t v) { return f.from < v; });
    return found != end && found->from == cp ? found : nullptr;
}

}  // namespace

// Needs offset < text.size(). A lead byte with an announced length below 2 gives U+FFFD with
// length 1, so a loop that adds the length still moves forward.
Decoded decode_multibyte_utf8(std::string_view text, size_t offset)
{
    const auto lead = static_cast<uint8_t>(text[offset]);
    const uint8_t announced = kiv::utf8_sequence_length(lead);
    if (announced < 2)
        return { 0xFFFD, 1 };
    // A sequence cut off by the end of the text has fewer bytes than its lead announces. Both
    // numbers go to the decoder, and the loop below reads no further than the text.
    const size_t available = std::min<size_t>(announced, text.size() - offset);
    uint32_t packed = 0;
    // The first byte lands in the lowest 8 bits: E2 82 AC is packed as 0xAC82E2.
    for (size_t i = 0; i < available; i++)
        packed |= uint32_t(static_cast<uint8_t>(text[offset + i])) << (8 * i);
    const kiv::Utf8CodePoint decoded = kiv::utf8_decode_code_point(packed, announced, available);
    return { decoded.code_point, decoded.length };
}

// Needs offset > 0. It steps back over continuation bytes, to at most four bytes before offset,
// then decodes forwards from there. The result counts only if that sequence ends exactly at
// offset; stray continuation bytes or a truncated character give U+FFFD instead.
uint32_t decode_multibyte_utf8_before(std::string_view text, size_t offset)
{
    size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        start--;
    Decoded d = decode_utf8(text, start);
    return start + d.length == offset ? d.code_point : 0xFFFD;
}

// Encodes cp in one to four bytes without checking it, so callers must first replace surrogates
// and values above 0x10FFFF, as decode_entity does. U+20AC takes the three-byte branch and becomes
// E2 82 AC.
void append_utf8(std::string& out, uint32_t cp)
{
    char buffer[4];
    size_t n;
    if (cp < 0x80) {
        buffer[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buffer[0] = static_cast<char>(0xC0 | (cp >> 6));
        buffer[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buffer[0] = static_cast<char>(0xE0 | (cp >> 12));
        buffer[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buffer[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buffer[0] = static_cast<char>(0xF0 | (cp >> 18));
        buffer[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buffer[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buffer[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buffer, n);
}

bool is_non_ascii_punctuation(uint32_t cp)
{
    const tables::CodePointRange* begin = tables::punctuation_ranges;
    const tables::CodePointRange* end = begin + tables::punctuation_range_count;
    // upper_bound finds the first range that starts after cp, so the one before it is the sole
    // candidate. This relies on ranges that are sorted and do not overlap; found == begin means cp
    // lies before the first range.
    const tables::CodePointRange* found = std::upper_bound(begin, end, cp, [](uint32_t v, const tables::CodePointRange& r) { return v < r.first; });
    return found != begin && cp <= (found - 1)->last;
}

// Expects text[offset] to be the '&' and returns the offset just past the ';'. Zero can mean "no
// match" because a real match ends well after offset. Nothing is decoded here.
size_t match_entity(std::string_view text, size_t offset)
{
    size_t i = offset + 1;
    size_t n = text.size();
    if (i >= n)
        return 0;
    if (text[i] == '#') {
        i++;
        if (i < n && (text[i] == 'x' || text[i] == 'X')) {
            i++;
            size_t digits = i;
            // The scan accepts one digit more than the limit of 6, so that an overlong number is
            // noticed: "&#x1234567;" stops with 7 digits and is rejected. The decimal and name
            // scans below work the same way, with limits of 7 and 47.
            while (i < n && is_hex(text[i]) && i - digits < 7)
                i++;
            if (i == digits || i - digits > 6 || i >= n || text[i] != ';')
                return 0;
            return i + 1;
        }
        size_t digits = i;
        while (i < n && is_digit(text[i]) && i - digits < 8)
            i++;
        if (i == digits || i - digits > 7 || i >= n || text[i] != ';')
            return 0;
        return i + 1;
    }
    if (!is_alpha(text[i]))
        return 0;
    size_t name = i;
    while (i < n && is_alnum(text[i]) && i - name < 48)
        i++;
    if (i - name > 47 || i >= n || text[i] != ';')
        return 0;
    // The key leaves out '&' and ';'. The comparison is bytewise, so names are case-sensitive and
    // the table must be in byte order.
    std::string_view key = text.substr(name, i - name);
    const tables::NamedReference* begin = tables::named_references;
    const tables::NamedReference* end = begin + tables::named_reference_count;
    const tables::NamedReference* found = std::lower_bound(begin, end, key, [](const tables::NamedReference& r, std::string_view k) { return tables::name_of(r) < k; });
    if (found == end || tables::name_of(*found) != key)
        return 0;
    return i + 1;
}

// Takes the whole reference, from '&' to ';', and appends its text to out. When it returns false,
// out is unchanged, so the caller can append the raw bytes instead. Digits are not validated here;
// pass numeric references that match_entity has accepted.
bool decode_entity(std::string_view ref, std::string& out)
{
    if (ref.size() < 3 || ref[0] != '&' || ref.back() != ';')
        return false;
    if (ref[1] == '#') {
        uint32_t cp = 0;
        bool hex = ref.size() > 2 && (ref[2] == 'x' || ref[2] == 'X');
        for (size_t i = hex ? 3 : 2; i + 1 < ref.size(); i++) {
            unsigned char c = ref[i];
            uint32_t digit = is_digit(c) ? c - '0' : ((c | 0x20) - 'a' + 10);
            cp = cp * (hex ? 16 : 10) + digit;
            // Pinning the value at 0x110000 keeps a long digit string from wrapping round to a
            // valid code point. Further digits leave it above 0x10FFFF, so it ends as U+FFFD.
            if (cp > 0x10FFFF)
                cp = 0x110000;
        }
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        append_utf8(out, cp);
        return true;
    }
    std::string_view key = ref.substr(1, ref.size() - 2);
    const tables::NamedReference* begin = tables::named_references;
    const tables::NamedReference* end = begin + tables::named_reference_count;
    const tables::NamedReference* found = std::lower_bound(begin, end, key, [](const tables::NamedReference& r, std::string_view k) { return tables::name_of(r) < k; });
    if (found == end || tables::name_of(*found) != key)
        return false;
    append_utf8(out, found->first);
    // Some names stand for two code points; a zero second value means there is just one.
    if (found->second)
        append_utf8(out, found->second);
    return true;
}

// Returns the index of the closing delimiter, not the offset after it, or npos if the title is not
// closed. open_at must point at the opening quote or parenthesis; a quote closes with the same
// character.
size_t link_title_end(std::string_view text, size_t open_at)
{
    size_t n = text.size();
    char open = text[open_at];
    char close = open == '(' ? ')' : open;
    for (size_t j = open_at + 1; j < n; j++) {
        char c = text[j];
        // A backslash escapes ASCII punctuation only. Before other characters it is ordinary text,
        // and the next byte is examined as usual.
        if (c == '\\' && j + 1 < n && is_ascii_punctuation(text[j + 1])) {
            j++;
            continue;
        }
        if (c == close)
            return j;
        // Parenthesised titles do not nest, so an unescaped '(' inside one ends the match.
        if (open == '(' && c == '(')
            return std::string_view::npos;
        if (c == '\n') {
            // A title may span lines but not a blank one. After a newline, spaces and tabs are
            // skipped; meeting another newline or the end of the text there means failure.
            size_t k = j + 1;
            while (k < n && (text[k] == ' ' || text[k] == '\t'))
                k++;
            if (k >= n || text[k] == '\n')
                return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// Builds the key under which labels compare equal: case is folded and inner whitespace runs become
// one space, so " Foo\n  BAR " gives "foo bar". out is cleared first, so a caller can reuse one
// buffer, but label must not view that buffer.
void normalize_label(std::string_view label, std::string& out)
{
    out.clear();
    bool pending_space = false;
    size_t i = 0;
    while (i < label.size()) {
        unsigned char c = label[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // The space is held back until another character follows. Leading whitespace is
            // dropped because out is still empty, and trailing whitespace because nothing comes
            // along to write it.
            pending_space = !out.empty();
            i++;
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            i++;
            continue;
        }
        Decoded d = decode_utf8(label, i);
        i += d.length;
        if (const tables::CaseFold* fold = find_fold(d.code_point)) {
            // One code point may fold to several; zero entries are unused slots.
            for (uint32_t to : fold->to) {
                if (to)
                    append_utf8(out, to);
            }
        } else {
            append_utf8(out, d.code_point);
        }
    }
}

// Expects text[offset] to be '<' and tries a URL first, then an e-mail address. The returned end
// is just past the '>': "<a@b>" at offset 0 gives 5 and Email, since a single domain label is
// enough.
AngleAutolink match_angle_autolink(std::string_view text, size_t offset)
{
    size_t n = text.size();
    size_t i = offset + 1;
    // A scheme of 2 to 32 bytes, ':', then no whitespace, '<' or '>' before the closing '>'.
    if (i < n && is_alpha(text[i])) {
        size_t j = i + 1;
        // Up to 33 bytes are scanned so that a scheme longer than 32 fails the length check below.
        while (j < n && j - i < 33 && (is_alnum(text[j]) || text[j] == '+' || text[j] == '.' || text[j] == '-'))
            j++;
        if (j < n && text[j] == ':' && j - i >= 2 && j - i <= 32) {
            j++;
            while (j < n) {
                unsigned char c = text[j];
                if (c == '>')
                    return { j + 1, AutolinkKind::Url };
                // Leaving this loop falls through to the e-mail attempt. That fails too, because
                // the scheme's ':' is not allowed before the '@'.
                if (c <= ' ' || c == '<' || c == 127)
                    break;
                j++;
            }
        }
    }
    // An e-mail address.
    size_t j = i;
    while (j < n && (is_alnum(text[j]) || std::strchr(".!#$%&'*+/=?^_`{|}~-", text[j])))
        j++;
    if (j == i || j >= n || text[j] != '@')
        return {};
    j++;
    size_t labels = 0;
    while (true) {
        size_t label = j;
        while (j < n && (is_alnum(text[j]) || text[j] == '-') && j - label < 64)
            j++;
        size_t length = j - label;
        // The zero-length test must come first: it ensures that text[label] and text[j - 1] both
        // lie inside the label.
        if (length == 0 || length > 63 || text[label] == '-' || text[j - 1] == '-')
            return {};
        labels++;
        if (j < n && text[j] == '.') {
            j++;
            continue;
        }
        break;
    }
    if (j < n && text[j] == '>')
        return { j + 1, AutolinkKind::Email };
    (void)labels;
    return {};
}

namespace {

// One component of a permissive autolink: letters and digits and the bytes of `extra`, where an
// extra byte must sit between letters, digits or other extra bytes.
struct Component {
    size_t end;
    // How many `counted` bytes were consumed; for a host this is its number of dots.
    size_t separators;
    bool alnum_seen;
};

// Scans from i and stops before the first byte that does not fit. Callers decide from alnum_seen
// and separators whether the piece is usable, since an empty or purely punctuated run is also
// returned.
Component scan_component(std::string_view text, size_t i, const char* extra, char counted)
{
    size_t n = text.size();
    Component c { i, 0, false };
    // strchr also finds the string's terminator, so a zero byte has to be excluded explicitly.
    auto is_extra = [&](unsigned char b) { return b && std::strchr(extra, b) != nullptr; };
    while (i < n) {
        unsigned char b = text[i];
        if (is_alnum(b)) {
            c.alnum_seen = true;
            i++;
            continue;
        }
        if (!is_extra(b))
            break;
        unsigned char before = i > 0 ? text[i - 1] : 0;
        bool before_ok = is_alnum(before) || before == ')' || is_extra(before) || b == '(';
        if (i + 1 >= n) {
            if (b == ')' && before_ok) {
                i++;
            }
            break;
        }
        unsigned char after = text[i + 1];
        bool after_ok = is_alnum(after) || after == '(' || is_extra(after) || b == ')';
        if (!before_ok || !after_ok)
            break;
        if (b == counted)
            c.separators++;
        i++;
    }
    c.end = i;
    return c;
}

bool ends_address(unsigned char c, bool tolerate_emphasis)
{
    if (is_space_byte(c))
        return true;
    if (std::strchr("!&),.;<?]}", c) && c)
        return true;
    return tolerate_emphasis && (c == '*' || c == '_' || c == '~');
}

bool starts_address(unsigned char c, bool tolerate_emphasis)
{
    if (is_space_byte(c) || c == '(' || c == '[' || c == '{')
        return true;
    return tolerate_emphasis && (c == '*' || c == '_' || c == '~');
}

// `lower` must consist of lowercase letters; with those, setting bit 0x20 makes just the two cases
// of a letter match.
bool ascii_equal_folded(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if ((static_cast<unsigned char>(a[i]) | 0x20) != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

}  // namespace

PermissiveAutolink match_permissive_autolink(std::string_view text, size_t offset, bool tolerate_emphasis)
{
    size_t n = text.size();
    unsigned char trigger = text[offset];
    PermissiveAutolink link;
    size_t start;
    size_t end;
    if (trigger == '@') {
        if (offset == 0 || offset + 1 >= n || !is_alnum(text[offset - 1]) || !is_alnum(text[offset + 1]))
            return {};
        start = offset;
        while (start > 0) {
            unsigned char b = text[start - 1];
            if (is_alnum(b)) {
                start--;
                continue;
            }
            if ((b == '+' || b == '-' || b == '.' || b == '_') && start >= 2 && is_alnum(text[start - 2]) && is_alnum(text[start])) {
                start--;
                continue;
            }
            break;
        }
        Component host = scan_component(text, offset + 1, ".-_", '.');
        if (!host.alnum_seen || host.separators < 1)
            return {};
        end = host.end;
        // A domain never ends in punctuation.
        while (end > offset + 1 && !is_alnum(text[end - 1]))
            end--;
        link.email = true;
    } else {
        size_t host_start;
        size_t minimum_dots;
        if (trigger == '.') {
            if (offset < 3 || !ascii_equal_folded(text.substr(offset - 3, 3), "www"))
                return {};
            start = offset - 3;
            host_start = offset + 1;
            // No further dot is required, as the trigger itself is the dot after "www". A scheme
            // link needs one inside its host.
            minimum_dots = 0;
            link.www = true;
        } else {
            if (offset + 2 >= n || text[offset + 1] != '/' || text[offset + 2] != '/')
                return {};
            if (offset >= 5 && ascii_equal_folded(text.substr(offset - 5, 5), "https"))
                start = offset - 5;
            else if (offset >= 4 && ascii_equal_folded(text.substr(offset - 4, 4), "http"))
                start = offset - 4;
            else if (offset >= 3 && ascii_equal_folded(text.substr(offset - 3, 3), "ftp"))
                start = offset - 3;
            else
                return {};
            host_start = offset + 3;
            minimum_dots = 1;
        }
        Component host = scan_component(text, host_start, ".-_", '.');
        if (!host.alnum_seen || host.separators < minimum_dots)
            return {};
        end = host.end;
        if (end < n && text[end] == '/') {
            Component path = scan_component(text, end + 1, "/.-_~*+%", '/');
            end = path.end;
        }
        if (end < n && text[end] == '?') {
            Component query = scan_component(text, end + 1, "&.-+_=()~*%", '&');
            if (query.alnum_seen)
                end = query.end;
        }
        if (end < n && text[end] == '#') {
            Component fragment = scan_component(text, end + 1, ".-+_~*%", 0);
            if (fragment.alnum_seen)
                end = fragment.end;
        }
        // "&amp;" style endings are entities, not part of the address.
        auto trim_entity = [&](size_t last) {
            size_t k = last;
            while (k > start && is_alnum(text[k - 1]))
                k--;
            if (k > start && k < last && text[k - 1] == '&')
                end = k - 1;
        };
        if (end > start && text[end - 1] == ';')
            trim_entity(end - 1);
        else if (end < n && text[end] == ';')
            trim_entity(end);
        size_t opens = 0;
        size_t closes = 0;
        for (size_t k = start; k < end; k++) {
            opens += text[k] == '(';
            closes += text[k] == ')';
        }
        while (end > start && text[end - 1] == ')' && closes > opens) {
            end--;
            closes--;
        }
    }
    if (start > 0 && !starts_address(text[start - 1], tolerate_emphasis))
        return {};
    if (end < n && !ends_address(text[end], tolerate_emphasis))
        return {};
    if (tolerate_emphasis) {
        // Emphasis marks count as edges only as a pair around the address: "*www.a.com*".
        unsigned char before = start > 0 ? text[start - 1] : 0;
        unsigned char after = end < n ? text[end] : 0;
        auto is_mark = [](unsigned char c) { return c == '*' || c == '_' || c == '~'; };
        if ((is_mark(before) || is_mark(after)) && before != after)
            return {};
    }
    if (end <= offset)
        return {};
    link.start = start;
    link.end = end;
    link.found = true;
    return link;
}

// Collects visible text while `active` is set and ignores calls otherwise. Both kinds of break
// become one space so that words on adjacent lines stay apart, and raw HTML contributes nothing.
void PlainText::append(TextType type, const char* bytes, size_t length)
{
    if (!active)
        return;
    switch (type) {
    case TextType::NullChar:
        text.append("\xEF\xBF\xBD");
        break;
    case TextType::HardBreak:
    case TextType::SoftBreak:
        text.push_back(' ');
        break;
    case TextType::Html:
        break;
    case TextType::Entity:
        // A failed decode has appended nothing, so the raw reference can be added without
        // duplication.
        if (!decode_entity(std::string_view(bytes, length), text))
            text.append(bytes, length);
        break;
    default:
        text.append(bytes, length);
        break;
    }
}

// Keeps ASCII letters, lowercased, and digits; runs of spaces and hyphens become one '-', and
// other bytes are dropped. "Hello,  World!" gives "hello-world". Pass the same map for headings
// that should be numbered together, because repeats are counted in it.
std::string heading_slug(std::string_view plain, SlugMap& used)
{
    std::string slug;
    slug.reserve(plain.size());
    bool hyphen = false;
    for (unsigned char c : plain) {
        if (c >= 'A' && c <= 'Z') {
            // The hyphen is written just before the next kept character, so a slug neither starts
            // nor ends with one.
            if (hyphen && !slug.empty())
                slug.push_back('-');
            hyphen = false;
            slug.push_back(static_cast<char>(c + 32));
        } else if (is_alnum(c)) {
            if (hyphen && !slug.empty())
                slug.push_back('-');
            hyphen = false;
            slug.push_back(static_cast<char>(c));
        } else if (c == ' ' || c == '-') {
            hyphen = true;
        }
    }
    // The first use stores 0 and returns the bare slug. Later uses raise the count first, so three
    // "Setup" headings give "setup", "setup-1" and "setup-2".
    auto [entry, inserted] = used.try_emplace(slug, 0);
    if (inserted)
        return slug;
    entry->second++;
    return slug + "-" + std::to_string(entry->second);
}

}  // namespace md
