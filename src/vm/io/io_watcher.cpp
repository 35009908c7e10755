/*
 * Runs one detached thread that waits on a kqueue for the process and puts blocked file tasks back
 * on the worker pool. schedule() appends a request to a lock-free list and wakes the thread; run()
 * detaches that list, asks each request's callback what to do, and turns the answers into one
 * batch of kevent64 changes. An event carries its poll's address and owner tag packed in udata,
 * from which run() finds the owner's entry and schedules its pool node. Owners must be registered
 * before their first event arrives, because the owner table has no lock.
 */
#include "vm/io/io_watcher.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

#include "base/panic.h"
#include "platform/kqueue.h"
#include "platform/mach_port_waker.h"
#include "sys/thread_pool.h"

namespace kiv {

namespace {

constexpr size_t watcher_stack_size = 2 * 1024 * 1024;
constexpr unsigned tag_shift = 49;
// Reserved size of the change list, and also the smallest event array that run() passes to the
// kernel.
constexpr size_t initial_changes = 256;

IOWatcher::Owner owners[3] = {};

// Packs the owner tag above bit 48 and the address below it, so both travel in one udata word. The
// poll must lie on a four-byte boundary below 2^49, since the other address bits are masked off
// and run() would get back a different pointer. Tag 1 with address 0x1000 gives
// 0x0002000000001000.
uint64_t tagged(WatcherPoll* poll, PollableTag tag)
{
    uint64_t address = reinterpret_cast<uint64_t>(poll) & ~uint64_t(3) & ((uint64_t(1) << tag_shift) - 1);
    return address | (uint64_t(tag) << tag_shift);
}

}  // namespace

void IOWatcher::register_owner(PollableTag tag, Owner owner)
{
    auto index = static_cast<unsigned>(tag);
    // Slot 0 stays empty because tag 0 means no owner, and run() skips such events before it looks
    // at the table.
    if (index == 0 || index > 2)
        panic_fmt("IOWatcher: owner tag %u out of range", index);
    owners[index] = owner;
}

std::expected<KqueueWaker, AnyErrorCode> KqueueWaker::init(uint8_t* buffer, size_t length)
{
    int kq = plat::kqueue();
    if (kq < 0)
        return std::unexpected(AnyError::from_errno(errno));
    uint32_t port = plat::MachPortWaker::init(kq, buffer, length);
    if (!port) {
        // The caller gets no KqueueWaker on this path, so the kqueue has to be closed here or it
        // would leak.
        plat::kqueue_close(kq);
        return std::unexpected(AnyError::from_name("MachportCreationFailed"));
    }
    return KqueueWaker { kq, port };
}

IOWatcher& IOWatcher::get()
{
    // The static initialiser runs once even when several threads arrive together; the others wait
    // for it. The object is never deleted, because the detached thread uses it for as long as the
    // process lives.
    static IOWatcher* watcher = [] {
        auto* made = new (std::nothrow) IOWatcher();
        if (!made)
            panic_with_message("Out of memory");
        auto waker = KqueueWaker::init(made->m_buffer, sizeof made->m_buffer);
        if (!waker)
            panic_with_message("failed to initialize waker");
        // Both handles are stored before the thread is created, as run() reads them without a
        // lock.
        made->m_kqueue = waker->kqueue;
        made->m_port = waker->port;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, watcher_stack_size);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        auto body = [](void* self) -> void* { static_cast<IOWatcher*>(self)->run(); };
        if (pthread_create(&thread, &attributes, body, made) != 0)
            panic_with_message("Failed to spawn IO watcher thread");
        pthread_attr_destroy(&attributes);
        return made;
    }();
    return *watcher;
}

// Producers first swap themselves in as the back, then link themselves behind the old back, or
// publish the front if the list was empty. The scheduled flag is set here but not tested, so the
// caller must not queue a request that is still in the list: resetting next would cut off those
// behind it.
void IOWatcher::schedule(Request* request)
{
    IOWatcher& watcher = get();
    request->scheduled.store(1, std::memory_order_relaxed);
    // The link must be null before the exchange, because once the request is the back another
    // producer may write to it at once.
    request->next.store(nullptr, std::memory_order_relaxed);
    Request* old = watcher.m_back.exchange(request, std::memory_order_seq_cst);
    if (old)
        old->next.store(request, std::memory_order_seq_cst);
    else
        watcher.m_front.store(request, std::memory_order_seq_cst);
    // The wake comes after the request is published, so a pass that starts because of it can find
    // the request.
    watcher.wake_failed.store(!plat::MachPortWaker::wake(watcher.m_port), std::memory_order_relaxed);
}

void IOWatcher::run()
{
    pthread_setname_np(pthread_self(), "IO Watcher");
    std::vector<plat::kevent64_s> changes;
    while (true) {
        changes.clear();
        changes.reserve(initial_changes);
        // The front is taken before the back, so requests appended between the two exchanges still
        // belong to this batch. After the back becomes null, the next producer starts a new list.
        // A null front beside a set back means a producer is halfway through, and its wake is
        // still to come.
        Request* front = m_front.exchange(nullptr, std::memory_order_seq_cst);
        if (front) {
            Request* back = m_back.exchange(nullptr, std::memory_order_seq_cst);
            Request* request = front;
            while (request) {
                // A producer may not have linked its node yet.
                Request* following = nullptr;
                // The back's link is not waited for, as nothing may ever follow it. For the others
                // the next request is read before the callback runs, since the request may be
                // queued again from then on.
                if (request != back) {
                    while (!(following = request->next.load(std::memory_order_acquire)))
                        sched_yield();
                }
                request->scheduled.store(0, std::memory_order_relaxed);
                Action action = request->callback(request);
                plat::kevent64_s change {};
                change.ident = static_cast<uint64_t>(action.fd);
                change.udata = tagged(action.poll, action.tag);
                switch (action.kind) {
                case Action::Kind::readable:
                case Action::Kind::writable: {
                    bool read = action.kind == Action::Kind::readable;
                    change.filter = read ? plat::EVFILT_READ : plat::EVFILT_WRITE;
                    // One-shot interest is removed by the kernel when it fires, so an owner that
                    // wants another event must schedule a new request.
                    change.flags = plat::EV_ADD | plat::EV_ONESHOT;
                    action.poll->flags |= read ? 1 : 2;
                    changes.push_back(change);
                    break;
                }
                case Action::Kind::close:
                    if (action.poll->flags & 3) {
                        bool read = action.poll->flags & 1;
                        change.filter = read ? plat::EVFILT_READ : plat::EVFILT_WRITE;
                        change.flags = plat::EV_DELETE;
                        action.poll->flags &= read ? ~1 : ~2;
                        changes.push_back(change);
                    }
                    if (action.on_closed)
                        action.on_closed(action.context);
                    break;
                }
                request = request == back ? nullptr : following;
            }
        }
        // With a slot for each change, the kernel can return a failed change as an error event
        // instead of failing the whole call. 10 changes give 256 slots, 300 give 300.
        size_t capacity = changes.size() > initial_changes ? changes.size() : initial_changes;
        std::vector<plat::kevent64_s> events(capacity);
        if (!changes.empty())
            change_batches.fetch_add(1, std::memory_order_relaxed);
        passes.fetch_add(1, std::memory_order_relaxed);
        if (capacity > size_t(INT_MAX))
            panic_with_message("IOWatcher: too many changes");
        // The null timeout blocks until something happens; the waker's port sits in the same
        // kqueue, so schedule() can end the wait.
        int count = plat::kevent64(m_kqueue, changes.data(), static_cast<int>(changes.size()), events.data(), static_cast<int>(capacity), 0, nullptr);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            std::string_view name = SysError::from_errno(errno, SyscallTag::kevent).name();
            panic_fmt("kevent failed: %.*s", int(name.size()), name.data());
        }
        for (int i = 0; i < count; ++i) {
            const plat::kevent64_s& event = events[i];
            // A wake carries no work itself; the top of the loop drains the requests.
            if (event.filter == plat::EVFILT_MACHPORT)
                continue;
            uint64_t tag = event.udata >> tag_shift;
            // Checked before the tag is used as an index, as the table has three slots.
            if (tag > 2)
                panic_fmt("IOWatcher: event with owner tag %llu", static_cast<unsigned long long>(tag));
            if (tag == 0)
                continue;
            auto* poll = reinterpret_cast<WatcherPoll*>(event.udata & ((uint64_t(1) << tag_shift) - 1));
            const Owner& owner = owners[tag];
            // The one-shot registration is gone with its event.
            poll->flags &= event.filter == plat::EVFILT_READ ? ~1 : ~2;
            if (event.flags == plat::EV_ERROR) {
                if (event.data < 0 || event.data > 65535)
                    panic_fmt("IOWatcher: error event with data %lld", static_cast<long long>(event.data));
                // A kernel error goes to on_error instead of the pool, so resume does not run for
                // this event.
                if (owner.on_error)
                    owner.on_error(poll, SysError::from_errno(static_cast<int>(event.data), SyscallTag::kevent));
                continue;
            }
            if (!owner.pool_node || !owner.resume)
                panic_fmt("IOWatcher: an event for owner tag %llu, whose owner is not built into this runtime", static_cast<unsigned long long>(tag));
            // The poll's flag is already cleared here, because once the node is scheduled the
            // owner may run on another thread and request new interest.
            ThreadPoolTask* node = owner.pool_node(poll);
            node->next = nullptr;
            node->callback = owner.resume;
            ThreadPool::schedule(node);
        }
    }
}

}  // namespace kiv
