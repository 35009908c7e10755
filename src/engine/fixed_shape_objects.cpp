/*
 * Splits the making of same-shaped objects into a structure built from names and objects filled by
 * slot number. Values carry no names, so they must come in the order and number of the names given
 * to the structure.
 */
#include "engine/fixed_shape_objects.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StructureCache.h>

#include "engine/global_object.h"

namespace kiv {

JSC::Structure* fixed_shape_structure(Host::GlobalObject* global, JSC::VM& vm, std::initializer_list<WTF::ASCIILiteral> names)
{
    JSC::Structure* structure = global->structureCache().emptyObjectStructureForPrototype(global, global->objectPrototype(), names.size());
    JSC::PropertyOffset expected = 0;
    for (WTF::ASCIILiteral name : names) {
        JSC::PropertyOffset offset;
        JSC::Identifier identifier = JSC::Identifier::fromString(vm, name);
        // An existing transition is tried first, so asking again for the same names can arrive at
        // the same structure.
        JSC::Structure* next = JSC::Structure::addPropertyTransitionToExistingStructure(structure, identifier, 0, offset);
        structure = next ? next : JSC::Structure::addPropertyTransition(vm, structure, identifier, 0, offset);
        // The objects are filled by slot number.
        RELEASE_ASSERT(offset == expected++);
    }
    return structure;
}

// For names {a, b}, the first value goes to slot 0 (a) and the second to slot 1 (b). The count is
// not checked here.
JSC::JSObject* fixed_shape_object(JSC::VM& vm, JSC::Structure* structure, std::initializer_list<JSC::JSValue> values)
{
    JSC::JSObject* object = JSC::constructEmptyObject(vm, structure);
    JSC::PropertyOffset slot = 0;
    for (JSC::JSValue value : values)
        object->putDirectOffset(vm, slot++, value);
    return object;
}

}  // namespace kiv
