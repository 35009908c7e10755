// `process.binding(name)`, the legacy door to Node's internal bindings: the node area answers the
// names it builds through `Process::binding_lookup`; every other name gets a plain Error.

#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "vm/process/process_internal.h"
#include "vm/process/process_object.h"

namespace kiv {

JSC::JSValue (*Process::binding_lookup)(Host::GlobalObject* global, const WTF::String& name) = nullptr;

namespace process_detail {

namespace {

JSC_DEFINE_HOST_FUNCTION(processBinding, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String name = frame->argument(0).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    auto* global = JSC::jsDynamicCast<Host::GlobalObject*>(lexical);
    if (!global)
        global = Host::mainGlobalObject();
    static thread_local bool warned = false;
    if (!warned && global && Process::pending_deprecation(global)) {
        warned = true;
        Process::emit_warning(global, "process.binding() is deprecated. Please use public APIs instead.", "DeprecationWarning", "DEP0111");
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (Process::binding_lookup && global) {
        JSC::JSValue binding = Process::binding_lookup(global, name);
        RETURN_IF_EXCEPTION(scope, {});
        if (binding)
            return JSC::JSValue::encode(binding);
    }
    JSC::throwException(lexical, scope, JSC::createError(lexical, makeString("process.binding('"_s, name,
        "') is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample."_s)));
    return {};
}

// `process._linkedBinding(name)`: the bindings an embedder linked into the executable; this one
// links none, so every name fails as an unknown one does in node.
JSC_DEFINE_HOST_FUNCTION(processLinkedBinding, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue argument = frame->argument(0);
    // String(name): a symbol names itself too.
    WTF::String name = argument.isSymbol() ? JSC::asSymbol(argument)->descriptiveString() : argument.toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    return Host::throwErrorWithCode(lexical, scope, ErrorCode::ERR_INVALID_MODULE, makeString("No such binding was linked: "_s, name));
}

}  // namespace

void install_binding_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "binding", 1, processBinding);
    put_function(vm, global, process, "_linkedBinding", 1, processLinkedBinding);
}

}  // namespace process_detail

}  // namespace kiv
