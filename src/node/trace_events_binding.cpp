/*
 * Lets script switch trace categories on and off and record events, by turning script arguments
 * into UTF-8 text and handing them to trace_agent. The recording state lives there, so nothing is
 * kept here between calls. Text arguments go through one conversion helper, whose empty result
 * means a script exception is already pending, and callers must then return without touching the
 * recorder.
 */
#include "node/trace_events_binding.h"

#include <optional>
#include <string>

#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "sys/trace_agent.h"

namespace kiv::node_trace_events {

namespace {

std::string utf8_of(const WTF::String& text)
{
    // The explicit length keeps NUL characters inside the text, which a plain C string copy would
    // cut at.
    auto utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

// A string argument as UTF-8; empty with an exception pending when it is not convertible.
std::optional<std::string> string_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Conversion can run script, such as an object's toString, and so can throw. A missing
    // argument reads as undefined and becomes the text "undefined".
    WTF::String text = frame->argument(index).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    return utf8_of(text);
}

JSC_DEFINE_HOST_FUNCTION(traceGetEnabledCategories, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    std::string categories = trace_agent::enabled_categories();
    if (categories.empty())
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(JSC::jsString(global->vm(), bridge::string_from_utf8(categories)));
}

JSC_DEFINE_HOST_FUNCTION(traceEnableCategories, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (auto categories = string_argument(global, frame, 0))
        trace_agent::enable_categories(*categories);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(traceDisableCategories, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (auto categories = string_argument(global, frame, 0))
        trace_agent::disable_categories(*categories);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(traceIsEnabled, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto group = string_argument(global, frame, 0);
    // A failed conversion gives false here, but the pending exception is what the script sees.
    return JSC::JSValue::encode(JSC::jsBoolean(group && trace_agent::enabled(*group)));
}

JSC_DEFINE_HOST_FUNCTION(traceEvent, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto phase = string_argument(global, frame, 0);
    RETURN_IF_EXCEPTION(scope, {});
    auto group = string_argument(global, frame, 1);
    RETURN_IF_EXCEPTION(scope, {});
    // Leaves before the name is converted or the arguments are serialised, so an event in a
    // disabled group costs little. The size counts UTF-8 bytes: "B" passes, while "é" takes two
    // bytes and is dropped without an error, as is a missing phase.
    if (!phase || phase->size() != 1 || !group || !trace_agent::enabled(*group))
        return JSC::JSValue::encode(JSC::jsUndefined());
    auto name = string_argument(global, frame, 2);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<uint64_t> id;
    // NaN fails the comparison, so it leaves the id unset just as a negative or non-number does.
    // Fractions are cut: 7.9 becomes 7.
    if (JSC::JSValue value = frame->argument(3); value.isNumber() && value.asNumber() >= 0)
        id = uint64_t(value.asNumber());
    std::string args = "{}";
    if (JSC::JSValue value = frame->argument(4); value.isObject()) {
        WTF::String json = JSC::JSONStringify(global, value, 0);
        RETURN_IF_EXCEPTION(scope, {});
        // Serialising a function yields no JSON text, and the "{}" default then stays.
        if (!json.isNull())
            args = utf8_of(json);
    }
    trace_agent::add_event((*phase)[0], *group, *name, id, args);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

JSC::JSValue create_trace_events_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_function(vm, global, binding, "getEnabledCategories"_s, 0, traceGetEnabledCategories);
    node::put_binding_function(vm, global, binding, "enableCategories"_s, 1, traceEnableCategories);
    node::put_binding_function(vm, global, binding, "disableCategories"_s, 1, traceDisableCategories);
    node::put_binding_function(vm, global, binding, "isEnabled"_s, 1, traceIsEnabled);
    node::put_binding_function(vm, global, binding, "trace"_s, 5, traceEvent);
    return binding;
}

}  // namespace kiv::node_trace_events
