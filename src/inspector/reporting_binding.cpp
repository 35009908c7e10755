/*
 * Gives script a set of functions that turn call arguments into typed test and development server
 * reports. The functions table lists them, and create_reporting_binding puts each row on a fresh
 * object. The test functions fill plain values and hand them to the report_test_ calls, while one
 * template, dev_server_event, builds the JSON parameters for all seven server events. Numbers and
 * strings of the wrong type fall back to 0, a null string or an absent field instead of raising an
 * error.
 */
#include "inspector/reporting_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "inspector/runtime_domains.h"
#include "vm/debugger/async_calls.h"

namespace kiv::inspector {

namespace {

using JSC::JSValue;

// Only real numbers count: the text "7" gives 0, so no conversion code of the caller's can run or
// throw here. Fractions are cut and large values wrap to 32 bits, so 3.7 gives 3 and 4294967297
// gives 1.
int32_t integer_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    return value.isNumber() ? value.toInt32(global) : 0;
}

// A string argument, or a null string for anything else.
WTF::String text_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    return value.isString() ? WTF::String(JSC::asString(value)->value(global)) : WTF::String();
}

// True once a debugger runs in this process: the runner then keeps each test's line for a later
// enable's report.
JSC_DEFINE_HOST_FUNCTION(reportingInspectorPresent, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(KivDebugger::reporting()));
}

// Answers whether a report would be sent now. The answer changes when a front end enables or
// disables the domain, so script should ask again and not keep it.
JSC_DEFINE_HOST_FUNCTION(reportingTestReporterEnabled, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(test_reporter_enabled()));
}

// onTestReporterEnable(handler): called at each enable of the domain.
JSC_DEFINE_HOST_FUNCTION(reportingOnTestReporterEnable, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSObject* handler = frame->argument(0).getObject();
    // The handler is kept even while the domain is disabled, since it is the later enable that
    // calls it. A value that cannot be called is ignored and leaves the earlier handler in place.
    if (handler && handler->isCallable())
        set_test_reporter_enable_handler(global, handler);
    return JSValue::encode(JSC::jsUndefined());
}

// testFound(id, url, line, name, isDescribe, parentId, scriptId)
JSC_DEFINE_HOST_FUNCTION(reportingTestFound, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    FoundTest test;
    test.id = integer_argument(global, frame, 0);
    test.url = text_argument(global, frame, 1);
    test.line = integer_argument(global, frame, 2);
    test.name = text_argument(global, frame, 3);
    // Any value is accepted here by its truth, unlike the number and string arguments around it.
    test.is_describe = frame->argument(4).toBoolean(global);
    // A missing parent becomes 0, which report_test_found takes as no parent.
    test.parent_id = integer_argument(global, frame, 5);
    test.script_id = text_argument(global, frame, 6);
    report_test_found(test);
    return JSValue::encode(JSC::jsUndefined());
}

// testStart(id): the id must be the one given to testFound, as the event carries nothing else to
// name the test.
JSC_DEFINE_HOST_FUNCTION(reportingTestStart, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    report_test_started(integer_argument(global, frame, 0));
    return JSValue::encode(JSC::jsUndefined());
}

// testEnd(id, status, elapsedMs)
JSC_DEFINE_HOST_FUNCTION(reportingTestEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue elapsed = frame->argument(2);
    // A missing status becomes 0, which is reported as pass, and a missing time becomes 0 ms. A
    // negative status turns into a large unsigned value and so falls outside the table of names.
    report_test_ended(integer_argument(global, frame, 0), unsigned(integer_argument(global, frame, 1)), elapsed.isNumber() ? elapsed.asNumber() : 0);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(reportingDevServerEnabled, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(dev_server_reporting_enabled()));
}

// The development server's events, each with its parameters in the domain's order:
//   clientConnected(serverId, connectionId)        clientDisconnected(serverId, connectionId)
//   bundleStart(serverId, [files])                 bundleComplete(serverId, durationMs)
//   bundleFailed(serverId, base64)                 clientNavigated(serverId, connectionId, url, routeBundleId)
//   consoleLog(serverId, kind, message)
enum class DevServerEvent : uint8_t { client_connected, client_disconnected, bundle_start, bundle_complete, bundle_failed, client_navigated, console_log };

// The event is a template argument, so each instance is a separate function with the plain host
// function signature that the table needs.
template<DevServerEvent event>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES dev_server_event(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // Checked before any argument is read, so a disabled domain costs no JSON object.
    if (!dev_server_reporting_enabled())
        return JSValue::encode(JSC::jsUndefined());
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("serverId"_s, integer_argument(global, frame, 0));
    const char* name = "";
    switch (event) {
    case DevServerEvent::client_connected:
    case DevServerEvent::client_disconnected:
        name = event == DevServerEvent::client_connected ? "clientConnected" : "clientDisconnected";
        params->setInteger("connectionId"_s, integer_argument(global, frame, 1));
        break;
    case DevServerEvent::bundle_start: {
        name = "bundleStart";
        Ref<JSON::Array> files = JSON::Array::create();
        // Anything but an array leaves the list empty; triggerFiles is sent even then.
        if (auto* list = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1))) {
            for (unsigned index = 0; index < list->length(); ++index) {
                JSValue file = list->getIndexQuickly(index);
                if (file.isString())
                    files->pushString(WTF::String(JSC::asString(file)->value(global)));
            }
        }
        params->setArray("triggerFiles"_s, WTFMove(files));
        break;
    }
    case DevServerEvent::bundle_complete: {
        name = "bundleComplete";
        JSValue duration = frame->argument(1);
        params->setDouble("durationMs"_s, duration.isNumber() ? duration.asNumber() : 0);
        break;
    }
    case DevServerEvent::bundle_failed:
        name = "bundleFailed";
        params->setString("buildErrorsPayloadBase64"_s, text_argument(global, frame, 1));
        break;
    case DevServerEvent::client_navigated: {
        name = "clientNavigated";
        params->setInteger("connectionId"_s, integer_argument(global, frame, 1));
        params->setString("url"_s, text_argument(global, frame, 2));
        JSValue route = frame->argument(3);
        // A missing, negative or NaN route leaves routeBundleId out. So -1 sends no field, while 0
        // is a valid id and is sent.
        if (route.isNumber() && route.asNumber() >= 0)
            params->setInteger("routeBundleId"_s, route.toInt32(global));
        break;
    }
    case DevServerEvent::console_log:
        name = "consoleLog";
        // A kind given as text arrives as 0, because integer_argument takes numbers only.
        params->setDouble("kind"_s, integer_argument(global, frame, 1));
        params->setString("message"_s, text_argument(global, frame, 2));
        break;
    }
    report_dev_server_event(name, WTFMove(params));
    return JSValue::encode(JSC::jsUndefined());
}

struct BindingFunction {
    ASCIILiteral name;
    // What script sees as the function's length property; it does not limit the arguments the
    // function can read.
    unsigned length;
    JSC::NativeFunction function;
};

constexpr BindingFunction functions[] = {
    { "inspectorPresent"_s, 0, reportingInspectorPresent },
    { "testReporterEnabled"_s, 0, reportingTestReporterEnabled },
    { "onTestReporterEnable"_s, 1, reportingOnTestReporterEnable },
    { "testFound"_s, 6, reportingTestFound },
    { "testStart"_s, 1, reportingTestStart },
    { "testEnd"_s, 3, reportingTestEnd },
    { "devServerEnabled"_s, 0, reportingDevServerEnabled },
    { "clientConnected"_s, 2, dev_server_event<DevServerEvent::client_connected> },
    { "clientDisconnected"_s, 2, dev_server_event<DevServerEvent::client_disconnected> },
    { "bundleStart"_s, 2, dev_server_event<DevServerEvent::bundle_start> },
    { "bundleComplete"_s, 2, dev_server_event<DevServerEvent::bundle_complete> },
    { "bundleFailed"_s, 2, dev_server_event<DevServerEvent::bundle_failed> },
    { "clientNavigated"_s, 4, dev_server_event<DevServerEvent::client_navigated> },
    { "consoleLog"_s, 3, dev_server_event<DevServerEvent::console_log> },
};

}  // namespace

JSC::JSValue create_reporting_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    for (const BindingFunction& row : functions)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name), JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::inspector
