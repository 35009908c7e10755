#pragma once
// The Web platform globals (EventTarget, Event, AbortController, AbortSignal). Engine-free.

#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
class JSValue;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace web {

// Called with keep true when the global scope of `global` gets its first "message" listener, and
// with false when it loses its last one: the thread's event loop stays alive in between.
using MessageKeepAliveHook = void (*)(Host::GlobalObject* global, bool keep);
void set_message_keep_alive_hook(MessageKeepAliveHook hook);

// Reports an exception a listener threw (or a listener's rejected promise): node reports it on the
// next tick, once the other listeners have run. Installed by the VM; reported at once before.
using ListenerErrorHook = void (*)(Host::GlobalObject* global, EncodedJSValue error);
void set_listener_error_hook(ListenerErrorHook hook);

// The clock of Event.timeStamp: milliseconds since the time origin, as performance.now() counts
// them (installed by the VM at start-up; events read 0 before).
using EventClock = double (*)();
void set_event_clock(EventClock clock);

// The native helpers node:events uses on event targets, made for `global`:
// jsEventTargetGetEventListenersCount(target, type) and jsFunctionNodeEventsGetEventListeners(target, type).
JSC::JSValue create_event_listeners_count_function(Host::GlobalObject* global);
JSC::JSValue create_get_event_listeners_function(Host::GlobalObject* global);
// jsEventTargetSetMaxListeners(n, target, resetWarned): the limit behind a target's leak warning,
// or with an undefined target the default limit.
JSC::JSValue create_set_max_listeners_function(Host::GlobalObject* global);
// fs.openAsBlob's native half: (path, type) -> a Blob over the file as it is now, or null when the
// file cannot be opened.
JSC::JSValue create_open_file_as_blob_function(Host::GlobalObject* global);

// The global scope's own target as a worker's message port uses it: whether it has listeners of
// `type` (its `on<type>` handler included), a trusted `type` event carrying `data` dispatched at it
// (listeners' exceptions are reported as uncaught; false when execution was terminated), and the
// `on<type>` handler itself (a non-object value removes it; null when none).
bool global_scope_has_listeners(Host::GlobalObject* global, const char* type);
bool dispatch_global_scope_message(Host::GlobalObject* global, const char* type, EncodedJSValue data);
// For a caller that calls the listeners of `type` itself while nothing changes them (a message
// port's messages): the target's count of registration changes, and its `type` listeners as an
// array when every one is a plain node-style one (added with `on`: called with the value, not the
// event; not once, not capture), else undefined.
uint32_t listener_version(JSC::JSValue target);
JSC::JSValue plain_node_listeners(JSC::JSGlobalObject* global, JSC::JSValue target, const WTF::String& type);
// For targets that call their listeners themselves (a Worker object): `event` (an Event) shows
// `target` as its target and current target while dispatching, and only as its target after.
void mark_event_dispatch(EncodedJSValue event, EncodedJSValue target, bool dispatching);
// Fires `event` (an Event made elsewhere, a MessageEvent of a worker's message) at the global scope.
bool dispatch_global_scope_event(Host::GlobalObject* global, EncodedJSValue event);
EncodedJSValue global_scope_handler(Host::GlobalObject* global, const char* type);
void set_global_scope_handler(Host::GlobalObject* global, const char* type, EncodedJSValue handler);

// Native classes that extend EventTarget without being one (Worker) give each object a target
// that acts for it, made by `create_event_target_for`; the resolver finds that target for such an
// object (null for any other value), so EventTarget's methods work on the object itself.
using EventTargetResolver = JSC::JSObject* (*)(JSC::JSValue object);
void set_event_target_resolver(EventTargetResolver resolver);
JSC::JSObject* event_target_constructor(Host::GlobalObject* global);
// A new target whose events show `object` as their target and current target.
JSC::JSObject* create_event_target_for(Host::GlobalObject* global, JSC::JSObject* object);
// At such a target: whether `type` has listeners (the `on<type>` handler counts), firing `event`
// (an Event) as trusted, listeners' exceptions reported as uncaught (false once execution is being
// terminated), and the `on<type>` handler (null when none; a value that is not an object removes it).
bool target_has_listeners(JSC::JSObject* target, const WTF::String& type);
bool dispatch_trusted_event(JSC::JSGlobalObject* global, JSC::JSObject* target, JSC::JSObject* event);
EncodedJSValue target_handler(JSC::JSObject* target, const WTF::String& type);
void set_target_handler(JSC::JSGlobalObject* global, JSC::JSObject* target, const WTF::String& type, EncodedJSValue handler);
// New events for native code to fire: a plain Event and an ErrorEvent.
JSC::JSObject* create_event(JSC::JSGlobalObject* global, const WTF::String& type);
JSC::JSObject* create_error_event(JSC::JSGlobalObject* global, const WTF::String& message, const WTF::String& filename, uint32_t lineno, uint32_t colno, EncodedJSValue error);

// Whether the value is a DOMException (subclasses too).
bool is_dom_exception(EncodedJSValue value);

// Registers the globals once, before the first runtime global object is made; every global object
// then makes each class on its first read.
void register_web_globals();

}  // namespace web
}  // namespace kiv
