/*
 * Tracks running children through counted references: joining the set takes one, and leaving it by
 * removal, kill or release drops one. The drop that brings a record's count to zero also undoes
 * its exit watch, either the hold on the socket loop or the file poll, before freeing it. The set
 * itself is made on first use.
 */
#include "vm/process/live_child_processes.h"

#include <cerrno>
#include <csignal>

#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

void SpawnedProcess::hold_loop_for_waiter(SocketLoop& loop)
{
    poller = Poller::waiter_thread;
    waiter_loop = &loop;
    poller_released = 0;
    ++loop.num_polls;
    loop.ref();
}

void SpawnedProcess::deref(SpawnedProcess* process)
{
    // `fetch_sub` returns the count before the drop: with two holders the first call sees 2 and
    // returns, the second sees 1 and tears down.
    if (process->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The value 2 marks a hold already given back, so the loop's counts are not lowered twice.
    if (process->poller == Poller::waiter_thread && process->poller_released != 2 && process->waiter_loop) {
        SocketLoop& loop = *process->waiter_loop;
        if (loop.num_polls)
            --loop.num_polls;
        loop.unref();
        process->poller_released = 2;
    } else if (process->poller == Poller::file_poll && process->poll) {
        process->poll->deinit(process->poll_loop_owner, false);
        process->poll = nullptr;
    }
    // An error status's texts go with the record.
    delete process;
}

void LiveChildProcesses::insert(SpawnedProcess* process)
{
    members.get_or_put(process);
    process->ref();
}

void LiveChildProcesses::remove(SpawnedProcess* process)
{
    if (members.swap_remove(process))
        SpawnedProcess::deref(process);
}

uint32_t LiveChildProcesses::kill_all()
{
    uint32_t killed = 0;
    while (!members.empty()) {
        uint32_t last = members.count() - 1;
        SpawnedProcess* process = members.key_at(last);
        // Leaves the set before the reference is dropped, since `deref` may free the record.
        members.swap_remove_at(last);
        if (process->status == SpawnedProcess::Status::running) {
            if (process->poller == SpawnedProcess::Poller::detached)
                ++killed;
            else if (::kill(process->pid, SIGTERM) == 0 || errno == ESRCH)
                ++killed;
        }
        SpawnedProcess::deref(process);
    }
    return killed;
}

void LiveChildProcesses::release_all()
{
    for (SpawnedProcess* process : members.keys())
        SpawnedProcess::deref(process);
    // A capacity of 256 is kept for reuse; 257 is replaced by an empty map.
    if (members.keys_capacity() > kept_capacity)
        members = ArrayHashMap<SpawnedProcess*>();
    else
        members.clear();
}

}  // namespace kiv

namespace kiv {

LiveChildProcesses& VirtualMachine::live_child_processes()
{
    if (!live_child_process_set)
        live_child_process_set = new LiveChildProcesses();
    return *live_child_process_set;
}

}  // namespace kiv
