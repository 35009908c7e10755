// kiv:jsc: the engine's introspection and tuning functions for tests and benchmarks. Every export is
// a function of length 1 that may also be called with `new`.

#include "module/builtins/jsc_module.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mimalloc.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

#include <JavaScriptCore/CallFrame.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/DeferTermination.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/HeapSnapshotBuilder.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDateMath.h>
#include <JavaScriptCore/JSFunctionInlines.h>
#include <JavaScriptCore/JSGlobalObjectDebuggable.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/RemoteInspector.h>
#include <JavaScriptCore/RemoteInspectorServer.h>
#include <JavaScriptCore/SamplingProfiler.h>
#include <JavaScriptCore/TestRunnerUtils.h>
#include <wtf/DateMath.h>
#include <wtf/JSONValues.h>
#include <wtf/Stopwatch.h>
#include <wtf/StringPrintStream.h>
#include <wtf/FilePrintStream.h>

#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"
#include "platform/thread.h"
#include "engine/vm_setup.h"
#include "sys/mkdir.h"
#include "vm/engine_timers.h"
#include "vm/event_loop.h"
#include "vm/services/code_coverage.h"
#include "vm/services/cpu_profiler.h"
#include "vm/virtual_machine.h"
#include "vm/worker/message_clone.h"
#include "vm/worker/web_worker.h"

namespace kiv::builtins {

namespace {

using JSC::JSValue;

JSC_DEFINE_HOST_FUNCTION(jscCallerSourceOrigin, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSC::SourceOrigin origin = frame->callerSourceOrigin(vm);
    if (origin.url().isNull())
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(JSC::jsString(vm, origin.string()));
}

JSC_DEFINE_HOST_FUNCTION(jscDescribe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() < 1)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsString(global->vm(), WTF::toString(frame->argument(0))));
}

JSC_DEFINE_HOST_FUNCTION(jscDescribeArray, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::jsDynamicCast<JSC::JSObject*>(frame->argument(0));
    if (!object)
        return JSValue::encode(JSC::jsNontrivialString(vm, "<not object>"_s));
    return JSValue::encode(JSC::jsNontrivialString(vm, WTF::toString("<Butterfly: ", RawPointer(object->butterfly()), "; public length: ",
        object->getArrayLength(), "; vector length: ", object->getVectorLength(), ">")));
}

JSC_DEFINE_HOST_FUNCTION(jscDrainMicrotasks, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    vm.drainMicrotasks();
    RETURN_IF_EXCEPTION(scope, {});
    if (Host::GlobalObject* runtime = Host::defaultGlobalObject(global)) {
        if (VirtualMachine* machine = runtime->virtualMachine(); machine && machine->event_loop)
            machine->event_loop->run_turn(TurnMode::no_wait);
    }
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscEdenGC, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    vm.heap.collectSync(JSC::CollectionScope::Eden);
    return JSValue::encode(JSC::jsNumber(vm.heap.sizeAfterLastEdenCollection()));
}

JSC_DEFINE_HOST_FUNCTION(jscFullGC, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    vm.heap.collectSync(JSC::CollectionScope::Full);
    return JSValue::encode(JSC::jsNumber(vm.heap.sizeAfterLastFullCollection()));
}

JSC_DEFINE_HOST_FUNCTION(jscGcAndSweep, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    return JSValue::encode(JSC::jsNumber(vm.heap.sizeAfterLastFullCollection()));
}

JSC_DEFINE_HOST_FUNCTION(jscGetRandomSeed, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(global->weakRandom().seed()));
}

JSC_DEFINE_HOST_FUNCTION(jscHeapSize, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(global->vm().heap.size()));
}

// The counts of one kind of cell per class name, most numerous first (equal counts by name), so
// that the object reads from the largest kind down.
JSC::JSObject* type_counts(JSC::JSGlobalObject* global, const JSC::TypeCountSet& counts)
{
    JSC::VM& vm = global->vm();
    WTF::Vector<std::pair<const char*, unsigned>> rows;
    rows.reserveInitialCapacity(counts.size());
    for (const auto& entry : counts)
        rows.append({ entry.key, entry.value });
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : std::strcmp(a.first, b.first) < 0;
    });
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    for (const auto& [name, count] : rows)
        object->putDirect(vm, JSC::Identifier::fromString(vm, String::fromUTF8(name)), JSC::jsNumber(count));
    return object;
}

JSC_DEFINE_HOST_FUNCTION(jscHeapStats, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    // An empty heap has not been measured yet: a collection gives the counts their cells.
    if (!vm.heap.size())
        vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    JSC::JSObject* object_counts = type_counts(global, vm.heap.objectTypeCounts());
    JSC::JSObject* protected_counts = type_counts(global, vm.heap.protectedObjectTypeCounts());
    JSC::JSObject* stats = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSValue value) { stats->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    put("objectTypeCounts"_s, object_counts);
    put("protectedObjectTypeCounts"_s, protected_counts);
    put("heapSize"_s, JSC::jsNumber(vm.heap.size()));
    put("heapCapacity"_s, JSC::jsNumber(vm.heap.capacity()));
    put("extraMemorySize"_s, JSC::jsNumber(vm.heap.extraMemorySize()));
    put("objectCount"_s, JSC::jsNumber(vm.heap.objectCount()));
    put("protectedObjectCount"_s, JSC::jsNumber(vm.heap.protectedObjectCount()));
    put("globalObjectCount"_s, JSC::jsNumber(vm.heap.globalObjectCount()));
    put("protectedGlobalObjectCount"_s, JSC::jsNumber(vm.heap.protectedGlobalObjectCount()));
    // The allocator of this build has no statistics in JSON form: "mimalloc" and "mimallocDump",
    // which carry them, are left out as for any allocator that cannot give them.
    return JSValue::encode(stats);
}

// A profiler whose reports go into a file of `directory` when its VM exits.
struct ExitReport {
    JSC::VM* vm;
    RefPtr<JSC::SamplingProfiler> profiler;
    std::string directory;
};

void write_exit_report(void* context)
{
    std::unique_ptr<ExitReport> report(static_cast<ExitReport*>(context));
    JSC::JSLockHolder lock(*report->vm);
    std::string path = report->directory + "/JSCSampilingProfile-" + std::to_string(reinterpret_cast<uintptr_t>(report->profiler.get())) + ".txt";
    if (auto out = WTF::FilePrintStream::open(path.c_str(), "w")) {
        report->profiler->reportTopFunctions(*out);
        report->profiler->reportTopBytecodes(*out);
    }
}

// startSamplingProfiler(directory, interval in microseconds): a non-empty directory (created with its
// parents) receives the profiler's reports when the VM exits; the engine's own exit report reads its
// directory from an option that is frozen once the engine is set up, so the VM writes the file.
JSC_DEFINE_HOST_FUNCTION(jscStartSamplingProfiler, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::SamplingProfiler& profiler = vm.ensureSamplingProfiler(WTF::Stopwatch::create());
    if (JSValue directory = frame->argument(0); directory.isString() && JSC::asString(directory)->length()) {
        WTF::String text = directory.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::CString utf8 = text.utf8();
        std::string path(utf8.data(), utf8.length());
        if (!sys::make_path_at(AT_FDCWD, path, 0777))
            return JSC::throwVMTypeError(global, scope, "directory couldn't be created"_s);
        // One report per VM, into the directory named last.
        if (VirtualMachine* machine = VirtualMachine::get()) {
            auto& handlers = machine->rare().exit_handlers;
            auto found = std::find_if(handlers.begin(), handlers.end(), [](const ExitHandler& h) { return h.callback == &write_exit_report; });
            if (found != handlers.end())
                static_cast<ExitReport*>(found->context)->directory = std::move(path);
            else
                handlers.push_back(ExitHandler { &write_exit_report, new ExitReport { &vm, &profiler, std::move(path) }, nullptr });
        }
    }
    if (JSValue interval = frame->argument(1); interval.isNumber()) {
        uint32_t microseconds = static_cast<uint32_t>(interval.toInt32(global));
        RETURN_IF_EXCEPTION(scope, {});
        profiler.setTimingInterval(Seconds::fromMicroseconds(microseconds));
    }
    profiler.noticeCurrentThreadAsJSCExecutionThread();
    {
        // Its sampler thread sleeps one interval between samples: no timer slack to stretch it.
        plat::ThreadsStartWithoutSlack sampler_slack;
        profiler.start();
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscSamplingProfilerStackTraces, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    JSC::DeferTermination defer(vm);
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!vm.samplingProfiler())
        return JSValue::encode(JSC::throwException(global, scope, JSC::createError(global, "Sampling profiler was never started"_s)));
    // Reading the traces empties them: the command line's profile of this VM would lose them.
    if (cpu_profile_samples(vm))
        return JSC::throwVMTypeError(global, scope, "samplingProfilerStackTraces() cannot run while --cpu-prof samples this thread"_s);
    WTF::String json = vm.samplingProfiler()->stackTracesAsJSON()->toJSONString();
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::JSONParse(global, json)));
}

// The profiler a profile run samples with: paused and emptied after each run.
void stop_and_discard(JSC::SamplingProfiler& profiler)
{
    Locker locker { profiler.getLock() };
    profiler.pause();
    profiler.clearData();
}

// The result of a profile run: the engine's reports of the samples, then the samples are dropped.
JSValue profile_result(JSC::JSGlobalObject* global, JSC::SamplingProfiler& profiler)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::StringPrintStream functions;
    profiler.reportTopFunctions(functions);
    WTF::StringPrintStream bytecodes;
    profiler.reportTopBytecodes(bytecodes);
    WTF::String traces = profiler.stackTracesAsJSON()->toJSONString();
    JSValue stack_traces = JSC::JSONParse(global, traces);
    stop_and_discard(profiler);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "functions"_s), JSC::jsString(vm, functions.toString()));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "bytecodes"_s), JSC::jsString(vm, bytecodes.toString()));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "stackTraces"_s), stack_traces);
    return result;
}

JSC_DEFINE_HOST_FUNCTION(jscProfileFulfilled, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue result = profile_result(global, *vm.samplingProfiler());
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(jscProfileRejected, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (JSC::SamplingProfiler* profiler = vm.samplingProfiler())
        stop_and_discard(*profiler);
    JSC::throwException(global, scope, frame->argument(0));
    return {};
}

// profile(fn, interval in microseconds, ...arguments): runs fn under the sampling profiler and
// answers the profile of that run (a promise of it when fn answers a promise).
JSC_DEFINE_HOST_FUNCTION(jscProfile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::SamplingProfiler& profiler = vm.ensureSamplingProfiler(WTF::Stopwatch::create());
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 2; i < frame->argumentCount(); ++i)
        arguments.append(frame->argument(i));
    JSValue function = frame->argument(0);
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "First argument must be a function."_s);
    JSValue interval = frame->argument(1);
    // The command line's --cpu-prof samples this VM with the same profiler: a run would take its
    // samples (reading the traces empties them) and pause it for the rest of the program.
    if (cpu_profile_samples(vm))
        return JSC::throwVMTypeError(global, scope, "profile() cannot run while --cpu-prof samples this thread"_s);
    double seconds = interval.isNumber() ? static_cast<uint32_t>(interval.toInt32(global)) / 1000.0 / 1000.0 : 0.001;
    profiler.setTimingInterval(Seconds(seconds));
    profiler.noticeCurrentThreadAsJSCExecutionThread();
    {
        // Its sampler thread sleeps one interval between samples: no timer slack to stretch it.
        plat::ThreadsStartWithoutSlack sampler_slack;
        profiler.start();
    }

    JSValue returned = JSC::call(global, function, call_data, JSC::jsUndefined(), arguments);
    if (scope.exception() || !returned) {
        stop_and_discard(profiler);
        return {};
    }
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(returned);
    if (!promise)
        RELEASE_AND_RETURN(scope, JSValue::encode(profile_result(global, profiler)));
    auto* derived = JSC::JSPromise::create(vm, global->promiseStructure());
    auto* fulfilled = JSC::JSFunction::create(vm, global, 0, "resolve"_s, jscProfileFulfilled, JSC::ImplementationVisibility::Public);
    auto* rejected = JSC::JSFunction::create(vm, global, 0, "reject"_s, jscProfileRejected, JSC::ImplementationVisibility::Public);
    promise->performPromiseThen(global, fulfilled, rejected, derived);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(derived);
}

JSC_DEFINE_HOST_FUNCTION(jscNoInline, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (frame->argumentCount())
        JSC::setNeverInline(frame->argument(0));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscIsRope, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSValue value = frame->argument(0);
    return JSValue::encode(JSC::jsBoolean(value.isString() && JSC::asString(value)->isRope()));
}

JSC_DEFINE_HOST_FUNCTION(jscMemoryUsage, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    // The allocator's own figures for what it has committed; the process's resident set from the
    // kernel, which the allocator's query only estimates on Linux.
    size_t elapsed = 0, user = 0, system = 0, rss = 0, peak_rss = 0, commit = 0, peak_commit = 0, faults = 0;
    mi_process_info(&elapsed, &user, &system, &rss, &peak_rss, &commit, &peak_commit, &faults);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t resident = 0, size = 0;
    if (FILE* statm = ::fopen("/proc/self/statm", "r")) {
        if (::fscanf(statm, "%zu %zu", &size, &resident) != 2)
            resident = 0;
        ::fclose(statm);
    }
    double current = resident ? static_cast<double>(resident * page) : static_cast<double>(commit);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, double value) { object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value)); };
    put("current"_s, current);
    put("peak"_s, static_cast<double>(usage.ru_maxrss) * 1024);
    put("currentCommit"_s, static_cast<double>(commit));
    put("peakCommit"_s, static_cast<double>(peak_commit));
    put("pageFaults"_s, static_cast<double>(usage.ru_majflt));
    return JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(jscNoFTL, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (frame->argumentCount()) {
        if (JSC::FunctionExecutable* executable = JSC::getExecutableForFunction(frame->argument(0)))
            executable->setNeverFTLOptimize(true);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscNoOSRExitFuzzing, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return JSValue::encode(JSC::setCannotUseOSRExitFuzzing(global, frame));
}

JSC_DEFINE_HOST_FUNCTION(jscNumberOfDFGCompiles, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return JSValue::encode(JSC::numberOfDFGCompiles(global, frame));
}

JSC_DEFINE_HOST_FUNCTION(jscOptimizeNextInvocation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return JSValue::encode(JSC::optimizeNextInvocation(global, frame));
}

JSC_DEFINE_HOST_FUNCTION(jscReleaseWeakRefs, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    global->vm().finalizeSynchronousJSExecution();
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscReoptimizationRetryCount, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (frame->argumentCount() < 1)
        return JSValue::encode(JSC::jsUndefined());
    JSC::CodeBlock* block = JSC::getSomeBaselineCodeBlockForFunction(frame->argument(0));
    return JSValue::encode(JSC::jsNumber(block ? block->reoptimizationRetryCounter() : 0));
}

JSC_DEFINE_HOST_FUNCTION(jscSetRandomSeed, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    int32_t seed = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    global->weakRandom().setSeed(static_cast<unsigned>(seed));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(jscTotalCompileTime, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // The engine keeps the total only in builds that time their compiles.
    return JSValue::encode(JSC::jsNumber(0));
}

JSC_DEFINE_HOST_FUNCTION(jscGetProtectedObjects, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The protected set first, then the strong handles that are not in it.
    JSC::MarkedArgumentBuffer cells;
    vm.heap.forEachProtectedCell([&](JSC::JSCell* cell) { cells.append(cell); });
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), cells)));
}

JSC_DEFINE_HOST_FUNCTION(jscGenerateHeapSnapshotForDebugging, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    JSC::DeferTermination defer(vm);
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String json;
    {
        JSC::HeapSnapshotBuilder builder(vm.ensureHeapProfiler(), JSC::HeapSnapshotBuilder::SnapshotType::GCDebuggingSnapshot);
        builder.buildSnapshot();
        json = builder.json();
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::JSONParse(global, json)));
}

// codeCoverageForFile(url, ignoreSourceMaps): the coverage table's row of one loaded file while
// coverage is collected (" url |  functions% |  lines% | uncovered runs"); a file with no figures
// (never loaded, or loaded while coverage was off) is an error.
JSC_DEFINE_HOST_FUNCTION(jscCodeCoverageForFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String url = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    bool ignore_source_maps = frame->argument(1).toBoolean(global);
    std::string wanted(url.utf8().data());
    std::vector<coverage::FileCoverage> files = coverage::enabled() ? coverage::collect(vm, ignore_source_maps) : std::vector<coverage::FileCoverage> {};
    auto found = std::find_if(files.begin(), files.end(), [&](const coverage::FileCoverage& file) { return file.path == wanted; });
    if (found == files.end()) {
        JSC::throwException(global, scope, JSC::createError(global, "No source for file"_s));
        return {};
    }
    size_t executed = 0;
    for (const auto& [line, count] : found->lines)
        executed += count > 0;
    double functions = found->function_count ? double(found->functions_hit) / found->function_count : 1;
    double lines = found->lines.empty() ? 1 : double(executed) / found->lines.size();
    char figures[64];
    snprintf(figures, sizeof figures, " | %7.2f | %7.2f | ", functions * 100, lines * 100);
    std::string row = " " + wanted + figures;
    // Runs of uncovered lines, 1-based: "4-6,12".
    bool first = true;
    for (size_t i = 0; i < found->lines.size();) {
        if (found->lines[i].second > 0) {
            i++;
            continue;
        }
        uint32_t start = found->lines[i].first;
        uint32_t end = start;
        size_t j = i + 1;
        while (j < found->lines.size() && found->lines[j].second == 0 && found->lines[j].first == end + 1)
            end = found->lines[j++].first;
        row += (first ? "" : ",") + std::to_string(start + 1) + (end != start ? "-" + std::to_string(end + 1) : std::string());
        first = false;
        i = j;
    }
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(row.c_str())));
}

JSC_DEFINE_HOST_FUNCTION(jscSetTimeZone, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argument(0).isString())
        return JSC::throwVMTypeError(global, scope, "setTimeZone requires a timezone string"_s);
    WTF::String zone = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Through the shared set-up, which also tells the engine's date caches that the zone moved.
    CString zone_text = zone.utf8();
    if (!JSGlobalObject__setTimeZone(global, zone_text.data(), zone_text.length()))
        return JSC::throwVMTypeError(global, scope, makeString("Invalid timezone: \""_s, zone, "\""_s));
    // The override as stored: the canonical identifier of an alias, empty after clearing.
    Vector<char16_t, 32> stored;
    WTF::getTimeZoneOverride(stored);
    return JSValue::encode(JSC::jsString(vm, WTF::String(stored.span())));
}

// serialize(value, { binaryType }): the value in the byte form of thread messages, as an
// ArrayBuffer, or as a Buffer for "nodebuffer" (exactly that spelling).
JSC_DEFINE_HOST_FUNCTION(jscSerialize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool as_buffer = false;
    if (frame->argumentCount() >= 2 && frame->argument(1).isObject()) {
        JSC::JSObject* options = JSC::asObject(frame->argument(1));
        const JSC::Identifier binary_type = JSC::Identifier::fromString(vm, "binaryType"_s);
        bool present = options->hasProperty(global, binary_type);
        RETURN_IF_EXCEPTION(scope, {});
        if (present) {
            JSValue value = options->get(global, binary_type);
            RETURN_IF_EXCEPTION(scope, {});
            if (!value.isString())
                return JSC::throwVMTypeError(global, scope, "binaryType must be a string"_s);
            WTF::String text = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
            as_buffer = text == "nodebuffer"_s;
        }
    }
    message_clone::Bytes bytes;
    if (!message_clone::serialize(global, JSValue::encode(frame->argument(0)), bytes))
        return {};
    if (as_buffer)
        RELEASE_AND_RETURN(scope, JSGlobalObject__createUint8ArrayOrBuffer(global, bytes.data(), bytes.size(), true));
    RELEASE_AND_RETURN(scope, JSArrayBuffer__createFromBytes(global, bytes.data(), bytes.size()));
}

// deserialize(buffer): an ArrayBuffer (shared or not) read whole, or a view's window of its buffer.
JSC_DEFINE_HOST_FUNCTION(jscDeserialize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue input = frame->argument(0);
    std::span<const uint8_t> window;
    bool detached = false;
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(input)) {
        detached = buffer->impl()->isDetached();
        if (!detached)
            window = buffer->impl()->span();
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(input)) {
        detached = view->isDetached();
        if (!detached && !view->isOutOfBounds())
            window = view->span();
    } else {
        return JSC::throwVMTypeError(global, scope, "First argument must be an ArrayBuffer"_s);
    }
    if (detached)
        return JSC::throwVMTypeError(global, scope, "Cannot deserialize a detached ArrayBuffer"_s);
    message_clone::Bytes bytes(window.begin(), window.end());
    kiv::EncodedJSValue value = message_clone::deserialize(global, bytes);
    RETURN_IF_EXCEPTION(scope, {});
    return value ? static_cast<JSC::EncodedJSValue>(value) : JSValue::encode(JSC::jsNull());
}

JSC_DEFINE_HOST_FUNCTION(jscEstimateShallowMemoryUsageOf, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue value = frame->argument(0);
    if (!value.isCell())
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(JSC::jsNumber(value.asCell()->estimatedSizeInBytes(global->vm())));
}

JSC_DEFINE_HOST_FUNCTION(jscPercentAvailableMemoryInUse, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNull());
}

// The engine's remote inspector: its server thread hands the client's events to the main run loop,
// which the event loop cycles when woken. The listening server does not keep the process alive; a
// client's session with a target keeps the main thread's VM alive until it closes, as the engine's
// controller keeps a debugged global object and its VM. The session opens and closes inside a cycle
// of the main run loop, so it is looked at after each one.
void watch_remote_sessions(VirtualMachine& vm)
{
    if (!vm.is_main_thread)
        return;
    static bool kept = false;  // the main thread's alone
    const bool active = Inspector::RemoteInspector::singleton().hasActiveDebugSession();
    if (active == kept)
        return;
    kept = active;
    if (active)
        vm.ref_keep_alive();
    else
        vm.unref_keep_alive();
}

void close_remote_sessions(Host::GlobalObject* global)
{
    global->inspectorDebuggable().closeRemoteSessions();
}

// The engine's pause loop sleeps on the target's run loop: an empty task wakes it to see the
// termination.
void wake_remote_pause(Host::GlobalObject* global)
{
    global->inspectorDebuggable().ownerRunLoop()->dispatch([] {});
}

// Starts the process's one server; false when it already listens or the listen failed. The engine's
// own check-then-start is not atomic, and any thread may call this.
bool start_remote_inspector_server(const char* host, uint16_t port)
{
    static std::mutex start_lock;
    std::lock_guard guard(start_lock);
    auto& server = Inspector::RemoteInspectorServer::singleton();
    if (server.isRunning() || !server.start(host, port))
        return false;
    engine_timers::set_run_loop_cycle_observer(watch_remote_sessions);
    return true;
}

// startRemoteDebugger(host = "127.0.0.1", port = 9230): makes the calling global object a target of
// the engine's remote inspector and starts its server once per process.
JSC_DEFINE_HOST_FUNCTION(jscStartRemoteDebugger, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String host = "127.0.0.1"_s;
    JSValue host_value = frame->argument(0);
    if (!host_value.isUndefined()) {
        if (!host_value.isString())
            return JSC::throwVMTypeError(global, scope, "host must be a string"_s);
        WTF::String given = host_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (!given.isEmpty())
            host = given;
    }
    int32_t port = 9230;
    JSValue port_value = frame->argument(1);
    if (!port_value.isUndefined()) {
        if (!port_value.isNumber())
            return JSC::throwVMTypeError(global, scope, "port must be a number between 0 and 65535"_s);
        port = port_value.toInt32(global);
        if (port < 1 || port > 65535)
            return JSC::throwVMRangeError(global, scope, "port must be between 0 and 65535"_s);
    }
    // Listed before the start, and also when it fails: a later global object joins a running server.
    WebWorker::close_remote_sessions.store(close_remote_sessions, std::memory_order_release);
    WebWorker::wake_remote_pause.store(wake_remote_pause, std::memory_order_release);
    global->setInspectable(true);
    if (start_remote_inspector_server(host.utf8().data(), static_cast<uint16_t>(port)))
        return JSValue::encode(JSC::jsUndefined());
    JSC::throwException(global, scope, JSC::createError(global, makeString("Failed to start server \""_s, host, ':', port,
        "\". Is port already in use?"_s)));
    return {};
}

// `new` of a kiv:jsc function runs it as a call does and gives its result when that is an object,
// else a new empty object, as `new` of a script function returning a primitive would: construction
// must give an object (`new deserialize(1)` answered the number). Only the functions made below
// construct with it, so the callee is one of them and its call side is the native to run.
JSC_DEFINE_HOST_FUNCTION(construct_as_call, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* callee = JSC::jsCast<JSC::JSFunction*>(frame->jsCallee());
    JSValue result = JSValue::decode(callee->nativeFunction()(global, frame));
    RETURN_IF_EXCEPTION(scope, {});
    if (result.isObject())
        return JSValue::encode(result);
    return JSValue::encode(JSC::constructEmptyObject(global));
}

struct Export {
    ASCIILiteral name;
    JSC::NativeFunction::Ptr function;
};

void generate_kiv_jsc(JSC::JSGlobalObject* global, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    static const Export exports[] = {
        { "callerSourceOrigin"_s, jscCallerSourceOrigin },
        { "jscDescribe"_s, jscDescribe },
        { "jscDescribeArray"_s, jscDescribeArray },
        { "drainMicrotasks"_s, jscDrainMicrotasks },
        { "edenGC"_s, jscEdenGC },
        { "fullGC"_s, jscFullGC },
        { "gcAndSweep"_s, jscGcAndSweep },
        { "getRandomSeed"_s, jscGetRandomSeed },
        { "heapSize"_s, jscHeapSize },
        { "heapStats"_s, jscHeapStats },
        { "startSamplingProfiler"_s, jscStartSamplingProfiler },
        { "samplingProfilerStackTraces"_s, jscSamplingProfilerStackTraces },
        { "noInline"_s, jscNoInline },
        { "isRope"_s, jscIsRope },
        { "memoryUsage"_s, jscMemoryUsage },
        { "noFTL"_s, jscNoFTL },
        { "noOSRExitFuzzing"_s, jscNoOSRExitFuzzing },
        { "numberOfDFGCompiles"_s, jscNumberOfDFGCompiles },
        { "optimizeNextInvocation"_s, jscOptimizeNextInvocation },
        { "releaseWeakRefs"_s, jscReleaseWeakRefs },
        { "reoptimizationRetryCount"_s, jscReoptimizationRetryCount },
        { "setRandomSeed"_s, jscSetRandomSeed },
        { "startRemoteDebugger"_s, jscStartRemoteDebugger },
        { "totalCompileTime"_s, jscTotalCompileTime },
        { "getProtectedObjects"_s, jscGetProtectedObjects },
        { "generateHeapSnapshotForDebugging"_s, jscGenerateHeapSnapshotForDebugging },
        { "profile"_s, jscProfile },
        { "codeCoverageForFile"_s, jscCodeCoverageForFile },
        { "setTimeZone"_s, jscSetTimeZone },
        { "serialize"_s, jscSerialize },
        { "deserialize"_s, jscDeserialize },
        { "estimateShallowMemoryUsageOf"_s, jscEstimateShallowMemoryUsageOf },
        { "percentAvailableMemoryInUse"_s, jscPercentAvailableMemoryInUse },
        // Separate function objects over the same natives as rows 2, 3 and 29.
        { "describe"_s, jscDescribe },
        { "describeArray"_s, jscDescribeArray },
        { "setTimezone"_s, jscSetTimeZone },
    };
    static_assert(std::size(exports) == 36);
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 36);
    names.append(vm.propertyNames->defaultKeyword);
    values.append(object);
    for (const Export& row : exports) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, row.name);
        // putNativeFn: length 1, callable and constructible.
        JSValue function = JSC::JSFunction::create(vm, global, 1, name.string(), row.function, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, construct_as_call);
        object->putDirect(vm, name, function);
        names.append(name);
        values.append(function);
    }
}

}  // namespace

void register_kiv_jsc()
{
    register_native_module(module_id::kiv_jsc, generate_kiv_jsc);
}

}  // namespace kiv::builtins
