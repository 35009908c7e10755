#include "module/link_error_location.h"

#include <array>

#include <fcntl.h>
#include <string>

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSModuleRecord.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/commonjs/commonjs.h"
#include "sys/file_helpers.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

namespace {

bool is_identifier_byte(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_' || byte == '$'
        || byte >= 0x80;
}

bool is_word_at(std::string_view text, size_t at, std::string_view word)
{
    if (at + word.size() > text.size() || text.compare(at, word.size(), word) != 0)
        return false;
    if (at > 0 && is_identifier_byte(text[at - 1]))
        return false;
    return at + word.size() == text.size() || !is_identifier_byte(text[at + word.size()]);
}

// The first whole-word `word` in text[from, to).
size_t find_word(std::string_view text, size_t from, size_t to, std::string_view word)
{
    if (word.empty() || to > text.size())
        return std::string_view::npos;
    for (size_t at = text.find(word, from); at != std::string_view::npos && at + word.size() <= to; at = text.find(word, at + 1)) {
        if (is_word_at(text, at, word))
            return at;
    }
    return std::string_view::npos;
}

// The last `import` or `export` keyword that starts before `before`.
size_t statement_keyword_before(std::string_view text, size_t before)
{
    static constexpr std::array<std::string_view, 2> keywords = {"import", "export"};
    for (size_t at = before; at-- > 0;) {
        for (std::string_view keyword : keywords) {
            if (text[at] == keyword[0] && is_word_at(text, at, keyword))
                return at;
        }
    }
    return std::string_view::npos;
}

BindingPosition position_of(std::string_view text, size_t offset)
{
    BindingPosition position;
    size_t line_start = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    // The text is UTF-8; columns count UTF-16 units, as the engine's do.
    int32_t column = 1;
    for (size_t i = line_start; i < offset && i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            column += byte >= 0xF0 ? 2 : 1;
    }
    position.column = column;
    return position;
}

// The entry of `record` the engine's link failed on: the one naming `name` whose resolution fails.
// Its specifier and, for imports, its local name (the name a default import is written with).
bool failing_entry(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, const LinkErrorName& failing, std::string& specifier,
                   std::string& other_name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    auto fails = [&](const JSC::Identifier& module_name, const JSC::Identifier& export_name) {
        JSC::AbstractModuleRecord* target = record->hostResolveImportedModule(global, module_name);
        if (scope.exception()) {
            scope.clearException();
            return true;
        }
        if (!target)
            return true;
        JSC::AbstractModuleRecord::Resolution resolution = target->resolveExport(global, export_name);
        if (scope.exception()) {
            scope.clearException();
            return true;
        }
        return resolution.type != JSC::AbstractModuleRecord::Resolution::Type::Resolved;
    };
    bool found = false;
    if (failing.from_export) {
        for (const auto& pair : record->exportEntries()) {
            const auto& entry = pair.value;
            if (entry.type != JSC::AbstractModuleRecord::ExportEntry::Type::Indirect || bridge::utf8_from_string(entry.exportName.string()) != failing.name)
                continue;
            if (!found || fails(entry.moduleName, entry.importName)) {
                specifier = bridge::utf8_from_string(entry.moduleName.string());
                other_name = bridge::utf8_from_string(entry.importName.string());
                found = true;
            }
        }
        return found;
    }
    for (const auto& pair : record->importEntries()) {
        const auto& entry = pair.value;
        if (entry.type == JSC::AbstractModuleRecord::ImportEntryType::Namespace || bridge::utf8_from_string(entry.importName.string()) != failing.name)
            continue;
        if (!found || fails(entry.moduleRequest, entry.importName)) {
            specifier = bridge::utf8_from_string(entry.moduleRequest.string());
            other_name = bridge::utf8_from_string(entry.localName.string());
            found = true;
        }
    }
    return found;
}

// Whether `specifier` of `record` is a CommonJS module seen through its ES stand-in: its module
// object is in the require map and is no ES module that `require` loaded.
bool imports_commonjs(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, const std::string& specifier)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::AbstractModuleRecord* target = record->hostResolveImportedModule(global, JSC::Identifier::fromString(vm, bridge::string_from_utf8(specifier)));
    if (scope.exception() || !target) {
        scope.clearException();
        return false;
    }
    // Only the runtime's global objects have CommonJS modules.
    auto* runtime_global = JSC::jsDynamicCast<Host::GlobalObject*>(global);
    return runtime_global && commonjs::is_commonjs_module_key(runtime_global, target->moduleKey().string());
}

// Node's message for a name a CommonJS module does not export, with the destructuring to use
// instead when the import statement's names are on its line (`as` becoming `:`).
std::string commonjs_named_export_message(std::string_view name, std::string_view specifier, std::string_view line)
{
    std::string text = "Named export '" + std::string(name) + "' not found. The requested module '" + std::string(specifier)
        + "' is a CommonJS module, which may not support all module.exports as named exports.\nCommonJS modules can always be "
          "imported via the default export, for example using:\n\nimport pkg from '"
        + std::string(specifier) + "';\n";
    size_t open = line.find('{');
    size_t close = line.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return text;
    std::string names;
    std::string_view inner = line.substr(open, close - open + 1);
    for (size_t i = 0; i < inner.size();) {
        auto is_space = [](char c) { return c == ' ' || c == '\t'; };
        if (is_space(inner[i])) {
            size_t end = i;
            while (end < inner.size() && is_space(inner[end]))
                end++;
            if (inner.substr(end, 2) == "as" && end + 2 < inner.size() && is_space(inner[end + 2])) {
                size_t after = end + 2;
                while (after < inner.size() && is_space(inner[after]))
                    after++;
                names += ": ";
                i = after;
                continue;
            }
            names.append(inner.substr(i, end - i));
            i = end;
            continue;
        }
        names += inner[i++];
    }
    return text + "const " + names + " = pkg;\n";
}

std::string_view line_at(std::string_view text, int32_t line)
{
    size_t start = 0;
    for (int32_t at = 1; at < line; at++) {
        size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos)
            return {};
        start = newline + 1;
    }
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::optional<LinkErrorName> link_error_name(std::string_view message)
{
    static constexpr std::string_view import_prefix = "Importing binding name '";
    static constexpr std::string_view export_prefix = "Indirectly exported binding name '";
    LinkErrorName result;
    std::string_view rest;
    if (message.starts_with(import_prefix)) {
        rest = message.substr(import_prefix.size());
    } else if (message.starts_with(export_prefix)) {
        rest = message.substr(export_prefix.size());
        result.from_export = true;
    } else {
        return std::nullopt;
    }
    size_t end = rest.find('\'');
    if (end == std::string_view::npos || end == 0)
        return std::nullopt;
    result.name = rest.substr(0, end);
    return result;
}

std::optional<BindingPosition> locate_binding_in_text(std::string_view text, std::string_view specifier, std::string_view name,
                                                   std::string_view local_name)
{
    if (specifier.empty())
        return std::nullopt;
    std::optional<BindingPosition> first_specifier;
    for (size_t at = text.find(specifier); at != std::string_view::npos; at = text.find(specifier, at + 1)) {
        if (at == 0 || at + specifier.size() >= text.size())
            continue;
        char open = text[at - 1];
        if (open != text[at + specifier.size()] || (open != '"' && open != '\''))
            continue;
        size_t quote = at - 1;
        size_t keyword = statement_keyword_before(text, quote);
        if (keyword == std::string_view::npos)
            continue;
        size_t from = keyword + 6;
        size_t written = find_word(text, from, quote, name);
        if (written == std::string_view::npos && !local_name.empty())
            written = find_word(text, from, quote, local_name);
        if (written != std::string_view::npos)
            return position_of(text, written);
        if (!first_specifier)
            first_specifier = position_of(text, quote);
    }
    return first_specifier;
}

void add_link_error_location(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, JSC::JSValue error)
{
    JSC::VM& vm = global->vm();
    auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
    auto* module = JSC::jsDynamicCast<JSC::JSModuleRecord*>(record);
    if (!instance || !module || instance->errorType() != JSC::ErrorType::SyntaxError)
        return;
    if (instance->getDirect(vm, vm.propertyNames->sourceURL) || instance->getDirect(vm, vm.propertyNames->line))
        return;
    JSC::JSValue message = instance->getDirect(vm, vm.propertyNames->message);
    if (!message || !message.isString())
        return;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    std::string message_text = bridge::utf8_from_string(asString(message)->value(global));
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    std::optional<LinkErrorName> failing = link_error_name(message_text);
    if (!failing)
        return;
    std::string specifier;
    std::string other_name;
    if (!failing_entry(global, module, *failing, specifier, other_name))
        return;
    auto hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    // node's wording, which names the module as the statement writes it and the name asked of it
    // (a re-export asks for its imported name).
    {
        std::string_view asked = failing->from_export && !other_name.empty() ? std::string_view(other_name) : failing->name;
        std::string rewritten = "The requested module '" + specifier + "' "
            + (message_text.find("ambiguous") != std::string::npos ? "contains conflicting star exports for name '" : "does not provide an export named '")
            + std::string(asked) + "'";
        instance->putDirect(vm, vm.propertyNames->message, JSC::jsString(vm, bridge::string_from_utf8(rewritten)), hidden);
    }
    JSC::SourceProvider* provider = module->sourceCode().provider();
    if (!provider)
        return;
    // The code the engine runs (the printed module): positions in it map back to the authored file
    // the way every other error's positions do.
    // As UTF-8, like the names searched for (an 8-bit text is Latin-1).
    std::string text = bridge::utf8_from_string(provider->source().toString());
    std::optional<BindingPosition> position = locate_binding_in_text(text, specifier, failing->name, other_name);
    if (!position)
        return;
    WTF::String url = provider->sourceURL();
    // The place in the authored file, as stack frames give it; the printed line stays as
    // originalLine, which also keeps the stack from mapping it again. The map places statements,
    // not names: the name is looked for again in the authored text, where that can be read.
    // They are set in every case: they mark the place as the loader's, which the error output
    // prints with the authored line and a caret under the name.
    std::string url_text = bridge::utf8_from_string(url);
    std::string statement_line(line_at(text, position->line));
    instance->putDirect(vm, JSC::Identifier::fromString(vm, "originalLine"_s), JSC::jsNumber(position->line), hidden);
    instance->putDirect(vm, JSC::Identifier::fromString(vm, "originalColumn"_s), JSC::jsNumber(position->column), hidden);
    if (auto mapped = errors::remap_position(global, url_text, position->line - 1, position->column - 1, false)) {
        position->line = mapped->line + 1;
        position->column = mapped->column + 1;
        std::string authored_path = mapped->source_name.empty() ? url_text : mapped->source_name;
        if (!mapped->source_name.empty())
            url = bridge::string_from_utf8(mapped->source_name);
        if (auto authored = sys::read_file_at(AT_FDCWD, authored_path)) {
            if (auto found = locate_binding_in_text(*authored, specifier, failing->name, other_name)) {
                position = found;
                statement_line = std::string(line_at(*authored, position->line));
            }
        }
    }
    if (!failing->from_export && imports_commonjs(global, module, specifier)) {
        std::string rewritten = commonjs_named_export_message(failing->name, specifier, statement_line);
        instance->putDirect(vm, vm.propertyNames->message, JSC::jsString(vm, bridge::string_from_utf8(rewritten)), hidden);
    }
    instance->putDirect(vm, vm.propertyNames->sourceURL, JSC::jsString(vm, url), hidden);
    instance->putDirect(vm, vm.propertyNames->line, JSC::jsNumber(position->line), hidden);
    instance->putDirect(vm, vm.propertyNames->column, JSC::jsNumber(position->column), hidden);
}

}  // namespace kiv::module_loader
