// kqueue / kevent64 on epoll. Every descriptor the queue watches for a caller (sockets, pipes, waker
// descriptors) and every descriptor it owns itself (one timerfd per timer, one pidfd per watched
// process, one inotify instance for all vnode watches) sits in one epoll set, keyed by descriptor
// number plus a generation that changes whenever the slot is reused, so an event that was already in
// flight for an old registration is dropped instead of being reported with a stale udata.

#include "platform/kqueue.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kiv::plat {
namespace {

// ---------------------------------------------------------------------------------------------
// Records

enum class EntryKind : uint8_t { none, user, timer, process, inotify };
enum class FileType : uint8_t { unknown, socket, fifo, other };

// One kqueue registration. `filter` is 0 while nothing is registered.
struct Registration {
    uint64_t udata = 0;
    uint64_t ext[2] = {0, 0};
    uint32_t fflags = 0;
    uint16_t flags = 0;  // EV_ONESHOT, EV_DISPATCH, EV_CLEAR as registered
    int16_t filter = 0;
    bool enabled = false;

    bool active() const { return filter != 0; }
    bool armed() const { return filter != 0 && enabled; }
};

constexpr uint16_t kept_flags = EV_ONESHOT | EV_DISPATCH | EV_CLEAR;

// Per descriptor number in the epoll set.
struct Entry {
    uint32_t generation = 0;
    EntryKind kind = EntryKind::none;
    FileType type = FileType::unknown;
    bool in_epoll = false;
    bool always_ready = false;  // epoll refused it (regular file, directory, /dev/null)
    bool disarmed = false;      // an EPOLLONESHOT registration fired and waits for a MOD
    uint32_t kernel_events = 0;
    int32_t pipe_size = 0;
    dev_t dev = 0;  // identity of an always-ready file, to notice a closed and reused number
    ino_t ino = 0;
    uint64_t ident = 0;  // timer identifier or process id for owned descriptors
    Registration read;   // EVFILT_READ or EVFILT_MACHPORT; the only one for timers and processes
    Registration write;
};

struct VnodeWatch {
    Registration reg;
    int wd = -1;
    int parent_wd = -1;  // directories watched for NOTE_DELETE: the parent's watch (see attach_parent)
    dev_t dev = 0;
    ino_t ino = 0;
    nlink_t nlink = 0;
    bool is_dir = false;
    bool queued = false;
    uint32_t pending = 0;  // notes collected since the last delivery (EV_CLEAR coalescing)
    // Directories: the names inotify gave for entries made, removed or moved, gathered until the
    // next delivery, then kept for kqueue_take_entry_names (kevent itself has no room for them).
    std::vector<std::string> gathered_names;
    std::vector<std::string> delivered_names;
    bool names_lost = false;
};

// Bounds the names a directory keeps when its watcher never takes them.
constexpr size_t max_entry_names = 1024;

// Kernel state "registered, reports nothing but one HUP/ERR": an idle descriptor never spins.
constexpr uint32_t idle_events = EPOLLONESHOT;
constexpr int max_epoll_batch = 512;
constexpr size_t inotify_read_limit = 64 * 1024;

struct Queue {
    int epfd = -1;
    std::mutex lock;
    std::vector<Entry> entries;
    std::vector<int> always_ready;
    std::unordered_map<uint64_t, int> timers;  // timer ident -> timerfd
    std::vector<int> spare_timers;             // disarmed timerfds kept for the next timer
    std::unordered_map<int, int> processes;    // pid -> pidfd
    int inotify_fd = -1;
    std::unordered_map<int, VnodeWatch> vnodes;           // watched descriptor -> watch
    std::unordered_map<int, std::vector<int>> wd_users;  // inotify wd -> watched descriptors
    std::unordered_map<int, int> parent_refs;            // inotify wd of a parent -> directories using it
    std::vector<int> vnode_pending;
    uint32_t turn = 0;
    // Entries other than timers (descriptors, wakers, processes, the inotify descriptor).
    size_t watches = 0;

    Entry& entry(int fd) {
        if (static_cast<size_t>(fd) >= entries.size()) entries.resize(static_cast<size_t>(fd) + 64);
        return entries[static_cast<size_t>(fd)];
    }
};

// ---------------------------------------------------------------------------------------------
// Queue registry: descriptor number -> Queue, readable without a lock.

constexpr int registry_chunk_bits = 10;
constexpr int registry_chunk = 1 << registry_chunk_bits;
constexpr int registry_chunks = 1024;  // queue descriptors below 2^20

std::atomic<std::atomic<Queue*>*> registry[registry_chunks];
std::mutex registry_lock;

std::atomic<Queue*>* registry_slot(int fd, bool create) {
    if (fd < 0 || fd >= registry_chunk * registry_chunks) return nullptr;
    auto& chunk_ref = registry[fd >> registry_chunk_bits];
    std::atomic<Queue*>* chunk = chunk_ref.load(std::memory_order_acquire);
    if (!chunk) {
        if (!create) return nullptr;
        std::lock_guard guard(registry_lock);
        chunk = chunk_ref.load(std::memory_order_acquire);
        if (!chunk) {
            chunk = new std::atomic<Queue*>[registry_chunk]();
            chunk_ref.store(chunk, std::memory_order_release);
        }
    }
    return &chunk[fd & (registry_chunk - 1)];
}

Queue* find_queue(int kq) {
    auto* slot = registry_slot(kq, false);
    return slot ? slot->load(std::memory_order_acquire) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Helpers

int close_keep_errno(int fd) {
    int saved = errno;
    int r = close(fd);
    errno = saved;
    return r;
}

// The queue's own descriptors live above the numbers a program's files take first, so a stale
// close of a file's number (a double close, a FileHandle closed under it) never hits a timer.
constexpr int owned_floor = 256;
constexpr size_t max_spare_timers = 16;

int lift_owned(int fd) {
    if (fd < 0 || fd >= owned_floor) return fd;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, owned_floor);
    if (lifted < 0) return fd;  // no room up there (a low open-file limit): keep the number
    close(fd);
    return lifted;
}

}  // namespace

void kqueue_reserve_descriptors() {
    int fd = fcntl(0, F_DUPFD_CLOEXEC, owned_floor + 64);
    if (fd < 0) fd = fcntl(2, F_DUPFD_CLOEXEC, owned_floor + 64);
    if (fd >= 0) close(fd);
}

namespace {

uint64_t epoll_key(int fd, const Entry& e) { return (uint64_t{e.generation} << 32) | static_cast<uint32_t>(fd); }

void remove_always_ready(Queue& q, int fd) {
    for (size_t i = 0; i < q.always_ready.size(); i++) {
        if (q.always_ready[i] == fd) {
            q.always_ready[i] = q.always_ready.back();
            q.always_ready.pop_back();
            return;
        }
    }
}

// Forgets everything about a slot; the new generation invalidates events already in flight.
void reset_entry(Queue& q, int fd) {
    Entry& e = q.entry(fd);
    if (e.always_ready) remove_always_ready(q, fd);
    if (e.kind != EntryKind::none && e.kind != EntryKind::timer) q.watches--;
    uint32_t generation = e.generation + 1;
    e = Entry{};
    e.generation = generation;
}

int ctl(Queue& q, int op, int fd, Entry& e, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = epoll_key(fd, e);
    return epoll_ctl(q.epfd, op, fd, &ev) == 0 ? 0 : errno;
}

// The epoll mask that the caller-visible filters of a descriptor need.
uint32_t desired_events(const Entry& e) {
    uint32_t bits = 0;
    bool all_once = true, all_clear = true;
    for (const Registration* r : {&e.read, &e.write}) {
        if (!r->armed()) continue;
        bits |= r == &e.read ? (EPOLLIN | EPOLLRDHUP) : EPOLLOUT;
        if (!(r->flags & (EV_ONESHOT | EV_DISPATCH))) all_once = false;
        if (!(r->flags & EV_CLEAR)) all_clear = false;
    }
    if (!bits) return idle_events;
    // One-shot per descriptor is only right when every armed filter disarms itself anyway; then the
    // kernel disarms for us and a persistent filter never pays a MOD per event.
    if (all_once) bits |= EPOLLONESHOT;
    if (all_clear) bits |= EPOLLET;
    return bits;
}

// Brings the kernel registration of a caller descriptor in line with its filters. `force` re-arms
// even when the mask is unchanged (an event was left for the next call). Returns 0 or errno.
int sync_user(Queue& q, int fd, Entry& e, bool force) {
    if (e.always_ready) return 0;
    uint32_t want = desired_events(e);
    if (!e.in_epoll) {
        int err = ctl(q, EPOLL_CTL_ADD, fd, e, want);
        if (err == EEXIST) err = ctl(q, EPOLL_CTL_MOD, fd, e, want);
        if (err == EPERM) {
            // Regular files, directories and /dev/null: kqueue reports them as always ready.
            struct stat st;
            if (fstat(fd, &st) != 0) return errno;
            e.always_ready = true;
            e.dev = st.st_dev;
            e.ino = st.st_ino;
            q.always_ready.push_back(fd);
            return 0;
        }
        if (err) return err;
        e.in_epoll = true;
        e.kernel_events = want;
        e.disarmed = false;
        return 0;
    }
    if (!force) {
        if (want == idle_events && (e.disarmed || e.kernel_events == idle_events)) return 0;
        if (!e.disarmed && e.kernel_events == want) return 0;
    }
    int err = ctl(q, EPOLL_CTL_MOD, fd, e, want);
    if (err) return err;
    e.kernel_events = want;
    e.disarmed = false;
    return 0;
}

// Owned timer and process descriptors: EPOLLIN while armed, nothing otherwise.
int sync_owned(Queue& q, int fd, Entry& e) {
    uint32_t want = e.read.armed() ? uint32_t{EPOLLIN} : 0u;
    if (e.kernel_events == want) return 0;
    int err = ctl(q, EPOLL_CTL_MOD, fd, e, want);
    if (!err) e.kernel_events = want;
    return err;
}

// `events`: what epoll watches from the start (a registration armed at once needs no second call).
int add_owned(Queue& q, int fd, EntryKind kind, uint64_t ident, uint32_t events = 0) {
    reset_entry(q, fd);  // a number we were just given cannot belong to a live registration
    Entry& e = q.entry(fd);
    e.kind = kind;
    if (kind != EntryKind::timer) q.watches++;
    e.ident = ident;
    if (kind == EntryKind::inotify) events = EPOLLIN;
    int err = ctl(q, EPOLL_CTL_ADD, fd, e, events);
    if (err) {
        reset_entry(q, fd);
        return err;
    }
    e.in_epoll = true;
    e.kernel_events = events;
    return 0;
}

void drop_owned(Queue& q, int fd) {
    epoll_ctl(q.epfd, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    reset_entry(q, fd);
}

void consume(Registration& r) {
    if (r.flags & EV_ONESHOT)
        r = Registration{};
    else if (r.flags & EV_DISPATCH)
        r.enabled = false;
}

void store(Registration& r, const kevent64_s& change) {
    r.udata = change.udata;
    r.ext[0] = change.ext[0];
    r.ext[1] = change.ext[1];
    r.fflags = change.fflags;
    r.flags = change.flags & kept_flags;
    r.filter = change.filter;
    r.enabled = !(change.flags & EV_DISABLE);
}

kevent64_s event_for(uint64_t ident, const Registration& r) {
    kevent64_s ev{};
    ev.ident = ident;
    ev.filter = r.filter;
    ev.flags = r.flags;
    ev.fflags = r.fflags;
    ev.udata = r.udata;
    ev.ext[0] = r.ext[0];
    ev.ext[1] = r.ext[1];
    return ev;
}

int64_t readable_bytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

long page_size() {
    static const long size = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    return size;
}

// Room in a pipe, counted in whole free pages: the kernel fills pipes page by page, so `size - used`
// could promise more than a blocking write gets without sleeping. Writable means a page is free.
int64_t pipe_room(int fd, Entry& e) {
    long page = page_size();
    int64_t used = readable_bytes(fd);
    int64_t used_pages = (used + page - 1) / page * page;
    int64_t room = e.pipe_size - used_pages;
    return room >= page ? room : page;
}

// ---------------------------------------------------------------------------------------------
// Read, write and Mach-port (waker) filters

int fresh_user_entry(Queue& q, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return EBADF;
    reset_entry(q, fd);
    Entry& e = q.entry(fd);
    e.kind = EntryKind::user;
    q.watches++;
    e.type = S_ISSOCK(st.st_mode) ? FileType::socket : S_ISFIFO(st.st_mode) ? FileType::fifo : FileType::other;
    if (e.type == FileType::fifo) {
        int size = fcntl(fd, F_GETPIPE_SZ);
        e.pipe_size = size > 0 ? size : 65536;
    }
    return 0;
}

bool has_filters(const Entry& e) { return e.read.active() || e.write.active(); }

// A registration that the kernel no longer has (the descriptor was closed behind our back, so kqueue
// would have dropped its filters): forget the whole slot.
bool vanished(int err) { return err == ENOENT || err == EBADF; }

int change_user(Queue& q, const kevent64_s& ch) {
    if (ch.ident > static_cast<uint64_t>(INT_MAX)) return EBADF;
    int fd = static_cast<int>(ch.ident);
    if (fd >= static_cast<int>(q.entries.size()) || q.entries[fd].kind == EntryKind::none) {
        if (!(ch.flags & EV_ADD) || (ch.flags & EV_DELETE)) return fcntl(fd, F_GETFD) < 0 ? EBADF : ENOENT;
        if (int err = fresh_user_entry(q, fd)) return err;
    }
    Entry* e = &q.entry(fd);
    if (e->kind != EntryKind::user) return EBADF;  // one of the queue's own descriptors
    if (e->always_ready) {
        // A file slot whose descriptor was closed and reused since: start over.
        struct stat st;
        if (fstat(fd, &st) != 0) {
            reset_entry(q, fd);
            return EBADF;
        }
        if (st.st_dev != e->dev || st.st_ino != e->ino) {
            if (!(ch.flags & EV_ADD) || (ch.flags & EV_DELETE)) {
                reset_entry(q, fd);
                return ENOENT;
            }
            if (int err = fresh_user_entry(q, fd)) return err;
            e = &q.entry(fd);
        }
    }
    bool is_write = ch.filter == EVFILT_WRITE;
    Registration& slot = is_write ? e->write : e->read;
    if (slot.active() && slot.filter != ch.filter) return EINVAL;  // read and Mach-port share a slot

    if (ch.flags & EV_DELETE) {
        if (!slot.active()) return ENOENT;
        slot = Registration{};
        if (!has_filters(*e)) {
            int err = e->in_epoll ? ctl(q, EPOLL_CTL_DEL, fd, *e, 0) : 0;
            reset_entry(q, fd);
            return vanished(err) ? ENOENT : err;
        }
        int err = sync_user(q, fd, *e, false);
        if (vanished(err)) {
            reset_entry(q, fd);
            return ENOENT;
        }
        return err;
    }

    Registration before = slot;
    if (ch.flags & EV_ADD) {
        store(slot, ch);
    } else {
        if (!slot.active()) return ENOENT;
        if (ch.flags & EV_ENABLE) slot.enabled = true;
        if (ch.flags & EV_DISABLE) slot.enabled = false;
    }
    int err = sync_user(q, fd, *e, false);
    if (vanished(err) && e->in_epoll) {
        // The kernel lost the registration: the descriptor was closed (and maybe its number reused)
        // since, and the old filters died with the old file, as on Darwin.
        Registration mine = slot;
        reset_entry(q, fd);
        if (!(ch.flags & EV_ADD)) return ENOENT;
        if ((err = fresh_user_entry(q, fd)) != 0) return err;
        e = &q.entry(fd);
        (is_write ? e->write : e->read) = mine;
        if ((err = sync_user(q, fd, *e, false)) != 0) reset_entry(q, fd);
        return err;
    }
    if (err) {
        slot = before;
        if (!has_filters(*e) && !e->in_epoll) reset_entry(q, fd);
    }
    return err;
}

// ---------------------------------------------------------------------------------------------
// Timers

int64_t timer_period_ns(const kevent64_s& ch, int& err) {
    if (ch.fflags & NOTE_ABSOLUTE) {
        err = EINVAL;
        return 0;
    }
    if (ch.data < 0) {
        err = EINVAL;
        return 0;
    }
    int64_t unit = (ch.fflags & NOTE_SECONDS)    ? 1000000000
                   : (ch.fflags & NOTE_USECONDS) ? 1000
                   : (ch.fflags & NOTE_NSECONDS) ? 1
                                                 : 1000000;
    if (ch.data > INT64_MAX / unit) return INT64_MAX;
    return ch.data * unit;
}

timespec to_timespec(int64_t ns) { return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}; }

int change_timer(Queue& q, const kevent64_s& ch) {
    auto it = q.timers.find(ch.ident);
    if (ch.flags & EV_DELETE) {
        if (it == q.timers.end()) return ENOENT;
        int fd = it->second;
        bool was_active = q.entry(fd).read.active();
        q.timers.erase(it);
        // A re-armed timer is deleted and added again: its descriptor waits for that add instead of
        // being closed and made anew each time.
        itimerspec off{};
        if (q.spare_timers.size() < max_spare_timers && timerfd_settime(fd, 0, &off, nullptr) == 0) {
            epoll_ctl(q.epfd, EPOLL_CTL_DEL, fd, nullptr);
            reset_entry(q, fd);
            q.spare_timers.push_back(fd);
        } else {
            drop_owned(q, fd);
        }
        return was_active ? 0 : ENOENT;
    }
    if (!(ch.flags & EV_ADD)) {
        if (it == q.timers.end() || !q.entry(it->second).read.active()) return ENOENT;
        Entry& e = q.entry(it->second);
        if (ch.flags & EV_ENABLE) e.read.enabled = true;
        if (ch.flags & EV_DISABLE) e.read.enabled = false;
        return sync_owned(q, it->second, e);
    }
    int err = 0;
    int64_t period = timer_period_ns(ch, err);
    if (err) return err;
    int fd;
    if (it != q.timers.end()) {
        fd = it->second;
    } else {
        if (!q.spare_timers.empty()) {
            fd = q.spare_timers.back();
            q.spare_timers.pop_back();
        } else {
            fd = lift_owned(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        }
        if (fd < 0) return errno;
        if ((err = add_owned(q, fd, EntryKind::timer, ch.ident)) != 0) {
            close(fd);
            return err;
        }
        q.timers.emplace(ch.ident, fd);
    }
    // A zero it_value would disarm the timer; a zero delay means "fire as soon as possible".
    int64_t delay = period > 0 ? period : 1;
    itimerspec spec{};
    spec.it_value = to_timespec(delay);
    if (!(ch.flags & EV_ONESHOT)) spec.it_interval = to_timespec(delay);
    // Setting the time also clears expirations not yet read, as re-adding a kqueue timer does.
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) return errno;
    Entry& e = q.entry(fd);
    store(e.read, ch);
    return sync_owned(q, fd, e);
}

// ---------------------------------------------------------------------------------------------
// Process exit

int change_process(Queue& q, const kevent64_s& ch) {
    if (ch.ident == 0 || ch.ident > static_cast<uint64_t>(INT_MAX)) return ESRCH;
    int pid = static_cast<int>(ch.ident);
    auto it = q.processes.find(pid);
    if (ch.flags & EV_DELETE) {
        if (it == q.processes.end()) return ENOENT;
        int fd = it->second;
        q.processes.erase(it);
        drop_owned(q, fd);
        return 0;
    }
    if (!(ch.flags & EV_ADD)) {
        if (it == q.processes.end()) return ENOENT;
        Entry& e = q.entry(it->second);
        if (ch.flags & EV_ENABLE) e.read.enabled = true;
        if (ch.flags & EV_DISABLE) e.read.enabled = false;
        return sync_owned(q, it->second, e);
    }
    // Linux has no unprivileged fork or exec notification; a watch that silently never fired would
    // be worse than a refusal.
    if (ch.fflags & (NOTE_FORK | NOTE_EXEC | NOTE_SIGNAL)) return ENOTSUP;
    if (!(ch.fflags & NOTE_EXIT)) return EINVAL;
    int fd;
    if (it != q.processes.end()) {
        fd = it->second;
    } else {
        // glibc 2.36 declares pidfd_open without C linkage in C++: call the system call directly.
        fd = lift_owned(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        if (fd < 0) return errno;
        // One call per spawn: armed as it is added, unless added disabled.
        uint32_t events = ch.flags & EV_DISABLE ? 0u : uint32_t{EPOLLIN};
        if (int err = add_owned(q, fd, EntryKind::process, static_cast<uint64_t>(pid), events)) {
            close(fd);
            return err;
        }
        q.processes.emplace(pid, fd);
    }
    Entry& e = q.entry(fd);
    store(e.read, ch);
    return sync_owned(q, fd, e);
}

// A wait(2)-style status of an exited process, read without reaping it.
int64_t exit_status(int pidfd) {
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return 0;  // not our child (ECHILD), or already reaped by someone else
    switch (info.si_code) {
        case CLD_EXITED: return (info.si_status & 0xff) << 8;
        case CLD_KILLED: return info.si_status & 0x7f;
        case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Vnode watches on inotify

uint32_t inotify_mask(uint32_t notes, bool is_dir) {
    constexpr uint32_t dir_entries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    uint32_t mask = 0;
    if (notes & NOTE_WRITE) mask |= is_dir ? dir_entries : (IN_MODIFY | IN_CLOSE_WRITE);
    if (notes & NOTE_EXTEND) mask |= IN_MODIFY;
    if (notes & NOTE_ATTRIB) mask |= IN_ATTRIB;
    // An open descriptor holds the inode, so IN_DELETE_SELF waits for the last close; the unlink
    // itself shows as IN_ATTRIB with a link count of 0.
    if (notes & NOTE_DELETE) mask |= IN_DELETE_SELF | IN_ATTRIB;
    if (notes & NOTE_RENAME) mask |= IN_MOVE_SELF;
    if (notes & NOTE_LINK) mask |= is_dir ? dir_entries : IN_ATTRIB;
    return mask;
}

void fd_path(int fd, char (&buf)[32]) {
    // The /proc link resolves to the descriptor's own inode: no path race, works after renames.
    snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
}

uint32_t wd_union(Queue& q, int wd) {
    uint32_t mask = q.parent_refs.count(wd) ? IN_DELETE : 0;
    auto it = q.wd_users.find(wd);
    if (it == q.wd_users.end()) return 0;
    for (int fd : it->second) {
        auto w = q.vnodes.find(fd);
        if (w != q.vnodes.end()) mask |= inotify_mask(w->second.reg.fflags, w->second.is_dir);
    }
    return mask;
}

void unlink_wd_user(Queue& q, int wd, int fd) {
    auto it = q.wd_users.find(wd);
    if (it == q.wd_users.end()) return;
    auto& users = it->second;
    for (size_t i = 0; i < users.size(); i++) {
        if (users[i] == fd) {
            users[i] = users.back();
            users.pop_back();
            break;
        }
    }
    if (users.empty()) {
        q.wd_users.erase(it);
        // Still a parent watch: its extra mask bits only bring events that find no user.
        if (!q.parent_refs.count(wd)) inotify_rm_watch(q.inotify_fd, wd);
        return;
    }
    // Another descriptor of the same inode keeps the watch; narrow it to what is still wanted.
    char path[32];
    fd_path(users.front(), path);
    inotify_add_watch(q.inotify_fd, path, wd_union(q, wd));
}

void release_parent(Queue& q, VnodeWatch& w) {
    int wd = w.parent_wd;
    if (wd < 0) return;
    w.parent_wd = -1;
    auto it = q.parent_refs.find(wd);
    if (it == q.parent_refs.end() || --it->second > 0) return;
    q.parent_refs.erase(it);
    if (!q.wd_users.count(wd)) inotify_rm_watch(q.inotify_fd, wd);
}

// rmdir sends nothing to a directory that is still open (IN_DELETE_SELF waits for the last close),
// so a directory watched for NOTE_DELETE also watches its parent for removed subdirectories; the
// link count of 0 then tells which one went.
void attach_parent(Queue& q, int fd, VnodeWatch& w) {
    if (!w.is_dir || !(w.reg.fflags & NOTE_DELETE)) {
        release_parent(q, w);
        return;
    }
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d/..", fd);
    int wd = inotify_add_watch(q.inotify_fd, path, IN_DELETE | IN_ONLYDIR | IN_MASK_ADD);
    if (wd < 0 || wd == w.parent_wd) return;
    release_parent(q, w);
    q.parent_refs[wd]++;
    w.parent_wd = wd;
}

void remove_vnode(Queue& q, int fd) {
    auto it = q.vnodes.find(fd);
    if (it == q.vnodes.end()) return;
    release_parent(q, it->second);
    int wd = it->second.wd;
    q.vnodes.erase(it);
    if (wd >= 0) unlink_wd_user(q, wd, fd);
}

// Points the inotify watch of `fd` at its inode with the union mask of every sharer. 0 or errno.
int attach_watch(Queue& q, int fd, VnodeWatch& w) {
    char path[32];
    fd_path(fd, path);
    int wd = inotify_add_watch(q.inotify_fd, path, inotify_mask(w.reg.fflags, w.is_dir) | IN_MASK_ADD);
    if (wd < 0) return errno;
    if (w.wd != wd) {
        if (w.wd >= 0) unlink_wd_user(q, w.wd, fd);
        w.wd = wd;
        q.wd_users[wd].push_back(fd);
    }
    // Replace rather than add, so a narrowed re-registration narrows the kernel mask too.
    inotify_add_watch(q.inotify_fd, path, wd_union(q, wd));
    return 0;
}

void queue_vnode(Queue& q, int fd, VnodeWatch& w) {
    if (w.pending && w.reg.enabled && !w.queued) {
        w.queued = true;
        q.vnode_pending.push_back(fd);
    }
}

int change_vnode(Queue& q, const kevent64_s& ch) {
    if (ch.ident > static_cast<uint64_t>(INT_MAX)) return EBADF;
    int fd = static_cast<int>(ch.ident);
    struct stat st;
    bool open_ok = fstat(fd, &st) == 0;
    auto it = q.vnodes.find(fd);
    if (it != q.vnodes.end() && (!open_ok || st.st_dev != it->second.dev || st.st_ino != it->second.ino)) {
        remove_vnode(q, fd);  // closed and reused since it was registered
        it = q.vnodes.end();
    }
    if (ch.flags & EV_DELETE) {
        if (it == q.vnodes.end()) return open_ok ? ENOENT : EBADF;
        remove_vnode(q, fd);
        return 0;
    }
    if (!open_ok) return EBADF;
    if (!(ch.flags & EV_ADD)) {
        if (it == q.vnodes.end()) return ENOENT;
        if (ch.flags & EV_ENABLE) it->second.reg.enabled = true;
        if (ch.flags & EV_DISABLE) it->second.reg.enabled = false;
        queue_vnode(q, fd, it->second);
        return 0;
    }
    if (q.inotify_fd < 0) {
        int ifd = lift_owned(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (ifd < 0) return errno;
        if (int err = add_owned(q, ifd, EntryKind::inotify, 0)) {
            close(ifd);
            return err;
        }
        q.inotify_fd = ifd;
    }
    bool created = it == q.vnodes.end();
    VnodeWatch& w = created ? q.vnodes[fd] : it->second;
    Registration before = w.reg;
    if (created) {
        w.dev = st.st_dev;
        w.ino = st.st_ino;
        w.nlink = st.st_nlink;
        w.is_dir = S_ISDIR(st.st_mode);
    }
    store(w.reg, ch);
    if (int err = attach_watch(q, fd, w)) {
        if (created)
            remove_vnode(q, fd);
        else
            w.reg = before;
        return err;
    }
    attach_parent(q, fd, w);
    queue_vnode(q, fd, w);
    return 0;
}

// Translates one inotify record into the notes of one watch. False when the watched descriptor is
// gone (kqueue drops a filter when its descriptor closes).
bool collect_notes(VnodeWatch& w, int fd, uint32_t mask) {
    constexpr uint32_t dir_entries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    uint32_t notes = 0;
    if (mask & IN_MODIFY) notes |= NOTE_WRITE | NOTE_EXTEND;
    if (mask & IN_CLOSE_WRITE) notes |= NOTE_WRITE;
    if (mask & IN_DELETE_SELF) notes |= NOTE_DELETE;
    if (mask & IN_MOVE_SELF) notes |= NOTE_RENAME;
    if (mask & IN_UNMOUNT) notes |= NOTE_REVOKE;
    if (w.is_dir && (mask & dir_entries)) notes |= (mask & IN_ISDIR) ? (NOTE_WRITE | NOTE_LINK) : NOTE_WRITE;
    if (mask & IN_ATTRIB) {
        notes |= NOTE_ATTRIB;
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_ino != w.ino || st.st_dev != w.dev) return false;
        if (st.st_nlink == 0) notes |= NOTE_DELETE;
        if (st.st_nlink != w.nlink) notes |= NOTE_LINK;
        w.nlink = st.st_nlink;
    }
    w.pending |= notes & w.reg.fflags;
    return true;
}

// Drains the inotify descriptor (bounded per call) into the watches' pending notes.
void drain_inotify(Queue& q) {
    alignas(inotify_event) char buf[16384];
    size_t total = 0;
    std::vector<int> gone;
    bool directory_removed = false;
    while (total < inotify_read_limit) {
        ssize_t n = read(q.inotify_fd, buf, sizeof buf);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: report every watch as changed, deleted ones as deleted.
                for (auto& [fd, w] : q.vnodes) {
                    struct stat st;
                    w.names_lost = true;
                    uint32_t notes = NOTE_WRITE | NOTE_EXTEND | NOTE_ATTRIB;
                    if (fstat(fd, &st) == 0 && st.st_ino == w.ino && st.st_nlink == 0) notes |= NOTE_DELETE;
                    w.pending |= notes & w.reg.fflags;
                    queue_vnode(q, fd, w);
                }
                continue;
            }
            if ((ev->mask & (IN_DELETE | IN_ISDIR)) == (IN_DELETE | IN_ISDIR)) directory_removed = true;
            if ((ev->mask & IN_IGNORED) && q.parent_refs.erase(ev->wd)) {
                for (auto& [fd, w] : q.vnodes)
                    if (w.parent_wd == ev->wd) w.parent_wd = -1;
            }
            auto users = q.wd_users.find(ev->wd);
            if (users == q.wd_users.end()) continue;
            if (ev->mask & IN_IGNORED) {
                // The kernel dropped the watch (file system gone or inode freed): watch again through
                // every descriptor that still names the inode; the rest are gone.
                std::vector<int> fds = users->second;
                q.wd_users.erase(users);
                for (int fd : fds) {
                    auto w = q.vnodes.find(fd);
                    if (w == q.vnodes.end()) continue;
                    w->second.wd = -1;
                    struct stat st;
                    if (fstat(fd, &st) != 0 || st.st_ino != w->second.ino || attach_watch(q, fd, w->second) != 0)
                        gone.push_back(fd);
                }
                continue;
            }
            for (int fd : users->second) {
                auto w = q.vnodes.find(fd);
                if (w == q.vnodes.end()) continue;
                if (!collect_notes(w->second, fd, ev->mask)) {
                    gone.push_back(fd);
                    continue;
                }
                constexpr uint32_t dir_entries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
                if (w->second.is_dir && ev->len > 0 && ev->name[0] && (ev->mask & dir_entries)) {
                    auto& names = w->second.gathered_names;
                    if (names.size() < max_entry_names) names.emplace_back(ev->name);
                    else w->second.names_lost = true;
                }
                if ((ev->mask & IN_MOVE_SELF) && w->second.is_dir) attach_parent(q, fd, w->second);
                queue_vnode(q, fd, w->second);
            }
        }
    }
    if (directory_removed) {
        for (auto& [fd, w] : q.vnodes) {
            struct stat st;
            if (!w.is_dir || !(w.reg.fflags & NOTE_DELETE)) continue;
            if (fstat(fd, &st) == 0 && st.st_ino == w.ino && st.st_nlink == 0) {
                w.pending |= NOTE_DELETE;
                queue_vnode(q, fd, w);
            }
        }
    }
    for (int fd : gone) remove_vnode(q, fd);
}

// ---------------------------------------------------------------------------------------------
// Collecting events

struct Output {
    kevent64_s* events;
    int capacity;
    int count = 0;
    bool full() const { return count >= capacity; }
    void push(const kevent64_s& ev) { events[count++] = ev; }
};

void emit_vnodes(Queue& q, Output& out) {
    size_t i = 0;
    for (; i < q.vnode_pending.size() && !out.full(); i++) {
        int fd = q.vnode_pending[i];
        auto it = q.vnodes.find(fd);
        if (it == q.vnodes.end() || !it->second.queued) continue;
        VnodeWatch& w = it->second;
        w.queued = false;
        if (!w.pending || !w.reg.armed()) continue;  // re-queued when enabled again
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_ino != w.ino || st.st_dev != w.dev) {
            remove_vnode(q, fd);
            continue;
        }
        kevent64_s ev = event_for(static_cast<uint64_t>(fd), w.reg);
        ev.fflags = w.pending;
        w.pending = 0;
        for (std::string& name : w.gathered_names) {
            if (w.delivered_names.size() < max_entry_names) w.delivered_names.push_back(std::move(name));
            else w.names_lost = true;
        }
        w.gathered_names.clear();
        out.push(ev);
        if (w.reg.flags & EV_ONESHOT)
            remove_vnode(q, fd);
        else
            consume(w.reg);
    }
    q.vnode_pending.erase(q.vnode_pending.begin(), q.vnode_pending.begin() + static_cast<long>(i));
}

// True when every always-ready descriptor had its turn (the list was not cut short by the room).
bool emit_always_ready(Queue& q, Output& out) {
    size_t i = 0;
    for (; i < q.always_ready.size() && !out.full();) {
        int fd = q.always_ready[i];
        Entry& e = q.entry(fd);
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != e.dev || st.st_ino != e.ino) {
            reset_entry(q, fd);  // closed: its filters are gone, as kqueue drops them on close
            continue;            // the list was shortened in place
        }
        if (e.read.armed()) {
            kevent64_s ev = event_for(static_cast<uint64_t>(fd), e.read);
            ev.data = readable_bytes(fd);
            out.push(ev);
            consume(e.read);
        }
        if (e.write.armed() && !out.full()) {
            out.push(event_for(static_cast<uint64_t>(fd), e.write));
            consume(e.write);
        }
        if (!has_filters(e)) {
            reset_entry(q, fd);
            continue;
        }
        i++;
    }
    return i >= q.always_ready.size();
}

bool always_ready_armed(const Queue& q) {
    for (int fd : q.always_ready) {
        const Entry& e = q.entries[static_cast<size_t>(fd)];
        if (e.read.armed() || e.write.armed()) return true;
    }
    return false;
}

bool vnode_pending_armed(const Queue& q) {
    for (int fd : q.vnode_pending) {
        auto it = q.vnodes.find(fd);
        if (it != q.vnodes.end() && it->second.queued && it->second.pending && it->second.reg.armed()) return true;
    }
    return false;
}

void emit_user(Queue& q, int fd, Entry& e, uint32_t bits, Output& out) {
    if (e.kernel_events & EPOLLONESHOT) e.disarmed = true;
    bool left = false;
    bool hangup = bits & (EPOLLHUP | EPOLLERR);
    // HUP and ERR arrive whatever the mask; for a descriptor with nothing armed they are dropped here.
    if (e.read.armed() && (bits & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
        if (out.full()) {
            left = true;
        } else if (e.read.filter == EVFILT_MACHPORT) {
            uint64_t count = 0;
            // With MACH_RCV_MSG the wake-up is received as part of the event, as Darwin does.
            bool received = !(e.read.fflags & MACH_RCV_MSG) || read(fd, &count, sizeof count) == sizeof count;
            if (received) {
                out.push(event_for(static_cast<uint64_t>(fd), e.read));
                consume(e.read);
            }
        } else {
            kevent64_s ev = event_for(static_cast<uint64_t>(fd), e.read);
            if (hangup || (bits & EPOLLRDHUP)) ev.flags |= EV_EOF;
            // An ioctl per event would double the cost of a socket turn, and the socket layer reads
            // until EAGAIN; pipes and terminals get the count their readers size by.
            if (e.type != FileType::socket) ev.data = readable_bytes(fd);
            out.push(ev);
            consume(e.read);
        }
    }
    if (e.write.armed() && (bits & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
        if (out.full()) {
            left = true;
        } else {
            kevent64_s ev = event_for(static_cast<uint64_t>(fd), e.write);
            if (hangup) ev.flags |= EV_EOF;
            if (e.type == FileType::fifo && !hangup) ev.data = pipe_room(fd, e);
            out.push(ev);
            consume(e.write);
        }
    }
    if (vanished(sync_user(q, fd, e, left))) reset_entry(q, fd);
}

void emit_timer(Queue& q, int fd, Entry& e, Output& out) {
    if (!e.read.armed() || out.full()) return;  // level-triggered: reported again next time
    uint64_t expirations = 0;
    // A timerfd stays readable until its count is read, so read it before reporting.
    if (read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
    kevent64_s ev = event_for(e.ident, e.read);
    ev.data = static_cast<int64_t>(expirations);
    out.push(ev);
    if (e.read.flags & EV_ONESHOT) {
        // Keep the descriptor for the next EV_ADD of this identifier; it is disarmed already.
        e.read = Registration{};
    } else {
        consume(e.read);
    }
    sync_owned(q, fd, e);
}

void emit_process(Queue& q, int fd, Entry& e, Output& out) {
    if (!e.read.armed() || out.full()) return;
    kevent64_s ev = event_for(e.ident, e.read);
    ev.flags |= EV_EOF | EV_ONESHOT;
    ev.fflags = NOTE_EXIT;
    ev.data = exit_status(fd);
    out.push(ev);
    // The process is gone: the registration goes with it.
    q.processes.erase(static_cast<int>(e.ident));
    drop_owned(q, fd);
}

int collect(Queue& q, Output& out, const timespec* timeout, std::unique_lock<std::mutex>& held) {
    // Events the queue makes itself (always-ready files, collected vnode notes) take at most half
    // the room first, so that they cannot starve the descriptors epoll reports, nor the reverse;
    // with room for one event the two sides take turns.
    int capacity = out.capacity;
    out.capacity = capacity >= 2 ? (capacity + 1) / 2 : static_cast<int>(q.turn++ & 1);
    bool always_ready_done = emit_always_ready(q, out);
    emit_vnodes(q, out);
    out.capacity = capacity;
    if (out.full()) return out.count;

    timespec zero{0, 0};
    if (out.count > 0 || always_ready_armed(q) || vnode_pending_armed(q)) timeout = &zero;
    // One epoll event may become a read and a write event: ask for at most half the room.
    int room = out.capacity - out.count;
    int max = room / 2 > 0 ? room / 2 : 1;
    if (max > max_epoll_batch) max = max_epoll_batch;
    epoll_event ready[max_epoll_batch];
    int epfd = q.epfd;

    held.unlock();
    int n = epoll_pwait2(epfd, ready, max, timeout, nullptr);
    if (n < 0 && errno == ENOSYS) {
        // Kernels before 5.11: milliseconds, rounded up so that a timer is never polled early.
        int ms = -1;
        if (timeout) {
            int64_t total = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_nsec + 999999) / 1000000;
            ms = total > INT_MAX ? INT_MAX : static_cast<int>(total);
        }
        n = epoll_wait(epfd, ready, max, ms);
    }
    int saved = errno;
    held.lock();
    if (n < 0) {
        if (out.count > 0) return out.count;
        errno = saved;
        return -1;
    }

    bool inotify_ready = false;
    for (int i = 0; i < n; i++) {
        int fd = static_cast<int>(ready[i].data.u64 & 0xffffffffu);
        uint32_t generation = static_cast<uint32_t>(ready[i].data.u64 >> 32);
        if (static_cast<size_t>(fd) >= q.entries.size()) continue;
        Entry& e = q.entries[static_cast<size_t>(fd)];
        if (e.generation != generation) continue;  // an event of a registration since replaced
        switch (e.kind) {
            case EntryKind::user: emit_user(q, fd, e, ready[i].events, out); break;
            case EntryKind::timer: emit_timer(q, fd, e, out); break;
            case EntryKind::process: emit_process(q, fd, e, out); break;
            case EntryKind::inotify: inotify_ready = true; break;
            case EntryKind::none: break;
        }
    }
    if (inotify_ready) drain_inotify(q);
    if (!always_ready_done) emit_always_ready(q, out);
    emit_vnodes(q, out);
    return out.count;
}

int apply_change(Queue& q, const kevent64_s& ch) {
    switch (ch.filter) {
        case EVFILT_READ:
        case EVFILT_WRITE:
        case EVFILT_MACHPORT: return change_user(q, ch);
        case EVFILT_TIMER: return change_timer(q, ch);
        case EVFILT_PROC: return change_process(q, ch);
        case EVFILT_VNODE: return change_vnode(q, ch);
        default: return EINVAL;
    }
}

void destroy(Queue* q) {
    for (auto& [ident, fd] : q->timers) close(fd);
    for (int fd : q->spare_timers) close(fd);
    for (auto& [pid, fd] : q->processes) close(fd);
    if (q->inotify_fd >= 0) close(q->inotify_fd);
    close(q->epfd);
    delete q;
}

}  // namespace

int kqueue() {
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) return -1;
    auto* slot = registry_slot(epfd, true);
    if (!slot) {
        close_keep_errno(epfd);
        errno = EMFILE;
        return -1;
    }
    auto* q = new Queue;
    q->epfd = epfd;
    // A queue whose descriptor was closed with close(2) instead of kqueue_close left its record.
    if (Queue* stale = slot->exchange(q, std::memory_order_acq_rel)) {
        stale->epfd = -1;
        for (auto& [ident, fd] : stale->timers) close(fd);
        for (int fd : stale->spare_timers) close(fd);
        for (auto& [pid, fd] : stale->processes) close(fd);
        if (stale->inotify_fd >= 0) close(stale->inotify_fd);
        delete stale;
    }
    return epfd;
}

int kevent64(int kq, const kevent64_s* changes, int nchanges, kevent64_s* events, int nevents, unsigned flags,
             const timespec* timeout) {
    Queue* q = find_queue(kq);
    if (!q) {
        errno = EBADF;
        return -1;
    }
    if (nchanges < 0 || nevents < 0 || (nchanges > 0 && !changes) || (nevents > 0 && !events)) {
        errno = EINVAL;
        return -1;
    }
    std::unique_lock held(q->lock);
    Output out{events, nevents};
    for (int i = 0; i < nchanges; i++) {
        int err = apply_change(*q, changes[i]);
        if (!err) continue;
        if (out.full()) {
            // No room to report it: fail the call with it, as kevent does.
            errno = err;
            return -1;
        }
        kevent64_s ev = changes[i];
        ev.flags = EV_ERROR;
        ev.data = err;
        out.push(ev);
    }
    // Errors are returned at once, without waiting for events.
    if (out.count > 0 || (flags & KEVENT_FLAG_ERROR_EVENTS) || nevents == 0) return out.count;
    timespec zero{0, 0};
    if (flags & KEVENT_FLAG_IMMEDIATE) timeout = &zero;
    return collect(*q, out, timeout, held);
}

void kqueue_forget_fd(int kq, int fd) {
    Queue* q = find_queue(kq);
    if (!q || fd < 0) return;
    std::lock_guard held(q->lock);
    remove_vnode(*q, fd);
    if (static_cast<size_t>(fd) >= q->entries.size()) return;
    Entry& e = q->entries[static_cast<size_t>(fd)];
    if (e.kind != EntryKind::user) return;
    if (e.in_epoll) epoll_ctl(q->epfd, EPOLL_CTL_DEL, fd, nullptr);
    reset_entry(*q, fd);
}

bool kqueue_watches_fd(int kq, int fd) {
    Queue* q = find_queue(kq);
    if (!q || fd < 0) return false;
    std::lock_guard held(q->lock);
    if (static_cast<size_t>(fd) >= q->entries.size()) return false;
    return q->entries[static_cast<size_t>(fd)].kind == EntryKind::user;
}

bool kqueue_take_entry_names(int kq, int fd, std::vector<std::string>& out) {
    out.clear();
    Queue* q = find_queue(kq);
    if (!q) return true;
    std::lock_guard held(q->lock);
    auto it = q->vnodes.find(fd);
    if (it == q->vnodes.end()) return true;
    out.swap(it->second.delivered_names);
    const bool complete = !it->second.names_lost;
    it->second.names_lost = false;
    return complete;
}

size_t kqueue_watch_count(int kq) {
    Queue* q = find_queue(kq);
    if (!q) return 0;
    std::lock_guard held(q->lock);
    return q->watches + q->vnodes.size() + q->vnode_pending.size();
}

int kqueue_close(int kq) {
    auto* slot = registry_slot(kq, false);
    Queue* q = slot ? slot->exchange(nullptr, std::memory_order_acq_rel) : nullptr;
    if (!q) {
        errno = EBADF;
        return -1;
    }
    destroy(q);
    return 0;
}

}  // namespace kiv::plat
