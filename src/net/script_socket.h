#pragma once
// Script sockets: `Kiv.connect` and `Kiv.listen` over the socket layer (usockets.h). A socket object
// carries its handler set (open, data, drain, end, close, error, timeout, connectError, handshake),
// writes what the transport takes and keeps the rest for `writeBuffered`/`endBuffered` (the private
// methods node:net writes through), and holds the event loop while it is open and referenced.
// Engine-facing.

namespace kiv::script_sockets {

// Registers `Kiv.connect` and `Kiv.listen`; at start-up, before the first global object.
void register_script_sockets();

}  // namespace kiv::script_sockets
