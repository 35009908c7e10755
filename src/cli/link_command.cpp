// `kiv link`: registers the current package in the global folder (node_modules/<name> a link to
// it, its executables in the global bin folder) so other projects can depend on it with
// "link:<name>"; `kiv link <name>...` adds such dependencies to the current project and installs.

#include "sys/syscalls.h"
#include "cli/link_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/identifier.h"
#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/run_command.h"
#include "install/install_directories.h"
#include "install/installer/bin_links.h"
#include "install/installer/package_fields.h"
#include "install/package_manager.h"
#include "startup/crash_report.h"
#include "sys/argv.h"
#include "sys/delete_tree.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"
#include "toolchain/logger.h"

namespace kiv::cli::LinkCommand {

namespace {

// Keeps the global folder's record of linked packages: exec adds the current package or hands
// named ones to `add`, and unlink_exec takes the current package out again. Both find the
// project's package.json, have linkable_package check its name, and ask the package manager for
// the global folder. The name becomes part of paths that are deleted and created, so that check
// has to come first. Both set silent_run from the arguments before anything is printed, and fail
// and the progress messages obey it.
bool silent_run = false;

// Under --silent only the text is dropped; the exit code is still 1. The message is added outside
// the markup, so callers style parts of it with styled.
[[noreturn]] void fail(const std::string& message)
{
    if (!silent_run)
        Output::write_str(false, markup("<r><red>error:<r> ") + message + "\n");
    Output::flush();
    Global::exit(1);
}

// Pass only fixed markup here and join names and paths on outside it, or a '<' in them could be
// read as a tag.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// The package.json of the package being (un)registered; its name must be one npm takes.
install::PackageFields linkable_package(const std::string& package_json, std::string_view purpose)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_json);
    if (!text)
        fail("failed to read \"" + package_json + "\" for " + std::string(purpose) + ": " + std::string(SystemErrno::name(text.error().errnum)));
    install::PackageFields fields = install::read_package_fields(*text, package_json);
    // An empty name would make the later path the global node_modules folder itself, which the
    // callers go on to delete from.
    if (fields.name.empty())
        fail("package.json missing \"name\" " + styled("<d>") + "in \"" + package_json + "\"" + styled("<r>"));
    // 214 characters is npm's own limit for a package name.
    if (fields.name.size() > 214 || !looks_like_package_name(fields.name))
        fail("invalid package.json name \"" + fields.name + "\" " + styled("<d>") + "in \"" + package_json + "\"" + styled("<r>"));
    return fields;
}

} // namespace

AnyErrorCode exec()
{
    if (auto context = Command::create_context(Command::Tag::link); !context)
        return context.error();
    const auto& words = argv::init();
    std::vector<std::string> names;
    bool command_seen = false;
    // Index 0 is the program and the first word without a dash is the command, so `kiv link
    // --silent foo` leaves just `foo` in names. Other flags are skipped.
    for (size_t i = 1; i < words.size(); i++) {
        if (words[i] == "--silent") {
            silent_run = true;
            continue;
        }
        if (words[i].starts_with("-"))
            continue;
        if (!command_seen) {
            command_seen = true;
            continue;
        }
        names.emplace_back(words[i]);
    }
    const std::string cwd = sys::current_directory().value_or(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(cwd);
    if (!package_json) {
        // Like an install, link starts from a package.json; an empty one is made.
        const int fd = ::open((cwd + "/package.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL means a package.json that appeared meanwhile is not overwritten. The new file has
        // no name, so it serves `kiv link <name>`, while registering the package itself stops in
        // linkable_package.
        if (fd >= 0) {
            (void)!::write(fd, "{\"dependencies\": {}}\n", 21);
            ::close(fd);
        }
        package_json = cwd + "/package.json";
    }
    const std::string top = RunCommand::package_directory(*package_json);
    if (!silent_run) {
        Output::write_str(true, styled("<r><b>kiv link <r><d>v") + std::string(crash_handler::product_version) + styled("<r>") + "\n");
        Output::flush();
    }

    // With names: each becomes the dependency name@link:name, added as `kiv add` adds.
    if (!names.empty()) {
        const auto self = self_exe_path();
        if (!self)
            return self.error();
        std::vector<std::string> arguments {std::string(*self), "add"};
        // Both spellings end up the same: `foo` and `link:foo` each become `foo@link:foo`, the 5
        // being the length of `link:`.
        for (const std::string& name : names)
            arguments.push_back(name.starts_with("link:") ? name.substr(5) + "@" + name : name + "@link:" + name);
        if (silent_run)
            arguments.emplace_back("--silent");
        auto waited = RunCommand::run_and_wait(arguments[0], arguments, top);
        if (!waited)
            return AnyError::from_errno(waited.error());
        // The child's exit code becomes this command's, and a child ended by a signal counts as 1.
        // Nothing below runs when names were given.
        Global::exit(WIFEXITED(*waited) ? static_cast<uint32_t>(WEXITSTATUS(*waited)) : 1);
    }

    const install::PackageFields fields = linkable_package(*package_json, "linking");
    const std::string& name = fields.name;

    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::link, log, top);
    if (!manager)
        fail(manager.error().message);
    // Asked for ahead of global_link_dir_path below, so a global folder that can't be had is
    // reported here.
    auto global = (*manager)->global_link_dir();
    if (!global)
        fail(global.error());
    auto bin_dir = install::global_bin_dir_path((*manager)->env.lookup(), {});
    if (!bin_dir)
        return bin_dir.error();
    if (auto made = sys::make_path_at(AT_FDCWD, *bin_dir, 0755); !made)
        return AnyError::from_errno(made.error().errnum);
    const std::string node_modules = (*manager)->global_link_dir_path();
    // An entry from an earlier link is removed first, because symlink fails on an existing path.
    // The removal's result is ignored; if something is still there, the symlink call reports it.
    const std::string place = node_modules + "/" + name;
    (void)sys::delete_tree_at(AT_FDCWD, place);
    // A scoped name needs its folder first: for `@scope/tool` the slash is at 6 and `@scope` is
    // created. EEXIST is fine, as another package of the scope may be registered already.
    if (const size_t slash = name.find('/'); name.starts_with("@") && slash != std::string::npos) {
        if (::mkdir((node_modules + "/" + name.substr(0, slash)).c_str(), 0755) != 0 && errno != EEXIST)
            fail("failed to create scope in global dir due to error " + std::string(SystemErrno::name(errno)));
    }
    // Drops one trailing slash but leaves the root folder `/` as it is.
    std::string target = top;
    if (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (::symlink(target.c_str(), place.c_str()) != 0)
        fail("failed to create symlink to node_modules in global dir due to error " + std::string(SystemErrno::name(errno)));
    // Runs after the package link exists, since the executables are linked by way of the global
    // node_modules folder. Only the first error is shown.
    if (!fields.bin.empty()) {
        std::unordered_set<std::string> linked;
        install::BinLinkResult result;
        install::link_package_bins_into(*bin_dir, node_modules, name, name, fields.bin, linked, result);
        if (!result.errors.empty())
            fail("failed to link bin due to error " + result.errors.front());
    }
    Output::flush();
    if (!silent_run) {
        std::string out = styled("<r><green>Success!<r>") + " Registered \"" + name + "\"\n\n";
        out += "To use " + name + " in a project, run:\n  " + styled("<cyan>") + "kiv link " + name + styled("<r>") + "\n\n";
        out += "Or add it in dependencies in your package.json file:\n  " + styled("<cyan>") + "\"" + name + "\": \"link:" + name + "\"" + styled("<r>") + "\n";
        Output::write_str(true, out);
        Output::flush();
    }
    Global::exit(0);
}

AnyErrorCode unlink_exec()
{
    if (auto context = Command::create_context(Command::Tag::unlink); !context)
        return context.error();
    // No names are collected: the package to unregister is the one around the working folder.
    for (std::string_view word : argv::init())
        silent_run = silent_run || word == "--silent";
    const std::string cwd = sys::current_directory().value_or(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(cwd);
    // Unlike exec, this makes no package.json, since without one there is no name to unregister.
    if (!package_json)
        fail("No package.json was found for directory \"" + cwd + "\"");
    const std::string top = RunCommand::package_directory(*package_json);
    if (!silent_run) {
        Output::write_str(true, styled("<r><b>kiv unlink <r><d>v") + std::string(crash_handler::product_version) + styled("<r>") + "\n");
        Output::flush();
    }
    const install::PackageFields fields = linkable_package(*package_json, "unlinking");
    const std::string& name = fields.name;
    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::unlink, log, top);
    if (!manager)
        fail(manager.error().message);
    auto global = (*manager)->global_link_dir();
    if (!global)
        fail(global.error());
    const std::string place = (*manager)->global_link_dir_path() + "/" + name;
    struct stat status {};
    // lstat looks at the link itself, so a package whose project folder has since been moved or
    // deleted can still be unregistered.
    if (::lstat(place.c_str(), &status) != 0)
        fail("package \"" + name + "\" is not globally linked, so there's nothing to do.");
    // Only the executables that point into this package leave the global bin folder.
    if (auto bin_dir = install::global_bin_dir_path((*manager)->env.lookup(), {})) {
        if (DIR* listing = ::opendir(bin_dir->c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string path = *bin_dir + "/" + entry->d_name;
                char target[4096];
                // readlink fails on anything that is not a link, which also skips `.` and `..`. It
                // writes no terminator, so the view below is built from the returned length.
                const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
                if (length <= 0)
                    continue;
                const std::string_view pointed(target, static_cast<size_t>(length));
                // The closing slash keeps similar names apart: for `foo`, a link to
                // `../node_modules/foo/cli.js` matches and one to `../node_modules/foo-bar/cli.js`
                // does not.
                if (pointed.find("node_modules/" + name + "/") != std::string_view::npos)
                    ::unlink(path.c_str());
            }
            ::closedir(listing);
        }
    }
    // The package link goes last because the lstat check above depends on it; a run that stopped
    // while removing executables can then be repeated.
    if (sys::delete_tree_at(AT_FDCWD, place) != 0)
        fail("failed to unlink package in global dir due to error " + std::string(SystemErrno::name(errno)));
    if (!silent_run) {
        Output::write_str(true, styled("<r><green>success:<r>") + " unlinked package \"" + name + "\"\n");
        Output::flush();
    }
    Global::exit(0);
}

} // namespace kiv::cli::LinkCommand
