#pragma once
// References (`napi_ref`), wraps, finalizers and externals: what ties native memory to the life of
// script objects. Finalizers of collected objects never run inside the collector: they are queued
// on the environment and run on a later turn of the event loop.

#include <JavaScriptCore/Weak.h>

#include "napi/napi_env.h"

namespace kiv::napi {

// A script object carrying a native pointer (napi_create_external), and the holder of a wrap's
// reference or of a type tag on another object (then without finalizer).
class NapiExternal final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }
    static NapiExternal* create(NapiEnv* env, void* data, napi_finalize finalize, void* hint);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;

    void* data = nullptr;
    napi_finalize finalize = nullptr;
    void* hint = nullptr;
    NapiEnv* env = nullptr;
    napi_type_tag tag {};

private:
    NapiExternal(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
    ~NapiExternal();
};

struct Reference {
    enum class Ownership : uint8_t { kept_by_addon, deleted_on_finalize };

    NapiEnv* env = nullptr;
    JSC::Weak<JSC::JSCell> weak;
    JSC::Strong<JSC::Unknown> strong;
    // Values that are not cells (experimental addons only) are held here while counted.
    napi_finalize finalize = nullptr;
    void* hint = nullptr;
    void* native = nullptr;
    std::list<BoundFinalizer>::iterator bound;
    bool has_bound = false;
    bool eternal = false;
    // The record of napi_wrap, held by the object's wrap holder.
    bool is_wrap = false;
    Ownership ownership = Ownership::kept_by_addon;
    uint32_t count = 0;

    static Reference* create(NapiEnv* env, JSC::JSValue value, uint32_t count, Ownership ownership, napi_finalize finalize, void* native, void* hint);
    // The referenced value, or the empty value once it was collected.
    JSC::JSValue value() const;
    void destroy();
};

}  // namespace kiv::napi
