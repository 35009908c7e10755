#include "node/inspector_binding.h"

#include <string>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/services/code_coverage.h"
#include "vm/services/cpu_profiler.h"

namespace kiv::node_inspector {

namespace {

using JSC::JSValue;

// The session's start on the profile's clock, which its stop takes back.
JSC_DEFINE_HOST_FUNCTION(inspectorStartProfiler, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    if (!CPUProfiler::is_running())
        CPUProfiler::start(global->vm());
    return JSValue::encode(JSC::jsNumber(CPUProfiler::now_micros()));
}

// stopProfiler(since): the profile document as parsed JSON; undefined when this thread's engine
// never sampled. While the command line's profile samples this thread, the session gets the
// samples since its start and the sampling goes on, so the profile written at exit stays whole.
JSC_DEFINE_HOST_FUNCTION(inspectorStopProfiler, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string document;
    JSValue since = frame->argument(0);
    bool shared = cpu_profile_samples(vm) && since.isNumber();
    if (shared ? !CPUProfiler::profile_since(vm, global, since.asNumber(), &document) : !CPUProfiler::stop(vm, global, &document, nullptr))
        return JSValue::encode(JSC::jsUndefined());
    JSValue parsed = JSC::JSONParse(global, WTF::String::fromUTF8(document.c_str()));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(parsed);
}

JSC_DEFINE_HOST_FUNCTION(inspectorIsProfilerRunning, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(CPUProfiler::is_running()));
}

// The caller has checked that the interval is a positive number of microseconds.
JSC_DEFINE_HOST_FUNCTION(inspectorSetSamplingInterval, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    double micros = frame->argument(0).toNumber(global);
    CPUProfiler::set_sampling_interval(int32_t(std::clamp(micros, 1.0, 1e9)));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(inspectorStartCoverage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    coverage::start_session(global->vm());
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(inspectorStopCoverage, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    coverage::stop_session();
    return JSValue::encode(JSC::jsUndefined());
}

JSC::JSObject* range_object(JSC::JSGlobalObject* global, const coverage::CountedRange& range)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "startOffset"_s), JSC::jsNumber(range.start));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "endOffset"_s), JSC::jsNumber(range.end));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "count"_s), JSC::jsNumber(double(range.count)));
    return object;
}

// takeCoverage(): [{ scriptId, url, functions: [{ functionName, ranges, isBlockCoverage }] }] of
// the sources compiled since the session's start.
JSC_DEFINE_HOST_FUNCTION(inspectorTakeCoverage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<coverage::ScriptRanges> scripts = coverage::collect_ranges(vm);
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, scripts.size());
    RETURN_IF_EXCEPTION(scope, {});
    auto name = [&](ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); };
    for (size_t i = 0; i < scripts.size(); ++i) {
        const coverage::ScriptRanges& script = scripts[i];
        JSC::JSArray* functions = JSC::constructEmptyArray(global, nullptr, script.functions.size());
        RETURN_IF_EXCEPTION(scope, {});
        for (size_t f = 0; f < script.functions.size(); ++f) {
            const coverage::FunctionRanges& function = script.functions[f];
            JSC::JSArray* ranges = JSC::constructEmptyArray(global, nullptr, function.ranges.size());
            RETURN_IF_EXCEPTION(scope, {});
            for (size_t r = 0; r < function.ranges.size(); ++r) {
                ranges->putDirectIndex(global, r, range_object(global, function.ranges[r]));
                RETURN_IF_EXCEPTION(scope, {});
            }
            JSC::JSObject* entry = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
            entry->putDirect(vm, name("functionName"_s), JSC::jsString(vm, WTF::String::fromUTF8(function.name.c_str())));
            entry->putDirect(vm, name("ranges"_s), ranges);
            entry->putDirect(vm, name("isBlockCoverage"_s), JSC::jsBoolean(function.block_coverage));
            functions->putDirectIndex(global, f, entry);
            RETURN_IF_EXCEPTION(scope, {});
        }
        JSC::JSObject* entry = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
        entry->putDirect(vm, name("scriptId"_s), JSC::jsString(vm, WTF::String::number(script.script_id)));
        entry->putDirect(vm, name("url"_s), JSC::jsString(vm, WTF::String::fromUTF8(script.url.c_str())));
        entry->putDirect(vm, name("functions"_s), functions);
        list->putDirectIndex(global, i, entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

JSC_DEFINE_HOST_FUNCTION(inspectorCollectGarbage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    return JSValue::encode(JSC::jsUndefined());
}

// The running debugger's address, or undefined while none listens.
JSC_DEFINE_HOST_FUNCTION(inspectorUrl, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    std::string address = debugger_listening_address();
    if (address.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(global->vm(), WTF::String::fromUTF8(address.c_str())));
}

constexpr node::BindingFunction functions[] = {
    {"url"_s, 0, inspectorUrl},
    {"startProfiler"_s, 0, inspectorStartProfiler},
    {"stopProfiler"_s, 1, inspectorStopProfiler},
    {"isProfilerRunning"_s, 0, inspectorIsProfilerRunning},
    {"setSamplingInterval"_s, 1, inspectorSetSamplingInterval},
    {"startCoverage"_s, 0, inspectorStartCoverage},
    {"stopCoverage"_s, 0, inspectorStopCoverage},
    {"takeCoverage"_s, 0, inspectorTakeCoverage},
    {"collectGarbage"_s, 0, inspectorCollectGarbage},
};

}  // namespace

JSC::JSValue create_inspector_binding(Host::GlobalObject* global)
{
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_functions(global->vm(), global, binding, functions);
    return binding;
}

}  // namespace kiv::node_inspector
