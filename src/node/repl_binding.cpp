/*
 * Gives JavaScript one function that rewrites a REPL input which awaits at the top level, or
 * answers null when there is nothing to rewrite. The argument is copied to UTF-8, passed through
 * print_repl_input, and the printed script comes back as a new string.
 */
#include "node/repl_binding.h"

#include <optional>
#include <string>
#include <string_view>

#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "node/repl_input.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"

namespace kiv::node_repl {

namespace {

std::optional<std::string> wrap_top_level_await(std::string_view text)
{
    // Parsed as plain JavaScript with default settings. The final true asks for a result only when
    // the input awaits.
    logger::Source source("[repl]", "file", text);
    return print_repl_input(source, parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js), true);
}

std::optional<std::string> code_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::JSValue value = frame->argument(0);
    if (!value.isString())
        return std::nullopt;
    // Reading a rope string can throw, so the caller checks for an exception before it uses the
    // result.
    return bridge::utf8_from_string(JSC::asString(value)->value(global));
}

JSC_DEFINE_HOST_FUNCTION(replWrapTopLevelAwait, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> code = code_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<std::string> wrapped = code ? wrap_top_level_await(*code) : std::nullopt;
    // Reached by a non-string argument, a parse failure and an input without a top-level await
    // alike.
    if (!wrapped)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(*wrapped)));
}

}  // namespace

JSC::JSValue create_repl_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "wrapTopLevelAwait"_s),
        JSC::JSFunction::create(vm, global, 1, "wrapTopLevelAwait"_s, replWrapTopLevelAwait, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_repl
