#include "module/parse_error_location.h"

#include <string>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/bridge_internal.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

void add_parse_error_location(JSC::JSGlobalObject* global, const JSC::SourceCode& source, JSC::JSValue error)
{
    JSC::VM& vm = global->vm();
    auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
    if (!instance || instance->errorType() != JSC::ErrorType::SyntaxError || !source.provider())
        return;
    auto original_column = JSC::Identifier::fromString(vm, "originalColumn"_s);
    if (instance->getDirect(vm, original_column) || !instance->getDirect(vm, vm.propertyNames->line))
        return;
    // Only the error of this very source: a link step also sees its dependencies' errors.
    JSC::JSValue own_url = instance->getDirect(vm, vm.propertyNames->sourceURL);
    if (!own_url || !own_url.isString() || asString(own_url)->tryGetValue() != source.provider()->sourceURL())
        return;
    // The parse error the engine turned into this one named no column: parsing again (only on
    // failure) gives the token it stopped at.
    JSC::ParserError parsed;
    if (JSC::checkModuleSyntax(global, source, parsed) || parsed.type() != JSC::ParserError::SyntaxError)
        return;
    const JSC::JSTokenLocation& at = parsed.token().m_location;
    int32_t line = at.line > 0 ? at.line : parsed.line();
    int32_t column = at.line > 0 && at.startOffset >= at.lineStartOffset ? int32_t(at.startOffset - at.lineStartOffset) : 0;
    if (line <= 0)
        return;

    WTF::String url = source.provider()->sourceURL();
    std::string url_text = bridge::utf8_from_string(url);
    auto hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    // The position in the code the engine ran stays as originalLine/originalColumn, which also
    // marks the place as the loader's and keeps the stack from mapping it again.
    int32_t generated_line = line;
    int32_t generated_column = column + 1;
    if (auto mapped = errors::remap_position(global, url_text, line - 1, column, false)) {
        line = mapped->line + 1;
        column = mapped->column;
        if (!mapped->source_name.empty())
            url = bridge::string_from_utf8(mapped->source_name);
    }
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The engine's own `line` and `sourceURL` are enumerable: replaced, not only overwritten.
    for (const JSC::Identifier& name : { vm.propertyNames->line, vm.propertyNames->column, vm.propertyNames->sourceURL })
        static_cast<JSC::JSObject*>(instance)->deleteProperty(global, name);
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    instance->putDirect(vm, JSC::Identifier::fromString(vm, "originalLine"_s), JSC::jsNumber(generated_line), hidden);
    instance->putDirect(vm, original_column, JSC::jsNumber(generated_column), hidden);
    instance->putDirect(vm, vm.propertyNames->sourceURL, JSC::jsString(vm, url), hidden);
    instance->putDirect(vm, vm.propertyNames->line, JSC::jsNumber(line), hidden);
    instance->putDirect(vm, vm.propertyNames->column, JSC::jsNumber(column + 1), hidden);
}

}  // namespace kiv::module_loader
