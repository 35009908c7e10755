#include "module/module_record_provider.h"

#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/JSPromise.h>

namespace kiv::module_loader {

JSC::JSInternalPromise* create_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise)
{
    // Only the runtime's providers carry this engine type.
    static_cast<ModuleRecordSourceProvider*>(code.provider())->settle_module_record(global, key, code, promise);
    return promise;
}

void fulfill_with_non_thenable(JSC::JSGlobalObject* global, JSC::JSPromise* promise, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    using Field = JSC::JSPromise::Field;
    // Pending, without reactions (their list would stand in the result's place) and without the
    // embedder's promise hooks, which the engine's settling calls.
    bool untouched = promise->status(vm) == JSC::JSPromise::Status::Pending && promise->internalField(Field::ReactionsOrResult).get().isUndefined()
        && !global->promiseHooksEnabled();
    if (!untouched) {
        promise->resolve(global, value);
        return;
    }
    uint32_t flags = static_cast<uint32_t>(promise->internalField(Field::Flags).get().asUInt32AsAnyInt());
    promise->internalField(Field::ReactionsOrResult).set(vm, promise, value);
    promise->internalField(Field::Flags).set(vm, promise,
        JSC::jsNumber(flags | JSC::JSPromise::isFirstResolvingFunctionCalledFlag | static_cast<unsigned>(JSC::JSPromise::Status::Fulfilled)));
}

}  // namespace kiv::module_loader
