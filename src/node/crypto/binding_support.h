#pragma once
// What the crypto bindings share at the script boundary: reading byte arguments, the library's
// queued error as node shows it, and ArrayBuffers over native byte vectors. Engine-facing.

#include <cstdint>
#include <vector>

#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/ThrowScope.h>

#include "buffer/encodings.h"
#include "engine/global_object.h"

namespace JSC {
class JSArrayBuffer;
class JSObject;
}

namespace kiv::node_crypto {

// The bytes of a string in a Buffer encoding, or of a view or ArrayBuffer, borrowed or copied
// into the caller's storage. A detached buffer gives no bytes.
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool detached = false;
};

Encoding::Code encoding_of(JSC::JSGlobalObject* global, JSC::JSValue value, Encoding::Code fallback);
bool read_bytes(JSC::JSGlobalObject* global, JSC::JSValue value, JSC::JSValue encoding, std::vector<uint8_t>& storage, Bytes& out);
// A copy of a byte argument; copies of strings are wiped once moved.
bool copy_argument(JSC::JSGlobalObject* global, JSC::JSValue value, std::vector<uint8_t>& into);

// The library's error `code` as node shows it (crypto_error.h's error; `fallback` is the message
// when the code is 0).
JSC::JSObject* library_error_of(JSC::JSGlobalObject* global, uint32_t code, const char* fallback);
// The same for the thread's oldest queued error; the queue is cleared.
JSC::JSObject* library_error(JSC::JSGlobalObject* global, const char* fallback);
JSC::EncodedJSValue throw_library_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const char* fallback);

JSC::JSArrayBuffer* array_buffer_of(JSC::JSGlobalObject* global, std::vector<uint8_t>&& bytes);

// The structure of the native handle class `Handle` (a prototype-less object), made once per
// global object in its lazy value `slot` and registered on first use.
template<typename Handle, unsigned slot>
JSC::Structure* handle_structure_in_slot(JSC::JSGlobalObject* lexical)
{
    static const bool registered = [] {
        Host::register_lazy_value(slot, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::Structure::create(vm, owner, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, Handle::StructureFlags), Handle::info());
        });
        return true;
    }();
    (void)registered;
    return JSC::jsCast<JSC::Structure*>(Host::defaultGlobalObject(lexical)->lazyValue(slot));
}

void put_function(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function);

}  // namespace kiv::node_crypto
