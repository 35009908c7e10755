#pragma once
// What a framework application's bundling sides are set up with before any file is bundled: the
// framework's paths made concrete (built-in modules or resolved files), the install hint of the
// built-in React integration, each side's export conditions, public path and output naming, and
// the `import.meta.env` constants.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/framework.h"
#include "sys/any_error.h"

namespace kiv {
class DefineTable;
namespace logger {
class Log;
}
namespace resolver {
class Resolver;
}
}

namespace kiv::devserver {

enum class GraphSide : uint8_t { client = 0, server = 1, ssr = 2 };

// The export conditions a side resolves with: its defaults, then `extra` (the side's options),
// then what the side always adds (server components' "react-server" on the server).
std::vector<std::string> side_conditions(GraphSide side, bool server_components, const std::vector<std::string>& extra);
// "/_kiv/client" for the client, empty for the server sides.
std::string_view side_public_path(GraphSide side);
// The naming of entry files, chunks and assets of every side.
inline constexpr std::string_view side_output_naming = "_kiv/[hash].[ext]";

// A copy of the framework whose router roots are absolute (below `top_level_directory`) and whose
// entry points and runtime import sources are built-in module specifiers or resolved file paths.
// The built-in React integration also needs the project's react and react-dom.
// Every string that does not resolve is logged ("Failed to resolve '...' for framework (...)")
// before the whole fails with ModuleNotFound. A router type whose style is a script function
// cannot be resolved here and fails the same way, with its own message.
std::expected<Framework, AnyErrorCode> resolve_framework_paths(const Framework& framework, resolver::Resolver& server,
    resolver::Resolver& client, std::string_view top_level_directory, logger::Log& log);

// The message that tells how to install the built-in React integration's packages.
void add_react_install_hint(logger::Log& log);

enum class EnvMode : uint8_t { development = 0, production = 1, static_build = 2 };
// import.meta.env.DEV, PROD, MODE, SSR and STATIC for a side of a build in `mode`.
void add_import_meta_env_defines(DefineTable& defines, EnvMode mode, bool ssr);

// A define given as its replacement's source text, as a build's options take it.
struct DefineSource {
    std::string name;
    std::string source;
};

// How a production build bundles one side: for the server or the browser, with the side's export
// conditions, its minify settings (each on unless the side's options turn it off), its source-map
// mode when the options set one, and the import.meta.env and NODE_ENV constants of the build.
struct ProductionSideSetup {
    bool server_side = false;
    std::vector<std::string> conditions;
    bool minify_whitespace = true;
    bool minify_syntax = true;
    bool minify_identifiers = true;
    std::optional<SourceMapMode> source_map;
    std::vector<DefineSource> defines;
};
ProductionSideSetup production_side_setup(GraphSide side, const SideBundlerOptions& options, bool server_components, EnvMode mode);

} // namespace kiv::devserver
