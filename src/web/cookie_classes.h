#pragma once
// Kiv.Cookie and Kiv.CookieMap, and the binding through which the server's script half makes,
// copies and writes out a request's cookie map. Engine-facing (needs engine_pch.h).

#include "engine/global_object.h"

namespace kiv::web {

void install_cookie_classes();

// { fromHeader(text), copy(map), setCookieHeaders(map) }.
JSC::JSValue create_cookie_binding(Host::GlobalObject* global);

}  // namespace kiv::web
