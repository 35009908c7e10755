/*
 * Passes each call to the kind of loop the tag names. A mini loop does its own work and waiting. A
 * script loop runs a turn without waiting, then the loop of the thread's current VM, looked up
 * anew each time, takes the waiting turn.
 */
#include "vm/loop/any_event_loop.h"

#include "base/panic.h"
#include "vm/event_loop.h"
#include "vm/loop/mini_event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

static EventLoop& current_vm_loop()
{
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm)
        panic_with_message("AnyEventLoop: the thread has no VirtualMachine");
    return *vm->event_loop;
}

void AnyEventLoop::tick(void* context)
{
    if (m_kind == Kind::Mini) {
        m_mini->tick(context);
        return;
    }
    m_script->run_turn(TurnMode::no_wait);
    current_vm_loop().run_turn(TurnMode::wait);
}

void AnyEventLoop::tick_until(void* context, IsDone is_done)
{
    if (m_kind == Kind::Script) {
        while (!is_done(context)) {
            m_script->run_turn(TurnMode::no_wait);
            current_vm_loop().run_turn(TurnMode::wait_settling);
        }
        return;
    }
    while (!is_done(context)) {
        // Sleeps only when nothing came over from other threads and nothing is queued; otherwise
        // ready tasks would wait for an unrelated event.
        if (m_mini->tick_concurrent() == 0 && m_mini->queued_task_count() == 0)
            m_mini->wait_for_events();
        else
            m_mini->run_queued_tasks(context);
    }
}

EnvMap& AnyEventLoop::env() const
{
    if (m_kind == Kind::Mini)
        return m_mini->env();
    EnvMap* env = m_script->virtual_machine ? m_script->virtual_machine->env : nullptr;
    if (!env)
        panic_with_message("VirtualMachine.env unset");
    return *env;
}

} // namespace kiv
