#include "vm/entry_point.h"

#include <JavaScriptCore/JSInternalPromise.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/module_services.h"
#include "engine/strong.h"
#include "sys/panic.h"
#include "sys/wyhash.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace entry_point {

PromiseState promise_state(EncodedJSValue value)
{
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value));
    if (!promise)
        return PromiseState::fulfilled;
    unsigned state = static_cast<unsigned>(promise->status(promise->vm()));
    if (state > 2)
        panic_fmt("invalid JSPromise status %u", state);
    return static_cast<PromiseState>(state);
}

EncodedJSValue promise_result(EncodedJSValue value)
{
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value));
    if (!promise)
        return value;
    return bridge::encode(promise->result(promise->vm()));
}

void mark_promise_handled(EncodedJSValue value)
{
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value)))
        promise->markAsHandled(promise->globalObject());
}

}  // namespace entry_point

EncodedJSValue VirtualMachine::reload_entry_point(std::string_view path, AnyErrorCode& error)
{
    entry_loaded = false;
    main_path.assign(path);
    main_hash = static_cast<uint32_t>(Wyhash::hash(path));
    if (entry_promise) {
        JSValue__unprotect(entry_promise);
        entry_promise = js_value::empty;
    }
    // The main module is loaded by its own path: its key is the absolute path the resolver gives.
    KivString name = KivString::host(HostString::utf8(main_path));
    JSC::JSInternalPromise* promise = JSModuleLoader__loadAndEvaluateModule(global, &name);
    if (!promise || JSGlobalObject__hasException(global)) {
        error = AnyError::from_name("JSError");
        return js_value::empty;
    }
    entry_promise = bridge::encode(promise);
    JSValue__protect(entry_promise);
    error = AnyError::none;
    return entry_promise;
}

EncodedJSValue VirtualMachine::load_entry_point(std::string_view path, AnyErrorCode& error)
{
    EncodedJSValue promise = reload_entry_point(path, error);
    if (!promise)
        return js_value::empty;
    // The engine's loader settles its steps through microtasks: with the sources at hand, draining
    // them links and evaluates the module graph, so an evaluation that throws is seen here.
    event_loop->drain_microtasks();
    if (entry_point::promise_state(promise) == entry_point::PromiseState::rejected)
        return promise;
    event_loop->wait_for_promise(promise);
    entry_loaded = true;
    return entry_promise ? entry_promise : promise;
}

}  // namespace kiv
