#include "sys/copy_tree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "sys/dir_iterator.h"
#include "sys/mkdir.h"
#include "sys/move_file.h"
#include "sys/path.h"
#include "sys/syscalls.h"

namespace kiv::sys {

namespace {

int open_retrying(const char* path, int flags, mode_t mode)
{
    for (;;) {
        int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// Creates the missing parents of `path`; false when there was nothing to create.
bool make_parents(const char* path)
{
    std::string_view whole(path);
    size_t slash = whole.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return false;
    return bool(make_path_at(AT_FDCWD, whole.substr(0, slash), 0777));
}

std::string_view directory_of(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash ? slash : 1);
}

// `target` seen from `base` (relative to the working directory when `base` is), normalised.
std::string absolute_from(std::string_view base, std::string_view target)
{
    char cwd[4096];
    std::string_view root = ::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view(top_level_directory());
    std::string_view parts[] = { base, target };
    char buffer[8192];
    auto joined = path_join_into_buf(root, buffer, parts);
    return joined ? std::string(*joined) : std::string(target);
}

// Whether `inner` is `outer` or lies below it, compared by whole components.
bool within(std::string_view inner, std::string_view outer)
{
    while (outer.size() > 1 && outer.back() == '/')
        outer.remove_suffix(1);
    if (!inner.starts_with(outer))
        return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

// node's fs.cp will not replace a link already at `dest` when what the source link points at is
// the existing link's target or holds it (the copy would point into itself), nor when the existing
// link names a directory that holds the source link's target (node takes removing that link for
// removing what the source points into). `target` is the text the copy would get.
bool link_onto_own_target(const char* target, const char* dest)
{
    char existing[4096];
    ssize_t length = ::readlink(dest, existing, sizeof existing - 1);
    if (length < 0)
        return false;
    std::string from = absolute_from(".", target);
    std::string onto = absolute_from(directory_of(dest), std::string_view(existing, size_t(length)));
    if (within(onto, from))
        return true;
    struct stat info;
    return within(from, onto) && ::stat(dest, &info) == 0 && S_ISDIR(info.st_mode);
}

Maybe<void> copy_link(const char* source, const char* dest, CopyEntryStyle style)
{
    char target[4096];
    ssize_t length = ::readlink(source, target, sizeof target - 1);
    if (length < 0)
        return fail(SysError::with_path(errno, SyscallTag::readlink, source));
    target[length] = '\0';
    std::string resolved;
    const char* text = target;
    if (style.resolve_links && target[0] != '/') {
        // The target as seen from the link's own directory, normalised.
        std::string_view whole(source);
        size_t slash = whole.rfind('/');
        std::string_view parts[] = { slash == std::string_view::npos ? std::string_view(".") : whole.substr(0, slash ? slash : 1),
            std::string_view(target, size_t(length)) };
        char buffer[8192];
        auto joined = path_join_into_buf(top_level_directory(), buffer, parts);
        if (joined) {
            resolved.assign(*joined);
            text = resolved.c_str();
        }
    }
    if (style.refuse_links_into_source && link_onto_own_target(text, dest))
        return fail(SysError::with_paths(EINVAL, SyscallTag::symlink, source, dest));
    bool replace = !style.exclusive || style.replace_by_unlink;
    for (int attempt = 0;; attempt++) {
        if (::symlink(text, dest) == 0)
            return {};
        int failure = errno;
        if (failure == EEXIST && replace && attempt == 0 && ::unlink(dest) == 0)
            continue;
        if (failure == ENOENT && attempt == 0 && make_parents(dest))
            continue;
        return fail(SysError::with_path(failure, SyscallTag::symlink, dest));
    }
}

} // namespace

Maybe<void> copy_entry(const char* source, const char* dest, CopyEntryStyle style, const struct stat* known)
{
    struct stat info;
    if (!known) {
        if (::lstat(source, &info) != 0)
            return fail(SysError::with_path(errno, SyscallTag::lstat, source));
        known = &info;
    }
    if (S_ISLNK(known->st_mode))
        return copy_link(source, dest, style);
    if (!S_ISREG(known->st_mode))
        return fail(SysError::with_paths(ENOTSUP, SyscallTag::copyfile, source, dest));
    int in = open_retrying(source, O_RDONLY, 0);
    if (in < 0)
        return fail(SysError::with_paths(errno, SyscallTag::copyfile, source, dest));
    // Replacing by unlink makes a new file, so other names of the old one keep its bytes.
    bool unlink_first = style.replace_by_unlink && !style.exclusive;
    int flags = O_WRONLY | O_CREAT | O_TRUNC | (style.exclusive || unlink_first ? O_EXCL : 0);
    mode_t mode = known->st_mode & 07777;
    int out = open_retrying(dest, flags, mode);
    if (out < 0 && errno == ENOENT && make_parents(dest))
        out = open_retrying(dest, flags, mode);
    if (out < 0 && errno == EEXIST && unlink_first && ::unlink(dest) == 0)
        out = open_retrying(dest, flags, mode);
    if (out < 0) {
        int failure = errno;
        ::close(in);
        return fail(SysError::with_paths(failure, SyscallTag::copyfile, source, dest));
    }
    auto copied = copy_file_data(in, out);
    ::fchmod(out, mode);
    ::close(in);
    if (::close(out) != 0 && copied)
        copied = fail(SysError::from_errno(errno, SyscallTag::close));
    if (!copied) {
        // No half-copied file is left behind (a full disk, a read error).
        ::unlink(dest);
        SysError error = std::move(copied.error());
        error.syscall = SyscallTag::copyfile;
        error.path = source;
        error.dest = dest;
        return fail(std::move(error));
    }
    return {};
}

// One file found by the walk: both paths in one allocation, source first.
// The pool link comes first, so the link's address is the subtask's.
struct CopyTreeTask::Subtask {
    ThreadPoolTask pool_task;
    CopyTreeTask* task;
    size_t source_len;
    char* paths;

    static void run(ThreadPoolTask* pool_task)
    {
        Subtask* self = reinterpret_cast<Subtask*>(pool_task);
        CopyTreeTask* task = self->task;
        const char* source = self->paths;
        const char* destination = source + self->source_len + 1;
        task->copy_file_unit(source, destination, nullptr, false);
        delete[] self->paths;
        delete self;
        task->finish_unit();
    }
};

void CopyTreeTask::start()
{
    pool_link_.owner = this;
    pool_link_.task.callback = &CopyTreeTask::run_first_step;
    ThreadPool::schedule(&pool_link_.task);
}

void CopyTreeTask::record(SysError error)
{
    bool expected = false;
    if (result_set_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        result = std::move(error);
}

void CopyTreeTask::finish_unit()
{
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Whatever finishes later (nothing can) must not store a result now.
    bool expected = false;
    result_set_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    // Deepest first, so a read-only directory is closed only after what lies in it.
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it)
        ::chmod(it->path.c_str(), it->mode);
    if (on_done)
        on_done(this);
}

void CopyTreeTask::copy_file_unit(const char* source, const char* destination, const struct stat* known, bool first_step)
{
    auto copied = copy_entry(source, destination, entry_style(), known);
    bool ignored_existing = !copied && copied.error().errnum == EEXIST && !error_on_exist;
    // A lone file reports its line whatever the outcome; a file of a tree only once it is copied.
    if (on_copied && (first_step || copied))
        on_copied(context, source, destination);
    if (!copied && !ignored_existing)
        record(std::move(copied.error()));
}

void CopyTreeTask::run_first_step(ThreadPoolTask* pool_task)
{
    CopyTreeTask* task = reinterpret_cast<PoolLink*>(pool_task)->owner;
    struct stat info;
    int failure;
    do
        failure = ::lstat(task->src.c_str(), &info) == 0 ? 0 : errno;
    while (failure == EINTR);
    if (failure) {
        task->record(SysError::with_path(failure, SyscallTag::lstat, task->src));
    } else if (S_ISDIR(info.st_mode)) {
        if (!task->recursive) {
            task->record(SysError::with_path(EISDIR, SyscallTag::copyfile, task->src));
        } else if (task->src.size() >= path_capacity || task->dest.size() >= path_capacity) {
            task->record(SysError::with_path(ENAMETOOLONG, SyscallTag::copyfile, task->src));
        } else {
            char source[path_capacity];
            char destination[path_capacity];
            std::memcpy(source, task->src.c_str(), task->src.size() + 1);
            std::memcpy(destination, task->dest.c_str(), task->dest.size() + 1);
            task->copy_directory(source, task->src.size(), destination, task->dest.size());
        }
    } else {
        task->copy_file_unit(task->src.c_str(), task->dest.c_str(), &info, true);
    }
    task->finish_unit();
}

// The walk keeps one frame per open directory on the heap, so the depth of the tree never
// reaches the worker's stack; both paths grow and shrink in place.
bool CopyTreeTask::copy_directory(char* source, size_t source_len, char* destination, size_t destination_len)
{
    {
        auto cloned = sys::clonefile(source, destination);
        if (cloned)
            return true;
        int errnum = cloned.error().errnum;
        if (errnum == 0)
            return true;
        if (errnum == EPERM || errnum == EACCES || errnum == EINVAL || errnum == EROFS || errnum == ENAMETOOLONG) {
            record(SysError::with_path(errnum, SyscallTag::clonefile, std::string_view(source, source_len)));
            return false;
        }
    }

    struct Frame {
        Fd fd;
        size_t source_len;
        size_t destination_len;
        std::unique_ptr<DirIterator> iterator;
    };
    std::vector<Frame> frames;
    auto close_all = [&] {
        for (Frame& frame : frames)
            ::close(frame.fd);
        frames.clear();
    };
    // Opens the directory named by the buffers and creates its copy; false after a recorded error.
    auto enter = [&](size_t src_len, size_t dest_len) {
        source[src_len] = '\0';
        destination[dest_len] = '\0';
        Fd fd = ::openat(AT_FDCWD, source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            record(SysError::with_path(errno, SyscallTag::open, std::string_view(source, src_len)));
            return false;
        }
        if (node_semantics) {
            struct stat existing;
            if (::lstat(destination, &existing) != 0) {
                struct stat info;
                if (::fstat(fd, &info) == 0)
                    created_directories_.push_back({ std::string(destination, dest_len), info.st_mode & 07777 });
            }
        }
        if (auto made = make_path_at(AT_FDCWD, std::string_view(destination, dest_len), 0777); !made) {
            ::close(fd);
            record(std::move(made.error()));
            return false;
        }
        if (on_copied)
            on_copied(context, std::string_view(source, src_len), std::string_view(destination, dest_len));
        frames.push_back(Frame { fd, src_len, dest_len, std::make_unique<DirIterator>() });
        return true;
    };

    if (!enter(source_len, destination_len))
        return false;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        auto entry = frame.iterator->next(frame.fd);
        if (!entry) {
            SysError error = std::move(entry.error());
            error.path.assign(source, frame.source_len);
            record(std::move(error));
            close_all();
            return false;
        }
        if (!*entry) {
            ::close(frame.fd);
            frames.pop_back();
            continue;
        }
        std::string_view name = (*entry)->name;
        size_t src_len = frame.source_len;
        size_t dest_len = frame.destination_len;
        if (src_len + 1 + name.size() > path_capacity - 1 || dest_len + 1 + name.size() > path_capacity - 1) {
            record(SysError::with_path(ENAMETOOLONG, SyscallTag::copyfile, std::string_view(source, src_len)));
            close_all();
            return false;
        }
        source[src_len] = '/';
        std::memcpy(source + src_len + 1, name.data(), name.size());
        destination[dest_len] = '/';
        std::memcpy(destination + dest_len + 1, name.data(), name.size());
        size_t child_src_len = src_len + 1 + name.size();
        size_t child_dest_len = dest_len + 1 + name.size();
        if ((*entry)->kind == EntryKind::directory) {
            if (!enter(child_src_len, child_dest_len)) {
                close_all();
                return false;
            }
            continue;
        }
        pending_.fetch_add(1, std::memory_order_acq_rel);
        auto* subtask = new Subtask { {}, this, child_src_len, new char[child_src_len + child_dest_len + 2] };
        std::memcpy(subtask->paths, source, child_src_len);
        subtask->paths[child_src_len] = '\0';
        std::memcpy(subtask->paths + child_src_len + 1, destination, child_dest_len);
        subtask->paths[child_src_len + 1 + child_dest_len] = '\0';
        subtask->pool_task.callback = &Subtask::run;
        ThreadPool::schedule(&subtask->pool_task);
    }
    return true;
}

} // namespace kiv::sys
