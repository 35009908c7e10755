#pragma once
// The runner scripts of bundler plugins (set-up, load, resolve, end callbacks, configured plugins),
// made once per global object from their embedded text. Engine-facing; internal to the plugins area.

#include <JavaScriptCore/JSCJSValue.h>

namespace JSC {
class JSObject;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace plugins {

enum class BundlerRunner : uint8_t { setup, load, resolve, end_callbacks, configured_plugins };

// The object holding the five runners of `global` (made on first use); null with an exception pending
// when they cannot be made.
JSC::JSObject* bundler_runners(Host::GlobalObject* global);
// One runner; the empty value with an exception pending, undefined when there is none.
JSC::JSValue bundler_runner(Host::GlobalObject* global, BundlerRunner which);

}  // namespace plugins
}  // namespace kiv
