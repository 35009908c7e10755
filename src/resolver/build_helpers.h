#pragma once
// Helpers beside the resolver for the bundler and the module loader: the loader of a source path,
// the versioned name of a file stamp, and the parsed form of ignore-file lines.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resolver/file_reads.h"
#include "toolchain/ast.h"

namespace kiv::resolver {

// The build's extension table: extension with its dot to loader.
using ExtensionLoaders = std::unordered_map<std::string, ast::Loader>;

struct LoaderChoice {
    // The loader of a file from its namespace, its extension and a few names read as JSON with
    // comments; ast::Loader::none when no rule covers it.
    static ast::Loader for_path(std::string_view path, std::string_view namespace_name, const ExtensionLoaders& table);
};

struct VersionedName {
    // "{name}-{hash of size and modification time}" into `out`; "NoSpaceLeft" when it does not fit.
    static std::expected<std::string_view, AnyErrorCode> of(const StatStamp& stamp, std::string_view name,
                                                            std::span<char> out);
};

struct IgnorePattern {
    enum Flag : uint8_t { anchored = 1, directory_only = 2, any_depth = 4, negated = 8 };
    std::string text; // "!" first when negated
    uint8_t flags = 0;

    // One line without its terminator; nothing when the line yields no pattern.
    static std::optional<IgnorePattern> parse(std::string_view line);
};

} // namespace kiv::resolver
