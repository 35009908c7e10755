#include "module/fetch_builtin.h"

#include "module/builtins/builtin_fetch.h"
#include "resolver/builtin_module_names.h"

namespace kiv::module_loader {

std::optional<uint8_t> builtin_module_id(std::string_view canonical_name) { return HardcodedModule::id(canonical_name); }

std::optional<std::string_view> builtin_canonical_name(std::string_view specifier)
{
    std::optional<BuiltinModuleAlias> alias = BuiltinModuleAlias::get_runtime(specifier);
    if (!alias)
        return std::nullopt;
    if (!builtin_module_id(alias->path))
        return std::nullopt;
    return alias->path;
}

bool fetch_builtin_module(std::string_view specifier, ResolvedSource& out)
{
    std::optional<std::string_view> name = builtin_canonical_name(specifier);
    if (!name)
        return false;
    ResolvedSource record;
    if (!builtins::fetch_builtin_source(*name, record))
        return false;
    out = std::move(record);
    return true;
}

}  // namespace kiv::module_loader
