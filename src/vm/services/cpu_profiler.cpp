#include "vm/services/cpu_profiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/SamplingProfiler.h>
#include <JavaScriptCore/VM.h>
#include <wtf/MonotonicTime.h>
#include <wtf/Stopwatch.h>
#include <wtf/URL.h>
#include <wtf/WallTime.h>
#include <wtf/text/StringBuilder.h>

#include "engine/global_object.h"
#include "sys/any_error.h"
#include "sys/output.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"
#include "vm/vm_glue.h"

namespace kiv {

namespace {

// Process-wide, as the engine's profilers of all threads share one switch, start and interval.
bool running = false;
double start_time_micros = 0;
int32_t sampling_interval_micros = 1000;

double wall_micros(MonotonicTime time) { return time.approximateWallTime().secondsSinceEpoch().microseconds(); }

// Absolute paths become file: URLs; specifiers such as node:fs and URLs stay as they are.
WTF::String to_file_url_if_path(const WTF::String& url)
{
    if (url.isEmpty())
        return url;
    const bool absolute = url[0] == '/' || (url.length() >= 2 && isASCIIAlpha(url[0]) && url[1] == ':')
        || url.startsWith("\\\\"_s);
    if (!absolute)
        return url;
    return WTF::URL::fileURLWithFileSystemPath(url).string();
}

struct ProfileNode {
    int32_t id = 0;
    WTF::String function_name;
    WTF::String url;
    int32_t script_id = 0;
    int32_t line = -1;
    int32_t column = -1;
    int32_t hit_count = 0;
    std::vector<int32_t> children;
    std::map<int32_t, int32_t> position_ticks;
};

struct FrameAttributes {
    WTF::String function_name;
    WTF::String url;
    int32_t script_id = 0;
    int32_t line = -1;
    int32_t column = -1;
    int32_t sample_line = 0;
};

// A zero-based position of the generated code, moved to the file its source map names (the
// runtime's source-position hook); unchanged without a map.
struct Position {
    int32_t line;
    int32_t column;
    WTF::String url;
};
Position remap(JSC::JSGlobalObject* global, const WTF::String& url, int32_t line, int32_t column)
{
    Position position { line, column, url };
    if (!global || url.isEmpty())
        return position;
    auto utf8 = url.utf8();
    std::optional<errors::MappedPosition> mapped = errors::remap_position(global, std::string(utf8.data(), utf8.length()), line, column, false);
    if (!mapped)
        return position;
    position.line = mapped->line;
    position.column = mapped->column;
    if (!mapped->source_name.empty())
        position.url = WTF::String::fromUTF8(mapped->source_name);
    return position;
}

FrameAttributes attributes_of(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::SamplingProfiler::StackFrame& frame)
{
    FrameAttributes out;
    out.function_name = frame.displayName(vm);
    const bool script = frame.frameType == JSC::SamplingProfiler::FrameType::Executable && frame.executable
        && !frame.executable->isHostFunction();
    if (!script)
        return out;
    auto [provider, id] = frame.sourceProviderAndID();
    out.script_id = provider ? static_cast<int32_t>(id) : 0;
    const WTF::String url = frame.url();
    const int start_line = frame.functionStartLine();
    if (start_line >= 0) {
        Position start = remap(global, url, start_line, static_cast<int32_t>(frame.functionStartColumn()));
        out.line = start.line;
        out.column = start.column;
        out.url = to_file_url_if_path(start.url);
    } else {
        out.url = to_file_url_if_path(url);
    }
    if (frame.hasExpressionInfo() && frame.lineNumber() >= 1) {
        Position sample = remap(global, url, static_cast<int32_t>(frame.lineNumber()) - 1, static_cast<int32_t>(frame.columnNumber()) - 1);
        if (to_file_url_if_path(sample.url) == out.url)
            out.sample_line = sample.line + 1;
    }
    return out;
}

void append_string(WTF::StringBuilder& builder, const WTF::String& text)
{
    if (text.isNull())
        builder.append("\"\""_s);
    else
        builder.appendQuotedJSONString(text);
}

void append_double(WTF::StringBuilder& builder, double value)
{
    if (!std::isfinite(value))
        builder.append("null"_s);
    else
        builder.append(WTF::String::number(value));
}

std::string empty_document()
{
    double t = start_time_micros > 0 ? start_time_micros : WallTime::now().secondsSinceEpoch().microseconds();
    std::string whole = std::to_string(static_cast<int64_t>(t));
    return "{\"nodes\":[{\"id\":1,\"callFrame\":{\"functionName\":\"(root)\",\"scriptId\":\"0\",\"url\":\"\",\"lineNumber\":-1,\"columnNumber\":-1},\"hitCount\":0,\"children\":[]}],\"startTime\":"
        + whole + ",\"endTime\":" + whole + ",\"samples\":[],\"timeDeltas\":[]}";
}

std::string build_document(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::Vector<JSC::SamplingProfiler::StackTrace>& traces)
{
    std::vector<JSC::SamplingProfiler::StackTrace*> ordered;
    ordered.reserve(traces.size());
    for (auto& trace : traces)
        ordered.push_back(&trace);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
    std::vector<ProfileNode> nodes;
    nodes.push_back({ 1, "(root)"_s, emptyString(), 0, -1, -1, 0, {}, {} });
    std::unordered_map<std::string, int32_t> by_key;
    std::vector<int32_t> samples;
    std::vector<int64_t> deltas;
    samples.reserve(traces.size());
    deltas.reserve(traces.size());
    double previous = start_time_micros;
    double end_time = start_time_micros;
    for (JSC::SamplingProfiler::StackTrace* each : ordered) {
        JSC::SamplingProfiler::StackTrace& trace = *each;
        int32_t sample = 1;
        int32_t parent = 1;
        for (size_t i = trace.frames.size(); i-- > 0;) {
            FrameAttributes frame = attributes_of(vm, global, trace.frames[i]);
            WTF::String key = makeString(parent, ':', frame.function_name, ':', frame.url, ':', frame.script_id, ':', frame.line, ':', frame.column);
            auto utf8 = key.utf8();
            std::string key_bytes(utf8.data(), utf8.length());
            auto found = by_key.find(key_bytes);
            int32_t id;
            if (found != by_key.end()) {
                id = found->second;
            } else {
                id = static_cast<int32_t>(nodes.size()) + 1;
                nodes.push_back({ id, frame.function_name, frame.url, frame.script_id, frame.line, frame.column, 0, {}, {} });
                nodes[parent - 1].children.push_back(id);
                by_key.emplace(std::move(key_bytes), id);
            }
            parent = id;
            if (i == 0) {
                ProfileNode& node = nodes[id - 1];
                node.hit_count++;
                if (frame.sample_line >= 1)
                    node.position_ticks[frame.sample_line]++;
                sample = id;
            }
        }
        samples.push_back(sample);
        const double time = wall_micros(trace.timestamp);
        double delta = time - previous;
        if (!(delta > 0))
            delta = 0;
        deltas.push_back(static_cast<int64_t>(delta));
        previous = time;
        end_time = time;
    }

    WTF::StringBuilder out;
    out.append("{\"nodes\":["_s);
    for (size_t i = 0; i < nodes.size(); i++) {
        const ProfileNode& node = nodes[i];
        if (i)
            out.append(',');
        out.append("{\"id\":"_s, node.id, ",\"callFrame\":{\"functionName\":"_s);
        append_string(out, node.function_name);
        out.append(",\"scriptId\":\""_s, node.script_id, "\",\"url\":"_s);
        append_string(out, node.url);
        out.append(",\"lineNumber\":"_s, node.line, ",\"columnNumber\":"_s, node.column, "},\"hitCount\":"_s, node.hit_count);
        if (!node.children.empty()) {
            out.append(",\"children\":["_s);
            for (size_t c = 0; c < node.children.size(); c++) {
                if (c)
                    out.append(',');
                out.append(node.children[c]);
            }
            out.append(']');
        }
        if (!node.position_ticks.empty()) {
            out.append(",\"positionTicks\":["_s);
            bool first = true;
            for (auto [line, ticks] : node.position_ticks) {
                if (!first)
                    out.append(',');
                first = false;
                out.append("{\"line\":"_s, line, ",\"ticks\":"_s, ticks, '}');
            }
            out.append(']');
        }
        out.append('}');
    }
    out.append("],\"startTime\":"_s);
    append_double(out, start_time_micros);
    out.append(",\"endTime\":"_s);
    append_double(out, end_time);
    out.append(",\"samples\":["_s);
    for (size_t i = 0; i < samples.size(); i++) {
        if (i)
            out.append(',');
        out.append(samples[i]);
    }
    out.append("],\"timeDeltas\":["_s);
    for (size_t i = 0; i < deltas.size(); i++) {
        if (i)
            out.append(',');
        // Whole microseconds; a gap of 2^31 us or more is written in full rather than wrapped.
        out.append(deltas[i]);
    }
    out.append("]}"_s);
    auto utf8 = out.toString().utf8();
    return std::string(utf8.data(), utf8.length());
}

// The profile the command line asked for and the VM it belongs to; other VMs' exits (workers, on
// their own threads) only read the owner.
std::atomic<VirtualMachine*> profile_owner { nullptr };
CpuProfileOptions profile_options;

}  // namespace

namespace CPUProfiler {

void set_sampling_interval(int32_t micros) { sampling_interval_micros = micros; }

bool is_running() { return running; }

void start(JSC::VM& vm)
{
    start_time_micros = wall_micros(MonotonicTime::now());
    JSC::SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler) {
        Ref<WTF::Stopwatch> stopwatch = WTF::Stopwatch::create();
        stopwatch->start();
        profiler = &vm.ensureSamplingProfiler(WTFMove(stopwatch));
    }
    profiler->setTimingInterval(Seconds::fromMicroseconds(sampling_interval_micros));
    {
        Locker locker { profiler->getLock() };
        profiler->noticeCurrentThreadAsJSCExecutionThreadWithLock();
    }
    {
        Locker locker { profiler->getLock() };
        profiler->startWithLock();
    }
    running = true;
}

bool stop(JSC::VM& vm, JSC::JSGlobalObject* global, std::string* document)
{
    running = false;
    JSC::SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler)
        return false;
    JSC::JSLockHolder api_lock(vm);
    JSC::DeferGC defer(vm);
    Locker locker { profiler->getLock() };
    profiler->pause();
    WTF::Vector<JSC::SamplingProfiler::StackTrace> traces = profiler->releaseStackTraces();
    if (!document)
        return true;
    *document = traces.isEmpty() ? empty_document() : build_document(vm, global, traces);
    return true;
}

}  // namespace CPUProfiler

void start_cpu_profile_for_run(VirtualMachine& vm, const CpuProfileOptions& options, int32_t interval_us)
{
    if (!vm.engine_vm)
        return;
    profile_options = options;
    profile_owner.store(&vm, std::memory_order_release);
    if (options.markdown)
        Output::write_str(false, Output::pretty_fmt("<r><yellow>warn<r><d>:<r> --cpu-prof-md: the Markdown summary of a CPU profile is not built yet; only --cpu-prof writes one\n", Output::stderr_colors));
    CPUProfiler::set_sampling_interval(interval_us);
    CPUProfiler::start(*vm.engine_vm);
}

void write_cpu_profile_at_exit(VirtualMachine& vm)
{
    VirtualMachine* owner = &vm;
    if (!profile_owner.compare_exchange_strong(owner, nullptr, std::memory_order_acq_rel))
        return;
    const CpuProfileOptions options = std::move(profile_options);
    if (!vm.engine_vm || !options.json)
        return;
    std::string document;
    if (!CPUProfiler::stop(*vm.engine_vm, vm.global, &document) || document.empty())
        return;
    CpuProfile::WriteResult result = CpuProfile::write_file(document, options, false);
    if (result == CpuProfile::WriteResult::written)
        return;
    static std::atomic<AnyErrorCode> too_long {};
    AnyErrorCode code = result == CpuProfile::WriteResult::filename_too_long ? AnyError::set_from_name(too_long, "FilenameTooLong") : AnyError::WriteFailed;
    print_error_line(code, "Failed to write CPU profile");
}

}  // namespace kiv
