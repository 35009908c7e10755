#pragma once
// Script objects that travel in a message, moved (FileHandle) or cloned (BlockList), are remade in
// the receiving thread by the module that owns their class. Engine-facing.

namespace kiv::builtins {

// Start-up, once, before the first global object is made.
void register_transferable_revivers();

}  // namespace kiv::builtins
