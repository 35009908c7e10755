#include "shell/builtins/rm_work.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "shell/builtins/builtin_texts.h"
#include "sys/delete_tree.h"
#include "sys/dir_iterator.h"
#include "sys/path.h"

namespace kiv::shell {

namespace {

constexpr std::string_view rm_usage = "usage: rm [-f | -i] [-dIPRrvWx] file ...\n       unlink [--] file\n";

enum class Interactive { never, once, always };

int unlink_retrying(Fd dir, const char* path, int flags)
{
    for (;;) {
        if (::unlinkat(dir == fd_none ? AT_FDCWD : dir, path, flags) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Paths longer than this are removed through descriptors in one piece (sys::delete_tree_at)
// rather than by path tasks, which the system would refuse.
constexpr size_t task_path_limit = 4000;

std::string child_path(std::string_view parent, std::string_view name)
{
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

} // namespace

RmArgs parse_rm_args(std::span<const std::string_view> args)
{
    RmArgs parsed;
    RmOptions& o = parsed.options;
    Interactive interactive = Interactive::never;
    size_t index = 0;
    for (;; index++) {
        if (index == args.size()) {
            parsed.error = rm_usage;
            return parsed;
        }
        std::string_view arg = args[index];
        if (arg.empty() || arg[0] != '-')
            break;
        if (arg.size() == 1)
            continue;
        if (arg.size() > 2 && arg[1] == '-') {
            if (arg == "--dir")
                o.remove_empty_dirs = true;
            else if (arg == "--verbose")
                o.verbose = true;
            else if (arg == "--recursive")
                o.recursive = true;
            else if (arg == "--preserve-root" || arg == "--no-preserve-root")
                ; // the root is refused either way
            else if (arg == "--interactive=once")
                interactive = Interactive::once;
            else if (arg == "--interactive=never")
                interactive = Interactive::never;
            else if (arg == "--interactive=always")
                interactive = Interactive::always;
            else {
                parsed.error = "rm: illegal option -- -\n";
                return parsed;
            }
            continue;
        }
        for (char letter : arg.substr(1)) {
            switch (letter) {
            case 'I': interactive = Interactive::always; break;
            case 'R': case 'r': o.recursive = true; break;
            case 'd': o.remove_empty_dirs = true; break;
            case 'f': o.force = true; interactive = Interactive::never; break;
            case 'i': interactive = Interactive::once; break;
            case 'v': o.verbose = true; break;
            default:
                parsed.error = builtin_message("rm", [&](std::string& out) { append_illegal_option(out, arg.substr(1)); });
                return parsed;
            }
        }
    }
    if (o.recursive)
        o.remove_empty_dirs = true;
    if (interactive != Interactive::never) {
        parsed.error = "rm: \"-i\" is not supported yet";
        return parsed;
    }
    parsed.first = index;
    return parsed;
}

std::optional<std::string> check_rm_operands(std::span<const std::string_view> operands, std::string_view cwd_path)
{
    for (std::string_view operand : operands) {
        char absolute_buffer[4096];
        std::string_view parts[] = { operand };
        std::string_view absolute;
        if (operand.empty()) {
            absolute = cwd_path;
        } else {
            auto joined = path_join_into_buf(cwd_path, absolute_buffer, parts);
            if (!joined)
                continue; // too long to be the root or next to it
            absolute = *joined;
        }
        char plain[1024];
        auto normalised = path::normalize_plain(absolute, plain);
        if (!normalised)
            continue;
        std::string_view rest(plain, *normalised);
        if (rest.find('/') == std::string_view::npos)
            return "rm: \"" + std::string(absolute) + "\" may not be removed\n";
    }
    return std::nullopt;
}

void RmJob::start(std::string operand)
{
    if (!error_flag)
        error_flag = &own_error_flag_;
    root_.job = this;
    root_.path = std::move(operand);
    root_.pool_task.callback = &RmJob::run_task;
    ThreadPool::schedule(&root_.pool_task);
}

void RmJob::release_output(RmDirTask* task)
{
    if (task != &task->job->root_)
        delete task;
}

void RmJob::record(SysError failure)
{
    std::lock_guard guard(lock_);
    if (!error) {
        error = std::move(failure);
        error_flag->store(true, std::memory_order_release);
    }
}

void RmJob::note(RmDirTask& task, std::string_view path)
{
    if (!options.verbose)
        return;
    if (task.output.empty() && outputs_announced)
        outputs_announced->fetch_add(1, std::memory_order_acq_rel);
    task.output.append(path);
    task.output.push_back('\n');
}

void RmJob::schedule_subdirectory(RmDirTask& parent, std::string path, RmDirTask*& kept)
{
    if (stopped())
        return;
    auto* task = new RmDirTask;
    task->job = this;
    task->parent = &parent;
    task->path = std::move(path);
    task->is_directory_task = true;
    task->pool_task.callback = &RmJob::run_task;
    parent.pending.fetch_add(1, std::memory_order_acq_rel);
    // The newest one stays with this worker; the one it replaces goes to the pool.
    if (kept)
        ThreadPool::schedule(&kept->pool_task);
    kept = task;
}

void RmJob::run_task(ThreadPoolTask* pool_task)
{
    RmDirTask* task = reinterpret_cast<RmDirTask*>(pool_task);
    RmJob* job = task->job;
    while (task) {
        RmDirTask* kept = task->is_directory_task ? job->empty_directory(*task) : job->remove_operand(*task);
        job->finish(task);
        task = kept;
    }
}

// The operand itself: a file or link goes at once; a directory is emptied by this same task.
RmDirTask* RmJob::remove_operand(RmDirTask& task)
{
    const char* path = task.path.c_str();
    int failure = unlink_retrying(cwd_fd, path, 0);
    if (failure == 0) {
        note(task, task.path);
        return nullptr;
    }
    if (failure == ENOENT) {
        if (options.force)
            note(task, task.path);
        else
            record(SysError::with_path(ENOENT, SyscallTag::unlink, task.path));
        return nullptr;
    }
    // Linux reports a directory with EISDIR; other systems with EPERM.
    bool maybe_directory = failure == EISDIR || failure == EPERM;
    if (!maybe_directory) {
        record(SysError::with_path(failure, SyscallTag::unlink, task.path));
        return nullptr;
    }
    if (!options.recursive && !options.remove_empty_dirs) {
        if (failure == EPERM)
            record(SysError::with_path(EPERM, SyscallTag::unlink, task.path));
        else
            record(SysError::with_path(EISDIR, SyscallTag::TODO, task.path));
        return nullptr;
    }
    if (!options.recursive) {
        int removed = unlink_retrying(cwd_fd, path, AT_REMOVEDIR);
        if (removed == 0)
            note(task, task.path);
        else if (removed == ENOTDIR)
            record(SysError::with_path(EPERM, SyscallTag::unlink, task.path));
        else
            record(SysError::with_path(removed, SyscallTag::unlink, task.path));
        return nullptr;
    }
    task.is_directory_task = true;
    return empty_directory(task);
}

RmDirTask* RmJob::empty_directory(RmDirTask& task)
{
    if (!options.recursive) {
        // -d alone: only an empty directory goes.
        int removed = unlink_retrying(cwd_fd, task.path.c_str(), AT_REMOVEDIR);
        if (removed == 0 || (removed == ENOENT && options.force))
            note(task, task.path);
        else
            record(SysError::with_path(removed, SyscallTag::unlink, task.path));
        task.is_directory_task = false;
        return nullptr;
    }
    Fd cwd = cwd_fd == fd_none ? AT_FDCWD : cwd_fd;
    Fd dir = ::openat(cwd, task.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        int failure = errno;
        if (failure == ENOENT) {
            if (options.force)
                note(task, task.path);
            else
                record(SysError::with_path(ENOENT, SyscallTag::open, task.path));
        } else if (failure == ENOTDIR || failure == ELOOP) {
            // Replaced by a file or a link since it was seen: remove that instead.
            int removed = unlink_retrying(cwd_fd, task.path.c_str(), 0);
            if (removed == 0 || (removed == ENOENT && options.force))
                note(task, task.path);
            else if (removed != EISDIR)
                record(SysError::with_path(removed, SyscallTag::unlink, task.path));
        } else {
            record(SysError::with_path(failure, SyscallTag::open, task.path));
        }
        return nullptr;
    }
    if (stopped()) {
        ::close(dir);
        return nullptr;
    }
    RmDirTask* kept = nullptr;
    DirIterator iterator;
    std::string name_z;
    for (uint64_t count = 0;; count++) {
        if (count % 4 == 0 && stopped())
            break;
        auto entry = iterator.next(dir);
        if (!entry) {
            SysError error = std::move(entry.error());
            error.path = task.path;
            record(std::move(error));
            break;
        }
        if (!*entry) {
            task.opened = true;
            break;
        }
        std::string_view name = (*entry)->name;
        bool long_path = task.path.size() + 1 + name.size() >= task_path_limit;
        if ((*entry)->kind == EntryKind::directory && !long_path) {
            schedule_subdirectory(task, child_path(task.path, name), kept);
            continue;
        }
        name_z.assign(name);
        int failure = (*entry)->kind == EntryKind::directory ? EISDIR : unlink_retrying(dir, name_z.c_str(), 0);
        if (failure == EPERM) {
            int removed = unlink_retrying(dir, name_z.c_str(), AT_REMOVEDIR);
            failure = removed == 0 ? 0 : removed == ENOTEMPTY ? EISDIR : removed == ENOTDIR ? EPERM : removed;
        }
        if (failure == 0) {
            if (options.verbose)
                note(task, child_path(task.path, name));
            continue;
        }
        if (failure == ENOENT) {
            if (options.force) {
                if (options.verbose)
                    note(task, child_path(task.path, name));
                continue;
            }
            record(SysError::with_path(ENOENT, SyscallTag::unlink, child_path(task.path, name)));
            break;
        }
        if (failure == EISDIR) {
            if (!long_path) {
                schedule_subdirectory(task, child_path(task.path, name), kept);
                continue;
            }
            // Too deep for paths: the rest of this branch goes through descriptors.
            SysError failed;
            if (sys::delete_tree_at(dir, name, &failed) != 0) {
                failed.path = child_path(task.path, failed.path.empty() ? name : std::string_view(failed.path));
                record(std::move(failed));
                break;
            }
            if (options.verbose)
                note(task, child_path(task.path, name));
            continue;
        }
        record(SysError::with_path(failure, SyscallTag::unlink, child_path(task.path, name)));
        break;
    }
    if (dir > 2)
        ::close(dir);
    return kept;
}

// A unit of `task` is over: its own listing, or one of its subdirectories. The last one removes
// the directory and passes the news up, iteratively, so a deep chain never recurses.
void RmJob::finish(RmDirTask* task)
{
    while (task->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (task->is_directory_task && task->opened && !stopped()) {
            int removed = unlink_retrying(cwd_fd, task->path.c_str(), AT_REMOVEDIR);
            if (removed == ENOTDIR)
                removed = unlink_retrying(cwd_fd, task->path.c_str(), 0);
            if (removed == 0 || (removed == ENOENT && options.force))
                note(*task, task->path);
            else
                record(SysError::with_path(removed, SyscallTag::unlink, task->path));
        }
        RmDirTask* parent = task->parent;
        if (task->output.empty())
            release_output(task);
        else if (on_output)
            on_output(this, task);
        else
            release_output(task);
        if (!parent) {
            if (on_done)
                on_done(this);
            return;
        }
        task = parent;
    }
}

} // namespace kiv::shell
