#pragma once
// The trace-event recorder behind `--trace-event-categories` / `--trace-events-enabled` and
// node:trace_events: events of the enabled categories are kept in memory, from any thread, and
// written once, at process exit, as node's JSON trace file (`{"traceEvents":[...]}`) named by the
// file pattern (`${pid}` and `${rotation}` replaced; "node_trace.${rotation}.log" by default).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::trace_agent {

// Starts recording the command line's categories (comma separated; empty: only the metadata).
// Called once, by the option reader, before the runtime starts.
void start(std::string_view categories, std::string_view file_pattern);
bool started();

// The categories recorded now, comma separated: the command line's, then those that
// node:trace_events' Tracing objects enabled (each counted as often as it was enabled). Enabling
// starts the recorder when no option did.
std::string enabled_categories();
void enable_categories(std::string_view categories);
void disable_categories(std::string_view categories);

// True when one name of `category_group` ("node,node.async_hooks") is recorded.
bool enabled(std::string_view category_group);

// One event; `args_json` is a JSON object text ("{}" when empty). Ignored unless its group is
// recorded. `id` marks the nestable async phases ('b', 'e', 'n') and counters.
void add_event(char phase, std::string_view category_group, std::string_view name, std::optional<uint64_t> id,
    std::string_view args_json);
// A "__metadata" event of the calling thread ("process_name", "thread_name", ...): kept whenever
// the agent runs, whatever the categories.
void add_metadata(std::string_view name, std::string_view args_json);

// Text as a JSON string literal, quotes included.
std::string json_string(std::string_view text);

// Writes the file now (at most once); the process's exit does it otherwise.
void write_file();

}
