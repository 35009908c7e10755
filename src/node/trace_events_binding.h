#pragma once
// The native half of node:trace_events (built-in binding `trace_events_binding`), over the
// process's trace-event recorder (sys/trace_agent.h). Engine-facing.
//   getEnabledCategories(): the recorded categories, comma separated, or undefined when none.
//   enableCategories(text) / disableCategories(text): a Tracing object's categories, counted.
//   isEnabled(group): whether one category of the comma separated group is recorded.
//   trace(phase, group, name, id, args): one event; `phase` a one-character string, `id` a number
//     or undefined, `args` an object written as JSON (undefined: none).

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_trace_events {

JSC::JSValue create_trace_events_binding(Host::GlobalObject* global);

}  // namespace kiv::node_trace_events
