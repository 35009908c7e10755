#include "cli/cron_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "cli/project_text.h"
#include "platform/limits.h"
#include "sys/sys_error.h"
#include "sys/which.h"

namespace kiv::cli::CronJobs {

namespace {

constexpr std::string_view bad_title = "Cron title must contain only alphanumeric characters, hyphens, and underscores";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One field of a normalized schedule: "*" or ascending values in [low, high] joined by ",".
bool valid_field(std::string_view field, int low, int high)
{
    if (field == "*")
        return true;
    int previous = -1;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        while (i < field.size() && is_digit(field[i]) && i - start < 3)
            value = value * 10 + (field[i++] - '0');
        size_t length = i - start;
        // No empty item and no leading zero: the normalized text writes each value one way.
        if (length == 0 || (length > 1 && field[start] == '0'))
            return false;
        if (value < low || value > high || value <= previous)
            return false;
        previous = value;
        if (i == field.size())
            return true;
        if (field[i] != ',')
            return false;
        ++i;
    }
}

std::string shell_quoted(std::string_view text)
{
    std::string out = "'";
    out += text;
    out += '\'';
    return out;
}

// Calls `visit` with each line of the text, without its line feed.
template<typename Visit> void for_each_line(std::string_view text, Visit visit)
{
    size_t i = 0;
    while (i < text.size()) {
        size_t next = text.find('\n', i);
        if (next == std::string_view::npos)
            next = text.size();
        visit(text.substr(i, next - i));
        i = next + 1;
    }
}

bool set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_pair(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            ::close(fds[i]);
}

std::string spawn_failure(int errnum)
{
    std::string message = "Failed to spawn process: ";
    message += SystemErrno::description(errnum);
    return message;
}

std::string_view path_of(char* const* environment)
{
    for (char* const* entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("PATH="))
            return text.substr(5);
    }
    return {};
}

std::expected<std::string, std::string> find_crontab(char* const* environment)
{
    std::string_view path = path_of(environment);
    char cwd[plat::path_max];
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    char found[plat::path_max];
    auto located = kiv::which(found, path, cwd, "crontab");
    if (!located)
        return std::unexpected(spawn_failure(ENOENT));
    return std::string(*located);
}

std::string exit_failure(int code) { return "Process exited with code " + std::to_string(code); }

// The current table; a user without one has an empty table, any other failure is an error (writing
// a table after a failed read would drop the user's own lines).
std::expected<std::string, std::string> read_table(const std::string& crontab, char* const* environment)
{
    auto listed = run_tool(crontab, { "crontab", "-l" }, {}, environment);
    if (!listed)
        return std::unexpected(listed.error());
    if (listed->exit_code == 0)
        return std::move(listed->out);
    if (listed->out.empty() && listed->err.find("no crontab for") != std::string::npos)
        return std::string();
    return std::unexpected(exit_failure(listed->exit_code));
}

// The new table reaches the command's standard input as a whole file, never through a pipe: a
// process that ends while the command runs (process.exit) would leave it a cut table, which it
// installs. The file is unlinked before the command starts, so nothing of it is left behind.
std::expected<void, std::string> write_table(const std::string& crontab, const std::string& table, char* const* environment)
{
    char path[] = "/tmp/kiv.crontab.XXXXXX";
    int fd = ::mkostemp(path, O_CLOEXEC); // mode 0600: the table is the user's own
    if (fd < 0)
        return std::unexpected("Failed to write the new crontab: " + std::string(SystemErrno::description(errno)));
    ::unlink(path);
    size_t done = 0;
    while (done < table.size()) {
        ssize_t n = ::write(fd, table.data() + done, table.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int errnum = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected("Failed to write the new crontab: " + std::string(SystemErrno::description(errnum)));
        }
        done += size_t(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        int errnum = errno;
        ::close(fd);
        return std::unexpected("Failed to write the new crontab: " + std::string(SystemErrno::description(errnum)));
    }
    auto written = run_tool(crontab, { "crontab", "-" }, {}, environment, fd);
    ::close(fd);
    if (!written)
        return std::unexpected(written.error());
    if (written->exit_code != 0)
        return std::unexpected(exit_failure(written->exit_code));
    return {};
}

// The table is read, edited and written back whole: two edits at once (two registrations awaited
// together) would each write a table without the other's line.
std::mutex table_edit;

} // namespace

bool valid_title(std::string_view title)
{
    if (title.empty())
        return false;
    for (char c : title) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool valid_normalized_schedule(std::string_view schedule)
{
    static constexpr int bounds[5][2] = { { 0, 59 }, { 0, 23 }, { 1, 31 }, { 1, 12 }, { 0, 6 } };
    size_t start = 0;
    for (int field = 0; field < 5; ++field) {
        size_t end = field == 4 ? schedule.size() : schedule.find(' ', start);
        if (end == std::string_view::npos)
            return false;
        if (!valid_field(schedule.substr(start, end - start), bounds[field][0], bounds[field][1]))
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> script_path_problem(std::string_view path)
{
    for (char c : path) {
        if (c == '%')
            return "Path must not contain percent signs (cron interprets % as newline)";
        if (c == '\'')
            return "Path must not contain single quotes";
        if (c == '\n' || c == '\r')
            return "Path must not contain line breaks";
        // The scheduled run loads the script as a module, whose name ends at a question mark.
        if (c == '?')
            return "Path must not contain question marks";
    }
    return std::nullopt;
}

std::optional<std::string> executable_path_problem(std::string_view path)
{
    // A line break would end the crontab line as surely as a quote ends the quoted text.
    if (path.find_first_of("%'\n\r") == std::string_view::npos)
        return std::nullopt;
    return "Kiv executable path '" + std::string(path)
        + "' contains characters (' or %) that cannot be safely embedded in a crontab entry";
}

std::string marker(std::string_view title)
{
    std::string text = " # kiv.cron.";
    text += title;
    return text;
}

std::string entry_line(std::string_view executable, std::string_view title, std::string_view schedule,
    std::string_view script)
{
    std::string log = "/tmp/kiv.cron.";
    log += title;
    std::string line(schedule);
    line += ' ';
    line += shell_quoted(executable);
    line += " run --cron-title=";
    line += title;
    line += ' ';
    line += shell_quoted("--cron-period=" + std::string(schedule));
    line += ' ';
    line += shell_quoted(script);
    line += " >>" + shell_quoted(log + ".stdout.log");
    line += " 2>>" + shell_quoted(log + ".stderr.log");
    line += marker(title);
    return line;
}

bool has_entry(std::string_view table, std::string_view title)
{
    const std::string end = marker(title);
    bool found = false;
    for_each_line(table, [&](std::string_view line) { found = found || line.ends_with(end); });
    return found;
}

std::string replace_entry(std::string_view table, std::string_view title, std::string_view line)
{
    const std::string end = marker(title);
    std::string out;
    for_each_line(table, [&](std::string_view current) {
        if (current.ends_with(end))
            return;
        out += current;
        out += '\n';
    });
    if (!line.empty()) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string scheduled_run_source(std::string_view script_path, std::string_view period)
{
    std::string source = "const mod = await import(\"";
    source += js_string_literal_escape(script_path);
    source += "\");\n";
    source += "const scheduled = (mod.default || mod).scheduled;\n";
    source += "if (typeof scheduled !== \"function\") throw new Error(\"Module does not export default.scheduled()\");\n";
    source += "const controller = { cron: \"";
    source += js_string_literal_escape(period);
    source += "\", type: \"scheduled\", scheduledTime: Date.now() };\n";
    source += "await scheduled(controller);\n";
    return source;
}

std::expected<void, std::string> register_job(const Job& job, char* const* environment)
{
    if (!valid_title(job.title))
        return std::unexpected(std::string(bad_title));
    if (!valid_normalized_schedule(job.schedule))
        return std::unexpected(std::string("Invalid cron expression"));
    if (auto problem = script_path_problem(job.script))
        return std::unexpected(*problem);
    if (auto problem = executable_path_problem(job.executable))
        return std::unexpected(*problem);
    auto crontab = find_crontab(environment);
    if (!crontab)
        return std::unexpected(crontab.error());
    std::lock_guard editing(table_edit);
    auto table = read_table(*crontab, environment);
    if (!table)
        return std::unexpected(table.error());
    std::string line = entry_line(job.executable, job.title, job.schedule, job.script);
    return write_table(*crontab, replace_entry(*table, job.title, line), environment);
}

std::expected<void, std::string> remove_job(std::string_view title, char* const* environment)
{
    if (!valid_title(title))
        return std::unexpected(std::string(bad_title));
    auto crontab = find_crontab(environment);
    if (!crontab)
        return std::unexpected(crontab.error());
    std::lock_guard editing(table_edit);
    auto table = read_table(*crontab, environment);
    if (!table)
        return std::unexpected(table.error());
    if (!has_entry(*table, title))
        return {}; // nothing of this title: the table stays as it is
    return write_table(*crontab, replace_entry(*table, title, {}), environment);
}

std::expected<ToolResult, std::string> run_tool(const std::string& path, const std::vector<std::string>& arguments,
    std::string_view input, char* const* environment, int input_file)
{
    int in[2] = { -1, -1 }, out[2] = { -1, -1 }, err[2] = { -1, -1 };
    if ((input_file < 0 && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        int errnum = errno;
        close_pair(in);
        close_pair(out);
        close_pair(err);
        return std::unexpected(spawn_failure(errnum));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_file >= 0 ? input_file : in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv;
    for (std::string& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), const_cast<char* const*>(environment));
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0)
        ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        if (in[1] >= 0)
            ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(spawn_failure(spawned));
    }

    // Feed the input while draining both outputs, so that neither side waits on a full pipe.
    ToolResult result;
    int write_fd = in[1];
    size_t written = 0;
    if (input.empty()) {
        if (write_fd >= 0)
            ::close(write_fd);
        write_fd = -1;
    } else {
        set_nonblocking(write_fd);
    }
    int read_fds[2] = { out[0], err[0] };
    std::string* sinks[2] = { &result.out, &result.err };
    while (write_fd >= 0 || read_fds[0] >= 0 || read_fds[1] >= 0) {
        pollfd fds[3];
        int count = 0;
        int index_of[3];
        if (write_fd >= 0) {
            fds[count] = { write_fd, POLLOUT, 0 };
            index_of[count++] = 2;
        }
        for (int k = 0; k < 2; ++k) {
            if (read_fds[k] >= 0) {
                fds[count] = { read_fds[k], POLLIN, 0 };
                index_of[count++] = k;
            }
        }
        if (::poll(fds, nfds_t(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int j = 0; j < count; ++j) {
            if (!fds[j].revents)
                continue;
            if (index_of[j] == 2) {
                ssize_t n = ::write(write_fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += size_t(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    ::close(write_fd);
                    write_fd = -1;
                }
                continue;
            }
            int& fd = read_fds[index_of[j]];
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[index_of[j]]->append(buffer, size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    for (int fd : { write_fd, read_fds[0], read_fds[1] })
        if (fd >= 0)
            ::close(fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected("Process error: " + std::string(SystemErrno::name(errno)));
    }
    if (WIFSIGNALED(status))
        return std::unexpected("Process killed by signal " + std::to_string(WTERMSIG(status)));
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return result;
}

} // namespace kiv::cli::CronJobs
