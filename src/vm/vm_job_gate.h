#pragma once

// The gate between one script thread's VM and the worker-pool jobs it queues. The VM's exit waits
// for the running jobs and moves the gate to a new attachment; a job queued under an earlier
// attachment never starts, even after the next VM of the thread attached (its VM, loop and engine
// handles are gone).

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

struct VmJobGate {
    std::mutex lock;
    std::condition_variable idle;
    VirtualMachine* attached_vm = nullptr;
    bool detached = false;
    uint32_t running = 0;
    // Advanced by every exit; jobs record it when queued.
    uint32_t attachment = 0;

    // On the script thread, before queueing a job of `vm`. True when `vm` is new to the gate (the
    // caller then forgets the jobs of the VM before).
    bool attach(VirtualMachine* vm)
    {
        if (attached_vm == vm)
            return false;
        {
            std::lock_guard<std::mutex> guard(lock);
            detached = false;
        }
        attached_vm = vm;
        vm->rare().exit_handlers.push_back(ExitHandler {&VmJobGate::detach, this, nullptr});
        return true;
    }

    // The gate of this thread's jobs, attached to `vm` (script thread only). Made on first use and
    // never freed: a worker may still be finishing a job of an exited VM.
    static VmJobGate& of_thread(VirtualMachine* vm)
    {
        VmJobGate*& gate = thread_gate();
        if (!gate)
            gate = new VmJobGate();
        gate->attach(vm);
        return *gate;
    }

    // The exit of `vm` reached by an exit handler registered before the gate's own (an addon's
    // teardown, whose cleanup hooks may free what a running job of the addon uses): waits for the
    // running jobs now, and no job of the VM starts from then on. The VM stays attached, so a job
    // queued meanwhile is not let in either; the gate's own handler ends the attachment later.
    static void close_for_exit(VirtualMachine* vm)
    {
        VmJobGate* gate = thread_gate();
        if (!gate || !vm || gate->attached_vm != vm)
            return;
        std::unique_lock<std::mutex> guard(gate->lock);
        if (!gate->detached) {
            gate->detached = true;
            ++gate->attachment;
        }
        gate->idle.wait(guard, [&] { return gate->running == 0; });
    }

    // On a worker, after the work of a job that `enter` let in: the job leaves the running count and,
    // unless its VM exited meanwhile, goes to `loop` as a task of `kind`.
    void leave(EventLoop* loop, void* job, uint8_t kind)
    {
        leave_posting([&] { loop->enqueue_task_concurrent(ConcurrentTask::create(job, kind)); });
    }

    // On a worker, after the work of a job that `enter` let in: the job leaves the running count and,
    // unless its VM exited meanwhile, `post` hands its answer to the VM's loop. False when it did not
    // (the job must then not be touched again).
    template<typename Post> bool leave_posting(Post&& post)
    {
        std::lock_guard<std::mutex> guard(lock);
        --running;
        const bool open = !detached;
        if (open)
            post();
        idle.notify_all();
        return open;
    }

    // The attachment a job queued now records (script thread only).
    uint32_t current() const { return attachment; }

    // On a worker: false when the job's VM has exited; the job must then not be touched again.
    bool enter(uint32_t job_attachment)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (detached || job_attachment != attachment)
            return false;
        ++running;
        return true;
    }

    // On a worker, inside a job that can wait without end (a FIFO's reader that never comes): true
    // once the job's VM is exiting, which waits for the job to end.
    bool exiting(uint32_t job_attachment)
    {
        std::lock_guard<std::mutex> guard(lock);
        return detached || job_attachment != attachment;
    }

    // The VM's exit: waits for the running jobs; later no job of this attachment starts.
    static void detach(void* context)
    {
        auto& gate = *static_cast<VmJobGate*>(context);
        std::unique_lock<std::mutex> guard(gate.lock);
        gate.detached = true;
        ++gate.attachment;
        gate.idle.wait(guard, [&] { return gate.running == 0; });
        // The next VM of this thread attaches again, even one made at the same address.
        gate.attached_vm = nullptr;
    }

private:
    static VmJobGate*& thread_gate()
    {
        static thread_local VmJobGate* gate = nullptr;
        return gate;
    }
};

} // namespace kiv
