/*
 * Keeps one entry result per thread and prints it at the end of a print run.
 * set_print_entry_result must come before the result is recorded, since the recording step looks
 * at the print flag to decide whether a promise is marked as handled. print_entry_point_result
 * then turns the event loop until that promise settles or no work is left.
 */
#include "vm/entry_point_result.h"

#include <JavaScriptCore/JSPromise.h>

#include "console/console_dispatch.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::vm {

namespace {

struct EntryResultSlot {
    Strong value;
    bool recorded = false;
    bool print = false;
};

// One per script thread; never destroyed, so no handle outlives its VM at process exit.
EntryResultSlot& slot()
{
    thread_local EntryResultSlot* slot = new EntryResultSlot;
    return *slot;
}

}  // namespace

void set_print_entry_result(bool on) { slot().print = on; }

void set_entry_point_result(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    EntryResultSlot& entry = slot();
    // The flag decides, not the stored value, so a recorded undefined also blocks a later call.
    if (entry.recorded)
        return;
    entry.recorded = true;
    entry.value.set(global, value);
    if (entry.print) {
        if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value)))
            JSPromise__markHandled(promise);
    }
}

void print_entry_point_result(VirtualMachine* vm)
{
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    EntryResultSlot& entry = slot();
    JSC::JSValue value = entry.value.has() ? bridge::decode(entry.value.get()) : JSC::jsUndefined();
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        JSPromise__markHandled(promise);
        // The test for remaining work ends the loop for a promise that nothing can settle any
        // more; without it the run would never exit.
        while (promise->status(engine) == JSC::JSPromise::Status::Pending && (vm->is_event_loop_alive() || vm->has_pending_immediates())) {
            vm->event_loop->run_turn(TurnMode::once);
        }
        if (promise->status(engine) == JSC::JSPromise::Status::Pending)
            return;
        value = promise->result(engine);
    }
    // Printing can run the program's own code, which may throw. Such an error goes to the
    // uncaught-exception handling, while a termination is left pending.
    auto scope = DECLARE_CATCH_SCOPE(engine);
    EncodedJSValue encoded = bridge::encode(value);
    console::message_with_type_and_level(global, console::MessageType::Log, console::MessageLevel::Log, &encoded, 1);
    if (JSC::Exception* exception = scope.exception()) {
        if (engine.isTerminationException(exception))
            return;
        scope.clearException();
        vm->uncaught_exception(global, bridge::encode(exception->value()), false);
    }
}

}  // namespace kiv::vm
