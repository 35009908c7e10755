#include "install/lockfile/migrate.h"

#include <chrono>
#include <fcntl.h>

#include "install/version_pins.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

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
    static constexpr Source sources[] = {{"package-lock.json", MigratedFrom::package_lock}, {"yarn.lock", MigratedFrom::yarn_lock},
        {"pnpm-lock.yaml", MigratedFrom::pnpm_lock}};
    MigrationResult result;
    for (const Source& source : sources) {
        const auto start = std::chrono::steady_clock::now();
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, join(directory, source.file));
        if (!text)
            continue;
        result.file_name = source.file;
        result.from = source.from;
        PlacedProject project;
        std::optional<std::string> failure;
        if (source.from == MigratedFrom::package_lock) {
            failure = import_package_lock(*text, project);
        } else if (source.from == MigratedFrom::yarn_lock) {
            Maybe<std::string> package_json = sys::read_file_at(AT_FDCWD, join(directory, "package.json"));
            failure = import_yarn_lock(*text, package_json ? std::string_view(*package_json) : std::string_view("{}"), project);
        } else {
            failure = import_pnpm_lock(*text, directory, project);
        }
        if (!failure) {
            // The foreign lockfiles leave the pins in package.json; kiv.lock records them.
            if (std::optional<VersionPins> pins = read_version_pins_at(join(directory, "package.json")))
                record_version_pins(*pins, project);
            failure = build_lockfile(project, lockfile);
        }
        if (failure) {
            result.state = MigrationResult::State::failed;
            result.error = std::move(*failure);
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
    return result;
}

} // namespace kiv::install
