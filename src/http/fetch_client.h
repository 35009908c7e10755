#pragma once
// The HTTP client under `fetch`: requests over the socket layer of the script thread's loop, plain
// or TLS (with the certificate and host checks), through HTTP proxies (absolute-form requests,
// CONNECT tunnels for https targets), a keep-alive pool of idle connections per origin, redirects,
// idempotent retries on reused connections, decompression (gzip, deflate, br, zstd), streamed
// request and response bodies, and HTTP/2 by ALPN when a request asks for it. Script reaches it
// through the internal binding the undici module's `fetch` uses (`@lazy(node_http_client)`, registered by the
// command line). Engine-facing.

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
