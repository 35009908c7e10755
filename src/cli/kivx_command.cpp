// `kivx <package> [args...]` and `kiv x`: runs a package's executable the way npx does: from the
// project's node_modules/.bin folders or the search path, else from a per-user cache folder under
// the temporary directory, installing the package there with this program's own `add` when it is
// missing or a day old.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/run_command.h"
#include "install/dependency.h"
#include "install/lockfile/expr_access.h"
#include "platform/limits.h"
#include "resolver/file_reads.h"
#include "startup/crash_report.h"
#include "sys/delete_tree.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/argv.h"
#include "cli/options/usage_texts.h"
#include "formats/json_parser.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include <dirent.h>
#include <cstring>
#include "sys/which.h"
#include "base/wyhash.h"

namespace kiv::cli::KivxCommand {

namespace {

// Turns the command line into a package request and tries three places in turn: executables the
// project already reaches, the per-user cache folder, and last a fresh install into that folder.
// The run function drives this: read_options and parse_request shape the request, and the other
// helpers look up, check and refresh the cached copy. A find leaves through
// RunCommand::exec_silently, so the code after such a call handles the cases where nothing was
// run. The environment has to be prepared and PATH copied before the cache's own bin folder is put
// in front of it.
constexpr int64_t fresh_seconds = 86400;

// Filled by read_options. With package set, target names an executable inside that package;
// without it, target is the package request itself.
struct Options {
    bool force_runtime = false;
    std::optional<std::string> package;
    bool silent = false;
    bool verbose = false;
    bool no_install = false;
    bool version = false;
    bool revision = false;
    std::optional<std::string> target;
    // The words after target in their order, dashes included; they go to the program that is run.
    std::vector<std::string> passthrough;
};

// `message` is rendered already: values in it are never read as markup.
[[noreturn]] void fail(const std::string& message)
{
    exit_with(false, markup("<r><red>error<r><d>:<r> ") + message + "\n", 1);
}

// Markup-safe: the value itself never goes through the markup renderer.
std::string bold(std::string_view value) { return markup("<b>") + std::string(value) + markup("<r>"); }

Options read_options(std::span<const std::string_view> words)
{
    Options out;
    // The first word names the command ("x" or "kivx").
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = words[i];
        // Once the target is known, every later word belongs to it: `kivx --silent tool --silent
        // x` sets silent from the first flag and passes on `--silent` and `x`. This test therefore
        // has to stay ahead of the flag tests.
        if (out.target) {
            out.passthrough.emplace_back(word);
            continue;
        }
        if (!word.starts_with("-")) {
            out.target = std::string(word);
            continue;
        }
        // A dashed word that matches none of these cases is dropped without a message.
        if (word == "--kiv" || word == "-b") {
            out.force_runtime = true;
        } else if (word == "--package" || word == "-p") {
            if (i + 1 >= words.size())
                exit_with(false, error_line("--package requires a package name"), 1);
            // The next word is taken even if it starts with a dash, and the increment keeps the
            // loop from reading it again as the target.
            out.package = std::string(words[++i]);
        } else if (word.starts_with("--package=") || word.starts_with("-p=")) {
            // Cuts at the first '=', so a later one stays in the value: `-p=a=b` gives `a=b`.
            out.package = std::string(word.substr(word.find('=') + 1));
        } else if (word == "--silent") {
            out.silent = true;
        } else if (word == "--verbose") {
            out.verbose = true;
        } else if (word == "--no-install") {
            out.no_install = true;
        } else if (word == "--version" || word == "-v") {
            out.version = true;
        } else if (word == "--revision") {
            out.revision = true;
        }
    }
    // Covers `--package=` as well as an empty word after `-p`. Past this point a package that is
    // set has text in it.
    if (out.package && out.package->empty())
        exit_with(false, error_line("--package requires a non-empty package name"), 1);
    return out;
}

struct Request {
    std::string name;
    std::string version; // empty when none was given
    install::DependencyVersionTag tag = install::DependencyVersionTag::dist_tag;
};

// Splits at the '@' between name and version. A trailing '@' with nothing after it counts as no
// version.
Request parse_request(std::string_view text)
{
    Request request;
    const size_t at = text.find('@', text.starts_with('@') ? 1 : 0);
    request.name = std::string(text.substr(0, at));
    if (at != std::string_view::npos)
        request.version = std::string(text.substr(at + 1));
    // A missing version is classified as `latest`, but request.version stays empty so that run can
    // still tell a bare name from an explicit `@latest`.
    request.tag = install::infer_dependency_version_tag(request.version.empty() ? std::string_view("latest") : std::string_view(request.version));
    return request;
}

// The file name an installed package's package.json gives its first executable.
std::optional<std::string> declared_bin(const std::string& package_folder)
{
    // An unreadable package.json gives no name, which is the normal case before the first install.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_folder + "/package.json");
    if (!text)
        return std::nullopt;
    // The result is looked up as a single file name in .bin, so names with a separator and the two
    // dot entries are turned down.
    auto usable = [](std::string_view name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
            && name.find('\\') == std::string_view::npos;
    };
    const logger::Source source("package.json", "file", *text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    std::optional<std::string> found;
    {
        // This inner scope ends before the arena does, because the parsed document lives on the
        // arena's heap. The result is copied into a std::string for the same reason.
        install::ExprAccess access {arena.heap()};
        auto document = JSONParser::parse_json(source, log, arena.heap());
        if (document && !log.has_errors() && access.is_object(*document)) {
            const ast::Expr* bin = access.get(*document, "bin");
            if (bin && access.is_object(*bin)) {
                // The key is the executable's name and the value its script: `{"foo": "./cli.js"}`
                // yields `foo`. The first usable key wins.
                for (const ast::Property& p : access.members(*bin)) {
                    if (access.is_string(p.key) && usable(access.string(p.key))) {
                        found = std::string(access.string(p.key));
                        break;
                    }
                }
            } else if (bin && access.is_string(*bin)) {
                // A bin given as plain text has no name of its own, so the package's name without
                // its scope is used: `@scope/tool` yields `tool`.
                if (auto name = access.string_member(*document, "name")) {
                    const std::string_view bare = name->substr(name->find_last_of('/') == std::string_view::npos ? 0 : name->find_last_of('/') + 1);
                    if (usable(bare))
                        found = std::string(bare);
                }
            } else if (const ast::Expr* directories = access.get(*document, "directories")) {
                // Last resort: the first regular file in the directories.bin folder, in whatever
                // order readdir returns the entries.
                if (auto folder = access.string_member(*directories, "bin"); folder && folder->size() < 1024) {
                    const std::string path = package_folder + "/" + std::string(*folder);
                    if (DIR* listing = ::opendir(path.c_str())) {
                        while (const dirent* entry = ::readdir(listing)) {
                            struct stat status {};
                            // The flag 0 makes fstatat follow links, so a link to a regular file
                            // counts, while `.` and `..` fall out as directories.
                            if (::fstatat(::dirfd(listing), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
                                found = std::string(entry->d_name);
                                break;
                            }
                        }
                        ::closedir(listing);
                    }
                }
            }
        }
    }
    arena.exit();
    arena.deinit();
    return found;
}

// The cache folder is this user's alone: nothing there yet, or a folder the user owns that
// neither its group nor others may write.
bool cache_dir_is_usable(const std::string& path, uid_t uid)
{
    // lstat looks at the entry itself, so a symbolic link at this path is refused even when it
    // leads to a folder of the user. Mode 0755 passes, since 0755 & 0022 is 0; mode 0775 leaves
    // 0020 and is refused.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return true;
    return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Unlike the folder check, stat follows links here, so the owner compared is that of the file a
// .bin link leads to. Execute bits are not tested.
bool is_owned_executable(const std::string& path, uid_t uid)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return S_ISREG(status.st_mode) && status.st_uid == uid;
}

// Judges age by modification time: 86400 seconds is still fresh, 86401 is not, and a missing file
// is stale. run passes the cache's package.json, which install_into rewrites on every install.
bool is_fresh(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return ::time(nullptr) - status.st_mtime <= fresh_seconds;
}

// The buffer lives only during this call, so the result is handed back as a string of its own.
// Callers pass `/nonexistent` as the directory to keep the lookup to search_path.
std::optional<std::string> find_executable(std::string_view search_path, std::string_view directory, std::string_view name)
{
    char buffer[plat::path_max];
    if (auto found = kiv::which(buffer, search_path, directory, name))
        return std::string(*found);
    return std::nullopt;
}

// Runs this program's `add` in the cache folder; returns only when it succeeded.
void install_into(const std::string& cache, const Request& request, const Options& options, bool force)
{
    (void)sys::make_path_at(AT_FDCWD, cache, 0755);
    // O_TRUNC drops dependencies left by an earlier install, so `add` starts from an empty
    // project, and the write renews the time is_fresh reads.
    const int fd = ::open((cache + "/package.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        (void)!::write(fd, "{}\n", 3);
        ::close(fd);
    }
    const auto self = self_exe_path();
    std::vector<std::string> arguments { self ? std::string(*self) : std::string("kiv"), "add", request.name + "@" + (request.version.empty() ? "latest" : request.version),
        "--no-summary" };
    // Set when a copy already there is not to be reused or when a tag was asked for; `add` is then
    // told to bypass its cache and reinstall.
    if (force) {
        arguments.push_back("--no-cache");
        arguments.push_back("--force");
    }
    if (options.verbose)
        arguments.push_back("--verbose");
    if (options.silent)
        arguments.push_back("--silent");
    process_environment().put("KIV_INTERNAL_KIVX_INSTALL", "true");
    // The value is a wait status, not an exit code, and the error is an errno; hence strerror here
    // and the W macros below.
    const std::expected<int, int> waited = RunCommand::run_and_wait(arguments[0], arguments, cache);
    if (!waited)
        fail("kivx failed to install " + bold(request.name) + " due to error " + std::string(std::strerror(waited.error())));
    const int status = *waited;
    // Raises the signal that killed the child in this process too, so the caller sees the same
    // end. Output is flushed first because the signal may leave no later chance.
    if (WIFSIGNALED(status)) {
        Output::flush();
        Global::raise_ignoring_crash_handler(WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        Global::exit(static_cast<uint32_t>(WEXITSTATUS(status)));
}

} // namespace

AnyErrorCode run(Command::Context& context, std::span<const std::string_view> words)
{
    Options options = read_options(words);
    if (options.package && !options.target) {
        exit_with(false, error_line("When using --package, you must specify the binary to run") + markup("<d>  usage: kivx --package=<package-name> <binary-name> [args...]<r>\n"), 1);
    }
    // --revision and --version count only when no target was given, and --revision wins when both
    // are there. After a target they are passed on to the program.
    if (!options.target) {
        if (options.revision)
            exit_with(true, std::string(crash_handler::product_version_full) + "\n", 0);
        if (options.version)
            exit_with(true, std::string(crash_handler::product_version) + "\n", 0);
        Command::print_help(Command::Tag::kivx, false);
        Global::exit(1);
    }
    Request request = parse_request(options.package ? *options.package : *options.target);
    std::string executable;
    if (options.package) {
        executable = *options.target;
    } else {
        // tsc comes from typescript; the executable of a package is its name without the scope.
        if (request.name == "tsc")
            request.name = "typescript";
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name; `@scope/tool` has its slash at 6 and gives `tool`.
        executable = request.name == "typescript" ? std::string("tsc") : request.name.substr(request.name.find_last_of('/') + 1);
    }

    RunCommand::RunEnvironment environment = RunCommand::prepare_run_environment(context, options.force_runtime);
    EnvMap& env = process_environment();
    env.put("npm_command", "exec");
    env.put("npm_lifecycle_event", "kivx");
    env.put("npm_lifecycle_script", *options.target);
    // Copied before the cache's bin folder is put in front below, so the project search does not
    // pick up cached executables.
    std::string project_path(env.get("PATH").value_or(""));
    // KIV_WHICH_IGNORE_CWD keeps the working folder (and that folder in PATH) out of the search.
    std::string lookup_cwd = environment.cwd;
    if (std::optional<std::string_view> ignored = env.get("KIV_WHICH_IGNORE_CWD"); ignored && !ignored->empty()) {
        // Copied before the variable is removed, because the view points into the environment's
        // storage.
        std::string ignore(*ignored);
        while (ignore.size() > 1 && ignore.back() == '/')
            ignore.pop_back();
        env.remove("KIV_WHICH_IGNORE_CWD");
        std::string filtered;
        // Entries are compared without trailing slashes but kept as they were written: `/a:/w/:/b`
        // with `/w` ignored becomes `/a:/b`. The `<=` lets the loop also see an empty last entry.
        for (size_t at = 0; at <= project_path.size();) {
            size_t end = project_path.find(':', at);
            if (end == std::string::npos)
                end = project_path.size();
            std::string entry = project_path.substr(at, end - at);
            while (entry.size() > 1 && entry.back() == '/')
                entry.pop_back();
            if (entry != ignore) {
                if (!filtered.empty())
                    filtered += ':';
                filtered += project_path.substr(at, end - at);
            }
            at = end + 1;
        }
        project_path = std::move(filtered);
        lookup_cwd = "/nonexistent";
    }

    // The per-user cache folder of this request.
    const uid_t uid = ::getuid();
    std::string folder_name;
    if (request.name.find(':') != std::string::npos || request.version.find(':') != std::string::npos) {
        // For a version with ':' such as a URL, the tag's name and this number take the place of
        // the version text. The unsigned sum may wrap, which does no harm to a hash.
        const uint64_t hash = Wyhash::hash(request.name) + Wyhash::hash(request.version);
        folder_name = request.name + "@" + std::string(install::dependency_version_tag_name(request.tag)) + "@" + std::to_string(hash);
    } else {
        folder_name = request.name + "@" + (request.version.empty() ? "latest" : request.version);
    }
    for (char& c : folder_name) {
        if (c == '/')
            c = '+';
    }
    const std::string cache = std::string(resolver::FileReads::tmpdir_path()) + "/kivx-" + std::to_string(uid) + "-" + folder_name;
    const std::string cache_bin = cache + "/node_modules/.bin";
    env.put("PATH", cache_bin + ":" + project_path);
    // Has to come before the cache is searched or installed into, since what lies there gets
    // executed.
    if (!cache_dir_is_usable(cache, uid))
        fail("refusing to use kivx cache directory " + bold(cache) + " because it is not a directory owned by the current user. Remove it and try again.");

    const bool tag_with_version = request.tag == install::DependencyVersionTag::dist_tag && !request.version.empty();
    bool force = tag_with_version;
    // The program starts in the user's working folder, not in the cache folder where it was
    // installed.
    auto run = [&](const std::string& path) { RunCommand::exec_silently(path, environment.cwd, options.passthrough); };
    if (!tag_with_version) {
        // The project's own executables first (for a scoped package only its bin folders).
        if (request.version.empty()) {
            // Without its scope, `@scope/tool` is just `tool`, which could match an unrelated
            // program on the inherited path; so only the part of PATH ahead of that is searched.
            // The cut goes by length and rests on inherited_path being the tail.
            const bool scoped = request.name.starts_with("@");
            std::string_view search = project_path;
            if (scoped && project_path.size() > environment.inherited_path.size())
                search = std::string_view(project_path).substr(0, project_path.size() - environment.inherited_path.size());
            if (auto found = find_executable(search, scoped ? std::string_view("/nonexistent") : std::string_view(lookup_cwd), executable))
                run(*found);
        }
        // Runs a fresh copy, or a stale one under --no-install with a warning. Otherwise it
        // returns, with force set if a copy was found but is stale or owned by someone else, so
        // that the install replaces it.
        auto try_cache = [&](const std::string& name) {
            std::optional<std::string> found = find_executable(cache_bin, "/nonexistent", name);
            if (!found)
                return;
            if (!is_owned_executable(*found, uid)) {
                force = true;
                return;
            }
            if (is_fresh(cache + "/package.json"))
                run(*found);
            if (options.no_install) {
                Output::write_str(false, markup("<r><yellow>warn<r><d>:<r> Using a stale installation of ") + bold(executable)
                        + " because --no-install was passed. Run `kivx` without --no-install to use a fresh binary.\n");
                run(*found);
            }
            force = true;
        };
        try_cache(executable);
        // The package's name was only a guess at its executable, so a differing declared name gets
        // a second try. With --package the user named the executable and no guess is made.
        if (!options.package) {
            if (std::optional<std::string> declared = declared_bin(cache + "/node_modules/" + request.name); declared && *declared != executable)
                try_cache(*declared);
        }
    }
    // An explicit tag also ends here under --no-install, because the searches above were skipped
    // for it.
    if (options.no_install)
        fail("Could not find an existing '" + executable + "' binary to run. Stopping because --no-install was passed.");

    install_into(cache, request, options, force);
    // The same lookups again after the install, now without the age test; ownership is still
    // checked.
    if (std::optional<std::string> found = find_executable(cache_bin, "/nonexistent", executable); found && is_owned_executable(*found, uid))
        run(*found);
    if (!options.package) {
        if (std::optional<std::string> declared = declared_bin(cache + "/node_modules/" + request.name)) {
            if (std::optional<std::string> found = find_executable(cache_bin, "/nonexistent", *declared); found && is_owned_executable(*found, uid))
                run(*found);
        }
        fail("could not determine executable to run for package " + bold(request.name));
    }
    exit_with(false, markup("<r><red>error<r><d>:<r> Package ") + bold(request.name) + " does not provide a binary named " + bold(executable)
            + "\n" + markup("<d>  hint: try running without --package to install and run ") + *options.target + markup(" directly<r>\n"),
        1);
}

} // namespace kiv::cli::KivxCommand
