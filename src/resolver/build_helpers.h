#pragma once
// Helpers beside the resolver for the bundler and the module loader: the loader of a source path,
// the versioned name of a file stamp, the parsed form of ignore-file lines, and the hand-off of the
// module loader's shared output buffers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/byte_list.h"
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

// The module loader's two print buffers; `current` says which one the next print uses.
struct SharedBuffers {
    ByteList first;
    ByteList second;
    uint8_t current = 0;
};

// Detaches `buffer` (one of the two) and returns its former contents, so the next print into it
// starts on fresh storage while the old storage stays with whatever already refers to it. Any
// other list is an internal error.
ByteList resetSharedBuffer(SharedBuffers& buffers, ByteList& buffer);

} // namespace kiv::resolver
