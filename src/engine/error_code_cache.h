#pragma once
// Errors by code for the bindings: the per-global cache of one prototype and structure per code,
// and the creators and thrower every Node-style error ends in. Engine-facing (needs engine_pch.h).

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/WriteBarrier.h>

#include "engine/error_codes.h"
#include "engine/lazy_values.h"
#include "engine/variable_sized_cell.h"

namespace kiv::Host {

class GlobalObject;

// The global object's lazy value that holds its cache (made on the first error by code there).
inline constexpr unsigned error_code_cache_value_id = lazy_value::error_code_cache;

class ErrorCodeCache final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    // Too large for the plain-object space (one slot per code); nothing to destroy.
    KIV_VARIABLE_SIZED_CELL

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global);
    static ErrorCodeCache* create(JSC::VM& vm, JSC::Structure* structure);
    // The global object's cache, made on first use.
    static ErrorCodeCache* ensure(GlobalObject* global);

    // An error instance of the code's structure (built on the code's first use in this global), made
    // at the current frame; an exception raised meanwhile (message conversion, `cause` read) is
    // cleared unless it is the termination exception and its value returned instead.
    static JSC::JSValue createError(JSC::VM& vm, GlobalObject* global, ErrorCode code, JSC::JSValue message, JSC::JSValue options);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

private:
    ErrorCodeCache(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    JSC::WriteBarrier<JSC::Structure> m_structures[error_code_count];
};

// A new error structure over a new prototype that carries `name`, `code` and `toString`; nothing is
// cached.
JSC::Structure* createErrorStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::ErrorType type, const WTF::String& name, const WTF::String& code);

// The global object errors are made in: `global` when it is the runtime's own, else the calling
// thread's default runtime global object of the same VM; null when there is none.
GlobalObject* errorGlobalObject(JSC::JSGlobalObject* global);

// A null or empty message gives the own `message` "".
JSC::JSValue createErrorWithCode(JSC::VM& vm, GlobalObject* global, ErrorCode code, const WTF::String& message);
// Any global object. Without a runtime global object on the thread the error is made in `global`
// itself with a structure of its own.
JSC::JSValue createError(JSC::JSGlobalObject* global, ErrorCode code, const WTF::String& message);
// Throws through the caller's scope: an engine exception object unchanged, any other value wrapped.
void throwError(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue error);
// createError, then throws it; returns the empty value.
JSC::EncodedJSValue throwErrorWithCode(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ErrorCode code, const WTF::String& message);

}  // namespace kiv::Host
