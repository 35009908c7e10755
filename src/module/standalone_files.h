#pragma once
// The modules of a standalone executable as the loader sees them: their text read from the payload
// instead of the disk, and their stored source maps handed to the VM's map store, so a stack names
// the authored TypeScript line.

#include <optional>
#include <string_view>

namespace JSC {
class VM;
}

namespace kiv::module_loader {

// The embedded text of a path under "/$kivfs/"; none outside a standalone executable or for a path
// it does not carry.
std::optional<std::string_view> embedded_contents(std::string_view path);
// The engine's compiled code the payload carries for that module; empty for none.
std::string_view embedded_bytecode(std::string_view path);
// The serialized module summary a compiled program carries for an embedded ES-module chunk; empty
// without one.
std::string_view embedded_module_info(std::string_view path);

// Gives the map store the stored source map of an embedded module, read when a stack first needs
// it. Does nothing for other paths.
void note_embedded_source_map(JSC::VM& vm, std::string_view path);

} // namespace kiv::module_loader
