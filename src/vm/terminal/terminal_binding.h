#pragma once
// The terminal queries of node:tty and process.stdin (`@lazy(terminal_binding)`): `isatty(fd)`,
// `setRawMode(fd, enabled)` (0 or the errno value; the settings from before the first switch come
// back at exit) and `getWindowSize(fd)` ([columns, rows], or the errno value). Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::terminal_binding {

JSC::JSValue create_terminal_binding(Host::GlobalObject* global);

}  // namespace kiv::terminal_binding
