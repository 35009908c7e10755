#include "shell/shell_script_builder.h"

#include <cstdio>
#include <span>
#include <string>

#include "base/simdutf.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "engine/argument_errors.h"
#include "engine/error_codes.h"
#include "engine/value_helpers.h"

namespace kiv {

namespace {

constexpr auto special_table = [] {
    struct Table {
        bool marked[256] = {};
    } table;
    for (unsigned char c : std::string_view("\x08\n \"#$&'()*,0123456789;<=>[\\]`{|}~"))
        table.marked[c] = true;
    return table;
}();

bool valid_utf16(const char16_t* units, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        const char16_t u = units[i];
        if (u < 0xD800 || u > 0xDFFF)
            continue;
        if (u > 0xDBFF || i + 1 == length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
            return false;
        i++;
    }
    return true;
}

// The characters of a string as one of the three encodings.
struct Chars {
    enum class Kind : uint8_t { latin1, utf8, utf16 } kind = Kind::latin1;
    std::string_view bytes;
    const char16_t* units = nullptr;
    size_t length = 0;  // code units
};

Chars chars_of(const KivString& string)
{
    Chars chars;
    if (std::u16string_view units = KivString__utf16View(string); !units.empty()) {
        chars.kind = Chars::Kind::utf16;
        chars.units = units.data();
        chars.length = units.size();
        return chars;
    }
    std::span<const uint8_t> bytes = KivString__byteView(string);
    chars.bytes = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    chars.length = bytes.size();
    if (!string.is_engine() && !chars.bytes.empty() && string.payload.host.is_utf8())
        chars.kind = Chars::Kind::utf8;
    return chars;
}

bool valid(const Chars& chars)
{
    switch (chars.kind) {
    case Chars::Kind::utf16: return valid_utf16(chars.units, chars.length);
    case Chars::Kind::utf8: return simdutf::validate_utf8(chars.bytes.data(), chars.bytes.size());
    default: return true;
    }
}

bool has_special(const Chars& chars)
{
    if (chars.kind == Chars::Kind::utf16) {
        for (size_t i = 0; i < chars.length; i++)
            if (ShellScript::is_special(chars.units[i]))
                return true;
        return false;
    }
    for (unsigned char c : chars.bytes)
        if (special_table.marked[c])
            return true;
    return false;
}

void append_chars(ByteList& out, const Chars& chars)
{
    switch (chars.kind) {
    case Chars::Kind::utf16: append_utf16_exact(out, chars.units, chars.length); return;
    case Chars::Kind::utf8: out.append(chars.bytes); return;
    default:
        if (strings::is_all_ascii(chars.bytes))
            out.append(chars.bytes);
        else
            out.append_latin1(chars.bytes);
    }
}

} // namespace

ShellScript::~ShellScript()
{
    for (KivString& string : strings)
        string.deref();
}

bool ShellScript::is_special(uint32_t c) { return c <= 254 && special_table.marked[c]; }

void ShellScript::append_reference(KivString string)
{
    char placeholder[128];
    const int n = std::snprintf(placeholder, sizeof placeholder, "\x08__kivstr_%zu", strings.size());
    strings.push_back(string);
    script.append(std::string_view(placeholder, size_t(n)));
}

bool ShellScript::append_text_piece(std::string_view utf8)
{
    if (!simdutf::validate_utf8(utf8.data(), utf8.size()))
        return false;
    for (unsigned char c : utf8) {
        if (!special_table.marked[c])
            continue;
        append_reference(strings::is_all_ascii(utf8) ? KivString__createLatin1(utf8.data(), utf8.size())
                                                     : KivString__fromUTF8(utf8.data(), utf8.size()));
        return true;
    }
    script.append(utf8);
    return true;
}

bool ShellScript::append_string_utf8(ByteList& out, const KivString& string)
{
    const Chars chars = chars_of(string);
    if (!valid(chars))
        return false;
    append_chars(out, chars);
    return true;
}

ShellScript::Append ShellScript::append_value(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    KivString string;
    if (!KivString__fromJS(global, value, &string) || JSGlobalObject__hasException(global)) {
        string.deref();
        return Append::thrown;
    }
    const Chars chars = chars_of(string);
    bool has_nul = false;
    if (chars.kind == Chars::Kind::utf16) {
        for (size_t i = 0; i < chars.length && !has_nul; i++)
            has_nul = chars.units[i] == 0;
    } else {
        has_nul = chars.bytes.find('\0') != std::string_view::npos;
    }
    if (has_nul) {
        ByteList text;
        append_chars(text, chars);
        std::string message = "The shell argument must be a string without null bytes. Received \"";
        message.append(text.view());
        message += '"';
        string.deref();
        JSGlobalObject::throw_value(global,
            JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_VALUE, message));
        return Append::thrown;
    }
    if (!valid(chars)) {
        string.deref();
        return Append::invalid_text;
    }
    // An empty string is kept aside too, so that it still makes an (empty) argument.
    if (chars.length == 0 || has_special(chars)) {
        append_reference(string);
        return Append::ok;
    }
    append_chars(script, chars);
    string.deref();
    return Append::ok;
}

} // namespace kiv
