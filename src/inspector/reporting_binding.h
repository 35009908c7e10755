#pragma once
// The built-in binding `inspector_reporting`: how the test runner and the development server, both
// script, reach the TestReporter and KivFrontendDevServer domains. Its functions do nothing while
// their domain is disabled, so callers ask `*Enabled()` first only to skip building arguments.
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::inspector {

JSC::JSValue create_reporting_binding(Host::GlobalObject* global);

}  // namespace kiv::inspector
