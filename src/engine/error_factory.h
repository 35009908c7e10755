#pragma once
// The error factory of the built-in modules: `@makeErrorWithCode(code, a1, a2, a3)` turns its
// arguments into the message that belongs to the code and returns a new error of that code (class,
// `name` and `code` from error_codes.def). Built-in script code decides whether to throw it, reject
// with it or hand it to a callback. Engine-facing (needs engine_pch.h).

#include "engine/js_value.h"

namespace kiv::Host {

class GlobalObject;

// makeErrorWithCode(code, a1?, a2?, a3?): the error, or the empty value with an exception pending
// (no arguments, a conversion that threw, or ERR_INVALID_MIME_SYNTAX, which the factory throws).
JSC::EncodedJSValue jsFunctionMakeErrorWithCode(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// Installs the error functions of built-in script code as private globals of `global` (read-only,
// not deletable): `@makeErrorWithCode` and `@makeAbortError`. Needs the VM's built-in names.
void install_error_factory_globals(GlobalObject* global);

}  // namespace kiv::Host
