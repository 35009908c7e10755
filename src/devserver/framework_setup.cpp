// Framework paths resolved per side, the sides' conditions and naming, and the import.meta.env
// constants of framework builds.

#include "devserver/framework_setup.h"

#include <utility>

#include "resolver/resolver.h"
#include "sys/path.h"
#include "toolchain/defines.h"
#include "toolchain/logger.h"

namespace kiv::devserver {

namespace {

// Prepares a framework's bundling sides before any bundling starts. resolve_framework_paths works
// on a copy of the framework and passes its import strings through one PathResolution, which
// rewrites each in place and remembers a failure instead of stopping, so a single pass logs all
// unresolved strings before the call returns an error. The other functions hold no shared state:
// production_side_setup combines side_conditions with a side's options and spells the build
// constants as source text, while add_import_meta_env_defines puts the import.meta.env constants
// into a define table as typed values.
struct PathResolution {
    const Framework& framework;
    std::string_view top_level_directory;
    logger::Log& log;
    bool failed = false;

    // A built-in module's specifier stays as it is when the module is code, becomes the module's
    // path when it is a path, and is otherwise resolved like an import statement from the project.
    void resolve(std::string& text, resolver::Resolver& with, std::string_view purpose)
    {
        // Built-in modules are looked up before the resolver runs, so a specifier that names one
        // is settled without a search from the project directory.
        if (const BuiltInModule* module = framework.built_in_module(text)) {
            if (module->kind == BuiltInModule::Kind::path)
                text = module->value;
            return;
        }
        auto found = with.resolve_or_module_not_found(top_level_directory, text, ImportKind::import_statement);
        if (found) {
            text = found->path_pair.primary.text;
            return;
        }
        // The text stays unresolved and the caller carries on; only the flag makes the whole call
        // fail at its end.
        log.add_message(logger::Kind::error, nullptr, {}, "Failed to resolve '" + text + "' for framework (" + std::string(purpose) + ")");
        failed = true;
    }
};

} // namespace

std::vector<std::string> side_conditions(GraphSide side, bool server_components, const std::vector<std::string>& extra)
{
    // Order is defaults, extras, then the side's additions. For the server with server components
    // and an extra "x" the list is kiv, node, x, react-server, node.
    std::vector<std::string> conditions;
    if (side == GraphSide::client)
        conditions = { "browser", "module" };
    else
        conditions = { "kiv", "node" };
    conditions.insert(conditions.end(), extra.begin(), extra.end());
    if (side == GraphSide::server && server_components) {
        conditions.push_back("react-server");
        conditions.push_back("node");
    } else if (side != GraphSide::client) {
        // The ssr side lands here even when server components are on, so it does not get
        // "react-server".
        conditions.push_back("node");
    }
    return conditions;
}

std::string_view side_public_path(GraphSide side)
{
    return side == GraphSide::client ? "/_kiv/client" : "";
}

std::expected<Framework, AnyErrorCode> resolve_framework_paths(const Framework& framework, resolver::Resolver& server,
    resolver::Resolver& client, std::string_view top_level_directory, logger::Log& log)
{
    // Strings are rewritten in the copy, while built-in modules are still looked up in the
    // caller's framework, which stays unchanged.
    Framework copy = framework;
    PathResolution resolution { framework, top_level_directory, log };
    if (copy.react_fast_refresh)
        resolution.resolve(copy.react_fast_refresh->import_source, client, "react refresh runtime");
    if (copy.server_components)
        resolution.resolve(copy.server_components->server_runtime_import_source, server, "server components runtime");
    // The built-in integration's modules are code, but what they import is the project's.
    if (copy.is_built_in_react) {
        // Only whether the packages resolve matters here: the path found is written to a local
        // string and dropped, and a miss sets the failed flag like any other.
        for (std::string_view package : { "react", "react-dom" }) {
            std::string specifier(package);
            resolution.resolve(specifier, client, "React integration");
        }
    }
    for (FileSystemRouterType& type : copy.file_system_router_types) {
        if (type.style == RouterStyle::function) {
            log.add_message(logger::Kind::error, nullptr, {}, "A framework router type whose 'style' is a function cannot be built yet ('" + type.root + "')");
            resolution.failed = true;
            // Skips the root and the entry points of this type but still checks the remaining
            // types, so their errors are logged in the same run.
            continue;
        }
        std::string_view parts[] = { type.root };
        // The joined root is written into this buffer, so its text is copied into the type before
        // the buffer goes away at the end of the iteration.
        std::vector<char> buffer(top_level_directory.size() + type.root.size() + 2 + 4096);
        auto joined = path_join_into_buf(top_level_directory, std::span<char>(buffer.data(), buffer.size()), parts);
        if (joined)
            type.root.assign(*joined);
        if (type.client_entry_point)
            resolution.resolve(*type.client_entry_point, client, "client side entrypoint");
        // The server entry is resolved by the client resolver too, as the framework's own files are.
        resolution.resolve(type.server_entry_point, client, "server side entrypoint");
    }
    if (resolution.failed)
        return std::unexpected(AnyError::from_name("ModuleNotFound"));
    return copy;
}

void add_react_install_hint(logger::Log& log)
{
    log.add_message(logger::Kind::error, nullptr, {},
        "Install the built in react integration with \"kiv i react react-dom\"");
}

ProductionSideSetup production_side_setup(GraphSide side, const SideBundlerOptions& options, bool server_components, EnvMode mode)
{
    ProductionSideSetup setup;
    setup.server_side = side != GraphSide::client;
    // The `app` configuration gives a side no conditions of its own.
    setup.conditions = side_conditions(side, server_components, {});
    // An unset option counts as on; only an explicit false turns a minify step off.
    setup.minify_whitespace = options.minify_whitespace.value_or(true);
    setup.minify_syntax = options.minify_syntax.value_or(true);
    setup.minify_identifiers = options.minify_identifiers.value_or(true);
    setup.source_map = options.source_map;
    bool development = mode == EnvMode::development;
    auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
    // The quotes belong to the value, because these defines are source text: without them the
    // replacement would be an identifier, not a string.
    std::string mode_text = development ? "\"development\"" : "\"production\"";
    // A static build counts as production: DEV is false, PROD is true, MODE and NODE_ENV are
    // "production", and only STATIC tells it apart from a plain production build.
    setup.defines = {
        { "process.env.NODE_ENV", mode_text },
        { "import.meta.env.DEV", boolean(development) },
        { "import.meta.env.PROD", boolean(!development) },
        { "import.meta.env.MODE", mode_text },
        { "import.meta.env.SSR", boolean(side != GraphSide::client) },
        { "import.meta.env.STATIC", boolean(mode == EnvMode::static_build) },
    };
    return setup;
}

void add_import_meta_env_defines(DefineTable& defines, EnvMode mode, bool ssr)
{
    bool development = mode == EnvMode::development;
    defines.insert("import.meta.env.DEV", DefineData::of(DefineValue::of_boolean(development)));
    defines.insert("import.meta.env.PROD", DefineData::of(DefineValue::of_boolean(!development)));
    // A typed string value, so it carries no quotes of its own, unlike the source text in
    // production_side_setup. The values for a mode must agree between the two functions.
    defines.insert("import.meta.env.MODE", DefineData::of(DefineValue::of_string(development ? "development" : "production")));
    defines.insert("import.meta.env.SSR", DefineData::of(DefineValue::of_boolean(ssr)));
    defines.insert("import.meta.env.STATIC", DefineData::of(DefineValue::of_boolean(mode == EnvMode::static_build)));
}

} // namespace kiv::devserver
