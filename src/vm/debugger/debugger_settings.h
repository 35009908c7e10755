#pragma once
// The debugger settings of a new VM, read once at its creation from the command line's inspect
// option and the environment (`KIV_INSPECT` with its "?wait=1" and "?break=1" suffixes,
// `KIV_INSPECT_CONNECT_TO`; `HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET` turns the debugger off), and
// the start of the debugger from them. Engine-free.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class VirtualMachine;
struct HostException;

// What the command line's --inspect, --inspect-wait and --inspect-brk give.
struct InspectOption {
    std::string address;
    bool wait = false;
    bool break_on_start = false;
};

struct DebuggerSettings {
    // The command line's address, copied (may be empty); absent when no inspect option was given.
    std::string listen_address;
    bool has_listen_address = false;
    // `KIV_INSPECT`, or `KIV_INSPECT_CONNECT_TO` in connect mode (environment text lives for the process).
    std::string_view inspector_url;
    // 0: do not wait; 2: wait for a client before running code.
    uint8_t wait_mode = 0;
    bool break_on_start = false;
    // Connect out to `KIV_INSPECT_CONNECT_TO` instead of listening.
    bool connect_mode = false;

    // Filled when the debugger starts: the main context's identifier, the last identifier handed
    // to an event-loop callback, and whether the wait's hold on the main loop was given back.
    uint32_t main_context_id = 0;
    uint64_t next_async_call_id = 1;
    // The last identifier the inspector gave an HTTP server (the first server gets 1).
    uint32_t next_http_server_id = 0;
    bool wait_hold_released = true;
};

// The environment as the settings see it: each variable read once per process (none when unset).
struct DebuggerEnvironment {
    bool debugger_disabled = false;  // HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET is set
    std::optional<std::string_view> inspect;
    std::optional<std::string_view> connect_to;
    static DebuggerEnvironment process();
};

// The settings of a VM that is not a worker's; none when no debugger is asked for.
std::optional<DebuggerSettings> debugger_settings_from(const std::optional<InspectOption>& command_line, const DebuggerEnvironment& environment);

// Stores the settings of a new VM (workers get none) and notes process-wide that a VM has some.
void init_debugger_settings(VirtualMachine& vm, const std::optional<InspectOption>& command_line, bool is_worker);
// True once some VM of the process has debugger settings.
bool any_vm_has_debugger_settings();

// Starts the debugger of a VM with settings: the "Debugger" thread with its transports, then the
// inspector of the main global object; with `wait`, runs the main loop until a front end has
// initialised the inspector.
void start_debugger(VirtualMachine& vm, bool wait);

// The inspector starts the debugger; it sits above the VM (its transports are a built-in module)
// and installs its start here before any VM runs.
using DebuggerStarter = void (*)(VirtualMachine& vm, bool wait);
void set_debugger_starter(DebuggerStarter starter);
// Before the process exits: what the debugger thread still owes its front ends (the answer to a
// command that ended the program) is written out, or `timeout_ms` passes. Installed with the starter.
using DebuggerFlusher = void (*)(unsigned timeout_ms);
void set_debugger_flusher(DebuggerFlusher flusher);
void flush_debugger_output(unsigned timeout_ms);

// node:inspector's open(), close() and waitForDebugger() on the main thread's debugger, installed
// with the starter (none in a build without the inspector).
struct DebuggerControls {
    // Listens at `address` ("host:port", port 0 for any), starting the debugger thread when it does
    // not run yet; the listening URL, or empty when the listener could not start (said on stderr).
    std::string (*open)(VirtualMachine& vm, std::string_view address);
    // Ends every listener and connection and detaches the front ends.
    void (*close)(VirtualMachine& vm);
    // Returns once a front end says it is ready, serving the front ends' commands meanwhile.
    void (*wait_for_front_end)(VirtualMachine& vm);
};
void set_debugger_controls(const DebuggerControls* controls);
const DebuggerControls* debugger_controls();

// Where the running debugger takes front ends (a ws:// or ws+unix:// address), for node:inspector's
// url(); empty while none listens. Set by the debugger thread, read by any thread.
void set_debugger_listening_address(std::string_view address);
std::string debugger_listening_address();

// One route of a server's table as the inspector reports it: `type` is "api", "static", "html" or
// "default"; `file_path` (an HTML page's file) is left out when empty.
struct InspectorRoute {
    uint32_t route_id = 0;
    std::string path;
    std::string type;
    std::string file_path;
};

// What other subsystems tell the inspector's own domains; installed with the first front end.
struct InspectorEventHooks {
    // A server of `Kiv.serve` listens at `url`: the server's inspector id (0: nobody asked).
    uint32_t (*server_listening)(VirtualMachine& vm, std::string_view url);
    void (*server_closed)(VirtualMachine& vm, uint32_t server_id);
    // The server's route table was installed or replaced (a reload, a hot reload of the program).
    void (*routes_updated)(VirtualMachine& vm, uint32_t server_id, const std::vector<InspectorRoute>& routes);
    // Watch mode is about to reload the program (any thread): front ends hear "Kiv.canReload".
    void (*will_reload)();
    // An error the runtime reports as uncaught, as it prints it.
    void (*error_reported)(const HostException& record);
};
void set_inspector_event_hooks(const InspectorEventHooks* hooks);
// Null until a front end connected.
const InspectorEventHooks* inspector_event_hooks();

}  // namespace kiv
