/*
 * Parses an argument list against a script's option table into an object of values, positionals
 * and, on request, tokens. `jsFunctionParseArgs` reads the settings into a `ParseArgsState`,
 * collects the arguments and lets `tokenize` split their texts; then `handle_token` checks and
 * stores one token at a time, and defaults fill the gaps last. One rooted buffer holds the default
 * values followed by the arguments, so a token's argument number must be shifted past the defaults
 * before it is used. The first error throws and ends the call.
 */
#include "vm/services/parse_args.h"

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSGlobalObjectInlines.h>
#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <wtf/text/MakeString.h>
#include <wtf/text/StringConcatenateNumbers.h>
#include <wtf/text/StringBuilder.h>

#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"
#include "vm/process/process_object.h"

namespace kiv {

namespace {

using JSC::JSValue;

// Indexed by the numeric value of `ParseArgsToken::Kind`, so the order has to follow that enum.
constexpr ASCIILiteral kind_names[3] = { "positional"_s, "option"_s, "option-terminator"_s };

// Makes the string for a kind when it is first needed and keeps it in the state, so the token
// objects of one call share it.
JSC::JSString* kind_string(JSC::VM& vm, ParseArgsState& state, ParseArgsToken::Kind kind)
{
    auto slot = static_cast<unsigned>(kind);
    if (!state.kind_strings[slot])
        state.kind_strings[slot] = JSC::jsNontrivialString(vm, WTF::String(kind_names[slot]));
    return state.kind_strings[slot];
}

bool has_short_name(const ParseArgsOption& option) { return !option.short_name.isEmpty(); }

// "-v, --verbose" or "--verbose".
void append_option_text(WTF::StringBuilder& builder, const ParseArgsOption& option)
{
    if (has_short_name(option))
        builder.append('-', option.short_name, ", "_s);
    builder.append("--"_s, option.name);
}

// The option as it was typed, without its value: "--out=x" gives "--out" and "-fbar" gives "-f".
// For a letter inside a group `format_option` supplies the letter alone, so the dash is added here
// and the "b" of "-abc" reads "-b".
WTF::String raw_name(const ParseArgsToken& token)
{
    WTF::StringBuilder builder;
    if (token.group_position)
        builder.append('-');
    token.format_option(builder);
    return builder.toString();
}

// An argument comes back as the script's original value, not as its text. `value_argument` must
// already be an index into the rooted buffer, which the caller's shift takes care of.
JSValue token_value(JSC::VM& vm, const ParseArgsState& state, const ParseArgsToken& token)
{
    switch (token.value) {
    case ParseArgsToken::Value::None:
        return JSC::jsUndefined();
    case ParseArgsToken::Value::Argument:
        return state.rooted->at(token.value_argument);
    case ParseArgsToken::Value::Text:
        return JSC::jsString(vm, token.value_text);
    }
    return JSC::jsUndefined();
}

// Returns false so that a check can throw and report failure in a single return statement.
bool throw_parse_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ErrorCode code, const WTF::String& message)
{
    Host::throwErrorWithCode(global, scope, code, message);
    return false;
}

// The hint about '--' helps only where positionals are accepted, so callers tie `with_hint` to
// that setting or switch it off.
bool throw_unknown_option(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& raw, bool with_hint)
{
    WTF::String message = with_hint
        ? makeString("Unknown option '"_s, raw, "'. To specify a positional argument starting with a '-', place it at the end of the command after '--', as in '-- \""_s, raw, '"')
        : makeString("Unknown option '"_s, raw, '\'');
    return throw_parse_error(global, scope, ErrorCode::ERR_PARSE_ARGS_UNKNOWN_OPTION, message);
}

bool throw_takes_no_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const ParseArgsOption& option)
{
    WTF::StringBuilder builder;
    builder.append("Option '"_s);
    append_option_text(builder, option);
    builder.append("' does not take an argument"_s);
    return throw_parse_error(global, scope, ErrorCode::ERR_PARSE_ARGS_INVALID_OPTION_VALUE, builder.toString());
}

// Gives an index instead of a pointer, which tokens can keep in `option`; none means the name is
// not configured.
std::optional<unsigned> find_option(const ParseArgsState& state, StringView name)
{
    for (unsigned i = 0; i < state.options.size(); ++i) {
        if (state.options[i].name == name)
            return i;
    }
    return std::nullopt;
}

// The strict checks of an option token; false with the error thrown.
bool check_option(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const ParseArgsState& state, const ParseArgsToken& token, JSValue value)
{
    WTF::String raw = raw_name(token);
    if (!token.option) {
        // "--no-name=value" is not negated by the tokenizer, yet names a boolean option: it is that
        // option given a value.
        if (state.allow_negative && !token.negated && !value.isUndefined() && token.name.startsWith("no-"_s)) {
            // With a boolean option `color`, "--no-color=1" arrives under the name "no-color";
            // dropping three characters finds `color`, and the error then names that option
            // instead of calling the argument unknown.
            if (auto base = find_option(state, StringView(token.name).substring(3)); base && state.options[*base].type == ParseArgsOptionType::Boolean)
                return throw_takes_no_argument(global, scope, state.options[*base]);
        }
        return throw_unknown_option(global, scope, raw, state.allow_positionals);
    }
    const ParseArgsOption& option = state.options[*token.option];
    if (option.type == ParseArgsOptionType::Boolean) {
        // A boolean option gets a value only from the "--name=value" form, because the tokenizer
        // lets string options alone take the next argument or the rest of a group.
        if (!value.isUndefined())
            return throw_takes_no_argument(global, scope, option);
        return true;
    }
    if (value.isString()) {
        // A value attached to its option can't be mistaken for another option, so it may begin
        // with a dash.
        if (token.inline_value)
            return true;
        const WTF::String& text = JSC::asString(value)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
        // A separate value that looks like an option is refused, since the real value was probably
        // forgotten. A lone "-" and an empty string pass: for `--out`, "-" is accepted and "-x" is
        // not.
        if (text.length() < 2 || text[0] != '-')
            return true;
        // A long option has one unambiguous spelling to suggest, "--out=-XYZ". A short one gets
        // two: the long form built from the configured name, and the value joined to the letter as
        // in "-o-XYZ".
        WTF::String message = raw.startsWith("--"_s)
            ? makeString("Option '"_s, raw, "' argument is ambiguous.\nDid you forget to specify the option argument for '"_s, raw,
                  "'?\nTo specify an option argument starting with a dash use '"_s, raw, "=-XYZ'."_s)
            : makeString("Option '"_s, raw, "' argument is ambiguous.\nDid you forget to specify the option argument for '"_s, raw,
                  "'?\nTo specify an option argument starting with a dash use '--"_s, option.name, "=-XYZ' or '"_s, raw, "-XYZ'."_s);
        return throw_parse_error(global, scope, ErrorCode::ERR_PARSE_ARGS_INVALID_OPTION_VALUE, message);
    }
    // A string option can't be negated. For a string option `out`, "--no-out" finds `out` with no
    // value and is reported under the text as typed.
    if (token.negated)
        return throw_unknown_option(global, scope, raw, false);
    WTF::StringBuilder builder;
    builder.append("Option '"_s);
    append_option_text(builder, option);
    builder.append(" <value>' argument missing"_s);
    return throw_parse_error(global, scope, ErrorCode::ERR_PARSE_ARGS_INVALID_OPTION_VALUE, builder.toString());
}

// Appends to the array stored under `name`, or stores a new one-element array.
bool store_multiple(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* values, const JSC::Identifier& name, JSValue value)
{
    // The values object has no prototype, so this finds only what earlier tokens stored. An array
    // there is extended in place; anything else under the name is replaced by a new array.
    JSValue existing = values->get(global, name);
    RETURN_IF_EXCEPTION(scope, false);
    if (!existing.isUndefined()) {
        JSC::JSObject* list = existing.toObject(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(list)) {
            array->push(global, value);
            RETURN_IF_EXCEPTION(scope, false);
            return true;
        }
    }
    JSC::MarkedArgumentBuffer one;
    one.append(value);
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), one);
    RETURN_IF_EXCEPTION(scope, false);
    // The "MayBeIndex" form is needed because an option may be called "0", and the engine stores
    // such names as indexed elements rather than named properties.
    values->putDirectMayBeIndex(global, name, array);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

bool append_token_object(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ParseArgsState& state, const ParseArgsToken& token, JSValue value)
{
    JSC::VM& vm = global->vm();
    // Matches the number of properties added below: kind and index for a terminator, value as a
    // third for a positional, and six for an option. The properties also appear to scripts in the
    // order they are put.
    unsigned room = 2;
    if (token.kind == ParseArgsToken::Kind::Positional)
        room = 3;
    else if (token.kind == ParseArgsToken::Kind::Option)
        room = 6;
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), room);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "kind"_s), kind_string(vm, state, token.kind));
    if (token.kind == ParseArgsToken::Kind::Positional) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, "index"_s), JSC::jsNumber(token.index));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "value"_s), value);
    } else if (token.kind != ParseArgsToken::Kind::Option) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, "index"_s), JSC::jsNumber(token.index));
    } else {
        object->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), JSC::jsString(vm, token.name));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "rawName"_s), JSC::jsString(vm, raw_name(token)));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "index"_s), JSC::jsNumber(token.index));
        // Both keys are there for a flag too (undefined), so tokens compare equal to node's.
        object->putDirect(vm, JSC::Identifier::fromString(vm, "value"_s), value);
        // Without a value, whether it was inline has no answer, so the key holds undefined instead
        // of false.
        object->putDirect(vm, JSC::Identifier::fromString(vm, "inlineValue"_s),
            value.isUndefined() ? JSC::jsUndefined() : JSC::jsBoolean(token.inline_value));
    }
    state.tokens->push(global, object);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

}  // namespace

void ParseArgsToken::format_option(WTF::StringBuilder& sink) const
{
    // Goes before the form because a group's tokens share the whole argument text, "-abc" for
    // instance, and only the position tells them apart.
    if (group_position) {
        sink.append(StringView(text).substring(*group_position, 1));
        return;
    }
    switch (form) {
    case Form::LoneShort:
    case Form::LoneLong:
        sink.append(text);
        return;
    case Form::ShortWithValue:
        sink.append(StringView(text).left(2));
        return;
    case Form::LongWithValue:
        sink.append(StringView(text).left(static_cast<unsigned>(text.find('='))));
        return;
    }
}

bool ParseArgs::handle_token(JSC::JSGlobalObject* global, ParseArgsState& state, const ParseArgsToken& token)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The tokenizer gives a positional its argument number but leaves `value` alone, so
    // `token_value` would not find the argument; it is read from the buffer directly.
    JSValue value = token.kind == ParseArgsToken::Kind::Positional ? state.rooted->at(token.value_argument) : token_value(vm, state, token);

    switch (token.kind) {
    case ParseArgsToken::Kind::Positional: {
        // Depends on this setting alone, not on `strict`. Turning the argument into text for the
        // message can itself throw, and then that exception stands.
        if (!state.allow_positionals) {
            WTF::String text = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            return throw_parse_error(global, scope, ErrorCode::ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL,
                makeString("Unexpected argument '"_s, text, "'. This command does not take positional arguments"_s));
        }
        state.positionals->push(global, value);
        RETURN_IF_EXCEPTION(scope, false);
        break;
    }
    case ParseArgsToken::Kind::OptionTerminator:
        break;
    case ParseArgsToken::Kind::Option: {
        // Checking before storing keeps a refused option out of the results. Outside strict mode
        // unknown options are stored like known ones.
        if (state.strict && !check_option(global, scope, state, token, value))
            return false;
        // Never stored: it would reach the prototype slot of the result's objects.
        if (token.name == "__proto__"_s)
            break;
        // An option without a value becomes true, or false when negated, so "--no-color" stores
        // false under "color". Outside strict mode that includes a string option left without its
        // argument, which stores true.
        JSValue stored = value.isUndefined() ? JSC::jsBoolean(!token.negated) : value;
        JSC::Identifier name = JSC::Identifier::fromString(vm, token.name);
        // Only a configured option can collect a list. Otherwise a later occurrence overwrites the
        // earlier one: "--out=a --out=b" leaves "b".
        if (token.option && state.options[*token.option].multiple) {
            if (!store_multiple(global, scope, state.values, name, stored))
                return false;
        } else {
            state.values->putDirectMayBeIndex(global, name, stored);
            RETURN_IF_EXCEPTION(scope, false);
        }
        break;
    }
    }

    // Runs after the switch for every kind of token, so terminators and the skipped `__proto__`
    // option still show up in the token list.
    if (state.tokens && !append_token_object(global, scope, state, token, value))
        return false;
    return !scope.exception();
}

namespace {

// The own property `name` of `object`, undefined when it has none (and for primitives).
JSValue get_own(JSC::JSGlobalObject* global, JSValue object, ASCIILiteral name, bool* present = nullptr)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Cleared on each call, so a caller can reuse one variable for several properties. It
    // separates a missing property from one explicitly set to undefined, which some settings treat
    // differently.
    if (present)
        *present = false;
    if (!object.isObject())
        return JSC::jsUndefined();
    JSC::JSObject* target = JSC::asObject(object);
    JSC::Identifier identifier = JSC::Identifier::fromString(vm, name);
    JSC::PropertySlot slot(target, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    // Asks for own properties only, so a setting inherited from a prototype is ignored. A getter
    // still runs in `getValue` below and may throw.
    bool has = target->methodTable()->getOwnPropertySlot(target, global, identifier, slot);
    RETURN_IF_EXCEPTION(scope, {});
    if (!has)
        return JSC::jsUndefined();
    if (present)
        *present = true;
    RELEASE_AND_RETURN(scope, slot.getValue(global, identifier));
}

// Arrays and functions are objects to the engine but are refused as configuration.
bool is_plain_object_argument(JSValue value)
{
    return value.isObject() && !JSC::isJSArray(value) && !value.isCallable();
}

// A Boolean setting: absent (undefined or null) gives the fallback. False with the error thrown.
bool read_switch(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue config, ASCIILiteral name, bool fallback, bool& out)
{
    JSValue value = get_own(global, config, name);
    RETURN_IF_EXCEPTION(scope, false);
    // Only undefined and null fall back to the default. Other values must be real booleans; the
    // string "true" or the number 1 throws.
    if (value.isUndefinedOrNull()) {
        out = fallback;
        return true;
    }
    if (!value.isBoolean()) {
        Host::throwInvalidArgTypeError(scope, global, WTF::String(name), "boolean"_s, value);
        return false;
    }
    out = value.asBoolean();
    return true;
}

// Every element of `value` is of `type`; the element's label is "<label>[i]".
bool check_default_list(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& label, JSValue value, ParseArgsOptionType type)
{
    // `isArray` sees through proxies and can throw on a revoked one, hence the exception check
    // before its answer is used.
    bool is_array = JSC::isArray(global, value);
    RETURN_IF_EXCEPTION(scope, false);
    if (!is_array) {
        Host::throwInvalidArgInstanceErrorWithLabel(scope, global, label, "Array"_s, value);
        return false;
    }
    JSC::JSObject* list = JSC::asObject(value);
    uint64_t length = list->get(global, global->vm().propertyNames->length).toLength(global);
    RETURN_IF_EXCEPTION(scope, false);
    for (uint64_t i = 0; i < length; ++i) {
        // Elements are read one by one and may come from getters, so each read is checked. The
        // first one of the wrong type stops the loop, and its position goes into the label, as in
        // "options.tag.default[2]".
        JSValue element = list->get(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        bool fits = type == ParseArgsOptionType::String ? element.isString() : element.isBoolean();
        if (!fits) {
            Host::throwInvalidArgTypeError(scope, global, makeString(label, '[', i, ']'),
                type == ParseArgsOptionType::String ? "string"_s : "boolean"_s, element);
            return false;
        }
    }
    return true;
}

// One entry of `options`; false with the error thrown.
bool read_option(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ParseArgsState& state, const WTF::String& name, JSValue config)
{
    WTF::String label = makeString("options."_s, name);
    if (!is_plain_object_argument(config)) {
        Host::throwInvalidArgTypeError(scope, global, label, "object"_s, config);
        return false;
    }
    ParseArgsOption option;
    option.name = name;

    JSValue type = get_own(global, config, "type"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Stays a null string when `type` is absent or not a string, so it matches neither name and
    // ends in the same error as an unknown word.
    WTF::String type_text;
    if (type.isString()) {
        type_text = JSC::asString(type)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (type_text == "string"_s)
        option.type = ParseArgsOptionType::String;
    else if (type_text == "boolean"_s)
        option.type = ParseArgsOptionType::Boolean;
    else {
        WTF::StringBuilder builder;
        builder.append("The \""_s, label, ".type\" property must be ('string|boolean'). Received "_s);
        Host::describeTypeForError(global->vm(), global, builder, type);
        RETURN_IF_EXCEPTION(scope, false);
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, builder.toString());
        return false;
    }

    bool present = false;
    JSValue short_name = get_own(global, config, "short"_s, &present);
    RETURN_IF_EXCEPTION(scope, false);
    // Tests presence, not the value: `short: undefined` written out is an error, while leaving the
    // key away is fine. `multiple` below follows the same rule.
    if (present) {
        WTF::String short_label = makeString(label, ".short"_s);
        if (!short_name.isString()) {
            Host::throwInvalidArgTypeError(scope, global, short_label, "string"_s, short_name);
            return false;
        }
        option.short_name = JSC::asString(short_name)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
        // Length counts UTF-16 units, so an emoji that needs a surrogate pair counts as two and is
        // refused. The tokenizer compares single units and relies on this.
        if (option.short_name.length() != 1) {
            Host::throwInvalidArgValueErrorWithString(scope, global, short_label, short_name, "must be a single character"_s);
            return false;
        }
    }

    JSValue multiple = get_own(global, config, "multiple"_s, &present);
    RETURN_IF_EXCEPTION(scope, false);
    if (present) {
        if (!multiple.isBoolean()) {
            Host::throwInvalidArgTypeError(scope, global, makeString(label, ".multiple"_s), "boolean"_s, multiple);
            return false;
        }
        option.multiple = multiple.asBoolean();
    }

    JSValue default_value = get_own(global, config, "default"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Here undefined means no default whether or not the key exists; null goes on to the type
    // check and fails it.
    if (!default_value.isUndefined()) {
        WTF::String default_label = makeString(label, ".default"_s);
        // The type and `multiple` have to be read by now, since together they decide whether a
        // single value or a list of such values fits.
        if (option.multiple) {
            if (!check_default_list(global, scope, default_label, default_value, option.type))
                return false;
        } else {
            bool fits = option.type == ParseArgsOptionType::String ? default_value.isString() : default_value.isBoolean();
            if (!fits) {
                Host::throwInvalidArgTypeError(scope, global, default_label,
                    option.type == ParseArgsOptionType::String ? "string"_s : "boolean"_s, default_value);
                return false;
            }
        }
        // The size before the append is the slot the value is about to get. Keeping the value in
        // the rooted buffer protects it from garbage collection until the defaults are applied.
        option.default_slot = state.rooted->size();
        state.rooted->append(default_value);
    }
    state.options.append(WTFMove(option));
    return true;
}

// The arguments after the script: `process.argv` read now, from its third element on, or from its
// second when `process.execArgv` (read now too, as scripts reassign it) names -e, --eval, -p or
// --print, as an evaluated run's argv has no entry path.
JSValue default_arguments(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    JSC::VM& vm = global->vm();
    auto* runtime = Host::defaultGlobalObject(global);
    JSC::JSObject* process = Process::get(runtime);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue argv = process->get(global, JSC::Identifier::fromString(vm, "argv"_s));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue exec_argv = process->get(global, JSC::Identifier::fromString(vm, "execArgv"_s));
    RETURN_IF_EXCEPTION(scope, {});
    bool evaluated = false;
    if (exec_argv.isObject()) {
        JSC::JSObject* list = JSC::asObject(exec_argv);
        uint64_t length = list->get(global, vm.propertyNames->length).toLength(global);
        RETURN_IF_EXCEPTION(scope, {});
        // Stops at the first matching flag. Elements that aren't strings are passed over without
        // being converted.
        for (uint64_t i = 0; i < length && !evaluated; ++i) {
            JSValue element = list->get(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!element.isString())
                continue;
            const WTF::String& text = JSC::asString(element)->value(global);
            RETURN_IF_EXCEPTION(scope, {});
            evaluated = text == "-e"_s || text == "--eval"_s || text == "-p"_s || text == "--print"_s;
        }
    }
    // For an argv of runtime, script and "-v", skipping two leaves "-v". An evaluated run has only
    // the runtime in front, so skipping one leaves the same.
    unsigned skip = evaluated ? 1 : 2;
    JSC::MarkedArgumentBuffer rest;
    // If a script replaced argv with something that isn't an object, the result is an empty list,
    // not an error.
    if (argv.isObject()) {
        JSC::JSObject* list = JSC::asObject(argv);
        uint64_t length = list->get(global, vm.propertyNames->length).toLength(global);
        RETURN_IF_EXCEPTION(scope, {});
        for (uint64_t i = skip; i < length; ++i) {
            JSValue element = list->get(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            rest.append(element);
        }
    }
    // Appending to the buffer doesn't report failed growth by itself, so this must be asked before
    // its contents are used.
    if (rest.hasOverflowed()) [[unlikely]] {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), rest));
}

// Looks for a configured short name first and then takes the letter itself as a full name, so "-f"
// also reaches an option called "f". `name` is set in both cases, even when none is returned, so
// an unknown letter still has a name to store or report.
std::optional<unsigned> option_for_short(const ParseArgsState& state, UChar letter, WTF::String& name)
{
    for (unsigned i = 0; i < state.options.size(); ++i) {
        const WTF::String& short_name = state.options[i].short_name;
        if (short_name.length() == 1 && short_name[0] == letter) {
            name = state.options[i].name;
            return i;
        }
    }
    name = WTF::String(std::span<const UChar>(&letter, 1));
    return find_option(state, name);
}

// Unknown options count as flags here, so they don't swallow the argument after them.
bool is_string_option(const ParseArgsState& state, std::optional<unsigned> option)
{
    return option && state.options[*option].type == ParseArgsOptionType::String;
}

// Splits the argument texts into tokens, in argument order.
WTF::Vector<ParseArgsToken> tokenize(const ParseArgsState& state, const WTF::Vector<WTF::String>& texts)
{
    WTF::Vector<ParseArgsToken> tokens;
    unsigned count = texts.size();
    auto positional = [&](unsigned i) {
        ParseArgsToken token;
        token.kind = ParseArgsToken::Kind::Positional;
        token.index = i;
        // Counts from the first argument, not from the start of the rooted buffer; the caller adds
        // the offset later.
        token.value_argument = i;
        tokens.append(WTFMove(token));
    };
    auto option = [&](unsigned i, std::optional<unsigned> index, WTF::String name, ParseArgsToken::Form form) -> ParseArgsToken& {
        ParseArgsToken token;
        token.kind = ParseArgsToken::Kind::Option;
        token.index = i;
        token.option = index;
        token.name = WTFMove(name);
        token.form = form;
        token.text = texts[i];
        tokens.append(WTFMove(token));
        // The reference points into the vector and is good only until the next append, so the
        // caller has to finish the token before making another.
        return tokens.last();
    };
    // A string option written alone takes the next argument, whatever it holds.
    auto take_next = [&](ParseArgsToken& token, unsigned& i) {
        // `i` is the loop's own counter: advancing it consumes the argument, and the loop then
        // continues behind it. For ["-o", "--", "x"] with a string option `o`, the "--" becomes
        // the value and "x" a positional. With nothing left the token keeps no value.
        if (is_string_option(state, token.option) && i + 1 < count) {
            token.value = ParseArgsToken::Value::Argument;
            token.value_argument = ++i;
        }
    };

    for (unsigned i = 0; i < count; ++i) {
        const WTF::String& text = texts[i];
        unsigned length = text.length();
        // Tested before the other forms, since it also begins with a dash. The first "--" ends
        // option parsing, and what follows is positional even if it begins with dashes.
        if (text == "--"_s) {
            ParseArgsToken terminator;
            terminator.kind = ParseArgsToken::Kind::OptionTerminator;
            terminator.index = i;
            tokens.append(WTFMove(terminator));
            for (unsigned j = i + 1; j < count; ++j)
                positional(j);
            break;
        }
        // A lone "-" is too short for this and for the long form, so it ends up as a positional.
        if (length >= 2 && text[0] == '-' && text[1] != '-') {
            WTF::String name;
            std::optional<unsigned> index = option_for_short(state, text[1], name);
            if (length == 2) {
                ParseArgsToken& token = option(i, index, WTFMove(name), ParseArgsToken::Form::LoneShort);
                take_next(token, i);
                continue;
            }
            // The rest of the argument is the value exactly as written: for a string option `f`,
            // "-fbar" gives "bar" and "-f=bar" gives "=bar".
            if (is_string_option(state, index)) {
                ParseArgsToken& token = option(i, index, WTFMove(name), ParseArgsToken::Form::ShortWithValue);
                token.value = ParseArgsToken::Value::Text;
                token.value_text = text.substring(2);
                token.inline_value = true;
                continue;
            }
            // A group: each letter is an option of its own, up to the first that takes a value,
            // which takes the rest of the argument (or the next argument when it is the last letter).
            for (unsigned k = 1; k < length; ++k) {
                index = option_for_short(state, text[k], name);
                ParseArgsToken& token = option(i, index, WTFMove(name), ParseArgsToken::Form::LoneShort);
                // Marks the token as part of a group, and `format_option` looks at this before the
                // form. With boolean `v` and string `f`, "-vfout" gives a token for `v` at 1 and
                // one for `f` at 2 with the value "out"; both carry the same argument index.
                token.group_position = k;
                if (!is_string_option(state, index))
                    continue;
                if (k + 1 < length) {
                    token.value = ParseArgsToken::Value::Text;
                    token.value_text = text.substring(k + 1);
                    token.inline_value = true;
                } else
                    take_next(token, i);
                break;
            }
            continue;
        }
        if (length > 2 && text.startsWith("--"_s)) {
            // Starting at 3 skips the first character of the name, so the name is not empty:
            // "--=x" has no separator and becomes a lone option called "=x".
            size_t equals = text.find('=', 3);
            if (equals == WTF::notFound) {
                WTF::String name = text.substring(2);
                std::optional<unsigned> index = find_option(state, name);
                // A string option whose configured name begins with "no-" is left alone, so it
                // keeps its name and can take the next argument.
                if (!is_string_option(state, index) && state.allow_negative && name.startsWith("no-"_s)) {
                    WTF::String base = name.substring(3);
                    // An option configured under the whole name "no-x" still answers for it.
                    std::optional<unsigned> base_index = find_option(state, base);
                    if (!base_index)
                        base_index = index;
                    ParseArgsToken& token = option(i, base_index, WTFMove(base), ParseArgsToken::Form::LoneLong);
                    // Set even when no option was found, so outside strict mode an unknown
                    // "--no-color" still stores false under "color".
                    token.negated = true;
                    continue;
                }
                ParseArgsToken& token = option(i, index, WTFMove(name), ParseArgsToken::Form::LoneLong);
                take_next(token, i);
                continue;
            }
            // Splits at the first "=" found: "--out=a=b" has it at 5, which gives the name "out"
            // and the value "a=b". "--out=" has an empty string as its value, which is not the
            // same as having none.
            WTF::String name = text.substring(2, equals - 2);
            std::optional<unsigned> index = find_option(state, name);
            ParseArgsToken& token = option(i, index, WTFMove(name), ParseArgsToken::Form::LongWithValue);
            token.value = ParseArgsToken::Value::Text;
            token.value_text = text.substring(equals + 1);
            token.inline_value = true;
            continue;
        }
        // What is left is an argument without a leading dash, an empty string or a lone "-".
        positional(i);
    }
    return tokens;
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionParseArgs, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue config = frame->argument(0);
    // Only null is refused. A missing or undefined configuration goes on, because `get_own`
    // answers undefined for it and the defaults then apply.
    if (config.isNull())
        return JSC::throwVMTypeError(global, scope, "Cannot convert undefined or null to object"_s);

    // Declared before the state because the state keeps a pointer to it. Values in this buffer are
    // visible to the garbage collector while the call runs.
    JSC::MarkedArgumentBuffer rooted;
    ParseArgsState state;
    state.rooted = &rooted;

    JSValue args = get_own(global, config, "args"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (args.isUndefinedOrNull()) {
        args = default_arguments(global, scope);
        RETURN_IF_EXCEPTION(scope, {});
    }
    bool args_is_array = JSC::isArray(global, args);
    RETURN_IF_EXCEPTION(scope, {});
    if (!args_is_array)
        return Host::throwInvalidArgInstanceErrorWithLabel(scope, global, "args"_s, "Array"_s, args);

    if (!read_switch(global, scope, config, "strict"_s, true, state.strict))
        return {};
    // Has to come after `strict`, whose opposite is the default: strict parsing refuses
    // positionals unless they are allowed explicitly.
    if (!read_switch(global, scope, config, "allowPositionals"_s, !state.strict, state.allow_positionals))
        return {};
    bool want_tokens = false;
    if (!read_switch(global, scope, config, "tokens"_s, false, want_tokens))
        return {};
    if (!read_switch(global, scope, config, "allowNegative"_s, false, state.allow_negative))
        return {};

    JSValue options = get_own(global, config, "options"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (!options.isUndefinedOrNull()) {
        if (!is_plain_object_argument(options))
            return Host::throwInvalidArgTypeError(scope, global, "options"_s, "object"_s, options);
        JSC::JSObject* table = JSC::asObject(options);
        // Only the table's own enumerable string keys become options; symbols are left out.
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        table->methodTable()->getOwnPropertyNames(table, global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, {});
        for (const JSC::Identifier& name : names) {
            JSValue entry = table->get(global, name);
            RETURN_IF_EXCEPTION(scope, {});
            if (!read_option(global, scope, state, name.string(), entry))
                return {};
        }
    }

    // The argument values stay rooted after the defaults; a text is read once, before any token.
    JSC::JSObject* list = JSC::asObject(args);
    uint64_t length = list->get(global, vm.propertyNames->length).toLength(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Tokens hold argument positions as unsigned integers, so a longer list could not be numbered.
    if (length > UINT32_MAX)
        return JSC::throwVMRangeError(global, scope, "Too many arguments"_s);
    // The number of defaults already in the buffer, and so the slot of argument 0. With two
    // defaults stored, argument 3 sits in slot 5.
    unsigned first_argument = rooted.size();
    WTF::Vector<WTF::String> texts;
    for (uint64_t i = 0; i < length; ++i) {
        JSValue element = list->get(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        // Each argument is kept twice under the same number: its original value here, for the
        // results, and its text for the tokenizer. The conversion can run script code, so the
        // value is rooted before it.
        rooted.append(element);
        WTF::String text = element.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        texts.append(WTFMove(text));
    }
    if (rooted.hasOverflowed()) [[unlikely]]
        return JSC::throwVMError(global, scope, JSC::createOutOfMemoryError(global));

    // Without a prototype, a name such as "toString" isn't found until an option sets it; the list
    // and default lookups rely on that.
    state.values = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    state.positionals = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    // `tokens` is set only when asked for; `handle_token` and the result below test the pointer to
    // decide whether the list exists.
    if (want_tokens) {
        state.tokens = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, {});
    }

    WTF::Vector<ParseArgsToken> tokens = tokenize(state, texts);
    for (ParseArgsToken& token : tokens) {
        // Applied to every token, including those without an argument, where the number isn't
        // read.
        token.value_argument += first_argument;
        if (!ParseArgs::handle_token(global, state, token))
            return {};
    }

    for (const ParseArgsOption& option : state.options) {
        if (!option.default_slot || option.name == "__proto__"_s)
            continue;
        JSC::Identifier name = JSC::Identifier::fromString(vm, option.name);
        JSValue current = state.values->get(global, name);
        RETURN_IF_EXCEPTION(scope, {});
        // False from a negated flag and an empty string are real values, so only undefined lets
        // the default in. Doing this after the tokens also keeps defaults out of lists that
        // `multiple` options collected.
        if (!current.isUndefined())
            continue;
        // Stores the script's own value, so the default of a `multiple` option is the very array
        // that was configured, not a copy.
        state.values->putDirectMayBeIndex(global, name, rooted.at(*option.default_slot));
        RETURN_IF_EXCEPTION(scope, {});
    }

    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "values"_s), state.values);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "positionals"_s), state.positionals);
    if (state.tokens)
        result->putDirect(vm, JSC::Identifier::fromString(vm, "tokens"_s), state.tokens);
    return JSC::JSValue::encode(result);
}

}  // namespace

JSC::JSValue ParseArgs::create_function(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "parseArgs"_s, jsFunctionParseArgs, JSC::ImplementationVisibility::Public);
}

}  // namespace kiv
