#pragma once
// A record of cells a binding keeps per global object (its classes' structures and constructors,
// binding objects), held in one lazy value slot and traced by the collector. Engine-facing.

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/WriteBarrier.h>

namespace kiv::node {

class BindingCells final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned capacity = 8;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    static BindingCells* create(JSC::VM& vm, JSC::JSGlobalObject* global);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Null until set.
    JSC::JSCell* get(unsigned index) const { return m_cells[index].get(); }
    void set(JSC::VM& vm, unsigned index, JSC::JSCell* cell) { m_cells[index].set(vm, this, cell); }

private:
    BindingCells(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    JSC::WriteBarrier<JSC::JSCell> m_cells[capacity];
};

}  // namespace kiv::node
