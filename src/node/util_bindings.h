#pragma once
// The natives of node:util: `internalErrorName` (built-in binding 85), the libuv-style name of a
// negative system error number ("ENOENT" for -2, "EOF" for -4095, "Unknown system error <n>" for
// others), and `parseEnv` (binding 86), util.parseEnv over node/env_parse.h. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_util {

JSC::JSValue create_internal_error_name(Host::GlobalObject* global);
JSC::JSValue create_parse_env(Host::GlobalObject* global);

}  // namespace kiv::node_util
