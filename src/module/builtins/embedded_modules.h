#pragma once
// The built-in modules written in script whose text this program carries: registry ids 0 to 140,
// each a parenthesised function expression in the engine's built-in dialect that returns the
// module's exports value. Ids whose module is not part of this build have no entry. Engine-free.

#include <string>
#include <string_view>

namespace kiv::builtins {

struct EmbeddedModule {
    std::string_view name;  // "node:fs", "kiv:internal-for-testing"
    std::string_view path;  // the module's source path, "node/fs.promises"
    std::string_view text;  // Latin-1, lives for the whole process
    // "builtin://" and the source path with every run of "_", "-", "." and "/" written as one "/".
    std::string origin() const;
};

// The module of registry id `id`, or null when this build has no text for it.
const EmbeddedModule* embedded_module(unsigned id);

}  // namespace kiv::builtins
