#pragma once
// A framework definition and the validated `app` configuration of a framework application, as
// plain records: router types, built-in modules, server components, fast refresh and the three
// sides' bundler options. The script binding reads them from the `app` value.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/route_file.h"

namespace kiv::devserver {

struct FileSystemRouterType {
    RouterStyle style = RouterStyle::nextjs_pages;
    std::string root;
    std::string prefix = "/";
    std::string server_entry_point;
    std::optional<std::string> client_entry_point;
    // With their dots; empty means every extension.
    std::vector<std::string> extensions;
    std::vector<std::string> ignore_dirs;
    bool ignore_underscores = false;
    bool layouts = false;

    static std::vector<std::string> default_extensions();
    static std::vector<std::string> default_ignore_dirs();
};

struct BuiltInModule {
    enum class Kind : uint8_t { path, code };
    Kind kind = Kind::path;
    std::string value;
};

struct ServerComponents {
    bool separate_ssr_graph = false;
    std::string server_runtime_import_source;
    std::string server_register_client_reference_export = "registerClientReference";
    // Fixed names, the same on both sides.
    std::string server_register_server_reference_export = "registerServerReference";
    std::string client_register_server_reference_export = "registerServerReference";
};

struct ReactFastRefresh {
    std::string import_source;
};

struct Framework {
    static constexpr size_t max_router_types = 256;

    std::vector<FileSystemRouterType> file_system_router_types;
    // Import specifier to module, in insertion order; a repeated specifier replaces the earlier one.
    std::vector<std::pair<std::string, BuiltInModule>> built_in_modules;
    std::optional<ServerComponents> server_components;
    std::optional<ReactFastRefresh> react_fast_refresh;
    // Resolution failures of the built-in React integration add an install hint.
    bool is_built_in_react = false;

    void set_built_in_module(std::string specifier, BuiltInModule module);
    const BuiltInModule* built_in_module(std::string_view specifier) const;

    // The definition selected by "react".
    static Framework react();
};

enum class SourceMapMode : uint8_t { none, inline_map, external, linked };
bool source_map_mode_from_name(std::string_view name, SourceMapMode& out);

// The part of a side's bundler options that the `app` configuration sets; unset minify
// settings mean on in a production build.
struct SideBundlerOptions {
    std::optional<SourceMapMode> source_map;
    std::optional<bool> minify_whitespace;
    std::optional<bool> minify_syntax;
    std::optional<bool> minify_identifiers;
};

struct FrameworkAppOptions {
    std::string root;
    Framework framework;
    SideBundlerOptions client;
    SideBundlerOptions server;
    SideBundlerOptions ssr;
};

} // namespace kiv::devserver
