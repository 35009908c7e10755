#pragma once
// process.binding('http_parser'): node's HTTPParser class over the HTTP/1 parser of
// proto/http1/parser.h (per-connection parse state, header pairs handed to script in batches of 31,
// callbacks by index on the parser object), the ConnectionsList class servers use to find idle,
// active and timed-out connections, and the method name lists. Engine-facing.

namespace JSC {
class JSObject;
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node {

// The binding object of `global` (made once per global object, lazy value http_parser_cells holds it and the
// two classes).
JSC::JSObject* http_parser_binding(Host::GlobalObject* global);

// Registers the lazy value and installs process.binding's lookup (once per process).
void register_http_parser_binding();

// The process-wide largest header block (--max-http-header-size) as node:http reads and sets it
// (built-in bindings 13 and 12). The parsers read the value when they are initialised.
JSC::JSValue create_get_max_http_header_size(Host::GlobalObject* global);
JSC::JSValue create_set_max_http_header_size(Host::GlobalObject* global);

}  // namespace kiv::node
