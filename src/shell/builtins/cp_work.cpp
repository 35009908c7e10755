/*
 * Reads cp's options into flags and operand indexes, then decides for one source at a time where
 * it goes or why it is refused. parse_cp_args() comes first; its index range supplies the sources,
 * and plan_cp() is called once for each with the same target. Planning inspects paths with lstat()
 * and changes nothing on disk, so a plan reflects the moment it was made. A refused plan carries
 * either cp's own words or a system error, and cp_error_message() turns whichever is set into the
 * printed line.
 */
#include "shell/builtins/cp_work.h"

#include <cerrno>
#include <sys/stat.h>

#include "shell/builtins/builtin_texts.h"
#include "sys/path.h"
#include "sys/path_name.h"

namespace kiv::shell {

namespace {

constexpr std::string_view cp_usage =
    "usage: cp [-R [-H | -L | -P]] [-fi | -n] [-aclpsvXx] source_file target_file\n"
    "       cp [-R [-H | -L | -P]] [-fi | -n] [-aclpsvXx] source_file ... target_directory\n";

// An absolute operand is kept as written and just checked for length; a relative one is joined to
// the working directory and normalized. The limit must not exceed the 4096-byte buffer. No value
// means the path is too long.
std::optional<std::string> resolve(std::string_view operand, std::string_view cwd_path, size_t limit)
{
    if (!operand.empty() && operand[0] == '/')
        return operand.size() <= limit ? std::optional<std::string>(std::string(operand)) : std::nullopt;
    char buffer[4096];
    std::string_view parts[] = { cwd_path, operand };
    auto joined = path_join_normalize(std::span<char>(buffer, limit), parts);
    if (!joined)
        return std::nullopt;
    return std::string(*joined);
}

// Gives 0 or the errno value, so callers can test and keep the failure in one step. A symbolic
// link is inspected itself and not followed, so a link to a directory does not count as a
// directory.
int lstat_retrying(const std::string& path, struct stat& info)
{
    for (;;) {
        if (::lstat(path.c_str(), &info) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

CpArgs parse_cp_args(std::span<const std::string_view> args)
{
    CpArgs parsed;
    size_t index = 0;
    auto fail_with = [&](auto fill) { parsed.error = builtin_message("cp", fill); };
    for (; index < args.size(); index++) {
        std::string_view arg = args[index];
        if (arg.empty() || arg[0] != '-')
            break;
        // A lone "-" has no letter; the zero sends it to the default case, where it is reported as
        // "-".
        char letter = arg.size() > 1 ? arg[1] : '\0';
        switch (letter) {
        case 'R': parsed.recursive = true; break;
        case 'v': parsed.verbose = true; break;
        case 'n': break;
        case 'H': case 'L': case 'P': case 'p': case 'f': case 'i': {
            char option[2] = { '-', letter == 'p' ? 'P' : letter };
            fail_with([&](std::string& out) { append_unsupported_option(out, std::string_view(option, 2)); });
            return parsed;
        }
        default:
            fail_with([&](std::string& out) { append_illegal_option(out, arg.size() > 1 ? arg.substr(1) : std::string_view("-")); });
            return parsed;
        }
    }
    // The index never passes args.size(), so the subtraction cannot wrap. At least one source and
    // the target must remain.
    if (args.size() - index < 2) {
        parsed.error = cp_usage;
        return parsed;
    }
    parsed.first = index;
    parsed.target = args.size() - 1;
    return parsed;
}

CpPlan plan_cp(std::string_view source, std::string_view target, std::string_view cwd_path,
    size_t operand_count, bool recursive)
{
    CpPlan plan;
    auto source_abs = resolve(source, cwd_path, 4095);
    // The target gets the tighter limit, the same 1023 bytes in which the final destination is
    // joined below.
    auto target_abs = resolve(target, cwd_path, 1023);
    if (!source_abs) {
        plan.sys_error = SysError::with_path(ENAMETOOLONG, SyscallTag::lstat, source);
        return plan;
    }
    if (!target_abs) {
        plan.sys_error = SysError::with_path(ENAMETOOLONG, SyscallTag::lstat, target);
        return plan;
    }
    plan.source = *source_abs;
    struct stat info;
    if (int failure = lstat_retrying(plan.source, info)) {
        plan.sys_error = SysError::with_path(failure, SyscallTag::lstat, plan.source);
        return plan;
    }
    bool source_is_dir = S_ISDIR(info.st_mode);
    if (source_is_dir && !recursive) {
        plan.text_error = std::string(source) + " is a directory (not copied)";
        return plan;
    }
    // Compares the resolved spellings: in /d, the operands "a" and "/d/a" both give /d/a and are
    // refused. Two different names for one file are not matched here.
    if (!source_is_dir && plan.source == *target_abs) {
        plan.text_error = std::string(source) + " and " + std::string(source) + " are identical (not copied)";
        return plan;
    }
    bool target_exists = true;
    bool target_is_dir = false;
    if (int failure = lstat_retrying(*target_abs, info)) {
        // A missing target is normal, since the copy may create it; any other failure ends the
        // plan.
        if (failure != ENOENT) {
            plan.sys_error = SysError::with_path(failure, SyscallTag::lstat, *target_abs);
            return plan;
        }
        target_exists = false;
        // The target as the user wrote it: path joining drops a final slash.
        target_is_dir = !target.empty() && target.back() == '/';
    } else {
        target_is_dir = S_ISDIR(info.st_mode);
    }

    enum class Choice { as_target, into, missing_directory, not_a_directory };
    // With a missing target, one directory may become the target itself, but several sources need
    // a directory that already exists.
    auto directory_source_rule = [&] {
        if (!target_exists)
            return operand_count == 2 ? Choice::as_target : Choice::missing_directory;
        return Choice::into;
    };
    // The first matching case wins. A plain file copied to a missing "new" becomes new, while
    // "new/" is refused without -R because the slash asks for a directory. With -R and a single
    // source, "new/" is accepted as the target. Two files and an existing directory go into it;
    // two files and an existing plain file are refused unless -R is given.
    Choice choice;
    if (source_is_dir)
        choice = directory_source_rule();
    else if (target_exists && target_is_dir)
        choice = Choice::into;
    else if (!target_exists && target_is_dir)
        choice = recursive ? directory_source_rule() : Choice::not_a_directory;
    else if (operand_count == 2)
        choice = Choice::as_target;
    else if (recursive)
        choice = target_exists ? Choice::into : Choice::missing_directory;
    else
        choice = Choice::not_a_directory;

    switch (choice) {
    case Choice::as_target:
        plan.destination = *target_abs;
        break;
    case Choice::into: {
        char buffer[1024];
        // The source keeps its last name component: /src/a copied into /dst goes to /dst/a.
        std::string_view parts[] = { *target_abs, path::basename_posix(plan.source) };
        auto joined = path_join_normalize(std::span<char>(buffer, 1023), parts);
        // Each part can fit its own limit and the joined path still be too long; the error then
        // names the target.
        if (!joined)
            plan.sys_error = SysError::with_path(ENAMETOOLONG, SyscallTag::copyfile, *target_abs);
        else
            plan.destination.assign(*joined);
        break;
    }
    case Choice::missing_directory:
        plan.text_error = "directory " + std::string(target) + " does not exist";
        break;
    case Choice::not_a_directory:
        plan.text_error = std::string(target) + " is not a directory";
        break;
    }
    return plan;
}

// Puts the text before the path, the reverse of append_task_error(), and shows no number for an
// error outside 1 to 106.
std::string cp_error_message(const SysError& error)
{
    std::string out = "cp: ";
    out.append(error.errnum >= 1 && error.errnum <= 106 ? errno_text(error.errnum) : std::string_view("unknown error"));
    if (!error.path.empty()) {
        out.append(": ");
        out.append(error.path);
    }
    out.push_back('\n');
    return out;
}

// cp's own words win over a system error. A plan that copies has neither and gives an empty
// string.
std::string cp_error_message(const CpPlan& plan)
{
    if (plan.text_error)
        return "cp: " + *plan.text_error + "\n";
    if (plan.sys_error)
        return cp_error_message(*plan.sys_error);
    return {};
}

void append_cp_verbose_line(std::string& out, std::string_view source, std::string_view destination)
{
    out.append(source);
    out.append(" -> ");
    out.append(destination);
    out.push_back('\n');
}

} // namespace kiv::shell
