/*
 * Reads a descriptor to its end or to the task's limit without holding a thread while no data is
 * there. The start step opens or takes the descriptor, stats it and sizes the buffer, then a loop
 * fills the result. A non-regular descriptor with nothing to read is parked with the watcher, and
 * the pool later resumes the loop from the state kept in the task. A task still registered with
 * the watcher passes through finish twice: first to have the registration closed, then to close
 * the descriptor and deliver the outcome.
 */
#include "vm/io/file_read_task.h"


#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vm/event_loop.h"
#include "vm/task.h"

namespace kiv {

namespace {

constexpr size_t stack_chunk = 64 * 1024;
constexpr size_t max_chunk = 2147483647;

// These three get from an embedded member back to its task by subtracting the member's offset, so
// they hold only for a node, poll or request that lives inside a ReadFileTask.
ReadFileTask* of_node(ThreadPoolTask* node) { return reinterpret_cast<ReadFileTask*>(reinterpret_cast<char*>(node) - offsetof(ReadFileTask, node)); }
ReadFileTask* of_poll(WatcherPoll* poll) { return reinterpret_cast<ReadFileTask*>(reinterpret_cast<char*>(poll) - offsetof(ReadFileTask, poll)); }
ReadFileTask* of_request(IOWatcher::Request* request) { return reinterpret_cast<ReadFileTask*>(reinterpret_cast<char*>(request) - offsetof(ReadFileTask, request)); }

void record(ReadFileTask* task, int errnum, SyscallTag call)
{
    SysError failure = SysError::from_errno(errnum, call, task->fd);
    failure.path = task->path;
    task->error = AnyError::from_errno(errnum);
    task->system_error = failure.to_system_error();
}

bool readable_now(int fd)
{
    // The zero timeout makes this a check, not a wait. A hangup or error also makes poll return 1,
    // so the read that follows gets to report it. A failed poll counts as not readable.
    struct pollfd entry { fd, POLLIN, 0 };
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Hands the task to the watcher once: its request says what the watcher does with it.
void queue_to_watcher(ReadFileTask* task)
{
    // The flag stays true until a request callback clears it, and a second call in between
    // schedules nothing.
    if (task->in_watcher_list.exchange(true, std::memory_order_acq_rel))
        return;
    IOWatcher::schedule(&task->request);
}

void park(ReadFileTask* task)
{
    // All fields are set before queueing, because the watcher can act on the request from then on.
    // The registered flag is what later sends finish through the watcher.
    task->request.callback = &ReadFileTask::watch_request;
    task->eof = false;
    task->registered = true;
    queue_to_watcher(task);
}

IOWatcher::Action unregister_request(IOWatcher::Request* request)
{
    ReadFileTask* task = of_request(request);
    task->in_watcher_list.store(false, std::memory_order_release);
    IOWatcher::Action action;
    action.kind = IOWatcher::Action::Kind::close;
    action.fd = task->fd;
    action.poll = &task->poll;
    action.tag = PollableTag::read_file;
    action.context = task;
    // Runs once the registration is gone. With registered cleared and done already set, the
    // scheduled run calls finish again, and this time it delivers.
    action.on_closed = [](void* context) {
        auto* closed = static_cast<ReadFileTask*>(context);
        closed->registered = false;
        closed->node.callback = &ReadFileTask::run;
        ThreadPool::schedule(&closed->node);
    };
    return action;
}

}

void ReadFileTask::register_with_watcher()
{
    static std::once_flag once;
    std::call_once(once, [] {
        IOWatcher::Owner owner;
        owner.pool_node = [](WatcherPoll* poll) { return &of_poll(poll)->node; };
        // The watcher schedules the pool node with this as its callback.
        owner.resume = &ReadFileTask::run;
        owner.on_error = [](WatcherPoll* poll, SysError error) { on_watch_error(of_poll(poll), std::move(error)); };
        IOWatcher::register_owner(PollableTag::read_file, owner);
    });
}

void ReadFileTask::start(ReadFileTask* task)
{
    register_with_watcher();
    task->node.callback = &ReadFileTask::run;
    if (task->path.empty()) {
        on_fd(task, task->given_fd);
        return;
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open of a FIFO without a writer from blocking; it returns at once
        // and the wait is left to the watcher.
        fd = ::open(task->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        record(task, errno, SyscallTag::open);
        finish(task);
        return;
    }
    // Set before on_fd, which can finish the task within the call; finish closes only a descriptor
    // opened here, so a given one stays open.
    task->opened_here = true;
    on_fd(task, fd);
}

void ReadFileTask::on_fd(ReadFileTask* task, int32_t fd)
{
    task->fd = fd;
    task->node.callback = &ReadFileTask::run;
    struct stat status {};
    int rc;
    do {
        rc = ::fstat(fd, &status);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        record(task, errno, SyscallTag::fstat);
        finish(task);
        return;
    }
    if (task->store.is_file_store) {
        // Whole milliseconds: 1 second and 500000000 nanoseconds give 1500.
        uint64_t ms = uint64_t(status.st_mtim.tv_sec) * 1000 + uint64_t(status.st_mtim.tv_nsec) / 1000000;
        task->store.last_modified_ms = ms & ReadFileTask::no_size;
    }
    // Opening a directory read-only succeeds, so it is caught here by its mode and reported as a
    // failed read.
    if (S_ISDIR(status.st_mode)) {
        task->error = AnyError::from_name("EISDIR");
        task->system_error = SystemError {};
        task->system_error.code = "EISDIR";
        task->system_error.message = "Directories cannot be read like files";
        task->system_error.syscall = "read";
        task->system_error.path = task->path;
        finish(task);
        return;
    }
    bool regular = S_ISREG(status.st_mode);
    task->pollable = !regular;
    task->file_size = std::min<uint64_t>(status.st_size > 0 ? uint64_t(status.st_size) : 0, ReadFileTask::no_size);
    // A regular file of 100 bytes with a limit of 10 gets 10. Another kind that reports size 0
    // gets at most 4096, and one that reports a size keeps no_size. The value only sizes the first
    // reservation; the loop stops by limit, end of data or error.
    if (regular)
        task->to_read = task->file_size > 0 ? std::min(task->limit, task->file_size) : 0;
    else if (task->file_size == 0)
        task->to_read = std::min<uint64_t>(task->limit, 4096);
    if (task->store.offset != 0) {
        while (::lseek(fd, off_t(task->store.offset), SEEK_SET) < 0 && errno == EINTR) {
        }
    }
    if (regular && task->to_read == 0) {
        finish(task);
        return;
    }
    if (!(task->pollable && (task->to_read == 0 || task->to_read == ReadFileTask::no_size))) {
        task->result.reserve(task->to_read + 16);
        if (regular) {
            read_loop(task);
            return;
        }
    }
    if (readable_now(fd))
        read_loop(task);
    else
        park(task);
}

void ReadFileTask::run(ThreadPoolTask* node)
{
    ReadFileTask* task = of_node(node);
    // The acquire pairs with the release store in finish. When done is set, the watcher has closed
    // the registration and only delivery remains; otherwise there is data to read or a watch error
    // to deliver.
    if (task->done.load(std::memory_order_acquire))
        finish(task);
    else
        read_loop(task);
}

void ReadFileTask::read_loop(ReadFileTask* task)
{
    char stack_buffer[stack_chunk];
    bool is_socket = S_ISSOCK(task->store.mode);
    while (!task->done.load(std::memory_order_acquire) && task->result.size() < task->limit && task->error == 0 && !task->eof) {
        size_t free_space = task->result.capacity() - task->result.size();
        size_t chunk = std::max<size_t>(stack_chunk, free_space);
        // Caps the read so that the result cannot outgrow the limit: with 6 bytes held and a limit
        // of 10, at most 4 are asked for.
        chunk = std::min<uint64_t>(chunk, task->limit - task->result.size());
        chunk = std::min(chunk, max_chunk);
        // Large spare room is read into directly, and less goes through the stack buffer. For a
        // 100000-byte file with 100016 bytes reserved, the first read goes straight into the
        // string; the 16 spare bytes then send the next read to the stack, where a count of 0
        // shows the end without growing the string.
        bool direct = free_space >= stack_chunk;
        size_t old_size = task->result.size();
        char* target = stack_buffer;
        if (direct) {
            task->result.resize(old_size + chunk);
            target = task->result.data() + old_size;
        } else {
            chunk = std::min(chunk, stack_chunk);
        }
        ssize_t count;
        do {
            // MSG_DONTWAIT keeps recv from blocking even on a socket in blocking mode.
            count = is_socket ? ::recv(task->fd, target, chunk, MSG_DONTWAIT) : ::read(task->fd, target, chunk);
        } while (count < 0 && errno == EINTR);
        if (direct)
            task->result.resize(old_size + (count > 0 ? size_t(count) : 0));
        if (count < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                record(task, errno, is_socket ? SyscallTag::recv : SyscallTag::read);
                break;
            }
            // A regular file never says "try again"; if it does, treat it as the read's failure.
            if (!task->pollable) {
                record(task, errno, SyscallTag::read);
                break;
            }
        } else {
            if (!direct)
                task->result.append(stack_buffer, size_t(count));
            if (count == 0)
                task->eof = true;
        }
        if (!task->pollable || task->eof)
            continue;
        // Asked before each further read, since a given descriptor may be in blocking mode and
        // would hold the worker.
        if (!readable_now(task->fd)) {
            park(task);
            return;
        }
    }
    if (task->error == 0) {
        if (task->result.capacity() - task->result.size() > 16000)
            task->result.shrink_to_fit();
    } else {
        // Swapping with an empty string lets go of the storage too, so a failed read hands over no
        // partial data.
        std::string().swap(task->result);
    }
    finish(task);
}

IOWatcher::Action ReadFileTask::watch_request(IOWatcher::Request* request)
{
    ReadFileTask* task = of_request(request);
    task->in_watcher_list.store(false, std::memory_order_release);
    IOWatcher::Action action;
    action.kind = IOWatcher::Action::Kind::readable;
    action.fd = task->fd;
    action.poll = &task->poll;
    action.tag = PollableTag::read_file;
    return action;
}

void ReadFileTask::on_watch_error(ReadFileTask* task, SysError error)
{
    // With the error set, the scheduled run enters read_loop, which skips its loop, drops the
    // bytes read so far and finishes. Clearing registered lets finish deliver without asking the
    // watcher for a close.
    task->error = AnyError::from_errno(error.errnum);
    error.path = task->path;
    task->system_error = error.to_system_error();
    task->registered = false;
    task->node.callback = &ReadFileTask::run;
    ThreadPool::schedule(&task->node);
}

void ReadFileTask::finish(ReadFileTask* task)
{
    task->to_read = task->result.size();
    if (task->registered) {
        // Stored before queueing, so that the run scheduled after the close sees it and goes to
        // finish instead of reading again.
        task->done.store(true, std::memory_order_release);
        task->request.callback = &unregister_request;
        queue_to_watcher(task);
        return;
    }
    // Descriptors 0 to 2 are the standard streams and are left open, even when the open returned
    // one of them.
    if (task->opened_here && task->fd != fd_none && task->fd > 2)
        ::close(task->fd);
    if (task->opened_here)
        task->fd = fd_none;
    if (task->loop && task->completion) {
        ConcurrentTask* completion = std::exchange(task->completion, nullptr);
        completion->owner = task;
        completion->kind = task_kind::open_for_reading;
        task->loop->enqueue_task_concurrent(completion);
        task->loop->wakeup();
        return;
    }
    if (task->on_complete)
        task->on_complete(task, task->context);
}

}
