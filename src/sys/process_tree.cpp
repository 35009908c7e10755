#include "sys/process_tree.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kqueue.h"

namespace kiv {
namespace {

struct IdentityHash {
    size_t operator()(const plat::ProcessIdentity& id) const
    {
        return std::hash<uint64_t>()((static_cast<uint64_t>(id.pid) << 40) ^ id.start_time);
    }
};

struct Tracker {
    // Every identity recorded since begin; kept after removal or exit, so that children of a member
    // that was removed are still recognised while it lives.
    std::unordered_set<plat::ProcessIdentity, IdentityHash> known;
    // pid -> start time of the known identities, to test a parent pid before reading its start time.
    std::unordered_multimap<pid_t, uint64_t> known_pids;
    std::vector<plat::ProcessIdentity> tracked;
    // Our own children from before begin: never members, even though their parent is us.
    std::unordered_set<plat::ProcessIdentity, IdentityHash> foreign;
    std::vector<pid_t> pids;
    plat::ProcessIdentity root;
    int queue = -1;

    void reset()
    {
        known.clear();
        known_pids.clear();
        tracked.clear();
        foreign.clear();
        root = {};
        queue = -1;
    }

    bool record(const plat::ProcessIdentity& id)
    {
        if (!known.insert(id).second)
            return false;
        known_pids.emplace(id.pid, id.start_time);
        tracked.push_back(id);
        if (queue >= 0) {
            // Exit watch only: Linux has no fork note (the shim answers ENOTSUP for NOTE_FORK).
            plat::kevent64_s change{};
            change.ident = static_cast<uint64_t>(id.pid);
            change.filter = plat::EVFILT_PROC;
            change.flags = plat::EV_ADD | plat::EV_CLEAR;
            change.fflags = plat::NOTE_EXIT;
            const timespec zero{};
            plat::kevent64(queue, &change, 1, nullptr, 0, plat::KEVENT_FLAG_ERROR_EVENTS, &zero);
        }
        return true;
    }

    bool parent_is_member(pid_t parent)
    {
        auto [first, last] = known_pids.equal_range(parent);
        if (first == last)
            return false;
        plat::ProcessIdentity current;
        if (!plat::process_identity(parent, current))
            return false;
        for (auto it = first; it != last; ++it)
            if (it->second == current.start_time)
                return true;
        return false;
    }

    // Records `candidate` when it belongs to the tree; true when it was new.
    bool consider(pid_t candidate)
    {
        const pid_t self = getpid();
        if (candidate <= 1 || candidate == self)
            return false;
        plat::ProcBsdInfo info;
        if (!plat::proc_pidinfo_bsd(candidate, info))
            return false;  // gone, or not visible
        const plat::ProcessIdentity id{candidate, info.start_time};
        if (known.contains(id))
            return false;
        bool member = parent_is_member(info.ppid);
        if (!member && info.ppid == self && info.start_time >= root.start_time && !foreign.contains(id))
            member = true;  // re-parented to us, the subreaper, after its parent exited
        return member && record(id);
    }

    bool full_scan_pass()
    {
        if (pids.size() < 1024)
            pids.resize(1024);
        int count;
        for (;;) {
            count = plat::proc_listallpids(pids.data(), static_cast<int>(pids.size()));
            if (count <= 0)
                return false;
            if (static_cast<size_t>(count) < pids.size())
                break;
            pids.resize(pids.size() + pids.size() / 2);  // the list may have been cut short
        }
        bool found = false;
        for (int k = 0; k < count; k++)
            found |= consider(pids[static_cast<size_t>(k)]);
        return found;
    }

    // Members re-parented to us that have exited are our zombies: reap them (never the root, which
    // the caller waits for).
    void reap_orphans()
    {
        const pid_t self = getpid();
        for (const plat::ProcessIdentity& id : tracked) {
            if (id.pid == root.pid)
                continue;
            plat::ProcBsdInfo info;
            if (plat::proc_pidinfo_bsd(id.pid, info) && info.start_time == id.start_time && info.ppid == self &&
                info.state == 'Z')
                waitpid(id.pid, nullptr, WNOHANG);
        }
    }

    void scan()
    {
        if (known.empty())
            return;
        pid_t children[256];
        for (size_t i = 0; i < tracked.size(); i++) {  // entries appended here are walked too
            const int count = plat::proc_listchildpids(tracked[i].pid, children, 256);
            for (int k = 0; k < count; k++)
                consider(children[k]);
        }
        while (full_scan_pass()) {
        }
        reap_orphans();
    }

    void drain_queue()
    {
        if (queue < 0)
            return;
        plat::kevent64_s events[32];
        const timespec zero{};
        while (plat::kevent64(queue, nullptr, 0, events, 32, plat::KEVENT_FLAG_IMMEDIATE, &zero) > 0) {
        }
    }

    void kill_all()
    {
        const pid_t self = getpid();
        size_t stopped = 0;
        for (;;) {
            // A pid that already belongs to another process is not stopped at all; one reused
            // between here and the kill below gets SIGCONT there.
            for (; stopped < tracked.size(); stopped++) {
                plat::ProcessIdentity current;
                if (plat::process_identity(tracked[stopped].pid, current) && current == tracked[stopped])
                    kill(tracked[stopped].pid, SIGSTOP);
            }
            drain_queue();
            scan();
            if (stopped == tracked.size())
                break;
        }
        std::vector<pid_t> ours;
        for (const plat::ProcessIdentity& id : tracked) {
            plat::ProcBsdInfo info;
            if (plat::proc_pidinfo_bsd(id.pid, info) && info.start_time == id.start_time) {
                kill(id.pid, SIGKILL);
                if (info.ppid == self && id.pid != root.pid)
                    ours.push_back(id.pid);
            } else {
                kill(id.pid, SIGCONT);  // the pid now belongs to another process, or to none
            }
        }
        // Reap the killed members that were re-parented to us; give them up to 200 ms to die.
        for (int attempt = 0; attempt < 200 && !ours.empty(); attempt++) {
            for (size_t k = 0; k < ours.size();) {
                const pid_t r = waitpid(ours[k], nullptr, WNOHANG);
                if (r == ours[k] || (r < 0 && errno == ECHILD)) {
                    ours[k] = ours.back();
                    ours.pop_back();
                } else {
                    k++;
                }
            }
            if (!ours.empty()) {
                const timespec ms{0, 1000000};
                nanosleep(&ms, nullptr);
            }
        }
        reset();
    }
};

Tracker& tracker()
{
    static Tracker* instance = new Tracker();  // never destroyed: the exit path may still use it
    return *instance;
}

} // namespace

void ProcessTreeTracker__begin(int queue, pid_t root)
{
    Tracker& t = tracker();
    t.reset();
    t.queue = queue;
    if (!plat::is_child_subreaper())
        plat::become_child_subreaper();
    plat::ProcessIdentity id;
    if (root <= 0 || !plat::process_identity(root, id))
        return;
    t.root = id;
    // Our children that started before the root are not its descendants.
    pid_t children[1024];
    const int count = plat::proc_listchildpids(getpid(), children, 1024);
    for (int k = 0; k < count; k++) {
        plat::ProcessIdentity child;
        if (children[k] != root && plat::process_identity(children[k], child) && child.start_time <= id.start_time)
            t.foreign.insert(child);
    }
    t.record(id);
}

void ProcessTreeTracker__scan() { tracker().scan(); }

void ProcessTreeTracker__remove(pid_t pid)
{
    auto& list = tracker().tracked;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->pid == pid) {
            list.erase(it);
            return;
        }
    }
}

void ProcessTreeTracker__forgetQueue() { tracker().queue = -1; }

void ProcessTreeTracker__killAll() { tracker().kill_all(); }

size_t process_tree::tracked(plat::ProcessIdentity* out, size_t capacity)
{
    const auto& list = tracker().tracked;
    for (size_t i = 0; i < list.size() && i < capacity; i++)
        out[i] = list[i];
    return list.size();
}

} // namespace kiv
