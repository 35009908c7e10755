#pragma once
// kiv:test: the module object test files import (also `require("kiv:test")` through `Kiv.jest`),
// built once per global object by the test runner's script module (internal:test/runner), which
// `kiv test` drives (cli/test_command.cpp) through the same exports. Engine-facing.

#include <cstdint>
#include <string_view>

#include <JavaScriptCore/JSCJSValue.h>

namespace JSC {
class JSGlobalObject;
}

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

namespace kiv::expect_static {
// The promise mode in the low two bits of an expectation's flag byte: 1 resolvesTo, 2 rejectsTo.
// Throws "expect.{step}: already called expect.{mode} on this chain" unless an exception is
// pending; any other mode is a fault of the caller.
void throw_promise_mode_conflict(JSC::JSGlobalObject* global, uint8_t flags, std::string_view step);
}  // namespace kiv::expect_static
