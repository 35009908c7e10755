#include "resolver/package_json.h"

#include <cerrno>

#include "resolver/fs_cache.h"
#include "resolver/json_value.h"
#include "resolver/resolve_path.h"
#include "resolver/stores.h"
#include "toolchain/ast.h"

namespace kiv::resolver {

namespace {

std::optional<ast::Expr> first_property(const ast::Expr& object, std::string_view key)
{
    const auto& properties = object.as<ast::EObject>()->properties;
    for (uint32_t i = 0; i < properties.len; i++) {
        const ast::Property& property = properties[i];
        if (property.value.is_absent() || !property.key.is(ast::ExprTag::e_string))
            continue;
        if (property.key.as<ast::EString>()->eql_bytes(key))
            return property.value;
    }
    return std::nullopt;
}

void warn(logger::Log& log, const logger::Source& source, logger::Range range, std::string text)
{
    if (log.level == logger::Level::error)
        return;
    log.add_message(logger::Kind::warn, &source, range, std::move(text));
}

void read_side_effects(PackageJSON& pkg, const ast::Expr& value)
{
    if (value.is(ast::ExprTag::e_boolean)) {
        pkg.side_effects.tag = value.boolean_value() ? SideEffects::Tag::Unspecified : SideEffects::Tag::False;
        return;
    }
    if (!value.is(ast::ExprTag::e_array))
        return;
    const std::string_view dir = pkg.dir();
    for (const ast::Expr& item : value.as<ast::EArray>()->items) {
        auto text = json_string(item);
        if (!text)
            continue;
        char buffer[path::shared_buffer_size];
        const std::string_view parts[1] = {*text};
        std::string joined(path::join_abs_into(dir, parts, buffer));
        if (text->find_first_of("*?[{") != std::string::npos)
            pkg.side_effects.globs.push_back(std::move(joined));
        else
            pkg.side_effects.paths.push_back(std::move(joined));
    }
    const bool has_paths = !pkg.side_effects.paths.empty(), has_globs = !pkg.side_effects.globs.empty();
    pkg.side_effects.tag = has_paths && has_globs ? SideEffects::Tag::Mixed
        : has_globs                               ? SideEffects::Tag::Glob
                                                  : SideEffects::Tag::Map;
}

void read_manifest(PackageJSON& pkg, logger::Log& log, const ast::Expr& root, std::span<const std::string> main_fields,
                   bool with_dependencies)
{
    const logger::Source& source = pkg.source;
    if (auto name = first_property(root, "name")) {
        if (auto text = json_string(*name); text && !text->empty())
            pkg.name = std::move(*text);
    }
    if (auto version = first_property(root, "version")) {
        if (auto text = json_string(*version))
            pkg.version = std::move(*text);
    }
    if (auto type = first_property(root, "type")) {
        if (auto text = json_string(*type)) {
            if (*text == "commonjs")
                pkg.module_type = 1;
            else if (*text == "module")
                pkg.module_type = 2;
            else
                warn(log, source, quoted_range(source, type->loc),
                     "\"" + *text + "\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\")");
        } else if (log.level != logger::Level::error) {
            log.add_warning(&source, type->loc, "The value for \"type\" must be a string");
        }
    }
    for (const std::string& field : main_fields) {
        if (auto value = first_property(root, field)) {
            if (auto text = json_string(*value); text && !text->empty())
                pkg.main_fields.emplace_back(field, std::move(*text));
        }
    }
    if (auto browser = first_property(root, "browser"); browser && browser->is(ast::ExprTag::e_object)) {
        const bool in_node_modules = pkg.path.size() >= 14 && pkg.path.find("/node_modules/") != std::string::npos;
        const auto& properties = browser->as<ast::EObject>()->properties;
        for (uint32_t i = 0; i < properties.len; i++) {
            const ast::Property& property = properties[i];
            auto key = json_string(property.key);
            if (!key || property.value.is_absent())
                continue;
            char buffer[path::resolver_path_max * 2];
            if (key->size() >= path::resolver_path_max)
                continue;
            const std::string normalised(path::clean_relative(*key, buffer));
            if (auto text = json_string(property.value)) {
                pkg.browser_map.emplace_back(normalised, std::move(*text));
            } else if (property.value.is(ast::ExprTag::e_boolean)) {
                if (!property.value.boolean_value())
                    pkg.browser_map.emplace_back(normalised, std::string());
            } else if (!in_node_modules && log.level != logger::Level::error) {
                log.add_warning(&source, property.value.loc, "Each \"browser\" mapping must be a string or boolean");
            }
        }
    }
    if (auto side_effects = first_property(root, "sideEffects"))
        read_side_effects(pkg, *side_effects);
    if (auto exports = first_property(root, "exports"))
        pkg.exports = ExportsEntry::parse(source, log, *exports);
    if (auto imports = first_property(root, "imports"))
        pkg.imports = ExportsEntry::parse(source, log, *imports);
    if (with_dependencies) {
        for (std::string_view group : {"dependencies", "optionalDependencies"}) {
            auto value = first_property(root, group);
            if (!value || !value->is(ast::ExprTag::e_object))
                continue;
            const auto& properties = value->as<ast::EObject>()->properties;
            for (uint32_t i = 0; i < properties.len; i++) {
                auto name = json_string(properties[i].key);
                auto version = properties[i].value.is_absent() ? std::nullopt : json_string(properties[i].value);
                if (!name || !version)
                    continue;
                bool replaced = false;
                for (auto& [existing, text] : pkg.dependencies) {
                    if (existing == *name) {
                        text = *version;
                        replaced = true;
                    }
                }
                if (!replaced)
                    pkg.dependencies.emplace_back(std::move(*name), std::move(*version));
            }
        }
    }
}

} // namespace

std::string_view PackageJSON::dir() const
{
    const size_t slash = path.rfind('/');
    return std::string_view(path).substr(0, slash + 1);
}

const std::string* PackageJSON::main_field(std::string_view field) const
{
    for (const auto& [name, value] : main_fields)
        if (name == field)
            return &value;
    return nullptr;
}

const std::string* PackageJSON::browser(std::string_view key) const
{
    for (const auto& [name, value] : browser_map)
        if (name == key)
            return &value;
    return nullptr;
}

PackageJSON* PackageJSON::parse_text(std::string_view file_path, std::string text, logger::Log& log,
                                     std::span<const std::string> main_field_names, bool with_dependencies)
{
    auto pkg = std::make_unique<PackageJSON>();
    pkg->path = file_path;
    pkg->contents = std::move(text);
    pkg->source = logger::Source(PathStore::intern(file_path), "file", pkg->contents);
    bool is_object = false;
    const bool parsed = with_config_json(pkg->source, log, false, [&](const ast::Expr& root) {
        if (!root.is(ast::ExprTag::e_object))
            return;
        is_object = true;
        read_manifest(*pkg, log, root, main_field_names, with_dependencies);
    });
    if (!parsed || !is_object)
        return nullptr;
    return pkg.release();
}

PackageJSON* PackageJSON::parse(std::string_view dir_path, logger::Log& log, std::span<const std::string> main_field_names,
                                DebugTrace* trace, bool with_dependencies)
{
    char buffer[path::shared_buffer_size];
    const std::string_view parts[1] = {"package.json"};
    const std::string file_path(path::join_abs_into_posix(dir_path, parts, buffer));
    FileSystem& fs = FileSystem::init();
    auto file = fs.read_file(file_path);
    if (!file) {
        if (file.error() == AnyError::from_errno(EISDIR))
            return nullptr;
        log.add_message(logger::Kind::error, nullptr, logger::Range {},
                        "Cannot read file \"" + std::string(dir_path) + "\": " + std::string(AnyError::name(file.error())));
        return nullptr;
    }
    if (trace)
        trace->add_note_fmt("The file \"{}\" exists", file_path);
    return parse_text(file_path, std::move(file->contents), log, main_field_names, with_dependencies);
}

} // namespace kiv::resolver
