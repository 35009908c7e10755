/*
 * Turns a script's options object into a read-only set-up, then parses, prints or scans source
 * text against it. Construction reads the options in a fixed order, collects problems in a log,
 * resolves the externals and derives the remaining switches; the finished set-up is shared as
 * const by the later calls. A method copies the code argument, settles the loader, runs the parser
 * with a fresh log and turns the outcome into script values. Throughout, false, nullopt or an
 * empty encoded value means that a script exception is already pending, so callers return at once
 * without throwing again.
 */
#include "module/transpiler_class.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/identifier.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/string_or_buffer.h"
#include "formats/json_parser.h"
#include "module/macro/macro_runner.h"
#include "module/transpile_settings.h"
#include "module/transpiler.generated.h"
#include "module/transpiler_class_engine.h"
#include "sys/path.h"
#include "sys/process_settings.h"
#include "toolchain/ast_stores.h"
#include "toolchain/builtin_global_defines.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "vm/errors/message_objects.h"

namespace kiv {
// The module area's generated classes (transpiler.classes.json).
void register_module_classes();
}

namespace kiv::module_loader {

namespace {

using JSC::JSValue;

void throw_message(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::string_view message)
{
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

// Building the error value from the log can itself throw. In that case the exception already
// pending stays and nothing is thrown on top of it.
void throw_log(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const logger::Log& log, std::string_view summary)
{
    JSValue value = transpiler_log_value(global, log, summary);
    RETURN_IF_EXCEPTION(scope, void());
    JSC::throwException(global, scope, value);
}

// A property read; `plain` also takes null and "" as absent. Empty JSValue: absent.
JSValue read(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name, bool plain = false)
{
    JSC::VM& vm = global->vm();
    // The lookup can run a getter, so callers check for an exception before they act on the
    // result.
    JSValue value = object->get(global, JSC::Identifier::fromString(vm, bridge::string_from_utf8(name)));
    if (value.isUndefined())
        return {};
    // With `plain`, `exports: null` and `minify: ""` count as left out. Other falsy values still
    // come through, so `minify: 0` reaches its type check and is refused.
    if (plain && (value.isNull() || (value.isString() && !JSC::asString(value)->length())))
        return {};
    return value;
}

// Accepts `new String("x")` as well as a primitive string. Converting the object form can run
// script, so the caller has to check for an exception after the conversion.
bool is_string_value(JSValue value) { return value.isString() || (value.isObject() && value.getObject()->inherits<JSC::StringObject>()); }

// Maps a primitive to a define value without coercing it: the string "1" stays a string and does
// not become a number. Objects, arrays, symbols and big integers give nullopt, which read_exports
// uses to go on to the two-element form or to refuse the value.
std::optional<DefineValue> plain_value(JSC::JSGlobalObject* global, JSValue value)
{
    if (value.isUndefined())
        return DefineValue::of_undefined();
    if (value.isNull())
        return DefineValue::of_null();
    if (value.isBoolean())
        return DefineValue::of_boolean(value.asBoolean());
    if (value.isNumber())
        return DefineValue::of_number(value.asNumber());
    if (value.isString())
        return DefineValue::of_string(bridge::utf8_from_string(value.toWTFString(global)));
    return std::nullopt;
}

struct OwnProperty {
    std::string key;
    // The garbage collector does not scan a vector's heap storage, so this field alone does not
    // keep the value alive.
    JSValue value;
};

// The object's own enumerable string-keyed properties in property order; empty on an exception.
// A getter may return a new value and later getters allocate: `keep` (the caller's, on its stack)
// holds the values for as long as the caller reads them.
std::vector<OwnProperty> own_properties(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::ThrowScope& scope,
                                        JSC::MarkedArgumentBuffer& keep)
{
    JSC::VM& vm = global->vm();
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, {});
    std::vector<OwnProperty> result;
    for (const auto& name : names) {
        // A getter may run here and change the object. The list of names was taken beforehand, so
        // a key removed in the meantime is still read and gives undefined.
        JSValue value = object->get(global, name);
        RETURN_IF_EXCEPTION(scope, {});
        keep.append(value);
        result.push_back({ bridge::utf8_from_string(name.string()), value });
    }
    return result;
}

// The text of a value given as a string or as an object turned into JSON.
std::optional<std::string> text_or_json(JSC::JSGlobalObject* global, JSValue value, JSC::ThrowScope& scope)
{
    // A string is taken as JSON text already, so `'{"a":1}'` and `{ a: 1 }` end up as the same
    // text. Stringifying an object can call its toJSON and throws on a cycle, hence the check
    // below.
    WTF::String text = value.isString() ? value.toWTFString(global) : JSC::JSONStringify(global, value, 0);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    return bridge::utf8_from_string(text);
}

// Collects the pairs in a local list and stores them only when all of them were read, so a failure
// leaves `options.define` as it was. The texts are not parsed here; build_setup does that and
// reports the ones it can't read.
bool read_define(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, TranspilerOptions& options)
{
    if (!value.isObject()) {
        throw_message(global, scope, "define must be an object");
        return false;
    }
    JSC::MarkedArgumentBuffer keep;
    std::vector<OwnProperty> properties = own_properties(global, value.getObject(), scope, keep);
    RETURN_IF_EXCEPTION(scope, false);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& property : properties) {
        if (!is_string_value(property.value)) {
            throw_message(global, scope, "define \"" + property.key + "\" must be a JSON string");
            return false;
        }
        std::string text = bridge::utf8_from_string(property.value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        // An empty text is replaced by two quote characters, the source form of an empty string,
        // so `{ X: "" }` defines X as the text `""` and not as nothing.
        if (text.empty())
            text = "\"\"";
        pairs.emplace_back(std::move(property.key), std::move(text));
    }
    options.define = std::move(pairs);
    return true;
}

// Takes one string or an array of them and appends to the list. Empty strings are dropped, so
// `["react", ""]` adds one entry. The patterns themselves are checked later, in construct_setup.
bool read_external(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, TranspilerOptions& options)
{
    constexpr std::string_view message = "external must be a string or string[]";
    if (value.isString()) {
        std::string text = bridge::utf8_from_string(value.toWTFString(global));
        if (!text.empty())
            options.external.push_back(std::move(text));
        return true;
    }
    if (!JSC::isJSArray(value)) {
        throw_message(global, scope, message);
        return false;
    }
    auto* array = JSC::asArray(value);
    // The length is read once, before any element getter can run. A hole reads as undefined, which
    // is not a string, so a sparse array is refused like one with a wrong item.
    for (unsigned i = 0, length = array->length(); i < length; i++) {
        JSValue item = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        if (!item.isString()) {
            throw_message(global, scope, message);
            return false;
        }
        std::string text = bridge::utf8_from_string(item.toWTFString(global));
        if (!text.empty())
            options.external.push_back(std::move(text));
    }
    return true;
}

// Declared ahead because read_loader, just below, shares these checks with the methods, whose
// helpers are defined further down.
bool read_method_loader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ast::Loader& loader);
bool require_script_loader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ast::Loader loader, std::string_view message);
constexpr std::string_view non_script_loader = "only JavaScript-like loaders supported for now";

// The constructor's `loader`: as a method's, and only a JavaScript-like one ("" keeps the default).
bool read_loader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ast::Loader& loader)
{
    // `none` marks that no loader was named, which tells null or "" apart from a real name. The
    // caller's loader is written only after both checks pass.
    ast::Loader named = ast::Loader::none;
    if (!read_method_loader(global, scope, value, named))
        return false;
    if (named == ast::Loader::none)
        return true;
    if (!require_script_loader(global, scope, named, non_script_loader))
        return false;
    loader = named;
    return true;
}

// An absent key leaves `out` alone, so a default or an earlier setting survives. Other values go
// by truthiness: null, 0 and "" turn the switch off, while the string "false" turns it on.
bool read_truthy(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name, JSC::ThrowScope& scope, bool& out)
{
    JSValue value = read(global, object, name);
    RETURN_IF_EXCEPTION(scope, false);
    if (value)
        out = value.toBoolean(global);
    return true;
}

// Reads `eliminate`, the export names to drop, and then `replace`, the exports to give a fixed
// value. On failure the options may be partly filled, which does no harm because the constructor
// then discards them.
bool read_exports(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, TranspilerOptions& options)
{
    if (!value.isObject()) {
        throw_message(global, scope, "exports must be an object");
        return false;
    }
    // Set even for an empty object. build_setup combines it with a non-empty `eliminate` list to
    // decide the default for tree shaking.
    options.has_exports = true;
    JSC::JSObject* exports = value.getObject();
    JSValue eliminate = read(global, exports, "eliminate", true);
    RETURN_IF_EXCEPTION(scope, false);
    if (eliminate) {
        if (!JSC::isJSArray(eliminate)) {
            throw_message(global, scope, "exports.eliminate must be an array");
            return false;
        }
        auto* array = JSC::asArray(eliminate);
        // The names are measured in string units first; a name whose UTF-8 form is longer (text
        // outside ASCII) does not fit the measured total.
        size_t total = 0;
        std::vector<WTF::String> names;
        for (unsigned i = 0, length = array->length(); i < length; i++) {
            JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            // Items that are not strings, and empty names, are passed over here without an error,
            // unlike in `external`, where a wrong item throws.
            if (!item.isString())
                continue;
            WTF::String name = item.toWTFString(global);
            if (name.isEmpty())
                continue;
            total += name.length();
            names.push_back(std::move(name));
        }
        size_t used = 0;
        options.eliminate.reserve(names.size());
        for (const auto& name : names) {
            std::string bytes = bridge::utf8_from_string(name);
            used += bytes.size();
            if (used > total) {
                throw_message(global, scope, "Error reading exports.eliminate. TODO: utf-16");
                return false;
            }
            options.eliminate.insert(std::move(bytes));
        }
    }
    JSValue replace = read(global, exports, "replace", true);
    RETURN_IF_EXCEPTION(scope, false);
    if (replace) {
        if (!replace.isObject()) {
            throw_message(global, scope, "replace must be an object");
            return false;
        }
        JSC::MarkedArgumentBuffer keep;
        std::vector<OwnProperty> properties = own_properties(global, replace.getObject(), scope, keep);
        RETURN_IF_EXCEPTION(scope, false);
        constexpr std::string_view value_message = "exports.replace values can only be string, null, undefined, number or boolean";
        for (auto& property : properties) {
            // The key is checked before its value, so with both wrong the message is about the
            // identifier.
            if (!is_identifier(property.key)) {
                throw_message(global, scope, "\"" + property.key + "\" is not a valid ECMAScript identifier");
                return false;
            }
            TranspilerOptions::Replacement entry;
            entry.name = std::move(property.key);
            // Two forms are taken. `{ a: 1 }` gives name a with value 1 and no alias; `{ a: ["b",
            // 2] }` gives name a, alias b and value 2. Arrays of any other length and other
            // objects are refused.
            if (std::optional<DefineValue> plain = plain_value(global, property.value)) {
                entry.value = std::move(*plain);
            } else if (JSC::isJSArray(property.value) && JSC::asArray(property.value)->length() == 2) {
                auto* pair = JSC::asArray(property.value);
                JSValue alias = pair->getIndex(global, 0);
                RETURN_IF_EXCEPTION(scope, false);
                JSValue second = pair->getIndex(global, 1);
                RETURN_IF_EXCEPTION(scope, false);
                // The second element has to be a primitive too, so a nested pair such as `["b",
                // ["c", 1]]` is refused. Both elements are read before either is judged.
                std::optional<DefineValue> plain_second = plain_value(global, second);
                if (!alias.isString() || !plain_second) {
                    throw_message(global, scope, value_message);
                    return false;
                }
                std::string alias_name = bridge::utf8_from_string(alias.toWTFString(global));
                if (!is_identifier(alias_name)) {
                    throw_message(global, scope, "\"" + alias_name + "\" is not a valid ECMAScript identifier");
                    return false;
                }
                entry.value = std::move(*plain_second);
                entry.alias = std::move(alias_name);
            } else {
                throw_message(global, scope, value_message);
                return false;
            }
            // Appended in property order, so the list follows the order in which the script wrote
            // the keys, apart from integer-like keys, which are not identifiers and never get
            // here.
            options.replace.push_back(std::move(entry));
        }
    }
    return true;
}

// Reads every key in its fixed order; false with an exception pending on a bad value.
bool read_options(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* object, TranspilerOptions& options, logger::Log& log)
{
    // The order of the keys is visible to scripts: getters run in it, and the first bad value
    // decides which error is thrown. For define, external, loader, target, tsconfig and macro,
    // null counts as left out.
    JSValue value = read(global, object, "define");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull() && !read_define(global, scope, value, options))
        return false;

    value = read(global, object, "external");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull() && !read_external(global, scope, value, options))
        return false;

    value = read(global, object, "loader");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull() && !read_loader(global, scope, value, options.loader))
        return false;

    value = read(global, object, "target");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull()) {
        if (!value.isString()) {
            throw_message(global, scope, "target must be a string");
            return false;
        }
        std::string name = bridge::utf8_from_string(value.toWTFString(global));
        // A name that matches none of these leaves the target unchanged and raises no error. The
        // value 2 matters again in construct_setup, where it is passed on to the reading of the
        // externals.
        if (name == "browser")
            options.target = 1;
        else if (name == "node")
            options.target = 2;
        else if (name == "kiv")
            options.target = 3;
        else if (name == "kiv_macro" || name == "macro")
            options.target = 4;
    }

    value = read(global, object, "tsconfig");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull()) {
        // An array is also an object to the engine, so it has to be ruled out by its own test
        // before the object form is accepted.
        if (JSC::isJSArray(value) || (!value.isString() && !value.isObject())) {
            throw_message(global, scope, "tsconfig must be a string or object");
            return false;
        }
        std::optional<std::string> text = text_or_json(global, value, scope);
        RETURN_IF_EXCEPTION(scope, false);
        if (text && !text->empty()) {
            // Problems in the text go to the log and are not thrown here. construct_setup looks at
            // the log once all keys are read, so one exception can report several of them.
            logger::Source source("tsconfig.json", "file", *text);
            options.tsconfig = resolver::TsconfigRecord::parse(log, source);
        }
    }

    value = read(global, object, "macro");
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !value.isNull()) {
        // A boolean only switches macros on or off and leaves the remappings alone; a string or an
        // object supplies remappings and leaves the switch alone.
        if (value.isBoolean()) {
            options.macros_enabled = value.asBoolean();
        } else if (JSC::isJSArray(value) || value.isNumber() || (!value.isString() && !value.isObject())) {
            throw_message(global, scope, "macro must be an object");
            return false;
        } else {
            std::optional<std::string> text = text_or_json(global, value, scope);
            RETURN_IF_EXCEPTION(scope, false);
            if (text && !text->empty()) {
                logger::Source source("macros.json", "file", *text);
                // The parse only checks the shape of the text. What is kept is the text itself, so
                // no node allocated in this arena is needed after the block.
                ast_stores::ParseArena arena;
                arena.enter();
                formats::Result<ast::Expr> parsed = JSONParser::parse_json(source, log, arena.heap());
                // Text that parses to something else, for example the string `"[1]"`, is logged as
                // an error and not stored; construct_setup then throws because of the logged
                // error.
                if (parsed && !parsed->is(ast::ExprTag::e_object))
                    log.add_message(logger::Kind::error, &source, logger::Range {}, "Expected a JSON object of macro remappings");
                else if (parsed)
                    options.macro_remap_json = std::move(*text);
                // The thread's syntax-tree state must not keep pointing into this arena.
                arena.exit();
                arena.deinit();
            }
        }
    }

    // Ties a key to the field it sets, so that the simple switches share one loop. The pointers
    // lead into the caller's options, which outlive the loop.
    struct Switch {
        std::string_view name;
        bool* out;
    };
    for (const Switch& entry : { Switch { "autoImportJSX", &options.auto_import_jsx }, Switch { "allowKivRuntime", &options.allow_kiv_runtime },
             Switch { "inline", &options.inline_constants }, Switch { "minifyWhitespace", &options.minify_whitespace },
             Switch { "deadCodeElimination", &options.dead_code_elimination }, Switch { "replMode", &options.repl_mode } }) {
        // Stops at the first getter that throws; the switches already written stay set in options
        // that the constructor then discards.
        if (!read_truthy(global, object, entry.name, scope, *entry.out))
            return false;
    }

    value = read(global, object, "minify", true);
    RETURN_IF_EXCEPTION(scope, false);
    if (value) {
        if (value.isBoolean()) {
            // A boolean sets all three parts and, being read after `minifyWhitespace`, overrides
            // it: `{ minifyWhitespace: true, minify: false }` ends with whitespace kept.
            options.minify_whitespace = options.minify_syntax = options.minify_identifiers = value.asBoolean();
        } else if (value.isObject()) {
            // The object form changes only the parts it names: `{ minifyWhitespace: true, minify:
            // { syntax: true } }` ends with both on and identifiers untouched.
            JSC::JSObject* minify = value.getObject();
            if (!read_truthy(global, minify, "whitespace", scope, options.minify_whitespace) || !read_truthy(global, minify, "syntax", scope, options.minify_syntax)
                || !read_truthy(global, minify, "identifiers", scope, options.minify_identifiers))
                return false;
        } else {
            throw_message(global, scope, "Expected minify to be a boolean or an object");
            return false;
        }
    }

    value = object->get(global, JSC::Identifier::fromString(global->vm(), "sourcemap"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (!value.isUndefined()) {
        // A value that is not a string leaves the name empty, so only true, false and null are
        // matched by value. Anything else, such as `sourcemap: 1` or an empty string, falls
        // through to the error.
        std::string name = value.isString() ? bridge::utf8_from_string(value.toWTFString(global)) : std::string();
        if (value.isTrue() || name == "inline")
            options.source_map = 1;
        else if (value.isFalse() || value.isNull() || name == "none")
            options.source_map = 0;
        else if (name == "external")
            options.source_map = 2;
        else if (name == "linked")
            options.source_map = 3;
        else {
            throw_message(global, scope, "sourcemap must be one of \"inline\", \"linked\", \"external\", or \"none\"");
            return false;
        }
    }

    value = read(global, object, "packages");
    RETURN_IF_EXCEPTION(scope, false);
    // Null is not skipped for this key: it is present but not a string, so it throws.
    if (value) {
        if (!value.isString()) {
            throw_message(global, scope, "packages must be a string");
            return false;
        }
        std::string name = bridge::utf8_from_string(value.toWTFString(global));
        if (name == "bundle")
            options.packages = 0;
        else if (name == "external")
            options.packages = 1;
        else {
            throw_message(global, scope, "packages must be one of \"bundle\" or \"external\"");
            return false;
        }
    }

    value = read(global, object, "treeShaking");
    RETURN_IF_EXCEPTION(scope, false);
    // Stored as an optional value because build_setup treats an explicit false differently from an
    // absent key, for which it works out a default.
    if (value)
        options.tree_shaking_option = value.toBoolean(global);

    value = read(global, object, "trimUnusedImports");
    RETURN_IF_EXCEPTION(scope, false);
    // An explicit choice becomes 1 or 0. The value 2 is left for build_setup, which reads it as
    // "do the same as tree shaking".
    if (value)
        options.trim_unused_imports = value.toBoolean(global) ? 1 : 0;

    value = read(global, object, "exports", true);
    RETURN_IF_EXCEPTION(scope, false);
    if (value && !read_exports(global, scope, value, options))
        return false;

    value = read(global, object, "logLevel", true);
    RETURN_IF_EXCEPTION(scope, false);
    if (value) {
        // Any value is read as its string form (its toString may run and throw).
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        std::string name = bridge::utf8_from_string(text);
        static constexpr std::string_view levels[] = { "verbose", "debug", "info", "warn", "error" };
        // 255 can't be an index into the five names, so it marks a name that was not found. The
        // position is the stored level: "verbose" gives 0, "warn" gives 3 and "error" gives 4.
        uint8_t found = 255;
        for (uint8_t i = 0; i < 5; i++) {
            if (name == levels[i])
                found = i;
        }
        if (found == 255) {
            throw_message(global, scope, "logLevel must be one of \"verbose\", \"debug\", \"info\", \"warn\", or \"error\"");
            return false;
        }
        options.log_level = found;
    }
    return true;
}

// Builds the set-up from the options: the define table and the switches the parser and printer use.
std::unique_ptr<TranspilerSetup> build_setup(TranspilerOptions&& options, logger::Log& log)
{
    auto setup = std::make_unique<TranspilerSetup>();
    add_builtin_global_defines(setup->defines);
    for (const auto& [key, text] : options.define) {
        // A text that can't be read as a value ends the build with a logged message that names the
        // key. The null result tells construct_setup to throw that log.
        std::optional<DefineValue> value = DefineValue::from_text(text);
        if (!value) {
            log.add_message(logger::Kind::error, nullptr, logger::Range {}, "Invalid define value for \"" + key + "\": " + text);
            return nullptr;
        }
        setup->defines.insert(key, DefineData::of(std::move(*value)));
    }
    // Scripts get the default JSX settings unless a tsconfig was given.
    setup->jsx = jsx_pragma_for(options.tsconfig ? &*options.tsconfig : nullptr);
    // The repl mode wins over the option: with both on, dead code is kept.
    setup->dead_code_elimination = options.dead_code_elimination && !options.repl_mode;
    // An explicit `treeShaking` decides alone. Without it, shaking is on only if exports are to be
    // eliminated: `exports: { eliminate: ["a"] }` turns it on, `exports: {}` does not.
    setup->tree_shaking = options.tree_shaking_option ? *options.tree_shaking_option : (options.has_exports && !options.eliminate.empty());
    // Written back so that code reading the options and code reading the set-up see the same
    // resolved value.
    options.tree_shaking = setup->tree_shaking;
    // 2 follows the tree shaking resolved just above, so this line has to come after it; 1 gives
    // true and 0 gives false.
    setup->trim_unused_imports = options.trim_unused_imports == 2 ? setup->tree_shaking : options.trim_unused_imports == 1;
    // The options are moved last because the derived switches above still read from them.
    setup->options = std::move(options);
    return setup;
}

// `new Kiv.Transpiler(options)`: the options are read once into the set-up the methods share.
JSC::EncodedJSValue construct_setup(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::shared_ptr<const TranspilerSetup>& made)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    TranspilerOptions options;
    // Without `logLevel` the process-wide level holds (the configuration file's).
    options.log_level = std::min<uint8_t>(process_settings::log_level.load(std::memory_order_acquire), 4);
    // One log serves the whole construction: the tsconfig and macro parsers, the externals and the
    // defines all report into it.
    logger::Log log;
    JSValue argument = frame->argument(0);
    // No argument, undefined and null all give a transpiler with default options; any other
    // primitive throws.
    if (!argument.isUndefinedOrNull()) {
        if (!argument.isObject()) {
            throw_message(global, scope, "Expected an object");
            return {};
        }
        if (!read_options(global, scope, argument.getObject(), options, log))
            return {};
    }
    RETURN_IF_EXCEPTION(scope, {});
    // At this point warnings from the tsconfig or macro text fail the construction as well as
    // errors do. After the externals are read, only errors count.
    if (log.errors || log.warnings) {
        throw_log(global, scope, log, "Failed to create transpiler");
        return {};
    }
    // The externals are read as a build reads them; a bad pattern fails here, not silently later.
    linker::ExternalModules externals = linker::ExternalModules::init(options.external, top_level_directory(), log, options.target == 2);
    if (log.errors) {
        throw_log(global, scope, log, "Failed to create transpiler");
        return {};
    }
    // Copied out, like the externals built above, before the options are moved into build_setup;
    // reading them afterwards would see a moved-from object.
    const bool packages_external = options.packages == 1;
    std::unique_ptr<TranspilerSetup> setup = build_setup(std::move(options), log);
    if (!setup) {
        if (log.has_any())
            throw_log(global, scope, log, "Failed to load define");
        else
            throw_message(global, scope, "Failed to load define");
        return {};
    }
    setup->externals = std::move(externals);
    setup->packages_external = packages_external;
    // From here on the set-up is reachable only through a pointer to const, so calls on the script
    // thread and work on the pool can read it at the same time without a lock.
    made = std::move(setup);
    // Encoded undefined is a non-zero value. The caller tests the result for zero, so this reads
    // as success, while the empty returns above read as a pending exception.
    return JSValue::encode(JSC::jsUndefined());
}

constexpr std::string_view code_expected = "string or Uint8Array";

// The `code` argument: a string, a String object, an ArrayBuffer or any view of one, as UTF-8 bytes.
std::optional<std::string> read_code(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string_view method, JSC::ThrowScope& scope)
{
    if (frame->argumentCount() < 1) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, method, "code", code_expected);
        return std::nullopt;
    }
    StringOrBuffer input;
    StringOrBuffer::Read read = StringOrBuffer::from_js(&input, global, bridge::encode(frame->argument(0)), false, true);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (read != StringOrBuffer::Read::Value) {
        if (read == StringOrBuffer::Read::Neither)
            kiv::JSGlobalObject::throw_invalid_argument_type(global, method, "code", code_expected);
        return std::nullopt;
    }
    // The bytes are copied out of the script's value. Script could change a buffer later while a
    // queued transform is still reading the text on another thread.
    return std::string(input.bytes());
}

// A loader argument: null, undefined and "" keep `loader`; a known name replaces it.
bool read_method_loader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, ast::Loader& loader)
{
    if (value.isUndefinedOrNull())
        return true;
    if (!value.isString()) {
        throw_message(global, scope, "loader must be a string");
        return false;
    }
    std::string name = bridge::utf8_from_string(value.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, false);
    if (name.empty())
        return true;
    // This only asks whether the name is known. A name such as "css" gets past this check and is
    // stopped by require_script_loader, with a different message.
    ast::Loader found = ast::loader_from_name(name);
    if (found == ast::Loader::none) {
        throw_message(global, scope, "invalid loader - must be js, jsx, tsx, ts, css, file, toml, yaml, wasm, kivsh, json, or md");
        return false;
    }
    loader = found;
    return true;
}

// The methods hand text to the parser only with one of these four loaders, so a loader added here
// would be let through to every one of them.
bool is_script_loader(ast::Loader loader)
{
    return loader == ast::Loader::js || loader == ast::Loader::jsx || loader == ast::Loader::ts || loader == ast::Loader::tsx;
}

// The message comes from the caller, because scanImports words its refusal differently from the
// other methods.
bool require_script_loader(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ast::Loader loader, std::string_view message)
{
    if (is_script_loader(loader))
        return true;
    throw_message(global, scope, message);
    return false;
}

// A failed or complaining parse as the method's exception.
void throw_parse_failure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const logger::Log& log, std::string_view summary,
    std::string_view empty_message)
{
    // A parse can fail without leaving a message in the log. The plain text covers that case, so a
    // failure still ends with an exception pending.
    if (log.has_any())
        throw_log(global, scope, log, summary);
    else
        throw_message(global, scope, empty_message);
}

// Does the whole job on the calling thread and returns the printed text. Unlike the promise form,
// it reports parse and print failures by throwing straight from the call.
JSC::EncodedJSValue transform_sync_with(const TranspilerSetup& setup, JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> code = read_code(global, frame, "transformSync", scope);
    if (!code)
        return {};
    // (code, loader?, context?): an object in the loader's place is the context.
    ast::Loader loader = setup.options.loader;
    JSValue second = frame->argument(1);
    // A number is let in only so that read_method_loader refuses it as not being a string. Values
    // of other kinds leave the set-up's loader in force.
    if (second.isString() || second.isNumber()) {
        if (!read_method_loader(global, scope, second, loader))
            return {};
    }
    // Undefined counts as no context, but null does not: it is neither undefined nor an object, so
    // it throws.
    if (frame->argumentCount() > 2 && !frame->argument(2).isUndefined() && !frame->argument(2).isObject()) {
        kiv::JSGlobalObject::throw_invalid_argument_type(global, "transformSync", "context", "object or loader");
        return {};
    }
    if (!require_script_loader(global, scope, loader, non_script_loader))
        return {};
    // A new log per call keeps the messages of one piece of code out of the errors of the next,
    // since the shared set-up can't hold them.
    logger::Log log(setup.log_level());
    TransformOutput output = transform_source(setup, *code, loader, log);
    // Warnings are treated like errors here: a source that parsed but drew a warning gives an
    // exception and no output.
    if (!output.parsed || log.errors || log.warnings) {
        throw_parse_failure(global, scope, log, "Parse error", "Failed to parse code");
        return {};
    }
    // Printing reports its failure in the output and not in the log, so it needs a test of its own
    // after the parse is known to be good.
    if (output.print_error) {
        kiv::JSGlobalObject::throw_error(global, output.print_error, "Failed to print code");
        return {};
    }
    return JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(output.code)));
}

// The promise form: the parse and print run on the worker pool.
JSC::EncodedJSValue transform_with(const std::shared_ptr<const TranspilerSetup>& shared, JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    const TranspilerSetup& setup = *shared;
    std::optional<std::string> code = read_code(global, frame, "transform", scope);
    if (!code)
        return {};
    ast::Loader loader = setup.options.loader;
    // The arguments are checked before anything is queued, so a bad loader throws at once from the
    // call and does not come back as a rejected promise.
    if (!read_method_loader(global, scope, frame->argument(1), loader) || !require_script_loader(global, scope, loader, non_script_loader))
        return {};
    // The shared pointer goes along, not a plain reference, so the queued work can keep the set-up
    // alive even if the script drops its transpiler meanwhile.
    RELEASE_AND_RETURN(scope, JSValue::encode(queue_transpiler_transform(global, shared, std::move(*code), loader)));
}

// Whether a scan lists the import: not the runtime's own, not a TypeScript import that only named
// types or names nothing the code uses, and not an unused one when unused imports are trimmed.
bool is_listed(const parser::ParseResult& parsed, size_t index, bool typescript, bool trim_unused)
{
    const ImportRecord& record = parsed.import_records[index];
    if (record.kind == ImportKind::internal)
        return false;
    // The list of details may be shorter than the list of records. A record without details is
    // judged by its kind alone.
    if (index < parsed.import_record_details.size()) {
        uint16_t flags = parsed.import_record_details[index].flags;
        if (flags & parser::ImportRecordDetails::is_internal)
            return false;
        // For `import { T } from "x"` with T never used, a ts or tsx source leaves the import out
        // in any case, while a js or jsx source leaves it out only when unused imports are
        // trimmed.
        if ((flags & parser::ImportRecordDetails::is_unused) && (typescript || trim_unused))
            return false;
    }
    return true;
}

// The imports of a parse as script objects: [{ path, kind }].
JSC::JSArray* imports_array(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const parser::ParseResult& parsed, bool typescript,
    bool trim_unused)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // Counts the listed imports separately from the records, so that the array has no holes: with
    // three records and the second one skipped, the entries land at 0 and 1.
    unsigned index = 0;
    for (size_t i = 0; i < parsed.import_records.size(); i++) {
        if (!is_listed(parsed, i, typescript, trim_unused))
            continue;
        const ImportRecord& record = parsed.import_records[i];
        // Each listed record gets its own entry, so a path imported twice appears twice.
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "path"_s), JSC::jsString(vm, bridge::string_from_utf8(record.path)));
        entry->putDirect(vm, JSC::Identifier::fromString(vm, "kind"_s), JSC::jsString(vm, bridge::string_from_utf8(import_kind_label(record.kind))));
        array->putDirectIndex(global, index++, entry);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    return array;
}

// One parse of a scan; the code and source outlive the result's views.
struct ScanParse {
    StoreHeapScope lists; // first: freed after the tree that uses it
    std::string code;
    // Filled by parse_for_scan and not by the caller, because its path depends on the final
    // loader.
    std::optional<logger::Source> source;
    std::optional<parser::ParseResult> parsed;
    ast::Loader loader = ast::Loader::jsx;
};

// Expects `code` and `loader` to be set, and the code must not change afterwards, since the source
// and the tree refer to it. A false result throws nothing: the caller turns the log into the
// exception.
bool parse_for_scan(const TranspilerSetup& setup, ScanParse& scan, logger::Log& log)
{
    scan.source.emplace(transpiler_input_path(scan.loader), "file", scan.code);
    // The node stores are made ready before the parser is created, because the parser allocates
    // its expressions and statements in them.
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    parser::ParserOptions options = transpiler_parser_options(setup, scan.loader);
    // A scan runs no macro: their imports are left out and their calls stay.
    options.macro_context = macro::scan_macro_context();
    parser::Parser parser(log, *scan.source, std::move(options));
    scan.parsed = parser.parse();
    // The export changes come before the shaking, so that code left without a user by a removed
    // export can still be dropped, along with the imports only that code needed.
    if (scan.parsed && !apply_export_options(setup.options, *scan.parsed, log))
        return false;
    if (scan.parsed && setup.tree_shaking)
        shake_unused_parts(*scan.parsed, setup.trim_unused_imports);
    return scan.parsed.has_value();
}

// Runs the same parse as scan but returns only the import array. It takes the code as given,
// without the wrapping that scan applies in repl mode.
JSC::EncodedJSValue scan_imports_with(const TranspilerSetup& setup, JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::optional<std::string> code = read_code(global, frame, "scanImports", scope);
    if (!code)
        return {};
    ScanParse scan;
    scan.code = std::move(*code);
    scan.loader = setup.options.loader;
    if (frame->argumentCount() > 1 && !read_method_loader(global, scope, frame->argument(1), scan.loader))
        return {};
    if (!require_script_loader(global, scope, scan.loader, "Only JavaScript-like files support this fast path"))
        return {};
    logger::Log log(setup.log_level());
    if (!parse_for_scan(setup, scan, log) || log.errors || log.warnings) {
        throw_parse_failure(global, scope, log, "Failed to scan imports", "Failed to scan imports");
        return {};
    }
    // Decides whether unused imports are left out even without trimming. It uses the final loader,
    // so a loader argument counts over the constructor's.
    bool typescript = scan.loader == ast::Loader::ts || scan.loader == ast::Loader::tsx;
    JSC::JSArray* imports = imports_array(global, scope, *scan.parsed, typescript, setup.trim_unused_imports);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(imports);
}

JSC::EncodedJSValue scan_with(const TranspilerSetup& setup, JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> code = read_code(global, frame, "scan", scope);
    if (!code)
        return {};
    ScanParse scan;
    // The wrapping has to happen before the parse, because the source is built on the stored text.
    scan.code = setup.options.repl_mode ? repl_wrapped(std::move(*code)) : std::move(*code);
    scan.loader = setup.options.loader;
    if (!read_method_loader(global, scope, frame->argument(1), scan.loader) || !require_script_loader(global, scope, scan.loader, non_script_loader))
        return {};
    logger::Log log(setup.log_level());
    if (!parse_for_scan(setup, scan, log) || log.errors || log.warnings) {
        throw_parse_failure(global, scope, log, "Parse error", "Failed to parse");
        return {};
    }
    bool typescript = scan.loader == ast::Loader::ts || scan.loader == ast::Loader::tsx;
    JSC::JSArray* imports = imports_array(global, scope, *scan.parsed, typescript, setup.trim_unused_imports);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* exports = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned index = 0;
    // Only the names are reported. They come out in the iteration order of the parser's table,
    // which need not be their order in the source.
    for (const auto& [name, named] : scan.parsed->named_exports) {
        (void)named;
        exports->putDirectIndex(global, index++, JSC::jsString(vm, bridge::string_from_utf8(name)));
        RETURN_IF_EXCEPTION(scope, {});
    }
    // The result object is made after both arrays are complete, so a failure while filling one
    // never exposes a half-built result.
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "exports"_s), exports);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "imports"_s), imports);
    return JSValue::encode(result);
}

// An empty result: an exception is pending.
HostCallResult result_of(JSC::EncodedJSValue value)
{
    return value ? HostCallResult::ok(static_cast<EncodedJSValue>(value)) : HostCallResult::thrown();
}

// Handed to the lazy registration below, so the constructor is fetched through a callback and not
// while the name is being registered.
JSValue transpiler_constructor(Host::GlobalObject* global, JSC::JSObject*)
{
    return bridge::decode(Transpiler__getConstructor(global));
}

}  // namespace

// Builds the native object only after the set-up succeeded, so a Transpiler always has one and the
// methods can dereference it unchecked. The object leaves as a raw pointer, and whoever receives
// the result takes over its ownership.
HostCallResult Transpiler::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    std::shared_ptr<const TranspilerSetup> setup;
    if (!construct_setup(global, frame, setup))
        return HostCallResult::thrown();
    return HostCallResult::ok_pointer(new Transpiler(std::move(setup)));
}

HostCallResult Transpiler::scan(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return result_of(scan_with(*setup, global, frame)); }

HostCallResult Transpiler::scan_imports(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return result_of(scan_imports_with(*setup, global, frame));
}

// Passes the shared pointer itself, while the other methods pass a plain reference: they finish
// before returning, but this work goes on after the call.
HostCallResult Transpiler::transform(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return result_of(transform_with(setup, global, frame)); }

HostCallResult Transpiler::transform_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return result_of(transform_sync_with(*setup, global, frame));
}

// A fixed figure for the two structs themselves. Memory that the set-up's strings and tables hold
// elsewhere is not counted.
size_t Transpiler::estimated_size() const { return sizeof(Transpiler) + sizeof(TranspilerSetup); }

void register_transpiler_class()
{
    // The static's initialiser runs once, even with several threads calling, so repeated calls
    // register nothing twice. The generated classes go first, since the lazy callback asks for the
    // constructor of one of them.
    static const bool registered = [] {
        kiv::register_module_classes();
        Host::register_kiv_lazy("Transpiler", transpiler_constructor);
        return true;
    }();
    (void)registered;
}

} // namespace kiv::module_loader
