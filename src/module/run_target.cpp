/*
 * Resolves a run target to an absolute file path, trying it as written and then relative to the
 * directory, with a resolver and log made for this call alone.
 */
#include "module/run_target.h"

#include "module/run_settings.h"
#include "resolver/resolver.h"

namespace kiv::module_loader {

std::optional<std::string> resolve_run_target(std::string_view cwd, std::string_view target, bool preserve_symlinks)
{
    logger::Log log(logger::Level::error);
    resolver::ResolverOptions options = run_resolver_options();
    // The argument can only switch the setting on; the run's own setting is kept otherwise.
    if (preserve_symlinks)
        options.preserve_symlinks = true;
    resolver::Resolver resolver(log, std::move(options));
    std::string relative = "./" + std::string(target);
    // "app" is tried first, then "./app".
    for (std::string_view candidate : { target, std::string_view(relative) }) {
        auto found = resolver.resolve_or_module_not_found(cwd, candidate, ImportKind::entry_point_run);
        if (!found || found->is_external())
            continue;
        const auto& primary = found->path_pair.primary;
        if (primary.namespace_name != "file" || primary.text.empty() || primary.text[0] != '/')
            continue;
        return primary.text;
    }
    return std::nullopt;
}

}  // namespace kiv::module_loader
