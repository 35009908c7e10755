#pragma once
// What a framework application's bundling sides are set up with before any file is bundled: the
// framework's paths made concrete (built-in modules or resolved files), the install hint of the
// built-in React integration, each side's export conditions, public path and output naming, and
// the `import.meta.env` constants.

#include <cstdint>
#include <expected>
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

} // namespace kiv::devserver
