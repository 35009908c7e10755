#pragma once
// The runtime's namespace object `Kiv`: one fixed table of 113 members (name, kind, declared
// argument count) whose natives the owning subsystems register at start-up. Function rows become
// host functions; lazy rows make their value on first read (or are replaced by an assignment) and
// keep it as a plain data property. A row whose native was never registered is absent from the
// object. Engine-facing.

#include <span>
#include <string_view>

#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv::Host {

enum class KivRowKind : uint8_t {
    Function,               // enumerable, not deletable
    HiddenFunction,         // not enumerable
    BuiltinScriptFunction,  // a built-in script; deletable
    Lazy,
    LazyReadOnly,
    LazyHidden,
    LazyReadOnlyHidden,
    Accessor,
};

struct KivRow {
    std::string_view name;
    KivRowKind kind;
    uint8_t length;  // of the function; 0 for properties
};

// The table, in its order.
std::span<const KivRow> kiv_rows();

// A host function of a function row (what JSC_DEFINE_HOST_FUNCTION defines).
using KivNativeFunction = JSC::EncodedJSValue (*)(JSC::JSGlobalObject*, JSC::CallFrame*);

// Makes the value of a lazy row for one global object.
using KivLazyCallback = JSC::JSValue (*)(GlobalObject* global, JSC::JSObject* kiv);

// Start-up registrations, before the first global object is made; the name must be a row of the
// matching kind (a mismatch is a fatal error: it is a mistake of the program).
void register_kiv_function(std::string_view name, KivNativeFunction function);
void register_kiv_lazy(std::string_view name, KivLazyCallback callback);
void register_kiv_accessor(std::string_view name, JSC::GetValueFunc getter, JSC::PutValueFunc setter);

// Registers the global `Kiv` (made on first read) and the members this layer provides itself.
void register_kiv_namespace();

// Builds the namespace object of a global object from the table.
JSC::JSObject* createKivObject(GlobalObject* global);

// The lazy value slot of the namespace object.
inline constexpr unsigned kiv_object_value_id = lazy_value::kiv_object;

}  // namespace kiv::Host
