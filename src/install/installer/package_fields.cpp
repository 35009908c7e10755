#include "install/installer/package_fields.h"

#include "formats/json_parser.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

std::optional<std::string> text_of(const ast::Expr& value, mi_heap_t* heap)
{
    if (!value.is(ast::ExprTag::e_string))
        return std::nullopt;
    return std::string(value.as<ast::EString>()->slice(heap));
}

} // namespace

PackageFields read_package_fields(std::string_view text, std::string_view path)
{
    PackageFields fields;
    const logger::Source source(std::string(path), "file", text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        mi_heap_t* heap = arena.heap();
        auto document = JSONParser::parse_json(source, log, heap);
        if (document && !log.has_errors() && document->is(ast::ExprTag::e_object)) {
            fields.parsed = true;
            fields.bin = read_bin_declaration(*document, heap);
            for (const ast::Property& p : document->as<ast::EObject>()->properties) {
                if (!p.key.is(ast::ExprTag::e_string) || p.value.is_absent())
                    continue;
                const std::string_view key = p.key.as<ast::EString>()->slice(heap);
                if (key == "name") {
                    fields.name = text_of(p.value, heap).value_or("");
                } else if (key == "version") {
                    fields.version = text_of(p.value, heap).value_or("");
                } else if (key == "scripts" && p.value.is(ast::ExprTag::e_object)) {
                    for (const ast::Property& entry : p.value.as<ast::EObject>()->properties) {
                        if (!entry.key.is(ast::ExprTag::e_string) || entry.value.is_absent())
                            continue;
                        const std::string_view name = entry.key.as<ast::EString>()->slice(heap);
                        for (size_t i = 0; i < 4; i++) {
                            if (name == script_names[i])
                                fields.scripts[i] = text_of(entry.value, heap).value_or("");
                        }
                    }
                } else if ((key == "trustedDependencies" || key == "nativeDependencies" || key == "ignoreScripts")
                    && p.value.is(ast::ExprTag::e_array)) {
                    std::vector<std::string> names;
                    for (const ast::Expr& item : p.value.as<ast::EArray>()->items) {
                        if (auto name = text_of(item, heap))
                            names.push_back(std::move(*name));
                    }
                    (key == "trustedDependencies" ? fields.trusted : key == "nativeDependencies" ? fields.native_dependencies
                                                                                                : fields.ignore_scripts)
                        = std::move(names);
                } else if ((key == "os" || key == "cpu") && p.value.is(ast::ExprTag::e_array)) {
                    const bool names_some = !p.value.as<ast::EArray>()->items.empty();
                    (key == "os" ? fields.restricts_os : fields.restricts_cpu) = names_some;
                } else if (key == "patchedDependencies" && p.value.is(ast::ExprTag::e_object)) {
                    for (const ast::Property& entry : p.value.as<ast::EObject>()->properties) {
                        if (!entry.key.is(ast::ExprTag::e_string) || entry.value.is_absent())
                            continue;
                        if (auto patch = text_of(entry.value, heap))
                            fields.patched.emplace_back(std::string(entry.key.as<ast::EString>()->slice(heap)), std::move(*patch));
                    }
                }
            }
        }
    }
    arena.exit();
    arena.deinit();
    return fields;
}

} // namespace kiv::install
