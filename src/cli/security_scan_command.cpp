/*
 * Turns an install plan into the list a security scanner reads, runs the scanner over it and
 * decides from the advisories how the command ends. Both entry points take the same steps: read
 * the configured scanner, locate it, build the list with packages_of, then scan. before_install is
 * handed its plan and a callback that undoes the command's changes, and it can let the install go
 * on. pm_scan makes its plan from the lockfile and ends the process with code 0 or 1.
 */
#include "cli/security_scan_command.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/config/kivfig.h"
#include "install/json_document.h"
#include "install/lockfile.h"
#include "install/lockfile/install_lockfile.h"
#include "install/lockfile/project_lockfile.h"
#include "install/tarball_download.h"
#include "sys/build_facts.h"
#include "sys/file_helpers.h"
#include "sys/output.h"
#include "sys/process_facts.h"

namespace kiv::cli::security_scan {

namespace {

// The configured scanner, kivfig.toml read first when no command has read it.
std::optional<std::string> configured_scanner(Command::Tag tag, std::string_view project_root)
{
    // An existing context is reused together with its loaded flags. One is created for the tag
    // when there is none, and a failed creation leaves the pointer null for the check below.
    Command::Context* context = Command::context_ptr.load();
    if (context == nullptr) {
        if (auto created = Command::create_context(tag))
            context = *created;
    }
    // Counts as no scanner configured: before_install then returns at once, and pm_scan prints its
    // setup help.
    if (context == nullptr || context->install == nullptr)
        return std::nullopt;
    // A file that was loaded, or already tried, is not read a second time.
    if (!context->config_loaded && !context->config_tried) {
        if (AnyErrorCode error = Kivfig::load_file(tag, true, Kivfig::join_path(project_root, "kivfig.toml"), *context))
            Kivfig::fail(Kivfig::log(), error);
    }
    return context->install->security_scanner;
}

// Gives run_scanner the path of the running executable. When that path is unknown the caller gets
// an error text like that of a failed scan, so it has one failure to handle.
std::expected<install::ScanReport, std::string> scan(std::string_view project_root, const install::ScannerLocation& scanner,
    const std::vector<install::ScanPackage>& packages)
{
    auto executable = self_exe_path();
    if (!executable)
        return std::unexpected(std::string("Security scanner failed: the path of kiv itself is unknown"));
    // Buffered text is written out first, so that it does not wait in the buffer while the scanner
    // runs.
    Output::flush();
    return install::run_scanner(*executable, project_root, scanner, packages);
}

// y or yes on a terminal.
bool confirmed()
{
    Output::write_str(false, markup("<r><yellow>Security warnings found.<r> Continue anyway? [y/N] "));
    Output::flush();
    char line[64] = {};
    // End of input or a read error counts as a refusal.
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    std::string_view answer(line);
    // fgets keeps the line end, so "y \r\n" is cut back to "y". Leading blanks stay, which makes "
    // y" a refusal.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
        answer.remove_suffix(1);
    return answer == "y" || answer == "Y" || answer == "yes";
}

} // namespace

// Works in passes over the plan: the declared ranges by name, a parent index for each package, the
// range each is asked for with, and last one ScanPackage for each entry without a link target, in
// plan order.
std::vector<install::ScanPackage> packages_of(const install::InstallPlan& plan, std::string_view project_root)
{
    // The ranges the root package.json asks with, for the direct dependencies.
    std::vector<std::pair<std::string, std::string>> declared;
    // A package.json that cannot be read or parsed is no error here: `declared` stays empty and
    // direct dependencies keep the range found in the plan.
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, std::string(project_root) + "/package.json")) {
        install::JsonParse parsed = install::parse_json_value(*text);
        if (parsed.value) {
            // The group order counts. Matches in `declared` overwrite one another further down, so
            // a name listed in several groups ends with the range of the last group.
            for (const char* group : {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"}) {
                if (const install::JsonValue* list = parsed.value->member(group)) {
                    for (const auto& [name, value] : list->members)
                        if (value.kind == install::JsonValue::Kind::string)
                            declared.emplace_back(name, value.text);
                }
            }
        }
    }
    // The path to each package: breadth first from the direct dependencies, the first found kept;
    // then from the workspace members and linked folders the root does not depend on, whose own
    // dependencies the path starts with the member's name.
    const size_t count = plan.packages.size();
    // -2 means not reached, -1 a starting point, and 0 or more the index of the package that
    // brings this one. The signed 64-bit type holds every uint32_t index beside the two markers.
    std::vector<int64_t> parent(count, -2);
    std::deque<uint32_t> queue;
    for (const auto& [name, index] : plan.direct) {
        if (index < count && parent[index] == -2) {
            parent[index] = -1;
            queue.push_back(index);
        }
    }
    // Runs after the direct dependencies are queued, so those are expanded first and keep their
    // claim on shared packages.
    for (uint32_t index = 0; index < count; index++) {
        if (!plan.packages[index].link_target.empty() && parent[index] == -2) {
            parent[index] = -1;
            queue.push_back(index);
        }
    }
    // A parent is set once, when a package is first reached, which also ends cycles. If direct
    // package 0 depends on 1 and 2, and 1 depends on 2 as well, the parents are -1, 0, 0 and the
    // path to 2 is just package 0.
    while (!queue.empty()) {
        const uint32_t at = queue.front();
        queue.pop_front();
        for (uint32_t next : plan.packages[at].dependencies) {
            if (next < count && parent[next] == -2) {
                parent[next] = at;
                queue.push_back(next);
            }
        }
    }
    // The range each package is asked for with: the last dependency in plan order that brings it.
    std::vector<std::string> requested(count);
    for (const install::PlannedPackage& planned : plan.packages) {
        // Dependencies and specifiers are matched by position, and the loop stops at the end of
        // the shorter list.
        for (size_t d = 0; d < planned.dependencies.size() && d < planned.dependency_specifiers.size(); d++)
            if (planned.dependencies[d] < count)
                requested[planned.dependencies[d]] = planned.dependency_specifiers[d];
    }
    std::vector<install::ScanPackage> packages;
    for (size_t i = 0; i < count; i++) {
        const install::PlannedPackage& planned = plan.packages[i];
        // Workspace members and folders are the project's own code.
        if (!planned.link_target.empty())
            continue;
        install::ScanPackage package;
        package.name = planned.package_name;
        package.version = planned.version;
        package.tarball = planned.tarball_url;
        package.requested_range = requested[i];
        // For a direct dependency the root's own range replaces the one from the plan. The match
        // is made on `name`, while the scanner is told `package_name`.
        if (parent[i] == -1) {
            for (const auto& [name, range] : declared)
                if (name == planned.name)
                    package.requested_range = range;
        }
        // Climbs to the starting point and inserts at the front, so the path reads from the top
        // down. With parent[5] = 2, parent[2] = 0 and parent[0] = -1, package 5 gets the names of
        // 0 and 2. A direct dependency gets an empty path.
        for (int64_t at = parent[i]; at >= 0; at = parent[size_t(at)])
            package.via.insert(package.via.begin(), plan.packages[size_t(at)].package_name);
        packages.push_back(std::move(package));
    }
    return packages;
}

void before_install(std::string_view project_root, const install::InstallPlan& plan, const std::vector<std::string>& adding,
    void (*abandon)(void*), void* context)
{
    const std::optional<std::string> configured = configured_scanner(Command::Tag::install, project_root);
    if (!configured)
        return;
    // The callback has to run before exit_with, since nothing after that call is reached. The code
    // below relies on this too: it reads `located` and `report` right after their error checks.
    auto stop = [&](std::string text) {
        abandon(context);
        exit_with(false, text, 1);
    };
    auto located = install::locate_scanner(project_root, *configured);
    if (!located)
        stop(error_line(located.error()));
    if (located->not_installed) {
        // The scanner cannot look at the install that brings it; that install is the user's own act.
        if (std::find(adding.begin(), adding.end(), *configured) != adding.end()) {
            Output::write_str(false, markup("<r><yellow>warn<r><d>:<r> ") + "the security scanner '" + *configured
                    + "' is installed by this command, which it therefore does not scan\n");
            return;
        }
        stop(error_line(install::scanner_not_installed_text(*configured)));
    }
    const std::vector<install::ScanPackage> packages = packages_of(plan, project_root);
    // With nothing but linked folders in the plan the scanner is not started.
    if (packages.empty())
        return;
    auto report = scan(project_root, *located, packages);
    if (!report)
        stop(error_line(report.error()));
    if (report->advisories.empty())
        return;
    // The advisories go to stdout and are flushed before the error or the question appears on
    // stderr.
    Output::write_str(true, "\n" + install::advisories_text(*report, packages, Output::stdout_colors) + "\n");
    Output::flush();
    // Tested before the question is asked, so a single fatal advisory among warnings cannot be
    // confirmed away.
    if (report->fatal_count() > 0)
        stop(error_line("Installation aborted due to fatal security advisories"));
    // The answer is read from descriptor 0 and the question is written to 2, so both must be
    // terminals; stdout may be piped.
    if (!::isatty(0) || !::isatty(2))
        stop(error_line("Installation stopped due to security warnings: run it in a terminal to confirm them"));
    if (!confirmed())
        stop(error_line("Installation cancelled due to security warnings"));
}

// Asks no questions: warnings and fatal advisories alike give exit code 1, as do a missing
// scanner, a lockfile that cannot be used and a failed scan. Code 0 is left for a report without
// advisories.
void pm_scan(std::string_view project_root)
{
    const std::optional<std::string> configured = configured_scanner(Command::Tag::pm, project_root);
    if (!configured) {
        Output::write_str(false, error_line("no security scanner configured"));
        std::string help = "\nTo use 'kiv pm scan', configure a security scanner in kivfig.toml:\n  [install.security]\n  scanner = \"";
        help += markup("<cyan>package_name<r>", false);
        help += "\"\n\nSecurity scanners can be npm packages that export a scanner object.\n";
        exit_with(true, help, 1);
    }
    Output::write_str(false, markup("<r><b>kiv pm scan <r><d>v") + std::string(build_facts::version) + markup("<r>") + "\n");
    Output::flush();
    install::Lockfile lockfile;
    const install::ProjectLockfileLoad load = install::load_project_lockfile(project_root, lockfile);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, error_line("Lockfile not found. Run 'kiv install' first to generate a lockfile."), 1);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, error_line("Error loading lockfile: " + load.error), 1);
    // A lockfile that loads can still fail to give a plan; the user sees that under the same
    // heading as a load error.
    auto plan = install::plan_from_lockfile(lockfile);
    if (!plan)
        exit_with(false, error_line("Error loading lockfile: " + plan.error()), 1);
    auto located = install::locate_scanner(project_root, *configured);
    if (!located)
        exit_with(false, error_line(located.error()), 1);
    if (located->not_installed)
        exit_with(false, error_line(install::scanner_not_installed_text(*configured)), 1);
    const std::vector<install::ScanPackage> packages = packages_of(*plan, project_root);
    auto report = scan(project_root, *located, packages);
    if (!report)
        exit_with(false, error_line("Could not perform security scan (" + report.error() + ")"), 1);
    if (!report->advisories.empty())
        exit_with(true, install::advisories_text(*report, packages, Output::stdout_colors), 1);
    exit_with(true, markup("<r><green>No advisories found<r>", false) + "\n", 0);
}

} // namespace kiv::cli::security_scan
