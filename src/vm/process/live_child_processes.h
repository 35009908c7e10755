#pragma once
// The child processes a VM started that are still running, so that the ones left when a program
// (or one test file) ends can be found and killed. Each membership holds one reference on the
// record; the record goes away with its last reference, giving back whatever hold its exit watch
// has on the thread's loop. Engine-free; everything runs on the VM's thread except reference
// counting (the waiter thread and the exit path hold references too).

#include <atomic>
#include <cstdint>
#include <string>

#include "base/array_hash_map.h"
#include "vm/io/file_poll.h"

namespace kiv {

class SocketLoop;

// The native record of a spawned child, as far as the live-children set needs it.
struct SpawnedProcess {
    enum class Status : uint8_t { running = 0, exited = 1, signaled = 2, error = 3 };
    // How the exit is watched: a process-exit poll on the child, the waiter thread (which holds one
    // registered poll and one active handle on the socket loop until released), or nothing.
    enum class Poller : uint8_t { file_poll = 0, waiter_thread = 1, detached = 2 };

    int32_t pid = 0;
    Status status = Status::running;
    Poller poller = Poller::detached;
    // 2 once the waiter-thread hold on the socket loop was given back.
    uint8_t poller_released = 0;
    std::atomic<uint32_t> ref_count { 1 };

    // Poller::file_poll: the poll and the loop it belongs to.
    FilePoll* poll = nullptr;
    void* poll_loop_owner = nullptr;
    FilePoll::LoopKind poll_loop_kind = FilePoll::LoopKind::script;
    // Poller::waiter_thread: the loop that the hold is on.
    SocketLoop* waiter_loop = nullptr;
    // Status::error: the two texts of the failure.
    std::string error_buffers[2];

    // Called when set up for the waiter thread: one registered poll and one active handle.
    void hold_loop_for_waiter(SocketLoop& loop);
    void ref() { ref_count.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one releases the exit watch and frees the record.
    static void deref(SpawnedProcess* process);
};

class LiveChildProcesses {
public:
    // Adds the process unless it is a member; one more reference either way.
    void insert(SpawnedProcess* process);
    // Removes a member and drops its reference; a non-member is left alone.
    void remove(SpawnedProcess* process);
    // Empties the set from the last member to the first, sending SIGTERM to the running ones;
    // returns how many count as killed (detached ones without a signal, ESRCH included).
    uint32_t kill_all();
    // Drops every member's reference and clears the set (large storage is given back).
    void release_all();

    uint32_t count() const { return members.count(); }
    bool contains(SpawnedProcess* process) const { return members.contains(process); }

    // Storage above this many entries is given back by `release_all`.
    static constexpr size_t kept_capacity = 256;

private:
    ArrayHashMap<SpawnedProcess*> members;
};

}  // namespace kiv
