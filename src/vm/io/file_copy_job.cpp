// Kiv.write(file, fileBlob): the file-to-file copy on the worker pool (and, for Kiv.write into a
// FIFO that has no reader yet, the open that waits for one, with the bytes written after it; for a
// FIFO whose reader drains it slowly, the bytes it did not take at once). The kernel copies
// (copy_file_range, which clones where the file system shares blocks; else sendfile), so the bytes
// never pass through the script thread or its memory; the promise settles on the loop with the
// byte count. The destination is truncated and written (a clone API that refuses an existing file
// would make overwriting fail).
#include "vm/io/file_copy_job.h"

#include "engine/engine_pch.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/error_objects.h"
#include "platform/limits.h"
#include "sys/file_helpers.h"
#include "sys/waiting_writes.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"
#include "web/blob.h"

namespace kiv {

namespace {

struct CopyFileJob {
    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    VmJobGate* gate = nullptr;
    uint32_t attachment = 0;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::JSPromise> promise;
    web::FileCopyRequest request;
    uint64_t written = 0;
    std::optional<SysError> error;
    const char* message = nullptr;
};

constexpr const char* folder_message = "That doesn't work on folders";

int open_retrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The destination, its missing parent folders made when the write allows it.
int open_destination(CopyFileJob& job)
{
    const std::string& path = job.request.destination.path;
    const mode_t mode = job.request.has_mode ? job.request.mode : 0666;
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = open_retrying(path.c_str(), flags, mode);
    if (fd < 0 && errno == ENOENT && job.request.create_path) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            std::string parent = path.substr(0, slash);
            std::vector<char> scratch(plat::path_max);
            if (auto made = sys::mkdir_recursive(scratch, parent.c_str(), parent.size(), 0777); !made) {
                job.error = made.error();
                return -1;
            }
        }
        fd = open_retrying(path.c_str(), flags, mode);
    }
    if (fd < 0)
        job.error = SysError::with_path(errno, SyscallTag::open, path);
    return fd;
}

// Copies up to `limit` bytes of `from` from `offset` (from its current position when `offset` is 0
// and it was given as a descriptor) into `to`: copy_file_range, then sendfile, then read and write.
bool copy_data(CopyFileJob& job, int from, int to, uint64_t offset, uint64_t limit)
{
    loff_t position = static_cast<loff_t>(offset);
    loff_t* at = offset ? &position : nullptr;
    uint64_t left = limit;
    bool kernel_copy = true;
    bool sendfile_copy = true;
    while (left > 0) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(left, uint64_t(1) << 30));
        ssize_t moved = -1;
        if (kernel_copy) {
            moved = ::copy_file_range(from, at, to, nullptr, ask, 0);
            if (moved < 0 && (errno == EINTR || (errno == EAGAIN && sys::wait_writable(to))))
                continue;
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                kernel_copy = false;
                continue;
            }
        } else if (sendfile_copy) {
            moved = ::sendfile(to, from, at, ask);
            // A non-blocking pipe (standard output under a slow reader) is waited on.
            if (moved < 0 && (errno == EINTR || (errno == EAGAIN && sys::wait_writable(to))))
                continue;
            if (moved < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                sendfile_copy = false;
                continue;
            }
        } else {
            static thread_local std::vector<char> buffer(256 * 1024);
            ssize_t got = at ? ::pread(from, buffer.data(), std::min(ask, buffer.size()), position)
                             : ::read(from, buffer.data(), std::min(ask, buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                job.error = SysError::from_errno(errno, SyscallTag::read, from);
                return false;
            }
            if (got == 0)
                break;
            auto wrote = sys::write_all_waiting(to, std::string_view(buffer.data(), size_t(got)));
            if (!wrote) {
                job.error = wrote.error();
                return false;
            }
            moved = got;
            if (at)
                position += got;
        }
        if (moved < 0) {
            job.error = SysError::from_errno(errno, SyscallTag::copy_file_range, to);
            return false;
        }
        if (moved == 0)
            break;
        job.written += static_cast<uint64_t>(moved);
        left -= static_cast<uint64_t>(moved);
    }
    return true;
}

// A FIFO's open for writing, waiting here, off the loop, until the FIFO has a reader. Tried without
// blocking every 10 ms rather than blocked in: the VM's exit waits for its running jobs, and a
// reader that never comes would hold the exit for ever. The descriptor stays non-blocking.
int open_fifo_waiting(CopyFileJob& job, int flags, mode_t mode)
{
    const std::string& path = job.request.destination.path;
    for (;;) {
        int fd = open_retrying(path.c_str(), flags | O_NONBLOCK, mode);
        if (fd >= 0)
            return fd;
        // ENXIO is worth waiting out only on a FIFO without a reader; a socket file or a device
        // without a driver gives it on every try.
        const int failure = errno;
        struct stat info;
        if (failure != ENXIO || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
            job.error = SysError::with_path(failure, SyscallTag::open, path);
            return -1;
        }
        if (job.gate->exiting(job.attachment)) {
            job.error = SysError::with_path(ECANCELED, SyscallTag::open, path);
            return -1;
        }
        ::usleep(10000);
    }
}

// Bytes into a FIFO's non-blocking descriptor as its reader takes them; the wait gives way to the
// VM's exit.
void write_waiting(CopyFileJob& job, int fd, std::span<const uint8_t> bytes)
{
    const std::string& path = job.request.destination.path;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd entry { fd, POLLOUT, 0 };
            if (::poll(&entry, 1, 100) == 0 && job.gate->exiting(job.attachment)) {
                job.error = SysError::with_path(ECANCELED, SyscallTag::write, path);
                return;
            }
            continue;
        }
        job.error = SysError::with_path(wrote < 0 ? errno : EIO, SyscallTag::write, path);
        return;
    }
    job.written = job.request.written_before + bytes.size();
}

// Bytes into a FIFO: the open waits for a reader; a descriptor already open (a slow reader's FIFO)
// is written as the reader drains it.
void write_bytes(CopyFileJob& job)
{
    int to = job.request.destination.fd;
    if (to < 0) {
        const mode_t mode = job.request.has_mode ? job.request.mode : 0666;
        to = open_fifo_waiting(job, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    }
    if (to < 0)
        return;
    write_waiting(job, to, job.request.bytes);
    ::close(to);
}

void copy(CopyFileJob& job)
{
    const web::FileCopyRequest& request = job.request;
    if (request.writes_bytes) {
        write_bytes(job);
        return;
    }
    if (request.opens_only) {
        int fd = open_fifo_waiting(job, O_WRONLY | O_CLOEXEC, 0);
        if (fd >= 0)
            job.written = static_cast<uint64_t>(fd);
        return;
    }
    int from = request.source.fd;
    int to = request.destination.fd;
    bool close_from = false;
    bool close_to = false;
    if (from < 0) {
        struct stat info;
        int status;
        do {
            status = ::stat(request.source.path.c_str(), &info);
        } while (status != 0 && errno == EINTR);
        if (status != 0) {
            job.error = SysError::with_path(errno, SyscallTag::stat, request.source.path);
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            job.error = SysError::with_path(EISDIR, SyscallTag::fstat, request.source.path);
            job.message = folder_message;
            return;
        }
        from = open_retrying(request.source.path.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (from < 0) {
            job.error = SysError::with_path(errno, SyscallTag::open, request.source.path);
            return;
        }
        close_from = true;
    }
    // A file written onto itself (truncating it first would lose the bytes to copy): a copy from
    // its start only applies the length limit; a later slice is read out first, then written.
    struct stat source_info;
    std::vector<char> own_slice;
    bool onto_itself = false;
    if (::fstat(from, &source_info) == 0 && S_ISREG(source_info.st_mode)) {
        struct stat target_info;
        bool found = to >= 0 ? ::fstat(to, &target_info) == 0 : ::stat(request.destination.path.c_str(), &target_info) == 0;
        onto_itself = found && target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino;
    }
    if (onto_itself && request.offset == 0) {
        uint64_t size = uint64_t(source_info.st_size);
        if (request.length_limit < size && ::truncate(request.destination.path.c_str(), off_t(request.length_limit)) != 0
            && (to < 0 || ::ftruncate(to, off_t(request.length_limit)) != 0))
            job.error = SysError::with_path(errno, SyscallTag::truncate, request.destination.path);
        job.written = std::min(size, request.length_limit);
        if (close_from)
            ::close(from);
        return;
    }
    if (onto_itself) {
        uint64_t size = uint64_t(source_info.st_size);
        uint64_t start = std::min(request.offset, size);
        own_slice.resize(static_cast<size_t>(std::min(request.length_limit, size - start)));
        size_t got = 0;
        while (got < own_slice.size()) {
            ssize_t n = ::pread(from, own_slice.data() + got, own_slice.size() - got, off_t(start + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        own_slice.resize(got);
    }
    if (to < 0) {
        to = open_destination(job);
        if (to < 0) {
            if (close_from)
                ::close(from);
            return;
        }
        close_to = true;
    }
    if (::fstat(from, &source_info) != 0) {
        job.error = SysError::from_errno(errno, SyscallTag::fstat, from);
    } else if (S_ISDIR(source_info.st_mode)) {
        job.error = SysError::with_path(EISDIR, SyscallTag::fstat, request.source.path);
        job.message = folder_message;
    } else {
        if (onto_itself) {
            if (auto wrote = sys::write_all(to, std::string_view(own_slice.data(), own_slice.size())); wrote)
                job.written = own_slice.size();
            else
                job.error = wrote.error();
        } else {
            // copy_file_range shares the blocks itself where the file system can (a clone).
            copy_data(job, from, to, request.offset, request.length_limit);
        }
        if (!job.error && request.has_mode && !close_to && ::fchmod(to, request.mode) != 0)
            job.error = SysError::from_errno(errno, SyscallTag::fchmod, to);
    }
    if (close_from)
        ::close(from);
    if (close_to)
        ::close(to);
}

void run(ThreadPoolTask* task)
{
    auto* job = reinterpret_cast<CopyFileJob*>(task);
    VmJobGate& gate = *job->gate;
    // The job's VM has exited: its engine handles are gone, so the job is left as it is.
    if (!gate.enter(job->attachment))
        return;
    copy(*job);
    gate.leave(job->loop, job, task_kind::copy_file_job);
}

// On the script thread.
TaskRunResult finish(void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*)
{
    std::unique_ptr<CopyFileJob> job(static_cast<CopyFileJob*>(owner));
    job->loop->concurrent_ref.fetch_sub(1, std::memory_order_relaxed);
    JSC::JSGlobalObject* global = job->global;
    JSC::VM& vm = global->vm();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest()) {
        if (job->request.opens_only && !job->error)
            ::close(static_cast<int>(job->written));
        return TaskRunResult::proceed;
    }
    JSC::JSPromise* promise = job->promise.get();
    if (!job->error) {
        promise->resolve(global, job->written < (uint64_t(1) << 31) ? JSC::jsNumber(int32_t(job->written)) : JSC::jsNumber(double(job->written)));
        return TaskRunResult::proceed;
    }
    SysError& error = *job->error;
    if (error.path.empty() && !job->request.source.path.empty())
        error.path = job->request.source.path;
    SystemError record = error.to_system_error();
    if (job->message)
        record.message = job->message;
    else if (record.message.empty())
        record.message = "Failed to copy file";
    promise->reject(global, JSC::JSValue::decode(SystemError__toErrorInstance(&record, global)));
    return TaskRunResult::proceed;
}

JSC::JSValue start_copy(JSC::JSGlobalObject* global, web::FileCopyRequest&& request)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_task_handler(task_kind::copy_file_job, &finish); });
    JSC::VM& engine = global->vm();
    VirtualMachine* vm = VirtualMachine::get();
    auto* promise = JSC::JSPromise::create(engine, global->promiseStructure());
    auto job = std::make_unique<CopyFileJob>();
    job->gate = &VmJobGate::of_thread(vm);
    job->attachment = job->gate->current();
    job->loop = vm->loop();
    job->global = global;
    job->promise = JSC::Strong<JSC::JSPromise>(engine, promise);
    job->request = std::move(request);
    job->task.callback = &run;
    // The loop waits for the job; the finishing task gives the reference back.
    job->loop->concurrent_ref.fetch_add(1, std::memory_order_relaxed);
    ThreadPool::schedule(&job.release()->task);
    return promise;
}

}  // namespace

void install_file_copy_job() { web::set_file_copy_starter(&start_copy); }

}  // namespace kiv
