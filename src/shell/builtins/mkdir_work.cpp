/*
 * Does the argument parsing and the file system work of mkdir and touch, with no tie to the
 * interpreter. Parsing yields either a complete error message or the accepted options. Each run
 * then takes one operand, resolves it against the working directory path handed in, and makes the
 * system calls, retrying those that a signal interrupts. An empty result means success; otherwise
 * the error carries the failing call and a path. No state is kept between calls, so operands can
 * be handled in parallel.
 */
#include "shell/builtins/mkdir_work.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/builtins/builtin_texts.h"
#include "sys/path.h"

namespace kiv::shell {

namespace {

constexpr std::string_view mkdir_usage = "usage: mkdir [-pv] [-m mode] directory_name ...\n";
constexpr std::string_view touch_usage =
    "usage: touch [-A [-][[hh]mm]SS] [-achm] [-r file] [-t [[CC]YY]MMDDhhmm[.SS]]\n"
    "       [-d YYYY-MM-DDThh:mm:SS[.frac][tz]] file ...\n";

// Returns 0 or the error number itself, so callers need not read errno. Mode 0777 is narrowed by
// the process umask.
int mkdir_retrying(const char* path)
{
    for (;;) {
        if (::mkdir(path, 0777) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// The operand as an absolute, normalised path (an absolute operand stays as written).
std::optional<std::string> resolve_operand(std::string_view operand, std::string_view cwd_path, size_t limit, bool normalise_absolute)
{
    // An absolute operand returned here skips the length limit, leaving the system to judge it.
    if (!operand.empty() && operand[0] == '/' && !normalise_absolute)
        return std::string(operand);
    // The limit cuts the usable part of this buffer, so it must not exceed 4096. Callers turn an
    // empty result into ENAMETOOLONG.
    char buffer[4096];
    std::string_view joined_parts[] = { cwd_path, operand };
    std::string_view single[] = { operand };
    std::span<const std::string_view> parts = (!operand.empty() && operand[0] == '/') ? std::span<const std::string_view>(single) : joined_parts;
    auto joined = path_join_normalize(std::span<char>(buffer, limit), parts);
    if (!joined)
        return std::nullopt;
    return std::string(*joined);
}

void note(std::string& output, bool verbose, std::string_view path)
{
    if (!verbose)
        return;
    output.append(path);
    output.push_back('\n');
}

// Tries the whole path first, which settles the common case in one call. EEXIST is tolerated along
// the way, since another task or process may create the same ancestor at any moment.
std::optional<SysError> mkdir_parents(const std::string& path, bool verbose, std::string& output)
{
    int failure = mkdir_retrying(path.c_str());
    if (failure == 0) {
        note(output, verbose, path);
        return std::nullopt;
    }
    if (failure == EEXIST || failure == EISDIR) {
        struct stat info;
        // An existing directory counts as success, and stat follows links, so a link to a
        // directory does too. Anything else at that path, such as a regular file, reports the
        // original failure.
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return std::nullopt;
        return SysError::with_path(failure, SyscallTag::mkdir, path);
    }
    // Only ENOENT can be cured by making ancestors; every other failure is final.
    if (failure != ENOENT || path.empty())
        return SysError::with_path(failure, SyscallTag::mkdir, path);

    // Walk back to the deepest ancestor that exists or can be made, then create forwards.
    std::string prefix;
    size_t forward_from = 0;
    size_t end = path.size();
    // For "/a/b/c/d" with only "/a" present, "/a/b/c" fails with ENOENT and then "/a/b" is created
    // at slash 4. The forward loop starts at 5, makes "/a/b/c", and the last call makes the full
    // path.
    for (;;) {
        // Searching from end - 1 moves strictly left of the slash just tried. Once the root slash
        // has set end to 0 there is nothing further left, and the guard avoids an unsigned wrap.
        size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
        if (slash == std::string::npos) {
            forward_from = 0;
            break;
        }
        end = slash;
        if (slash == 0)
            continue; // the root's empty prefix
        prefix.assign(path, 0, slash);
        int result = mkdir_retrying(prefix.c_str());
        if (result == ENOENT)
            continue;
        if (result == 0)
            note(output, verbose, prefix);
        else if (result != EEXIST)
            return SysError::with_path(result, SyscallTag::mkdir, prefix);
        // Everything up to this slash now exists, so the forward pass starts with the component
        // after it.
        forward_from = slash + 1;
        break;
    }
    for (size_t slash = path.find('/', forward_from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash == 0)
            continue;
        prefix.assign(path, 0, slash);
        int result = mkdir_retrying(prefix.c_str());
        if (result == 0)
            note(output, verbose, prefix);
        else if (result != EEXIST)
            return SysError::with_path(result, SyscallTag::mkdir, path);
    }
    // EEXIST is also normal for a trailing slash: for "/x/y/" the forward loop has already made
    // "/x/y".
    int result = mkdir_retrying(path.c_str());
    if (result == 0)
        note(output, verbose, path);
    else if (result != EEXIST)
        return SysError::with_path(result, SyscallTag::mkdir, path);
    return std::nullopt;
}

} // namespace

MkdirArgs parse_mkdir_args(std::span<const std::string_view> args)
{
    MkdirArgs parsed;
    size_t index = 0;
    auto fail_with = [&](auto fill) { parsed.error = builtin_message("mkdir", fill); };
    for (; index < args.size(); index++) {
        std::string_view arg = args[index];
        if (arg.empty() || arg[0] != '-')
            break;
        if (arg.size() == 1) {
            fail_with([](std::string& out) { append_illegal_option(out, "-"); });
            return parsed;
        }
        // Unknown long options, and "--" itself, fall through to the letter loop, where the second
        // dash is refused: "--foo" is reported as "-foo".
        if (arg.size() > 2 && arg[1] == '-') {
            if (arg == "--parents") {
                parsed.parents = true;
                continue;
            }
            if (arg == "--verbose") {
                parsed.verbose = true;
                continue;
            }
            if (arg == "--mode") {
                fail_with([](std::string& out) { append_unsupported_option(out, "--mode"); });
                return parsed;
            }
        }
        for (size_t i = 1; i < arg.size(); i++) {
            char letter = arg[i];
            if (letter == 'p') {
                parsed.parents = true;
            } else if (letter == 'v') {
                parsed.verbose = true;
            } else if (letter == 'm') {
                fail_with([](std::string& out) { append_unsupported_option(out, "-m"); });
                return parsed;
            } else {
                // Reports the rest of the argument from the offending letter on, so "-pxv" names
                // "xv".
                fail_with([&](std::string& out) { append_illegal_option(out, arg.substr(i)); });
                return parsed;
            }
        }
    }
    // Options without an operand give the usage text, so on success first always points at a real
    // argument.
    if (index == args.size()) {
        parsed.error = mkdir_usage;
        return parsed;
    }
    parsed.first = index;
    return parsed;
}

std::optional<SysError> run_mkdir(std::string_view operand, std::string_view cwd_path, bool parents,
    bool verbose, std::string& output)
{
    auto resolved = resolve_operand(operand, cwd_path, 4095, false);
    if (!resolved)
        return SysError::with_path(ENAMETOOLONG, SyscallTag::mkdir, operand);
    const std::string& path = *resolved;
    // Without -p an existing directory is an error, and the parent must already exist.
    if (!parents) {
        int failure = mkdir_retrying(path.c_str());
        if (failure)
            return SysError::with_path(failure, SyscallTag::mkdir, path);
        note(output, verbose, path);
        return std::nullopt;
    }
    // A path too long for the walk's buffer counts as the empty path.
    if (path.size() >= 1024)
        return SysError::with_path(ENOENT, SyscallTag::mkdir, "");
    return mkdir_parents(path, verbose, output);
}

// Only the first argument is examined. If it is empty or has no leading dash, every argument is an
// operand; otherwise the result is an error. Known options are reported as unsupported, the rest
// as illegal.
TouchArgs parse_touch_args(std::span<const std::string_view> args)
{
    TouchArgs parsed;
    if (args.empty()) {
        parsed.error = touch_usage;
        return parsed;
    }
    std::string_view arg = args[0];
    if (arg.empty() || arg[0] != '-')
        return parsed;
    auto fail_with = [&](auto fill) { parsed.error = builtin_message("touch", fill); };
    if (arg.size() == 1) {
        fail_with([](std::string& out) { append_illegal_option(out, "-"); });
        return parsed;
    }
    if (arg[1] == '-' && arg.size() > 2) {
        std::string_view name = arg.substr(2);
        std::string_view refused;
        if (name == "date")
            refused = "--date";
        else if (name == "no-create")
            refused = "--no-create";
        else if (name == "reference" || name.starts_with("reference="))
            refused = "--reference=FILE";
        else if (name == "time" || name.starts_with("time="))
            refused = "--time=WORD";
        if (!refused.empty())
            fail_with([&](std::string& out) { append_unsupported_option(out, refused); });
        else
            fail_with([&](std::string& out) { append_illegal_option(out, name); });
        return parsed;
    }
    // Only the first letter decides, so "-am" is reported as "-a". A bare "--" also gets here and
    // is refused by the default case.
    switch (arg[1]) {
    case 'a': case 'c': case 'd': case 'h': case 'm': case 'r': case 't': {
        char option[2] = { '-', arg[1] };
        fail_with([&](std::string& out) { append_unsupported_option(out, std::string_view(option, 2)); });
        return parsed;
    }
    default:
        fail_with([&](std::string& out) { append_illegal_option(out, arg.substr(1)); });
        return parsed;
    }
}

std::optional<SysError> run_touch(std::string_view operand, std::string_view cwd_path)
{
    // Unlike mkdir, absolute operands are normalised too, and both kinds must fit in 1023 bytes.
    auto resolved = resolve_operand(operand, cwd_path, 1023, true);
    if (!resolved)
        return SysError::with_path(ENAMETOOLONG, SyscallTag::utimensat, operand);
    const std::string& path = *resolved;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Cuts the time to whole milliseconds: 123456789 nanoseconds become 123000000.
    now.tv_nsec = now.tv_nsec / 1000000 * 1000000;
    struct timespec times[2] = { now, now };
    int failure;
    for (;;) {
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0)
            return std::nullopt;
        failure = errno;
        if (failure != EINTR)
            break;
    }
    // Only a path that does not exist leads to creation; other failures, such as a permission
    // error, are reported as they are.
    if (failure != ENOENT)
        return SysError::with_path(failure, SyscallTag::utimensat, path);
    int fd;
    // Without O_TRUNC or O_EXCL, a file that someone else creates in the meantime is opened with
    // its contents intact. A newly created file gets its times from the creation, so they are not
    // set again.
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SysError::with_path(errno, SyscallTag::open, path);
    ::close(fd);
    return std::nullopt;
}

} // namespace kiv::shell
