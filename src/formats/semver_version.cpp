/*
 * Reads version text leniently into three numbers, a wildcard position and a tag, then orders,
 * prints and copies the result. Version::parse walks the text once and hands the rest to
 * Tag::parse at a sign or a letter; bad input clears `valid` and still reports the length reached.
 * Long tag texts refer to the buffer given to the parser, so ordering, display and cloning need
 * that same buffer. Ordering goes from numbers to the presence of a pre-release, and then to the
 * tag texts.
 */
#include "formats/semver_version.h"

#include <charconv>

#include "base/panic.h"

namespace kiv::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }
// Lets forms such as " =v1.2.3" start at the digit 1.
bool is_leading_skip(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '=' || c == 'v';
}

// An empty part becomes the default value with hash 0, whereas ExternalString::init would store
// the hash of zero bytes.
ExternalString make_part(std::string_view buffer, std::string_view text)
{
    if (text.empty())
        return {};
    return ExternalString::init(buffer, text);
}

// Decimal number of `digits` with '_' separators; none when empty, edged by '_', or over 64 bits.
bool numeric_identifier(std::string_view piece, uint64_t& value)
{
    // "1_000" reads as 1000, while "_1" and "1_" are not numbers. `value` is written only on
    // success.
    if (piece.empty() || piece.front() == '_' || piece.back() == '_')
        return false;
    uint64_t v = 0;
    for (char c : piece) {
        if (c == '_')
            continue;
        if (!is_digit(c))
            return false;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v))
            return false;
    }
    value = v;
    return true;
}

} // namespace

// A 64-bit number has at most 20 digits, so a longer run returns a default Number. A 20-digit run
// above 18446744073709551615 returns {true, 0}.
Version::Number Version::parse_number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 20)
        return {};
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    if (error != std::errc {})
        value = 0;
    return {true, value};
}

// `implicit` marks a tag without a leading sign, such as the "beta" of "1.2.3beta". Otherwise the
// caller passes text starting at its '+' or '-'. In "-beta.1+exp" the '-' opens the pre-release at
// 1, the '+' at 7 closes "beta.1", and the end of the text closes "exp".
Tag::ParseResult Tag::parse(std::string_view buffer, std::string_view text, bool implicit)
{
    ParseResult result;
    size_t signs = implicit ? 1 : 0;
    for (char c : text) {
        if (c == ' ')
            break;
        if (c == '+' || c == '-')
            signs++;
    }
    if (signs == 0)
        return result;

    enum class State : uint8_t { none, pre, build };
    State state = State::none;
    size_t start = 0;
    std::string_view pre;
    std::string_view build;
    bool have_pre = false;
    bool have_build = false;
    size_t i = 0;
    for (; i < text.size(); i++) {
        const char c = text[i];
        if (c == '+') {
            // An implicit tag is still in state none here with `start` at 0, so "beta+5" yields
            // the pre-release "beta".
            if (state == State::pre || (state == State::none && implicit)) {
                pre = text.substr(start, i - start);
                have_pre = true;
            }
            if (state != State::build) {
                state = State::build;
                start = i + 1;
            }
        } else if (c == '-') {
            // Another '-' inside a pre-release is part of it: "-a-b" gives "a-b".
            if (state != State::pre) {
                state = State::pre;
                start = i + 1;
            }
        } else if (c == '.' || is_digit(c) || is_letter(c)) {
            continue;
        } else {
            break;
        }
    }
    const bool stopped_early = i < text.size();
    // The loop closes a part only when a sign follows it, so the part still open at the end is
    // taken here.
    if (state == State::pre) {
        pre = text.substr(start, i - start);
        have_pre = true;
    } else if (state == State::build) {
        build = text.substr(start, i - start);
        have_build = true;
    }
    // An implicit tag with no sign at all, such as "beta", never left state none; everything read
    // is its pre-release.
    if (implicit && (stopped_early || state == State::none)) {
        pre = text.substr(0, i);
        have_pre = true;
    }
    if (have_pre)
        result.tag.pre = make_part(buffer, pre);
    if (have_build)
        result.tag.build = make_part(buffer, build);
    result.len = static_cast<uint32_t>(i);
    return result;
}

Version::ParseResult Version::parse(std::string_view text) { return parse(text, text); }

Version::ParseResult Version::parse(std::string_view buffer, std::string_view text)
{
    ParseResult r;
    if (text.empty()) {
        r.valid = false;
        return r;
    }
    size_t i = 0;
    while (i < text.size() && is_leading_skip(text[i]))
        i++;
    // Text made only of skipped characters is examined from its start instead. A lone "v" then
    // reaches the letter case below and is marked invalid with length 0, rather than ending the
    // loop as if it had been read.
    if (i == text.size())
        i = 0;

    uint8_t count = 0;
    Wildcard wildcard = Wildcard::none;
    Number* const parts[3] = {&r.major, &r.minor, &r.patch};
    bool stopped = false;
    while (!stopped) {
        if (i >= text.size()) {
            r.len = static_cast<uint32_t>(text.size());
            break;
        }
        const char c = text[i];
        if (is_wildcard(c)) {
            i++;
            while (i < text.size() && is_wildcard(text[i]))
                i++;
            if (i < text.size() && text[i] == '.')
                i++;
            // Wildcard values are one more than the index of the part, so "1.x" stores 2. Only the
            // first wildcard is recorded, and a whole run such as "xx" counts as one.
            if (wildcard == Wildcard::none && count < 3) {
                wildcard = static_cast<Wildcard>(count + 1);
                count++;
            }
        } else if (is_digit(c)) {
            const size_t run_start = i;
            while (i < text.size() && is_digit(text[i]))
                i++;
            // Digits after the third part are consumed but not stored, as with the 4 in "1.2.x.4".
            if (count < 3)
                *parts[count] = parse_number(text.substr(run_start, i - run_start));
            const uint8_t read_as = count;
            if (count < 3)
                count++;
            if (read_as < 2 && i < text.size() && text[i] == '.')
                i++;
        } else if (c == ' ') {
            r.len = static_cast<uint32_t>(i);
            stopped = true;
        } else if (c == '!' || c == '#' || c == '%' || c == '&' || c == '^' || c == '|') {
            r.len = static_cast<uint32_t>(i == 0 ? 0 : i - 1);
            stopped = true;
        } else if (c == '+' || c == '-') {
            // A signed tag needs two parts or a wildcard before it: "1.2-beta" is accepted, "1-2"
            // is invalid with length 1.
            if (count <= 1 && wildcard == Wildcard::none) {
                r.valid = false;
                r.len = static_cast<uint32_t>(i);
            } else {
                // The tag parser counts from position `i`, so the lengths are added to cover
                // numbers and tag together.
                const Tag::ParseResult tag = Tag::parse(buffer, text.substr(i), false);
                r.tag = tag.tag;
                r.len = static_cast<uint32_t>(i + tag.len);
            }
            stopped = true;
        } else if (c == '.') {
            r.valid = false;
            r.len = static_cast<uint32_t>(i);
            stopped = true;
        } else {
            // A letter opens an implicit tag only after at least two numbers and no wildcard;
            // anything else makes the version invalid.
            if (wildcard != Wildcard::none || count <= 1 || !is_letter(c)) {
                r.valid = false;
                r.len = static_cast<uint32_t>(i);
            } else {
                const Tag::ParseResult tag = Tag::parse(buffer, text.substr(i), true);
                r.tag = tag.tag;
                r.len = static_cast<uint32_t>(i + tag.len);
            }
            stopped = true;
        }
    }
    // Parts left out act as wildcards from the first absent one: "1.2" gets 3, the same as
    // "1.2.x".
    if (wildcard == Wildcard::none && count < 3)
        wildcard = static_cast<Wildcard>(count + 1);
    r.wildcard = wildcard;
    return r;
}

// Compares dot-separated pieces in turn. Numbers compare by value, so "9" < "10", and rank below
// text, so "1" < "alpha". When all shared pieces are equal, the text with fewer comes first:
// "alpha" < "alpha.1".
int Tag::order_pre(std::string_view a, std::string_view b)
{
    size_t ia = 0;
    size_t ib = 0;
    // A text of n dots has n + 1 pieces; `done` marks the end after the last piece.
    bool a_done = false;
    bool b_done = false;
    while (true) {
        // These tests must come before the searches: after a last piece the index is one past the
        // size, where substr would throw.
        if (a_done)
            return b_done ? 0 : -1;
        if (b_done)
            return 1;
        size_t ea = a.find('.', ia);
        size_t eb = b.find('.', ib);
        if (ea == std::string_view::npos) {
            ea = a.size();
            a_done = true;
        }
        if (eb == std::string_view::npos) {
            eb = b.size();
            b_done = true;
        }
        const std::string_view pa = a.substr(ia, ea - ia);
        const std::string_view pb = b.substr(ib, eb - ib);
        ia = ea + 1;
        ib = eb + 1;
        uint64_t va = 0;
        uint64_t vb = 0;
        const bool na = numeric_identifier(pa, va);
        const bool nb = numeric_identifier(pb, vb);
        if (na && nb) {
            if (va != vb)
                return va < vb ? -1 : 1;
        } else if (na) {
            return -1;
        } else if (nb) {
            return 1;
        } else {
            // Also reached by digit runs too large for 64 bits, which then compare as bytes. A
            // piece that is a prefix of the other ranks lower: "beta" < "beta2".
            const size_t common = pa.size() < pb.size() ? pa.size() : pb.size();
            const int c = common == 0 ? 0 : std::memcmp(pa.data(), pb.data(), common);
            if (c != 0)
                return c < 0 ? -1 : 1;
            if (pa.size() != pb.size())
                return pa.size() < pb.size() ? -1 : 1;
        }
    }
}

// Two pre-releases are decided by those texts alone, so "-x+a" and "-x+b" compare equal. Build
// texts count only when the pre-release comparison below also gives 0, as when neither tag has
// one.
int Tag::order(const Tag& a, std::string_view a_buffer, const Tag& b, std::string_view b_buffer)
{
    if (a.has_pre() && b.has_pre())
        return order_pre(a.pre.slice(a_buffer), b.pre.slice(b_buffer));
    const int pre = ExternalString::order(a.pre, a_buffer, b.pre, b_buffer);
    if (pre != 0)
        return pre;
    return ExternalString::order(a.build, a_buffer, b.build, b_buffer);
}

// Matches Tag::order except that build texts never count: "+a" and "+b" are equal here.
int Tag::order_without_build(const Tag& a, std::string_view a_buffer, const Tag& b, std::string_view b_buffer)
{
    if (a.has_pre() && b.has_pre())
        return order_pre(a.pre.slice(a_buffer), b.pre.slice(b_buffer));
    return ExternalString::order(a.pre, a_buffer, b.pre, b_buffer);
}

int Version::order(const Version& a, std::string_view a_buffer, const Version& b, std::string_view b_buffer)
{
    if (const int n = order_numbers(a, b); n != 0)
        return n;
    // A pre-release ranks below the plain version, 1.0.0-beta < 1.0.0. This has to be settled
    // before the tags are compared, because there the empty text would sort first and reverse the
    // result.
    if (a.has_pre() != b.has_pre())
        return a.has_pre() ? -1 : 1;
    return Tag::order(a.tag, a_buffer, b.tag, b_buffer);
}

int Version::order_without_build(const Version& a, std::string_view a_buffer, const Version& b,
    std::string_view b_buffer)
{
    if (const int n = order_numbers(a, b); n != 0)
        return n;
    if (a.has_pre() != b.has_pre())
        return a.has_pre() ? -1 : 1;
    return Tag::order_without_build(a.tag, a_buffer, b.tag, b_buffer);
}

bool Version::display(std::string_view buffer, fmt::Sink& sink) const
{
    // Each number needs at most 20 digits, so the longest text is 3 * 20 + 2 = 62 characters. It
    // fits, which is why the to_chars result is used without an error check.
    char digits[3 * 21 + 2];
    char* p = digits;
    const uint64_t numbers[3] = {major, minor, patch};
    for (int k = 0; k < 3; k++) {
        if (k > 0)
            *p++ = '.';
        p = std::to_chars(p, digits + sizeof(digits), numbers[k]).ptr;
    }
    if (!sink.write(std::string_view(digits, static_cast<size_t>(p - digits))))
        return false;
    if (has_pre() && (!sink.write("-") || !tag.pre.value.display(buffer, sink)))
        return false;
    if (has_build() && (!sink.write("+") || !tag.build.value.display(buffer, sink)))
        return false;
    return true;
}

// Packs the external texts one after another into `destination` and rewrites their offsets from
// its start, so the returned tag must be read with `destination` as its buffer. External texts of
// 10 and 9 bytes land at offsets 0 and 10 and need 19 bytes. Inline parts carry their own bytes
// and take no space; stored hashes stay as they were.
Tag Tag::clone_into(std::string_view buffer, char* destination, size_t destination_length) const
{
    Tag out = *this;
    size_t written = 0;
    ExternalString* const parts[2] = {&out.pre, &out.build};
    for (ExternalString* part : parts) {
        if (part->value.is_inline())
            continue;
        const std::string_view text = part->value.slice(buffer);
        // `written` never passes the destination length, so the subtraction cannot wrap.
        if (text.size() > destination_length - written)
            panic_with_message("semver::Tag::clone_into: destination too small for the tag texts");
        // An empty slice may have a null data pointer, which memcpy does not allow even for zero
        // bytes.
        if (!text.empty())
            std::memcpy(destination + written, text.data(), text.size());
        part->value = String::init_external(static_cast<uint32_t>(written), static_cast<uint32_t>(text.size()));
        written += text.size();
    }
    return out;
}

} // namespace kiv::semver
