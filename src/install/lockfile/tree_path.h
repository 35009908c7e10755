#pragma once
// The folder of a hoisting tree, built from the chain of trees up to the root. Every dependency
// name on the way must be a plain folder name, so that a lockfile cannot place a package outside
// node_modules ("..", "/", ":" or "\" in a name).

#include <cstdint>
#include <string>
#include <string_view>

#include "install/lockfile.h"

namespace kiv::install {

struct TreePath {
    static constexpr size_t capacity = 1024;
    // Deeper chains are taken for a damaged lockfile.
    static constexpr size_t max_depth = 85;

    enum class Error : uint8_t { none, malformed_name, too_long };
    Error error = Error::none;
    // The name that failed the folder-name check (empty when the chain itself is broken).
    std::string bad_name;
    // Trees in the chain, the root not counted.
    uint32_t depth = 0;
    size_t length = 0;
    char bytes[capacity];

    std::string_view view() const { return {bytes, length}; }
    // The error's message, as an install prints it before it stops.
    std::string message() const;

    // The dependency names from the root to `tree`, joined by "/"; empty for the root tree.
    static void relative_path(const Lockfile& lockfile, uint32_t tree, TreePath& out);
    // "node_modules", then "/<name>/node_modules" per tree of the chain.
    static void node_modules_path(const Lockfile& lockfile, uint32_t tree, TreePath& out);
};

// A name made of one or two "/"-separated parts that are each a plain folder name.
bool is_safe_folder_name(std::string_view name);
// "Lockfile is malformed (dependency name "<name>" is not a valid folder name)".
std::string unsafe_name_message(std::string_view name);

} // namespace kiv::install
