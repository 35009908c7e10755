#pragma once
// The text of a shell script built from a tagged template: literal pieces are shell text, and each
// interpolated value reaches its command exactly as written. Text holding a character the shell
// lexer would read as syntax is kept aside as a string reference; the script then holds the
// placeholder 0x08 "__kivstr_" <index>, which the lexer replaces by that string; so is an empty
// string, which must still make an argument.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

struct ShellScript {
    enum class Append : uint8_t { ok, invalid_text, thrown };

    ByteList script;                // UTF-8
    std::vector<KivString> strings; // each holds one reference

    ShellScript() = default;
    ShellScript(const ShellScript&) = delete;
    ShellScript& operator=(const ShellScript&) = delete;
    ~ShellScript();

    // Backspace, line feed, space and " # $ & ' ( ) * , 0-9 ; < = > [ \ ] ` { | } ~.
    static bool is_special(uint32_t c);

    // A literal piece given as UTF-8: false (nothing appended) when it is not valid UTF-8.
    bool append_text_piece(std::string_view utf8);
    // An interpolated value, converted as String(value) converts it. A U+0000 throws
    // ERR_INVALID_ARG_VALUE; invalid UTF-16 or UTF-8 text appends nothing.
    Append append_value(JSC::JSGlobalObject* global, EncodedJSValue value);
    // The text of a string as UTF-8, without the special-character test; false (nothing appended)
    // for invalid text.
    static bool append_string_utf8(ByteList& out, const KivString& string);

private:
    void append_reference(KivString string);
};

} // namespace kiv
