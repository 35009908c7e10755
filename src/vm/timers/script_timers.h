#pragma once
// The script-facing timer functions (setTimeout, setInterval, setImmediate and their clear
// functions) and what they share: delay conversion with Node's warnings, clearing by object or id.
// Engine-free.

#include <cstdint>
#include <optional>

#include "engine/js_value.h"
#include "engine/lazy_values.h"
#include "vm/timers/timers.h"

namespace JSC {
class JSValue;
}

namespace kiv {

namespace Host {
class GlobalObject;
}

// Lazy slots of the global object used by the timers (classes: Timeout 20, Immediate 21).
namespace timer_slots {
inline constexpr unsigned timeout_class = 20;
inline constexpr unsigned immediate_class = 21;
inline constexpr unsigned set_timeout = lazy_value::set_timeout;
inline constexpr unsigned set_interval = lazy_value::set_interval;
inline constexpr unsigned set_immediate = lazy_value::set_immediate;
inline constexpr unsigned clear_timeout = lazy_value::clear_timeout;
inline constexpr unsigned clear_interval = lazy_value::clear_interval;
inline constexpr unsigned clear_immediate = lazy_value::clear_immediate;
}  // namespace timer_slots

namespace timers {

// Process start-up, before the first VM: the six global functions, the fire functions of the
// script timers and the VM callback timer, the Date header timer, and the event loop's immediate
// hooks.
void register_globals();

enum class DelayWarning : uint8_t { Overflow, Negative, NaN };

// The delay argument of setTimeout and setInterval in milliseconds (1 to 2,147,483,647), with
// Node's warnings; nothing when converting the value threw.
std::optional<uint32_t> coerce_delay(Timers& timers, Host::GlobalObject* global, EncodedJSValue value);
// Emits one of the delay warnings through the process object (a "warn: " line when it cannot).
void warn_delay(Host::GlobalObject* global, DelayWarning warning, double number);
// The number as the warnings print it: shortest round-trip digits, never in exponent form.
size_t format_plain_number(double value, char* out, size_t capacity);

// clearTimeout / clearInterval / clearImmediate of `value`; false with an exception pending when
// reading a string id threw.
bool clear_timer(EncodedJSValue value, Host::GlobalObject* global, ScriptTimerKind kind);

// The built-in modules' queueCloseCallback (a handle's 'close' after the turn's immediates) and
// queueFirstImmediate (an immediate ahead of those queued).
JSC::JSValue create_queue_close_callback_function(Host::GlobalObject* global);
JSC::JSValue create_queue_first_immediate_function(Host::GlobalObject* global);

// Queues an immediate that does nothing: the ticks left queued after a handled uncaught exception
// then run at the next check phase instead of waiting for some other callback.
void queue_noop_immediate(Host::GlobalObject* global);

}  // namespace timers
}  // namespace kiv
