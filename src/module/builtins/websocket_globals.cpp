/*
 * Makes `WebSocket` and `CloseEvent` lazy globals, each backed by a slot whose maker takes the
 * class of that name from internal:websocket when the slot is first read.
 */
#include "module/builtins/websocket_globals.h"

#include <mutex>

#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

namespace {

constexpr unsigned websocket_slot = lazy_value::websocket_class;
constexpr unsigned close_event_slot = lazy_value::close_event_class;

JSC::JSCell* make_websocket(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "internal:websocket", "WebSocket");
}

JSC::JSCell* make_close_event(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "internal:websocket", "CloseEvent");
}

}  // namespace

void register_websocket_globals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The slot gets its maker before the global that reads it is registered; the pairs must
        // not be crossed, as both makers have the same signature.
        Host::register_lazy_value(websocket_slot, &make_websocket);
        Host::register_lazy_global("WebSocket", Host::LazyGlobalKind::Value, websocket_slot);
        Host::register_lazy_value(close_event_slot, &make_close_event);
        Host::register_lazy_global("CloseEvent", Host::LazyGlobalKind::Value, close_event_slot);
    });
}

}  // namespace kiv::builtins
