#pragma once
// No-orphans mode: the process does not outlive its parent (a one-shot process-exit poll on the
// parent ends it with code 129) and leaves no children behind (an exit callback kills the recorded
// process groups and every descendant, each frozen before it is checked). Switched on by
// KIV_FEATURE_FLAG_NO_ORPHANS, "--no-orphans" or kivfig's noOrphans, and passed on to children
// through the environment. Engine-free.

#include <cstdint>
#include <thread>

#include "vm/io/file_poll.h"

namespace kiv::no_orphans {

// Idempotent: sets the environment for children, registers the exit callback, records the parent.
void enable();
bool is_enabled();
// The thread that enabled the mode (default-constructed while it is off).
std::thread::id enabled_on_thread();
// Idempotent per process: watches the recorded parent on the given loop; exits with 129 when the
// parent is already gone.
void watch_parent(void* loop_owner, FilePoll::LoopKind kind);
// Foreground children's process groups (at most four are kept).
void record_process_group(int32_t pgid);
// The exit callback.
void kill_children_at_exit();
// Freezes, checks and kills every descendant of this process; returns how many were killed.
size_t kill_descendants();

}  // namespace kiv::no_orphans
