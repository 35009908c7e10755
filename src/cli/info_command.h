#pragma once
// `kiv info` and `kiv pm view`: a package's data from the registry.

#include <optional>
#include <string_view>

namespace kiv::install {
class PackageManager;
}

namespace kiv::cli::info {

// `request` is "name", "name@version", "name@tag" or "name@range"; `property` a dotted path.
// Prints and ends the process.
[[noreturn]] void run(install::PackageManager& manager, std::string_view request, std::optional<std::string_view> property, bool json);
// `kiv info` over the process arguments.
[[noreturn]] void exec();

} // namespace kiv::cli::info
