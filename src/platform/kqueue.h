#pragma once
// kqueue / kevent64 with Darwin's contract, on epoll, timerfd, pidfd and inotify.
//
// What callers can rely on (as on Darwin):
//  - read and write are two independent registrations per descriptor, each with its own udata,
//    flags and extension words; EV_ONESHOT and EV_DISPATCH disarm only the filter that fired;
//  - re-adding an existing registration updates it (no EEXIST), EV_ADD also enables;
//  - a change that fails comes back as an event with flags == EV_ERROR and data = errno when the
//    event list has room; otherwise kevent64 fails with that errno and stops at that change;
//  - regular files, directories and /dev/null are always ready, as kqueue reports them;
//  - data: bytes readable (FIONREAD) for reads of pipes, terminals and files, 0 for reads of
//    sockets (read them until EAGAIN); for writes on pipes the room left in whole pages (never 0
//    while writable); 0 for writes on sockets and other descriptors; the number of
//    expirations for timers; a wait(2)-style status for NOTE_EXIT; 0 for vnode events;
//  - EVFILT_PROC never reaps: wait4 still collects the child afterwards (keep SIGCHLD at its
//    default: with SIG_IGN the kernel reaps children and data is 0); a process that is not our
//    child can be watched too (its status reads as 0);
//  - timeouts are never rounded down; KEVENT_FLAG_IMMEDIATE polls without waiting.
// Linux differences callers must mind:
//  - an epoll registration lives on the open file, not on the number: call kqueue_forget_fd
//    before closing a descriptor that may have been duplicated or inherited by a fork;
//  - close a queue with kqueue_close (it owns timer, process and watch descriptors), and never
//    use it in a forked child;
//  - EV_CLEAR is edge-triggered only when every filter armed on the descriptor asks for it;
//  - EVFILT_PROC reports only NOTE_EXIT (NOTE_FORK and NOTE_EXEC have no Linux source: ENOTSUP);
//  - EVFILT_TIMER does not take NOTE_ABSOLUTE (EINVAL);
//  - EVFILT_MACHPORT watches a waker descriptor (see mach_port_waker.h); with MACH_RCV_MSG in
//    fflags the wake-up is consumed when its event is delivered, as Darwin receives the message.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kiv::plat {

struct kevent64_s {
    uint64_t ident;   // descriptor, process id or timer identifier
    int16_t filter;   // EVFILT_*
    uint16_t flags;   // EV_*
    uint32_t fflags;  // filter-specific NOTE_* bits
    int64_t data;     // filter-specific value (see above)
    uint64_t udata;   // opaque, returned unchanged
    uint64_t ext[2];  // returned unchanged
};
static_assert(sizeof(kevent64_s) == 48);

inline constexpr int16_t EVFILT_READ = -1;
inline constexpr int16_t EVFILT_WRITE = -2;
inline constexpr int16_t EVFILT_VNODE = -4;
inline constexpr int16_t EVFILT_PROC = -5;
inline constexpr int16_t EVFILT_TIMER = -7;
inline constexpr int16_t EVFILT_MACHPORT = -8;

inline constexpr uint16_t EV_ADD = 0x0001;
inline constexpr uint16_t EV_DELETE = 0x0002;
inline constexpr uint16_t EV_ENABLE = 0x0004;
inline constexpr uint16_t EV_DISABLE = 0x0008;
inline constexpr uint16_t EV_ONESHOT = 0x0010;
inline constexpr uint16_t EV_CLEAR = 0x0020;
inline constexpr uint16_t EV_DISPATCH = 0x0080;
inline constexpr uint16_t EV_ERROR = 0x4000;
inline constexpr uint16_t EV_EOF = 0x8000;

// EVFILT_PROC
inline constexpr uint32_t NOTE_EXIT = 0x80000000;
inline constexpr uint32_t NOTE_FORK = 0x40000000;
inline constexpr uint32_t NOTE_EXEC = 0x20000000;
inline constexpr uint32_t NOTE_SIGNAL = 0x08000000;
inline constexpr uint32_t NOTE_EXITSTATUS = 0x04000000;

// EVFILT_VNODE
inline constexpr uint32_t NOTE_DELETE = 0x00000001;
inline constexpr uint32_t NOTE_WRITE = 0x00000002;
inline constexpr uint32_t NOTE_EXTEND = 0x00000004;
inline constexpr uint32_t NOTE_ATTRIB = 0x00000008;
inline constexpr uint32_t NOTE_LINK = 0x00000010;
inline constexpr uint32_t NOTE_RENAME = 0x00000020;
inline constexpr uint32_t NOTE_REVOKE = 0x00000040;

// EVFILT_TIMER units (milliseconds without any of them)
inline constexpr uint32_t NOTE_SECONDS = 0x00000001;
inline constexpr uint32_t NOTE_USECONDS = 0x00000002;
inline constexpr uint32_t NOTE_NSECONDS = 0x00000004;
inline constexpr uint32_t NOTE_ABSOLUTE = 0x00000008;

// EVFILT_MACHPORT: receive (consume) the wake-up when its event is delivered.
inline constexpr uint32_t MACH_RCV_MSG = 0x00000002;

// kevent64 flags
inline constexpr unsigned KEVENT_FLAG_IMMEDIATE = 0x1;     // do not wait
inline constexpr unsigned KEVENT_FLAG_ERROR_EVENTS = 0x2;  // apply changes, return only their errors

// A new queue descriptor, or -1 with errno.
int kqueue();

// Applies `changes` in order, then (unless errors were reported or KEVENT_FLAG_ERROR_EVENTS is set)
// waits up to `timeout` (null: no limit) for events. Returns the number of events stored, or -1 with
// errno (EINTR when a signal interrupted the wait; the changes were applied).
int kevent64(int kq, const kevent64_s* changes, int nchanges, kevent64_s* events, int nevents,
             unsigned flags, const timespec* timeout);

// Drops every registration of descriptor `fd` (read, write, vnode) from the queue and from the
// kernel. Call before closing a registered descriptor. Unknown descriptors are ignored.
void kqueue_forget_fd(int kq, int fd);

// Whether descriptor `fd` has a caller's registration (read or write) in the queue. A second
// owner of such a number would take over the first one's events, so callers refuse it.
bool kqueue_watches_fd(int kq, int fd);

// The names of the entries made, removed or moved in watched directory `fd`, one per kernel record,
// oldest first, from the vnode events delivered since the last call: the watcher learns of an entry
// that came and went between two reads of the folder. False when some were lost (overflow).
bool kqueue_take_entry_names(int kq, int fd, std::vector<std::string>& out);

// Registrations other than EVFILT_TIMER ones (descriptors, wakers, processes, vnodes): with none
// left but a caller's own waker, a poll can report only that waker and timers.
size_t kqueue_watch_count(int kq);

// Closes the queue and every descriptor it owns. 0, or -1 with errno (EBADF for no queue).
int kqueue_close(int kq);
// Grows the descriptor table past the numbers the queues' own descriptors take, while the process
// has one thread: growing it later, with threads running, waits for an RCU grace period in the
// kernel (tens of milliseconds at every start). Call first thing in main.
void kqueue_reserve_descriptors();

}  // namespace kiv::plat
