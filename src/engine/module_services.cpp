/*
 * Bridges native callers to the engine's module loader, its registry map, the stream makers kept
 * on the global object, and the heap. Failures are reported differently by group: removing a
 * registry entry swallows exceptions, the stream makers leave them pending and return the empty
 * value, and a heap snapshot that does not parse stops the process. The collection request, the
 * time limit query and the snapshot take the engine lock themselves; the other functions take none
 * here.
 */
#include "engine/module_services.h"

#include <limits>

#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/HeapSnapshotBuilder.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/Watchdog.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

JSC::JSInternalPromise* JSModuleLoader__importModule(JSC::JSGlobalObject* global, const KivString* specifier)
{
    JSC::VM& vm = global->vm();
    WTF::String name = specifier->toOwnedWTFString();
    return JSC::importModule(global, JSC::Identifier::fromString(vm, name), JSC::jsUndefined(), JSC::jsUndefined(), JSC::jsUndefined());
}

JSC::JSInternalPromise* JSModuleLoader__loadAndEvaluateModule(JSC::JSGlobalObject* global, const KivString* name)
{
    WTF::String text = name->toOwnedWTFString();
    // A null string would make a null atom and reach the panic below, so a name without text is
    // loaded under the empty key instead.
    if (text.isNull())
        text = WTF::emptyString();
    // The engine keys modules by atom.
    WTF::AtomString key(text);
    if (key.isNull())
        panic_with_message("could not make the module name an atom");
    return JSC::loadAndEvaluateModule(global, key.string(), JSC::jsUndefined(), JSC::jsUndefined());
}

void JSGlobalObject__deleteModuleRegistryEntry(JSC::JSGlobalObject* global, const HostString* key)
{
    JSC::VM& vm = global->vm();
    // A catch scope, because the caller is told nothing: an exception from reading the registry or
    // from the removal is cleared here and does not leak into the next engine call.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String text = Host::toStringCopy(*key);
    if (text.isNull())
        return;
    JSC::JSModuleLoader* loader = global->moduleLoader();
    JSC::JSValue registry = loader->get(global, JSC::Identifier::fromString(vm, "registry"_s));
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    auto* map = JSC::jsDynamicCast<JSC::JSMap*>(registry);
    if (!map)
        return;
    // Modules are registered under their atom key; a key string that is not an atom matches equally.
    map->remove(global, JSC::jsString(vm, text));
    scope.clearException();
}

namespace {

EncodedJSValue call_stream_maker(JSC::JSGlobalObject* global, WTF::ASCIILiteral name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue maker = global->getDirect(vm, JSC::Identifier::fromString(vm, name));
    // A missing property reads as the empty value, which must not reach getCallData. As undefined
    // it has call data of type None, so a missing maker, a non-object and an object that is not
    // callable end in the same TypeError.
    if (!maker || !maker.isObject())
        maker = JSC::jsUndefined();
    auto call_data = JSC::getCallData(maker);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "ReadableStream.create"_s);
        return js_value::empty;
    }
    JSC::MarkedArgumentBuffer no_arguments;
    JSC::JSValue stream = JSC::call(global, maker, call_data, maker, no_arguments);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(stream);
}

}

EncodedJSValue ReadableStream__empty(JSC::JSGlobalObject* global)
{
    return call_stream_maker(global, "createEmptyReadableStream"_s);
}

EncodedJSValue ReadableStream__used(JSC::JSGlobalObject* global)
{
    return call_stream_maker(global, "createUsedReadableStream"_s);
}

void VM__collectAsync(JSC::VM* vm)
{
    JSC::JSLockHolder lock(*vm);
    vm->heap.collectAsync();
}

bool VM__hasExecutionTimeLimit(JSC::VM* vm)
{
    JSC::JSLockHolder lock(*vm);
    // The VM has no watchdog until one is needed, so null means no limit.
    JSC::Watchdog* watchdog = vm->watchdog();
    return watchdog && watchdog->hasTimeLimit();
}

uint64_t VM__heapSize(JSC::VM* vm)
{
    uint64_t cells = vm->heap.objectSpace().size();
    uint64_t extra = vm->heap.extraMemorySize();
    uint64_t cap = std::numeric_limits<uint64_t>::max() - vm->heap.capacity();
    uint64_t total = cells + extra;
    // The first test catches a sum that wrapped. With 8-bit numbers, cells 200 plus extra 100
    // would give 44, which is below 200, so the cap is returned; the second test catches sums that
    // fit but exceed the cap.
    if (total < cells || total > cap)
        return cap;
    return total;
}

EncodedJSValue JSGlobalObject__generateHeapSnapshot(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String json;
    {
        // The inner block ends the builder's life before parsing starts, so only the JSON text is
        // still held while the script object is built.
        JSC::HeapSnapshotBuilder builder(vm.ensureHeapProfiler());
        builder.buildSnapshot();
        json = builder.json();
    }
    if (json.isEmpty())
        return js_value::empty;
    JSC::JSValue parsed = JSC::JSONParse(global, json);
    if (scope.exception()) [[unlikely]]
        panic_with_message("the heap snapshot is not valid JSON");
    return encode(parsed);
}

}  // namespace kiv
