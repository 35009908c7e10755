#include <string>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/js_value.h"
#include "engine/url_helpers.h"
#include "sys/env_map.h"
#include "sys/output.h"
#include "sys/trace_agent.h"
#include "toolchain/logger.h"
#include "vm/entry_point.h"
#include "vm/entry_point_result.h"
#include "vm/event_loop.h"
#include "vm/run_entry.h"
#include "vm/run_preconnect.h"
#include "vm/services/cpu_profiler.h"
#include "vm/services/heap_capture.h"
#include "vm/loop_milestones.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

namespace kiv::vm {

namespace {

[[noreturn]] void finish(VirtualMachine* vm, const RunEntryOptions& options);

// The options of the run in progress: an error that ends it early leaves through `finish` too.
const RunEntryOptions* current_run = nullptr;

// The run command's error printer: prints as the VM's default printer does and records that an
// error was printed (the end-of-run footer follows). As in node, an error nothing handled ends
// the run at once, whatever timers or sockets are left: only the 'exit' listeners still run.
// Hot reloading keeps the process for the next edit.
void print_run_error(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error)
{
    // What the 'exit' listeners of an ending run throw is not shown, as in node.
    static bool ending = false;
    if (ending)
        return;
    VirtualMachine::print_unhandled_error(vm, global, error);
    run_printed_error.store(true, std::memory_order_relaxed);
    if (!current_run || vm->is_shutting_down || vm->caller_ends_run || vm->reload_mode == ReloadMode::hot)
        return;
    ending = true;
    if (!vm->exit_code)
        vm->exit_code = 1;
    // The promise jobs still queued never run, as after process.exit().
    vm->suppress_microtask_drain = true;
    finish(vm, *current_run);
}

void flush_log(VirtualMachine* vm)
{
    if (!vm->log || !vm->log->has_any())
        return;
    std::string text;
    vm->log->print_messages(text);
    Output::write_str(false, text);
    Output::flush();
    vm->log->messages.clear();
    vm->log->errors = 0;
    vm->log->warnings = 0;
}

[[noreturn]] void finish(VirtualMachine* vm, const RunEntryOptions& options)
{
    flush_log(vm);
    vm->on_exit();
    if (run_printed_error.load(std::memory_order_relaxed) && !options.version_line.empty()) {
        std::string footer = Output::pretty_fmt("\n<d>", Output::stderr_colors);
        footer += options.version_line;
        footer += Output::pretty_fmt("<r>\n", Output::stderr_colors);
        Output::write_str(false, footer);
        Output::flush();
    }
    vm->global_exit();
}

// The start-up milestones node's "node.bootstrap" trace category records.
void bootstrap_mark(VirtualMachine* vm, milestones::Milestone milestone, std::string_view name)
{
    vm->milestones.mark(milestone);
    trace_agent::add_event('I', "node,node.bootstrap", name, std::nullopt, "{}");
}

bool has_work(VirtualMachine* vm) { return vm->is_event_loop_alive() || vm->has_pending_immediates(); }

// The loop ran dry while the entry's evaluation was still suspended in a top-level await: nothing
// is left that could resume it. Warned about, and the run ends with code 13 unless the program set
// its own.
void report_unsettled_entry(VirtualMachine* vm)
{
    if (!vm->entry_promise || entry_point::promise_state(vm->entry_promise) != entry_point::PromiseState::pending)
        return;
    std::string where = vm->main_path;
    if (!where.empty() && where.front() == '/') {
        KivString path = KivString::host(HostString::utf8(vm->main_path));
        KivString url = URL__fileURLFromPath(&path);
        WTF::String text = url.toWTFString();
        url.deref();
        if (!text.isEmpty())
            where = text.utf8().toStdString();
    }
    if (!Process::warnings_silenced(vm->global)) {
        std::string line = "Warning: Detected unsettled top-level await at ";
        line += where;
        line += '\n';
        Output::write_str(false, line);
        Output::flush();
    }
    if (!vm->exit_code && !vm->exit_code_set)
        vm->exit_code = 13;
}

}  // namespace

void run_debugger_and_preloads(VirtualMachine* vm, const RunEntryOptions& options)
{
    Host::GlobalObject* global = vm->global;
    start_debugger(*vm, vm->debugger_settings && vm->debugger_settings->wait_mode == 2);
    if (VirtualMachine::setup_cluster_worker && vm->ipc_state != VirtualMachine::IpcStartState::none
        && (vm->env ? *vm->env : EnvMap::process()).contains("NODE_UNIQUE_ID"))
        VirtualMachine::setup_cluster_worker(*vm);
    // A child with a channel reads it from the start, as node's do: handles sent to it are
    // acknowledged even when nothing listens for messages (the channel holds the loop only while
    // something does).
    if (vm->ipc_state == VirtualMachine::IpcStartState::configured && !vm->worker) {
        vm->get_ipc_instance();
        vm->update_ipc_channel_ref();
    }
    if (!VirtualMachine::run_preloads || (vm->preload_list.empty() && vm->hook_loader_list.empty() && !vm->network_imports && !vm->freeze_intrinsics))
        return;
    EncodedJSValue rejected = js_value::empty;
    AnyErrorCode preload_error = VirtualMachine::run_preloads(*vm, rejected);
    if (!preload_error && !rejected)
        return;
    if (rejected) {
        vm->uncaught_exception(global, entry_point::promise_result(rejected), true);
        entry_point::mark_promise_handled(rejected);
    } else if (JSC::Exception* exception = JSGlobalObject__tryTakeException(global)) {
        if (!global->vm().isTerminationException(exception))
            vm->uncaught_exception(global, bridge::encode(exception->value()), false);
    }
    flush_log(vm);
    if (!vm->exit_code)
        vm->exit_code = 1;
    finish(vm, options);
}

void run_entry_module(std::string_view path, const RunEntryOptions& options, VirtualMachine* vm)
{
    EventLoop* loop = vm->event_loop;
    Host::GlobalObject* global = vm->global;
    vm->reload_mode = static_cast<ReloadMode>(options.reload_mode);
    current_run = &options;
    vm->on_unhandled_error = &print_run_error;
    set_print_entry_result(options.print_result);
    if (options.cpu_profile)
        start_cpu_profile_for_run(*vm, *options.cpu_profile, options.cpu_profile_interval_us);
    if (options.heap_profile)
        request_heap_profile_at_exit(*vm, *options.heap_profile);

    if (options.expose_gc) {
        Host::OptionalGlobals switches;
        switches.gc = true;
        Host::GlobalObject::install_optional_globals(global, switches);
    }

    // Reload modes watch the entry and every file the run loads, from the first load on.
    if (vm->reload_mode != ReloadMode::none && VirtualMachine::enable_reloader) {
        vm->main_path.assign(path);
        VirtualMachine::enable_reloader(*vm);
        vm->watch_main_file();
    }

    if (!run_preconnects(vm, options)) {
        flush_log(vm);
        finish(vm, options);
    }
    run_debugger_and_preloads(vm, options);
    if (options.around_entry)
        options.around_entry(vm, false);

    bootstrap_mark(vm, milestones::Milestone::bootstrap_complete, "bootstrapComplete");
    AnyErrorCode error = AnyError::none;
    EncodedJSValue promise = vm->load_entry_point(path, error);
    if (options.around_entry)
        options.around_entry(vm, true);
    // Coverage needs the V8 inspector, which this runtime lacks: say so, as node does without it.
    // Queued once the entry has run its first turn, so that a CommonJS entry's listeners hear it.
    if (auto coverage = EnvMap::process().get("NODE_V8_COVERAGE"); promise && coverage && !coverage->empty())
        Process::emit_warning(global, "The inspector is disabled, coverage could not be collected", "Warning");
    if (!promise) {
        // The engine refused the load itself: what it threw is the error to show.
        if (JSC::Exception* exception = JSGlobalObject__tryTakeException(global)) {
            if (!global->vm().isTerminationException(exception))
                vm->uncaught_exception(global, bridge::encode(exception->value()), false);
        } else {
            std::string line = Output::pretty_fmt("<r><red>error<r><d>:<r> ", Output::stderr_colors);
            line += "Error occurred loading entry point: ";
            line += AnyError::name(error);
            line += '\n';
            Output::write_str(false, line);
            Output::flush();
        }
        if (!vm->exit_code)
            vm->exit_code = 1;
        finish(vm, options);
    }

    if (entry_point::promise_state(promise) == entry_point::PromiseState::rejected) {
        EncodedJSValue reason = entry_point::promise_result(promise);
        bool handled = vm->uncaught_exception(global, reason, true);
        entry_point::mark_promise_handled(promise);
        // Reported once: the reload modes' turn check must not report it again.
        vm->reported_generation = vm->reload_generation;
        if (handled || vm->reload_mode != ReloadMode::none) {
            loop->run_turn(TurnMode::no_wait);
            if (vm->reload_mode != ReloadMode::none)
                loop->run_turn(TurnMode::keep_alive);
        } else {
            finish(vm, options);
        }
    }

    flush_log(vm);
    // Rejections of the entry's own evaluation are seen before any later turn, as Node does.
    global->handleRejectedPromises();

    if (has_work(vm) || loop->tick_concurrent() > 0) {
        global->vm().finalizeSynchronousJSExecution();
        loop->run_turn(TurnMode::no_wait);
    }

    if (vm->reload_mode != ReloadMode::none) {
        // Reload modes never end on their own.
        while (true) {
            vm->after_entry_turn();
            if (has_work(vm)) {
                loop->run_turn(TurnMode::once);
            } else {
                global->handleRejectedPromises();
                vm->on_before_exit();
                loop->run_turn(TurnMode::keep_alive);
            }
        }
    }

    bootstrap_mark(vm, milestones::Milestone::loop_start, "loopStart");
    while (has_work(vm)) {
        loop->run_turn(TurnMode::once);
    }
    bootstrap_mark(vm, milestones::Milestone::loop_exit, "loopExit");

    if (options.print_result)
        print_entry_point_result(vm);
    global->handleRejectedPromises();
    vm->on_before_exit();
    flush_log(vm);
    vm->on_unhandled_error = &print_run_error;
    global->handleRejectedPromises();
    report_unsettled_entry(vm);
    finish(vm, options);
}

}  // namespace kiv::vm
