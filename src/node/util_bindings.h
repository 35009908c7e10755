#pragma once
// The natives of node:util: `internalErrorName` (built-in binding 85), the libuv-style name of a
// negative system error number ("ENOENT" for -2, "EOF" for -4095, "Unknown system error <n>" for
// others), `parseEnv` (binding 86), util.parseEnv over node/env_parse.h, and
// binding 178, three natives: `getOwnNonIndexProperties`, an object's own enumerable keys that
// are not array indices, without listing the indices (a typed array of millions of elements has
// that many); `ownEnumerableDataValue`, a plain own property's value without a descriptor; and
// `denseLength`, an array's length when it has no hole or accessor (among its first `checked`
// elements, when given; -1 otherwise).
// Engine-facing.

namespace JSC {
class JSGlobalObject;
class JSObject;
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_util {

JSC::JSValue create_internal_error_name(Host::GlobalObject* global);
JSC::JSValue create_parse_env(Host::GlobalObject* global);
JSC::JSValue create_own_non_index_keys(Host::GlobalObject* global);
// The value of an own data property (enumerable, unless any_enumerability), read without a
// descriptor; empty for anything else (missing, accessor) and for objects whose own-property
// lookup may run code or is their own (proxies, namespaces, host objects), which the caller reads
// through a descriptor instead. `enumerable`, when given, learns whether a found one is, and
// `missing` whether the object certainly has no such property.
JSC::JSValue own_data_value(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::JSValue key, bool any_enumerability, bool* enumerable = nullptr, bool* missing = nullptr);

}  // namespace kiv::node_util
