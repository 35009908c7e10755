// The shell state's working directory, duplication and teardown.

#include "shell/interp/shell_state.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::shell {

std::string join_normalize(std::string_view base, std::string_view relative)
{
    std::string joined;
    joined.reserve(base.size() + relative.size() + 1);
    if (relative.empty() || relative[0] != '/') {
        joined.append(base);
        joined += '/';
    }
    joined.append(relative);
    // Resolve textually, as a shell's logical directory does (symbolic links are not followed).
    std::string out;
    out.reserve(joined.size());
    size_t i = 0;
    while (i < joined.size()) {
        while (i < joined.size() && joined[i] == '/')
            i++;
        size_t start = i;
        while (i < joined.size() && joined[i] != '/')
            i++;
        std::string_view part(joined.data() + start, i - start);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        out += '/';
        out.append(part);
    }
    if (out.empty())
        out = "/";
    return out;
}

Maybe<void> ShellState::init_root(const ShellEnvMap* env)
{
    char buffer[1024];
    const char* got = getcwd(buffer, sizeof buffer);
    std::string path;
    if (got) {
        path = got;
    } else {
        std::string large(8192, '\0');
        if (!getcwd(large.data(), large.size()))
            return std::unexpected(SysError::from_errno(errno, SyscallTag::getcwd));
        path = large.c_str();
    }
    int fd = open(path.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(SysError::with_path(errno, SyscallTag::open, path));
    if (env)
        export_env = env->clone();
    cwd = path;
    prev_cwd = path;
    cwd_fd = fd;
    return {};
}

void ShellState::set_pwd_vars(bool initial)
{
    if (!initial)
        export_env.put_copy("OLDPWD", prev_cwd);
    export_env.put_copy("PWD", cwd);
}

Maybe<void> ShellState::change_cwd(std::string_view path, bool initial)
{
    std::string next;
    if (!path.empty() && path[0] == '/') {
        if (path.size() > path_limit)
            return std::unexpected(SysError::from_errno(ENAMETOOLONG, SyscallTag::chdir));
        next.assign(path);
    } else {
        if (path.size() + cwd.size() + 1 > path_limit)
            return std::unexpected(SysError::from_errno(ENAMETOOLONG, SyscallTag::chdir));
        next = join_normalize(cwd, path);
    }
    int fd;
    do
        fd = openat(cwd_fd >= 0 ? cwd_fd : AT_FDCWD, next.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(SysError::with_path(errno, SyscallTag::open, next));
    if (cwd_fd > 2)
        close(cwd_fd);
    prev_cwd = cwd;
    cwd = std::move(next);
    cwd_fd = fd;
    set_pwd_vars(initial);
    return {};
}

Maybe<void> ShellState::change_to_prev_cwd()
{
    std::string previous = prev_cwd;
    return change_cwd(previous, false);
}

ShellState* ShellState::dupe(DupeKind kind, OutputSource out, OutputSource err, SysError& error)
{
    int fd;
    do
        fd = fcntl(cwd_fd, F_DUPFD_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = SysError::from_errno(errno, SyscallTag::fcntl, Fd(cwd_fd));
        return nullptr;
    }
    auto* copy = new ShellState;
    copy->shell_env = shell_env.clone();
    copy->export_env = export_env.clone();
    copy->prev_cwd = prev_cwd;
    copy->cwd = cwd;
    copy->cwd_fd = fd;
    copy->dupe_kind = kind;
    copy->last_status = last_status;
    // A command substitution collects its own stdout (the substituted text); its stderr, like
    // every stream of the other kinds, follows the parent's.
    auto choose = [&](OutputSource source, std::string& parent, bool own) -> std::string* {
        if (own)
            return nullptr;
        if (source.capture)
            return source.capture;
        if (source.to_parent)
            return &parent;
        return nullptr;
    };
    copy->m_stdout_ref = choose(out, buffered_stdout(), kind == DupeKind::command_substitution);
    copy->m_stderr_ref = choose(err, buffered_stderr(), false);
    return copy;
}

void ShellState::deinit(bool release_output)
{
    if (release_output) {
        if (!m_stdout_ref)
            std::string().swap(m_stdout);
        if (!m_stderr_ref)
            std::string().swap(m_stderr);
    }
    shell_env.deinit();
    cmd_local_env.deinit();
    export_env.deinit();
    std::string().swap(prev_cwd);
    std::string().swap(cwd);
    if (cwd_fd > 2)
        close(cwd_fd);
    cwd_fd = -1;
}

}  // namespace kiv::shell
