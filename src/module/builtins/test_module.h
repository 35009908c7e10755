#pragma once
// kiv:test: the module object test files import (also `require("kiv:test")` through `Kiv.jest`),
// built once per global object by the test runner's script module (internal:test/runner), which
// `kiv test` drives (cli/test_command.cpp) through the same exports. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// Registers the module's generator and `Kiv.jest` (start-up).
void register_kiv_test();

// The exports of internal:test/runner (`begin`, `run`, `onUnhandledError`, ...); the empty value with
// an exception pending when it cannot load.
JSC::JSValue test_runner_exports(Host::GlobalObject* global);

}  // namespace kiv::builtins
