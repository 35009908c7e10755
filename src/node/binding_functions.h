#pragma once
// Host functions on the plain objects that built-in bindings hand to script. Engine-facing.

#include <span>

#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSObject.h>

namespace kiv::node {

// A plain data property holding a new host function of that name and length.
inline void put_binding_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* binding, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    binding->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
}

// One row of a binding's table of host functions.
struct BindingFunction {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction function;
};

// Every row of `rows` as a property of `object` with `attributes`.
inline void put_binding_functions(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, std::span<const BindingFunction> rows,
    unsigned attributes = 0)
{
    for (const BindingFunction& row : rows)
        object->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public), attributes);
}

}  // namespace kiv::node
