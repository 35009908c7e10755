// `kiv update`: which dependencies move, their package.json ranges under --latest, and the versions
// the others keep; the install command resolves, installs and saves the lockfile from there.

#include "cli/update/update_command.h"

#include <algorithm>
#include <fcntl.h>

#include "cli/commands.h"
#include "cli/install_command.h"
#include "cli/outdated_command.h"
#include "cli/update/update_interactive.h"
#include "install/dependency.h"
#include "install/http_thread.h"
#include "install/installer/package_json_edit.h"
#include "install/lockfile/project_lockfile.h"
#include "install/manifest_loader.h"
#include "install/package_manager.h"
#include "install/task_scheduler.h"
#include "sys/argv.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/thread_pool.h"
#include "toolchain/logger.h"

namespace kiv::cli::UpdateCommand {

namespace {

// Does not return, so callers may use a result right after its check without an else branch.
[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), 1); }

// The registry package a specifier asks for ("npm:real@range" names another), or none for a
// specifier that is no registry range or tag.
std::optional<std::string> registry_package(const install::DeclaredDependency& dependency)
{
    // Only registry ranges and tags can be pointed at a latest version; the caller skips
    // dependencies of other kinds and leaves their text as it is.
    const install::DependencyVersionTag tag = install::infer_dependency_version_tag(dependency.declared);
    if (tag != install::DependencyVersionTag::npm && tag != install::DependencyVersionTag::dist_tag)
        return std::nullopt;
    return std::string(install::split_npm_alias(dependency.name, dependency.declared).package);
}

// An empty list of names means that every dependency moves.
bool moves(std::span<const std::string> names, std::string_view name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// package.json's ranges of the moving dependencies pointed at the registry's latest versions.
void rewrite_to_latest(const std::string& root, const std::string& package_json, std::string text,
    const std::vector<install::DeclaredDependency>& declared, std::span<const std::string> names, bool dry_run)
{
    logger::Log log;
    install::InstallArguments arguments;
    auto manager = install::PackageManager::init(arguments, install::Subcommand::update, log, root);
    if (!manager)
        fail(manager.error().message);
    install::TaskScheduler scheduler(ThreadPool::global(), install::HttpThread::get());
    install::ManifestLoader loader(**manager, scheduler, install::ManifestLoader::Settings {});
    // This pass requests each needed manifest before the next one asks for the first result, so
    // the loads can overlap. Both passes must use the same conditions, or the second would ask for
    // a package never requested.
    for (const install::DeclaredDependency& dependency : declared) {
        if (std::optional<std::string> package = registry_package(dependency); package && moves(names, dependency.name))
            loader.request(*package);
    }
    bool changed = false;
    for (const install::DeclaredDependency& dependency : declared) {
        std::optional<std::string> package = registry_package(dependency);
        if (!package || !moves(names, dependency.name))
            continue;
        const install::PackageManifest* manifest = loader.get(*package);
        // A manifest that cannot be had ends the command, whereas a package without a "latest" tag
        // is just skipped. Since the file is written once, after the loop, a failure here leaves
        // package.json unchanged.
        if (manifest == nullptr)
            fail("could not get " + *package + " from the registry: " + std::string(loader.failure(*package)));
        const install::ManifestVersion* latest = manifest->find_by_dist_tag("latest");
        if (latest == nullptr)
            continue;
        // The form of the declared range is kept: "^1.2.0" with 2.0.0 as latest becomes "^2.0.0".
        // If the range already reads that way, there is nothing to edit.
        const std::string range = install::range_with_new_version(dependency.declared, latest->text);
        if (range == dependency.declared)
            continue;
        if (dry_run) {
            Output::write_str(true, "→ Would update " + dependency.name + " from " + dependency.declared + " to " + range + " (" + dependency.group + ")\n");
            continue;
        }
        // Each edit works on the result of the one before, so `text` gathers all changes. The
        // group is passed along because the same name may stand in more than one of them.
        auto edited = install::set_json_member(text, package_json, dependency.group, dependency.name, install::json_string_literal(range));
        if (!edited)
            fail(edited.error());
        text = std::move(*edited);
        changed = true;
    }
    // A dry run ends the process here with code 0, before the write, so prepare() does not return
    // when both `latest` and `dry_run` are set.
    if (dry_run) {
        Output::write_str(true, "Dry run: nothing changed\n");
        Output::flush();
        Global::exit(0);
    }
    if (changed && !sys::write_file_at(AT_FDCWD, package_json, text))
        fail("could not write " + package_json);
}

} // namespace

// Checks the request, rewrites the ranges under `latest`, and returns the versions that
// dependencies outside `names` should keep. Failures end the process with code 1 instead of being
// returned.
std::unordered_map<std::string, std::string> prepare(const std::string& root, const std::string& package_json,
    std::span<const std::string> names, bool latest, bool dry_run)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_json);
    if (!text)
        fail("could not read " + package_json);
    auto declared = install::declared_dependencies(*text, package_json);
    if (!declared)
        fail(declared.error());
    // All names are checked before the registry is asked or the file is changed, so one misspelt
    // name stops the whole update.
    for (const std::string& name : names) {
        const bool found = std::any_of(declared->begin(), declared->end(), [&](const install::DeclaredDependency& d) { return d.name == name; });
        if (!found)
            fail("\"" + name + "\" is not a dependency in " + package_json);
    }
    // `text` is moved away here and must not be read below.
    if (latest)
        rewrite_to_latest(root, package_json, std::move(*text), *declared, names, dry_run);

    // Without names everything moves, so nothing is held back and the lockfile need not be loaded.
    if (names.empty())
        return {};
    return locked_versions(root, [&](std::string_view name) { return moves(names, name); });
}

// Maps names to locked versions for direct dependencies that `moves` rejects. With "react" as the
// only moving name, each other registry dependency is listed. The result is empty when no lockfile
// could be loaded, so then nothing is pinned.
std::unordered_map<std::string, std::string> locked_versions(const std::string& root, const std::function<bool(std::string_view)>& moves)
{
    std::unordered_map<std::string, std::string> kept;
    install::Lockfile lockfile;
    if (install::load_project_lockfile(root, lockfile).state != install::ProjectLockfileLoad::State::loaded)
        return kept;
    const std::string_view buffer = lockfile.buffer();
    const std::vector<uint32_t> members = OutdatedCommand::choose_workspaces(lockfile, true, {});
    OutdatedCommand::for_each_direct_dependency(lockfile, members, [&](uint32_t, uint32_t d, uint32_t package) {
        // Copied out of the lockfile's buffer, because the map outlives the local lockfile.
        const std::string name(lockfile.dependencies[d].name.slice(buffer));
        const install::Package& installed = lockfile.packages[package];
        // Only packages resolved from the registry have a version to keep; the tag is tested
        // before the npm member of the resolution value is read below.
        if (installed.resolution.tag != install::ResolutionTag::npm || moves(name))
            return;
        fmt::StringSink sink;
        installed.resolution.value.npm.version.display(buffer, sink);
        // emplace() leaves an existing entry alone, so if workspaces lock different versions of
        // one name, the first visited is kept.
        kept.emplace(name, std::move(sink.text));
    });
    return kept;
}

AnyErrorCode exec()
{
    // Help is looked for among all words before anything else, so `kiv update react --latest
    // --help` prints the text and changes nothing.
    for (std::string_view word : argv::init()) {
        if (word == "-h" || word == "--help") {
            Output::write_str(true, markup(R"(<b>Usage<r>: <b><green>kiv update<r> <cyan>[flags]<r> <blue>[\<name\> ...]<r>
  Update dependencies to the newest versions their package.json ranges allow.

<b>Flags<r>:
  <cyan>--latest<r>            Update to the latest versions, rewriting the ranges (keeping ^, ~ or exact)
  <cyan>-i, --interactive<r>   Choose the packages to update in the terminal
  <cyan>-r, --recursive<r>     With --interactive: every workspace
  <cyan>-F, --filter<r>        With --interactive: the workspaces whose names match
  <cyan>--dry-run<r>           Show what would change, change nothing

<b>Examples<r>:
  <b><green>kiv update<r>
  <b><green>kiv update<r> <blue>react<r> <cyan>--latest<r>
  <b><green>kiv update<r> <cyan>--interactive<r>
)", false));
            Output::flush();
            Global::exit(0);
        }
    }
    // Interactive mode takes over completely wherever its flag stands; prepare() is not called
    // from here.
    for (std::string_view word : argv::init()) {
        if (word == "-i" || word == "--interactive")
            return UpdateInteractiveCommand::exec();
    }
    // No value is returned after this call, so it must not come back.
    InstallCommand::exec(Command::Tag::update);
}

} // namespace kiv::cli::UpdateCommand
