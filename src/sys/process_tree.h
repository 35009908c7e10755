#pragma once
// Process-tree tracking and termination for no-orphans mode: records a child and every descendant
// it creates, identified by (pid, start time) so that a reused pid is never taken for a member, and
// kills the recorded tree so that no member escapes by forking while it is being killed (every member
// is stopped, the tree rescanned until nothing new appears, then each member still holding its
// identity is killed and any other stopped pid continued).
//
// Linux has no fork notification for unprivileged processes and no "unique id of the forking
// process" after re-parenting. So the tracker makes this process a child subreaper (descendants
// whose parent exits re-parent to us instead of to init) and finds members by scanning /proc:
// a process belongs to the tree when its parent is a recorded member, or when it was re-parented to
// us, started after the root and is none of our children from before `begin`. Call
// `kiv::plat::become_child_subreaper` before spawning the root so that orphans of its first moments
// are kept too. Exit watches are registered on the caller's queue (kiv::plat::kevent64, EVFILT_PROC
// NOTE_EXIT); the caller scans periodically and after exit notes, since fork notes never arrive.
//
// One tracker per process, used from one thread at a time (the synchronous child runner, or the
// exit path).

#include <cstddef>
#include <sys/types.h>

#include "platform/process_info.h"

namespace kiv {

// Forgets all previous state, stores the queue (-1 for none) and records `root` when it exists.
void ProcessTreeTracker__begin(int queue, pid_t root);
// Records new descendants (child lists of every member, then whole-system scans until a pass finds
// nothing new); reaps recorded orphans of ours that have exited.
void ProcessTreeTracker__scan();
// Drops the first entry with that pid; its identity stays known, so its later children still count.
void ProcessTreeTracker__remove(pid_t pid);
// The caller is about to close its queue.
void ProcessTreeTracker__forgetQueue();
// Stops, rescans and kills the recorded tree, then resets the tracker. Members re-parented to us are
// reaped; the root is left for the caller to wait for.
void ProcessTreeTracker__killAll();

namespace process_tree {
// The recorded members, in order of discovery (for diagnostics and tests): stores up to `capacity`
// and returns how many are recorded.
size_t tracked(plat::ProcessIdentity* out, size_t capacity);
} // namespace process_tree

} // namespace kiv
