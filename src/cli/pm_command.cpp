/*
 * Runs the subcommands of `kiv pm`. exec splits the command line into plain words and a few flags,
 * answers what needs no project, finds the package directory and then compares the subcommand word
 * with one name after another. The handlers written here print their result and end the process
 * themselves, so a word that matches nothing falls through to the error at the end. Handlers with
 * flags of their own read the raw process arguments again, because read_arguments drops flags it
 * does not know. Those that work on the lockfile share load_or_exit, which never hands back a
 * lockfile that failed to load.
 */
#include "cli/pm_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/pm_help.h"
#include "cli/security_scan_command.h"
#include "cli/pm_package_json.h"
#include "install/lockfile/install_lockfile.h"
#include "install/tarball_download.h"
#include "cli/publish_command.h"
#include "cli/options/usage_texts.h"
#include "cli/info_command.h"
#include "cli/pack_archive.h"
#include "cli/trust_command.h"
#include "cli/why_command.h"
#include "cli/run_command.h"
#include "formats/json_parser.h"
#include "install/install_directories.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/project_lockfile.h"
#include "install/lockfile_meta_hash.h"
#include "install/resolve_project.h"
#include "platform/limits.h"
#include "resolver/file_reads.h"
#include "startup/crash_report.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/delete_tree.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/stack_check.h"
#include "sys/syscalls.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::cli {

namespace {

// The words of the command line that the package manager's flags leave: everything after the
// program name that does not begin with "-".
struct PmArguments {
    // Includes the command words themselves: "kiv pm cache rm" gives "pm", "cache", "rm". Indexes
    // into this list have to allow for that.
    std::vector<std::string> positionals;
    // Besides choosing the global folder for `pm bin`, this lets exec go on without a
    // package.json.
    bool global = false;
    // Lets migrate go ahead when a kiv.lock or kiv.lockb is already there.
    bool force = false;
    bool help = false;
    // `pm migrate --lockb`: write the binary lockfile.
    bool binary_lockfile = false;
};

// Expects the program name at index 0 and skips it. Unknown flags are dropped without an error;
// whoever cares about them looks at the raw arguments.
PmArguments read_arguments(std::span<const std::string_view> arguments)
{
    PmArguments out;
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        if (argument == "--") {
            // Everything after "--" is a plain word, even when it begins with a dash.
            for (size_t j = i + 1; j < arguments.size(); j++)
                out.positionals.emplace_back(arguments[j]);
            break;
        }
        // The test for an empty word has to come first, as argument[0] may only be read when there
        // is a character. An empty word is kept as a positional.
        if (argument.empty() || argument[0] != '-') {
            out.positionals.emplace_back(argument);
            continue;
        }
        if (argument == "-g" || argument == "--global")
            out.global = true;
        else if (argument == "--force" || argument == "-f")
            out.force = true;
        else if (argument == "--help" || argument == "-h")
            out.help = true;
        else if (argument == "--lockb")
            out.binary_lockfile = true;
    }
    return out;
}

std::optional<std::string> current_directory()
{
    char buffer[plat::path_max];
    // The length comes from the call, so the buffer is not searched for a terminator.
    auto length = sys::getcwd(buffer, sizeof buffer);
    if (!length)
        return std::nullopt;
    return std::string(buffer, *length);
}

std::string join_normalized(std::string_view base, std::initializer_list<std::string_view> parts)
{
    // The joined path points into this stack buffer and is therefore copied before returning. A
    // path that cannot be joined gives an empty string.
    char buffer[4096];
    std::vector<std::string_view> list(parts);
    auto joined = path_join_into_buf(base, buffer, list);
    return joined ? std::string(*joined) : std::string();
}

bool exists(const std::string& path)
{
    // lstat looks at the entry itself, so a lockfile that is a dangling link still counts as
    // existing and migrate asks for --force.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

[[noreturn]] void print_bin(const PmArguments& arguments, std::string_view root)
{
    std::string path;
    if (arguments.global) {
        auto bin = install::global_bin_dir_path(install::process_env_lookup(), {});
        if (!bin)
            exit_with(false, error_line("No global directory found"), 1);
        path = *bin;
    } else {
        path = join_normalized(root, { "node_modules/.bin" });
    }
    // The line break is for a person at a terminal; a script that captures the output gets the
    // path alone.
    if (Output::stdout_is_terminal())
        path += '\n';
    exit_with(true, path, 0);
}

[[noreturn]] void print_cache(const PmArguments& arguments, std::string_view root)
{
    EnvMap& env = process_environment();
    std::string_view configured;
    // The context pointer can be null and its install settings absent, so each step is tested.
    // `configured` is only a view into those settings, and stays empty without them.
    if (Command::Context* context = Command::context_ptr.load(); context && context->install && context->install->cache_directory)
        configured = *context->install->cache_directory;
    std::string path = PackageManagerCommand::cache_directory_path(env, configured, root);
    // Index 2 because the list starts with "pm" and "cache".
    bool remove = arguments.positionals.size() > 2 && arguments.positionals[2] == "rm";
    if (!remove) {
        // Opening the folder proves that it exists, and the printed path is then read back from
        // the descriptor, so it is the real location and not the configured spelling. A cache that
        // was not created yet is therefore an error here.
        auto fd = sys::open_dir_at(AT_FDCWD, path);
        if (!fd) {
            std::string line = error_line(std::string(AnyError::name(fd.error())) + " getting cache directory");
            exit_with(false, line, 1);
        }
        char buffer[plat::path_max];
        auto real = sys::get_fd_path(*fd, buffer);
        ::close(*fd);
        if (!real)
            exit_with(false, error_line(std::string(AnyError::name(AnyError::from_errno(real.error().errnum))) + " getting cache directory"), 1);
        exit_with(true, std::string(*real), 0);
    }
    // `cache rm`: the install cache, then the package runner's directories of this user.
    char real_path[plat::path_max];
    // Remembered instead of ending at once, so the package runner's folders are still cleaned when
    // the cache could not be deleted; it decides the exit status at the end.
    bool cache_failed = false;
    // When the path does not resolve, as with a cache never created, there is nothing to delete
    // and that counts as no failure.
    if (::realpath(path.c_str(), real_path)) {
        SysError failure;
        if (AnyErrorCode code = sys::delete_tree_absolute(real_path, &failure)) {
            cache_failed = true;
            std::string message = "Could not delete ";
            message += AnyError::name(code);
            message += ' ';
            message += real_path;
            Output::write_str(false, error_line(message));
        }
    }
    Output::write_str(true, "Cleared 'kiv install' cache\n");
    Output::flush();
    // The user id limits the cleanup to this user's folders, since a temporary folder is often
    // shared.
    PackageManagerCommand::KivxCleanup cleanup = PackageManagerCommand::delete_kivx_directories(resolver::FileReads::tmpdir_path(), ::getuid());
    std::string line = "Cleared " + std::to_string(cleanup.deleted) + " cached 'kivx' packages\n";
    // A cache that could not be deleted is a failed delete too, not only the runner's directories.
    exit_with(true, line, cleanup.failed || cache_failed ? 1 : 0);
}

[[noreturn]] void migrate(const PmArguments& arguments, std::string_view root)
{
    if (!arguments.force) {
        // Both forms are looked for whichever one will be written, so that a project does not end
        // up with two lockfiles unasked.
        for (std::string_view name : { "kiv.lock", "kiv.lockb" }) {
            if (exists(join_normalized(root, { name }))) {
                std::string text = error_line(std::string(name) + " already exists");
                text += "run with --force to overwrite\n";
                exit_with(false, text, 1);
            }
        }
    }
    install::Lockfile lockfile;
    const install::MigrationResult migration = install::migrate_lockfile(root, lockfile);
    // Printed before the state is examined, so that warnings are seen both when the migration
    // worked and when it failed.
    if (!migration.messages.empty())
        Output::write_str(false, migration.messages);
    if (migration.state == install::MigrationResult::State::not_found)
        exit_with(false, error_line("could not find any other lockfile"), 1);
    if (migration.state == install::MigrationResult::State::failed)
        exit_with(false, error_line("Error loading lockfile: " + migration.error), 1);
    char elapsed[64];
    std::snprintf(elapsed, sizeof(elapsed), "[%.2fms] ", migration.elapsed_ms);
    Output::write_str(false, std::string(elapsed) + "migrated lockfile from " + migration.file_name + "\n");
    // Registry packages npm's lockfile names no tarball for come from the project's registry.
    {
        logger::Log log;
        install::InstallArguments install_arguments;
        auto manager = install::PackageManager::init(install_arguments, install::Subcommand::pm, log, root);
        if (!manager)
            exit_with(false, error_line(manager.error().message), 1);
        // The address is worked out for each package by name, because a scope can have a registry
        // of its own. The manager outlives the call, so capturing it by reference is sound.
        install::place_unrecorded_tarballs(lockfile, [&](std::string_view name, std::string_view version) {
            return install::registry_tarball_url((*manager)->options.scope_for_package(name).url, name, version);
        });
    }
    // --lockb keeps the binary form instead of kiv.lock.
    const install::LockfileForm form = arguments.binary_lockfile ? install::LockfileForm::binary : install::LockfileForm::text;
    // Saving comes last, after the tarball addresses are filled in, so an error in any step above
    // ends the process before this save. An empty string means it succeeded.
    if (std::string failure = install::save_project_lockfile(root, lockfile, form); !failure.empty())
        exit_with(false, error_line(failure), 1);
    exit_with(true, "", 0);
}

// `kiv pm ls`: the project's lockfile (kiv.lock, kiv.lockb, or one migrated from npm, yarn or
// pnpm) as its installed name@version set, one per line.
// The project's lockfile; a missing or damaged one ends the process with its message.
void load_or_exit(std::string_view root, install::Lockfile& lockfile)
{
    // Returns only with a loaded lockfile, so callers go on without a test of their own. Messages
    // from the load are printed in every case.
    const install::ProjectLockfileLoad load = install::load_project_lockfile(root, lockfile);
    if (!load.messages.empty())
        Output::write_str(false, load.messages);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, error_line("Lockfile not found"), 1);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, error_line("Error loading lockfile: " + load.error), 1);
}

// `pm hash` (computed), `pm hash-print` (as stored) and `pm hash-string` (the text it digests).
[[noreturn]] void print_hash(std::string_view root, std::string_view word)
{
    install::Lockfile lockfile;
    load_or_exit(root, lockfile);
    // The hash itself is thrown away here; the call is made for the text it collects through the
    // pointer.
    if (word == "hash-string") {
        std::string printed;
        (void)install::generate_meta_hash(lockfile, lockfile.packages.size(), &printed);
        exit_with(true, printed, 0);
    }
    // Only the copy in memory is changed and the file is not written. For hash-print this step is
    // skipped, so the value loaded from the lockfile is printed; a difference between the two
    // shows that the stored hash no longer fits the contents.
    if (word == "hash")
        lockfile.meta_hash = install::generate_meta_hash(lockfile, lockfile.packages.size());
    exit_with(true, install::meta_hash_text(lockfile.meta_hash) + "\n", 0);
}

// One dependency of a package as `pm ls` shows it: the name it is installed under and the
// package it resolved to.
struct ListedDependency {
    std::string name;
    // An index into the lockfile's `packages`, not a dependency index.
    uint32_t package;
};

// A package stores its dependencies as an offset and a length into one shared array, and
// `resolutions` holds the package chosen for the dependency at the same index. With offset 10 and
// length 3, entries 10, 11 and 12 are read from both. The result is sorted by name, so the output
// does not depend on the lockfile's order.
std::vector<ListedDependency> listed_dependencies(const install::Lockfile& lockfile, uint32_t package_id)
{
    std::vector<ListedDependency> out;
    const std::string_view buffer = lockfile.buffer();
    const install::Package& package = lockfile.packages[package_id];
    for (uint32_t i = 0; i < package.dependencies.length; i++) {
        const uint32_t at = package.dependencies.offset + i;
        // Guards against a range that runs past either array; the entries before that point are
        // still listed.
        if (at >= lockfile.dependencies.size() || at >= lockfile.resolutions.size())
            break;
        const uint32_t resolved = lockfile.resolutions[at];
        // A dependency that was not resolved has no package to show and is left out of the tree,
        // as is an index beyond the package list.
        if (resolved == install::unresolved_package_id || resolved >= lockfile.packages.size())
            continue;
        out.push_back({std::string(lockfile.dependencies[at].name.slice(buffer)), resolved});
    }
    std::sort(out.begin(), out.end(), [](const ListedDependency& a, const ListedDependency& b) { return a.name < b.name; });
    return out;
}

std::string listed_version(const install::Lockfile& lockfile, uint32_t package_id)
{
    // The resolution refers to text in the lockfile's shared buffer, so that buffer has to be
    // passed along to print it.
    fmt::StringSink sink;
    lockfile.packages[package_id].resolution.display(lockfile.buffer(), sink);
    return sink.text;
}

// `pm ls`: the working folder, the lockfile's package count and the root's dependencies, each
// with its version; with --all, every dependency's own below it, a package whose dependencies
// were shown already marked "deduped" as npm ls marks it (a cycle ends there too).
[[noreturn]] void list_lockfile(std::string_view root, bool all)
{
    install::Lockfile lockfile;
    load_or_exit(root, lockfile);
    // Package 0 is the project itself, so a single entry means nothing is installed: the output is
    // empty and the status 0. The count printed below leaves the project out for the same reason.
    if (lockfile.packages.size() <= 1)
        exit_with(true, "", 0);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        exit_with(false, error_line(std::string("could not read the current directory: ") + std::strerror(errno)), 1);
    const bool colors = Output::stdout_colors;
    std::string out = std::string(cwd) + " node_modules (" + std::to_string(lockfile.packages.size() - 1) + ")\n";
    // Indexed by package and not by name, so two versions of one package are each expanded once.
    std::vector<bool> shown(lockfile.packages.size(), false);
    // Iterative depth-first walk: each frame is a package's sorted list and the next entry.
    struct Frame {
        std::vector<ListedDependency> list;
        // Index of the entry to print next; a frame is finished when it equals the size of the
        // list.
        size_t next = 0;
    };
    std::vector<Frame> stack;
    // The walk begins with the project's own dependencies. Without --all no further frame is
    // pushed, so the same loop prints the flat list.
    stack.push_back({listed_dependencies(lockfile, 0), 0});
    std::string prefix;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.list.size()) {
            stack.pop_back();
            // Takes off the indentation that was added when this frame was pushed. The two forms
            // differ in bytes though not in width: the bar takes three bytes in UTF-8, so "│   "
            // is 6 bytes and the blank form 4. The root's frame added none, which is why the
            // length is tested first.
            if (prefix.size() >= 4)
                prefix.erase(prefix.size() - (prefix.ends_with("│   ") ? std::string_view("│   ").size() : 4));
            continue;
        }
        // Copied, not referenced: the push_back at the end of the loop may move the frames and
        // leave `frame` and anything in it dangling.
        const ListedDependency entry = frame.list[frame.next++];
        const bool last = frame.next == frame.list.size();
        std::vector<ListedDependency> below = all ? listed_dependencies(lockfile, entry.package) : std::vector<ListedDependency> {};
        // A package with nothing below it is never marked, since nothing is left out by showing it
        // again. If a and b both need a leaf c, c appears plainly under each; if c has
        // dependencies, the second one says "deduped" and is not opened.
        const bool deduped = all && shown[entry.package] && !below.empty();
        out += Output::pretty_fmt("<d>" + prefix + (last ? "└── " : "├── ") + "<r>", colors) + entry.name
            + Output::pretty_fmt("<d>@" + listed_version(lockfile, entry.package) + (deduped ? " deduped" : "") + "<r>", colors) + "\n";
        if (!all || deduped || below.empty()) {
            shown[entry.package] = true;
            continue;
        }
        // Marked before its dependencies are walked, not after, which is what ends a cycle: with a
        // needing b and b needing a, the inner a is already marked and is not opened again.
        shown[entry.package] = true;
        // Children of a last entry are indented by blanks, because no sibling follows to draw a
        // line to; under any other entry the bar goes on down to the next sibling.
        prefix += last ? "    " : "│   ";
        stack.push_back({std::move(below), 0});
    }
    exit_with(true, out, 0);
}

}

namespace PackageManagerCommand {

// Skips leading "pm" words and returns the next one, with "list" turned into "ls" so that callers
// test for a single spelling. "kiv whoami" works without "pm" and is recognised from the raw
// arguments. The result may be a view into `positionals`, which has to outlive it; it is empty
// when no subcommand was given.
std::string_view subcommand_word(std::span<const std::string> positionals, std::span<const std::string_view> arguments)
{
    if (arguments.size() > 1 && arguments[1] == "whoami")
        return "whoami";
    size_t index = 0;
    while (index < positionals.size() && positionals[index] == "pm")
        index++;
    if (index >= positionals.size())
        return {};
    std::string_view word = positionals[index];
    return word == "list" ? std::string_view("ls") : word;
}

// The first setting present wins: KIV_INSTALL_CACHE_DIR, the configured folder, KIV_INSTALL,
// XDG_CACHE_HOME, HOME, and at last a folder inside the project's node_modules. The first two name
// the cache itself, while the others name a parent to which the fixed subfolders are added.
// Relative values are taken from the project root.
std::string cache_directory_path(const EnvMap& env, std::string_view configured, std::string_view project_root)
{
    if (auto value = env.get("KIV_INSTALL_CACHE_DIR"))
        return join_normalized(project_root, { *value });
    if (!configured.empty())
        return join_normalized(project_root, { configured });
    if (auto value = env.get("KIV_INSTALL"); value && !value->empty())
        return join_normalized(project_root, { *value, "install/", "cache/" });
    // An empty variable counts as unset and the next one is tried. With only HOME=/home/u set, the
    // cache is /home/u/.kiv/install/cache.
    for (std::string_view name : { "XDG_CACHE_HOME", "HOME" }) {
        if (auto value = env.get(name); value && !value->empty())
            return join_normalized(project_root, { *value, ".kiv/", "install/", "cache/" });
    }
    return join_normalized(project_root, { "node_modules/.kiv-cache" });
}

KivxCleanup delete_kivx_directories(std::string_view tmpdir, unsigned uid)
{
    KivxCleanup cleanup;
    std::string directory(tmpdir);
    DIR* dir = ::opendir(directory.c_str());
    // A temporary folder that cannot be opened is reported through `failed` and leaves the exit
    // status to the caller, unlike a read that breaks off midway, which ends the process below.
    if (!dir) {
        Output::write_str(false, error_line("Could not open " + directory));
        Output::flush();
        cleanup.failed = true;
        return cleanup;
    }
    // The dash after the number is needed: without it user 100 would also match the folders of
    // user 1000. With it "kivx-100-" does not match "kivx-1000-x".
    std::string prefix = "kivx-" + std::to_string(uid) + "-";
    // The names are collected first and deleted afterwards, because removing entries during
    // readdir leaves it unspecified what the rest of the listing returns.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before the first call and again after each entry, so a value left by other work is
    // not taken for a read error.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.starts_with(prefix))
            names.emplace_back(name);
        errno = 0;
    }
    // Read straight after the loop, before another call can change errno.
    bool read_failed = errno != 0;
    int dir_fd = ::dirfd(dir);
    for (const std::string& name : names) {
        // Names are deleted relative to the open folder, so `dir` must stay open until this loop
        // is done. One failure is noted and the remaining names are still tried.
        if (sys::delete_tree_at(dir_fd, name) != 0) {
            Output::write_str(false, error_line("Could not delete " + join_normalized(directory, { name })));
            cleanup.failed = true;
        } else {
            cleanup.deleted++;
        }
    }
    ::closedir(dir);
    // Reported only after the names that were read have been deleted, so a broken listing still
    // clears what it could.
    if (read_failed) {
        Output::write_str(false, error_line("Could not read " + directory));
        Output::flush();
        Global::exit(1);
    }
    Output::flush();
    return cleanup;
}

// `kiv pm resolve`: the project's package.json resolved against the registry, without installing;
// one name@version per line. --node-version and --npm-version set the engines that versions are
// checked against (npm checks its own), --no-cache skips the disk cache of registry documents,
// --minimum-release-age=<seconds> passes over versions published more recently than that.
[[noreturn]] void resolve(std::span<const std::string_view> process_arguments, std::string_view top_level)
{
    install::ResolveProjectOptions options;
    // The default is the Node version this program reports; --node-version replaces it below. When
    // a flag is repeated the last one counts.
    options.engines.node = std::string(build_facts::reported_node_version);
    for (std::string_view argument : process_arguments) {
        if (argument.starts_with("--node-version="))
            options.engines.node = std::string(argument.substr(15));
        else if (argument.starts_with("--npm-version="))
            options.engines.npm = std::string(argument.substr(14));
        else if (argument == "--no-cache")
            options.use_disk_cache = false;
        else if (argument.starts_with("--minimum-release-age=")) {
            // strtod needs a terminated string, which a view into an argument does not promise,
            // hence the copy.
            const std::string seconds(argument.substr(22));
            char* end = nullptr;
            const double value = std::strtod(seconds.c_str(), &end);
            // The whole text has to be a number: "30x" stops at the "x" and is refused, as is an
            // empty value, which strtod would read as 0. Writing the test as !(value >= 0) refuses
            // "nan" as well as negative numbers, because every comparison with NaN is false.
            if (seconds.empty() || *end != '\0' || !(value >= 0))
                exit_with(false, error_line("--minimum-release-age wants a number of seconds, not \"" + seconds + "\""), 1);
            options.minimum_release_age_seconds = value;
        }
    }
    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::pm, log, top_level);
    if (!manager)
        exit_with(false, error_line(manager.error().message), 1);
    const install::ResolvedProject project = install::resolve_project(**manager, options);
    // report_resolution prints the log either way; only a non-empty text means failure, and then
    // no package list is printed.
    if (std::string errors = PackageManagerCommand::report_resolution(log, project); !errors.empty())
        exit_with(false, errors, 1);
    // Any non-empty value turns the summary on. It is written apart from the package list, so the
    // list keeps its one package per line.
    if (const char* verbose = std::getenv("KIV_INSTALL_VERBOSE"); verbose != nullptr && *verbose != '\0') {
        Output::write_str(false, "resolved " + std::to_string(project.packages.size()) + " packages: "
                + std::to_string(project.requests_sent) + " registry requests, " + std::to_string(project.disk_hits)
                + " documents from the disk cache, meta hash " + install::meta_hash_text(project.meta_hash) + "\n");
    }
    std::string out;
    for (const std::string& package : project.packages) {
        out += package;
        out += '\n';
    }
    exit_with(true, out, 0);
}

// Does two separate things: it prints the collected log at once, also after a success that left
// warnings, and it returns the error text for the caller to end with. An empty result means the
// project resolved.
std::string report_resolution(const logger::Log& log, const install::ResolvedProject& project)
{
    if (!log.messages.empty()) {
        fmt::StringSink sink;
        log.print_with_colors(sink, Output::stderr_is_terminal());
        Output::write_str(false, sink.text);
    }
    std::string text;
    if (project.failed) {
        // One error line for each recorded error, in their order.
        for (const std::string& error : project.errors)
            text += error_line(error);
        // A failure the log alone explains still fails.
        if (text.empty())
            text = error_line("the project could not be resolved");
    }
    return text;
}

// Returns an error code only when the context cannot be created. The order below matters: help and
// the built-in list come before the search for a package.json, so that they work in any folder.
AnyErrorCode exec()
{
    if (auto context = Command::create_context(Command::Tag::pm); !context)
        return context.error();
    const auto& process_arguments = argv::init();
    PmArguments arguments = read_arguments(process_arguments);
    if (arguments.help) {
        // `kiv pm pack --help` is the pack page; every other word shows the command list.
        if (subcommand_word(arguments.positionals, process_arguments) == "pack")
            PackageManagerHelp::print(PackageManagerHelp::Page::pack);
        else
            Command::print_help(Command::Tag::pm, false);
        Global::exit(0);
    }

    // The built-in list needs no project.
    if (subcommand_word(arguments.positionals, process_arguments) == "default-trusted") {
        trust::print_default_trusted();
        Global::exit(0);
    }
    // The package manager's set-up needs a project, except for global work.
    auto cwd = current_directory();
    // The search starts at the current directory; without one there is nothing to search from, and
    // both package_json and root stay empty.
    std::optional<std::string> package_json = cwd ? RunCommand::find_package_json(*cwd) : std::nullopt;
    std::optional<std::string> root = package_json ? std::optional(RunCommand::package_directory(*package_json)) : std::nullopt;
    // The registry's user name needs no project either.
    if (!root && !arguments.global && subcommand_word(arguments.positionals, process_arguments) != "whoami") {
        std::string text = error_line(cwd ? "No package.json was found for directory \"" + *cwd + "\"" : std::string("No package.json was found"));
        text += markup("<blue>note<r><d>:<r> Run \"kiv init\" to initialize a project\n");
        exit_with(false, text, 1);
    }
    // Without a project, which only global work and whoami can reach, the current directory stands
    // in, or "/" when even that is unknown.
    std::string top_level = root ? *root : cwd.value_or("/");

    // A view into `arguments.positionals`, which lives until the end of the function. Asking for
    // `pm` alone shows the help and counts as success.
    std::string_view word = subcommand_word(arguments.positionals, process_arguments);
    if (word.empty()) {
        Command::print_help(Command::Tag::pm, false);
        Global::exit(0);
    }
    // Nothing returns after these calls, because the handlers do not come back. A new handler that
    // did return would run on into the tests below and end as an unknown command.
    if (word == "bin")
        print_bin(arguments, top_level);
    if (word == "cache")
        print_cache(arguments, top_level);
    if (word == "migrate")
        migrate(arguments, top_level);
    if (word == "pack")
        pack_command::run(*Command::context_ptr.load(), join_normalized(top_level, { "package.json" }));
    if (word == "resolve")
        resolve(process_arguments, top_level);
    if (word == "ls") {
        bool all = false;
        // Looked up in the raw arguments because read_arguments keeps no trace of these flags.
        for (std::string_view argument : process_arguments)
            all = all || argument == "--all" || argument == "-a" || argument == "-A";
        list_lockfile(top_level, all);
    }
    if (word == "hash" || word == "hash-print" || word == "hash-string")
        print_hash(top_level, word);
    if (word == "why") {
        // The word is searched for instead of taken from a fixed index, so the package name is
        // whatever plain word follows it. Without one the help is printed and the status is 1.
        auto at = std::find(arguments.positionals.begin(), arguments.positionals.end(), "why");
        if (at == arguments.positionals.end() || at + 1 == arguments.positionals.end()) {
            why::print_help();
            Global::exit(1);
        }
        if (std::optional<std::string> flag = PackageManagerHelp::unknown_flag(PackageManagerHelp::Page::why, process_arguments, 1)) {
            PackageManagerHelp::print(PackageManagerHelp::Page::why);
            exit_with(false, error_line("unknown option: " + *flag), 1);
        }
        bool top = false;
        for (std::string_view argument : process_arguments)
            top = top || argument == "--top";
        why::run(top_level, *(at + 1), top, std::nullopt);
    }
    if (word == "view") {
        // The first word after "view" is the package and the second, if there is one, the
        // property. Each test for the end comes before the next step, so the iterator does not
        // move past the end. A missing package is passed on as an empty string.
        auto at = std::find(arguments.positionals.begin(), arguments.positionals.end(), "view");
        const std::string request = at != arguments.positionals.end() && at + 1 != arguments.positionals.end() ? *(at + 1) : std::string();
        const std::optional<std::string_view> property = at != arguments.positionals.end() && at + 1 != arguments.positionals.end()
                && at + 2 != arguments.positionals.end()
            ? std::optional<std::string_view>(*(at + 2))
            : std::nullopt;
        bool json = false;
        for (std::string_view argument : process_arguments)
            json = json || argument == "--json";
        logger::Log log;
        install::InstallArguments install_arguments;
        auto manager = install::PackageManager::init(install_arguments, install::Subcommand::info, log, top_level);
        if (!manager)
            exit_with(false, error_line(manager.error().message), 1);
        info::run(**manager, request, property, json);
    }
    if (word == "untrusted") {
        trust::print_untrusted(top_level);
        Global::exit(0);
    }
    if (word == "trust") {
        // Takes every raw word after the first "trust", flags included: "kiv pm trust a -b" gives
        // "a" and "-b". The positionals would have lost "-b".
        std::vector<std::string> rest;
        bool after = false;
        for (size_t i = 1; i < process_arguments.size(); i++) {
            if (after)
                rest.emplace_back(process_arguments[i]);
            else if (process_arguments[i] == "trust")
                after = true;
        }
        const AnyErrorCode error = trust::run(top_level, rest);
        if (error != 0)
            exit_with(false, error_line(std::string(AnyError::name(error))), 1);
        Global::exit(0);
    }
    if (word == "pkg" || word == "version") {
        // The same collection as for trust, but starting after whichever of the two words was
        // given, so the flags reach the handler in their original order.
        std::vector<std::string> rest;
        bool after = false;
        for (size_t i = 1; i < process_arguments.size(); i++) {
            if (after)
                rest.emplace_back(process_arguments[i]);
            else if (process_arguments[i] == word)
                after = true;
        }
        if (word == "pkg")
            PmPackageJson::pkg(top_level, rest);
        PmPackageJson::version(top_level, rest);
    }
    if (word == "whoami")
        PublishCommand::whoami(top_level);
    if (word == "scan")
        security_scan::pm_scan(top_level);
    // Reached only by a word that no test above matched. The command list comes first, so the
    // error stays in view as the last line.
    Command::print_help(Command::Tag::pm, false);
    std::string line = "\n" + markup("<r><red>error<r>: \"");
    line += word;
    line += "\" unknown command\n";
    exit_with(false, line, 1);
}

}

namespace pack_command {

void run(const Command::Context& context, const std::string& package_json_path)
{
    pack::PackOptions options;
    const auto& process_arguments = argv::init();
    // The options are read from the whole command line again, since the caller passes only the
    // path of package.json. A flag that lacks its value ends the process here, before the banner.
    if (auto error = pack::read_pack_options(std::vector<std::string_view>(process_arguments.begin(), process_arguments.end()), options))
        exit_with(false, error_line(*error), 1);
    // Either flag hides the banner, and only the banner here; the options go on unchanged to
    // pack::run, which receives both flags.
    if (!options.quiet && !options.silent) {
        std::string banner = Output::pretty_fmt("<b>kiv pack <r><d>v", Output::stdout_colors);
        banner += crash_handler::product_version_full;
        banner += " (";
        // At most nine characters of the revision are shown; substr takes a shorter one whole.
        banner += crash_handler::source_revision.substr(0, 9);
        banner += ')';
        banner += Output::pretty_fmt("<r>\n", Output::stdout_colors);
        Output::write_str(true, banner);
        // Flushed so that the banner is out before the packing starts and produces output of its
        // own.
        Output::flush();
    }
    pack::run(context, package_json_path, options);
}

}

}
