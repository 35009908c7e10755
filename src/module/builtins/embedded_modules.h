#pragma once
// The built-in modules written in script whose text this program carries (src/builtins/kiv,
// internal, node, thirdparty; embedded by cmake/generate_builtin_modules.py): registry ids 0 to
// script_module_count - 1, each a parenthesised function expression in the engine's built-in
// dialect that returns the module's exports value. Ids whose module is not part of this build have
// no entry. Engine-free.

#include <span>
#include <string>
#include <string_view>

#include "builtin_modules.generated.h"

namespace kiv::builtins {

struct EmbeddedModule {
    unsigned id;
    std::string_view name;  // "node:fs", "kiv:internal-for-testing"
    std::string_view path;  // the module's source path below src/builtins, "node/fs/promises"
    std::string_view text;  // ASCII, lives for the whole process
    // The private names the text uses ("lazy", "makeErrorWithCode"), checked against the VM's
    // before the text is compiled: the engine's lexer crashes on a name it does not know.
    std::span<const std::string_view> private_names;
    // "builtin://" and the source path with every run of "_", "-", "." and "/" written as one "/".
    std::string origin() const;
};

// The module of registry id `id`, or null when this build has no text for it.
const EmbeddedModule* embedded_module(unsigned id);

// Generated: the modules that have a text, in registry order (the names of all the registry's
// modules by id are builtin_modules.generated.h's registry_module_names).
extern const EmbeddedModule embedded_module_list[];
extern const unsigned embedded_module_list_count;

}  // namespace kiv::builtins
