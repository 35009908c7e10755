#pragma once
// Running a script file: the main VM is made, the file is loaded as the entry module and the event
// loop turns until no work is left; the process then exits with the VM's exit code. Engine-free
// (the command line calls it).

#include <string>
#include <string_view>
#include <vector>

#include "vm/debugger/debugger_settings.h"
#include "vm/runtime_init.h"
#include "vm/services/profile_file.h"

namespace kiv {

class VirtualMachine;
enum class ReloadMode : uint8_t;

namespace vm {

struct RunEntryOptions {
    // 0 none, 1 hot, 2 watch.
    uint8_t reload_mode = 0;
    // `gc()` on the global object.
    bool expose_gc = false;
    // --smol: the main VM gets the engine's small heap (collects more often, holds less memory).
    bool smol = false;
    // The command line's unhandled-rejections mode (255: not given).
    uint8_t unhandled_rejections = 255;
    // --no-addons clears it.
    bool allow_addons = true;
    // --preserve-symlinks-main: the entry's path is not replaced by its link's target.
    bool main_keeps_links = false;
    // The script-visible arguments after the entry path, and the runtime options before it.
    std::vector<std::string> script_arguments;
    std::vector<std::string> exec_argv;
    // The line printed (dimmed) after a run that printed an error.
    std::string version_line;
    // The module loader's hooks.
    RuntimeHooksFiller fill_module_hooks = nullptr;
    // Modules evaluated in order before the entry (`--preload` and the configuration's list).
    std::vector<std::string> preloads;
    // Modules of Node.js customization hooks (`--loader`), registered before the preloads run.
    std::vector<std::string> hook_loaders;
    // How many preloads run before the hooks are registered (the required ones; the imported come after).
    size_t preloads_before_hooks = 0;
    // The command line's inspect option.
    std::optional<InspectOption> inspect;
    // --print: the entry's completion value is printed when the run ends.
    bool print_result = false;
    // --cpu-prof / --cpu-prof-md: where the profile goes at exit, and the sampling interval.
    std::optional<CpuProfileOptions> cpu_profile;
    int32_t cpu_profile_interval_us = 1000;
    // Connections opened while the entry loads: --fetch-preconnect's URLs, Kiv.redis and Kiv.sql.
    std::vector<std::string> fetch_preconnect;
    bool redis_preconnect = false;
    bool sql_preconnect = false;
    // --heap-prof / --heap-prof-md: the heap profile written at exit.
    std::optional<HeapProfileSettings> heap_profile;
    // Called once the preloads ran, before the entry loads (`evaluated` false), and again once the
    // entry's first evaluation ran (true): --interactive makes its REPL before an --eval text runs,
    // as in node, and then takes back the names the text set.
    void (*around_entry)(VirtualMachine* vm, bool evaluated) = nullptr;
};

// Node's start-up options among `words` (the words before the entry): a bad value ends the process
// with node's text and exit code, before any VM is made or the help is printed.
void check_startup_options(const std::vector<std::string_view>& words, std::string_view program);

// Starts the runtime and makes the main VM with the command line's settings: its argv is the
// executable, `entry` (left out when empty), then the script arguments. The calling thread holds the
// engine API lock afterwards. A VM that cannot start ends the process (exit code 1).
VirtualMachine* start_main_vm(std::string_view entry, const RunEntryOptions& options);

// Starts the runtime, makes the main VM and runs `path` (an absolute path) as the entry module.
[[noreturn]] void run_file(std::string_view path, const RunEntryOptions& options);

// The start-up steps before an entry runs: the debugger (waiting for a client when asked to), then
// the VM's preloads; a preload that fails or rejects is reported and ends the process (exit code 1).
void run_debugger_and_preloads(VirtualMachine* vm, const RunEntryOptions& options);

// The entry-module run loop on a VM of the calling thread (engine API lock held by the caller).
[[noreturn]] void run_entry_module(std::string_view path, const RunEntryOptions& options, VirtualMachine* vm);

}  // namespace vm
}  // namespace kiv
