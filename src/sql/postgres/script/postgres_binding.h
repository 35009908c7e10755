#pragma once
// The PostgreSQL binding object of `@lazy(postgres_binding)`: init, createConnection, run, close
// and flush over sql/postgres Connections. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::postgres_script {

JSC::JSValue create_postgres_binding(Host::GlobalObject* global);

}
