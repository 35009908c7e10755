#pragma once
// The help pages of the package manager's commands: each its usage line, the flags it takes (the
// ones every package-manager command shares, then its own) and a few examples.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace kiv::cli::PackageManagerHelp {

enum class Page : uint8_t {
    install, add, remove, update, link, unlink, patch, patch_commit, outdated, pack, publish, audit, info, why,
};

void print(Page page);

// The first argument from `first` on (before any "--") that starts with "-" and is no flag the
// page lists, as typed; a listed flag's value given as the next word is passed over.
std::optional<std::string> unknown_flag(Page page, std::span<const std::string_view> arguments, size_t first);

// The page of a command when its arguments ask for help ("--help" or "-h" before any "--"); none
// for the install commands (they read their flags themselves) and for `kiv pm`, which prints its
// own command list and asks for the pack page itself.
std::optional<Page> asked(Command::Tag tag, std::span<const std::string_view> arguments);

} // namespace kiv::cli::PackageManagerHelp
