#pragma once
// ES modules whose exports are script values instead of parsed text (built-in modules, plugin results
// with an `exports` object, module mocks, CommonJS modules seen from ES modules, and any loader result
// of object or default exports). The fetch
// hook answers with a `SyntheticModuleSource` cell instead of a JSSourceCode; the module loader's
// parse step of the global object, replaced once per global here, turns that cell into an engine module
// record whose export bindings hold the values, and hands everything else to the engine's own parse
// step. Also: overriding the export bindings of a module that is already loaded. Engine-facing.

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/WriteBarrier.h>
#include <wtf/Vector.h>

#include "engine/lazy_values.h"
#include "engine/variable_sized_cell.h"

namespace JSC {
class AbstractModuleRecord;
}

namespace kiv::synthetic {

// How the export names come from the value.
enum class SyntheticExports : uint8_t {
    // Every own string-keyed property under its own name; `default` only when the object has one.
    own_properties = 0,
    // The value is the default export, and every own property but `default` also a named export (a
    // value that is not an object, or an array, gives the default export only).
    object_with_default = 1,
    // The default export only.
    default_only = 2,
    // Names and values given as two lists (a native module generator's output).
    listed = 3,
};

class SyntheticModuleSource final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    // A source for the fetch promise of `global`'s module loader; installs the parse step on first use.
    static SyntheticModuleSource* create(JSC::JSGlobalObject* global, JSC::JSValue value, SyntheticExports mode);
    // Exports named by `names` with the values of `values`, pairwise (mode `listed`); null with an
    // exception pending.
    static SyntheticModuleSource* create(JSC::JSGlobalObject* global, const WTF::Vector<JSC::Identifier, 4>& names, const JSC::MarkedArgumentBuffer& values);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::JSValue value() const { return m_value.get(); }
    SyntheticExports mode() const { return m_mode; }

private:
    SyntheticModuleSource(JSC::VM& vm, JSC::Structure* structure, SyntheticExports mode)
        : Base(vm, structure)
        , m_mode(mode)
    {
    }

    JSC::WriteBarrier<JSC::Unknown> m_value;
    SyntheticExports m_mode;
};

// Lazy value slot of the global object holding the sources' structure; its creation also installs
// the parse step in the global's module loader, so each global does both once.
inline constexpr unsigned synthetic_source_structure_slot = lazy_value::synthetic_source_structure;

// Registers the slot's initializer; once, at start-up.
void register_synthetic_modules();

// Writes `value` into the binding behind the export `name` of `record` (following re-exports);
// false when the module has no such export. Readers of the namespace see the new value at once.
bool override_export(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, const JSC::Identifier& name, JSC::JSValue value);

}  // namespace kiv::synthetic
