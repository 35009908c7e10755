#include "vm/process/no_orphans.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys/global.h"
#include "vm/socket_loop.h"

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

// The parent pid in /proc/<pid>/stat (the field after the parenthesised name); -1 when unreadable.
int32_t parent_of(int32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size())
        return -1;
    char state = 0;
    int ppid = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
        return -1;
    return ppid;
}

// The children of `pid`: every process whose parent it is (the kernel's own children lists are
// not always built in).
std::vector<int32_t> children_of(int32_t pid)
{
    std::vector<int32_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long candidate = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || candidate <= 0)
            continue;
        if (parent_of(static_cast<int32_t>(candidate)) == pid)
            out.push_back(static_cast<int32_t>(candidate));
        if (out.size() >= max_pids)
            break;
    }
    ::closedir(proc);
    return out;
}

}  // namespace

bool is_enabled() { return enabled.load(std::memory_order_acquire) != 0; }

void enable()
{
    if (enabled.exchange(1, std::memory_order_acq_rel))
        return;
    ::setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "1", 1);
    Global::add_exit_callback(&kill_children_at_exit);
    parent_pid = ::getppid();
    FilePoll::register_owner(PollOwnerTag::parent_death_watch, on_parent_exit);
}

void watch_parent(void* loop_owner, FilePoll::LoopKind kind)
{
    if (!is_enabled() || parent_pid < 2 || watching.exchange(1, std::memory_order_acq_rel))
        return;
    if (::getppid() != parent_pid)
        Global::exit(129);
    FilePoll* poll = FilePoll::init(loop_owner, kind, parent_pid, 0, &parent_watch_marker, PollOwnerTag::parent_death_watch);
    auto registered = poll->register_with_fd(FilePoll::socket_loop_of(loop_owner, kind), FilePoll::Kind::process, FilePoll::Mode::one_shot, parent_pid);
    if (!registered && registered.error().errnum == ESRCH)
        Global::exit(129);
}

void record_process_group(int32_t pgid)
{
    uint32_t index = process_group_count.fetch_add(1, std::memory_order_acq_rel);
    if (index < 4)
        process_groups[index].store(pgid, std::memory_order_release);
}

void kill_children_at_exit()
{
    uint32_t count = std::min<uint32_t>(process_group_count.load(std::memory_order_acquire), 4);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t group = process_groups[i].load(std::memory_order_acquire);
        if (group > 1)
            ::kill(-group, SIGKILL);
    }
    kill_descendants();
}

size_t kill_descendants()
{
    int32_t self = ::getpid();
    std::vector<int32_t> stack { self };
    std::vector<int32_t> victims;
    while (!stack.empty() && victims.size() < max_pids) {
        int32_t parent = stack.back();
        stack.pop_back();
        for (int32_t child : children_of(parent)) {
            if (child == self || child <= 1)
                continue;
            // Frozen first, so it cannot fork away while it is checked.
            if (::kill(child, SIGSTOP) != 0)
                continue;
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
    for (auto it = victims.rbegin(); it != victims.rend(); ++it)
        ::kill(*it, SIGKILL);
    return victims.size();
}

}  // namespace kiv::no_orphans
