#pragma once
// The public URL of an imported asset under the run's origin (`--origin`, or `--port` alone, or
// kivfig.toml's `origin`): files the loader does not read export this URL instead of their path.
// Engine-free.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::module_loader {

// Sets the run's origin before the first module loads; none (or empty): imported assets export
// their paths.
void configure_asset_origin(std::optional<std::string> origin);
// The run's origin, or null when the run has none.
const std::string* asset_origin();

// Appends `path` with every byte that may not stand in a URL path as it is written as "%XX"
// (upper-case hex). Kept: letters, digits, "-._~", "!$&'()*+,;=", ":@" and "/".
void url_escape_path(std::string_view path, std::string& out);

// The origin (its trailing slashes dropped), "/" and the path relative to `top_level_dir`,
// escaped; a path outside that folder gives the origin, "/abs:" and the escaped absolute path.
std::string asset_url(std::string_view path, std::string_view top_level_dir, std::string_view origin);

// Registers `Kiv.origin`: the run's origin text, empty when it has none (kiv_origin.cpp).
void register_kiv_origin();

// What an asset's module exports: its URL under the run's origin, else its path. An empty
// `top_level_dir` stands for the working directory the run started in.
std::string asset_export_text(std::string_view path, std::string_view top_level_dir);

} // namespace kiv::module_loader
