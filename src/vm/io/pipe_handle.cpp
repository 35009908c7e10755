/*
 * Closes the descriptors held by pipe readers and writers, and opens those a writer needs.
 * PollOrFd::close() takes the handle apart, marks it closed and normally passes the descriptor to
 * a self-deleting worker-pool job. SinkTarget::open() yields a descriptor of the writer's own,
 * from a path or by duplication.
 */
#include "vm/io/pipe_handle.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "base/panic.h"
#include "sys/page_size.h"
#include "sys/thread_pool.h"
#include "vm/io/buffered_reader.h"
#include "vm/loop/mini_event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// Counts hand-overs, not actual closes: descriptors 0 to 2 are counted too, though the job leaves
// them open.
std::atomic<uint64_t> closes_on_pool { 0 };

struct CloseTask {
    int32_t fd;
    ThreadPoolTask task;
};

// The job owns itself: the callback steps back from the embedded task to the CloseTask around it,
// closes the descriptor and deletes the job.
void close_on_pool(int32_t descriptor)
{
    auto* job = new (std::nothrow) CloseTask { descriptor, {} };
    if (!job)
        panic_with_message("Out of memory");
    job->task.callback = [](ThreadPoolTask* task) {
        auto* self = reinterpret_cast<CloseTask*>(reinterpret_cast<char*>(task) - offsetof(CloseTask, task));
        if (self->fd > 2)
            ::close(self->fd);
        delete self;
    };
    closes_on_pool.fetch_add(1, std::memory_order_relaxed);
    ThreadPool::schedule(&job->task);
}

void* loop_owner_of(FilePoll::LoopKind kind)
{
    if (kind == FilePoll::LoopKind::mini)
        return MiniEventLoop::thread_loop();
    return VirtualMachine::get();
}

}  // namespace

uint64_t PollOrFd::pool_closes() { return closes_on_pool.load(std::memory_order_relaxed); }

// Calling this on a closed handle does nothing, so repeated closes are harmless.
void PollOrFd::close()
{
    int32_t descriptor = FilePoll::no_fd;
    switch (tag) {
    case Tag::closed:
        return;
    case Tag::fd:
        descriptor = fd;
        break;
    case Tag::poll: {
        // The descriptor, flags and loop kind are read first, because deinit() gives the poll up.
        descriptor = poll->fd;
        uint32_t flags = poll->flags;
        void* owner = loop_owner_of(poll->loop_kind);
        if (!owner)
            panic_with_message("PollOrFd: the poll's loop is gone");
        poll->deinit(owner, true);
        poll = nullptr;
        if ((flags & FilePoll::nonblocking) && (flags & FilePoll::poll_writable)) {
            tag = Tag::closed;
            fd = FilePoll::no_fd;
            if (descriptor > 2)
                ::close(descriptor);
            return;
        }
        break;
    }
    }
    tag = Tag::closed;
    poll = nullptr;
    fd = FilePoll::no_fd;
    if (descriptor != FilePoll::no_fd)
        close_on_pool(descriptor);
}

void PollOrFd::close_with_callback(BufferedReader* reader)
{
    // Must be worked out before close(), which resets the tag and the descriptor.
    bool had_descriptor = is_open() && get_fd() != FilePoll::no_fd;
    close();
    if (had_descriptor && reader)
        reader->done();
}

// Bytes past the first page are cut off, so the list should hold nothing still needed. With a
// 4096-byte page, a list of size 5000 ends with 4096 bytes. The copy and swap are needed because
// resize() alone keeps the old capacity.
void shrink_to_retained(std::vector<uint8_t>& list)
{
    size_t page = page_size();
    if (list.capacity() <= page)
        return;
    if (list.size() > page)
        list.resize(page);
    std::vector<uint8_t> smaller;
    smaller.reserve(page);
    smaller.assign(list.begin(), list.end());
    list.swap(smaller);
}

Maybe<int32_t> SinkTarget::open(int directory, int flags, int mode) const
{
    if (is_path) {
        // The view need not end in a zero byte, so the path is copied with one added; 1023 bytes
        // is the longest that fits.
        if (path.size() >= 1024)
            return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
        char buffer[1024];
        std::memcpy(buffer, path.data(), path.size());
        buffer[path.size()] = 0;
        int result = ::openat(directory, buffer, flags, mode);
        if (result < 0)
            return fail(SysError::with_path(errno, SyscallTag::open, path));
        return result;
    }
    while (true) {
        // Duplicating lets the writer close its descriptor while the caller's stays open.
        int result = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (result >= 0)
            return result;
        if (errno != EINTR)
            return fail(SysError::from_errno(errno, SyscallTag::fcntl, Fd(fd)));
    }
}

}  // namespace kiv
