/*
 * Writes a package's new version into the lockfiles of the project it belongs to.
 * record_package_version finds the project's top folder and expresses the package folder relative
 * to it; that path is the key for the npm files first and then for kiv's own lockfile.
 * edit_npm_lockfile answers in two ways: a returned text is a failure, while `changed` says that
 * the file was rewritten. The first failure ends the run, and files rewritten before it stay
 * rewritten and listed.
 */
#include "install/lockfile/lockfile_version.h"

#include <fcntl.h>
#include <filesystem>

#include "install/installer/package_json_edit.h"
#include "install/json_document.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/project_lockfile.h"
#include "install/package_json_cache.h"
#include "install/project_root.h"
#include "sys/file_helpers.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

// package-lock.json (or npm-shrinkwrap.json) in `top`: the root's "version" and the package's
// entry under "packages", where npm keeps them; a file that does not list the package stays.
std::string edit_npm_lockfile(const std::string& path, const std::string& relative, std::string_view version, bool& changed)
{
    // A failed read counts as nothing to do, so a project without this lockfile is no error.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (!text)
        return {};
    JsonParse parse = parse_json_value(*text);
    if (!parse.value || parse.value->kind != JsonValue::Kind::object)
        return path + " is not a lockfile npm would read: " + (parse.value ? std::string("not an object") : parse.error);
    JsonValue& root = *parse.value;
    auto set_version = [&](JsonValue& entry) {
        JsonValue* current = entry.member("version");
        // A matching version leaves `changed` alone, so a file that needs no edit is not printed
        // again; a "version" that is not a string is replaced.
        if (current != nullptr && current->kind == JsonValue::Kind::string && current->text == version)
            return;
        if (current != nullptr) {
            *current = json_string(std::string(version));
        } else {
            // npm puts a new "version" after "name".
            auto at = entry.members.begin();
            while (at != entry.members.end() && at->first != "name")
                ++at;
            // Members "name", "license" become "name", "version", "license"; without a "name" the
            // new member goes to the front.
            entry.members.emplace(at == entry.members.end() ? entry.members.begin() : at + 1, "version", json_string(std::string(version)));
        }
        changed = true;
    };
    // The root package has its version in two places, here and in its "packages" entry below; a
    // member such as "packages/a" has just the entry.
    if (relative.empty())
        set_version(root);
    if (JsonValue* packages = root.member("packages"); packages != nullptr && packages->kind == JsonValue::Kind::object) {
        if (JsonValue* entry = packages->member(relative); entry != nullptr && entry->kind == JsonValue::Kind::object)
            set_version(*entry);
    }
    if (!changed)
        return {};
    // Indentation and the final newline follow the old text, which keeps the difference to the old
    // file small.
    std::string printed = print_json_value(root, json_indentation_of(*text));
    if (text->ends_with('\n'))
        printed += '\n';
    if (!sys::write_file_at(AT_FDCWD, path, printed))
        return "could not write " + path;
    return {};
}

} // namespace

RecordedVersion record_package_version(std::string_view package_dir, std::string_view version)
{
    RecordedVersion result;
    // The project: the workspace that lists the package, else the package itself.
    PackageJsonCache cache;
    logger::Log log;
    std::string top(package_dir);
    // When no project is found, `top` stays the package's own folder and the package is treated as
    // the root.
    if (auto found = find_project_root(package_dir, Subcommand::pm, 1, cache, log))
        top = found->top_level_dir;
    // Works on the text of the paths alone, without following symlinks: "/p/packages/a" under "/p"
    // gives "packages/a", and equal folders give ".", which becomes the empty path of the root.
    std::string relative = std::filesystem::path(std::string(package_dir)).lexically_normal().lexically_relative(
        std::filesystem::path(top).lexically_normal()).generic_string();
    if (relative == ".")
        relative.clear();

    for (const char* name : {"package-lock.json", "npm-shrinkwrap.json"}) {
        bool changed = false;
        const std::string path = top + "/" + name;
        if (std::string failure = edit_npm_lockfile(path, relative, version, changed); !failure.empty()) {
            result.error = std::move(failure);
            return result;
        }
        if (changed)
            result.changed_files.push_back(path);
    }

    // kiv's own lockfile knows members by their folder; a migrated one is not ours to write.
    if (relative.empty())
        return result;
    Lockfile lockfile;
    const ProjectLockfileLoad load = load_project_lockfile(top, lockfile);
    if (load.state != ProjectLockfileLoad::State::loaded || load.migrated_from != MigratedFrom::none)
        return result;
    const std::string_view buffer = lockfile.buffer();
    for (const auto& [name_hash, path] : lockfile.workspace_paths) {
        if (path.slice(buffer) != relative)
            continue;
        // Parsing may add tags to the string pool that `buffer` views, so `buffer` must not be
        // used from here on; each way out of this branch leaves the loop.
        std::optional<semver::Version> parsed = pooled_version(lockfile, version);
        if (!parsed) {
            result.error = "\"" + std::string(version) + "\" is no version kiv.lock can record";
            return result;
        }
        // The member was found by its path, but versions are keyed by name hash; a member without
        // a recorded version gains one here.
        lockfile.workspace_versions[name_hash] = *parsed;
        // Saved in the form it was loaded from, so a text lockfile stays text and a binary one
        // binary.
        if (std::string failure = save_project_lockfile(top, lockfile, load.form); !failure.empty()) {
            result.error = std::move(failure);
            return result;
        }
        result.changed_files.push_back(top + "/" + load.file_name);
        break;
    }
    return result;
}

} // namespace kiv::install
