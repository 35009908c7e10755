// The engine's promise lifecycle hooks, when this engine has them: each new promise (with the
// promise whose `then` made it), each reaction job's start and end, and each resolve or reject
// reach the shared resource state's `promiseHook` (kind, promise, parent) while enabled; a
// resolving function called a second time reaches the runtime's `promise_resolved_again` hook.

#include "engine/async_context.h"

#include <JavaScriptCore/JSPromise.h>

#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/vm_client_data.h"

namespace kiv::Host {

#if KIV_ENGINE_PROMISE_HOOKS

namespace {

// The kinds `promiseHook` is called with.
enum class PromiseHookKind { init = 0, before = 1, after = 2, resolve = 3 };

void call_promise_hook(JSC::JSGlobalObject* global, PromiseHookKind kind, JSC::JSPromise* promise, JSC::JSValue parent)
{
    GlobalObject* runtime = defaultGlobalObject(global);
    JSC::JSCell* cell = runtime ? runtime->lazyValueIfMade(lazy_value::async_resource_state) : nullptr;
    if (!cell)
        return;
    JSC::VM& vm = global->vm();
    // The name comes from the VM's table: this runs for every promise event while hooks are on.
    WebCore::JSVMClientData* client_data = WebCore::JSVMClientData::from(vm);
    if (!client_data)
        return;
    JSC::JSValue hook = JSC::jsCast<JSC::JSObject*>(cell)->getDirect(vm, client_data->builtinNames().promiseHookPublicName());
    if (!hook || !hook.isCallable())
        return;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(int(kind)));
    arguments.append(promise);
    arguments.append(parent);
    JSC::call(global, hook, JSC::getCallData(hook), JSC::jsUndefined(), arguments);
    // The hooks report their own errors; only termination gets here, and it stays pending.
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
}

void hook_init(JSC::JSGlobalObject* global, JSC::JSPromise* promise, JSC::JSValue parent) { call_promise_hook(global, PromiseHookKind::init, promise, parent); }
void hook_before(JSC::JSGlobalObject* global, JSC::JSPromise* promise) { call_promise_hook(global, PromiseHookKind::before, promise, JSC::jsUndefined()); }
void hook_after(JSC::JSGlobalObject* global, JSC::JSPromise* promise) { call_promise_hook(global, PromiseHookKind::after, promise, JSC::jsUndefined()); }
void hook_resolve(JSC::JSGlobalObject* global, JSC::JSPromise* promise) { call_promise_hook(global, PromiseHookKind::resolve, promise, JSC::jsUndefined()); }

void hook_resolved_again(JSC::JSGlobalObject* global, JSC::JSPromise* promise, bool is_reject, JSC::JSValue value)
{
    auto* host = JSC::jsDynamicCast<GlobalObject*>(global);
    if (auto hook = runtime_hooks().promise_resolved_again; hook && host)
        hook(host, promise, is_reject, value);
}

constexpr JSC::JSGlobalObject::PromiseHooks promise_hooks = { &hook_init, &hook_before, &hook_after, &hook_resolve, &hook_resolved_again };

}  // namespace

void install_promise_hooks(JSC::JSGlobalObject* global)
{
    global->setPromiseHooks(&promise_hooks);
}

namespace {
void (*switched_listener)(JSC::JSGlobalObject*, bool) = nullptr;
}

bool set_promise_hooks_enabled(JSC::JSGlobalObject* global, bool enabled)
{
    GlobalObject* runtime = defaultGlobalObject(global);
    if (!runtime)
        return false;
    runtime->setPromiseHooksEnabled(enabled);
    if (switched_listener)
        switched_listener(runtime, enabled);
    return true;
}

void follow_promise_hooks(JSC::JSGlobalObject* context, JSC::JSGlobalObject* runtime)
{
    context->setPromiseHooks(&promise_hooks);
    context->setPromiseHooksEnabled(runtime && runtime->promiseHooksEnabled());
}

void on_promise_hooks_switched(void (*listener)(JSC::JSGlobalObject*, bool))
{
    switched_listener = listener;
}

#else

void install_promise_hooks(JSC::JSGlobalObject*) { }

bool set_promise_hooks_enabled(JSC::JSGlobalObject*, bool) { return false; }

void follow_promise_hooks(JSC::JSGlobalObject*, JSC::JSGlobalObject*) { }

void on_promise_hooks_switched(void (*)(JSC::JSGlobalObject*, bool)) { }

#endif

}  // namespace kiv::Host
