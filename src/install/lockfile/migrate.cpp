/*
 * Turns the first foreign lockfile it can read into a `Lockfile`. An importer for that format
 * fills a PlacedProject, package.json and the members' own package.json files add what they
 * declare, and build_lockfile makes the result. `failure` links these steps: once it is set, the
 * later ones are skipped and control reaches the block that fills in the error. A file that was
 * read but fails to import ends the search, so the next format is not tried in its place.
 */
#include "install/lockfile/migrate.h"

#include <chrono>
#include <fcntl.h>

#include "install/installer/package_fields.h"
#include "install/lockfile/pnpm_settings.h"
#include "install/version_pins.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// A lockfile that records no pins of its own takes package.json's (none included).
bool source_has_no_pins(const PlacedProject& project) { return project.overrides.empty() && project.catalogs.empty(); }

// An empty directory means the current one: "" and "yarn.lock" give "./yarn.lock".
std::string join(std::string_view directory, std::string_view name)
{
    std::string path(directory.empty() ? "." : directory);
    path += '/';
    path += name;
    return path;
}

} // namespace

MigrationResult migrate_lockfile(std::string_view directory, Lockfile& lockfile)
{
    struct Source {
        std::string_view file;
        MigratedFrom from;
    };
    // The order is the priority: a project with both package-lock.json and yarn.lock is migrated
    // from the first.
    static constexpr Source sources[] = {{"package-lock.json", MigratedFrom::package_lock}, {"yarn.lock", MigratedFrom::yarn_lock},
        {"pnpm-lock.yaml", MigratedFrom::pnpm_lock}};
    MigrationResult result;
    for (const Source& source : sources) {
        // Started anew for each candidate, so the reported time covers the file used, from its
        // reading to the built lockfile.
        const auto start = std::chrono::steady_clock::now();
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, join(directory, source.file));
        if (!text)
            continue;
        result.file_name = source.file;
        result.from = source.from;
        PlacedProject project;
        std::optional<std::string> failure;
        // package.json as the lockfile is built from it; pnpm's settings moved in after a pnpm import.
        Maybe<std::string> package_json = sys::read_file_at(AT_FDCWD, join(directory, "package.json"));
        std::optional<std::string> updated_package_json;
        if (source.from == MigratedFrom::package_lock) {
            failure = import_package_lock(*text, project);
        } else if (source.from == MigratedFrom::yarn_lock) {
            Maybe<std::string> package_json = sys::read_file_at(AT_FDCWD, join(directory, "package.json"));
            // An unreadable package.json is passed as an empty object, so the import still runs.
            failure = import_yarn_lock(*text, package_json ? std::string_view(*package_json) : std::string_view("{}"), project);
        } else {
            std::unordered_map<std::string, std::string> patch_versions;
            // The import has to come before move_pnpm_settings, which takes the `patch_versions`
            // map handed to it here.
            failure = import_pnpm_lock(*text, directory, project, &patch_versions);
            if (!failure && package_json) {
                Maybe<std::string> workspace_yaml = sys::read_file_at(AT_FDCWD, join(directory, "pnpm-workspace.yaml"));
                // The new text is only held in memory at this point and reaches the disk after
                // build_lockfile succeeds, so a failed migration leaves package.json as it was.
                updated_package_json = move_pnpm_settings(*package_json,
                    workspace_yaml ? std::optional<std::string_view>(*workspace_yaml) : std::nullopt, patch_versions);
            }
        }
        if (!failure && package_json) {
            // The foreign lockfiles leave the pins and the patches in package.json; kiv.lock
            // records them.
            const std::string_view current = updated_package_json ? std::string_view(*updated_package_json) : std::string_view(*package_json);
            const std::string path = join(directory, "package.json");
            std::vector<PlacedDependency> groups;
            IdealTree::RootDependencies root;
            // When the groups cannot be read, `root` stays empty and the pins are read without any
            // root dependencies.
            if (read_package_json_groups(current, nullptr, groups)) {
                for (PlacedDependency& dependency : groups)
                    root.dependencies.emplace_back(std::move(dependency.name), std::move(dependency.literal));
            }
            const logger::Source source(path, "file", current);
            const VersionPins pins = read_version_pins(source, root, nullptr);
            // Pins found in package.json are recorded even if the lockfile brought its own. If
            // package.json has none, the imported ones stay: with one override in the lockfile and
            // no pins here, all three conditions are false and that override is kept.
            if (!pins.overrides.empty() || !pins.catalogs.empty() || source_has_no_pins(project))
                record_version_pins(pins, project);
            PackageFields fields = read_package_fields(current, path);
            // Both fields replace whatever the importer put there, and must be set before
            // build_lockfile reads the project.
            project.patched_dependencies = std::move(fields.patched);
            project.trusted_dependencies = std::move(fields.trusted);
        }
        // A member's executables as its own package.json declares them (yarn's and pnpm's
        // lockfiles do not say).
        if (!failure) {
            for (PlacedWorkspace& workspace : project.workspaces) {
                const std::string path = join(directory, workspace.path + "/package.json");
                // A member whose package.json cannot be read keeps the executables the import gave
                // it.
                if (Maybe<std::string> member = sys::read_file_at(AT_FDCWD, path))
                    workspace.bin = read_package_fields(*member, path).bin;
            }
            // Comes last because it reads the whole project: pins, patches and members'
            // executables added after it would not reach the lockfile.
            failure = build_lockfile(project, lockfile);
        }
        // The import succeeded: package.json takes pnpm's settings (a failure to write leaves it).
        if (!failure && updated_package_json)
            (void)sys::write_file_at(AT_FDCWD, join(directory, "package.json"), *updated_package_json);
        // Reached by a failed import and a failed build alike.
        if (failure) {
            result.state = MigrationResult::State::failed;
            result.error = std::move(*failure);
            // Some error texts double as codes that select an explanation for `messages`; for
            // other errors `messages` is not set here. The first two must match whole, while the
            // YAML one is matched by its start, so details may follow it.
            if (result.error == "NPMLockfileVersionMismatch")
                result.messages = "error: Please upgrade package-lock.json to lockfileVersion 2 or 3\n\nRun 'npm i --lockfile-version 3 "
                                  "--frozen-lockfile' to upgrade your lockfile without changing dependencies.\n";
            else if (result.error == "PnpmLockfileTooOld")
                result.messages = "warning: pnpm-lock.yaml version is too old (< v7)\n\nPlease upgrade using 'pnpm install "
                                  "--lockfile-only' first, then try again.\n";
            else if (result.error.starts_with("YamlParseError"))
                result.messages = "warn: Failed to parse pnpm-lock.yaml.\n";
            return result;
        }
        result.state = MigrationResult::State::loaded;
        result.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
    // None of the files could be read, so `result` goes back with its initial values, which is how
    // a caller tells this from a failure.
    return result;
}

} // namespace kiv::install
