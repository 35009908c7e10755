#include "vm/run_entry.h"

#include <unistd.h>

#include "base/panic.h"
#include "engine/intrinsic_options.h"
#include "engine/vm_services.h"
#include "sys/argv.h"
#include "sys/env_map.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/trace_agent.h"
#include "vm/loop_milestones.h"
#include "vm/process/atomics_wait_trace.h"
#include "vm/virtual_machine.h"

namespace kiv::vm {

namespace {

[[noreturn]] void refuse_option(std::string_view program, std::string_view message, int code)
{
    Output::print_error_fmt("%.*s: %.*s\n", int(program.size()), program.data(), int(message.size()), message.data());
    Output::flush();
    Global::exit(code);
}

// Node's start-up options among the words before the entry: they hold for every global of the
// process, so they are read once, before the first one is made. Bad values end the process with
// node's texts and codes (check_startup_options); the good ones are applied here.
void read_engine_options(const std::vector<std::string>& exec_argv, std::string_view program)
{
    check_startup_options(std::vector<std::string_view>(exec_argv.begin(), exec_argv.end()), program);
    for (const std::string& word : exec_argv) {
        std::string_view option = word;
        if (option == "--disallow-code-generation-from-strings")
            intrinsic_options::disallow_code_generation.store(true);
        else if (option == "--disable-proto=delete")
            intrinsic_options::proto_mode.store(intrinsic_options::ProtoMode::remove);
        else if (option == "--disable-proto=throw")
            intrinsic_options::proto_mode.store(intrinsic_options::ProtoMode::throw_on_access);
        else if (option == "--trace-atomics-wait")
            atomics_wait_trace::enabled.store(true);
    }
}

}  // namespace

void check_startup_options(const std::vector<std::string_view>& words, std::string_view program)
{
    // Options that need a value: a bare word (this reader takes no value from the next word) or an
    // empty one is refused as node refuses it.
    constexpr std::string_view needing_value[] = {"--disable-proto", "--use-largepages", "--security-revert"};
    // The module type options name one of two types, attached or as the next word.
    constexpr std::string_view module_types[] = {"--input-type", "--experimental-default-type"};
    for (size_t i = 0; i < words.size(); i++) {
        for (std::string_view name : module_types) {
            std::string_view value;
            if (words[i].size() > name.size() && words[i].starts_with(name) && words[i][name.size()] == '=')
                value = words[i].substr(name.size() + 1);
            else if (words[i] == name && i + 1 < words.size())
                value = words[i + 1];
            else
                continue;
            if (value != "module" && value != "commonjs")
                refuse_option(program, std::string(name) + " must be \"module\" or \"commonjs\"", 9);
        }
    }
    for (std::string_view option : words) {
        for (std::string_view name : needing_value) {
            if (option == name || (option.size() == name.size() + 1 && option.starts_with(name) && option.back() == '='))
                refuse_option(program, std::string(option) + " requires an argument", 9);
        }
        if (option.starts_with("--disable-proto=")) {
            std::string_view mode = option.substr(16);
            if (mode != "delete" && mode != "throw")
                refuse_option(program, "invalid mode passed to --disable-proto", 12);
        } else if (option.starts_with("--use-largepages=")) {
            // Remapping the executable's code onto huge pages is a node start-up detail; the
            // value is checked as node checks it and has no effect here.
            std::string_view mode = option.substr(17);
            if (mode != "off" && mode != "on" && mode != "silent")
                refuse_option(program, "invalid value for --use-largepages", 9);
        } else if (option.starts_with("--security-revert=")) {
            // No security fix can be reverted here; node 20's one revertible fix (a TLS padding
            // check) is kept, as a name it knows, and any other name is refused as node refuses it.
            std::string_view name = option.substr(18);
            if (name != "CVE-2023-46809")
                refuse_option(program, "Error: Attempt to revert an unknown CVE [" + std::string(name) + "]", 12);
        }
    }
}

VirtualMachine* start_main_vm(std::string_view entry, const RunEntryOptions& options)
{
    milestones::mark_node_start();
    initialize_runtime_once(false, options.fill_module_hooks);
    VirtualMachineOptions vm_options;
    vm_options.is_main_thread = true;
    vm_options.mini_mode = options.smol;
    // Scripts see the executable's absolute path first, as process.execPath.
    const std::vector<std::string_view>& process_arguments = argv::init();
    char exe[4096];
    ssize_t exe_length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (exe_length > 0)
        vm_options.argv.emplace_back(exe, static_cast<size_t>(exe_length));
    else
        vm_options.argv.emplace_back(process_arguments.empty() ? std::string_view("kiv") : process_arguments[0]);
    if (!entry.empty())
        vm_options.argv.emplace_back(entry);
    for (const std::string& argument : options.script_arguments)
        vm_options.argv.push_back(argument);
    vm_options.exec_argv = options.exec_argv;
    read_engine_options(options.exec_argv, process_arguments.empty() ? std::string_view("kiv") : process_arguments[0]);
    vm_options.unhandled_rejections = options.unhandled_rejections;
    vm_options.allow_addons = options.allow_addons;
    vm_options.main_keeps_links = options.main_keeps_links;
    vm_options.env = &EnvMap::process();
    vm_options.inspect = options.inspect;
    AnyErrorCode error = AnyError::none;
    milestones::mark_v8_start();
    VirtualMachine* vm = VirtualMachine::init(vm_options, error);
    if (!vm) {
        Output::print_error_fmt("error: could not start the runtime: %.*s\n", int(AnyError::name(error).size()), AnyError::name(error).data());
        Output::flush();
        Global::exit(1);
    }
    vm->load_extra_env_and_ipc();
    milestones::copy_process_marks(vm->milestones);
    vm->milestones.mark(milestones::Milestone::environment);
    trace_agent::add_event('I', "node,node.bootstrap", "v8Start", std::nullopt, "{}");
    trace_agent::add_event('I', "node,node.bootstrap", "environment", std::nullopt, "{}");
    // The main thread runs script from here to the end of the process.
    vm->preload_list = options.preloads;
    vm->hook_loader_list = options.hook_loaders;
    vm->preloads_before_hooks = options.preloads_before_hooks;
    for (const std::string& word : options.exec_argv) {
        if (word == "--experimental-network-imports")
            vm->network_imports = true;
        else if (word == "--no-experimental-network-imports")
            vm->network_imports = false;
        else if (word == "--frozen-intrinsics")
            vm->freeze_intrinsics = true;
        else if (word == "--no-frozen-intrinsics")
            vm->freeze_intrinsics = false;
    }
    // Traced async resources are recorded from the start, through node:trace_events.
    if (trace_agent::enabled("node.async_hooks"))
        vm->preload_list.push_back("node:trace_events");
    // --heapsnapshot-signal: node:v8 listens for the signal from the start.
    for (const std::string& word : options.exec_argv) {
        if (word == "--heapsnapshot-signal" || word.starts_with("--heapsnapshot-signal=")) {
            vm->preload_list.push_back("node:v8");
            break;
        }
    }
    VM__acquireAPILock(vm->engine_vm);
    return vm;
}

void run_file(std::string_view path, const RunEntryOptions& options)
{
    VirtualMachine* vm = start_main_vm(path, options);
    run_entry_module(path, options, vm);
}

}  // namespace kiv::vm
