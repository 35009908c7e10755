/*
 * Decides whether a VM gets a debugger and with which settings, and keeps the process-wide hooks
 * through which the inspector is reached. The settings are computed from the command line and
 * environment when a VM is initialised, and starting the debugger does nothing for a VM without
 * them. The starter, flusher, controls and event hooks are pointers installed from outside, so
 * this code calls the inspector without depending on it.
 */
#include "vm/debugger/debugger_settings.h"

#include <mutex>

#include "sys/env_switches.h"
#include "sys/output.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

env_switch::StringSwitch hyperfine_offset("HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET");
env_switch::StringSwitch kiv_inspect("KIV_INSPECT");
env_switch::StringSwitch kiv_inspect_connect_to("KIV_INSPECT_CONNECT_TO");

// Goes from false to true once and is never reset, even when the VM that set it is gone.
std::atomic<bool> has_debugger_settings { false };
// A plain pointer with no lock, so it must be installed before another thread can read it.
DebuggerStarter debugger_starter = nullptr;
std::atomic<const InspectorEventHooks*> event_hooks { nullptr };

}  // namespace

DebuggerEnvironment DebuggerEnvironment::process()
{
    DebuggerEnvironment environment;
    // Only the presence of the variable counts, not its value; the other two are then left unread.
    environment.debugger_disabled = hyperfine_offset.get().has_value();
    if (!environment.debugger_disabled) {
        environment.inspect = kiv_inspect.get();
        environment.connect_to = kiv_inspect_connect_to.get();
    }
    return environment;
}

// The first source that is present wins: the inspect variable, then the command line, then the
// connect variable. An empty variable counts as unset.
std::optional<DebuggerSettings> debugger_settings_from(const std::optional<InspectOption>& command_line, const DebuggerEnvironment& environment)
{
    // Benchmark runs must not pay for (or wait on) a debugger, whatever asked for one.
    if (environment.debugger_disabled)
        return std::nullopt;
    DebuggerSettings settings;
    if (environment.inspect && !environment.inspect->empty()) {
        std::string_view url = *environment.inspect;
        settings.inspector_url = url;
        // Only the very end of the URL is tested. "?break=1" both waits and breaks and "?wait=1"
        // only waits, while "?wait=1&break=1" matches neither. The suffix stays in the stored URL.
        settings.break_on_start = url.ends_with("?break=1");
        settings.wait_mode = settings.break_on_start || url.ends_with("?wait=1") ? 2 : 0;
        if (command_line) {
            settings.listen_address = command_line->address;
            settings.has_listen_address = true;
            // Alongside the variable, the command line can add waiting or breaking but cannot
            // switch off what the URL asked for.
            if (command_line->wait)
                settings.wait_mode = 2;
            settings.break_on_start = settings.break_on_start || command_line->break_on_start;
        }
        return settings;
    }
    if (command_line) {
        settings.listen_address = command_line->address;
        settings.has_listen_address = true;
        settings.wait_mode = command_line->wait ? 2 : 0;
        settings.break_on_start = command_line->break_on_start;
        return settings;
    }
    if (environment.connect_to && !environment.connect_to->empty()) {
        settings.inspector_url = *environment.connect_to;
        // Connect mode leaves wait_mode at 0, so it does not hold up the program.
        settings.connect_mode = true;
        return settings;
    }
    return std::nullopt;
}

void init_debugger_settings(VirtualMachine& vm, const std::optional<InspectOption>& command_line, bool is_worker)
{
    if (is_worker)
        return;
    vm.debugger_settings = debugger_settings_from(command_line, DebuggerEnvironment::process());
    if (vm.debugger_settings)
        has_debugger_settings.store(true, std::memory_order_release);
}

bool any_vm_has_debugger_settings()
{
    return has_debugger_settings.load(std::memory_order_acquire);
}

void set_inspector_event_hooks(const InspectorEventHooks* hooks)
{
    // Release here pairs with the acquire in inspector_event_hooks, so a thread that sees the
    // pointer also sees the table filled in before it was stored. The table is not copied and must
    // outlive its use.
    event_hooks.store(hooks, std::memory_order_release);
}

const InspectorEventHooks* inspector_event_hooks()
{
    return event_hooks.load(std::memory_order_acquire);
}

void set_debugger_starter(DebuggerStarter starter)
{
    debugger_starter = starter;
}

namespace {
DebuggerFlusher debugger_flusher = nullptr;
const DebuggerControls* controls_in_force = nullptr;
}

void set_debugger_controls(const DebuggerControls* controls)
{
    controls_in_force = controls;
}

const DebuggerControls* debugger_controls()
{
    return controls_in_force;
}

void set_debugger_flusher(DebuggerFlusher flusher)
{
    debugger_flusher = flusher;
}

void flush_debugger_output(unsigned timeout_ms)
{
    // Without an installed flusher this returns at once instead of using up the timeout.
    if (debugger_flusher)
        debugger_flusher(timeout_ms);
}

void start_debugger(VirtualMachine& vm, bool wait)
{
    if (!vm.debugger_settings)
        return;
    if (debugger_starter) {
        debugger_starter(vm, wait);
        return;
    }
    // A build without the inspector: say so once; there is no client to wait for.
    std::string line = Output::pretty_fmt("<r><red>Debugger<r><d>:<r> ", Output::stderr_colors);
    line += "create failed: InspectorNotAvailable\n";
    Output::write_str(false, line);
    Output::flush();
}

namespace {
std::mutex listening_lock;
std::string listening_address;
}  // namespace

void set_debugger_listening_address(std::string_view address)
{
    std::lock_guard<std::mutex> guard(listening_lock);
    listening_address.assign(address);
}

std::string debugger_listening_address()
{
    std::lock_guard<std::mutex> guard(listening_lock);
    // The copy is made while the lock is held, so the caller's text stays intact when the debugger
    // thread replaces the address.
    return listening_address;
}

}  // namespace kiv
