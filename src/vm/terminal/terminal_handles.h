#pragma once
// The native half of Kiv.Terminal (`@lazy(terminal_handles)`): pseudo-terminal pairs whose
// controller side is read and written on the VM's loop, acted on by a numeric id. What the
// controller reads, the end of its output and a drained writer go to the one callback given at the
// opening, as `(kind, a)`: 0 data (Uint8Array), 1 drained, 2 output ended (0 at the end, 1 after a
// read error).
//   open(cols, rows, callback) -> [id, follower descriptor]   (throws "Failed to open PTY")
//   write(id, data) -> bytes taken                resize(id, cols, rows)
//   setRawMode(id, enabled)                       flags(id, word) / setFlags(id, word, value)
//     (words: 0 input, 1 output, 2 control, 3 local)
//   ref(id) / unref(id)                           closeFollower(id)     close(id)
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::terminal_handles {

JSC::JSValue create_terminal_handles_binding(Host::GlobalObject* global);

// Installs the controller readers' parent kind (once, at start-up).
void register_terminal_handles();

}  // namespace kiv::terminal_handles
