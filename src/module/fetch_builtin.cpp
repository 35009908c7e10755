#include "module/fetch_builtin.h"

#include "module/builtins/builtin_fetch.h"
#include "resolver/builtin_module_names.h"

namespace kiv::module_loader {

std::optional<uint8_t> builtin_module_id(std::string_view canonical_name)
{
    if (canonical_name.size() < 2 || canonical_name.size() > 24)
        return std::nullopt;
    std::span<const std::string_view> names = HardcodedModule::names();
    for (size_t id = 0; id < names.size(); id++) {
        if (names[id].size() == canonical_name.size() && names[id] == canonical_name)
            return static_cast<uint8_t>(id);
    }
    return std::nullopt;
}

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
