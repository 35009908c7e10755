#pragma once
// Facts about the running process, each computed at most once by the first thread that asks and then
// read without a lock: the real path of the executable and agent mode (here), the worker count
// (`cpu_count_for_pool`, sys/thread_pool.h), the page size (`page_size`, sys/page_size.h) and the raw
// argument list (`argv::raw_list`, sys/argv.h). Later changes to the environment or to the executable
// on disk are not seen.

#include "sys/any_error.h"

#include <expected>
#include <optional>
#include <string_view>

namespace kiv {

// The real path of the running executable; the view's bytes are followed by a NUL. When the platform
// gives no path, the same AnyError code on every call.
std::expected<std::string_view, AnyErrorCode> self_exe_path();
// The same path as text, for callers that print or compare it.
inline std::expected<std::string_view, AnyErrorCode> self_exe_path_str() { return self_exe_path(); }

// Whether the program runs under an automated coding agent; decided once per process from `AGENT`,
// `RUNNER_DEBUG`, `CLAUDECODE` and `REPL_ID`.
bool detect_agent();

namespace process_facts {
// The agent rule on given readings, for tests: `agent` is the value of AGENT when it is set (even
// empty); the other three are their boolean switches.
bool agent_mode_from(std::optional<std::string_view> agent, bool runner_debug, bool claudecode, bool repl_id);
// The executable path rule on a given unresolved path: resolved through realpath, else kept as is.
std::string resolve_executable_path(std::string_view unresolved);
}

}
