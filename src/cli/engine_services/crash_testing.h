#pragma once
// The crash-testing object of the internal testing module: native functions that end the process
// through each path of the crash handler, and the feature data the crash report carries. Only the
// runtime's own test suites reach it (`kiv:internal-for-testing`, behind its feature flag).

namespace JSC {
class JSValue;
}

namespace kiv {

namespace Host {
class GlobalObject;
}

namespace CrashTesting {
// The object with its eight functions, in their fixed order.
JSC::JSValue create(Host::GlobalObject* global);
// Hands `create` to the internal testing module's binding table (start-up, once).
void install();
}

}
