/*
 * Gives script bindings a collector-managed cell with a fixed set of slots; create allocates it,
 * and visitChildrenImpl reports the slots during marking.
 */
#include "node/binding_cells.h"

#include <JavaScriptCore/JSCInlines.h>

namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace kiv::node {

const JSC::ClassInfo BindingCells::s_info = { "BindingCells"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(BindingCells) };

BindingCells* BindingCells::create(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    // The prototype is null, as the cell serves as storage.
    JSC::Structure* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    auto* cell = new (NotNull, JSC::allocateCell<BindingCells>(vm)) BindingCells(vm, structure);
    cell->finishCreation(vm);
    return cell;
}

template<typename Visitor>
void BindingCells::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<BindingCells*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // Without this visit, a cell referenced only from a slot could be collected while still in
    // use.
    for (auto& slot : self->m_cells)
        visitor.append(slot);
}
DEFINE_VISIT_CHILDREN(BindingCells);

}  // namespace kiv::node
