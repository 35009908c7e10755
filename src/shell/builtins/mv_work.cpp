#include "shell/builtins/mv_work.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "shell/builtins/builtin_texts.h"
#include "sys/path.h"
#include "sys/path_name.h"

namespace kiv::shell {

namespace {

int dir_or_cwd(Fd fd) { return fd == fd_none ? AT_FDCWD : fd; }

int rename_retrying(Fd from_dir, const char* from, Fd to_dir, const char* to)
{
    for (;;) {
        if (::renameat(dir_or_cwd(from_dir), from, dir_or_cwd(to_dir), to) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

MvArgs parse_mv_args(std::span<const std::string_view> args)
{
    MvArgs parsed;
    size_t index = 0;
    for (; index < args.size(); index++) {
        std::string_view arg = args[index];
        if (arg.empty() || arg[0] != '-')
            break;
        for (char letter : arg.substr(1)) {
            MvOptions& o = parsed.options;
            switch (letter) {
            case 'f': o.force = true; o.interactive = false; break;
            case 'h': o.no_dereference = true; break;
            case 'i': o.interactive = true; o.force = false; break;
            case 'n': o.force = false; o.interactive = false; o.no_clobber = true; break;
            case 'v': o.verbose = true; break;
            default:
                parsed.error = builtin_message("mv", [](std::string& out) { append_illegal_option(out, "-"); });
                return parsed;
            }
        }
    }
    if (args.size() - index < 2) {
        parsed.error = "usage: mv [-f | -i | -n] [-hv] source target\n       mv [-f | -i | -n] [-v] source ... directory\n";
        return parsed;
    }
    parsed.first = index;
    parsed.target = args.size() - 1;
    return parsed;
}

MvTargetCheck check_mv_target(Fd cwd, const char* target)
{
    MvTargetCheck check;
    Fd fd = ::openat(dir_or_cwd(cwd), target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        check.is_directory = true;
        check.directory_fd = fd;
    } else if (errno != ENOTDIR) {
        check.error = SysError::with_path(errno, SyscallTag::open, target);
    }
    return check;
}

std::optional<std::string> decide_mv_target(const MvTargetCheck& check, size_t source_count,
    std::string_view target, bool& target_is_dir)
{
    if (!check.error) {
        target_is_dir = check.is_directory;
        if (!target_is_dir && source_count > 1)
            return "mv: " + std::string(target) + " is not a directory\n";
        return std::nullopt;
    }
    if (check.error->errnum == ENOENT && source_count == 1) {
        target_is_dir = false;
        return std::nullopt;
    }
    if (check.error->errnum == ENOENT)
        return "mv: " + std::string(target) + ": No such file or directory\n";
    int errnum = check.error->errnum;
    std::string_view text = errnum >= 1 && errnum <= 106 ? errno_text(errnum) : std::string_view("unknown error");
    return "mv: " + std::string(text) + ": " + std::string(target) + "\n";
}

std::optional<SysError> move_into_directory(Fd cwd, Fd target_fd, std::string_view target_path, const char* source)
{
    std::string_view name = path::basename_posix(source);
    char buffer[1024];
    if (name.size() >= 1023)
        return SysError::from_errno(ENAMETOOLONG, SyscallTag::rename);
    name.copy(buffer, name.size());
    buffer[name.size()] = '\0';
    int failure = rename_retrying(cwd, source, target_fd, buffer);
    if (failure == 0)
        return std::nullopt;
    char joined[4096];
    std::string_view parts[] = { target_path, name };
    auto path = path_join_normalize(joined, parts);
    return SysError::with_path(failure, SyscallTag::rename, path ? *path : target_path);
}

void run_mv_batch(MvBatch& batch)
{
    if (batch.sources.size() > 1) {
        for (const std::string& source : batch.sources) {
            if (batch.stop && batch.stop->load(std::memory_order_acquire))
                return;
            if (auto error = move_into_directory(batch.cwd, batch.target_fd, batch.target, source.c_str())) {
                batch.error = std::move(error);
                return;
            }
        }
        return;
    }
    if (batch.sources.empty())
        return;
    const std::string& source = batch.sources[0];
    if (batch.target_is_dir && batch.target_fd != fd_none) {
        batch.error = move_into_directory(batch.cwd, batch.target_fd, batch.target, source.c_str());
        return;
    }
    int failure = rename_retrying(batch.cwd, source.c_str(), batch.cwd, batch.target.c_str());
    if (failure == ENOTDIR)
        batch.error = SysError::with_path(ENOTDIR, SyscallTag::rename, batch.target);
    else if (failure)
        batch.error = SysError::with_path(failure, SyscallTag::rename, source);
}

} // namespace kiv::shell
