/*
 * Formats printf-style messages piece by piece into a Sink and encodes single characters as UTF-8.
 * vformat walks the template, sends each literal run as it is, has each conversion parsed into a
 * small record, and then fetches the arguments in template order. Strings and plain integers are
 * written directly; the other forms are rebuilt as a one-argument template for snprintf. Arguments
 * are untyped, so the type fetched has to match the conversion and its length letters, or the
 * later ones are misread. The buffer functions at the end run the same engine over a fixed buffer.
 */
#include "base/format_sink.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "base/text_convert.h"

namespace kiv::fmt {

size_t utf8_length(char32_t character)
{
    if (character < 0x80)
        return 1;
    if (character < 0x800)
        return 2;
    if (character < 0x10000)
        return 3;
    // Must agree with encode_utf8: a value beyond U+10FFFF is replaced by U+FFFD, which takes 3
    // bytes. Surrogates already got 3 above.
    return character <= 0x10FFFF ? 4 : 3;
}

size_t encode_utf8(char32_t c, char* out)
{
    // Surrogates and values beyond U+10FFFF are replaced first, so the encoder below receives only
    // scalar values and `out` needs no more than 4 bytes.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    return strings::encode_utf8(c, out);
}

bool write_char(Sink& sink, char32_t character)
{
    char bytes[4];
    // One write for the whole character, so a fixed buffer that is nearly full refuses it instead
    // of keeping half a sequence.
    return sink.write(std::string_view(bytes, encode_utf8(character, bytes)));
}

namespace {

// One conversion, already taken apart.
struct Conversion {
    // Not NUL-terminated; only the first `flag_count` entries are set.
    char flags[8];
    size_t flag_count = 0;
    bool has_width = false, width_from_argument = false;
    int width = 0;
    bool has_precision = false, precision_from_argument = false;
    int precision = 0;
    // Up to two letters, and the zeroed third byte ends them, so this can be read as a C string.
    char length[3] = {};
    char conversion = 0;
};

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }

// Parses the conversion that starts after a '%'; returns the position after it, or nullptr for a
// template that ends inside the conversion.
const char* parse_conversion(const char* p, Conversion& out)
{
    // Leading zeros are taken as flags, so "%08x" gives flag 0 and width 8. Flags beyond the
    // eighth are skipped but not stored.
    while (is_flag(*p)) {
        if (out.flag_count < sizeof out.flags)
            out.flags[out.flag_count++] = *p;
        p++;
    }
    if (*p == '*') {
        out.has_width = out.width_from_argument = true;
        p++;
    } else if (*p >= '0' && *p <= '9') {
        out.has_width = true;
        while (*p >= '0' && *p <= '9')
            out.width = out.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        // A point without digits means precision 0, as in printf.
        out.has_precision = true;
        p++;
        if (*p == '*') {
            out.precision_from_argument = true;
            p++;
        } else {
            while (*p >= '0' && *p <= '9')
                out.precision = out.precision * 10 + (*p++ - '0');
        }
    }
    size_t n = 0;
    // Stops after two letters, the room in `length`. In "%lld" this leaves "ll" here and d as the
    // conversion; a third length letter would be taken as the conversion.
    while ((*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L' || *p == 'q') && n < 2)
        out.length[n++] = *p++;
    if (*p == 0)
        return nullptr;
    out.conversion = *p;
    return p + 1;
}

char* append_number(char* out, int value)
{
    // 12 bytes hold the longest int, "-2147483648", with one to spare.
    return std::to_chars(out, out + 12, value).ptr;
}

// The conversion as a printf template with the '*' values filled in.
void build_template(const Conversion& c, char* out)
{
    *out++ = '%';
    for (size_t i = 0; i < c.flag_count; i++)
        *out++ = c.flags[i];
    // A '*' has been replaced by its number by now, so the finished template takes exactly one
    // argument, the value.
    if (c.has_width)
        out = append_number(out, c.width);
    if (c.has_precision) {
        *out++ = '.';
        out = append_number(out, c.precision);
    }
    for (const char* l = c.length; *l; l++)
        *out++ = *l;
    *out++ = c.conversion;
    *out = 0;
}

template<typename Value>
bool write_converted(Sink& sink, const Conversion& c, Value value)
{
    // The template needs at most 36 bytes: the percent sign, 8 flags, two numbers of up to 11
    // characters, the point, 2 length letters, the conversion and the NUL.
    char spec[64];
    build_template(c, spec);
    char stack[128];
    int needed = std::snprintf(stack, sizeof stack, spec, value);
    if (needed < 0)
        return true;   // nothing printable (an invalid wide character): no piece
    // Up to 127 characters stay on the stack. Longer results are formatted a second time into a
    // heap string; besides wide fields this covers large values, such as %f of 1e300 with its 301
    // digits before the point.
    if (size_t(needed) < sizeof stack)
        return sink.write(std::string_view(stack, size_t(needed)));
    // Only very wide fields get here.
    std::string text(size_t(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec, value);
    // Drops the extra byte that gave snprintf room for its NUL.
    text.pop_back();
    return sink.write(text);
}

bool write_padding(Sink& sink, size_t count)
{
    static constexpr char spaces[] = "                                ";
    while (count > 0) {
        // Padding goes out in pieces, so a full fixed buffer may keep part of it before the write
        // fails.
        size_t piece = count < sizeof spaces - 1 ? count : sizeof spaces - 1;
        if (!sink.write(std::string_view(spaces, piece)))
            return false;
        count -= piece;
    }
    return true;
}

// %s without a copy: the text itself is the piece, padded to the width.
bool write_string(Sink& sink, const Conversion& c, const char* text)
{
    if (!text)
        text = "(null)";
    // With a precision, at most that many bytes are read, so "%.*s" works on text that has no NUL.
    // The precision is not negative here, because vformat clears `has_precision` in that case.
    size_t length = c.has_precision ? strnlen(text, size_t(c.precision)) : std::strlen(text);
    size_t width = c.has_width && c.width > 0 ? size_t(c.width) : 0;
    bool left = std::memchr(c.flags, '-', c.flag_count) != nullptr;
    // Padding goes in front unless the '-' flag is set. "%-6.2s" of "hello" writes "he" and then
    // four spaces.
    if (!left && width > length && !write_padding(sink, width - length))
        return false;
    if (length && !sink.write(std::string_view(text, length)))
        return false;
    if (left && width > length && !write_padding(sink, width - length))
        return false;
    return true;
}

// The common plain forms (%d, %u, %x, %zu, %lld... without flags, width or precision).
template<typename Value>
bool write_plain(Sink& sink, char conversion, Value value)
{
    // The longest result is a 64-bit value in octal, 22 digits.
    char digits[24];
    int base = conversion == 'x' || conversion == 'X' ? 16 : conversion == 'o' ? 8 : 10;
    char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    // to_chars produces lowercase hex digits, so %X raises them afterwards.
    if (conversion == 'X') {
        for (char* p = digits; p < end; p++)
            if (*p >= 'a' && *p <= 'f')
                *p = char(*p - 'a' + 'A');
    }
    return sink.write(std::string_view(digits, size_t(end - digits)));
}

template<typename Value>
bool write_number(Sink& sink, const Conversion& c, Value value)
{
    // Any flag, width or precision needs snprintf's layout rules; without them the digits alone
    // are the result. The length letters play no part, since `Value` already has the right type.
    if (c.flag_count == 0 && !c.has_width && !c.has_precision)
        return write_plain(sink, c.conversion, value);
    return write_converted(sink, c, value);
}

// `args` is a reference so that the caller's list moves on past the argument taken here.
bool write_integer(Sink& sink, const Conversion& c, va_list& args)
{
    bool is_signed = c.conversion == 'd' || c.conversion == 'i';
    std::string_view length(c.length);
    if (length.empty()) {
        if (is_signed)
            return write_number(sink, c, va_arg(args, int));
        return write_number(sink, c, va_arg(args, unsigned int));
    }
    if (length == "ll" || length == "q" || length == "L") {
        if (is_signed)
            return write_number(sink, c, va_arg(args, long long));
        return write_number(sink, c, va_arg(args, unsigned long long));
    }
    // One branch serves all four letters, which relies on size_t, intmax_t and ptrdiff_t being as
    // wide as long, as on 64-bit Linux.
    if (length == "l" || length == "z" || length == "j" || length == "t") {
        if (is_signed)
            return write_number(sink, c, va_arg(args, long));
        return write_number(sink, c, va_arg(args, unsigned long));
    }
    // hh, h and none: promoted to int; printf narrows as the length says.
    if (is_signed)
        return write_converted(sink, c, va_arg(args, int));
    // These forms skip write_plain, which would print the whole promoted int: %hhu of 300 has to
    // come out as 44, and snprintf does that narrowing.
    return write_converted(sink, c, va_arg(args, unsigned int));
}

} // namespace

bool vformat(Sink& sink, const char* format, va_list args_in)
{
    // A null template counts as an empty message and succeeds.
    if (!format)
        return true;
    if (!std::strchr(format, '%'))
        return sink.write(format);
    va_list args;
    // The copy leaves the caller's list as it was. It is also a real va_list object that
    // write_integer can bind by reference; where va_list is an array type, the parameter itself
    // has decayed to a pointer.
    va_copy(args, args_in);
    bool ok = true;
    const char* p = format;
    while (ok && *p) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            ok = sink.write(p);
            break;
        }
        // "100%% done" is sent as "100%" and then " done".
        if (percent[1] == '%') {
            // The literal run keeps the first '%'.
            ok = sink.write(std::string_view(p, size_t(percent + 1 - p)));
            p = percent + 2;
            continue;
        }
        if (percent > p && !(ok = sink.write(std::string_view(p, size_t(percent - p)))))
            break;
        Conversion c;
        const char* next = parse_conversion(percent + 1, c);
        if (!next) {
            ok = sink.write(percent);   // a template that ends inside a conversion keeps its text
            break;
        }
        p = next;
        // Width, precision and value are fetched in this order, the order in which printf callers
        // pass them. With "%*d", -6 and 42, the width becomes 6 with a '-' flag, giving "42" and
        // four spaces.
        if (c.width_from_argument) {
            c.width = va_arg(args, int);
            if (c.width < 0) {
                // A negative width means left-justified.
                if (c.flag_count < sizeof c.flags)
                    c.flags[c.flag_count++] = '-';
                // INT32_MIN has no positive counterpart in an int, so it becomes the largest
                // width.
                c.width = c.width == INT32_MIN ? INT32_MAX : -c.width;
            }
        }
        if (c.precision_from_argument) {
            c.precision = va_arg(args, int);
            // A negative precision counts as not given, as in printf.
            if (c.precision < 0)
                c.has_precision = false;
        }
        std::string_view length(c.length);
        switch (c.conversion) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            ok = write_integer(sink, c, args);
            break;
        case 'c':
            if (length == "l")
                ok = write_converted(sink, c, wint_t(va_arg(args, unsigned int)));
            else
                ok = write_converted(sink, c, va_arg(args, int));
            break;
        case 's':
            if (length == "l")
                ok = write_converted(sink, c, va_arg(args, const wchar_t*));
            else
                ok = write_string(sink, c, va_arg(args, const char*));
            break;
        case 'p':
            ok = write_converted(sink, c, va_arg(args, void*));
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (length == "L")
                ok = write_converted(sink, c, va_arg(args, long double));
            else
                ok = write_converted(sink, c, va_arg(args, double));
            break;
        // The pointer is still taken from the list, so that the conversions after it get their own
        // arguments.
        case 'n':
            (void)va_arg(args, void*);
            break;
        // No value is fetched for an unknown conversion, though arguments for its '*' fields have
        // already been used up.
        default:
            // An unknown conversion is written as it stands.
            ok = sink.write(std::string_view(percent, size_t(next - percent)));
            break;
        }
    }
    va_end(args);
    return ok;
}

bool format(Sink& sink, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = vformat(sink, format, args);
    va_end(args);
    return ok;
}

std::optional<std::string_view> vbuf_print(char* buffer, size_t capacity, const char* format, va_list args)
{
    FixedBufferSink sink(buffer, capacity);
    if (!vformat(sink, format, args))
        return std::nullopt;
    // The view points into the caller's buffer and has no NUL after it, so its length must be
    // used.
    return sink.text();
}

std::optional<std::string_view> buf_print(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result refers to `buffer` and not to `args`, so it stays valid after va_end.
    auto result = vbuf_print(buffer, capacity, format, args);
    va_end(args);
    return result;
}

}
