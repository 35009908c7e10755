#pragma once
// The framework router as scripts reach it: the testing module's `frameworkRouterInternals`
// natives (the route-pattern parser and the router record behind `FrameworkFileSystemRouter`),
// and the router style read from a script value. Engine-facing.

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::devserver {

enum class RouterStyle : unsigned char;

// "nextjs-pages", "nextjs-app-ui", "nextjs-app-routes" exactly, or a function; false with an
// Error thrown for anything else.
bool router_style_from_js(JSC::JSGlobalObject* global, JSC::JSValue value, RouterStyle& out);

// { parseRoutePattern, createRouter, match, toJSON }: a new object per call.
JSC::JSValue create_framework_router_natives(Host::GlobalObject* global);

}
