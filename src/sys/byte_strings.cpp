/*
 * Converts raw bytes and engine strings into forms the rest of the program can use: numbers,
 * well-formed UTF-8 output, zero-terminated text and `Utf8Text`. A `Utf8Text` borrows its bytes,
 * owns them, or holds a reference that it gives back through a callback. The conversion functions
 * borrow when the input can serve as UTF-8 unchanged and otherwise build an owned list, so the
 * caller must keep the source alive for as long as a borrowed result is used.
 */
#include "sys/byte_strings.h"

#include <cstring>

#include "base/simdutf.h"
#include "base/strings.h"

namespace kiv {

// Takes an optional sign and digits with underscores between them: "1_000" gives 1000, "-0" gives
// 0 and "-1" is an overflow. The sum is kept in 128 bits, so scanning goes on past the 32-bit
// range and "4294967296x" is reported as invalid, not as an overflow.
std::expected<uint32_t, ParseIntError> parse_u32_decimal(std::string_view text)
{
    if (text.empty())
        return std::unexpected(ParseIntError::invalid);
    bool negative = false;
    size_t start = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        start = 1;
        if (text.size() == 1)
            return std::unexpected(ParseIntError::invalid);
    }
    // Only the ends are checked, so "1__0" passes as 10. `start` is in range because a lone sign
    // was refused above.
    if (text[start] == '_' || text.back() == '_')
        return std::unexpected(ParseIntError::invalid);
    unsigned __int128 value = 0;
    constexpr unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    for (size_t i = start; i < text.size(); i++) {
        const char c = text[i];
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::unexpected(ParseIntError::invalid);
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, so the sum cannot wrap.
        if (value > (max - digit) / 10)
            return std::unexpected(ParseIntError::overflow);
        value = value * 10 + digit;
    }
    if (negative) {
        if (value != 0)
            return std::unexpected(ParseIntError::overflow);
        return 0u;
    }
    if (value > 4294967295u)
        return std::unexpected(ParseIntError::overflow);
    return static_cast<uint32_t>(value);
}

namespace {

// Length of the well-formed sequence at `p`, or 0 with `bad` = bytes of its maximal valid prefix.
size_t utf8_sequence(const uint8_t* p, size_t left, size_t& bad)
{
    const uint8_t b0 = p[0];
    size_t need;
    // These bounds apply to the second byte only. The narrower ones below exclude overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    size_t i = 1;
    for (; i < need && i < left; i++) {
        const uint8_t b = p[i];
        const uint8_t l = i == 1 ? lo : 0x80;
        const uint8_t h = i == 1 ? hi : 0xBF;
        if (b < l || b > h)
            break;
    }
    if (i == need)
        return need;
    // At least 1, so the caller moves forward. For E2 82 41 it is 2: the first two bytes form one
    // bad unit and 41 is read afresh.
    bad = i;
    return 0;
}

AnyErrorCode fmt_error()
{
    static std::atomic<AnyErrorCode> cell {0};
    return AnyError::set_from_name(cell, "FmtError");
}

} // namespace

// Replaces each bad unit with U+FFFD. Any failed write returns the general "FmtError" code, while
// the writer's own first error is kept in `writer.error`.
AnyErrorCode write_bytes_lossy(TextWriter& writer, std::string_view bytes)
{
    auto emit = [&](std::string_view piece) {
        AnyErrorCode e = writer.write(piece);
        if (e != AnyError::none && writer.error == AnyError::none)
            writer.error = e;
        return e == AnyError::none;
    };
    if (simdutf::validate_utf8(bytes.data(), bytes.size()))
        return emit(bytes) ? AnyError::none : fmt_error();

    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t run = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        size_t bad = 0;
        size_t n = utf8_sequence(p + i, bytes.size() - i, bad);
        if (n) {
            i += n;
            continue;
        }
        // `run` is where the unwritten well-formed bytes begin; they go out in one piece before
        // the replacement.
        if (i > run && !emit(bytes.substr(run, i - run)))
            return fmt_error();
        if (!emit(replacement))
            return fmt_error();
        i += bad;
        run = i;
    }
    if (i > run && !emit(bytes.substr(run, i - run)))
        return fmt_error();
    return AnyError::none;
}

std::string_view bytes_slice_z(std::string_view bytes, std::span<char, 1024> buffer)
{
    if (bytes.empty())
        return "";
    // The zero is already in memory behind the shortened view, so nothing is copied and the result
    // points into the input.
    if (bytes.back() == '\0')
        return bytes.substr(0, bytes.size() - 1);
    // The buffer needs one byte for the zero, so 1023 bytes is the longest text copied; longer
    // text gives an empty result.
    if (bytes.size() >= buffer.size())
        return "";
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return {buffer.data(), bytes.size()};
}

Utf8Text Utf8Text::borrowed(std::string_view bytes)
{
    Utf8Text text;
    text.view_ = bytes;
    return text;
}

Utf8Text Utf8Text::owned(ByteList bytes)
{
    Utf8Text text;
    text.form_ = Form::owned;
    text.owned_ = std::move(bytes);
    // Taken after the move, so that the view refers to the list this object holds.
    text.view_ = text.owned_.view();
    return text;
}

Utf8Text Utf8Text::referenced(std::string_view bytes, void* reference, ReleaseReference release)
{
    Utf8Text text;
    text.form_ = Form::reference;
    text.view_ = bytes;
    text.reference_ = reference;
    text.release_reference_ = release;
    return text;
}

Utf8Text& Utf8Text::operator=(Utf8Text&& other) noexcept
{
    if (this != &other) {
        release();
        form_ = other.form_;
        owned_ = std::move(other.owned_);
        // An owned view is made again from this object's list; the other forms point to outside
        // memory and can be copied.
        view_ = form_ == Form::owned ? owned_.view() : other.view_;
        reference_ = std::exchange(other.reference_, nullptr);
        release_reference_ = std::exchange(other.release_reference_, nullptr);
        // The source ends up empty and without a reference, so the callback cannot run twice for
        // one reference.
        other.form_ = Form::borrowed;
        other.view_ = {};
    }
    return *this;
}

void Utf8Text::release()
{
    view_ = {};
    owned_.reset();
    // The fields are cleared before the callback runs, which makes a second `release` harmless.
    if (void* reference = std::exchange(reference_, nullptr)) {
        ReleaseReference release = std::exchange(release_reference_, nullptr);
        if (release)
            release(reference);
    }
    form_ = Form::borrowed;
}

Utf8Text utf8_text_from_utf8(std::string_view utf8) { return Utf8Text::borrowed(utf8); }

Utf8Text utf8_text_from_latin1(std::string_view latin1)
{
    // ASCII has the same bytes in Latin-1 and UTF-8. Other characters grow to two bytes, such as
    // E9 to C3 A9, and need a new list.
    if (strings::is_all_ascii(latin1))
        return Utf8Text::borrowed(latin1);
    ByteList out;
    out.append_latin1(latin1);
    return Utf8Text::owned(std::move(out));
}

Utf8Text utf8_text_from_utf16(const char16_t* utf16, size_t length)
{
    if (length == 0)
        return Utf8Text::borrowed({});
    // The length is computed with the same replacement of unpaired surrogates as the conversion,
    // so the capacity fits what is written.
    ByteList out = ByteList::with_capacity(simdutf::utf8_length_from_utf16_with_replacement(utf16, length));
    out.commit(simdutf::convert_utf16_to_utf8_with_replacement(utf16, length, out.data()));
    return Utf8Text::owned(std::move(out));
}

Utf8Text utf8_text_from_static(std::string_view bytes)
{
    // Longer text is cut to the largest length that fits 32 bits.
    constexpr size_t limit = 4294967295u;
    return Utf8Text::borrowed(bytes.size() > limit ? bytes.substr(0, limit) : bytes);
}

} // namespace kiv
