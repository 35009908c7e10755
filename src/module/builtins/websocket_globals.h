#pragma once
// The WebSocket client's globals (`WebSocket`, `CloseEvent`): the classes of the internal:websocket
// script module, made when the global is first read. Lazy value slots 149 and 151 of the global
// object. Engine-facing.

namespace kiv::builtins {

// Start-up registration; call before the first global object is made.
void register_websocket_globals();

}  // namespace kiv::builtins
