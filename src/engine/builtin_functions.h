#pragma once
// The runtime's built-in functions written in script (source units under src/builtins, listed by
// src/builtins/modules.txt): the build combines them into one text the program carries, and each
// VM's registry compiles a function on first use into an engine executable that all global objects
// of that VM share (held weakly: the collector may free it, and the next use compiles it again),
// then links it per global object. `@name` in their text reaches the private names of the built-in
// names table. Engine-facing (needs engine_pch.h).

#include <array>
#include <memory>

#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WeakHandleOwner.h>

#include "builtin_functions.generated.h"
#include "engine/builtin_names.h"

namespace JSC {
class JSFunction;
class UnlinkedFunctionExecutable;
}  // namespace JSC

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::builtins {

// One function of the combined text, as the build wrote it.
struct BuiltinFunctionRecord {
    BuiltinModuleId module;
    int32_t start;  // offsets into the combined text; the range ends with the function's newline
    int32_t end;
    bool is_private;     // private implementation visibility (hidden from stack traces)
    bool private_within;  // and the functions inside it too
    bool constructible;  // `new` works on it
    bool inline_always;
    const char* executable_name;  // "get readable", "require"...; null: the empty name
    // Internal modules: the private name it is installed under in every global object.
    const JSC::Identifier& (BuiltinNamesTable::*private_name)() const;
    const char* name;  // as written in its source unit
};

struct BuiltinModuleRecord {
    const char* name;
    uint16_t first;  // its first function
    uint16_t count;
    bool internal;  // its functions are private globals of every global object
};

extern const char builtin_source_text[];
extern const unsigned builtin_source_length;
extern const BuiltinFunctionRecord builtin_function_records[builtin_function_count];
extern const BuiltinModuleRecord builtin_module_records[builtin_module_count];

// Per VM, made with the VM's client data; only used on the VM's thread.
class BuiltinFunctionRegistry final : public JSC::WeakHandleOwner {
public:
    explicit BuiltinFunctionRegistry(JSC::VM& vm);
    ~BuiltinFunctionRegistry() final;

    // The function's unlinked executable, compiled now when no live one is held; null when the new
    // handle is not live.
    JSC::UnlinkedFunctionExecutable* executable(BuiltinFunctionId id);
    // The executable linked for the VM (no intrinsic); null as above.
    JSC::FunctionExecutable* link(BuiltinFunctionId id);
    const JSC::SourceCode& source(BuiltinFunctionId id) const { return m_entries[static_cast<unsigned>(id)].source; }

private:
    struct Entry {
        JSC::SourceCode source;
        JSC::Weak<JSC::UnlinkedFunctionExecutable> executable;
    };

    JSC::VM& m_vm;
    std::array<Entry, builtin_function_count> m_entries;
};

// The registry of the VM's client data; a VM without the runtime's client data is a program error.
BuiltinFunctionRegistry& registry_of(JSC::VM& vm);

// The code generator body shared by every function's generator.
JSC::FunctionExecutable* link_builtin_function(JSC::VM& vm, BuiltinFunctionId id);

// A new function object of `global` for the built-in function; null with an exception pending when
// it could not be compiled (a fault of the build).
JSC::JSFunction* create_builtin_function(JSC::JSGlobalObject* global, BuiltinFunctionId id);

// Global-object set-up: the functions of the internal modules under their private names, and the
// private `inherits` (read-only, not deletable).
void install_builtin_globals(Host::GlobalObject* global);

// The kinds of `inherits`, by their rows in inherits_kinds.def.
enum class InheritsKind : uint8_t {
#define KIV_INHERITS_KIND(name, class_name) name,
#include "engine/inherits_kinds.def"
#undef KIV_INHERITS_KIND
};

// `inherits(kind, value)`: whether `value` is a native object of the kind (a row of
// inherits_kinds.def: Blob, the stream classes, an array buffer; or of a class derived from it).
JSC::EncodedJSValue jsFunctionInherits(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// Start-up registration of what is made from built-in functions: `Kiv.peek` and the stylize
// functions of custom inspect calls.
void register_builtin_function_members();

}  // namespace kiv::builtins
