#include "vm/services/cpu_profiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/NativeExecutable.h>
#include <JavaScriptCore/SamplingProfiler.h>
#include <JavaScriptCore/VM.h>
#include <wtf/MonotonicTime.h>
#include <wtf/Stopwatch.h>
#include <wtf/URL.h>
#include <wtf/WallTime.h>
#include <wtf/text/StringBuilder.h>

#include "engine/global_object.h"
#include "platform/thread.h"
#include "engine/queue_microtask.h"
#include "sys/any_error.h"
#include "sys/output.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"
#include "vm/vm_glue.h"

namespace kiv {

namespace CPUProfiler {

std::string format_time(double micros)
{
    char text[64];
    if (micros >= 1'000'000) {
        const double seconds = micros / 1'000'000;
        const double whole = std::trunc(seconds);
        std::snprintf(text, sizeof text, "%.0f.%02ds", whole, static_cast<int>((seconds - whole) * 100));
    } else if (micros >= 1000) {
        const double millis = micros / 1000;
        const double whole = std::trunc(millis);
        std::snprintf(text, sizeof text, "%.0f.%dms", whole, static_cast<int>((millis - whole) * 10));
    } else {
        std::snprintf(text, sizeof text, "%.0fus", std::trunc(micros));
    }
    return text;
}

std::string format_percent(double part, double total)
{
    if (total <= 0)
        return "0.0%";
    const double percent = std::min(part / total * 100, 100.0);
    const double whole = std::trunc(percent);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f.%d%%", whole, static_cast<int>((percent - whole) * 10));
    return text;
}

std::string markdown_code(std::string text)
{
    if (text.empty())
        return "``";
    std::string escaped;
    for (char c : text) {
        if (c == '|')
            escaped += "\\|";
        else
            escaped += c;
    }
    size_t longest = 0, run = 0;
    for (char c : escaped) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest == 0)
        return "`" + escaped + "`";
    const std::string fence(longest + 1, '`');
    const bool pad = escaped.front() == '`' || escaped.back() == '`';
    return fence + (pad ? " " + escaped + " " : escaped) + fence;
}

}  // namespace CPUProfiler

namespace {

// Process-wide, as the engine's profilers of all threads share one switch, start and interval.
// Read by transpiles on any thread (they keep a module's mappings while a profile is taken).
std::atomic<bool> running {false};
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

// A node's "callFrame": the function and where it starts (zero-based; -1 when unknown). Frames that
// are equal under the same parent are one node.
struct NodeCallFrame {
    WTF::String function_name;
    WTF::String url;
    int32_t script_id = 0;
    int32_t line = -1;
    int32_t column = -1;
};

struct ProfileNode {
    int32_t id = 0;
    NodeCallFrame call_frame;
    int32_t hit_count = 0;
    std::vector<int32_t> children;
    std::map<int32_t, int32_t> position_ticks;
};

// A sampled frame: its call frame and the one-based line of the sample in the same file (0 when
// unknown).
struct FrameAttributes {
    NodeCallFrame call_frame;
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

using StackFrame = JSC::SamplingProfiler::StackFrame;

// A sampled frame as the document and the summary show it, read once from the engine's frame:
// resolved samples outlive the engine's traces (a session's profile takes them while the command
// line's goes on), whose frames point at code the collector may free.
struct ResolvedFrame {
    FrameAttributes attributes;
    std::string summary_name;
    std::string summary_location;
};

// A sample's frames as the profile shows them, the innermost first, as indexes into the frame
// table; a "(program)" frame is the runtime's own work outside any function.
struct Sample {
    double time_micros;
    std::vector<int32_t> frames;
};

// The frames of every resolved sample, each distinct one once.
struct FrameTable {
    std::vector<ResolvedFrame> frames;
    std::unordered_map<std::string, int32_t> index;
};

constexpr ASCIILiteral program_name = "(program)"_s;

// The engine runs a run of microtask jobs from a private loop that calls a host function, take,
// for each next job, and each job goes through built-in script of the engine's (promiseReactionJob,
// asyncFunctionResume) before the function it runs. Node's profiles show neither its engine's
// built-ins nor a frame for its queue: a job's function sits under whatever drained the queue.
// So these frames are left out, and their time is their caller's; a sample in them alone is the
// runtime's own time, "(program)".
class MicrotaskRunFrames {
public:
    MicrotaskRunFrames(JSC::VM& vm, JSC::JSGlobalObject* global)
        : vm_(vm)
    {
        note_loop(Host::microtask_run_loop(vm, global));
    }

    std::vector<StackFrame*> shown(JSC::SamplingProfiler::StackTrace& trace)
    {
        std::vector<StackFrame*> frames;
        frames.reserve(trace.frames.size());
        for (size_t i = 0; i < trace.frames.size(); i++) {
            StackFrame& frame = trace.frames[i];
            if (kind_of(frame) != Kind::script)
                continue;
            if (i + 1 < trace.frames.size() && is_take(frame) && kind_of(trace.frames[i + 1]) == Kind::microtask_run)
                continue;
            frames.push_back(&frame);
        }
        if (frames.empty() && !trace.frames.isEmpty())
            frames.push_back(nullptr);
        return frames;
    }

private:
    enum class Kind { script, engine_builtin, microtask_run };

    // Every realm's loop is made from the same text, which the engine keeps once.
    void note_loop(JSC::JSObject* loop)
    {
        // A realm that never ran a job has no loop yet.
        if (!loop)
            return;
        auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(loop);
        if (loop_text_ || !function || function->isHostFunction())
            return;
        WTF::StringView text = function->jsExecutable()->source().provider()->source();
        if (text.is8Bit() && !text.isEmpty())
            loop_text_ = text.span8().data();
    }

    Kind kind_of(const StackFrame& frame)
    {
        if (frame.frameType != JSC::SamplingProfiler::FrameType::Executable)
            return Kind::script;
        auto* function = JSC::jsDynamicCast<JSC::FunctionExecutable*>(frame.executable);
        if (!function)
            return Kind::script;
        // Without a run in the main realm yet, another realm's loop gives the text.
        if (!loop_text_ && frame.callee) {
            JSC::JSGlobalObject* realm = frame.callee->globalObject();
            if (realms_.insert(realm).second)
                note_loop(Host::microtask_run_loop(vm_, realm));
        }
        JSC::SourceProvider* provider = function->source().provider();
        auto found = kinds_.find(provider);
        if (found != kinds_.end())
            return found->second;
        Kind kind = Kind::script;
        WTF::StringView text = provider ? provider->source() : WTF::StringView();
        if (Host::is_engine_builtin_source(provider))
            kind = Kind::engine_builtin;
        else if (loop_text_ && text.is8Bit() && !text.isEmpty() && text.span8().data() == loop_text_)
            kind = Kind::microtask_run;
        // Known only once a loop is: a script's kind is kept when it cannot change.
        if (kind != Kind::script || loop_text_)
            kinds_.emplace(provider, kind);
        return kind;
    }

    // The host function the loop calls for each next job: private, named take, called by the loop.
    static bool is_take(const StackFrame& frame)
    {
        if (frame.frameType != JSC::SamplingProfiler::FrameType::Executable || !frame.executable || !frame.executable->isHostFunction())
            return false;
        auto* native = static_cast<JSC::NativeExecutable*>(frame.executable);
        return native->implementationVisibility() != JSC::ImplementationVisibility::Public && native->name() == "take"_s;
    }

    JSC::VM& vm_;
    const LChar* loop_text_ = nullptr;
    std::unordered_set<JSC::JSGlobalObject*> realms_;
    std::unordered_map<JSC::SourceProvider*, Kind> kinds_;
};

FrameAttributes attributes_of(JSC::VM& vm, JSC::JSGlobalObject* global, StackFrame* sampled)
{
    FrameAttributes out;
    NodeCallFrame& call = out.call_frame;
    if (!sampled) {
        call.function_name = program_name;
        call.url = emptyString();
        return out;
    }
    StackFrame& frame = *sampled;
    call.function_name = frame.displayName(vm);
    const bool script = frame.frameType == JSC::SamplingProfiler::FrameType::Executable && frame.executable
        && !frame.executable->isHostFunction();
    if (!script)
        return out;
    auto [provider, id] = frame.sourceProviderAndID();
    call.script_id = provider ? static_cast<int32_t>(id) : 0;
    const WTF::String url = frame.url();
    // The engine's start line and column are one-based; the document's are zero-based.
    const int start_line = frame.functionStartLine();
    if (start_line >= 1) {
        Position start = remap(global, url, start_line - 1, static_cast<int32_t>(frame.functionStartColumn()) - 1);
        call.line = start.line;
        call.column = start.column;
        call.url = to_file_url_if_path(start.url);
    } else {
        call.url = to_file_url_if_path(url);
    }
    if (frame.hasExpressionInfo() && frame.lineNumber() >= 1) {
        Position sample = remap(global, url, static_cast<int32_t>(frame.lineNumber()) - 1, static_cast<int32_t>(frame.columnNumber()) - 1);
        if (to_file_url_if_path(sample.url) == call.url)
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

using OrderedTraces = std::vector<Sample>;

// Samples taken out of the engine before the final stop, with their frames: the command line's
// profile holds them while a session's profile was cut out of it.
FrameTable frame_table;
OrderedTraces carried_samples;

// The weight of each trace: whole microseconds since the one before (the first from the start),
// never negative.
std::vector<int64_t> trace_weights(const OrderedTraces& ordered, double start_time, double* end_time)
{
    std::vector<int64_t> weights;
    weights.reserve(ordered.size());
    double previous = start_time;
    *end_time = start_time;
    for (const Sample& trace : ordered) {
        const double time = trace.time_micros;
        const double delta = time - previous;
        weights.push_back(delta > 0 ? static_cast<int64_t>(delta) : 0);
        previous = time;
        *end_time = time;
    }
    return weights;
}

std::string build_document(const OrderedTraces& ordered, double start_time)
{
    std::vector<ProfileNode> nodes;
    nodes.push_back({ 1, { "(root)"_s, emptyString() }, 0, {}, {} });
    std::unordered_map<std::string, int32_t> by_key;
    std::vector<int32_t> samples;
    samples.reserve(ordered.size());
    double end_time = 0;
    const std::vector<int64_t> deltas = trace_weights(ordered, start_time, &end_time);
    for (const Sample& trace : ordered) {
        int32_t sample = 1;
        int32_t parent = 1;
        for (size_t i = trace.frames.size(); i-- > 0;) {
            const FrameAttributes& frame = frame_table.frames[trace.frames[i]].attributes;
            const NodeCallFrame& call = frame.call_frame;
            WTF::String key = makeString(parent, ':', call.function_name, ':', call.url, ':', call.script_id, ':', call.line, ':', call.column);
            auto utf8 = key.utf8();
            std::string key_bytes(utf8.data(), utf8.length());
            auto found = by_key.find(key_bytes);
            int32_t id;
            if (found != by_key.end()) {
                id = found->second;
            } else {
                id = static_cast<int32_t>(nodes.size()) + 1;
                nodes.push_back({ id, call, 0, {}, {} });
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
    }

    WTF::StringBuilder out;
    out.append("{\"nodes\":["_s);
    for (size_t i = 0; i < nodes.size(); i++) {
        const ProfileNode& node = nodes[i];
        const NodeCallFrame& call = node.call_frame;
        if (i)
            out.append(',');
        out.append("{\"id\":"_s, node.id, ",\"callFrame\":{\"functionName\":"_s);
        append_string(out, call.function_name);
        out.append(",\"scriptId\":\""_s, call.script_id, "\",\"url\":"_s);
        append_string(out, call.url);
        out.append(",\"lineNumber\":"_s, call.line, ",\"columnNumber\":"_s, call.column, "},\"hitCount\":"_s, node.hit_count);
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
    append_double(out, start_time);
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

std::string utf8_of(const WTF::String& text)
{
    auto utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

struct FunctionStats {
    std::string name;
    std::string location;
    int64_t self_time = 0;
    int64_t total_time = 0;
    int32_t self_samples = 0;
    int32_t total_samples = 0;
    std::unordered_map<std::string, int64_t> callers;
    std::unordered_map<std::string, int64_t> callees;
};

// The name and location a frame is summarised under ("name" U+0001 "location" is its key).
std::pair<std::string, std::string> summary_name_and_location(JSC::VM& vm, JSC::JSGlobalObject* global, StackFrame* sampled)
{
    if (!sampled)
        return { std::string(program_name.characters()), "[native code]" };
    StackFrame& frame = *sampled;
    WTF::String name = frame.displayName(vm);
    std::string shown = name.isEmpty() ? std::string("(anonymous)") : utf8_of(name);
    const bool script = frame.frameType == JSC::SamplingProfiler::FrameType::Executable && frame.executable
        && !frame.executable->isHostFunction();
    if (script) {
        if (auto* function = JSC::jsDynamicCast<JSC::FunctionExecutable*>(frame.executable)) {
            if (JSC::isAsyncFunctionParseMode(function->parseMode()) && !shown.starts_with("async "))
                shown = "async " + shown;
        }
    }
    WTF::String url;
    int32_t line = -1;
    if (script) {
        url = to_file_url_if_path(frame.url());
        if (frame.hasExpressionInfo() && frame.lineNumber() >= 1) {
            Position position = remap(global, frame.url(), static_cast<int32_t>(frame.lineNumber()) - 1, static_cast<int32_t>(frame.columnNumber()) - 1);
            line = position.line + 1;
            url = to_file_url_if_path(position.url);
        }
    }
    if (url.isEmpty())
        return { shown, "[native code]" };
    WTF::URL parsed { url };
    if (parsed.isValid() && parsed.protocolIs("file"_s))
        url = parsed.fileSystemPath();
    std::string location = utf8_of(url);
    if (line >= 0)
        location += ":" + std::to_string(line);
    return { shown, location };
}

// Reads the frames of the engine's traces into the frame table (each distinct frame once) and
// appends the samples to `out`; the engine's traces are not needed afterwards.
void resolve_traces(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::Vector<JSC::SamplingProfiler::StackTrace>& traces, OrderedTraces& out)
{
    MicrotaskRunFrames microtask_runs(vm, global);
    // The same engine frame recurs in many samples: it is read once per stop.
    std::unordered_map<std::string, int32_t> seen;
    std::string key;
    auto resolve = [&](StackFrame* sampled) {
        key.clear();
        if (sampled) {
            StackFrame& frame = *sampled;
            const uintptr_t words[] = { uintptr_t(frame.frameType), uintptr_t(frame.executable), uintptr_t(frame.callee),
                frame.hasExpressionInfo() ? uintptr_t(frame.lineNumber()) : 0, frame.hasExpressionInfo() ? uintptr_t(frame.columnNumber()) : 0 };
            key.assign(reinterpret_cast<const char*>(words), sizeof words);
        }
        auto found = seen.find(key);
        if (found != seen.end())
            return found->second;
        ResolvedFrame resolved { attributes_of(vm, global, sampled), {}, {} };
        auto [name, location] = summary_name_and_location(vm, global, sampled);
        const NodeCallFrame& call = resolved.attributes.call_frame;
        std::string table_key = utf8_of(makeString(call.function_name, '\x01', call.url, '\x01', call.script_id, ':', call.line, ':',
            call.column, ':', resolved.attributes.sample_line)) + '\x01' + name + '\x01' + location;
        resolved.summary_name = std::move(name);
        resolved.summary_location = std::move(location);
        auto [entry, added] = frame_table.index.try_emplace(std::move(table_key), int32_t(frame_table.frames.size()));
        if (added)
            frame_table.frames.push_back(std::move(resolved));
        seen.emplace(key, entry->second);
        return entry->second;
    };
    out.reserve(out.size() + traces.size());
    for (auto& trace : traces) {
        Sample sample { wall_micros(trace.timestamp), {} };
        std::vector<StackFrame*> shown = microtask_runs.shown(trace);
        sample.frames.reserve(shown.size());
        for (StackFrame* frame : shown)
            sample.frames.push_back(resolve(frame));
        out.push_back(std::move(sample));
    }
    std::stable_sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.time_micros < b.time_micros; });
}

std::string shown_name_of_key(const std::string& key)
{
    size_t separator = key.find('\x01');
    return separator == std::string::npos ? key : key.substr(0, separator);
}

template<typename Map>
std::vector<std::pair<std::string, int64_t>> by_count(const Map& counts)
{
    std::vector<std::pair<std::string, int64_t>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

std::string build_summary(const OrderedTraces& ordered, double start_time)
{
    double end_time = 0;
    const std::vector<int64_t> weights = trace_weights(ordered, start_time, &end_time);
    std::unordered_map<std::string, FunctionStats> stats;
    int64_t total = 0;
    for (size_t t = 0; t < ordered.size(); t++) {
        const Sample& trace = ordered[t];
        const int64_t weight = weights[t];
        total += weight;
        std::string previous;
        // A recursive function is on the stack more than once: its total counts the sample once.
        std::unordered_set<std::string> counted;
        for (size_t i = trace.frames.size(); i-- > 0;) {
            const ResolvedFrame& frame = frame_table.frames[trace.frames[i]];
            const std::string& name = frame.summary_name;
            const std::string& location = frame.summary_location;
            std::string key = name + '\x01' + location;
            auto [entry, added] = stats.try_emplace(key);
            if (added) {
                entry->second.name = name;
                entry->second.location = location;
            }
            FunctionStats& function = entry->second;
            if (counted.insert(key).second) {
                function.total_samples++;
                function.total_time += weight;
            }
            if (i == 0) {
                function.self_samples++;
                function.self_time += weight;
            }
            if (!previous.empty()) {
                function.callers[previous]++;
                stats[previous].callees[key]++;
            }
            previous = std::move(key);
        }
    }
    const double duration = end_time - start_time;
    const double whole = static_cast<double>(total);
    std::vector<const FunctionStats*> by_self, by_total;
    for (const auto& [key, function] : stats) {
        by_self.push_back(&function);
        by_total.push_back(&function);
    }
    std::stable_sort(by_self.begin(), by_self.end(), [](const auto* a, const auto* b) { return a->self_time > b->self_time; });
    std::stable_sort(by_total.begin(), by_total.end(), [](const auto* a, const auto* b) { return a->total_time > b->total_time; });

    std::string out = "# CPU Profile\n\n| Duration | Samples | Interval | Functions |\n|----------|---------|----------|----------|\n";
    out += "| " + CPUProfiler::format_time(duration) + " | " + std::to_string(ordered.size()) + " | " + CPUProfiler::format_time(sampling_interval_micros)
        + " | " + std::to_string(stats.size()) + " |\n\n";
    out += "**Top 10:** ";
    for (size_t i = 0; i < by_self.size() && i < 10 && by_self[i]->self_time != 0; i++) {
        if (i)
            out += ", ";
        out += CPUProfiler::markdown_code(by_self[i]->name) + " " + CPUProfiler::format_percent(by_self[i]->self_time, whole);
    }
    out += "\n\n## Hot Functions (Self Time)\n\n| Self% | Self | Total% | Total | Function | Location |\n|------:|-----:|-------:|------:|----------|----------|\n";
    for (const FunctionStats* f : by_self) {
        if (f->self_time == 0)
            continue;
        out += "| " + CPUProfiler::format_percent(f->self_time, whole) + " | " + CPUProfiler::format_time(f->self_time) + " | " + CPUProfiler::format_percent(f->total_time, whole) + " | "
            + CPUProfiler::format_time(f->total_time) + " | " + CPUProfiler::markdown_code(f->name) + " | " + CPUProfiler::markdown_code(f->location) + " |\n";
    }
    out += "\n## Call Tree (Total Time)\n\n| Total% | Total | Self% | Self | Function | Location |\n|-------:|------:|------:|-----:|----------|----------|\n";
    for (const FunctionStats* f : by_total) {
        out += "| " + CPUProfiler::format_percent(f->total_time, whole) + " | " + CPUProfiler::format_time(f->total_time) + " | " + CPUProfiler::format_percent(f->self_time, whole) + " | "
            + CPUProfiler::format_time(f->self_time) + " | " + CPUProfiler::markdown_code(f->name) + " | " + CPUProfiler::markdown_code(f->location) + " |\n";
    }
    out += "\n## Function Details\n\n";
    for (const FunctionStats* f : by_self) {
        if (f->self_time == 0 && f->callers.empty() && f->callees.empty())
            continue;
        out += "### " + CPUProfiler::markdown_code(f->name) + "\n" + CPUProfiler::markdown_code(f->location) + " | Self: " + CPUProfiler::format_percent(f->self_time, whole) + " ("
            + CPUProfiler::format_time(f->self_time) + ") | Total: " + CPUProfiler::format_percent(f->total_time, whole) + " (" + CPUProfiler::format_time(f->total_time)
            + ") | Samples: " + std::to_string(f->self_samples) + "\n";
        if (!f->callers.empty()) {
            out += "\n**Called by:**\n";
            for (const auto& [key, count] : by_count(f->callers))
                out += "- " + CPUProfiler::markdown_code(shown_name_of_key(key)) + " (" + std::to_string(count) + ")\n";
        }
        if (!f->callees.empty()) {
            out += "\n**Calls:**\n";
            for (const auto& [key, count] : by_count(f->callees))
                out += "- " + CPUProfiler::markdown_code(shown_name_of_key(key)) + " (" + std::to_string(count) + ")\n";
        }
        out += "\n";
    }
    std::unordered_map<std::string, int64_t> files;
    for (const auto& [key, function] : stats) {
        const std::string& location = function.location;
        size_t colon = location.rfind(':');
        bool line_suffix = colon != std::string::npos && colon > 0
            && location.find_first_not_of("0123456789", colon + 1) == std::string::npos;
        files[line_suffix ? location.substr(0, colon) : location] += function.self_time;
    }
    out += "## Files\n\n| Self% | Self | File |\n|------:|-----:|------|\n";
    for (const auto& [file, self] : by_count(files)) {
        if (self == 0)
            continue;
        out += "| " + CPUProfiler::format_percent(self, whole) + " | " + CPUProfiler::format_time(self) + " | " + CPUProfiler::markdown_code(file) + " |\n";
    }
    return out;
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
    // The sampler thread sleeps one interval (100 us from the inspector) between samples, and the
    // default 50 us timer slack stretches each sleep by half.
    kiv::plat::ThreadsStartWithoutSlack sampler_slack;
    start_time_micros = wall_micros(MonotonicTime::now());
    JSC::SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler) {
        Ref<WTF::Stopwatch> stopwatch = WTF::Stopwatch::create();
        stopwatch->start();
        profiler = &vm.ensureSamplingProfiler(WTFMove(stopwatch));
    }
    // Optimized code compiled from now on maps its machine addresses back to the script, so a
    // sample taken in it names the line and the function that was running.
    vm.setShouldBuildPCToCodeOriginMapping();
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

bool stop(JSC::VM& vm, JSC::JSGlobalObject* global, std::string* document, std::string* summary)
{
    running = false;
    OrderedTraces ordered = std::exchange(carried_samples, {});
    // The table goes with the samples that index it, whatever this stop returns.
    struct TableReset {
        ~TableReset() { frame_table = {}; }
    } table_reset;
    JSC::SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler)
        return false;
    JSC::JSLockHolder api_lock(vm);
    JSC::DeferGC defer(vm);
    Locker locker { profiler->getLock() };
    profiler->pause();
    WTF::Vector<JSC::SamplingProfiler::StackTrace> traces = profiler->releaseStackTraces();
    if (!document && !summary)
        return true;
    if (traces.isEmpty() && ordered.empty()) {
        if (document)
            *document = empty_document();
        if (summary)
            *summary = "No samples collected.\n";
        return true;
    }
    resolve_traces(vm, global, traces, ordered);
    if (document)
        *document = build_document(ordered, start_time_micros);
    if (summary)
        *summary = build_summary(ordered, start_time_micros);
    return true;
}

double now_micros() { return wall_micros(MonotonicTime::now()); }

bool profile_since(JSC::VM& vm, JSC::JSGlobalObject* global, double since_micros, std::string* document)
{
    JSC::SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler || !running)
        return false;
    JSC::JSLockHolder api_lock(vm);
    JSC::DeferGC defer(vm);
    WTF::Vector<JSC::SamplingProfiler::StackTrace> traces;
    {
        Locker locker { profiler->getLock() };
        profiler->pause();
        traces = profiler->releaseStackTraces();
        profiler->startWithLock();
    }
    resolve_traces(vm, global, traces, carried_samples);
    OrderedTraces window;
    for (const Sample& sample : carried_samples) {
        if (sample.time_micros >= since_micros)
            window.push_back(sample);
    }
    *document = build_document(window, since_micros);
    return true;
}

}  // namespace CPUProfiler

void start_cpu_profile_for_run(VirtualMachine& vm, const CpuProfileOptions& options, int32_t interval_us)
{
    if (!vm.engine_vm)
        return;
    profile_options = options;
    profile_owner.store(&vm, std::memory_order_release);
    CPUProfiler::set_sampling_interval(interval_us);
    CPUProfiler::start(*vm.engine_vm);
}

bool cpu_profile_samples(const JSC::VM& vm)
{
    VirtualMachine* owner = profile_owner.load(std::memory_order_acquire);
    return owner && owner->engine_vm == &vm && CPUProfiler::is_running();
}

void write_cpu_profile_at_exit(VirtualMachine& vm)
{
    VirtualMachine* owner = &vm;
    if (!profile_owner.compare_exchange_strong(owner, nullptr, std::memory_order_acq_rel))
        return;
    const CpuProfileOptions options = std::move(profile_options);
    if (!vm.engine_vm || (!options.json && !options.markdown))
        return;
    std::string document, summary;
    if (!CPUProfiler::stop(*vm.engine_vm, vm.global, options.json ? &document : nullptr, options.markdown ? &summary : nullptr))
        return;
    CpuProfile::WriteResult result = CpuProfile::WriteResult::written;
    if (!document.empty())
        result = CpuProfile::write_file(document, options, false);
    if (result == CpuProfile::WriteResult::written && !summary.empty())
        result = CpuProfile::write_file(summary, options, true);
    if (result == CpuProfile::WriteResult::written)
        return;
    static std::atomic<AnyErrorCode> too_long {};
    AnyErrorCode code = result == CpuProfile::WriteResult::filename_too_long ? AnyError::set_from_name(too_long, "FilenameTooLong") : AnyError::WriteFailed;
    print_error_line(code, "Failed to write CPU profile");
}

}  // namespace kiv
