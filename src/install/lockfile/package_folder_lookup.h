#pragma once
// Where the lockfile places a package that a command names ("name" or "name@version"): the
// node_modules folder of the first hoisting tree holding it. `kiv patch` finds what to prepare
// and commit through it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "install/lockfile.h"

namespace kiv::install {

struct PackageFolderMatch {
    uint32_t package_id = 0;
    // "node_modules", or "node_modules/a/node_modules" for a package held by a's tree; the
    // package's folder is this, "/" and its name.
    std::string tree_path;
};

// Every resolved dependency named `name` (and, with `version`, whose package's resolution text
// is exactly that) is a candidate; the first tree holding one of them wins. The error (with
// colour markup, one line or a list) says the package is not found, which versions there are
// when several differ and none was given, or that no tree holds it. `argument` is the text as
// typed, for the messages.
std::expected<PackageFolderMatch, std::string> find_package_folder(const Lockfile& lockfile, std::string_view argument,
    std::string_view name, std::optional<std::string_view> version);

} // namespace kiv::install
