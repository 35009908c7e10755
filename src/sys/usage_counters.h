#pragma once
// Process-wide feature usage counters: how often each feature was used. Nothing is written or sent
// on its own; the crash report shows them and packs the set of used features into its link.

#include "base/fmt.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kiv::usage_counters {

enum class Feature : uint8_t {
    kiv_stderr, kiv_stdin, kiv_stdout, WebSocket, abort_signal, binlinks, kivfig, define, dotenv,
    debugger, external, extracted_packages, fetch, git_dependencies, html_rewriter, tcp_server,
    tls_server, http_server, https_server, http_client_proxy, jsc, dev_server, lifecycle_scripts,
    loaders, lockfile_migration_from_package_lock, text_lockfile, isolated_kiv_install,
    hoisted_kiv_install, macros, no_avx2, no_avx, shell, spawn, standalone_executable,
    standalone_shell, todo_panic, transpiler_cache, tsconfig, tsconfig_paths, virtual_modules,
    workers_spawned, workers_terminated, napi_module_register, process_dlopen, postgres_connections,
    s3, valkey, csrf_verify, csrf_generate, unsupported_uv_function, exited, yarn_migration,
    pnpm_migration, yaml_parse, cpu_profile, heap_snapshot, webview_chrome, webview_webkit,
};

inline constexpr size_t feature_count = 58;

extern std::atomic<uint64_t> counters[feature_count];

// The name the summary prints.
std::string_view name(Feature feature);
std::string_view name(size_t index);

inline void increment(Feature feature) { counters[size_t(feature)].fetch_add(1, std::memory_order_relaxed); }
inline uint64_t value(Feature feature) { return counters[size_t(feature)].load(std::memory_order_relaxed); }

// Bit i set when counter i is not 0.
uint64_t bitmask();

// "Features: a b(3) \n" and "Builtins: \"x\" \n"; nothing when nothing was used. False on a failed write.
bool write_summary(fmt::Sink& sink);

// Adds a built-in module's name (a view that lives for the process) to the ordered set.
void record_builtin(std::string_view name);

}
