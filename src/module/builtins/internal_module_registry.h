#pragma once
// The internal module registry of a global object: one slot per built-in module the runtime builds
// itself, numbered by the build from src/builtins/module_registry.txt (builtin_modules.generated.h:
// `module_id::node_fs`, ...): ids below first_native_id for modules written in script (compiled from
// text embedded in the program, in the engine's built-in dialect) and the rest for native modules
// whose exports a generator makes. A slot keeps the module's exports value for the life of the
// global object; undefined means not loaded. Built-in script gets a module with
// `@createInternalModuleById(N)`, which answers the stored value or builds and stores it (this
// engine has no `@getInternalField` to read a slot, and an unknown `@name` crashes its lexer);
// native callers use `require_id`. Engine-facing.

#include <bitset>
#include <string_view>

#include <JavaScriptCore/JSInternalFieldObjectImpl.h>
#include <JavaScriptCore/ArgList.h>
#include <wtf/Vector.h>

#include "builtin_modules.generated.h"
#include "engine/lazy_values.h"
#include "engine/variable_sized_cell.h"

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// The global object's lazy value slot of the registry.
inline constexpr unsigned registry_value_id = lazy_value::internal_module_registry;

class InternalModuleRegistry final : public JSC::JSInternalFieldObjectImpl<module_count> {
public:
    using Base = JSC::JSInternalFieldObjectImpl<module_count>;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global);
    static InternalModuleRegistry* create(JSC::VM& vm, JSC::Structure* structure);

    // The stored exports value of `id`, or undefined when the slot is not loaded.
    JSC::JSValue slot(unsigned id) const { return internalField(id).get(); }
    void store(JSC::VM& vm, unsigned id, JSC::JSValue value) { internalField(id).set(vm, this, value); }

    // The modules being built right now, so that a require cycle between built-in modules is an
    // error instead of a second copy of the module.
    std::bitset<module_count> loading;

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

private:
    InternalModuleRegistry(JSC::VM& vm, JSC::Structure* structure);
    void finishCreation(JSC::VM& vm);
};

// A native module's generator: appends export names and values pairwise, `default` first. The module
// key is empty when the registry asks.
using NativeModuleGenerator = void (*)(JSC::JSGlobalObject* global, const JSC::Identifier& module_key,
    WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values);

// Start-up registration of the generator of native module `id` (first_native_id and up), before the
// first global object; the owners of a native module's content (node:module, ...) register theirs here.
void register_native_module(unsigned id, NativeModuleGenerator generator);
// The generator of `id`, or null when the module is not available in this build.
NativeModuleGenerator native_module_generator(unsigned id);

// The global object's registry, made on first use.
InternalModuleRegistry* registry_of(Host::GlobalObject* global);

// Builds the exports value of module `id` without looking at or storing into its slot; the empty value
// with an exception pending on failure. `id` must be below module_count.
JSC::JSValue createInternalModuleById(Host::GlobalObject* global, JSC::VM& vm, unsigned id);

// Whether module `id` can be built: it has a script text or a registered native generator.
bool module_available(unsigned id);

// The requireId protocol: the stored value, else build, store (unless an exception is pending) and
// return it; the empty value with the exception pending on failure. A module required again while
// it is being built (a cycle) throws.
JSC::JSValue require_id(Host::GlobalObject* global, unsigned id);

// Runs a native generator for the ES module fetch hook: its names and values, or false with an
// exception pending.
bool run_native_generator(Host::GlobalObject* global, unsigned id, const JSC::Identifier& module_key,
    WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values);

// The cell a built-in module exports under `name` (a class the module makes), or null with the
// exception pending when the module's load threw (a program may have taken away what the load
// uses, or the stack may be nearly full). A module that loads without the export is a fault of the
// build and stops the process.
JSC::JSCell* required_export_cell(Host::GlobalObject* global, std::string_view module, const char* name);

// The registry id of a module name in the registry ("node:fs", "kiv:jsc", "internal:errors", "ws"...),
// or -1.
int registry_id_of(std::string_view name);
// The module name of registry id `id`.
std::string_view registry_name(unsigned id);

// Installs `@internalModuleRegistry`, `@createInternalModuleById` and `@lazy` as private globals of
// `global` (once; before built-in script code is compiled in it).
void ensure_private_globals(Host::GlobalObject* global);

// Start-up registration of the registry's lazy values and of the native generators of this area.
void register_internal_module_registry();

}  // namespace kiv::builtins
