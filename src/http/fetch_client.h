#pragma once
// fetch's script half over the HTTP client core (proto/client/http_client.h): script reaches it
// through the internal binding the undici module's `fetch` uses (`@lazy(node_http_client)`,
// registered by the command line), which reads a request's values into the core's records, keeps
// the request's handle, and turns its events into calls of the script's callback. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::http_client {

// The internal binding object: request, abort, write, end, pause, resume.
JSC::JSValue create_fetch_binding(Host::GlobalObject* global);

}  // namespace kiv::http_client
