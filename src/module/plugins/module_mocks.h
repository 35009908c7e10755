#pragma once
// Module mocks: `mock.module(specifier, factory)` (also `vi.mock`) replaces a module by the object a
// factory builds, for later imports and requires (an entry of the virtual module table) and, for a
// module already loaded, in place (the ES module's export bindings, a CommonJS module's `exports`).
// The factory runs at most once per mock. Engine-facing.

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/WriteBarrier.h>

#include "engine/variable_sized_cell.h"

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace plugins {

class ModuleMock final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static ModuleMock* create(Host::GlobalObject* global, JSC::JSObject* factory);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // The factory's object, running the factory the first time; the empty value with an exception
    // pending when it throws or answers with no object. A factory that failed once fails again with
    // the same error on every later load (it is not run a second time).
    JSC::JSValue run_once(Host::GlobalObject* global);

private:
    ModuleMock(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    // The factory until it ran, then its object (or, after a failure, the error it raised).
    JSC::WriteBarrier<JSC::Unknown> m_value;
    bool m_ran = false;
    bool m_failed = false;
};

// The host function behind `mock.module` and `vi.mock` (length 2), for the test module to place.
JSC::JSObject* create_mock_module_function(Host::GlobalObject* global);

// `ModuleLoader::resolve_for_mock`: `specifier` resolved as an ES import from `importer`'s folder;
// the path string, or the empty value with an exception pending.
JSC::JSValue resolve_for_mock(Host::GlobalObject* global, JSC::JSValue specifier, const WTF::String& importer);

// Removes `id` from the global object's CommonJS module map (the map `require.cache` presents).
void forget_required_module(Host::GlobalObject* global, const WTF::String& id);

// Removes `id` from the global object's CommonJS module map and the engine's module registry, so that
// the next load takes a virtual module registered under it.
void forget_loaded_module(Host::GlobalObject* global, const WTF::String& id);

}  // namespace plugins
}  // namespace kiv
