#pragma once
// Host functions on the plain objects that built-in bindings hand to script. Engine-facing.

#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSObject.h>

namespace kiv::node {

// A plain data property holding a new host function of that name and length.
inline void put_binding_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* binding, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    binding->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::node
