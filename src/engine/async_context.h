#pragma once
// The async context of a global object (the current value of the runtime's async-local storage;
// undefined when none is active), callbacks that carry the context of the code that registered
// them, microtask jobs that run under the context of the code that queued them, and promise
// reactions that run under the context of the code that registered them (then, await), whoever
// settles the promise. Engine-free.

#include <initializer_list>

#include "engine/js_value.h"

namespace JSC {
class JSArray;
class QueuedTask;
}

namespace kiv {

// The callback itself when no context is active or when it already carries one; otherwise a new
// frame holding the callback and the current context. Timers, sockets, fetch and streams wrap
// the callbacks they keep with this.
EncodedJSValue AsyncContextFrame__withAsyncContextIfNeeded(JSC::JSGlobalObject* global, EncodedJSValue callback);

// Queues `function`(first, second) with `this` undefined as a microtask, to run under the async
// context current now. An empty argument is passed as undefined; an empty, null or undefined
// function makes the job do nothing.
void JSGlobalObject__queueMicrotaskJob(JSC::JSGlobalObject* global, EncodedJSValue function, EncodedJSValue first, EncodedJSValue second);

namespace Host {

// The current async context of the runtime global object (or the thread's default one); undefined
// when none is active.
EncodedJSValue async_context(JSC::JSGlobalObject* global);
// The same, without making the context record when no context was ever set.
EncodedJSValue async_context_if_made(JSC::JSGlobalObject* global);
// A rejection nothing handled, reported under the context it happened in: true when node:domain
// took it (the active domain's 'error' listeners heard it).
bool domain_takes_rejection(JSC::JSGlobalObject* global, EncodedJSValue reason, EncodedJSValue promise);
void set_async_context(JSC::JSGlobalObject* global, EncodedJSValue context);
// The context of the callback whose exception is being reported (undefined: none), taken once;
// a job runner notes it when its callback throws.
void note_thrown_async_context(JSC::JSGlobalObject* global, EncodedJSValue context);
EncodedJSValue take_thrown_async_context(JSC::JSGlobalObject* global);
// Whether calls through frames swap the context in (async-local storage turns it on).
bool async_context_tracking(JSC::JSGlobalObject* global);
// The same, false without making the context record when no context was ever set.
bool async_context_tracking_if_made(JSC::JSGlobalObject* global);
// Turning it on also makes promise reactions keep the context of the code registering them.
void set_async_context_tracking(JSC::JSGlobalObject* global, bool enabled);
// Asks for the async-hooks clean-up after the next microtask: the request flag is set and the
// clean-up routine becomes the VM's microtask-tick hook (replacing the one before). The routine
// clears the flag and, when tracking is off, leaves no context current.
void request_async_context_cleanup(JSC::JSGlobalObject* global);
bool async_context_cleanup_requested(JSC::JSGlobalObject* global);

// With tracking on and a context current: `callback` as a frame carrying that context (callers
// run it through AsyncContextFrame::call); otherwise `callback` itself, so that programs that
// never use async-local storage pay one look-up. Timers and next-tick callbacks go through this.
EncodedJSValue capture_async_context(JSC::JSGlobalObject* global, EncodedJSValue callback);
// Like capture_async_context, and while async hooks listen for the runtime's resources also the
// hooks' record of a new resource of `type` (`resource` its object, or empty for one the hooks
// make): the callback then runs through the hooks' runner, which emits before and after.
EncodedJSValue capture_async_resource(JSC::JSGlobalObject* global, EncodedJSValue callback, const char* type, EncodedJSValue resource);
// A resource whose callback is `callback` (kept from capture_async_resource) ended without running
// it (a cleared timer): the hooks emit its destroy.
void async_resource_destroyed(JSC::JSGlobalObject* global, EncodedJSValue callback);
// Around a runtime callback that has no hooks' record (none listened when it was queued): hooks
// enabled while it runs still hear its after, and its destroy when it is done with, as node's do.
// `type` and `resource` name the callback's resource to the hooks (resource empty: the hooks make
// one). `threw`: it left an exception pending, and the uncaught-exception unwinding emits that after
// instead. A scope that runs several callbacks (the next-tick drain) gives `late_flag`, an array
// slot set to true when a late record began, and ends each callback's record with
// end_late_callback.
struct UntrackedCallback {
    const char* type = nullptr;
    EncodedJSValue resource = js_value::empty;
    JSC::JSArray* late_flag_array = nullptr;
    unsigned late_flag_index = 0;
    UntrackedCallback* outer = nullptr;
};
void untracked_callback_begin(UntrackedCallback& callback);
void untracked_callback_end(JSC::JSGlobalObject* global, UntrackedCallback& callback, bool threw);
void end_late_callback(JSC::JSGlobalObject* global, UntrackedCallback& callback);
// An uncaught exception was handled: the hooks emit after for the resources whose callbacks it
// left, and the execution ids return to the top level.
void unwind_async_resources(JSC::JSGlobalObject* global);
// Calls the hooks' function `name` of the shared resource state with `arguments` (at most four);
// the empty value when async_hooks never loaded or has no such function. For the runtime's
// resources that live in native code (process signals).
EncodedJSValue call_async_resource_hook(JSC::JSGlobalObject* global, const char* name, std::initializer_list<EncodedJSValue> arguments);
// The object async_hooks and the modules with resources of their own share (`active` and the
// hooks' functions).
EncodedJSValue async_resource_state(JSC::JSGlobalObject* global);
void set_async_resource_hooks(JSC::JSGlobalObject* global, bool enabled);
// Makes `task` (a promise job or a queued microtask) run under the context it belongs to: the one
// its promise reaction kept when registered, else (tracking on) the current one. Called for every
// job the engine queues.
void carry_async_context(JSC::JSGlobalObject& global, JSC::QueuedTask& task);

// Promise lifecycle hooks, when the engine has them (false otherwise): while enabled, each new
// promise, each reaction job's start and end, and each resolve or reject reach the resource
// state's `promiseHook`(kind, promise, parent), kind 0 to 3 in that order. Enabling them the
// first time drops optimized code that allocates promises inline.
bool set_promise_hooks_enabled(JSC::JSGlobalObject* global, bool enabled);
// Installs the hooks' table on a new global object; a resolving function called a second time then
// reaches the runtime hooks' `promise_resolved_again` (node's 'multipleResolves').
void install_promise_hooks(JSC::JSGlobalObject* global);
// A node:vm context's global hears its promises as the runtime global does: the hooks installed,
// enabled while the runtime global's are. `listener` (one for the process) hears every switch of a
// runtime global's hooks, so that the contexts made before it follow.
void follow_promise_hooks(JSC::JSGlobalObject* context, JSC::JSGlobalObject* runtime);
void on_promise_hooks_switched(void (*listener)(JSC::JSGlobalObject* runtime, bool enabled));

// Jobs moved from one microtask queue to another pass the engine's checkpoint without running.
// While one of these is alive on the thread, the clean-up routine leaves those passes alone.
class MovingMicrotasks {
public:
    MovingMicrotasks();
    ~MovingMicrotasks();
    MovingMicrotasks(const MovingMicrotasks&) = delete;
    MovingMicrotasks& operator=(const MovingMicrotasks&) = delete;
    static bool active();

private:
    bool outer_;
};

}  // namespace Host
}  // namespace kiv
