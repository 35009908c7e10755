#pragma once
// `util.parseArgs(config)`: the native argument parser behind node:util. The driver checks the
// configuration, splits the arguments into tokens (long and short options, groups of short options,
// "--", inline values, `--no-` options under `allowNegative`), hands each token in order to
// `ParseArgs::handle_token`, which applies the strict and positional rules and stores the value,
// and then fills in the defaults. The first failure throws a Node-style error and ends the parse.
// Engine-facing (needs engine_pch.h).

#include <cstdint>
#include <optional>

#include <JavaScriptCore/ArgList.h>
#include <wtf/text/WTFString.h>
#include <wtf/Vector.h>

namespace JSC {
class JSArray;
class JSGlobalObject;
class JSObject;
class JSString;
class JSValue;
}

namespace WTF {
class StringBuilder;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv {

enum class ParseArgsOptionType : uint8_t { String, Boolean };

// One configured option, in configuration order.
struct ParseArgsOption {
    WTF::String name;
    WTF::String short_name;  // empty when the option has none
    ParseArgsOptionType type = ParseArgsOptionType::Boolean;
    bool multiple = false;
    // Index into the driver's rooted values, or none when the option has no default.
    std::optional<unsigned> default_slot;
};

struct ParseArgsToken {
    enum class Kind : uint8_t { Positional, Option, OptionTerminator };
    // How `rawName` is cut from the argument text.
    enum class Form : uint8_t {
        LoneShort = 0,       // -n: the whole argument
        ShortWithValue = 1,  // -nVALUE: the first two characters
        LoneLong = 2,        // --name: the whole argument
        LongWithValue = 3,   // --name=VALUE: up to the first "="
    };
    // Where an option's value comes from.
    enum class Value : uint8_t { None, Argument, Text };

    Kind kind = Kind::Positional;
    uint32_t index = 0;  // the position of the argument in `args`
    // Option tokens.
    std::optional<unsigned> option;  // index into the configured options
    WTF::String name;
    Value value = Value::None;
    unsigned value_argument = 0;  // Value::Argument (and positionals): the argument whose value it is
    WTF::String value_text;       // Value::Text: the text after "=" or after the short letter
    bool inline_value = false;
    bool negated = false;
    Form form = Form::LoneShort;
    WTF::String text;                       // the argument text the option was written in
    std::optional<unsigned> group_position; // a member of a group of short options: its letter

    // The option as the user typed it, for messages: a grouped letter alone, else cut by the form.
    void format_option(WTF::StringBuilder& sink) const;
};

// What the driver hands the token handler.
struct ParseArgsState {
    JSC::JSString* kind_strings[3] = { nullptr, nullptr, nullptr };
    WTF::Vector<ParseArgsOption> options;
    JSC::JSObject* values = nullptr;
    JSC::JSArray* positionals = nullptr;
    JSC::JSArray* tokens = nullptr;  // null when tokens were not asked for
    bool allow_positionals = false;
    bool strict = true;
    bool allow_negative = false;
    // The argument values (kept alive by the driver's buffer) and the configured defaults.
    JSC::MarkedArgumentBuffer* rooted = nullptr;
};

namespace ParseArgs {

// Applies the rules to one token and stores its value (and its token object when asked). False
// with an exception pending.
bool handle_token(JSC::JSGlobalObject* global, ParseArgsState& state, const ParseArgsToken& token);

// The `parseArgs` function of node:util (`@lazy(parse_args)`): name "parseArgs", length 1.
JSC::JSValue create_function(Host::GlobalObject* global);

}  // namespace ParseArgs

}  // namespace kiv
