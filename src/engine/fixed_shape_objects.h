#pragma once
// Plain objects of one fixed shape, made often by native code: the structure is built once (and
// kept in a lazy value of the global object), each object is filled by direct slot stores.

#include <initializer_list>

#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/text/ASCIILiteral.h>

namespace JSC {
class JSObject;
class Structure;
class VM;
}  // namespace JSC

namespace kiv {

namespace Host {
class GlobalObject;
}

// A structure under Object.prototype with exactly these properties, in this order, in inline
// slots 0..n-1 (the engine's existing transitions are reused).
JSC::Structure* fixed_shape_structure(Host::GlobalObject* global, JSC::VM& vm, std::initializer_list<WTF::ASCIILiteral> names);

// A new object of `structure` whose slots hold `values` in order.
JSC::JSObject* fixed_shape_object(JSC::VM& vm, JSC::Structure* structure, std::initializer_list<JSC::JSValue> values);

}  // namespace kiv
