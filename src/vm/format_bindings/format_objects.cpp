/*
 * Gives script the parse functions for TOML, YAML, JSON5 and JSONC and registers the objects that
 * carry them. A host function turns its argument into UTF-8 text and passes it with a parser to
 * `parse_and_convert`, which builds a syntax tree in a temporary arena and turns it into a script
 * value before the arena goes. Two templates differ in how they report failure: TOML and JSONC
 * throw what the parser logged, YAML and JSON5 throw a SyntaxError built from the first message.
 * Throwing helpers leave the exception pending and return the empty value, which callers pass
 * straight back to the engine.
 */
#include "vm/format_bindings/format_objects.h"

#include <string>

#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/kiv_namespace.h"
#include "formats/format_errors.h"
#include "formats/json5.h"
#include "formats/json_parser.h"
#include "formats/toml_parser.h"
#include "formats/yaml.h"
#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "vm/errors/message_objects.h"
#include "vm/format_bindings/format_writers.h"
#include "vm/services/data_tree_value.h"

namespace kiv::format_bindings {

namespace {

using JSC::JSValue;

// Runs `parse` over `bytes` named `path` in an arena of its own, then converts the tree; false when
// the parser failed (the code is written), otherwise the conversion's outcome is written.
template<typename Parse>
bool parse_and_convert(JSC::JSGlobalObject* global, std::string_view path, std::string_view bytes, Parse parse, logger::Log& log, AnyErrorCode& code, data_tree::Conversion& conversion)
{
    StackCheck::current();
    // The arena covers one parse only. The parser allocates from its heap, so nothing in the tree
    // may be kept past `deinit`; only the script value in `conversion` goes out.
    ast_stores::ParseArena arena;
    arena.enter();
    logger::Source source(path, "file", bytes);
    formats::Result<ast::Expr> tree = parse(source, log, arena.heap());
    bool ok = false;
    if (!tree) {
        // `code` is written on this path alone, so callers start it at 0 and look at it only after
        // a false return.
        code = tree.error();
    } else {
        // The tree's payloads live in the arena: converted before it is released.
        conversion = data_tree::to_js_value(global, *tree);
        // True means that the parser produced a tree. The conversion may still have failed, which
        // `finish_conversion` finds out from `conversion.failed`.
        ok = true;
    }
    // Both outcomes come through here. An early return added above would skip leaving and freeing
    // the arena.
    arena.exit();
    arena.deinit();
    return ok;
}

// The parsers' text: the argument as a string, as UTF-8.
bool read_text(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The conversion can run script (an object's `toString`) and so can throw; false means that
    // the exception is pending and the caller must return at once.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    auto utf8 = text.utf8();
    out.assign(utf8.data(), utf8.length());
    return true;
}

// Bytes of a buffer or view, else the text of the value.
bool read_bytes_or_text(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(bridge::encode(value), global, &record)) {
        // The bytes are copied, so the parser does not depend on the script's buffer. A null
        // pointer gives an empty text, whatever `byte_len` holds.
        out.assign(reinterpret_cast<const char*>(record.ptr), record.ptr ? record.byte_len : 0);
        return true;
    }
    return read_text(global, value, out);
}

JSC::EncodedJSValue throw_expected_string(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, "Expected a string to parse"_s));
    return {};
}

// No message: undefined; one: its script form; more: an AggregateError of the first 256.
JSC::EncodedJSValue throw_log(JSC::JSGlobalObject* global, const logger::Log& log, std::string_view message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A parser can fail without logging anything; there is then no message to build an error from.
    if (log.messages.empty()) {
        JSC::throwException(global, scope, JSC::jsUndefined());
        return {};
    }
    if (log.messages.size() == 1) {
        EncodedJSValue error = errors::create_build_message(global, errors::BuildMessage::from_log_message(log.messages[0]));
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(global, scope, bridge::decode(error));
        return {};
    }
    // The collector does not look into the heap storage of a `std::vector`. The errors already
    // made are therefore also held in this buffer, since creating the next one can trigger a
    // collection.
    JSC::MarkedArgumentBuffer values;
    // With 300 messages the aggregate holds the first 256 and the other 44 are dropped.
    size_t count = std::min<size_t>(log.messages.size(), 256);
    std::vector<EncodedJSValue> errors_list;
    for (size_t i = 0; i < count; i++) {
        EncodedJSValue error = errors::create_build_message(global, errors::BuildMessage::from_log_message(log.messages[i]));
        RETURN_IF_EXCEPTION(scope, {});
        values.append(bridge::decode(error));
        errors_list.push_back(error);
    }
    HostString text = HostString::utf8(message);
    EncodedJSValue aggregate = JSGlobalObject__createAggregateError(global, errors_list.data(), errors_list.size(), &text);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::throwException(global, scope, bridge::decode(aggregate));
    return {};
}

// Last step after a successful parse: returns the converted value, or throws the error that
// belongs to the failure class. A class other than the two tested throws nothing here and just
// yields the empty value.
JSC::EncodedJSValue finish_conversion(JSC::JSGlobalObject* global, const data_tree::Conversion& conversion)
{
    if (!conversion.failed)
        return conversion.value;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (conversion.failure == data_tree::FailureClass::out_of_memory)
        JSC::throwOutOfMemoryError(global, scope);
    else if (conversion.failure == data_tree::FailureClass::stack_exhausted)
        JSC::throwStackOverflowError(global, scope);
    return {};
}

// TOML and JSONC: the argument must be given; failures throw the parse log.
template<typename Parse>
JSC::EncodedJSValue parse_with_logged_errors(JSC::JSGlobalObject* global, JSValue argument, std::string_view path, Parse parse, std::string_view failure_message, bool empty_is_object)
{
    if (argument.isUndefinedOrNull())
        return throw_expected_string(global);
    std::string text;
    if (!read_text(global, argument, text))
        return {};
    // Only a text of length zero counts as empty; one of blanks or comments still goes to the
    // parser.
    if (empty_is_object && text.empty())
        return JSValue::encode(JSC::constructEmptyObject(global));
    logger::Log log;
    AnyErrorCode code = 0;
    data_tree::Conversion conversion;
    bool parsed = parse_and_convert(global, path, text, parse, log, code, conversion);
    // Tested before the log, so that nesting too deep for the parser surfaces as a stack overflow
    // error and not as whatever was logged on the way.
    if (!parsed && code == formats::stack_overflow_code()) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::throwStackOverflowError(global, scope);
        return {};
    }
    // A parser may recover, return a tree and still have logged errors. That tree is dropped and
    // the log thrown, so script does not get a partly understood document.
    if (!parsed || log.has_errors())
        return throw_log(global, log, failure_message);
    return finish_conversion(global, conversion);
}

JSC_DEFINE_HOST_FUNCTION(tomlParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // The lambda supplies the fourth argument of `TOMLParser::parse`, because `parse_and_convert`
    // calls its parser with three.
    auto parse = [](const logger::Source& source, logger::Log& log, mi_heap_t* heap) { return TOMLParser::parse(source, log, heap, false); };
    return parse_with_logged_errors(global, frame->argument(0), "input.toml", parse, "Failed to parse toml", false);
}

JSC_DEFINE_HOST_FUNCTION(jsoncParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return parse_with_logged_errors(global, frame->argument(0), "input.jsonc", JSONParser::parse_jsonc, "Failed to parse JSONC", true);
}

// YAML and JSON5: failures are SyntaxErrors with the log's first message.
template<typename Parser>
JSC::EncodedJSValue parse_with_syntax_errors(JSC::JSGlobalObject* global, JSValue argument, std::string_view path, std::string_view format)
{
    std::string text;
    if (!read_bytes_or_text(global, argument, text))
        return {};
    logger::Log log;
    AnyErrorCode code = 0;
    data_tree::Conversion conversion;
    bool parsed = parse_and_convert(global, path, text, Parser::parse, log, code, conversion);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!parsed) {
        // These two codes are singled out because they say nothing about the text; a SyntaxError
        // would blame the input for them.
        if (code == formats::out_of_memory_code()) {
            JSC::throwOutOfMemoryError(global, scope);
            return {};
        }
        if (code == formats::stack_overflow_code()) {
            JSC::throwStackOverflowError(global, scope);
            return {};
        }
        // With an empty log the YAML message reads "YAML Parse error: Unable to parse YAML
        // string"; otherwise the first logged message follows the colon and later ones are
        // ignored.
        std::string message(format);
        message += " Parse error: ";
        if (log.messages.empty()) {
            message += "Unable to parse ";
            message += format;
            message += " string";
        } else {
            message += log.messages[0].data.text();
        }
        JSC::throwException(global, scope, JSC::createSyntaxError(global, bridge::string_from_utf8(message)));
        return {};
    }
    return finish_conversion(global, conversion);
}

// A missing argument is not refused here, unlike in the other three: it takes the same conversion
// to text as any other value.
JSC_DEFINE_HOST_FUNCTION(yamlParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return parse_with_syntax_errors<YAMLParser>(global, frame->argument(0), "input.yaml", "YAML");
}

// Null and undefined are turned away first, because the shared path would otherwise convert them
// to text and parse that.
JSC_DEFINE_HOST_FUNCTION(json5Parse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue argument = frame->argument(0);
    if (argument.isUndefinedOrNull())
        return throw_expected_string(global);
    return parse_with_syntax_errors<JSON5Parser>(global, argument, "input.json5", "JSON5");
}

// Builds the plain object behind each namespace member. The 1 is the function's script-visible
// `length`.
JSValue object_with_parse(Host::GlobalObject* global, JSC::NativeFunction parse)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "parse"_s), JSC::JSFunction::create(vm, global, 1, "parse"_s, parse, JSC::ImplementationVisibility::Public));
    return object;
}

}  // namespace

void register_namespace_members()
{
    Host::register_kiv_lazy("TOML", [](Host::GlobalObject* global, JSC::JSObject*) { return object_with_parse(global, tomlParse); });
    // The callback builds the whole object, so `stringify` is added before anything receives it.
    // TOML and JSONC get `parse` alone.
    Host::register_kiv_lazy("YAML", [](Host::GlobalObject* global, JSC::JSObject*) {
        JSValue object = object_with_parse(global, yamlParse);
        put_stringify(global, object.getObject(), TextFormat::yaml);
        return object;
    });
    Host::register_kiv_lazy("JSON5", [](Host::GlobalObject* global, JSC::JSObject*) {
        JSValue object = object_with_parse(global, json5Parse);
        put_stringify(global, object.getObject(), TextFormat::json5);
        return object;
    });
    Host::register_kiv_lazy("JSONC", [](Host::GlobalObject* global, JSC::JSObject*) { return object_with_parse(global, jsoncParse); });
}

}  // namespace kiv::format_bindings
