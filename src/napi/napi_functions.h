#pragma once
// The script functions behind addon callbacks (NapiClass: plain functions and classes alike), the
// record a callback receives, and property definition from descriptors (shared by
// napi_define_properties and napi_define_class).

#include <JavaScriptCore/InternalFunction.h>

#include "napi/napi_env.h"

namespace kiv::napi {

class NapiClass final : public JSC::InternalFunction {
public:
    using Base = JSC::InternalFunction;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return subspace(vm);
    }
    static JSC::GCClient::IsoSubspace* subspace(JSC::VM& vm);
    DECLARE_INFO;

    // A function named `name` calling `callback`; it has a `prototype` whose `constructor` is it.
    static NapiClass* create(NapiEnv* env, const WTF::String& name, napi_callback callback, void* data);

    NapiEnv* env;
    napi_callback callback;
    void* data;

private:
    NapiClass(JSC::VM& vm, JSC::Structure* structure, NapiEnv* env, napi_callback callback, void* data);
};

struct CallbackInfo {
    JSC::CallFrame* frame;
    void* data;
    JSC::JSValue this_value;
    JSC::JSValue new_target;
    bool constructing;
};

// Defines one property on `target` from a descriptor; leaves an exception pending on failure.
void define_property(NapiEnv* env, JSC::JSObject* target, const napi_property_descriptor& descriptor);

}  // namespace kiv::napi
