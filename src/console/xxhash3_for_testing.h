#pragma once
// `xxHash3ForTesting(view, seed)` of the internal testing module: the 64-bit XXH3 hash of a typed
// array's or DataView's bytes with an unsigned 64-bit seed, as a BigInt.

namespace JSC {
class JSValue;
}

namespace kiv {

namespace Host {
class GlobalObject;
}

namespace console {
// The function (named "forTesting", length 2) for the testing module's binding table.
JSC::JSValue create_xxhash3_for_testing(Host::GlobalObject* global);
}

}
