/*
 * Runs package scripts in two ways: one script across the workspace packages, or a list of scripts
 * in parallel or in sequence. Both gather entries first, turn them into children of one ChildPool,
 * and express order as counts of unfinished prerequisites. Entries with a count of 0 start at
 * once. Each exit is then reported and either interrupts the rest or releases what waited for it.
 * Both runners end the process with the pool's exit status and return only errors met during
 * preparation.
 */
#include "cli/scripts/script_runners.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cli/commands.h"
#include "cli/run_command.h"
#include "cli/scripts/child_pool.h"
#include "cli/scripts/package_manifest.h"
#include "install/lockfile/pnpm_settings.h"
#include "cli/scripts/status_block.h"
#include "cli/scripts/workspace.h"
#include "install/workspace_filter.h"
#include "platform/limits.h"
#include "sys/env_map.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "sys/which.h"

namespace kiv::cli {

namespace {

using scripts::ChildPool;
using scripts::PackageManifest;
using scripts::ScriptChild;
using scripts::StatusBlock;

// Prints to stderr and ends the process with 1. `value` is appended without markup processing, so
// a script name containing "<" is shown as it is; pass user text there and not in the two markup
// parts.
[[noreturn]] void fail(std::string_view message_markup, std::string_view value = {}, std::string_view rest_markup = {})
{
    std::string line = markup("<r><red>error<r><d>:<r> ");
    line += markup(message_markup);
    line += value;
    line += markup(rest_markup);
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
    Global::exit(1);
}

// The error is turned into an AnyErrorCode, the type the runners return to their caller.
std::expected<std::string, AnyErrorCode> top_level_directory()
{
    char buffer[plat::path_max];
    auto length = sys::getcwd(buffer, sizeof buffer);
    if (!length)
        return std::unexpected(AnyError::from_errno(length.error().errnum));
    return std::string(buffer, *length);
}

// Looks through PATH for bash, then sh, then zsh, so a bash anywhere on PATH wins over an earlier
// sh. The fixed locations help when PATH is empty or lacks a shell. The result is copied because
// `found` is local.
std::optional<std::string> locate_system_shell(std::string_view path_value, std::string_view cwd)
{
    char found[plat::path_max];
    for (std::string_view name : { "bash", "sh", "zsh" }) {
        if (auto path = kiv::which(found, path_value, cwd, name))
            return std::string(*path);
    }
    for (const char* fixed : { "/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash", "/bin/sh", "/usr/bin/sh",
             "/usr/bin/zsh", "/usr/local/bin/zsh", "/system/bin/sh" }) {
        if (which_detail::is_executable_file(fixed))
            return std::string(fixed);
    }
    return std::nullopt;
}

AnyErrorCode missing_shell()
{
    static std::atomic<AnyErrorCode> code { 0 };
    return AnyError::set_from_name(code, "MissingShell");
}

bool is_shell_special(unsigned char c)
{
    switch (c) {
    case 0x08: case '\n': case ' ': case '"': case '#': case '$': case '&': case '\'': case '(': case ')':
    case '*': case ',': case ';': case '<': case '=': case '>': case '[': case '\\': case ']': case '`':
    case '{': case '|': case '}': case '~':
        return true;
    default:
        return c >= '0' && c <= '9';
    }
}

// Within double quotes the shell still acts on a quote, a dollar sign, a backtick and a backslash,
// so each of these gets a backslash. The argument a$b becomes "a\$b".
void shell_escape_quoted(std::string& out, std::string_view argument)
{
    out += '"';
    for (char c : argument) {
        if (c == '"' || c == '$' || c == '`' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == 0x08) {
            out += c;
            out += "\"\"";
        } else {
            out += c;
        }
    }
    out += '"';
}

// Appends the extra arguments to the script, quoting those with a special character. With the
// script "tool" and the arguments --run and a b, the text is: tool --run "a b". The reserved size
// ignores quotes and is only an estimate.
std::string command_text(std::string_view script, const std::vector<std::string>& passthrough)
{
    std::string text;
    size_t capacity = script.size();
    for (const auto& argument : passthrough)
        capacity += argument.size() + 1;
    text.reserve(capacity);
    text += script;
    for (const auto& argument : passthrough) {
        text += ' ';
        bool special = std::any_of(argument.begin(), argument.end(), [](char c) { return is_shell_special(static_cast<unsigned char>(c)); });
        if (special)
            shell_escape_quoted(text, argument);
        else
            text += argument;
    }
    return text;
}

// The package directory serves as both package and working directory. For /r/a the value starts
// with /r/a, /r/a/node_modules/.bin and /r/node_modules/.bin, and ends with the inherited PATH.
std::string package_path_value(std::string_view dir, std::string_view inherited)
{
    return RunCommand::build_path_with_bin_dirs("", dir, dir, inherited);
}

// The first entry wins when a name occurs twice. The pointer refers into `scripts` and is valid
// only while that vector is unchanged.
const RunCommand::Script* find_script(const std::vector<RunCommand::Script>& scripts, std::string_view name)
{
    for (const auto& script : scripts) {
        if (script.name == name)
            return &script;
    }
    return nullptr;
}

// An unset PATH counts as empty. The copy matters because launching a child changes PATH in the
// same environment for a moment.
std::string inherited_path() { return std::string(process_environment().get("PATH").value_or("")); }

// The top-level package's npm variables, as the single-script path sets them.
void configure_env(std::string_view top)
{
    // Variables that are already set are kept, so values from an outer run survive. The
    // package.json values come last, because a file that can't be read ends the function with the
    // first two still in place.
    EnvMap& env = process_environment();
    if (!env.contains("npm_config_local_prefix"))
        env.put("npm_config_local_prefix", top);
    if (!env.contains("npm_execpath")) {
        if (auto self = self_exe_path())
            env.put("npm_execpath", *self);
    }
    std::string path = std::string(top) + "/package.json";
    auto text = install::read_package_json_text(path);
    if (!text)
        return;
    auto manifest = scripts::parse_package_manifest(path, *text);
    if (!manifest)
        return;
    if (!manifest->package.name.empty() && !env.contains("npm_package_name"))
        env.put("npm_package_name", manifest->package.name);
    if (!manifest->package.version.empty() && !env.contains("npm_package_version"))
        env.put("npm_package_version", manifest->package.version);
    if (!env.contains("npm_package_json"))
        env.put("npm_package_json", path);
    // Unlike the variables above, config values replace existing ones: "port": "8080" sets
    // npm_package_config_port to 8080.
    for (const auto& [key, value] : manifest->package.config)
        env.put("npm_package_config_" + key, value);
}

// --- the workspace runner ---

struct ScriptJob {
    // Each of a package's jobs carries the full list, so its pre, main and post scripts all wait
    // for the dependencies.
    std::vector<std::string> dependency_names;
    std::string manifest_path;
    // Groups the jobs of a package and is what other packages' dependency names are matched
    // against.
    std::string owner_name;
    // The name actually run, such as "prebuild", not the one asked for.
    std::string script_key;
    std::string script_text;
    std::string dir;
    std::string path_value;
};

// Depth-first search along the waiters. Meeting an entry that is still on the current path means a
// cycle; `seen` keeps finished entries from being searched again. A self-dependency is found too,
// because `p` is marked before its waiters are visited. After true the path marks are left set, so
// the search must not go on with the same vectors.
bool reaches_cycle(ChildPool& pool, std::vector<uint8_t>& seen, std::vector<uint8_t>& on_stack, size_t p)
{
    seen[p] = on_stack[p] = 1;
    for (size_t d : pool.children[p].waiters) {
        if (on_stack[d] || (!seen[d] && reaches_cycle(pool, seen, on_stack, d)))
            return true;
    }
    on_stack[p] = 0;
    return false;
}

// Filters its candidates, so a caller may pass entries that are waiting, running or skipped. A
// script that can't be started ends the whole run.
void start_ready(ChildPool& pool, const std::vector<size_t>& candidates)
{
    for (size_t index : candidates) {
        if (pool.children[index].pending_prerequisites == 0 && !pool.children[index].started && !pool.children[index].skipped) {
            if (!pool.launch(index))
                fail("Failed to start process");
        }
    }
}

// What follows a script that ended: on success its dependents and sequence successors are counted
// down and those ready start. After a failure (when the run goes on) its dependents are skipped
// instead, and theirs as each one's count reaches 0, while every sequence successor met on the way
// is still counted down and may start. A walk with its own stack: dependency chains can be long.
void release_after(ChildPool& pool, size_t ended, bool success)
{
    std::vector<size_t> ready;
    std::vector<size_t> stack {ended};
    while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        for (size_t next : pool.children[at].waiters) {
            ScriptChild& waiting = pool.children[next];
            // A count of 0 means the entry was already released, and testing it first keeps the
            // unsigned count from wrapping. An entry with two prerequisites drops to 1 here and
            // goes on waiting.
            if (waiting.pending_prerequisites == 0 || --waiting.pending_prerequisites != 0)
                continue;
            if (success) {
                ready.push_back(next);
            } else {
                waiting.skipped = true;
                // A skipped entry gets no exit callback, so its own followers have to be handled
                // in this walk.
                stack.push_back(next);
            }
        }
        for (size_t next : pool.children[at].next_group) {
            // The outcome does not matter here: a sequence continues even after a failed or
            // skipped entry.
            if (pool.children[next].pending_prerequisites > 0 && --pool.children[next].pending_prerequisites == 0)
                ready.push_back(next);
        }
    }
    // Launching waits until the walk is over, when all counts are settled.
    start_ready(pool, ready);
}

// `failed_to_run` is tested first because such a child still has status 0, which would read as a
// clean exit.
bool succeeded(const ScriptChild& child)
{
    return !child.failed_to_run && WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
}

}

// Works in stages: walk the workspace and collect jobs, link them by dependency and by pre, main
// and post, then start the ready ones and let the pool's callbacks drive the rest. An errors-only
// return leaves the success path to Global::exit.
AnyErrorCode run_filtered_scripts(Command::Context& context)
{
    // 1. The script name and its pre and post names.
    if (context.positionals.empty())
        fail("No script name provided");
    // A single positional is the script itself; with more, the second is taken, so "run build"
    // gives "build".
    std::string name = context.positionals.size() == 1 ? context.positionals[0] : context.positionals[1];
    const std::string names[3] = { "pre" + name, name, "post" + name };

    auto top = top_level_directory();
    if (!top)
        return top.error();
    // --workspaces replaces the filters by "*", which selects through the same code path.
    install::WorkspaceFilter selector = install::WorkspaceFilter::init(context.workspaces ? std::vector<std::string> { "*" } : context.filters, *top);
    std::vector<std::string> patterns;
    auto root = find_workspace_patterns(patterns, *top);
    if (!root)
        return root.error();
    configure_env(*top);
    std::string inherited = inherited_path();

    std::vector<ScriptJob> jobs;
    auto walker = WorkspacePackageWalker::init(patterns, *root);
    while (auto manifest_path = walker.next()) {
        std::string dir = package_dir_of(*manifest_path);
        // --workspaces means the members only, so the root package is left out; with filters it
        // can still be selected.
        if (context.workspaces && dir == *root)
            continue;
        auto text = install::read_package_json_text(*manifest_path);
        std::optional<PackageManifest> manifest;
        if (text)
            manifest = scripts::parse_package_manifest(*manifest_path, *text);
        // A package that can't be read costs a warning, not the run.
        if (!manifest) {
            Output::write_str(false, markup("<r><yellow>warn<r><d>:<r> Failed to read package.json\n"));
            continue;
        }
        if (!manifest->has_scripts)
            continue;
        if (!selector.selects(dir, manifest->package.name))
            continue;
        std::string path_value = package_path_value(dir, inherited);
        // Jobs are pushed in the order pre, main, post with nothing between them; the linking of
        // neighbours further down depends on this.
        for (int k = 0; k < 3; ++k) {
            const RunCommand::Script* script = find_script(manifest->package.scripts, names[k]);
            if (!script) {
                // Pre and post scripts are optional. A missing main script is an error only under
                // --workspaces without --if-present; a filter just passes over such a package.
                if (k == 1 && context.workspaces && !context.if_present) {
                    std::string message = "Missing '" + name + "' script at '" + dir + "'";
                    fail("", message);
                }
                continue;
            }
            ScriptJob job;
            job.dependency_names = manifest->dependency_names;
            job.manifest_path = *manifest_path;
            job.owner_name = manifest->package.name;
            job.script_key = names[k];
            job.script_text = command_text(script->command, context.passthrough);
            job.dir = dir;
            job.path_value = path_value;
            jobs.push_back(std::move(job));
        }
    }
    Output::flush();

    // 7. Nothing to run.
    if (jobs.empty()) {
        // With --if-present, finding nothing to run counts as success.
        if (context.if_present)
            Global::exit(0);
        if (context.workspaces)
            fail("No workspace packages have script \"", name, "\"");
        fail("No packages matched the filter");
    }

    auto shell = locate_system_shell(inherited, *top);
    if (!shell)
        return missing_shell();

    ChildPool pool;
    pool.shell = *shell;
    // Sized once, before any launch. Indexes into jobs and children match from here on, and
    // references to children stay valid while callbacks run.
    pool.children.resize(jobs.size());
    std::map<std::string, std::vector<size_t>> by_name;
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto& child = pool.children[i];
        child.command = jobs[i].script_text;
        child.cwd = jobs[i].dir;
        child.path_value = jobs[i].path_value;
        // One name leads to all jobs of that package, up to three, so that dependents can wait for
        // each of them.
        by_name[jobs[i].owner_name].push_back(i);
    }
    // 12, 13. A package waits for the selected packages it depends on, unless they form a cycle.
    for (size_t x = 0; x < jobs.size(); ++x) {
        for (const std::string& dependency : jobs[x].dependency_names) {
            auto found = by_name.find(dependency);
            // A dependency that is not among the selected packages will not run here, so there is
            // nothing to wait for.
            if (found == by_name.end())
                continue;
            for (size_t y : found->second) {
                // The waiter entry and the count go up together and must stay equal. If package b
                // has two jobs and a depends on b, each job of a starts at 2. A name listed twice
                // counts twice on both sides, so the count still reaches 0.
                pool.children[y].waiters.push_back(x);
                ++pool.children[x].pending_prerequisites;
            }
        }
    }
    std::vector<uint8_t> seen(jobs.size(), 0);
    std::vector<uint8_t> on_stack(jobs.size(), 0);
    for (size_t p = 0; p < jobs.size(); ++p) {
        // One cycle drops all dependency links, not just those in the cycle, because entries in it
        // would wait for each other forever. This has to happen before the pre, main and post
        // links are added, which must survive.
        if (reaches_cycle(pool, seen, on_stack, p)) {
            for (auto& child : pool.children) {
                child.waiters.clear();
                child.pending_prerequisites = 0;
            }
            break;
        }
    }
    // 14. pre, main, post of one package in order.
    for (size_t k = 0; k + 1 < jobs.size(); ++k) {
        if (jobs[k].owner_name == jobs[k + 1].owner_name) {
            // Each job also waits for its left neighbour. With "prebuild" and "build" in one
            // package, "build" gets one more prerequisite and is skipped if "prebuild" fails.
            pool.children[k].waiters.push_back(k + 1);
            ++pool.children[k + 1].pending_prerequisites;
        }
    }

    // On a terminal one block per script, drawn again as things change; otherwise labelled lines.
    const bool block_form = Output::stdout_is_terminal();
    std::vector<scripts::BlockEntry> entries;
    if (block_form) {
        for (const ScriptJob& job : jobs)
            entries.push_back({ job.owner_name, job.script_key, job.script_text, {} });
    }
    // The limit on shown lines is 10 when the option was not given.
    StatusBlock block(pool, entries, context.elide_lines.value_or(10), Output::stdout_colors);
    bool changed = false;
    // Gives, for example, "web prebuild: " in front of each line of that script.
    const auto prefix = [&](size_t index) { return jobs[index].owner_name + " " + jobs[index].script_key + ": "; };
    // In block form the text is only stored and marked as changed, with stdout and stderr merged
    // in the order they are read. Otherwise each line goes at once to the stream it came from.
    pool.on_line = [&](size_t index, int stream, std::string_view line) {
        if (block_form) {
            entries[index].output.append(line);
            changed = true;
            return;
        }
        Output::write_str(stream == 0, prefix(index) + std::string(line));
    };
    // Called by the pool after the pipes have been drained, so what is left in `partial` is a last
    // line without its newline. It is written out before the status, which then starts on a line
    // of its own.
    pool.on_exit = [&](size_t index) {
        auto& child = pool.children[index];
        for (int stream = 0; stream < 2; ++stream) {
            if (!child.partial[stream].empty()) {
                pool.on_line(index, stream, child.partial[stream] + "\n");
                child.partial[stream].clear();
            }
        }
        if (!block_form) {
            std::string status = prefix(index);
            if (child.failed_to_run)
                status += "Exited with code 1";
            else if (WIFSIGNALED(child.status))
                status += "Signaled with code " + std::string(SignalCode::name(WTERMSIG(child.status)));
            else
                status += "Exited with code " + std::to_string(WEXITSTATUS(child.status));
            status += '\n';
            Output::write_str(true, status);
            Output::flush();
        }
        changed = true;
        // After an interrupt nothing is released, so the loop ends once the running children have.
        if (pool.aborted)
            return;
        // A failure stops the run unless --no-exit-on-error; then what depends on it is skipped.
        if (!succeeded(child) && !context.no_exit_on_error) {
            // Sends SIGINT to the children still running. Their own exits come back through this
            // callback and stop at the check above.
            pool.interrupt_all();
            return;
        }
        release_after(pool, index, succeeded(child));
    };
    if (block_form) {
        // Draws at most once per turn of the loop, however many lines arrived in it.
        pool.after_turn = [&] {
            if (changed)
                block.redraw(false);
            changed = false;
        };
    }

    std::vector<size_t> all(jobs.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // Offers every job; those with prerequisites are filtered out and start later from the exit
    // callback.
    start_ready(pool, all);
    if (block_form)
        block.redraw(false);
    scripts::install_interrupt_flag();
    pool.run();
    if (block_form)
        block.redraw(pool.aborted);
    Output::flush();
    // After a failure the code is that of the first failed child in job order, not of the one that
    // failed first in time.
    Global::exit(static_cast<uint32_t>(pool.exit_status()));
}


namespace {

// One command to run. Entries of a group are adjacent in the list, and the linking of pre, main
// and post relies on that.
struct ListEntry {
    // Shown in front of each output line. Pre and post scripts carry the label of their main
    // script.
    std::string label;
    std::string command;
    std::string cwd;
    std::string path_value;
    // Links the entries of one script into a chain and also picks the colour of their label.
    size_t group = 0;
};

// A selected package, held back until all are known so that they can be sorted before any entry is
// made.
struct ListedPackage {
    std::vector<RunCommand::Script> scripts;
    std::string label;
    std::string dir;
    std::string path_value;
};

// Matches "*" against any run of characters, including none, and everything else literally. It
// remembers the last star and, on a mismatch, lets it take one more character. For "a*c" and
// "abcc" the star first takes "b"; the "c" then matches at 2 but text remains, so the star grows
// to "bc" and the final "c" matches.
bool star_match(std::string_view pattern, std::string_view text)
{
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest, so "build*" accepts "build".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> matching_names(const std::vector<RunCommand::Script>& scripts, std::string_view pattern)
{
    std::vector<std::string> names;
    for (const auto& script : scripts) {
        if (star_match(pattern, script.name))
            names.push_back(script.name);
    }
    // Sorted by name, so the order of a pattern's scripts does not follow their order in
    // package.json.
    std::sort(names.begin(), names.end());
    return names;
}

// Adds the pre, main and post scripts that exist under one group number, then moves on to the next
// number. For "build" in "web" all of them are labelled "web:build". An empty label would leave
// ":build", which is why the calls for a single package set the label afterwards.
void add_package_script(std::vector<ListEntry>& entries, size_t& groups, std::string_view name,
    const std::vector<RunCommand::Script>& scripts, std::string_view dir, std::string_view path_value, std::string_view label)
{
    std::string full_label = std::string(label) + ":" + std::string(name);
    for (const std::string& key : { "pre" + std::string(name), std::string(name), "post" + std::string(name) }) {
        if (const RunCommand::Script* script = find_script(scripts, key))
            entries.push_back({ full_label, script->command, std::string(dir), std::string(path_value), groups });
    }
    ++groups;
}

// Decides by file extension alone whether this program runs the name itself. Loaders such as json
// or css do not count, so such a name is handed to the shell as a command.
bool runtime_runs(std::string_view name)
{
    using RunCommand::Loader;
    auto loader = RunCommand::loader_from_extension(RunCommand::path_extension(name));
    return loader && (*loader == Loader::jsx || *loader == Loader::js || *loader == Loader::ts || *loader == Loader::tsx
        || *loader == Loader::wasm || *loader == Loader::kivsh);
}

// Indexed by the group number modulo 6, which must stay equal to the number of colours; group 6 is
// cyan again.
constexpr std::string_view group_colours[] = { "<cyan>", "<yellow>", "<magenta>", "<green>", "<blue>", "<red>" };

// Pads the label to the common width before adding colour, so the escape codes do not disturb the
// alignment. With width 7, "lint" is followed by three spaces and then " | ". The colour setting
// is that of the stream the line goes to.
std::string label_prefix(const ListEntry& entry, size_t width, bool to_stdout)
{
    std::string padded = entry.label;
    if (padded.size() < width)
        padded.append(width - padded.size(), ' ');
    bool colours = to_stdout ? Output::stdout_colors : Output::stderr_colors;
    std::string text;
    if (colours)
        text += Output::pretty_fmt(group_colours[entry.group % 6], true);
    text += padded;
    if (colours)
        text += Output::pretty_fmt("<r>", true);
    text += " | ";
    return text;
}

// Skips `index` and, transitively, its own group successors; their sequential successors still run.

}

// Collects entries either from the selected workspace packages or from the current package alone,
// then links and runs them. Names that are no script can still be commands or files, but only in
// the second case.
AnyErrorCode run_script_list(Command::Context& context)
{
    if (context.parallel && context.sequential)
        fail("--parallel and --sequential cannot be used together");
    std::vector<std::string> names;
    for (size_t i = 0; i < context.positionals.size(); ++i) {
        // Only a leading "run" or "r" is the command word; in a later position it is a script
        // name.
        if (i == 0 && (context.positionals[0] == "run" || context.positionals[0] == "r"))
            continue;
        if (!context.positionals[i].empty())
            names.push_back(context.positionals[i]);
    }
    // A "--" left among the passed-through words only separates names.
    for (const auto& argument : context.passthrough) {
        if (!argument.empty() && argument != "--")
            names.push_back(argument);
    }
    if (names.empty())
        fail("--parallel/--sequential requires at least one script name");

    auto top = top_level_directory();
    if (!top)
        return top.error();
    configure_env(*top);
    std::string inherited = inherited_path();
    auto shell = locate_system_shell(inherited, *top);
    if (!shell)
        return missing_shell();

    std::vector<ListEntry> entries;
    size_t groups = 0;
    // A filter or --workspaces selects the workspace form; otherwise only the working directory's
    // package is used.
    if (!context.filters.empty() || context.workspaces) {
        install::WorkspaceFilter selector = install::WorkspaceFilter::init(context.workspaces ? std::vector<std::string> { "*" } : context.filters, *top);
        std::vector<std::string> patterns;
        auto root = find_workspace_patterns(patterns, *top);
        if (!root)
            return root.error();
        std::vector<ListedPackage> packages;
        auto walker = WorkspacePackageWalker::init(patterns, *root);
        while (auto manifest_path = walker.next()) {
            std::string dir = package_dir_of(*manifest_path);
            if (context.workspaces && dir == *root)
                continue;
            auto text = install::read_package_json_text(*manifest_path);
            if (!text)
                continue;
            auto manifest = scripts::parse_package_manifest(*manifest_path, *text);
            if (!manifest || !manifest->has_scripts || !selector.selects(dir, manifest->package.name))
                continue;
            ListedPackage package;
            package.scripts = manifest->package.scripts;
            package.dir = dir;
            package.path_value = package_path_value(dir, inherited);
            package.label = manifest->package.name;
            // A package without a name is labelled by its path below the root: /r/packages/a with
            // the root /r becomes "packages/a".
            if (package.label.empty()) {
                std::string_view relative = dir;
                if (relative.starts_with(*root)) {
                    relative.remove_prefix(root->size());
                    while (relative.starts_with("/"))
                        relative.remove_prefix(1);
                }
                package.label = std::string(relative);
            }
            packages.push_back(std::move(package));
        }
        // A fixed order by label, then directory, makes group numbers, colours and the
        // --sequential order independent of the directory walk.
        std::sort(packages.begin(), packages.end(), [](const ListedPackage& a, const ListedPackage& b) {
            return a.label != b.label ? a.label < b.label : a.dir < b.dir;
        });
        for (const ListedPackage& package : packages) {
            for (const std::string& name : names) {
                if (name.find('*') == std::string::npos) {
                    if (find_script(package.scripts, name)) {
                        add_package_script(entries, groups, name, package.scripts, package.dir, package.path_value, package.label);
                    } else if (context.workspaces && !context.if_present) {
                        // A plain name missing from one package ends the run only under
                        // --workspaces without --if-present. A pattern may match nothing in a
                        // package without an error.
                        fail("Missing \"", name, "\" script in package \"" + package.label + "\"");
                    }
                    continue;
                }
                for (const std::string& match : matching_names(package.scripts, name))
                    add_package_script(entries, groups, match, package.scripts, package.dir, package.path_value, package.label);
            }
        }
        if (entries.empty()) {
            if (context.if_present)
                Global::exit(0);
            if (context.workspaces)
                fail("No workspace packages have matching scripts");
            fail("No packages matched the filter");
        }
    } else {
        std::string path_value = package_path_value(*top, inherited);
        // Avoids a double slash when the working directory is the root.
        std::string manifest_path = *top == "/" ? "/package.json" : *top + "/package.json";
        std::optional<PackageManifest> manifest;
        struct stat status {};
        // Tells an unusable directory from a missing package.json. The latter is accepted, because
        // names may also be commands or files.
        if (stat(top->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            fail("Failed to read directory");
        if (auto text = install::read_package_json_text(manifest_path))
            manifest = scripts::parse_package_manifest(manifest_path, *text);
        bool has_scripts = manifest && manifest->has_scripts;
        // Gives the reference below a lasting empty list to bind to when there is no manifest or
        // no "scripts" object.
        static const std::vector<RunCommand::Script> no_scripts;
        const std::vector<RunCommand::Script>& scripts = has_scripts ? manifest->package.scripts : no_scripts;
        for (const std::string& name : names) {
            if (name.find('*') != std::string::npos) {
                if (!has_scripts)
                    fail("Cannot use glob pattern \"", name, "\" without package.json scripts");
                auto matches = matching_names(scripts, name);
                if (matches.empty())
                    fail("No scripts match pattern \"", name, "\"");
                for (const std::string& match : matches) {
                    size_t first = entries.size();
                    add_package_script(entries, groups, match, scripts, *top, path_value, "");
                    // Replaces the label on just the entries added for this name, from `first` on,
                    // so output shows "build" without a package part.
                    for (size_t k = first; k < entries.size(); ++k)
                        entries[k].label = match;
                }
                continue;
            }
            if (find_script(scripts, name)) {
                size_t first = entries.size();
                add_package_script(entries, groups, name, scripts, *top, path_value, "");
                for (size_t k = first; k < entries.size(); ++k)
                    entries[k].label = name;
                continue;
            }
            std::string command;
            // Empty names were dropped earlier, so `name[0]` exists. A word such as "tool" goes to
            // the shell and is found through the extended PATH, while "./x.ts" or "x.ts" is run by
            // this program.
            if (name[0] != '.' && name[0] != '/' && !runtime_runs(name)) {
                command = name;
            } else {
                // The path is quoted because it may contain spaces; if it is unknown, the plain
                // name "kiv" is looked up through PATH.
                auto self = self_exe_path();
                command = "\"" + std::string(self ? *self : std::string_view("kiv")) + "\" " + name;
            }
            // Each command forms a group of its own, with no pre or post scripts.
            entries.push_back({ name, command, *top, path_value, groups++ });
        }
    }
    if (entries.empty())
        fail("No scripts to run");

    // The longest label sets the column in which the separators line up.
    size_t width = 0;
    for (const ListEntry& entry : entries)
        width = std::max(width, entry.label.size());

    ChildPool pool;
    pool.shell = *shell;
    pool.children.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        pool.children[i].command = entries[i].command;
        pool.children[i].cwd = entries[i].cwd;
        pool.children[i].path_value = entries[i].path_value;
    }
    // Links: inside a group (pre, main, post) and, when sequential, from each group's last to the next's first.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        // Neighbours in a group become waiters, which a failure skips. Across groups a
        // --sequential link goes to `next_group`, which continues after a failure if the run does.
        // With groups 0, 0, 1 the second entry waits for the first and the third for the second;
        // in parallel the third starts at once.
        if (entries[i].group == entries[i + 1].group) {
            pool.children[i].waiters.push_back(i + 1);
            ++pool.children[i + 1].pending_prerequisites;
        } else if (context.sequential) {
            pool.children[i].next_group.push_back(i + 1);
            ++pool.children[i + 1].pending_prerequisites;
        }
    }

    pool.on_line = [&](size_t index, int stream, std::string_view line) {
        std::string text = label_prefix(entries[index], width, stream == 0);
        text += line;
        // The unfinished last line of a stream comes without a newline, and one is added so the
        // next label starts a new line.
        if (!line.ends_with('\n'))
            text += '\n';
        Output::write_str(stream == 0, text);
    };
    pool.on_exit = [&](size_t index) {
        auto& child = pool.children[index];
        for (int stream = 0; stream < 2; ++stream) {
            if (!child.partial[stream].empty()) {
                // Passed on as it is, since on_line supplies the newline.
                pool.on_line(index, stream, child.partial[stream]);
                child.partial[stream].clear();
            }
        }
        // Status lines go to stderr, so the prefix is built with that stream's colour setting.
        std::string status = label_prefix(entries[index], width, false);
        bool success = false;
        if (child.failed_to_run) {
            status += "Error";
        } else if (WIFSIGNALED(child.status)) {
            status += "Signaled: ";
            status += SignalCode::name(WTERMSIG(child.status));
        } else if (WEXITSTATUS(child.status) != 0) {
            status += "Exited with code " + std::to_string(WEXITSTATUS(child.status));
        } else {
            success = true;
            uint64_t ms = (child.end_ns - child.start_ns) / 1000000u;
            // Up to 1000 ms the time is shown in whole milliseconds, above that in seconds: 1500
            // ms reads "Done in 1.50s".
            if (ms <= 1000) {
                status += "Done in " + std::to_string(ms) + "ms";
            } else {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "Done in %.2fs", static_cast<double>(child.end_ns - child.start_ns) / 1e9);
                status += buffer;
            }
        }
        status += '\n';
        Output::write_str(false, status);
        Output::flush();
        if (pool.aborted)
            return;
        if (!success && !context.no_exit_on_error) {
            // The remaining children are interrupted, and since nothing is released, entries still
            // waiting do not start.
            pool.interrupt_all();
            return;
        }
        // A skipped entry counts as ended for its sequential successor.
        release_after(pool, index, success);
    };

    std::vector<size_t> all(entries.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // Starts every entry without a prerequisite: the first of each group in parallel, or only the
    // very first entry with --sequential.
    start_ready(pool, all);
    scripts::install_interrupt_flag();
    pool.run();
    Output::flush();
    Global::exit(static_cast<uint32_t>(pool.exit_status()));
}

}
