#pragma once
// The testing module's `sqlInternals`: rows built from cells described in script (every cell tag,
// the column names' index and duplicate rules, the three result modes) and a binding read into
// the wire clients' parameter list, so both roads are tested without a server. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::sql_script {

// The object of `buildRows` and `bindParameters`; a new one per call.
JSC::JSValue create_sql_internals(Host::GlobalObject* global);

}
