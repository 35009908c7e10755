/*
 * Runs packages' lifecycle scripts as child processes, several packages at once but one script at
 * a time within each package. run_lifecycle_scripts builds a shared environment and picks a shell,
 * then loops: it starts packages whose predecessors are done, waits for a child to exit, and
 * either starts that package's next script or marks the package done. The loop runs on one thread,
 * so the state list and the map of running children need no lock. Output is held in a temporary
 * file per script and shown only with a failure, unless verbose sends it to the terminal. A failed
 * optional package is removed and the run goes on; another failure stops new packages from
 * starting.
 */
#include "install/installer/lifecycle_scripts.h"

#include "install/install_progress.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

#include "install/installer/file_install.h"
#include "install/node_shim.h"
#include "install/script_rewrite.h"
#include "sys/file_helpers.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/which.h"

extern char** environ;

namespace kiv::install {

namespace {

using Clock = std::chrono::steady_clock;

// One child process, kept in a map under its pid. The job field indexes the jobs list and script
// indexes that job's scripts; a package's next script gets a fresh entry, so its start time and
// warning flag begin anew.
struct Running {
    uint32_t job = 0;
    size_t script = 0;
    // The file the script's output goes to, or -1 when it goes to the terminal.
    int output = -1;
    Clock::time_point started;
    // Its slow-script warning was printed.
    bool reported = false;
};

// A file without a name in the temporary folder (KIV_TMPDIR, TMPDIR, TMP, TEMP, /tmp) for one
// script's output: nothing is left behind, even when the install is killed.
int open_output_file()
{
    std::string folder = "/tmp";
    // The first variable that is set and not empty wins; an empty one counts as unset.
    for (const char* name : {"KIV_TMPDIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            folder = value;
            break;
        }
    }
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors mean the kernel or file system lacks O_TMPFILE, so the named file is
    // worth trying. Others, such as a missing folder, return -1, and the script then writes to the
    // terminal.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // File systems without unnamed files: a named one, removed at once.
    std::string path = folder + "/kiv-script-XXXXXX";
    // mkostemp writes the chosen name over the X's in path, so the unlink below removes the real
    // file. The contents stay reachable through the descriptor until it is closed.
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(path.c_str());
    return fd;
}

// "bash", "sh" or "zsh" on PATH or in `directory`, else the first of the usual places that runs.
std::string find_script_shell(std::string_view search_path, std::string_view directory)
{
    char buffer[sys::path_max + 1];
    for (std::string_view name : {"bash", "sh", "zsh"}) {
        if (std::optional<std::string_view> found = which(std::span<char>(buffer, sizeof(buffer)), search_path, directory, name))
            return std::string(*found);
    }
    for (const char* path : {"/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash", "/bin/sh", "/usr/bin/sh", "/usr/bin/zsh",
             "/usr/local/bin/zsh", "/system/bin/sh"}) {
        if (which_detail::is_executable_file(path))
            return path;
    }
    // Empty tells the caller that no shell was found; it then tries /bin/sh.
    return {};
}

// Takes ownership of the descriptor. A read error ends the text early, and what was read so far is
// returned.
std::string read_and_close(int fd)
{
    std::string bytes;
    char buffer[16384];
    off_t at = 0;
    while (true) {
        // The child's writes moved the file offset it shares with this descriptor, so a plain read
        // would start at the end; pread gives its own position, from 0.
        const ssize_t got = ::pread(fd, buffer, sizeof(buffer), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    ::close(fd);
    return bytes;
}

} // namespace

// Lists the .bin folders from the package's own outward, so the nearest executable wins. For
// /p/node_modules/a/node_modules/b the entries are
// /p/node_modules/a/node_modules/b/node_modules/.bin, /p/node_modules/a/node_modules/.bin and
// /p/node_modules/.bin, joined by colons.
std::string script_path_prefix(const std::string& folder)
{
    std::string prefix;
    std::string_view at = folder;
    while (true) {
        if (!prefix.empty())
            prefix += ':';
        prefix += at;
        prefix += "/node_modules/.bin";
        const size_t up = at.rfind("/node_modules/");
        if (up == std::string_view::npos)
            return prefix;
        at = at.substr(0, up);
    }
}

ScriptOutcome run_lifecycle_scripts(const std::vector<ScriptJob>& jobs, const ScriptSettings& settings)
{
    ScriptOutcome outcome;
    // States belong to packages, not scripts: a package stays running between its scripts, so
    // those that come after it wait for its last one.
    enum class State : uint8_t { waiting, running, done };
    std::vector<State> states(jobs.size(), State::waiting);
    std::unordered_map<pid_t, Running> running;
    size_t done = 0;
    size_t total_scripts = 0;
    for (const ScriptJob& job : jobs)
        total_scripts += job.scripts.size();
    const char* system_path = std::getenv("PATH");
    // The environment each script starts from: the process's, PATH aside.
    std::vector<std::string> base;
    for (char** entry = environ; *entry != nullptr; entry++) {
        // Inherited npm_ variables are dropped as well, so values from an enclosing package
        // manager run cannot stand beside the ones start sets for each script.
        if (!std::string_view(*entry).starts_with("PATH=") && !std::string_view(*entry).starts_with("npm_"))
            base.emplace_back(*entry);
    }
    // Scripts find node and kiv (the kiv their npm and yarn calls became) last on PATH: a node
    // of the user's own comes first.
    std::string script_path = system_path != nullptr ? system_path : "/usr/bin:/bin";
    if (auto self = self_exe_path()) {
        if (auto shim = node_shim_directory(*self))
            append_path_entry(script_path, *shim);
    }
    std::string shell = find_script_shell(system_path != nullptr ? system_path : "", settings.root);
    if (shell.empty())
        shell = "/bin/sh";
    // A script that runs long is named once, so a stalled install says what it waits for.
    const auto slow_after = std::chrono::milliseconds(settings.verbose ? 5000 : 30000);
    auto report_slow = [&] {
        if (settings.silent)
            return;
        const Clock::time_point now = Clock::now();
        for (auto& [pid, entry] : running) {
            if (entry.reported || now - entry.started < slow_after)
                continue;
            entry.reported = true;
            const std::string& name = jobs[entry.job].package_name;
            char took[32];
            std::snprintf(took, sizeof(took), "%.2fs", std::chrono::duration<double>(now - entry.started).count());
            // The time is what has passed so far; the script is still running. A package named
            // widgets gives "warn: widgets' postinstall cost you 30.01s".
            const std::string line = "warn: " + name + (name.ends_with('s') ? "'" : "'s") + " "
                + jobs[entry.job].scripts[entry.script].first + " cost you " + took + "\n";
            if (settings.progress != nullptr)
                settings.progress->pause();
            Output::write_str(false, line);
            Output::flush();
            if (settings.progress != nullptr)
                settings.progress->resume();
        }
    };

    // Spawns one script of a package and records it under its pid. When the spawn fails it sets
    // the outcome's failure and returns false without touching the package's state; the recorded
    // failure is what keeps the main loop from trying again.
    auto start = [&](uint32_t id, size_t script) -> bool {
        const ScriptJob& job = jobs[id];
        std::vector<std::string> env = base;
        env.push_back("PATH=" + script_path_prefix(job.folder) + ":" + script_path);
        env.push_back("npm_lifecycle_event=" + job.scripts[script].first);
        env.push_back("npm_lifecycle_script=" + job.scripts[script].second);
        env.push_back("npm_package_name=" + job.package_name);
        env.push_back("npm_package_version=" + job.version);
        env.push_back("npm_config_user_agent=" + settings.user_agent);
        env.push_back("INIT_CWD=" + settings.root);
        // The pointers refer into env's strings, so they are taken only after the last push_back;
        // a later one could move the strings.
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const int output = settings.verbose ? -1 : open_output_file();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, job.folder.c_str());
        // A script that asks for input reads end of file at once instead of waiting for an answer.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (output >= 0) {
            posix_spawn_file_actions_adddup2(&actions, output, 1);
            posix_spawn_file_actions_adddup2(&actions, output, 2);
        }
        std::string command;
        // Only the command that runs is rewritten; npm_lifecycle_script above keeps the text from
        // the package.
        rewrite_package_manager_commands(command, job.scripts[script].second);
        char dash_c[] = "-c";
        char* argv[] = {shell.data(), dash_c, command.data(), nullptr};
        if (settings.verbose)
            std::fprintf(stderr, "$ %s\n", command.c_str());
        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number rather than setting errno, hence strerror(error).
        if (error != 0) {
            if (output >= 0)
                ::close(output);
            outcome.failure = "error: Failed to run " + job.scripts[script].first + " script from \"" + job.package_name
                + "\": " + std::strerror(error) + "\n";
            outcome.exit_code = 1;
            return false;
        }
        running.emplace(pid, Running {id, script, output, Clock::now(), false});
        states[id] = State::running;
        if (settings.progress != nullptr)
            settings.progress->report(InstallProgress::Icon::scripts, job.package_name, outcome.scripts_run, total_scripts);
        // Counts scripts started, whether or not they succeed. It is raised after the progress
        // report, so the first of 5 is reported as 0 of 5.
        outcome.scripts_run++;
        return true;
    };

    auto ready = [&](uint32_t id) {
        // The entries are indexes into jobs. A package listed as its own predecessor is ignored,
        // since it could never become ready. Done includes failed and dropped packages.
        for (const uint32_t before : jobs[id].after) {
            if (before != id && states[before] != State::done)
                return false;
        }
        return true;
    };

    while (done < jobs.size()) {
        // After a failure no waiting package starts, but the loop keeps collecting the children
        // already running.
        if (outcome.failure.empty()) {
            bool started = false;
            for (uint32_t id = 0; id < jobs.size() && running.size() < settings.max_concurrent; id++) {
                if (states[id] == State::waiting && ready(id)) {
                    if (jobs[id].scripts.empty()) {
                        states[id] = State::done;
                        done++;
                        continue;
                    }
                    started = true;
                    if (!start(id, 0))
                        break;
                }
            }
            // Packages that depend on each other in a cycle: the first waiting one goes.
            if (!started && running.empty() && outcome.failure.empty()) {
                for (uint32_t id = 0; id < jobs.size(); id++) {
                    if (states[id] == State::waiting) {
                        start(id, 0);
                        break;
                    }
                }
            }
        }
        // With nothing running there is nothing to wait for. After a failure this ends the loop
        // while packages are still waiting.
        if (running.empty())
            break;
        int status = 0;
        pid_t pid;
        // Polled, so a long script still lets the status line appear and stay current, and is
        // reported once it runs long.
        while ((pid = ::waitpid(-1, &status, WNOHANG)) == 0) {
            ::usleep(20000);
            if (settings.progress != nullptr)
                settings.progress->tick();
            report_slow();
        }
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        auto found = running.find(pid);
        if (found == running.end())
            continue;
        // Copied, because erasing the entry would leave a reference dangling.
        const Running finished = found->second;
        running.erase(found);
        const ScriptJob& job = jobs[finished.job];
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Read after success too, since this is also what closes the descriptor.
        std::string output = finished.output < 0 ? std::string() : read_and_close(finished.output);
        // With 3 scripts, finishing index 1 starts index 2, and finishing index 2 falls through to
        // done. The entry just erased freed a slot, so the next script stays within the
        // concurrency limit.
        if (ok && finished.script + 1 < job.scripts.size()) {
            start(finished.job, finished.script + 1);
            continue;
        }
        states[finished.job] = State::done;
        done++;
        if (ok)
            continue;
        if (job.optional) {
            remove_tree(job.folder);
            outcome.dropped.push_back(job.package_name);
            continue;
        }
        // The failure recorded first is kept; packages that fail while the rest are being
        // collected do not replace it.
        if (!outcome.failure.empty())
            continue;
        if (!output.empty() && output.back() != '\n')
            output += '\n';
        const std::string how = WIFSIGNALED(status) ? "terminated by signal " + std::to_string(WTERMSIG(status))
                                                    : "exited with " + std::to_string(WEXITSTATUS(status));
        outcome.failure = output + "error: " + job.scripts[finished.script].first + " script from \"" + job.package_name + "\" " + how + "\n";
        // A script that exits with 2 gives exit code 2; one killed by a signal has no exit status,
        // so 1 is used.
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    // Left by a wait that failed.
    for (const auto& [pid, left] : running) {
        if (left.output >= 0)
            ::close(left.output);
    }
    return outcome;
}

} // namespace kiv::install
