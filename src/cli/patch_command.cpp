/*
 * Readies an installed package for editing, and later turns the edits into a recorded patch. exec
 * reads the command line, finds the package directory and hands over to prepare or commit, neither
 * of which returns. Both locate the folder through package_folder and take its name and version
 * through folder_package. prepare has to run before any edit, because it breaks the hard links to
 * the cache: commit compares the folder with the cached package, and an edit made through such a
 * link would change both sides alike. commit then writes the patch file, edits package.json and
 * starts an install, in that order.
 */
#include "sys/syscalls.h"
#include "cli/patch_command.h"

#include "install/lockfile/package_folder_lookup.h"
#include "install/lockfile/project_lockfile.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/options/usage_texts.h"
#include "cli/run_command.h"
#include "install/installer/file_install.h"
#include "install/installer/installer.h"
#include "install/installer/package_fields.h"
#include "install/installer/package_json_edit.h"
#include "install/package_manager.h"
#include "install/patch_file.h"
#include "install/project_root.h"
#include "install/tarball_download.h"
#include "sys/argv.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "toolchain/logger.h"

namespace kiv::cli::PatchCommand {

namespace {

struct Arguments {
    std::string target;
    // As typed, so it may end in "/"; commit strips that and refuses a path that leaves the
    // project.
    std::string patches_folder = "patches";
    bool commit = false;
};

// Ends the process with status 1, so callers use it as a guard and need no return after it.
[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), 1); }

// Walks the words after the program name. The first plain word is the command itself and the
// second is the target; later plain words are ignored. For "kiv patch --patches-dir out left" the
// flag consumes "out", so the target is "left".
Arguments read_arguments(Command::Tag tag)
{
    Arguments out;
    // The patch-commit command is the same as patch with --commit, so from here on only this flag
    // tells the two modes apart.
    out.commit = tag == Command::Tag::patch_commit;
    const auto& words = argv::init();
    bool command_seen = false;
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = words[i];
        if (word == "--commit") {
            out.commit = true;
        } else if (word.starts_with("--patches-dir=")) {
            out.patches_folder = std::string(word.substr(14));
        } else if (word == "--patches-dir" && i + 1 < words.size()) {
            // Advancing i here keeps the folder name from being counted as the command or the
            // target. When the flag is the last word, the bounds test fails and it is skipped
            // below like an unknown flag.
            out.patches_folder = std::string(words[++i]);
        } else if (word == "--help" || word == "-h") {
            Command::print_help(tag, false);
            Global::exit(0);
        } else if (word.starts_with("-")) {
            // Flags not known here are skipped without an error.
            continue;
        } else if (!command_seen) {
            command_seen = true;
        } else if (out.target.empty()) {
            out.target = std::string(word);
        }
    }
    return out;
}

// "name", "name@version" or "@scope/name@version" to the name and the version asked for.
std::pair<std::string, std::string> split_name(const std::string& request)
{
    const size_t at = request.find('@', request.starts_with('@') ? 1 : 0);
    if (at == std::string::npos)
        return {request, {}};
    return {request.substr(0, at), request.substr(at + 1)};
}

bool is_folder(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
    // counts as none.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string real_path(const std::string& path)
{
    // An empty result means the path does not resolve. Callers must test for that before using it
    // as a prefix, since an empty prefix followed by "/" would match every absolute path.
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The folder that holds the project's lockfile: `root`, or the root of the workspace that lists
// it as a member (whose lockfile is the member's). A lockfile in some unrelated folder above is not
// the project's.
std::optional<std::string> lockfile_folder(const std::string& root, install::Lockfile& lockfile)
{
    // The cache and log serve this lookup alone; nothing written to the log is shown, and a failed
    // lookup simply leaves `root` as the folder to try.
    install::PackageJsonCache cache;
    logger::Log log;
    std::string folder = root;
    if (auto found = install::find_project_root(root, install::Subcommand::patch, 2, cache, log); found && !found->top_level_dir.empty())
        folder = found->top_level_dir;
    // Loading into a local first means the caller's lockfile is replaced only on success.
    install::Lockfile loaded;
    if (install::load_project_lockfile(folder, loaded).state != install::ProjectLockfileLoad::State::loaded)
        return std::nullopt;
    lockfile = std::move(loaded);
    return folder;
}

// The real path of the isolated layout's global store (the cache's "links" folder), or empty
// when the cache cannot be found.
std::string global_store_folder(const std::string& root)
{
    // An empty result makes package_folder fall back to its general message about links, so a
    // failure here changes the wording and not the outcome.
    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::patch, log, root);
    if (!manager || !(*manager)->cache_directory())
        return {};
    return real_path((*manager)->cache_directory_path() + "/links");
}

// The package's folder: a path given as such, else where the lockfile places the package of that
// name (and version, when given), else the package of that name in the root's node_modules. It
// must lie inside node_modules.
std::string package_folder(const std::string& root, const std::string& target)
{
    // `relative` is the path to look at and `base` the folder it starts from. The base moves from
    // `root` to the lockfile's folder when a lockfile is found, because a workspace member's
    // packages are placed by the lockfile of the workspace root.
    std::string relative;
    std::string base = root;
    if (target.starts_with("node_modules/") || target.starts_with('.') || target.starts_with("/")) {
        // A relative path is taken from the package directory, which can differ from the current
        // directory when the command runs in a subfolder. An absolute path ignores the base.
        relative = target;
        while (relative.ends_with('/'))
            relative.pop_back();
    } else {
        auto [name, version] = split_name(target);
        // The guess used when no lockfile loads: the top-level copy of that name. The requested
        // version plays no part in this choice.
        relative = "node_modules/" + name;
        install::Lockfile lockfile;
        if (std::optional<std::string> folder = lockfile_folder(root, lockfile)) {
            // An empty version is passed as no version at all, leaving the lookup to decide by
            // name. Its error text already holds markup, so it is printed directly instead of
            // through fail.
            auto found = install::find_package_folder(lockfile, target, name, version.empty() ? std::nullopt : std::optional<std::string_view>(version));
            if (!found)
                exit_with(false, markup(found.error()), 1);
            base = *folder;
            // The lockfile can place a package below another one, so the folder is the tree path
            // found plus the name, not simply the top-level node_modules.
            relative = found->tree_path + "/" + name;
            // The lockfile describes what should be installed; the folder can still be absent when
            // no install has run since it changed.
            if (!is_folder(base + "/" + relative))
                exit_with(false, markup("<r><red>error<r>: could not find the folder for <b>" + target + "<r> in node_modules<r>\n"), 1);
        }
    }
    // Links and ".." are resolved in both paths before they are compared, so the prefix tests
    // below work on real locations and not on spelling.
    const std::string resolved = real_path(relative.starts_with('/') ? relative : base + "/" + relative);
    const std::string modules = real_path(base + "/node_modules");
    // A node_modules link leading out of the project: a package of the isolated layout's global
    // store (shared with other projects), or a linked folder (kiv link, file:) that is not ours.
    if (!resolved.empty() && !modules.empty() && !resolved.starts_with(modules + "/")
        && (relative.starts_with("node_modules/") && relative.find("/..") == std::string::npos))
        if (struct stat info {}; ::lstat((base + "/" + relative).c_str(), &info) == 0 && S_ISLNK(info.st_mode) && !resolved.starts_with(real_path(base) + "/")) {
            // Looked up only for a link that leads outside the project, since it has to set up a
            // package manager to learn where the cache is.
            const std::string store = global_store_folder(root);
            if (!store.empty() && resolved.starts_with(store + "/"))
                fail("package " + target + " is in the global store, which other projects share: install it into the project "
                     "(KIV_INSTALL_GLOBAL_STORE=0 kiv install) to patch it");
            fail("package " + target + " is a link to " + resolved + ", outside the project: only packages installed into "
                 "node_modules can be patched");
        }
    if (resolved.empty() || !is_folder(resolved))
        fail("package " + target + " not found");
    // The added "/" matters: without it a sibling such as "node_modules-old" would match, and so
    // would node_modules itself.
    if (modules.empty() || !resolved.starts_with(modules + "/"))
        fail("the package to patch must be inside node_modules: " + target);
    return resolved;
}

// Name and version come from the installed package.json, not from the request, because the cache
// lookup, the patch's file name and the package.json key are built from them. A file that cannot
// be read gives empty fields and so ends with the same message as one lacking them.
install::PackageFields folder_package(const std::string& folder)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, folder + "/package.json");
    install::PackageFields fields = text ? install::read_package_fields(*text, folder + "/package.json") : install::PackageFields {};
    if (fields.name.empty() || fields.version.empty())
        fail("the package.json of " + folder + " has no name or version");
    return fields;
}

// Files shared with the cache by hard links get a copy of their own, so that edits leave the
// cache (and every other project linked to it) as it was. The package's own node_modules stays.
std::string detach_from_cache(const std::string& folder)
{
    // An explicit stack of folders instead of recursion, so deep trees use no call stack. Returns
    // an empty string on success, otherwise the path and what went wrong; files already detached
    // by then stay detached.
    std::vector<std::string> pending {folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(current.c_str());
        if (dir == nullptr)
            return current + ": cannot be read";
        // The names are gathered and the folder closed before any file is replaced, so the
        // temporary copies made below do not turn up in the listing being read.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && !(current == folder && name == "node_modules"))
                names.emplace_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const std::string path = current + "/" + name;
            struct stat info {};
            // lstat does not follow links: a linked folder is not entered, and a linked file is
            // left alone by the regular-file test below.
            if (::lstat(path.c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                pending.push_back(path);
                continue;
            }
            // A link count of 1 means this is the file's only name, so editing it reaches nothing
            // else and no copy is needed.
            if (!S_ISREG(info.st_mode) || info.st_nlink < 2)
                continue;
            Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
            // The copy is written beside the original and renamed over it. Rename swaps only this
            // directory entry, so the cache's name keeps the old contents; writing into the file
            // in place would change both. The permission bits are set before the rename, which
            // keeps scripts executable. On a failure the partial copy is removed.
            const std::string copy = path + ".kiv-copy";
            if (!bytes || !sys::write_file_at(AT_FDCWD, copy, *bytes) || ::chmod(copy.c_str(), info.st_mode & 07777) != 0
                || ::rename(copy.c_str(), path.c_str()) != 0) {
                ::unlink(copy.c_str());
                return path + ": could not be copied";
            }
        }
    }
    return {};
}

std::string relative_to(const std::string& root, const std::string& path)
{
    // `path` must already be a real path, since it is compared with the real form of `root`. With
    // root /w/app, "/w/app/node_modules/left" becomes "node_modules/left"; a path elsewhere comes
    // back unchanged.
    const std::string base = real_path(root);
    return path.starts_with(base + "/") ? path.substr(base.size() + 1) : path;
}

// git names both sides of a created file "b/..." and of a deleted one "a/..."; a patch names them a/
// and b/ like any other.
std::string tidy_diff_lines(std::string_view text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end lies past the newline, so each line carries its own; a last line without one is
        // kept as it is.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        start = end;
        if (line.starts_with("diff --git ")) {
            std::string_view rest = line.substr(11);
            const bool newline = rest.ends_with('\n');
            if (newline)
                rest.remove_suffix(1);
            // Both halves name the same path, so a header has the form "?/path ?/path" with the
            // space in the exact middle. For "b/x.js b/x.js" the size is 13 and half is 6: rest[6]
            // is the space, and "x.js" follows both two-character prefixes. Splitting by length
            // instead of at the first space lets paths contain spaces.
            const size_t half = rest.size() / 2;
            if (rest.size() % 2 == 1 && rest[half] == ' ' && rest.substr(2, half - 2) == rest.substr(half + 3)
                && (rest.starts_with("a/") || rest.starts_with("b/"))) {
                const std::string_view path = rest.substr(2, half - 2);
                out += "diff --git a/";
                out += path;
                out += " b/";
                out += path;
                out += newline ? "\n" : "";
                continue;
            }
        }
        out += line;
    }
    return out;
}

[[noreturn]] void prepare(const std::string& root, const Arguments& arguments)
{
    // The name, version and folder are all settled before detach_from_cache touches a file, so a
    // mistaken request leaves node_modules unchanged.
    const std::string folder = package_folder(root, arguments.target);
    const install::PackageFields fields = folder_package(folder);
    auto [name, version] = split_name(arguments.target);
    if (!arguments.target.starts_with("node_modules/") && !version.empty() && version != fields.version)
        fail("package " + name + "@" + version + " not found: node_modules holds " + fields.version);
    if (std::string error = detach_from_cache(folder); !error.empty())
        fail(error);
    // The shortened path appears both as the folder to edit and inside the command to run next,
    // where quotes keep a path with spaces in one piece.
    const std::string shown = relative_to(root, folder);
    std::string text = "\nTo patch " + markup("<b>", false) + fields.name + markup("<r>", false) + ", edit the following folder:\n\n  "
        + markup("<cyan>", false) + shown + markup("<r>", false) + "\n\nOnce you're done with your changes, run:\n\n  "
        + markup("<cyan>", false) + "kiv patch --commit '" + shown + "'" + markup("<r>", false) + "\n";
    exit_with(true, text, 0);
}

[[noreturn]] void commit(const std::string& root, const Arguments& arguments)
{
    std::string patches = arguments.patches_folder;
    while (patches.ends_with('/'))
        patches.pop_back();
    // Checked before anything is fetched or written, because this path is later joined to the
    // project root and also stored in package.json.
    if (!install::is_inside_relative_path(patches))
        fail("the patches folder must be a relative path inside the project: " + arguments.patches_folder);
    const std::string folder = package_folder(root, arguments.target);
    const install::PackageFields fields = folder_package(folder);

    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::patch, log, root);
    if (!manager)
        fail(manager.error().message);
    // The package as published: its folder in the cache, fetched again when the cache lost it.
    install::PlannedPackage planned;
    // Only the fields that identify a registry package are filled in; cache_folder_name derives
    // the cache folder from them, and the fetch item below is given that same name.
    planned.name = fields.name;
    planned.package_name = fields.name;
    planned.version = fields.version;
    install::FetchItem item;
    item.name = fields.name;
    item.version = fields.version;
    item.url = install::registry_tarball_url((*manager)->options.scope_for_package(fields.name).url, fields.name, fields.version);
    item.folder_name = install::cache_folder_name(**manager, planned);
    std::vector<install::FetchItem> items {item};
    // The outcome is read back from the item itself: `error` when the package could not be had,
    // otherwise `folder`, the published copy to compare with.
    install::fetch_into_cache(**manager, items, {});
    if (!items[0].error.empty())
        fail("could not get " + fields.name + "@" + fields.version + " as published: " + items[0].error);

    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char scratch_template[] = "/tmp/kiv-patch-XXXXXX";
    if (::mkdtemp(scratch_template) == nullptr)
        fail("could not make a scratch folder");
    const std::string scratch = scratch_template;
    // The published folder comes first and the edited one second, so the patch leads from the
    // package as published to the edited state. The scratch folder is removed before the error is
    // looked at, and so goes on both outcomes.
    install::PatchDiff diff = install::make_patch(items[0].folder, folder, scratch);
    install::remove_tree(scratch);
    if (!diff.error.empty())
        fail("failed to make the patch: " + diff.error);
    // No difference is not an error: the process ends with status 0 and neither a patch file nor
    // package.json is written.
    if (diff.text.empty()) {
        exit_with(false, markup("<yellow>warn<r><d>:<r> ") + "No changes detected, comparing " + relative_to(root, folder) + " to "
                + items[0].folder + "\n", 0);
    }
    const std::string key = fields.name + "@" + fields.version;
    std::string file_name = key;
    std::replace(file_name.begin(), file_name.end(), '/', '+');
    const std::string relative_patch = patches + "/" + file_name + ".patch";
    if (!install::make_directories(root + "/" + patches))
        fail("could not make the folder " + patches);
    if (!sys::write_file_at(AT_FDCWD, root + "/" + relative_patch, tidy_diff_lines(diff.text)))
        fail("could not write " + relative_patch);

    // package.json is changed only once the patch file is in place, so a failed write above cannot
    // leave an entry that points to nothing.
    const std::string package_json = root + "/package.json";
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_json);
    if (!text)
        fail("could not read " + package_json);
    const std::string_view keys[] = {"patchedDependencies", key};
    auto edited = install::set_json_path(*text, package_json, keys, install::json_string_literal(relative_patch));
    if (!edited)
        fail(edited.error());
    if (!sys::write_file_at(AT_FDCWD, package_json, *edited))
        fail("could not write " + package_json);

    // The package installed again, from the patched copy.
    const auto self = self_exe_path();
    if (!self)
        fail("the running executable cannot be found");
    // The install runs as a separate process of this same executable, in the package directory,
    // and reads the package.json just written.
    std::vector<std::string> install_command {std::string(*self), "install"};
    auto waited = RunCommand::run_and_wait(install_command[0], install_command, root);
    if (!waited)
        fail("the install could not be started");
    // The install's own exit status is passed on; one ended by a signal has none and is reported
    // as 1.
    Global::exit(WIFEXITED(*waited) ? static_cast<uint32_t>(WEXITSTATUS(*waited)) : 1);
}

} // namespace

AnyErrorCode exec(Command::Tag tag)
{
    // The only path that returns to the caller. Every later one ends the process.
    if (auto context = Command::create_context(tag); !context)
        return context.error();
    const Arguments arguments = read_arguments(tag);
    if (arguments.target.empty()) {
        Command::print_help(tag, false);
        Global::exit(1);
    }
    const std::string cwd = sys::current_directory().value_or(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(cwd);
    if (!package_json)
        fail("No package.json was found for directory \"" + cwd + "\"");
    // The folder of the nearest package.json found from the current directory, so the command also
    // works from a subfolder of the package.
    const std::string root = RunCommand::package_directory(*package_json);
    if (arguments.commit)
        commit(root, arguments);
    prepare(root, arguments);
}

} // namespace kiv::cli::PatchCommand
