/*
 * Walks a tree with an explicit stack, one frame for each open directory, so depth costs heap
 * memory and descriptors but no recursion. Each call to next reads from the top frame, pops frames
 * that have run out, and pushes a frame for a directory before returning it, so that its contents
 * come next. All frames share one path buffer, in which a frame knows only the length of its own
 * directory's path. Symbolic links are reported but not entered.
 */
#include "sys/dir_walker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wyhash.h"
#include "sys/syscalls.h"

namespace kiv {

Walker Walker::init(Fd start, std::span<const std::string_view> skip_files, std::span<const std::string_view> skip_dirs)
{
    Walker walker;
    // The seed is the number of names, fixed before the first hash, because skipped must hash with
    // the same one. With 2 file names and 3 directory names the seed is 5, the file hashes are at
    // [0, 2) and the directory hashes at [2, 5).
    walker.m_seed = skip_files.size() + skip_dirs.size();
    walker.m_skip_hashes.reserve(walker.m_seed);
    for (std::string_view name : skip_files)
        walker.m_skip_hashes.push_back(Wyhash::hash_seeded(name, walker.m_seed));
    walker.m_file_skip_end = walker.m_skip_hashes.size();
    for (std::string_view name : skip_dirs)
        walker.m_skip_hashes.push_back(Wyhash::hash_seeded(name, walker.m_seed));
    walker.m_stack.push_back(WalkerFrame {start, std::make_unique<DirIterator>(), 0});
    return walker;
}

bool Walker::skipped(std::string_view name, size_t from, size_t to) const
{
    if (from == to)
        return false;
    uint64_t hash = Wyhash::hash_seeded(name, m_seed);
    for (size_t index = from; index < to; index++) {
        if (m_skip_hashes[index] == hash)
            return true;
    }
    return false;
}

Maybe<std::optional<WalkerEntry>> Walker::next()
{
    while (!m_stack.empty()) {
        WalkerFrame& top = m_stack.back();
        auto entry = top.iterator->next(top.fd);
        if (!entry)
            return fail(std::move(entry.error()));
        if (!*entry) {
            // The starting directory is never closed.
            if (m_stack.size() > 1 && top.fd >= 3)
                ::close(top.fd);
            m_stack.pop_back();
            continue;
        }
        std::string_view name = (*entry)->name;
        EntryKind kind = (*entry)->kind;
        if (kind == EntryKind::unknown && resolve_unknown) {
            struct stat info;
            Fd dir = top.fd == fd_none ? AT_FDCWD : top.fd;
            char buffer[sys::path_max];
            if (name.size() >= sizeof buffer)
                continue;
            std::memcpy(buffer, name.data(), name.size());
            buffer[name.size()] = '\0';
            if (::fstatat(dir, buffer, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // the entry went away or cannot be examined: leave it out
            kind = entry_kind_from_mode(info.st_mode);
        }
        if (kind == EntryKind::directory && skipped(name, m_file_skip_end, m_skip_hashes.size()))
            continue;
        if (kind == EntryKind::file && skipped(name, 0, m_file_skip_end))
            continue;
        // The listing does not say what a link leads to, so both lists apply.
        if (kind == EntryKind::sym_link && skipped(name, 0, m_skip_hashes.size()))
            continue;

        // Cuts the buffer back to the directory's own path, which also drops the last entry's NUL.
        // With "src" (name_end 3) and the name "a.c" it becomes "src/a.c", path_length 7; at the
        // start name_end is 0 and no slash is added.
        m_name_buffer.resize(top.name_end);
        if (!m_name_buffer.empty())
            m_name_buffer.push_back('/');
        m_name_buffer.append(name);
        size_t path_length = m_name_buffer.size();
        m_name_buffer.push_back('\0');
        // Copied now because the push_back below may move the frames and leave top dangling.
        Fd containing = top.fd;
        if (kind == EntryKind::directory) {
            if (name.size() >= sys::path_max)
                return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, name));
            char buffer[sys::path_max];
            std::memcpy(buffer, name.data(), name.size());
            buffer[name.size()] = '\0';
            Fd fd = ::openat(top.fd, buffer, O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return fail(SysError::with_path(errno, SyscallTag::open, name));
            m_stack.push_back(WalkerFrame {fd, std::make_unique<DirIterator>(), path_length});
        }
        std::string_view path(m_name_buffer.data(), path_length);
        // Both views point into m_name_buffer, so the next call overwrites them.
        return std::optional<WalkerEntry>(WalkerEntry {path.substr(path_length - name.size()), path, containing, kind});
    }
    return std::optional<WalkerEntry>();
}

void Walker::release()
{
    // Frame 0 holds the caller's descriptor, so closing begins at 1. The emptied stack makes a
    // later next report the end.
    for (size_t index = 1; index < m_stack.size(); index++) {
        if (m_stack[index].fd >= 3)
            ::close(m_stack[index].fd);
    }
    m_stack.clear();
    m_name_buffer.clear();
    m_skip_hashes.clear();
}

} // namespace kiv
