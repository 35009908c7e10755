/*
 * Ties native clients to a script thread's event loop: holding it open, bracketing their events
 * and running work at the end of a turn or on a later one. A TurnFlush is its own key in the
 * deferred-task queue, and `posted_` mirrors whether it is queued there.
 */
#include "net/loop_hold.h"

#include "engine/global_object.h"
#include "io/loop/socket_loop.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::net {

void hold_event_loop(Host::GlobalObject* global, bool on)
{
    VirtualMachine* machine = global->virtualMachine();
    SocketLoop* loop = machine ? machine->event_loop_handle : nullptr;
    if (loop)
        loop->hold(on);
}

namespace {

EventLoop* script_loop(Host::GlobalObject* global)
{
    VirtualMachine* machine = global->virtualMachine();
    return machine ? machine->loop() : nullptr;
}

}  // namespace

void enter_loop_event(Host::GlobalObject* global)
{
    if (EventLoop* loop = script_loop(global))
        loop->enter();
}

void exit_loop_event(Host::GlobalObject* global)
{
    if (EventLoop* loop = script_loop(global))
        loop->exit();
}

bool TurnFlush::fire(void* context)
{
    auto* flush = static_cast<TurnFlush*>(context);
    // Cleared before `run_`, so a want(true) made inside it queues the flush again. The flush is
    // touched after `run_` returns, so `run_` must not destroy it.
    flush->posted_ = false;
    flush->running_ = true;
    flush->run_(flush->owner_);
    flush->running_ = false;
    return false;
}

void TurnFlush::want(Host::GlobalObject* global, bool on)
{
    EventLoop* loop = script_loop(global);
    if (!loop)
        return;
    if (on) {
        if (!posted_) {
            loop->deferred_tasks.post_task(this, fire);
            posted_ = true;
        }
        return;
    }
    // During a run the flush stays as it is.
    if (posted_ && !running_) {
        loop->deferred_tasks.unregister_task(this);
        posted_ = false;
    }
}

void TurnFlush::cancel(Host::GlobalObject* global)
{
    if (!posted_)
        return;
    if (EventLoop* loop = script_loop(global))
        loop->deferred_tasks.unregister_task(this);
    posted_ = false;
}

void destroy_on_later_turn(Host::GlobalObject* global, void* object, bool (*destroy)(void*))
{
    VirtualMachine* machine = global->virtualMachine();
    // A VM that is shutting down may have no later turn.
    if (!machine || !machine->loop() || machine->is_shutting_down) {
        destroy(object);
        return;
    }
    machine->loop()->deferred_tasks.post_task(object, destroy);
}

}  // namespace kiv::net
