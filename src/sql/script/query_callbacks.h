#pragma once
// The functions through which the wire clients settle script queries: each client's binding object
// has `init(onResolve, onReject)`, which stores the adapter's two callbacks for its global object;
// the connection reads them when a result or an error arrives. Engine-facing.

#include <cstdint>

#include <JavaScriptCore/JSCJSValue.h>

namespace JSC {
class JSFunction;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::sql_script {

enum class SQLClient : uint8_t { MySQL = 0, Postgres = 1 };
enum class QueryCallback : uint8_t { Resolve = 0, Reject = 1 };

// The binding object's `init` of the client (length 0); a later call replaces both callbacks and a
// missing argument stores undefined.
JSC::JSFunction* create_init_function(Host::GlobalObject* global, SQLClient client);

// The callback `init` stored last, or undefined.
JSC::JSValue query_callback(Host::GlobalObject* global, SQLClient client, QueryCallback which);

} // namespace kiv::sql_script
