#include "module/transpile_settings.h"

#include "module/run_settings.h"
#include "resolver/resolver.h"

namespace kiv::module_loader {

namespace {

// The directory records are process-wide; a resolver per thread only carries the options (the
// run's tsconfig override among them) and the log for tsconfig warnings, which a module load does
// not report.
resolver::Resolver& thread_resolver()
{
    // Declared before the resolver, which is built on it, so at thread exit the resolver is
    // destroyed first. Both live across calls, hence the emptying below: otherwise messages would
    // pile up for the thread's lifetime.
    thread_local logger::Log log(logger::Level::error);
    thread_local resolver::Resolver resolver(log, run_resolver_options());
    log.messages.clear();
    log.owned_buffers.clear();
    log.errors = log.warnings = 0;
    return resolver;
}

std::vector<parser::MaybeOwnedText> owned_parts(const std::vector<std::string>& parts)
{
    std::vector<parser::MaybeOwnedText> out;
    out.reserve(parts.size());
    for (const std::string& part : parts)
        out.push_back(parser::MaybeOwnedText::own(part));
    return out;
}

} // namespace

FileSettings file_settings(std::string_view path)
{
    FileSettings settings;
    size_t slash = path.rfind('/');
    if (!path.starts_with('/') || slash == std::string_view::npos)
        return settings;
    // The root keeps its slash: "/a.ts" gives "/", while "/src/a.ts" gives "/src".
    std::string_view directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    resolver::DirInfo* info = thread_resolver().dir_info_cached(directory);
    if (!info)
        return settings;
    // The enclosing tsconfig wins over the folder's own record here; for package.json below the
    // order is the reverse.
    settings.tsconfig = info->enclosing_tsconfig_json ? info->enclosing_tsconfig_json : info->tsconfig_json;
    const resolver::PackageJSON* package = info->package_json ? info->package_json : info->enclosing_package_json;
    if (package) {
        settings.has_package = true;
        settings.package_name = package->name;
    }
    uint8_t type = info->module_type();
    // Values above 2 become 0, so the cast yields only 0, 1 or 2.
    settings.package_type = ModuleType(type <= 2 ? type : 0);
    return settings;
}

parser::JSXPragma jsx_pragma_for(const resolver::TsconfigRecord* tsconfig, const parser::JSXPragma& base)
{
    parser::JSXPragma pragma = base.duplicate();
    if (!tsconfig)
        return pragma;
    using Flag = resolver::TsconfigRecord::JSXFlag;
    const resolver::JSXSettings& jsx = tsconfig->jsx;
    // A key that is set but has an empty list keeps the base's factory; the fragment follows the
    // same rule.
    if ((tsconfig->jsx_flags & Flag::factory_set) && !jsx.factory.empty())
        pragma.factory = owned_parts(jsx.factory);
    if ((tsconfig->jsx_flags & Flag::fragment_set) && !jsx.fragment.empty())
        pragma.fragment = owned_parts(jsx.fragment);
    // One import source serves both modes, so the development and production fields change
    // together.
    if (tsconfig->jsx_flags & Flag::import_source_set) {
        pragma.dev_runtime_import_path = parser::MaybeOwnedText::own(jsx.development_runtime);
        pragma.runtime_import_path = parser::MaybeOwnedText::own(jsx.production_runtime);
        pragma.import_source_development = jsx.import_source;
        pragma.import_source_production = jsx.import_source;
    }
    if (tsconfig->jsx_flags & Flag::runtime_set) {
        switch (jsx.runtime) {
        case resolver::JSXSettings::Runtime::classic: pragma.runtime = parser::JSXRuntime::classic; break;
        case resolver::JSXSettings::Runtime::automatic: pragma.runtime = parser::JSXRuntime::automatic; break;
        default: break;
        }
    }
    if (tsconfig->jsx_flags & Flag::second_set)
        pragma.development = jsx.second_byte != 0;
    return pragma;
}

} // namespace kiv::module_loader
