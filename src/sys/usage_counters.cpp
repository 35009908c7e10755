#include "sys/usage_counters.h"

#include <mutex>
#include <set>

namespace kiv::usage_counters {

std::atomic<uint64_t> counters[feature_count];

namespace {

constexpr std::string_view names[feature_count] = {
    "Kiv.stderr", "Kiv.stdin", "Kiv.stdout", "WebSocket", "abort_signal", "binlinks", "kivfig", "define",
    "dotenv", "debugger", "external", "extracted_packages", "fetch", "git_dependencies", "html_rewriter",
    "tcp_server", "tls_server", "http_server", "https_server", "http_client_proxy", "jsc", "dev_server",
    "lifecycle_scripts", "loaders", "lockfile_migration_from_package_lock", "text_lockfile",
    "isolated_kiv_install", "hoisted_kiv_install", "macros", "no_avx2", "no_avx", "shell", "spawn",
    "standalone_executable", "standalone_shell", "todo_panic", "transpiler_cache", "tsconfig",
    "tsconfig_paths", "virtual_modules", "workers_spawned", "workers_terminated", "napi_module_register",
    "process_dlopen", "postgres_connections", "s3", "valkey", "csrf_verify", "csrf_generate",
    "unsupported_uv_function", "exited", "yarn_migration", "pnpm_migration", "yaml_parse", "cpu_profile",
    "heap_snapshot", "webview_chrome", "webview_webkit",
};

// std::less on string_view is bytewise with a shorter prefix first: the order the summary wants.
std::mutex& builtins_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::set<std::string_view>& builtins()
{
    static auto* set = new std::set<std::string_view>;
    return *set;
}

}

std::string_view name(Feature feature) { return names[size_t(feature)]; }
std::string_view name(size_t index) { return index < feature_count ? names[index] : std::string_view(); }

uint64_t bitmask()
{
    uint64_t mask = 0;
    for (size_t i = 0; i < feature_count; i++)
        if (counters[i].load(std::memory_order_relaxed) != 0)
            mask |= uint64_t(1) << i;
    return mask;
}

bool write_summary(fmt::Sink& sink)
{
    bool any = false;
    for (size_t i = 0; i < feature_count; i++) {
        uint64_t count = counters[i].load(std::memory_order_relaxed);
        if (count == 0)
            continue;
        if (!any && !sink.write("Features: "))
            return false;
        any = true;
        if (!sink.write(names[i]))
            return false;
        if (count > 1 ? !sink.printf("(%llu) ", (unsigned long long)count) : !sink.write(" "))
            return false;
    }
    if (any && !sink.write("\n"))
        return false;
    std::lock_guard guard(builtins_lock());
    if (builtins().empty())
        return true;
    if (!sink.write("Builtins: "))
        return false;
    for (std::string_view builtin : builtins()) {
        if (!sink.write("\"") || !sink.write(builtin) || !sink.write("\" "))
            return false;
    }
    return sink.write("\n");
}

void record_builtin(std::string_view name)
{
    std::lock_guard guard(builtins_lock());
    builtins().insert(name);
}

}
