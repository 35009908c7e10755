#include "sys/delete_tree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sys/dir_iterator.h"
#include "sys/syscalls.h"

namespace kiv {
namespace sys {
namespace {

struct DeleteTreeFrame {
    std::string name;
    Fd parent = fd_none;
    Fd fd = fd_none;
    std::unique_ptr<DirIterator> iterator; // 8 KiB each: kept off the stack
};

enum class Attempt { done, as_directory, as_file, failed };

// unlinkat as a file: done (removed or gone), try as a directory, or failed with `error`.
Attempt unlink_as_file(Fd dir, const char* name, int& error)
{
    for (;;) {
        if (::unlinkat(dir, name, 0) == 0)
            return Attempt::done;
        if (errno == EINTR)
            continue;
        if (errno == ENOENT)
            return Attempt::done;
        // Linux gives EISDIR for a directory; EPERM is what other systems give for it.
        if (errno == EPERM || errno == EISDIR) {
            error = errno;
            return Attempt::as_directory;
        }
        error = errno;
        return Attempt::failed;
    }
}

// openat as a directory without following a link: opened (fd set), gone, try as a file, or failed.
Attempt open_as_directory(Fd dir, const char* name, Fd& fd, int& error)
{
    fd = ::openat(dir, name, O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return Attempt::as_directory;
    if (errno == ENOENT)
        return Attempt::done;
    // ENOTDIR: not a directory; ELOOP: a symbolic link refused by O_NOFOLLOW.
    if (errno == ENOTDIR || errno == ELOOP)
        return Attempt::as_file;
    error = errno;
    return Attempt::failed;
}

class Deleter {
public:
    explicit Deleter(SysError* failure)
        : m_failure(failure)
    {
    }

    ~Deleter()
    {
        for (DeleteTreeFrame& frame : m_stack) {
            if (frame.fd >= 0)
                ::close(frame.fd);
        }
    }

    // Removes `name` below `dir`, alternating between the file and the directory form until one of
    // them settles it. A directory found is pushed as a frame; the caller then runs the main loop.
    AnyErrorCode remove_entry(Fd dir, const char* name, bool directory_first, bool& pushed)
    {
        pushed = false;
        bool as_directory = directory_first;
        int file_error = 0; // why the file form sent us to the directory form
        for (int attempts = 0; attempts < 64; attempts++) {
            int error = 0;
            if (!as_directory) {
                Attempt result = unlink_as_file(dir, name, error);
                if (result == Attempt::done)
                    return AnyError::none;
                if (result == Attempt::failed)
                    return failed(error, SyscallTag::unlink, name, m_stack.size());
                file_error = error;
                as_directory = true;
                continue;
            }
            Fd fd = fd_none;
            Attempt result = open_as_directory(dir, name, fd, error);
            if (result == Attempt::done)
                return AnyError::none;
            if (result == Attempt::failed)
                return failed(error, SyscallTag::open, name, m_stack.size());
            if (result == Attempt::as_file) {
                // A file that may not be removed (immutable, sticky directory) gives EPERM: that is
                // the answer, not a sign that it is a directory.
                if (file_error == EPERM)
                    return failed(EPERM, SyscallTag::unlink, name, m_stack.size());
                as_directory = false;
                continue;
            }
            push(name, dir, fd);
            pushed = true;
            return AnyError::none;
        }
        return failed(file_error ? file_error : EBUSY, SyscallTag::unlink, name, m_stack.size()); // keeps changing kind
    }

    AnyErrorCode run()
    {
        while (!m_stack.empty()) {
            DeleteTreeFrame& frame = m_stack.back();
            auto entry = frame.iterator->next(frame.fd);
            if (!entry)
                return failed(entry.error().errnum, SyscallTag::getdirentries64, frame.name, m_stack.size() - 1);
            if (*entry) {
                std::string_view name = (*entry)->name;
                if (name.size() >= path_max)
                    return failed(ENAMETOOLONG, SyscallTag::open, name, m_stack.size());
                char buffer[path_max];
                std::memcpy(buffer, name.data(), name.size());
                buffer[name.size()] = '\0';
                bool pushed = false;
                Fd parent = frame.fd; // `frame` may move when a frame is pushed
                AnyErrorCode code = remove_entry(parent, buffer, (*entry)->kind == EntryKind::directory, pushed);
                if (code != AnyError::none)
                    return code;
                continue;
            }
            AnyErrorCode code = finish_top();
            if (code != AnyError::none)
                return code;
        }
        return AnyError::none;
    }

private:
    // Records the failure with the path below the caller's directory, and gives its code. `depth`
    // frames lead to the directory that holds `name`.
    AnyErrorCode failed(int error, SyscallTag tag, std::string_view name, size_t depth)
    {
        if (m_failure) {
            std::string path;
            for (size_t index = 0; index < depth && index < m_stack.size(); index++) {
                path.append(m_stack[index].name);
                path.push_back('/');
            }
            path.append(name);
            *m_failure = SysError::with_path(error, tag, path);
        }
        return AnyError::from_errno(error);
    }

    void push(const char* name, Fd parent, Fd fd)
    {
        if (m_stack.capacity() == m_stack.size())
            m_stack.reserve(m_stack.empty() ? 16 : m_stack.size() * 2);
        DeleteTreeFrame frame;
        frame.name.assign(name);
        frame.parent = parent;
        frame.fd = fd;
        frame.iterator = std::make_unique<DirIterator>();
        m_stack.push_back(std::move(frame));
    }

    // The top directory is read to its end: remove it, or read it again when entries appeared.
    AnyErrorCode finish_top()
    {
        DeleteTreeFrame& frame = m_stack.back();
        ::close(frame.fd);
        frame.fd = fd_none;
        const char* name = frame.name.c_str();
        auto removed = sys::unlinkat(frame.parent, name, AT_REMOVEDIR);
        if (removed || removed.error().errnum == ENOENT) {
            m_stack.pop_back();
            return AnyError::none;
        }
        int error = removed.error().errnum;
        size_t depth = m_stack.size() - 1;
        if (error == ENOTEMPTY || error == EEXIST) {
            auto reopened = sys::open_dir_nofollow_at(frame.parent, frame.name);
            if (reopened) {
                frame.fd = *reopened;
                frame.iterator->reset();
                return AnyError::none;
            }
            int open_error = reopened.error().errnum;
            if (open_error == ENOENT) {
                m_stack.pop_back();
                return AnyError::none;
            }
            if (open_error == ENOTDIR || open_error == ELOOP) {
                auto unlinked = sys::unlinkat(frame.parent, name, 0);
                if (unlinked || unlinked.error().errnum == ENOENT) {
                    m_stack.pop_back();
                    return AnyError::none;
                }
                return failed(unlinked.error().errnum, SyscallTag::unlink, frame.name, depth);
            }
            return failed(open_error, SyscallTag::open, frame.name, depth);
        }
        return failed(error, SyscallTag::rmdir, frame.name, depth);
    }

    std::vector<DeleteTreeFrame> m_stack;
    SysError* m_failure = nullptr;
};

} // namespace

AnyErrorCode delete_tree_at(Fd dir, std::string_view name, SysError* failure)
{
    if (name.size() >= path_max) {
        if (failure)
            *failure = SysError::with_path(ENAMETOOLONG, SyscallTag::open, name);
        return AnyError::from_errno(ENAMETOOLONG);
    }
    char buffer[path_max];
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    Deleter deleter(failure);
    bool pushed = false;
    AnyErrorCode code = deleter.remove_entry(dir, buffer, false, pushed);
    if (code != AnyError::none || !pushed)
        return code;
    return deleter.run();
}

AnyErrorCode delete_tree_absolute(std::string_view path, SysError* failure)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    size_t slash = trimmed.rfind('/');
    std::string_view base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    std::string_view directory = path::dirname_of(path);
    if (directory.empty() || base.empty())
        return AnyError::none;
    if (directory.size() >= path_max) {
        if (failure)
            *failure = SysError::with_path(ENAMETOOLONG, SyscallTag::open, directory);
        return AnyError::from_errno(ENAMETOOLONG);
    }
    char buffer[path_max];
    std::memcpy(buffer, directory.data(), directory.size());
    buffer[directory.size()] = '\0';
    Fd fd = ::openat(AT_FDCWD, buffer, O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (failure)
            *failure = SysError::with_path(errno, SyscallTag::open, directory);
        return AnyError::from_errno(errno);
    }
    AnyErrorCode code = delete_tree_at(fd, base, failure);
    // Name the failing entry from the given path, not from its directory.
    if (code != AnyError::none && failure && !failure->path.empty()) {
        std::string full(directory);
        if (full.back() != '/')
            full.push_back('/');
        full.append(failure->path);
        failure->path = std::move(full);
    }
    ::close(fd);
    return code;
}

} // namespace sys

namespace path {

std::string_view dirname_of(std::string_view path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        end--;
    if (end == 0)
        return path.empty() ? std::string_view() : std::string_view("/");
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace path
} // namespace kiv
