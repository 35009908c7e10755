#include "node/repl_binding.h"

#include <optional>
#include <string>
#include <string_view>

#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "node/repl_input.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"

namespace kiv::node_repl {

namespace {

enum class SyntaxState : uint8_t { valid = 0, incomplete = 1, invalid = 2 };

struct Parsed {
    logger::Log log;
    std::optional<parser::ParseResult> result;
};

// Parses `source` as a REPL input: a script that may await at the top level. The stores are the
// thread's; the result's trees stay valid until the next parse.
void parse_input(const logger::Source& source, Parsed& out)
{
    parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js);
    options.features.top_level_await = true;
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    parser::Parser parser(out.log, source, std::move(options));
    out.result = parser.parse();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether the first error says the input stopped early: it sits at the end of the text (blanks
// after it do not count), or a template, block comment or line-continued string is still open.
SyntaxState syntax_state(std::string_view text)
{
    logger::Source source("[repl]", "file", text);
    Parsed parsed;
    parse_input(source, parsed);
    if (parsed.result && !parsed.log.has_errors())
        return SyntaxState::valid;
    size_t end = text.size();
    while (end > 0 && is_space(text[end - 1]))
        --end;
    for (const logger::Msg& message : parsed.log.messages) {
        if (message.kind != logger::Kind::error)
            continue;
        std::string_view what = message.data.text();
        if (what.find("terminate multi-line comment") != std::string_view::npos)
            return SyntaxState::incomplete;
        if (!message.data.location())
            return SyntaxState::invalid;
        size_t at = size_t(std::max<int32_t>(message.data.location()->offset, 0));
        if (what.starts_with("Unterminated string")) {
            // The lexer says so of templates too; they may span lines.
            if (at < text.size() && (text[at] == '`' || text[at] == '}'))
                return SyntaxState::incomplete;
            std::string_view rest = text.substr(std::min(at, text.size()));
            size_t line_end = rest.find('\n');
            bool continued = line_end != std::string_view::npos && line_end > 0 && rest[line_end - 1 - (line_end > 1 && rest[line_end - 1] == '\r')] == '\\';
            return continued ? SyntaxState::incomplete : SyntaxState::invalid;
        }
        return at >= end ? SyntaxState::incomplete : SyntaxState::invalid;
    }
    return SyntaxState::invalid;
}

std::optional<std::string> wrap_top_level_await(std::string_view text)
{
    logger::Source source("[repl]", "file", text);
    return print_repl_input(source, parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js), true);
}

std::optional<std::string> code_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::JSValue value = frame->argument(0);
    if (!value.isString())
        return std::nullopt;
    return bridge::utf8_from_string(JSC::asString(value)->value(global));
}

JSC_DEFINE_HOST_FUNCTION(replSyntaxState, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> code = code_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    if (!code)
        return JSC::JSValue::encode(JSC::jsNumber(int(SyntaxState::invalid)));
    return JSC::JSValue::encode(JSC::jsNumber(int(syntax_state(*code))));
}

JSC_DEFINE_HOST_FUNCTION(replWrapTopLevelAwait, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<std::string> code = code_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<std::string> wrapped = code ? wrap_top_level_await(*code) : std::nullopt;
    if (!wrapped)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(*wrapped)));
}

}  // namespace

JSC::JSValue create_repl_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "syntaxState"_s),
        JSC::JSFunction::create(vm, global, 1, "syntaxState"_s, replSyntaxState, JSC::ImplementationVisibility::Public));
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "wrapTopLevelAwait"_s),
        JSC::JSFunction::create(vm, global, 1, "wrapTopLevelAwait"_s, replWrapTopLevelAwait, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_repl
