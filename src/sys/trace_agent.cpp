/*
 * Buffers trace events as ready-made JSON text in memory and writes them out once as a single JSON
 * document. Starting stores the category list and file name pattern, then registers an exit
 * callback that does the writing. An event is kept only if one of its categories is on, either
 * from the start call or enabled later; metadata needs only a started agent. Categories, events
 * and the written flag share one non-recursive mutex, so functions that take it must not call each
 * other while holding it.
 */
#include "sys/trace_agent.h"

#include "base/escape_writers.h"
#include "base/fmt.h"
#include "platform/thread.h"
#include "sys/global.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv::trace_agent {

namespace {

struct Agent {
    std::mutex lock;
    std::vector<std::string> command_line_categories;
    // Enabled at run time, once per Tracing object that enabled it.
    std::vector<std::string> dynamic_categories;
    // May hold placeholders, which are expanded only when the file is written.
    std::string file_pattern;
    std::vector<std::string> events;
    bool written = false;
};

std::atomic<bool> agent_started { false };

Agent& agent()
{
    // Never deleted, so the state outlives static destructors and stays usable from exit callbacks
    // and from threads still running then.
    static Agent* instance = new Agent();
    return *instance;
}

// Empty pieces are dropped: "node, v8,," gives "node" and "v8". Order and duplicates are kept.
std::vector<std::string> split_categories(std::string_view text)
{
    std::vector<std::string> names;
    while (!text.empty()) {
        size_t comma = text.find(',');
        // Without a comma, `comma` is npos and `substr` takes the whole remainder.
        std::string_view name = text.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        // `--trace-event-categories '""'` from a shell that kept the quotes names no category.
        if (!name.empty() && name != "\"\"")
            names.emplace_back(name);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return names;
}

uint64_t microseconds_now()
{
    // A monotonic clock with an arbitrary origin: values can be compared within a run but are not
    // dates.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

uint64_t thread_microseconds()
{
    timespec spec {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    // CPU time used by the calling thread: 2 s and 5,500 ns give 2,000,005.
    return uint64_t(spec.tv_sec) * 1000000 + uint64_t(spec.tv_nsec) / 1000;
}

// Matches whole names only, so "node" does not turn on "node.bootstrap". The caller must hold the
// lock.
bool name_enabled(const Agent& state, std::string_view name)
{
    for (const std::string& category : state.command_line_categories) {
        if (category == name)
            return true;
    }
    for (const std::string& category : state.dynamic_categories) {
        if (category == name)
            return true;
    }
    return false;
}

// Must run on the thread the event belongs to, since the thread id and CPU time are the caller's.
// `args_json` is inserted unescaped, so it has to be valid JSON already; empty becomes {}.
std::string event_text(char phase, std::string_view category_group, std::string_view name, std::optional<uint64_t> id,
    std::string_view args_json)
{
    std::string text = "{\"pid\":" + std::to_string(getpid()) + ",\"tid\":" + std::to_string(plat::current_thread_id())
        + ",\"ts\":" + std::to_string(microseconds_now()) + ",\"tts\":" + std::to_string(thread_microseconds())
        + ",\"ph\":\"" + phase + "\",\"cat\":" + json_string(category_group) + ",\"name\":" + json_string(name)
        + ",\"dur\":0,\"tdur\":0";
    if (id) {
        // Room for "0x", 16 digits and the terminator; an id of 255 becomes "0xff".
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*id));
        text += ",\"id\":\"";
        text += hex;
        text += '"';
    }
    text += ",\"args\":";
    text += args_json.empty() ? std::string_view("{}") : args_json;
    text += '}';
    return text;
}

// Unknown placeholders are copied as they stand. The default pattern gives "node_trace.1.log".
std::string file_name(std::string_view pattern)
{
    std::string name;
    const std::string pid = std::to_string(getpid());
    for (size_t i = 0; i < pattern.size();) {
        if (pattern.substr(i).starts_with("${pid}")) {
            name += pid;
            i += 6;
        } else if (pattern.substr(i).starts_with("${rotation}")) {
            // One file per run: the first rotation.
            name += '1';
            i += 11;
        } else {
            name += pattern[i++];
        }
    }
    return name;
}

void write_at_exit() { write_file(); }

}

void start(std::string_view categories, std::string_view file_pattern)
{
    Agent& state = agent();
    {
        // The guard ends with this block because `add_event` below takes the same lock.
        std::lock_guard guard(state.lock);
        state.command_line_categories = split_categories(categories);
        state.file_pattern = file_pattern.empty() ? std::string("node_trace.${rotation}.log") : std::string(file_pattern);
    }
    // A repeated start has already replaced the categories and pattern above, but must not
    // register the callback or record the start event again.
    if (agent_started.exchange(true))
        return;
    Global::add_exit_callback(write_at_exit);
    // Goes through the usual filter, so it is dropped unless "node" or "node.bootstrap" was among
    // the categories.
    add_event('I', "node,node.bootstrap", "nodeStart", std::nullopt, "{}");
}

bool started() { return agent_started.load(std::memory_order_acquire); }

std::string enabled_categories()
{
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    std::vector<std::string> names;
    // Names enabled more than once are listed once, command-line ones first: "node,v8" plus
    // dynamic "v8" and "fs" gives "node,v8,fs".
    auto add = [&](const std::string& name) {
        for (const std::string& seen : names) {
            if (seen == name)
                return;
        }
        names.push_back(name);
    };
    for (const std::string& name : state.command_line_categories)
        add(name);
    for (const std::string& name : state.dynamic_categories)
        add(name);
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ',';
        text += name;
    }
    return text;
}

void enable_categories(std::string_view categories)
{
    // As in node, enabling categories at run time starts recording to the default file.
    if (!started())
        start({}, {});
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    // Duplicates are kept on purpose: they act as a reference count that `disable_categories`
    // lowers by one per name.
    for (std::string& name : split_categories(categories))
        state.dynamic_categories.push_back(std::move(name));
}

void disable_categories(std::string_view categories)
{
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    for (const std::string& name : split_categories(categories)) {
        for (auto it = state.dynamic_categories.begin(); it != state.dynamic_categories.end(); ++it) {
            if (*it == name) {
                state.dynamic_categories.erase(it);
                // Removes one entry only, so a category enabled twice stays on after one disable.
                // Stopping here also avoids using the iterator that `erase` invalidated.
                // Command-line categories are never removed.
                break;
            }
        }
    }
}

bool enabled(std::string_view category_group)
{
    if (!started())
        return false;
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    // One match is enough: "node,node.bootstrap" is on when either name is.
    for (const std::string& name : split_categories(category_group)) {
        if (name_enabled(state, name))
            return true;
    }
    return false;
}

void add_event(char phase, std::string_view category_group, std::string_view name, std::optional<uint64_t> id,
    std::string_view args_json)
{
    if (!enabled(category_group))
        return;
    // Built outside the lock to keep it short. Threads may therefore append in a different order
    // from their timestamps, and a category disabled meanwhile still gets this event.
    std::string text = event_text(phase, category_group, name, id, args_json);
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    state.events.push_back(std::move(text));
}

void add_metadata(std::string_view name, std::string_view args_json)
{
    if (!started())
        return;
    std::string text = event_text('M', "__metadata", name, std::nullopt, args_json);
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    state.events.push_back(std::move(text));
}

std::string json_string(std::string_view text)
{
    fmt::StringSink sink;
    fmt::write_json_string(text, sink, fmt::TextEncoding::utf8);
    // A member is not moved implicitly on return, so without the move the text would be copied.
    return std::move(sink.text);
}

void write_file()
{
    if (!started())
        return;
    Agent& state = agent();
    std::lock_guard guard(state.lock);
    if (state.written)
        return;
    // Set before opening, so a failed open is not retried. Events added after this point are
    // buffered but not written.
    state.written = true;
    std::string name = file_name(state.file_pattern);
    FILE* file = std::fopen(name.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "Could not open trace file %s\n", name.c_str());
        return;
    }
    std::fputs("{\"traceEvents\":[", file);
    for (size_t i = 0; i < state.events.size(); i++) {
        if (i)
            std::fputc(',', file);
        std::fputs(state.events[i].c_str(), file);
    }
    std::fputs("]}\n", file);
    std::fclose(file);
}

}
