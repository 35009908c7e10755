// Macro mode of a VM: while a macro loads or runs at transpile time, the VM's current event loop is
// its macro loop. Work queued from then on (tasks, immediates, timers) belongs to the macro and runs
// while the runner waits for it; the program's own tasks, immediates and timers wait on the regular
// loop until the transpile is over, so no program callback runs in the middle of a load. The
// program's queued next ticks are set aside the same way. (The engine keeps one microtask queue per
// VM: promise reactions the program queued before the load are the one kind that still runs.)

#include <atomic>
#include <mutex>
#include <new>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSLock.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "toolchain/macro/macro_context.h"
#include "toolchain/macro/macro_entry_point.h"
#include "vm/errors/error_printing.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// What the process keeps of macro mode: how many VMs are in it now, and how many entry modules the
// VMs generated.
struct MacroModeRecord {
    std::atomic<uint32_t> vms_in_macro_mode { 0 };
    std::atomic<uint64_t> entry_points_generated { 0 };
};

// The program's next ticks, set aside while this thread's VM is in macro mode.
thread_local EncodedJSValue parked_next_ticks = js_value::empty;

MacroModeRecord* macro_record = nullptr;
std::once_flag macro_record_once;

MacroModeRecord& process_macro_record()
{
    std::call_once(macro_record_once, [] {
        macro_record = new (std::nothrow) MacroModeRecord();
        if (!macro_record)
            panic_with_message("Out of memory");
    });
    return *macro_record;
}

// Work the macro left queued when the outermost macro mode ends is the VM's ordinary work from then
// on: left on the macro loop it would wait for the next macro, and keep the process alive (a
// referenced immediate or timer holds the socket loop) without ever running.
void hand_over_leftovers(EventLoop& from, EventLoop& to)
{
    from.tick_concurrent();
    while (!from.tasks.empty())
        to.enqueue_task(from.tasks.pop());
    from.tasks.head = 0;
    to.first_immediate_tasks.insert(to.first_immediate_tasks.end(), from.first_immediate_tasks.begin(), from.first_immediate_tasks.end());
    from.first_immediate_tasks.clear();
    to.immediate_tasks.insert(to.immediate_tasks.end(), from.immediate_tasks.begin(), from.immediate_tasks.end());
    from.immediate_tasks.clear();
    to.immediate_tasks.insert(to.immediate_tasks.end(), from.next_immediate_tasks.begin(), from.next_immediate_tasks.end());
    from.next_immediate_tasks.clear();
    to.close_tasks.insert(to.close_tasks.end(), from.close_tasks.begin(), from.close_tasks.end());
    from.close_tasks.clear();
}

} // namespace

uint32_t VirtualMachine::macro_mode_vm_count()
{
    return macro_record ? macro_record->vms_in_macro_mode.load(std::memory_order_acquire) : 0;
}

uint64_t VirtualMachine::macro_entry_points_generated()
{
    return macro_record ? macro_record->entry_points_generated.load(std::memory_order_acquire) : 0;
}

void VirtualMachine::enable_macro_mode()
{
    if (macro_mode_depth++ != 0)
        return;
    if (!macro_event_loop) {
        macro_event_loop.emplace();
        macro_event_loop->virtual_machine = this;
    }
    macro_event_loop->global = global;
    MacroModeRecord& record = process_macro_record();
    macro::set_macro_runs_query([](uint32_t& runs) {
        VirtualMachine* vm = VirtualMachine::get();
        runs = vm ? vm->macro_runs_in_progress : 0;
        return vm != nullptr;
    });
    macro::ensure_source_code_printer(true);
    macro_active_baseline = event_loop_handle ? event_loop_handle->active : 0;
    macro_keep_alive_baseline = keep_alive_count;
    if (timers)
        timers->set_macro_mode(true);
    event_loop = &*macro_event_loop;
    if (event_loop_handle)
        event_loop->ensure_waker();
    if (global) {
        JSC::JSLockHolder lock(global->vm());
        parked_next_ticks = Process::park_next_ticks(global);
    }
    record.vms_in_macro_mode.fetch_add(1, std::memory_order_acq_rel);
}

void VirtualMachine::disable_macro_mode()
{
    if (macro_mode_depth == 0)
        return;
    if (--macro_mode_depth != 0)
        return;
    EventLoop& macro_loop = *macro_event_loop;
    event_loop = &event_loop_storage;
    if (event_loop_handle)
        event_loop_storage.ensure_waker();
    if (event_loop_handle)
        hand_over_leftovers(macro_loop, event_loop_storage);
    if (timers)
        timers->set_macro_mode(false);
    if (global && parked_next_ticks != js_value::empty) {
        JSC::JSLockHolder lock(global->vm());
        Process::restore_next_ticks(global, parked_next_ticks);
    }
    parked_next_ticks = js_value::empty;
    process_macro_record().vms_in_macro_mode.fetch_sub(1, std::memory_order_acq_rel);
}

bool VirtualMachine::macro_loop_alive() const
{
    const EventLoop& loop = *event_loop;
    if (loop.pending_task_count() > 0 || loop.has_immediates())
        return true;
    if (loop.concurrent_ref.load(std::memory_order_seq_cst) > 0)
        return true;
    if (timers && timers->has_macro_timers())
        return true;
    // Handles and native work the macro started (its sockets, its thread-pool requests); those of the
    // program were counted before the macro began.
    if (event_loop_handle && event_loop_handle->active > macro_active_baseline)
        return true;
    return keep_alive_count > macro_keep_alive_baseline || nested_work_marker != 0;
}

std::pair<uint32_t, uint32_t> VirtualMachine::macro_entry_key(uint32_t macro_id)
{
    // A 32-bit finaliser of the id (murmur3's) beside the id itself.
    uint32_t mixed = macro_id;
    mixed ^= mixed >> 16;
    mixed *= 0x85ebca6bu;
    mixed ^= mixed >> 13;
    mixed *= 0xc2b2ae35u;
    mixed ^= mixed >> 16;
    return { mixed, macro_id };
}

const MacroEntryPointRecord* VirtualMachine::macro_entry_point(uint32_t macro_id) const
{
    auto found = macro_entry_points.find(macro_entry_key(macro_id));
    return found == macro_entry_points.end() ? nullptr : &found->second;
}

AnyErrorCode VirtualMachine::load_macro_entry_point(std::string_view path, std::string_view function_name,
                                                    std::string_view specifier, uint32_t macro_id, EncodedJSValue& promise)
{
    static std::atomic<AnyErrorCode> js_error_cell { 0 };
    promise = js_value::empty;
    auto key = macro_entry_key(macro_id);
    if (!macro_entry_points.contains(key)) {
        auto entry = std::make_unique<macro::MacroEntryPoint>();
        if (AnyErrorCode failed = entry->generate(path, function_name, int32_t(macro_id), specifier))
            return failed;
        MacroEntryPointRecord record;
        record.source = std::string(entry->contents());
        record.specifier = std::string(specifier);
        record.path = std::string(path);
        record.function_name = std::string(function_name);
        macro_entry_points.emplace(key, std::move(record));
        process_macro_record().entry_points_generated.fetch_add(1, std::memory_order_acq_rel);
    }
    JSC::VM& engine = global->vm();
    JSC::JSLockHolder lock(engine);
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::JSInternalPromise* loaded = JSC::loadAndEvaluateModule(
        global, WTF::AtomString(bridge::string_from_utf8(specifier)).string(), JSC::jsUndefined(), JSC::jsUndefined());
    if (scope.exception() || !loaded) {
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            if (!engine.isTerminationException(exception))
                errors::run_error_handler_nested(global, bridge::encode(exception->value()));
        }
        if (AnyErrorCode code = js_error_cell.load(std::memory_order_relaxed))
            return code;
        return AnyError::set_from_name(js_error_cell, "JSError");
    }
    promise = bridge::encode(loaded);
    if (loaded->status(engine) == JSC::JSPromise::Status::Pending)
        event_loop->wait_for_promise(promise);
    if (scope.exception())
        scope.clearException();
    return AnyError::none;
}

} // namespace kiv
