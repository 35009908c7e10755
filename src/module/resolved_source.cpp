/*
 * Chooses a module's loader and module type from its key by applying rules in rising priority:
 * extension, config file name, "?raw", then import attribute. The module type depends on the
 * extension alone, whatever loader wins.
 */
#include "module/resolved_source.h"

#include "sys/path_name.h"

namespace kiv::module_loader {

// Takes a bare file name, not a path. In "tsconfig.json" the single dot satisfies both the prefix
// and the suffix test.
bool is_jsonc_file_name(std::string_view name)
{
    return name == "kiv.lock" || name == "package.json" || name.ends_with(".jsonc") ||
           ((name.starts_with("tsconfig.") || name.starts_with("jsconfig.")) && name.ends_with(".json"));
}

LoaderChoice choose_loader(std::string_view key, std::string_view type_attribute, ModuleType package_type)
{
    LoaderChoice choice;
    std::string_view file_path = key;
    std::string_view query;
    // "/a/b.json?raw" splits into "/a/b.json" and "?raw"; the query keeps its mark.
    if (size_t mark = key.find('?'); mark != std::string_view::npos) {
        file_path = key.substr(0, mark);
        query = key.substr(mark);
    }
    choice.file_path = std::string(file_path);
    std::string_view extension = path::extension(file_path);
    if (!extension.empty())
        choice.loader = ast::loader_from_name(extension);
    if (choice.loader == ast::Loader::json || choice.loader == ast::Loader::none) {
        if (is_jsonc_file_name(file_path.substr(file_path.rfind('/') + 1)))
            choice.loader = ast::Loader::jsonc;
    }
    // Only a 4-byte query counts.
    if (query == "?raw")
        choice.loader = ast::Loader::text;
    if (!type_attribute.empty()) {
        // An unknown attribute leaves the earlier choice standing.
        ast::Loader by_attribute = ast::loader_from_name(type_attribute);
        if (by_attribute != ast::Loader::none)
            choice.loader = by_attribute;
    }
    if (extension == ".cjs" || extension == ".cts")
        choice.module_type = ModuleType::commonjs;
    else if (extension == ".mjs" || extension == ".mts")
        choice.module_type = ModuleType::esm;
    else if (extension == ".js" || extension == ".ts")
        choice.module_type = package_type;
    return choice;
}

} // namespace kiv::module_loader
