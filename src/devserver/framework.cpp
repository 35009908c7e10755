// The built-in React framework definition and the defaults of router types.

#include "devserver/framework.h"

namespace kiv::devserver {

std::vector<std::string> FileSystemRouterType::default_extensions()
{
    return { ".jsx", ".tsx", ".js", ".ts", ".cjs", ".cts", ".mjs", ".mts" };
}

std::vector<std::string> FileSystemRouterType::default_ignore_dirs()
{
    return { ".git", "node_modules" };
}

void Framework::set_built_in_module(std::string specifier, BuiltInModule module)
{
    for (auto& entry : built_in_modules) {
        if (entry.first == specifier) {
            entry.second = std::move(module);
            return;
        }
    }
    built_in_modules.emplace_back(std::move(specifier), std::move(module));
}

const BuiltInModule* Framework::built_in_module(std::string_view specifier) const
{
    for (const auto& entry : built_in_modules) {
        if (entry.first == specifier)
            return &entry.second;
    }
    return nullptr;
}

namespace {

// The integration's own modules (react/ beside this file), served by specifier without a file.
constexpr std::string_view react_server_module =
#include "react/server.tsx.inc"
    ;
constexpr std::string_view react_client_module =
#include "react/client.tsx.inc"
    ;
constexpr std::string_view react_refresh_module =
#include "react/refresh.js.inc"
    ;

} // namespace

Framework Framework::react()
{
    Framework framework;
    framework.set_built_in_module("kiv-framework-react/server.tsx", { BuiltInModule::Kind::code, std::string(react_server_module) });
    framework.set_built_in_module("kiv-framework-react/client.tsx", { BuiltInModule::Kind::code, std::string(react_client_module) });
    framework.set_built_in_module("react-refresh/runtime", { BuiltInModule::Kind::code, std::string(react_refresh_module) });
    FileSystemRouterType pages;
    pages.style = RouterStyle::nextjs_pages;
    pages.root = "pages";
    pages.prefix = "/";
    pages.server_entry_point = "kiv-framework-react/server.tsx";
    pages.client_entry_point = "kiv-framework-react/client.tsx";
    pages.extensions = { ".tsx", ".jsx" };
    pages.ignore_dirs = { "node_modules", ".git" };
    pages.ignore_underscores = true;
    pages.layouts = true;
    framework.file_system_router_types.push_back(std::move(pages));

    // Pages are rendered to HTML on the server and hydrated in the browser; no server-components
    // renderer is installed with React itself, so the definition does not ask for one.
    framework.react_fast_refresh = ReactFastRefresh { "react-refresh/runtime" };
    framework.is_built_in_react = true;
    return framework;
}

bool source_map_mode_from_name(std::string_view name, SourceMapMode& out)
{
    if (name == "none")
        out = SourceMapMode::none;
    else if (name == "inline")
        out = SourceMapMode::inline_map;
    else if (name == "external")
        out = SourceMapMode::external;
    else if (name == "linked")
        out = SourceMapMode::linked;
    else
        return false;
    return true;
}

} // namespace kiv::devserver
