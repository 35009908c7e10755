#pragma once
// The WebSocket side of `Kiv.serve`: the `websocket` option read into a server's handlers and
// limits, `server.upgrade`, `server.publish` and `subscriberCount`, and the `ServerWebSocket`
// objects the handlers receive (send, publish, subscribe, cork, close, terminate). It plugs into
// the server through the hooks of http/script_server.h. Engine-facing.

namespace kiv::http_server {

// Installs the hooks; at start-up, before the first server is made.
void register_server_websocket();

}  // namespace kiv::http_server
