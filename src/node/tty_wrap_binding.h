#pragma once
// process.binding('tty_wrap'): `isTTY(fd)` and the `TTY` class (named TTYWrap), whose instances
// stand for one terminal descriptor and read its window size or switch its mode. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node {

// A new binding object (and class) on every call.
JSC::JSValue create_tty_wrap_binding(Host::GlobalObject* global);

}  // namespace kiv::node
