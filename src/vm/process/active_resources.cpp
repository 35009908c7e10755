// process.getActiveResourcesInfo, _getActiveHandles and _getActiveRequests: what keeps the loop
// alive, listed as node does (handles in the order they opened, then one 'Timeout' per referenced
// timer and one 'Immediate' per referenced immediate), pending requests first. Sockets, servers,
// child processes and fs requests live in script: their modules push a lister onto the registry's
// `handles` or `requests` array, a function returning a flat array of (object, type name) pairs.

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "vm/process/process_internal.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// Returns the same registry on every call once it is made, creating it on first use. The result is
// null when the process state is absent or an array could not be created, and callers must check
// for that.
JSC::JSObject* registry_of(Host::GlobalObject* global)
{
    // The state comes with the process object.
    Process::get(global);
    JSC::JSArray* state = state_of(global);
    if (!state)
        return nullptr;
    JSC::JSValue value = state_get(state, ActiveHandles);
    if (value.isObject())
        return JSC::asObject(value);
    JSC::VM& vm = global->vm();
    // Without a prototype, a lookup on the registry finds its own properties and nothing inherited
    // from Object.prototype.
    JSC::JSObject* registry = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    JSC::JSArray* handles = JSC::constructEmptyArray(global, nullptr, 0);
    JSC::JSArray* requests = JSC::constructEmptyArray(global, nullptr, 0);
    // Checked before anything is stored, so a half-made registry never reaches the state and a
    // later call can try again.
    if (!handles || !requests)
        return nullptr;
    registry->putDirect(vm, identifier(vm, "handles"), handles);
    registry->putDirect(vm, identifier(vm, "requests"), requests);
    // Storing it is what makes listers pushed by a module visible to the later native reads.
    state_set(vm, state, ActiveHandles, registry);
    return registry;
}

// The (object, type) pairs the modules' listers of `kind` ("handles" or "requests") report, one
// lister after the other.
JSC::JSArray* listed(JSC::JSGlobalObject* lexical, std::string_view kind)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* pairs = JSC::constructEmptyArray(lexical, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, nullptr);
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSObject* registry = global ? registry_of(global) : nullptr;
    // getDirect reads the stored property without running a getter. A missing registry, or a
    // property that no longer holds an array, counts as no listers.
    auto* listers = registry ? JSC::jsDynamicCast<JSC::JSArray*>(registry->getDirect(vm, identifier(vm, kind))) : nullptr;
    // The count is taken before any lister runs, so one that is added during this pass waits for
    // the next. If a lister shortens the array, the missing entries read as undefined and are
    // skipped below.
    unsigned count = listers ? listers->length() : 0;
    for (unsigned i = 0; i < count; i++) {
        JSC::JSValue lister = listers->getIndex(lexical, i);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (!lister.isCallable())
            continue;
        auto call_data = JSC::getCallData(lister);
        JSC::MarkedArgumentBuffer arguments;
        JSC::JSValue result = JSC::call(lexical, lister, call_data, JSC::jsUndefined(), arguments);
        RETURN_IF_EXCEPTION(scope, nullptr);
        // A lister that returns something other than an array contributes nothing, while one that
        // throws ends the whole listing.
        auto* listed = JSC::jsDynamicCast<JSC::JSArray*>(result);
        unsigned length = listed ? listed->length() : 0;
        // The results are joined flat: [a, "X"] and [b, "Y", c, "Z"] become [a, "X", b, "Y", c,
        // "Z"]. Callers tell objects from type names by even and odd index, so each lister must
        // return an even number of elements or the pairs after it shift.
        for (unsigned j = 0; j < length; j++) {
            JSC::JSValue value = listed->getIndex(lexical, j);
            RETURN_IF_EXCEPTION(scope, nullptr);
            pairs->push(lexical, value);
            RETURN_IF_EXCEPTION(scope, nullptr);
        }
    }
    return pairs;
}

// Prefers the timers of the virtual machine that owns the global, and falls back to the current
// thread's when there is no machine or it has none yet. The result may be null, which the caller
// checks.
Timers* timers_of(JSC::JSGlobalObject* lexical)
{
    Host::GlobalObject* global = runtime_global(lexical);
    VirtualMachine* machine = global ? global->virtualMachine() : nullptr;
    if (machine && machine->timers)
        return machine->timers;
    return Timers::current();
}

JSC_DEFINE_HOST_FUNCTION(processGetActiveResourcesInfo, (JSC::JSGlobalObject* lexical, JSC::CallFrame*))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* result = JSC::constructEmptyArray(lexical, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    for (std::string_view kind : { "requests", "handles" }) {
        JSC::JSArray* pairs = listed(lexical, kind);
        RETURN_IF_EXCEPTION(scope, {});
        unsigned length = pairs->length();
        // Type names sit at the odd indexes, so four elements are read at 1 and 3. Starting at 1
        // also makes an empty list end at once.
        for (unsigned i = 1; i < length; i += 2) {
            JSC::JSValue type = pairs->getIndex(lexical, i);
            RETURN_IF_EXCEPTION(scope, {});
            result->push(lexical, type);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // Both counts stay 0 when there are no timers, and the loops below then add nothing.
    int32_t timeouts = 0, immediates = 0;
    if (Timers* timers = timers_of(lexical)) {
        timeouts = timers->referenced_timer_count;
        immediates = timers->referenced_immediate_count;
    }
    // One string cell is pushed repeatedly instead of a new one per timer. Two referenced timers
    // and one referenced immediate end the list with 'Timeout', 'Timeout', 'Immediate'.
    JSC::JSString* timeout_name = js_string(vm, "Timeout");
    for (int32_t i = 0; i < timeouts; i++) {
        result->push(lexical, timeout_name);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSString* immediate_name = js_string(vm, "Immediate");
    for (int32_t i = 0; i < immediates; i++) {
        result->push(lexical, immediate_name);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

// The objects of the listed pairs of `kind`.
JSC::EncodedJSValue listed_objects(JSC::JSGlobalObject* lexical, std::string_view kind)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* pairs = listed(lexical, kind);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* result = JSC::constructEmptyArray(lexical, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned length = pairs->length();
    // Objects sit at the even indexes, so the pairs [a, "X", b, "Y"] give [a, b].
    for (unsigned i = 0; i < length; i += 2) {
        JSC::JSValue handle = pairs->getIndex(lexical, i);
        RETURN_IF_EXCEPTION(scope, {});
        result->push(lexical, handle);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

// Timers and immediates do not appear here; they are counted, not listed as objects, and only the
// names in getActiveResourcesInfo include them.
JSC_DEFINE_HOST_FUNCTION(processGetActiveHandles, (JSC::JSGlobalObject* lexical, JSC::CallFrame*))
{
    return listed_objects(lexical, "handles");
}

JSC_DEFINE_HOST_FUNCTION(processGetActiveRequests, (JSC::JSGlobalObject* lexical, JSC::CallFrame*))
{
    return listed_objects(lexical, "requests");
}

}  // namespace

// Gives script the very object the native listing reads, so a lister pushed onto its arrays takes
// effect without further registration. A registry that could not be made becomes undefined, since
// a null cell is no valid script value.
JSC::JSValue create_active_handles_registry(Host::GlobalObject* global)
{
    JSC::JSObject* registry = registry_of(global);
    return registry ? JSC::JSValue(registry) : JSC::jsUndefined();
}

void install_active_resource_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "getActiveResourcesInfo", 0, processGetActiveResourcesInfo);
    put_function(vm, global, process, "_getActiveHandles", 0, processGetActiveHandles);
    put_function(vm, global, process, "_getActiveRequests", 0, processGetActiveRequests);
}

}  // namespace kiv::process_detail
