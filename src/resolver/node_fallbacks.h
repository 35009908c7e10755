#pragma once
// Browser stand-ins for Node built-in modules: each is a synthetic package under the virtual directory
// "/kiv-vfs$$/node_modules/", returned by the resolver when the node-fallbacks option is on.

#include <optional>
#include <string>
#include <string_view>

#include "resolver/package_json.h"

namespace kiv::resolver {

inline constexpr std::string_view node_fallback_prefix = "/kiv-vfs$$/node_modules/";

struct NodeFallbackModule {
    PackageJSON package;
    std::string name;
    std::string import_path; // "node:" + name
    std::string file_path;   // prefix + name + "/index.js"
    std::optional<std::string_view> (*source_getter)(const NodeFallbackModule&) = nullptr;

    // The module's text; nothing while this build carries no text for it.
    std::optional<std::string_view> source() const { return source_getter ? source_getter(*this) : std::nullopt; }
};

// The carried text of a module, or nothing.
std::optional<std::string_view> node_fallback_source(std::string_view name);

struct NodeFallbacks {
    // The module of a name ("node:" already removed), or null.
    static const NodeFallbackModule* get(std::string_view name);
    // The text for a path under the virtual directory (the caller checked the prefix).
    static std::optional<std::string_view> lookup_source(std::string_view path);
};

} // namespace kiv::resolver
