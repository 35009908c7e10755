/*
 * Works out where the executable lives and whether an agent drives the process, and caches each
 * answer. The public functions hand a compute function to a OnceValue; it gathers the readings
 * from the platform or the environment and passes them to the process_facts functions, which hold
 * the rules and see only their arguments.
 */
#include "sys/process_facts.h"

#include "base/once_value.h"
#include "platform/sysinfo.h"
#include "sys/env_switches.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kiv {

namespace {

struct ExecutablePath {
    std::string path;   // NUL-terminated by std::string
    AnyErrorCode error = AnyError::none;
};

constinit OnceValue<ExecutablePath> executable_path_once;
constinit OnceValue<bool> agent_once;

ExecutablePath compute_executable_path()
{
    // Cleared so that an errno left by an earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    std::optional<std::string_view> unresolved = plat::executable_path();
    if (!unresolved) {
        // The errno of the failed platform call, when there was one; 1 ("Unexpected") otherwise.
        int error = errno;
        return { {}, error > 0 ? AnyError::from_errno(error) : AnyError::Unexpected };
    }
    return { process_facts::resolve_executable_path(*unresolved), AnyError::none };
}

bool compute_agent_mode()
{
    const char* agent = std::getenv("AGENT");
    return process_facts::agent_mode_from(agent ? std::optional<std::string_view>(agent) : std::nullopt,
        env_var::RUNNER_DEBUG(), env_var::CLAUDECODE(), env_var::REPL_ID());
}

}

namespace process_facts {

std::string resolve_executable_path(std::string_view unresolved)
{
    std::string path(unresolved);
    // A path with a NUL inside cannot be handed to realpath: it stays unresolved.
    if (path.find('\0') != std::string::npos)
        return path;
    char resolved[PATH_MAX];
    // When this fails, for instance because the file has been deleted, the unresolved path remains
    // the answer.
    if (realpath(path.c_str(), resolved))
        path.assign(resolved);
    path.shrink_to_fit();
    return path;
}

bool agent_mode_from(std::optional<std::string_view> agent, bool runner_debug, bool claudecode, bool repl_id)
{
    // A set AGENT settles the matter, so "0" or an empty value means no even with CLAUDECODE on.
    // RUNNER_DEBUG likewise overrides the two switches after it.
    if (agent)
        return *agent == "1";
    if (runner_debug)
        return false;
    if (claudecode)
        return true;
    return repl_id;
}

}

std::expected<std::string_view, AnyErrorCode> self_exe_path()
{
    const ExecutablePath& found = executable_path_once.get(compute_executable_path);
    if (found.error != AnyError::none)
        return std::unexpected(found.error);
    return std::string_view(found.path);
}

bool detect_agent() { return agent_once.get(compute_agent_mode); }

}
