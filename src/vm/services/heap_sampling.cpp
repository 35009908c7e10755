/*
 * Samples a VM's allocations by the bytes they take and writes the result as a JSON call tree.
 * Each thread has at most one sampler, reached through a thread-local pointer, while a single
 * engine observer serves them all and stays installed as long as one runs. The observer counts
 * bytes down to the next sample point, then walks the script stack, adds its path to the tree and
 * keeps a weak handle to the cell. Asking for the profile drops the samples of dead cells, unless
 * they are to be kept, sums the others per node and leaves sampling running.
 */
#include "vm/services/heap_sampling.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/StackVisitor.h>
#include <JavaScriptCore/VM.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WeakInlines.h>
#include <wtf/text/StringBuilder.h>

#include "vm/errors/saved_source_maps.h"

// The engine's report of its allocators' slow paths (engine patch "allocation slow paths reported
// to an embedder sampler").
extern "C" {
using JSCAllocationSlowPathObserver = void (*)(void* vm, void* memory, size_t size, size_t bytes, bool isCell);
void JSCSetAllocationSlowPathObserver(JSCAllocationSlowPathObserver);
}

namespace kiv::heap_sampling {

namespace {

// A function as the profile names it: where it starts in the engine's text (zero-based).
struct Frame {
    WTF::String name;
    WTF::String url;
    intptr_t script_id = 0;
    int32_t line = -1;
    int32_t column = -1;
};

// Nodes refer to one another by index, because the vector that holds them moves them as it grows.
struct Node {
    uint32_t parent = 0;
    Frame frame;
    std::vector<uint32_t> children;
};

// The handle is weak so that sampling keeps no object alive; once it reads null, the cell has been
// collected.
struct Sample {
    JSC::Weak<JSC::JSCell> cell;
    uint64_t bytes = 0;
    uint32_t node = 0;
    uint64_t ordinal = 0;
};

// A thread's sampler: the VM runs on that thread, and the engine calls the observer there.
struct Sampler {
    JSC::VM* vm = nullptr;
    double interval = 32768;
    bool keep_collected = false;
    // Bytes left until the next sample point; a sample is due at zero or below.
    double until_next = 0;
    std::mt19937_64 random { std::random_device {}() };
    std::vector<Node> nodes;  // 0: the root
    std::unordered_map<std::string, uint32_t> child_of;
    std::vector<Sample> samples;
    size_t prune_at = 1024;
    uint64_t ordinal = 0;
    bool sampling = false;  // no sample of what a sample allocates

    double next_gap()
    {
        // The gaps of a Poisson process of mean `interval`, as V8 draws them.
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        // The draw is below 1, so the logarithm stays finite: 0.5 with an interval of 32768 gives
        // a gap of about 22713 bytes. The floor of 8 makes each gap positive, which the loop in
        // observe needs to end.
        return std::max(-std::log1p(-uniform(random)) * interval, 8.0);
    }
};

thread_local Sampler* thread_sampler = nullptr;
// Guards the count of samplers over all threads, which decides when the shared observer is
// installed and removed.
std::mutex observer_lock;
int running_samplers = 0;

constexpr size_t max_stack_depth = 128;

// Finds or makes the node for a frame under a parent. The parent's index is part of the key, so
// one function called along two paths gets two nodes, and a repeated path reuses its nodes. The
// key is built before the frame is moved into the node.
uint32_t child(Sampler& sampler, uint32_t parent, Frame&& frame)
{
    WTF::StringBuilder key;
    key.append(parent, '|', frame.script_id, '|', frame.line, '|', frame.column, '|', frame.url, '|', frame.name);
    auto utf8 = key.toString().utf8();
    auto [found, added] = sampler.child_of.try_emplace(std::string(utf8.data(), utf8.length()), 0);
    if (!added)
        return found->second;
    uint32_t index = static_cast<uint32_t>(sampler.nodes.size());
    found->second = index;
    sampler.nodes.push_back(Node { parent, std::move(frame), {} });
    // The parent is reached by index after the push, which may have moved the nodes.
    sampler.nodes[parent].children.push_back(index);
    return index;
}

// The script frames of the allocating stack, innermost first. Only fields the executables hold
// are read: this runs inside an allocation.
void stack_frames(JSC::VM& vm, Vector<Frame, 16>& frames)
{
    JSC::CallFrame* top = vm.topCallFrame;
    if (!top)
        return;
    JSC::StackVisitor::visit(top, vm, [&](JSC::StackVisitor& visitor) -> IterationStatus {
        // The walk starts at the innermost frame, so a deeper stack loses its outermost callers
        // and its remaining frames hang directly under the root.
        if (frames.size() >= max_stack_depth)
            return IterationStatus::Done;
        JSC::CodeBlock* code = visitor->codeBlock();
        if (!code)
            return IterationStatus::Continue;
        JSC::ScriptExecutable* executable = code->ownerExecutable();
        if (!executable)
            return IterationStatus::Continue;
        Frame frame;
        // The name the engine's own profiler shows; anonymous functions have none.
        if (auto* function = JSC::jsDynamicCast<JSC::FunctionExecutable*>(executable))
            frame.name = function->ecmaName().string();
        if (frame.name.isNull())
            frame.name = emptyString();
        frame.url = executable->sourceURL();
        frame.script_id = executable->sourceID();
        frame.line = executable->firstLine() - 1;
        frame.column = executable->startColumn() - 1;
        frames.append(WTFMove(frame));
        return IterationStatus::Continue;
    });
}

// With collected samples kept there is nothing to drop, and the list grows until the sampler
// stops.
void prune(Sampler& sampler)
{
    if (sampler.keep_collected)
        return;
    std::erase_if(sampler.samples, [](const Sample& sample) { return !sample.cell.get(); });
}

void record(Sampler& sampler, JSC::JSCell* cell, uint64_t bytes)
{
    Vector<Frame, 16> frames;
    stack_frames(*sampler.vm, frames);
    uint32_t node = 0;
    if (frames.isEmpty()) {
        // The runtime's own allocations, with no script on the stack.
        node = child(sampler, 0, Frame { "(EXTERNAL)"_s, emptyString(), 0, -1, -1 });
    } else {
        // Frames come innermost first, so walking them backwards descends from the root to the
        // allocating function, whose node takes the sample.
        for (size_t i = frames.size(); i-- > 0;)
            node = child(sampler, node, WTFMove(frames[i]));
    }
    sampler.samples.push_back(Sample { JSC::Weak<JSC::JSCell>(cell), bytes, node, ++sampler.ordinal });
    // The threshold doubles with what survives, which keeps the cost of pruning small per sample:
    // if 900 of 1024 samples live, the next pruning comes at 1800.
    if (sampler.samples.size() >= sampler.prune_at) {
        prune(sampler);
        sampler.prune_at = std::max<size_t>(1024, sampler.samples.size() * 2);
    }
}

// Runs inside the engine's allocation path. A report for another VM, or one made while a sample or
// profile is in progress, is ignored and its bytes are not counted.
void observe(void* vm, void* memory, size_t, size_t bytes, bool is_cell)
{
    Sampler* sampler = thread_sampler;
    if (!sampler || sampler->vm != vm || sampler->sampling)
        return;
    sampler->until_next -= static_cast<double>(bytes);
    if (sampler->until_next > 0 || !is_cell)
        return;
    uint64_t gaps = 0;
    // One large report can pass several sample points. With 10000 bytes left, a report of 50000
    // leaves -40000; gaps of 30000 and 25000 bring that to 15000, so two gaps close and the sample
    // weighs 2 * 32768 = 65536 bytes.
    while (sampler->until_next <= 0) {
        gaps++;
        sampler->until_next += sampler->next_gap();
    }
    sampler->sampling = true;
    record(*sampler, static_cast<JSC::JSCell*>(memory), static_cast<uint64_t>(static_cast<double>(gaps) * sampler->interval));
    sampler->sampling = false;
}

// Without a global object, a URL or a mapping for the position, the frame is written with the
// engine's own position.
void append_call_frame(WTF::StringBuilder& out, JSC::JSGlobalObject* global, const Frame& frame)
{
    int32_t line = frame.line;
    int32_t column = frame.column;
    WTF::String url = frame.url.isNull() ? emptyString() : frame.url;
    if (global && !url.isEmpty() && line >= 0) {
        auto utf8 = url.utf8();
        if (auto mapped = errors::remap_position(global, std::string(utf8.data(), utf8.length()), line, column, false)) {
            line = mapped->line;
            column = mapped->column;
            if (!mapped->source_name.empty())
                url = WTF::String::fromUTF8(mapped->source_name.c_str());
        }
    }
    out.append("{\"functionName\":"_s);
    out.appendQuotedJSONString(frame.name);
    out.append(",\"scriptId\":\""_s, frame.script_id, "\",\"url\":"_s);
    out.appendQuotedJSONString(url);
    out.append(",\"lineNumber\":"_s, line, ",\"columnNumber\":"_s, column, '}');
}

}  // namespace

void start(JSC::VM& vm, double interval_bytes, bool keep_collected)
{
    if (thread_sampler)
        return;
    auto* sampler = new Sampler;
    sampler->vm = &vm;
    sampler->interval = std::max(interval_bytes, 1.0);
    sampler->keep_collected = keep_collected;
    sampler->until_next = sampler->next_gap();
    sampler->nodes.push_back(Node { 0, Frame { "(root)"_s, emptyString(), 0, -1, -1 }, {} });
    // The sampler is complete, root node included, before it becomes visible to the observer.
    thread_sampler = sampler;
    std::lock_guard guard(observer_lock);
    if (running_samplers++ == 0)
        JSCSetAllocationSlowPathObserver(observe);
}

bool is_running(JSC::VM& vm) { return thread_sampler && thread_sampler->vm == &vm; }

std::optional<std::string> profile(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    Sampler* sampler = thread_sampler;
    if (!sampler || sampler->vm != &vm)
        return std::nullopt;
    // Writing the profile can allocate too; the flag keeps such allocations from adding samples or
    // nodes while both lists are being read.
    sampler->sampling = true;
    prune(*sampler);
    // The bytes of each node and whether its subtree has any: nodes are made after their parents.
    std::vector<uint64_t> self(sampler->nodes.size(), 0);
    std::vector<bool> used(sampler->nodes.size(), false);
    for (const Sample& sample : sampler->samples) {
        self[sample.node] += sample.bytes;
        used[sample.node] = true;
    }
    // A child's index is higher than its parent's, so one backward pass carries the mark all the
    // way up: from node 7 to its parent 3, then from 3 to the root.
    for (size_t i = sampler->nodes.size(); i-- > 1;) {
        if (used[i])
            used[sampler->nodes[i].parent] = true;
    }
    WTF::StringBuilder out;
    out.append("{\"head\":"_s);
    auto open = [&](uint32_t index) {
        out.append("{\"callFrame\":"_s);
        append_call_frame(out, global, sampler->nodes[index].frame);
        out.append(",\"selfSize\":"_s, self[index], ",\"id\":"_s, index + 1, ",\"children\":["_s);
    };
    // Depth first without recursion (stacks can be deep): each entry is a node, the next child to
    // look at and whether one was written.
    struct Open {
        uint32_t index;
        size_t next;
        bool wrote;
    };
    std::vector<Open> stack { { 0, 0, false } };
    open(0);
    while (!stack.empty()) {
        Open& top = stack.back();
        const auto& children = sampler->nodes[top.index].children;
        // Subtrees without a live sample are passed over, and the comma depends on what was
        // written, not on the child's place in the list.
        while (top.next < children.size() && !used[children[top.next]])
            top.next++;
        if (top.next == children.size()) {
            out.append("]}"_s);
            stack.pop_back();
            continue;
        }
        uint32_t child_index = children[top.next++];
        if (top.wrote)
            out.append(',');
        // Must be set before the push below, which may move the stack's entries and leave this
        // reference dangling.
        top.wrote = true;
        open(child_index);
        stack.push_back({ child_index, 0, false });
    }
    out.append(",\"samples\":["_s);
    bool first = true;
    // Node ids are the index plus one, here as in the tree, so that a sample finds its node.
    for (const Sample& sample : sampler->samples) {
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"size\":"_s, sample.bytes, ",\"nodeId\":"_s, sample.node + 1, ",\"ordinal\":"_s, sample.ordinal, '}');
    }
    out.append("]}"_s);
    sampler->sampling = false;
    auto utf8 = out.toString().utf8();
    return std::string(utf8.data(), utf8.length());
}

void stop(JSC::VM& vm)
{
    Sampler* sampler = thread_sampler;
    if (!sampler || sampler->vm != &vm)
        return;
    // Cleared first, so that the observer finds no sampler on this thread while this one is taken
    // down.
    thread_sampler = nullptr;
    {
        std::lock_guard guard(observer_lock);
        if (--running_samplers == 0)
            JSCSetAllocationSlowPathObserver(nullptr);
    }
    // Releases the weak handles as well, so the VM's heap must still exist here.
    delete sampler;
}

}  // namespace kiv::heap_sampling
