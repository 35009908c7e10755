/*
 * Ties this process's life to its parent's and ends its descendants at exit. enable() has to run
 * first: it records the parent pid, registers the poll's owner handler and adds the exit callback,
 * and watch_parent() returns at once without it. Process groups reported along the way go into a
 * small atomic table. At exit that table is signalled first, then the tracked trees, and last a
 * walk over the process tree takes the descendants that are left.
 */
#include "vm/process/no_orphans.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process_info.h"
#include "sys/global.h"
#include "sys/process_tree.h"
#include "io/loop/socket_loop.h"

namespace kiv::no_orphans {

namespace {

std::atomic<uint8_t> enabled { 0 };
std::atomic<uint8_t> watching { 0 };
int32_t parent_pid = 0;
std::atomic<int32_t> process_groups[4] = {};
std::atomic<uint32_t> process_group_count { 0 };
constexpr size_t max_pids = 4096;
// The owner of the parent watch: no object, only a marker.
char parent_watch_marker;

void on_parent_exit(FilePoll*, int64_t) { Global::exit(129); }

// The parent recorded in the process's BSD info; -1 when it cannot be read.
int32_t parent_of(int32_t pid)
{
    plat::ProcBsdInfo info;
    return plat::proc_pidinfo_bsd(pid, info) ? info.ppid : -1;
}

std::thread::id enabling_thread;

}  // namespace

std::thread::id enabled_on_thread() { return enabling_thread; }

bool is_enabled() { return enabled.load(std::memory_order_acquire) != 0; }

void enable()
{
    if (enabled.exchange(1, std::memory_order_acq_rel))
        return;
    enabling_thread = std::this_thread::get_id();
    ::setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "1", 1);
    Global::add_exit_callback(&kill_children_at_exit);
    parent_pid = ::getppid();
    FilePoll::register_owner(PollOwnerTag::parent_death_watch, on_parent_exit);
}

void watch_parent(void* loop_owner, FilePoll::LoopKind kind)
{
    // A parent pid below 2 is either unset or init, so there is no real parent to watch.
    if (!is_enabled() || parent_pid < 2 || watching.exchange(1, std::memory_order_acq_rel))
        return;
    // A parent that died after enable() has left this process to a new one, so the two pids
    // differ.
    if (::getppid() != parent_pid)
        Global::exit(129);
    FilePoll* poll = FilePoll::init(loop_owner, kind, parent_pid, 0, &parent_watch_marker, PollOwnerTag::parent_death_watch);
    auto registered = poll->register_with_fd(FilePoll::socket_loop_of(loop_owner, kind), FilePoll::Kind::process, FilePoll::Mode::one_shot, parent_pid);
    // ESRCH covers the remaining gap, a parent that died between the check above and the
    // registration.
    if (!registered && registered.error().errnum == ESRCH)
        Global::exit(129);
}

void record_process_group(int32_t pgid)
{
    // The counter runs on past the table: a fifth call gets index 4 and stores nothing, which is
    // why the reader clamps the count to 4.
    uint32_t index = process_group_count.fetch_add(1, std::memory_order_acq_rel);
    if (index < 4)
        process_groups[index].store(pgid, std::memory_order_release);
}

void kill_children_at_exit()
{
    uint32_t count = std::min<uint32_t>(process_group_count.load(std::memory_order_acquire), 4);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t group = process_groups[i].load(std::memory_order_acquire);
        // A slot claimed but not yet stored still reads 0. Negated, 0 would signal our own group
        // and 1 every process we may signal.
        if (group > 1)
            ::kill(-group, SIGKILL);
    }
    // The trees of children run under the process-tree tracker.
    ProcessTreeTracker__killAll();
    kill_descendants();
}

size_t kill_descendants()
{
    int32_t self = ::getpid();
    std::vector<int32_t> stack { self };
    std::vector<int32_t> victims;
    std::vector<pid_t> children(max_pids);
    while (!stack.empty() && victims.size() < max_pids) {
        int32_t parent = stack.back();
        stack.pop_back();
        int count = plat::proc_listchildpids(parent, children.data(), static_cast<int>(max_pids));
        for (int i = 0; i < count; ++i) {
            int32_t child = children[static_cast<size_t>(i)];
            if (child == self || child <= 1)
                continue;
            // Frozen first, so it cannot fork away while it is checked.
            if (::kill(child, SIGSTOP) != 0)
                continue;
            // The pid may have been reused or reparented since it was listed; a process that is
            // not this parent's child is resumed and left alone.
            if (parent_of(child) != parent) {
                ::kill(child, SIGCONT);
                continue;
            }
            if (victims.size() >= max_pids) {
                ::kill(child, SIGKILL);
                break;
            }
            victims.push_back(child);
            if (stack.size() >= max_pids)
                break;
            stack.push_back(child);
        }
    }
    // Parents were appended before their children, so the reverse order kills the deepest
    // processes first.
    for (auto it = victims.rbegin(); it != victims.rend(); ++it)
        ::kill(*it, SIGKILL);
    return victims.size();
}

}  // namespace kiv::no_orphans
