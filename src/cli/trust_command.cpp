// `kiv pm trust <names>|--all`, `kiv pm untrusted` and `kiv pm default-trusted`: the installed
// packages whose lifecycle scripts an install blocked, running the chosen ones now and recording
// them in package.json's "trustedDependencies" and in the lockfile.

#include "cli/trust_command.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.h"
#include "install/installer/install_plan.h"
#include "install/installer/installer.h"
#include "install/installer/lifecycle_scripts.h"
#include "install/installer/package_fields.h"
#include "install/installer/package_json_edit.h"
#include "install/lockfile/install_lockfile.h"
#include "install/lockfile/project_lockfile.h"
#include "install/name_hash.h"
#include "startup/crash_report.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"

namespace kiv::cli::trust {

namespace {

// Takes fixed markup only. Callers append names, versions and paths outside the call, so a "<" in
// such data is never read as a style tag. Whether colours appear follows the stdout setting for
// every use.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// One installed copy of a package, not one name: a package installed at two paths gives two
// candidates, each with its own folder and depth. Only run sets selected; the listing leaves it
// false.
struct Candidate {
    std::string name;
    std::string version;
    std::string folder; // relative to the project
    // Pairs of script name and command, in the order of install::script_names. Never empty in a
    // candidate that untrusted_candidates returns.
    std::vector<std::pair<std::string, std::string>> scripts;
    size_t depth = 0;
    bool selected = false;
};

// Gives nullopt when package.json can't be read, so an unreadable file doesn't stop the caller
// here.
std::optional<std::vector<std::string>> root_trusted(const std::string& root)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/package.json");
    if (!text)
        return std::nullopt;
    return install::read_package_fields(*text, root + "/package.json").trusted;
}

// The installed packages the project does not trust that have lifecycle scripts, deepest first.
std::vector<Candidate> untrusted_candidates(const std::string& root, install::Lockfile& lockfile, install::ProjectLockfileLoad& load)
{
    // Both references are outputs as well: run later changes this same lockfile and passes load to
    // save_form_after, so they must outlive the call.
    load = install::load_project_lockfile(root, lockfile);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, error_line("Error loading lockfile: " + load.error), 1);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, error_line("Lockfile not found"), 1);
    auto plan = install::plan_from_lockfile(lockfile);
    // The code below dereferences plan with no further check, so it relies on exit_with not
    // returning.
    if (!plan)
        exit_with(false, error_line(plan.error()), 1);
    const std::optional<std::vector<std::string>> trusted = root_trusted(root);
    std::vector<Candidate> out;
    for (const install::PlannedPackage& package : plan->packages) {
        // Packages with a link target are left out along with the trusted ones.
        if (!package.link_target.empty() || install::is_trusted_package(package.package_name, trusted))
            continue;
        const std::string folder = root + "/" + package.path;
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, folder + "/package.json");
        // A package in the plan whose package.json can't be read at its path is passed over
        // silently, so it is neither listed nor selectable.
        if (!text)
            continue;
        const install::PackageFields fields = install::read_package_fields(*text, folder + "/package.json");
        Candidate candidate;
        // The same index reads the command and its name, so the bound must fit both arrays and
        // their orders must agree.
        for (size_t i = 0; i < 3; i++) {
            if (!fields.scripts[i].empty())
                candidate.scripts.emplace_back(install::script_names[i], fields.scripts[i]);
        }
        if (candidate.scripts.empty())
            continue;
        candidate.name = package.package_name;
        candidate.version = package.version;
        candidate.folder = package.path;
        // Depth is how often "node_modules" occurs in the path: "node_modules/a" gives 1 and
        // "node_modules/a/node_modules/b" gives 2. Searching on from at + 1 moves past the match
        // just counted.
        for (size_t at = package.path.find("node_modules"); at != std::string::npos; at = package.path.find("node_modules", at + 1))
            candidate.depth++;
        out.push_back(std::move(candidate));
    }
    // Deeper packages first: what a package needs has its scripts run before it.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.depth > b.depth; });
    // The sort is stable, so packages of equal depth keep the plan's order. The listing, the
    // script jobs and the final report all follow this order.
    return out;
}

std::string elapsed_since(std::chrono::steady_clock::time_point start)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    // Exactly 1500 ms still prints as "[1500.00ms]", while 2340 ms prints as "[2.34s]".
    if (ms > 1500)
        std::snprintf(text, sizeof text, "[%.2fs]", ms / 1000);
    else
        std::snprintf(text, sizeof text, "[%.2fms]", ms);
    return styled("<d>") + text + styled("<r>");
}

} // namespace

void print_default_trusted()
{
    const auto list = install::default_trusted_packages();
    std::string out = "Default trusted dependencies (" + std::to_string(list.size()) + "):\n";
    for (std::string_view name : list)
        out += " " + styled("<d>-<r>") + " " + std::string(name) + "\n";
    Output::write_str(true, out);
    Output::flush();
}

void print_untrusted(const std::string& root)
{
    Output::write_str(false, styled("<b>kiv pm untrusted <r><d>v") + std::string(crash_handler::product_version) + styled("<r>") + "\n\n");
    install::Lockfile lockfile;
    install::ProjectLockfileLoad load;
    // This command only reads: lockfile and load are needed for the call and then dropped, and
    // nothing is saved.
    const std::vector<Candidate> candidates = untrusted_candidates(root, lockfile, load);
    if (candidates.empty()) {
        Output::write_str(true, "Found 0 untrusted dependencies with scripts.\n");
        Output::flush();
        return;
    }
    std::string out;
    for (const Candidate& candidate : candidates) {
        out += "./" + candidate.folder + " " + styled("<d>") + "@" + candidate.version + styled("<r>") + "\n";
        for (const auto& [event, command] : candidate.scripts)
            out += styled(" <d>»<r> ") + "[" + event + "]: " + command + "\n";
        out += "\n";
    }
    out += "These dependencies had their lifecycle scripts blocked during install.\n\n";
    out += "If you trust them and wish to run their scripts, use " + styled("<b>kiv pm trust<r>") + ".\n";
    Output::write_str(true, out);
    Output::flush();
}

// Scripts run first, then package.json is rewritten, then the lockfile. Errors reading or writing
// package.json are returned to the caller, while the other failures end the process here. 0 means
// all three steps succeeded.
AnyErrorCode run(const std::string& root, std::span<const std::string> arguments)
{
    // Taken before the lockfile is loaded, so the time reported at the end covers the whole
    // command and not just the scripts.
    const auto started = std::chrono::steady_clock::now();
    Output::write_str(false, styled("<b>kiv pm trust <r><d>v") + std::string(crash_handler::product_version_full) + styled("<r>") + "\n");
    Output::flush();
    if (arguments.empty())
        exit_with(false, error_line("expected package names(s) or --all"), 1);
    bool all = false;
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        // Other arguments starting with "-" are ignored, as are empty ones. If nothing else was
        // given, names stays empty and the command ends at the "0 scripts ran" error.
        if (argument == "-a" || argument == "--all")
            all = true;
        else if (!argument.empty() && !argument.starts_with("-"))
            names.push_back(argument);
    }
    install::Lockfile lockfile;
    install::ProjectLockfileLoad load;
    std::vector<Candidate> candidates = untrusted_candidates(root, lockfile, load);
    std::vector<std::string> selected;
    for (Candidate& candidate : candidates) {
        // Names must match exactly, and one name selects each installed copy of that package. With
        // --all the names no longer matter.
        candidate.selected = all || std::find(names.begin(), names.end(), candidate.name) != names.end();
        // Copies share a name, so it is kept once here although each copy gets its own job. Two
        // copies of "a" give two jobs but one entry in selected.
        if (candidate.selected && std::find(selected.begin(), selected.end(), candidate.name) == selected.end())
            selected.push_back(candidate.name);
    }
    // Reached only when nothing matched; a name that matches nothing is not reported if another
    // one did. Exiting here leaves package.json and the lockfile untouched.
    if (selected.empty()) {
        Output::write_str(true, "\n");
        std::string text;
        if (all) {
            text = error_line("0 scripts ran. This means all dependencies are already trusted or none have scripts.");
        } else {
            text = error_line("0 scripts ran. The following packages are already trusted, don't have scripts to run, or don't exist:") + "\n";
            for (const std::string& name : names)
                text += " " + markup("<d>-<r>") + " " + name + "\n";
        }
        exit_with(false, text, 1);
    }

    // Run the chosen packages' scripts, deepest first, as an install would have.
    std::vector<install::ScriptJob> jobs;
    for (const Candidate& candidate : candidates) {
        if (!candidate.selected)
            continue;
        // The indices in job.after refer to jobs, not candidates, so unselected packages leave no
        // gaps. They are filled before the push, so a job never lists itself: the third job gets 0
        // and 1.
        install::ScriptJob job;
        job.package_name = candidate.name;
        job.version = candidate.version;
        job.folder = root + "/" + candidate.folder;
        job.scripts = candidate.scripts;
        // Each depth waits for the deeper ones.
        for (uint32_t earlier = 0; earlier < jobs.size(); earlier++)
            job.after.push_back(earlier);
        jobs.push_back(std::move(job));
    }
    install::ScriptSettings settings;
    settings.root = root;
    settings.user_agent = "kiv/" + std::string(crash_handler::product_version);
    const install::ScriptOutcome outcome = install::run_lifecycle_scripts(jobs, settings);
    // Neither file has been written yet, so a failed script leaves its package unrecorded as
    // trusted.
    if (!outcome.failure.empty()) {
        Output::write_str(false, outcome.failure);
        Output::flush();
        // A failure that carries exit code 0 still exits with 1, so the caller never sees it as
        // success.
        Global::exit(static_cast<uint32_t>(outcome.exit_code == 0 ? 1 : outcome.exit_code));
    }

    // The report is only collected here and is written after both files are saved, so a failed
    // save prints no success lines.
    std::string out = "\n";
    size_t scripts_run = 0, packages_run = 0, blocked = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.selected) {
            out += styled("<green>✓<r> ") + candidate.name + styled("<d>@") + candidate.version + styled("<r>") + "\n";
            scripts_run += candidate.scripts.size();
            packages_run++;
        } else {
            out += styled("<yellow>»<r> ") + candidate.name + styled("<d>@") + candidate.version + styled(" (blocked)<r>") + "\n";
            blocked++;
        }
    }

    // package.json: the chosen names join "trustedDependencies", sorted, each once.
    const std::string package_json = root + "/package.json";
    // Read only after the scripts have finished, so the edit starts from the file as they left it.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_json);
    if (!text)
        return AnyError::from_errno(text.error().errnum);
    // Starts from the names already listed, or from none if there is no list, so earlier entries
    // are kept.
    std::vector<std::string> trusted = root_trusted(root).value_or(std::vector<std::string> {});
    for (const std::string& name : selected) {
        if (std::find(trusted.begin(), trusted.end(), name) == trusted.end())
            trusted.push_back(name);
    }
    std::sort(trusted.begin(), trusted.end());
    std::string array = "[";
    for (size_t i = 0; i < trusted.size(); i++) {
        // Builds the JSON array as text: with "b" already listed and "a" chosen, the result is
        // ["a", "b"].
        array += i == 0 ? "\"" : ", \"";
        array += trusted[i];
        array += "\"";
    }
    array += "]";
    auto edited = install::set_package_member(*text, package_json, "trustedDependencies", array);
    if (!edited)
        exit_with(false, error_line("failed to parse package.json: " + edited.error()), 1);
    {
        // Opened without O_CREAT, so a package.json that has vanished since it was read is an
        // error and is not created anew.
        const int fd = ::open(package_json.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, edited->data(), edited->size()) == static_cast<ssize_t>(edited->size());
        // Saved before close, which may itself change errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return AnyError::from_errno(error);
    }
    // The lockfile records the same set.
    auto& recorded = lockfile.trusted_dependencies.emplace();
    for (const std::string& name : trusted)
        recorded.emplace(static_cast<uint32_t>(install::package_name_hash(name)), name);
    if (std::string failure = install::save_project_lockfile(root, lockfile, install::save_form_after(load)); !failure.empty())
        exit_with(false, error_line(failure), 1);

    // Both counts are at least 1 here, since selected is not empty and each candidate has a
    // script, so "> 1" is enough to choose the plural.
    out += "\n " + styled("<green>") + std::to_string(scripts_run) + styled("<r>") + " script" + (scripts_run > 1 ? "s" : "") + " ran across "
        + std::to_string(packages_run) + " package" + (packages_run > 1 ? "s" : "") + " " + elapsed_since(started) + "\n";
    if (blocked > 0)
        out += "\n " + styled("<yellow>") + std::to_string(blocked) + styled("<r>") + " package" + (blocked != 1 ? "s" : "") + " with blocked scripts\n";
    Output::write_str(true, out);
    Output::flush();
    return 0;
}

} // namespace kiv::cli::trust
