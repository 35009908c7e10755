#pragma once
// Weak references the runtime core holds to script objects (the HTTP client remembers responses
// without keeping them alive): create, read, clear and free. Script thread only.

#include "engine/strong.h"

namespace kiv {

struct WeakRefHandle {
    WeakRef* weak = nullptr;
};

// A value that is not an object gives a handle that points to nothing.
WeakRefHandle* weakRefCreate(JSC::JSGlobalObject* global, EncodedJSValue value, WeakRefType kind, void* context);
// The target while it lives; empty once it was collected or the handle was cleared.
EncodedJSValue weakRefGet(const WeakRefHandle* handle);
// Releases the weak reference; a second clear finds nothing to do.
void weakRefClear(WeakRefHandle* handle);
void weakRefDestroy(WeakRefHandle* handle);

}  // namespace kiv
