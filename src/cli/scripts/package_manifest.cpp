/*
 * Reads package.json text into a plain structure for the run command and the script runners. The
 * text is parsed into a syntax tree, one pass over the root's members copies out what is needed,
 * and unknown keys or values of an unexpected type are passed over. Parsing uses the thread's
 * expression store, which is reset around each parse, so results are copied into strings and hold
 * no tree nodes. The file also registers the reader and both runners with the run command.
 */
#include "cli/scripts/package_manifest.h"

#include <charconv>

#include "cli/scripts/script_runners.h"
#include "formats/json_parser.h"
#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::cli::scripts {

namespace {

// None for anything but a string, which lets callers drop entries of another type without a
// separate check.
std::optional<std::string> string_of(const ast::Expr& value)
{
    if (value.tag != ast::ExprTag::e_string)
        return std::nullopt;
    return std::string(value.as<ast::EString>()->to_owned_utf8(nullptr));
}

// Scalar config values become the text npm gives them.
std::optional<std::string> scalar_text(const ast::Expr& value)
{
    // Null, arrays and objects have no text here, so such config entries are left out.
    switch (value.tag) {
    case ast::ExprTag::e_string: return string_of(value);
    case ast::ExprTag::e_boolean: return std::string(value.boolean_value() ? "true" : "false");
    case ast::ExprTag::e_number: {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.number_value());
        return std::string(buffer, result.ptr);
    }
    default: return std::nullopt;
    }
}

const ast::EObject* object_of(const ast::Expr& value)
{
    return value.tag == ast::ExprTag::e_object ? value.as<ast::EObject>() : nullptr;
}

}

// Fails only for text that does not parse or a root that is no object. A member of the wrong type
// does not fail the parse; it is ignored or, for "workspaces", recorded in the state.
std::optional<PackageManifest> parse_package_manifest(std::string_view path, std::string_view text)
{
    PackageManifest manifest;
    if (text.empty())
        return manifest;
    StackCheck::configure_thread();
    // Must come before parsing, since the tree is built in this store. Nodes kept from an earlier
    // parse must not be used after this point.
    ExprStore::create_or_reset();
    logger::Source source(path, "file", text);
    logger::Log log;
    auto parsed = JSONParser::parse_json(source, log, nullptr);
    // The log is checked too, because the parser can return a tree and still have reported errors.
    if (!parsed || log.has_errors())
        return std::nullopt;
    const ast::EObject* root = object_of(*parsed);
    if (!root)
        return std::nullopt;
    for (const ast::Property& property : root->properties) {
        auto key = string_of(property.key);
        if (!key)
            continue;
        const ast::Expr& value = property.value;
        if (*key == "name") {
            if (auto name = string_of(value))
                manifest.package.name = *name;
        } else if (*key == "version") {
            if (auto version = string_of(value))
                manifest.package.version = *version;
        } else if (*key == "scripts") {
            const ast::EObject* scripts = object_of(value);
            if (!scripts)
                continue;
            manifest.has_scripts = true;
            // A repeated "scripts" object replaces the earlier one instead of adding to it.
            manifest.package.scripts.clear();
            for (const ast::Property& entry : scripts->properties) {
                auto name = string_of(entry.key);
                auto command = string_of(entry.value);
                // An entry whose command is not a string is dropped, while `has_scripts` stays
                // true even if no entry is left.
                if (name && command)
                    manifest.package.scripts.push_back({ *name, *command });
            }
        } else if (*key == "config") {
            if (const ast::EObject* config = object_of(value)) {
                for (const ast::Property& entry : config->properties) {
                    auto name = string_of(entry.key);
                    auto text_value = scalar_text(entry.value);
                    if (name && text_value)
                        manifest.package.config.emplace_back(*name, *text_value);
                }
            }
        } else if (*key == "dependencies" || *key == "devDependencies" || *key == "optionalDependencies"
            || *key == "peerDependencies") {
            if (const ast::EObject* dependencies = object_of(value)) {
                for (const ast::Property& entry : dependencies->properties) {
                    auto name = string_of(entry.key);
                    if (!name)
                        continue;
                    // "x": "workspace:y@^1" depends on the member y under another name.
                    std::optional<std::string> spec = string_of(entry.value);
                    // Index 10 is the first character after "workspace:". Paths starting with "."
                    // or "/" keep the key as the name, and so does "workspace:*", whose size is
                    // just 11.
                    if (spec && spec->starts_with("workspace:") && spec->size() > 11 && (*spec)[10] != '.' && (*spec)[10] != '/') {
                        // The search starts at 11 so that the "@" of a scope at index 10 is not
                        // taken for the separator. "workspace:y@^1" gives "y" and
                        // "workspace:@s/y@1" gives "@s/y"; without a second part the key stays.
                        const size_t at = spec->find('@', 11);
                        if (at != std::string::npos)
                            name = spec->substr(10, at - 10);
                    }
                    // The four groups share one list, so a name found in two of them appears
                    // twice.
                    manifest.dependency_names.push_back(*name);
                }
            }
        } else if (*key == "workspaces") {
            // Accepts both forms, a bare array and an object with a "packages" array; anything
            // else leaves the list null and the state invalid.
            const ast::Expr* list = nullptr;
            if (value.tag == ast::ExprTag::e_array) {
                list = &value;
            } else if (const ast::EObject* object = object_of(value)) {
                for (const ast::Property& entry : object->properties) {
                    auto name = string_of(entry.key);
                    if (name && *name == "packages" && entry.value.tag == ast::ExprTag::e_array)
                        list = &entry.value;
                }
            }
            manifest.workspace_patterns.clear();
            if (!list) {
                manifest.workspaces = PackageManifest::Workspaces::invalid;
                continue;
            }
            manifest.workspaces = PackageManifest::Workspaces::list;
            for (const ast::Expr& item : list->as<ast::EArray>()->items) {
                auto pattern = string_of(item);
                if (!pattern) {
                    // One item that is not a string ends the reading. The patterns before it stay
                    // in the vector, so check the state before using them.
                    manifest.workspaces = PackageManifest::Workspaces::not_strings;
                    break;
                }
                manifest.workspace_patterns.push_back(*pattern);
            }
        }
    }
    // Everything returned has been copied into strings by now, so the tree can go.
    ExprStore::create_or_reset();
    return manifest;
}

// Narrows the full manifest to the run command's part; the dependency names and workspace patterns
// are discarded.
std::optional<RunCommand::PackageJson> read_package_json(std::string_view path, std::string_view text)
{
    auto manifest = parse_package_manifest(path, text);
    if (!manifest)
        return std::nullopt;
    return std::move(manifest->package);
}

// Until this has been called the run command has neither a package.json reader nor these runners.
void install_into_run_command()
{
    RunCommand::set_package_json_reader(read_package_json);
    RunCommand::set_script_runners({ .run_filtered_scripts = run_filtered_scripts, .run_script_list = run_script_list });
}

}
