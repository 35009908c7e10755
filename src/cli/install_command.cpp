#include "cli/install_command.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unordered_set>
#include <unistd.h>

#include "cli/ci_detection.h"
#include "cli/commands.h"
#include "cli/config/kivfig.h"
#include "cli/options/param_table.h"
#include "cli/options/usage_texts.h"
#include "cli/install_analyze.h"
#include "cli/pm_command.h"
#include "cli/pm_help.h"
#include "cli/run_command.h"
#include "cli/security_scan_command.h"
#include "cli/update/update_command.h"
#include "install/tarball_download.h"
#include "install/ideal_tree.h"
#include "install/add_request.h"
#include "install/package_name.h"
#include "install/install_directories.h"
#include "install/install_progress.h"
#include "install/installer/bin_links.h"
#include "install/installer/file_install.h"
#include "install/installer/install_plan.h"
#include "install/installer/package_fields.h"
#include "install/installer/installer.h"
#include "install/installer/package_json_edit.h"
#include "install/lockfile/install_lockfile.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/project_lockfile.h"
#include "install/lockfile/yarn_lock_writer.h"
#include "install/platform_filter.h"
#include "install/resolve_project.h"
#include "install/template_message.h"
#include "install/workspace_filter.h"
#include "platform/limits.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/which.h"
#include "toolchain/logger.h"

namespace kiv::cli::InstallCommand {

namespace {

struct Arguments {
    std::vector<std::string> packages;
    std::string group = "dependencies";
    bool exact = false;
    // Adds only what package.json does not list yet (in any group).
    bool only_missing = false;
    bool ignore_scripts = false;
    bool verbose = false;
    bool silent = false;
    // The package runner installs without the summary lines.
    bool no_summary = false;
    bool no_progress = false;
    // The isolated layout's shared store in the cache: kivfig.toml's install.globalStore, then
    // KIV_INSTALL_GLOBAL_STORE.
    bool global_store = false;
    // Only what went wrong and what needs the user: no progress, no summary.
    bool quiet = false;
    // Asked to skip integrity checks; downloads are checked all the same (see exec).
    bool no_verify = false;
    // The packages added are put into trustedDependencies, so that their scripts run.
    bool trust = false;
    // --production (-p, --prod, -P).
    bool production = false;
    // The positional arguments are files whose imports name the packages to add.
    bool analyze = false;
    bool help = false;
    // Install exactly what the lockfile records; refuse a lockfile that package.json contradicts.
    bool frozen_lockfile = false;
    // Leave the lockfile as it is.
    bool no_save = false;
    // Resolve and save the lockfile, install nothing.
    bool lockfile_only = false;
    // Change nothing: neither node_modules nor the lockfile.
    bool dry_run = false;
    // Save kiv.lock even where the project had kiv.lockb.
    bool save_text_lockfile = false;
    bool save_yarn_lockfile = false;
    // --cpu and --os: the platforms optional dependencies are installed for.
    std::vector<std::string> cpu, os;
    bool global = false;
    // `kiv update --latest`: the ranges move to the registry's latest.
    bool latest = false;
    // Flags no install command knows; `kiv update` refuses them.
    std::vector<std::string> unknown;
    // The command word as typed ("i", "ci", "add"...).
    std::string word;
    std::string backend;
    bool isolated = false;
    std::optional<uint64_t> concurrent_scripts;
    std::optional<uint16_t> network_concurrency;
    std::vector<std::string> ca;
    std::optional<std::string> ca_file;
    // --force: reinstall every package.
    bool force = false;
    // --config: the kivfig.toml to read instead of the one in the working directory.
    std::optional<std::string> config;
    // --filter: the workspace members to install, as `kiv run --filter` selects them.
    std::vector<std::string> filters;
    // Where the command was typed, before any --cwd: a relative --cafile names a file from there.
    std::string started_in;
    install::PlanOptions plan;
    install::ResolveProjectOptions resolve;
};

[[noreturn]] void fail(const std::string& text, uint8_t code = 1) { exit_with(false, text, code); }

void print_install_help(Command::Tag tag)
{
    PackageManagerHelp::print(tag == Command::Tag::add ? PackageManagerHelp::Page::add
            : tag == Command::Tag::remove           ? PackageManagerHelp::Page::remove
                                                    : PackageManagerHelp::Page::install);
}

// --cpu / --os values: "*" or "any", "none", names, "!name" to leave one out. Without the flag the
// install is for the running platform.
void set_platforms(install::PlatformFilterKind kind, const std::vector<std::string>& values)
{
    if (values.empty())
        return;
    uint16_t added = 0, removed = 0;
    bool any = false, none = false;
    for (const std::string& value : values) {
        if (value == "*" || value == "any") {
            any = true;
        } else if (value == "none") {
            none = true;
        } else if (value.starts_with('!')) {
            removed |= install::platform_bit(kind, std::string_view(value).substr(1));
        } else if (uint16_t bit = install::platform_bit(kind, value)) {
            added |= bit;
        } else {
            fail(install::error_line(install::TemplateMessage(kind == install::PlatformFilterKind::cpu
                    ? "Invalid CPU architecture: '{}'. Valid values are: *, any, arm, arm64, ia32, mips, mipsel, ppc, ppc64, s390, s390x, x32, x64. Use !name to negate."
                    : "Invalid operating system: '{}'. Valid values are: *, any, aix, darwin, freebsd, linux, openbsd, sunos, win32, android. Use !name to negate.",
                    {install::MessageArgument::text(value)}), Output::stderr_colors));
        }
    }
    const uint16_t all = install::platform_all_mask(kind);
    uint16_t set = any ? all & ~removed : added ? added & ~removed : removed ? all & ~removed : none ? 0 : all;
    install::set_install_platforms(kind, set);
}

// The [install] table of kivfig.toml, then the environment: the command line read after them
// overrides both.
void apply_settings(Command::Tag tag, Arguments& out, bool linker_given)
{
    // The install commands read no runtime options, so no context was made for them yet.
    Command::Context* context = Command::context_ptr.load();
    if (context == nullptr) {
        if (auto created = Command::create_context(tag))
            context = *created;
    }
    if (context != nullptr && context->install && !context->config_loaded && !context->config_tried) {
        char buffer[4096];
        if (out.config && !out.config->empty()) {
            // A file named on the command line must be there.
            const std::string path = out.config->front() == '/' || ::getcwd(buffer, sizeof buffer) == nullptr
                ? *out.config : Kivfig::join_path(buffer, *out.config);
            if (AnyErrorCode error = Kivfig::load_file(tag, false, path, *context))
                Kivfig::fail(Kivfig::log(), error);
        } else if (::getcwd(buffer, sizeof buffer) != nullptr) {
            if (AnyErrorCode error = Kivfig::load_file(tag, true, Kivfig::join_path(buffer, "kivfig.toml"), *context))
                Kivfig::fail(Kivfig::log(), error);
        }
    }
    if (context != nullptr && context->install) {
        const InstallSettings& settings = *context->install;
        auto on = [](const std::optional<bool>& value) { return value.value_or(false); };
        if (on(settings.production)) {
            out.plan.omit_dev = true;
            out.frozen_lockfile = true;
        }
        out.frozen_lockfile |= on(settings.frozen_lockfile);
        out.dry_run |= on(settings.dry_run);
        out.ignore_scripts |= on(settings.ignore_scripts);
        out.exact |= on(settings.exact);
        out.save_text_lockfile |= on(settings.save_text_lockfile);
        out.save_yarn_lockfile |= on(settings.save_yarn_lockfile);
        out.no_save |= settings.save_lockfile == false;
        out.plan.omit_dev |= settings.dev == false;
        out.plan.omit_optional |= settings.optional == false;
        out.plan.omit_peer |= settings.peer == false;
        if (settings.linker != 0 && !linker_given)
            out.isolated = settings.linker == 2;
        if (settings.concurrent_scripts_set && !out.concurrent_scripts)
            out.concurrent_scripts = settings.concurrent_scripts;
        out.global_store = on(settings.global_store);
    }
    // These switches keep the default only for the exact value "0".
    auto switched = [](const char* name) {
        const char* value = ::getenv(name);
        return value != nullptr && std::string_view(value) != "0";
    };
    out.no_save |= switched("KIV_CONFIG_SKIP_SAVE_LOCKFILE");
    out.lockfile_only |= switched("KIV_CONFIG_SKIP_INSTALL_PACKAGES");
    out.save_yarn_lockfile |= ::getenv("KIV_CONFIG_YARN_LOCKFILE") != nullptr;
    if (const char* value = ::getenv("KIV_INSTALL_GLOBAL_STORE"))
        out.global_store = std::string_view(value) != "0";
}

Arguments read_arguments(Command::Tag tag)
{
    Arguments out;
    out.resolve.engines.node = std::string(build_facts::reported_node_version);
    const auto& arguments = argv::init();
    if (char buffer[4096]; ::getcwd(buffer, sizeof buffer) != nullptr)
        out.started_in = buffer;
    bool command_seen = false;
    bool linker_given = false;
    for (size_t i = 1; i < arguments.size(); i++) {
        const std::string_view argument = arguments[i];
        // A flag's value, as "--flag=value" or as the next word (never taken for a package).
        auto value_of = [&](std::string_view name) -> std::optional<std::string> {
            if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
                return std::string(argument.substr(name.size() + 1));
            if (argument != name)
                return std::nullopt;
            if (i + 1 >= arguments.size())
                fail(error_line(std::string(name) + " needs a value"));
            return std::string(arguments[++i]);
        };
        auto number_of = [&](std::string_view name, const std::string& text, double limit, std::string_view message = {}) {
            double number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size() || !(number >= 0) || number > limit) {
                if (!message.empty())
                    fail(install::error_line(install::TemplateMessage(message, {install::MessageArgument::text(text)}), Output::stderr_colors));
                fail(error_line(std::string(name) + " wants a number, not \"" + text + "\""));
            }
            return number;
        };
        if (argument == "--config" || argument == "-c" || argument.starts_with("--config=") || argument.starts_with("-c=")) {
            // The value is optional: "--config=path", or the next word when it is no flag.
            const size_t equals = argument.find('=');
            if (equals != std::string_view::npos)
                out.config = std::string(argument.substr(equals + 1));
            else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-"))
                out.config = std::string(arguments[++i]);
            else
                out.config = std::string();
            continue;
        }
        // Saving to package.json is the default; "--" ends nothing here.
        if (argument == "--save" || argument == "--")
            continue;
        if (auto linker = value_of("--linker")) {
            if (*linker != "hoisted" && *linker != "isolated")
                fail(install::error_line(install::TemplateMessage("Expected --linker to be one of 'isolated' or 'hoisted'"), Output::stderr_colors));
            out.isolated = *linker == "isolated";
            linker_given = true;
            continue;
        }
        if (auto omitted = value_of("--omit")) {
            if (*omitted == "dev")
                out.plan.omit_dev = true;
            else if (*omitted == "optional")
                out.plan.omit_optional = true;
            else if (*omitted == "peer")
                out.plan.omit_peer = true;
            else
                fail(install::error_line(install::TemplateMessage("invalid `omit` value: '{}'", {install::MessageArgument::text(*omitted)}),
                    Output::stderr_colors));
            continue;
        }
        if (auto backend = value_of("--backend")) {
            out.backend = std::move(*backend);
            continue;
        }
        if (auto seconds = value_of("--minimum-release-age")) {
            out.resolve.minimum_release_age_seconds = number_of("--minimum-release-age", *seconds, 1e12,
                "Expected --minimum-release-age to be a positive number: {}");
            continue;
        }
        if (auto jobs = value_of("--concurrent-scripts")) {
            out.concurrent_scripts = static_cast<uint64_t>(number_of("--concurrent-scripts", *jobs, 1e6));
            continue;
        }
        if (auto requests = value_of("--network-concurrency")) {
            out.network_concurrency = static_cast<uint16_t>(number_of("--network-concurrency", *requests, 65535,
                "Expected --network-concurrency to be a number between 0 and 65535: {}"));
            continue;
        }
        // Where the registry and the caches are: the settings the package manager reads them from.
        if (auto registry = value_of("--registry")) {
            ::setenv("npm_config_registry", registry->c_str(), 1);
            continue;
        }
        if (auto cache = value_of("--cache-dir")) {
            ::setenv("KIV_INSTALL_CACHE_DIR", cache->c_str(), 1);
            continue;
        }
        if (auto folder = value_of("--cwd")) {
            if (::chdir(folder->c_str()) != 0)
                fail(install::error_line(install::TemplateMessage("failed to change directory to \"{}\": {}\n",
                    {install::MessageArgument::text(*folder), install::MessageArgument::system_error(errno)}), Output::stderr_colors));
            continue;
        }
        if (auto cpu = value_of("--cpu")) {
            out.cpu.push_back(std::move(*cpu));
            continue;
        }
        if (auto os = value_of("--os")) {
            out.os.push_back(std::move(*os));
            continue;
        }
        // The authorities the registry's certificate must chain to, in place of the usual roots.
        if (auto file = value_of("--cafile")) {
            out.ca_file = std::move(*file);
            continue;
        }
        if (auto pem = value_of("--ca")) {
            out.ca.push_back(std::move(*pem));
            continue;
        }
        if (auto pattern = value_of("--filter")) {
            out.filters.push_back(std::move(*pattern));
            continue;
        }
        if (!argument.starts_with("-")) {
            if (!command_seen) {
                command_seen = true;
                out.word = std::string(argument);
            } else
                out.packages.emplace_back(argument);
            continue;
        }
        if (argument == "-d" || argument == "-D" || argument == "--dev" || argument == "--save-dev")
            out.group = "devDependencies";
        else if (argument == "--optional" || argument == "-O")
            out.group = "optionalDependencies";
        else if (argument == "--peer")
            out.group = "peerDependencies";
        else if (argument == "-E" || argument == "--exact" || argument == "--save-exact")
            out.exact = true;
        else if (argument == "--ignore-scripts")
            out.ignore_scripts = true;
        else if (argument == "--only-missing")
            out.only_missing = true;
        else if (argument == "--verbose")
            out.verbose = true;
        else if (argument == "--no-summary")
            out.no_summary = true;
        else if (argument == "--silent")
            out.silent = true;
        else if (argument == "--quiet")
            out.quiet = true;
        else if (argument == "--no-verify")
            out.no_verify = true;
        else if (argument == "--trust")
            out.trust = true;
        else if ((argument == "--analyze" || argument == "-a") && tag != Command::Tag::remove)
            out.analyze = true;
        else if (argument == "--no-progress")
            out.no_progress = true;
        else if (argument == "--no-cache")
            out.resolve.use_disk_cache = false;
        else if (argument == "--force" || argument == "-f") {
            // The registry's answers of now, and every package placed again.
            out.resolve.use_disk_cache = false;
            out.force = true;
        }
        else if (argument == "--frozen-lockfile")
            out.frozen_lockfile = true;
        else if (argument == "--no-save")
            out.no_save = true;
        else if (argument == "--lockfile-only")
            out.lockfile_only = true;
        else if (argument == "--dry-run")
            out.dry_run = true;
        else if (argument == "--save-text-lockfile")
            out.save_text_lockfile = true;
        else if (argument == "--yarn" || argument == "-y")
            out.save_yarn_lockfile = true;
        else if (argument == "-g" || argument == "--global")
            out.global = true;
        else if (argument == "-h" || argument == "--help")
            out.help = true;
        else if (argument == "--production" || argument == "-p" || argument == "--prod" || argument == "-P") {
            // A production install deploys what the lockfile records: it must not change it.
            out.plan.omit_dev = true;
            out.frozen_lockfile = true;
            out.production = true;
        } else if (argument.starts_with("--node-version="))
            out.resolve.engines.node = std::string(argument.substr(15));
        else if (argument.starts_with("--npm-version="))
            out.resolve.engines.npm = std::string(argument.substr(14));
        else if (argument == "--latest")
            out.latest = true;
        else
            out.unknown.emplace_back(argument);
    }
    apply_settings(tag, out, linker_given);
    // CI runners that debug a job ask for verbose logs; verbose wins over silent and quiet.
    if (const char* debug = ::getenv("RUNNER_DEBUG"); debug != nullptr && *debug != '\0' && std::string_view(debug) != "0")
        out.verbose = true;
    if (out.verbose)
        out.silent = out.quiet = false;
    else if (out.silent)
        out.quiet = false;
    if (const char* no_verify = ::getenv("KIV_CONFIG_NO_VERIFY"); no_verify != nullptr && std::string_view(no_verify) != "0")
        out.no_verify = true;
    set_platforms(install::PlatformFilterKind::cpu, out.cpu);
    set_platforms(install::PlatformFilterKind::os, out.os);
    return out;
}

// "name@range" or "name" (a scope's leading "@" is no separator).
std::pair<std::string, std::string> split_request(std::string_view request)
{
    const size_t at = request.find('@', request.starts_with('@') ? 1 : 0);
    if (at == std::string_view::npos)
        return {std::string(request), std::string()};
    return {std::string(request.substr(0, at)), std::string(request.substr(at + 1))};
}

// Where `kiv add` clones a repository to read its name: KIV_TMPDIR, TMPDIR, TMP, TEMP, then /tmp.
std::string temporary_folder()
{
    for (const char* name : {"KIV_TMPDIR", "TMPDIR", "TMP", "TEMP"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return value;
    }
    return "/tmp";
}

void write_package_json(const std::string& path, const std::string& text)
{
    if (!sys::write_file_at(AT_FDCWD, path, text))
        fail(error_line("could not write " + path));
}

struct GlobalFolders {
    std::string folder;
    std::string bin;
};

GlobalFolders global_folders()
{
    const install::EnvLookup env = install::process_env_lookup();
    auto folder = install::global_dir_path(env, {});
    auto bin = install::global_bin_dir_path(env, {});
    if (!folder || !bin)
        fail(error_line("No global directory found"));
    for (const std::string* path : {&*folder, &*bin}) {
        if (!install::make_directories(*path))
            fail(error_line("could not create " + *path));
    }
    return {*folder, *bin};
}

// The line a user's shell takes to put `folder` on PATH, by the base name of $SHELL.
std::string path_hint_line(std::string_view folder, std::string_view shell)
{
    const size_t slash = shell.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    if (name == "bash" || name == "zsh")
        return "export PATH=\"" + std::string(folder) + ":$PATH\"";
    if (name == "fish")
        return "fish_add_path " + std::string(folder);
    if (name == "pwsh" || name == "powershell")
        return "$env:PATH += \";" + std::string(folder) + "\"";
    return std::string(folder);
}

// After a global install: when the first executable it linked is not found on PATH, how to
// put the global bin folder there.
void print_path_hint(const GlobalFolders& global, const std::string& executable)
{
    const char* path = std::getenv("PATH");
    if (path != nullptr) {
        char found[plat::path_max];
        char cwd[plat::path_max];
        const std::string_view here = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string_view(cwd) : std::string_view();
        if (kiv::which(found, path, here, executable))
            return;
    }
    const char* shell = std::getenv("SHELL");
    std::string text = "\n" + markup("<yellow>warn<r><d>:<r>") + " To run \"" + executable + "\", add the global bin folder to $PATH:\n\n"
        + markup("<cyan>") + path_hint_line(global.bin, shell != nullptr ? shell : "") + markup("<r>") + "\n";
    Output::write_str(false, text);
    Output::flush();
}

// The executables of the global folder's direct dependencies linked into the global bin folder;
// those of removed packages taken out. The first name linked, or "" for none.
std::string link_global_bins(const GlobalFolders& global, const install::InstallPlan& plan, bool silent)
{
    std::string first;
    const std::string node_modules = global.folder + "/node_modules";
    install::remove_dangling_bin_links(global.bin, node_modules);
    std::unordered_set<std::string> linked;
    install::BinLinkResult result;
    std::string listed;
    for (const auto& [name, index] : plan.direct) {
        const std::string package_json = node_modules + "/" + name + "/package.json";
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, package_json);
        if (!text)
            continue;
        const install::PackageFields fields = install::read_package_fields(*text, package_json);
        const size_t before = linked.size();
        const std::unordered_set<std::string> earlier = first.empty() ? linked : std::unordered_set<std::string>();
        install::link_package_bins_into(global.bin, node_modules, name, plan.packages[index].package_name, fields.bin, linked, result);
        if (first.empty() && linked.size() > before) {
            for (const std::string& executable : linked) {
                if (!earlier.contains(executable) && (first.empty() || executable < first))
                    first = executable;
            }
        }
        if (linked.size() > before)
            listed += "installed " + name + "@" + plan.packages[index].version + " with binaries in " + global.bin + "\n";
    }
    for (const std::string& error : result.errors)
        Output::write_str(false, error_line("failed to link an executable: " + error));
    if (!silent && !listed.empty())
        Output::write_str(true, listed);
    return first;
}

} // namespace

void exec(Command::Tag tag, const std::unordered_map<std::string, std::string>* kept_versions)
{
    const auto started = std::chrono::steady_clock::now();
    Arguments arguments = read_arguments(tag);
    if (arguments.help) {
        print_install_help(tag);
        Global::exit(0);
    }
    const bool updating = tag == Command::Tag::update;
    // A flag the command does not take is refused, not ignored: a mistyped --frozen-lockfile would
    // otherwise install and save as if it were not there.
    if (!updating && !arguments.unknown.empty()) {
        const std::string& flag = arguments.unknown.front();
        print_install_help(tag);
        fail(error_line("unknown option: " + flag));
    }
    if (updating && kept_versions == nullptr && !arguments.unknown.empty())
        fail(error_line("unknown option for kiv update: " + arguments.unknown.front())
            + markup("<blue>note<r><d>:<r> kiv update [names...] [--latest] [--interactive] [--dry-run]\n"));
    // `kiv ci` is an install that must not change the lockfile.
    if (arguments.word == "ci")
        arguments.frozen_lockfile = true;
    // --trust writes trustedDependencies, which the lockfile records: it cannot go with an install
    // that must leave the lockfile as it is.
    if (arguments.trust && arguments.frozen_lockfile)
        fail(install::error_line(install::TemplateMessage(arguments.production
                ? "The '--production' and '--trust' flags together are not supported because the --trust flag potentially modifies "
                  "the lockfile after installing packages\n"
                : "The '--frozen-lockfile' and '--trust' flags together are not supported because the --trust flag potentially "
                  "modifies the lockfile after installing packages\n"), Output::stderr_colors));
    // Integrity is never skipped: a tarball that does not match its digest is not installed.
    if (arguments.no_verify && !arguments.silent)
        Output::write_str(false, markup("<yellow>warn<r><d>:<r> --no-verify (KIV_CONFIG_NO_VERIFY) is not followed: downloaded packages are "
                                        "always checked against their integrity\n"));
    if (arguments.quiet) {
        arguments.no_progress = true;
        arguments.no_summary = true;
    }
    // --analyze: the packages the files import that package.json lacks are the ones to add.
    if (arguments.analyze) {
        if (arguments.packages.empty())
            fail(install::error_line(install::TemplateMessage("Missing script(s) to analyze. Pass paths to scripts to analyze their "
                                                              "dependencies and add any missing ones to the lockfile.\n"),
                Output::stderr_colors));
        char buffer[4096];
        const std::string here = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
        std::vector<std::string> listed;
        if (std::optional<std::string> found = RunCommand::find_package_json(here)) {
            if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, *found)) {
                std::vector<install::PlacedDependency> groups;
                std::string own_name;
                install::read_package_json_groups(*text, &own_name, groups);
                listed.push_back(own_name);
                for (const install::PlacedDependency& dependency : groups)
                    listed.push_back(dependency.name);
            }
        }
        arguments.packages = InstallAnalyze::missing_packages(arguments.packages, here, listed);
    }
    // `kiv install <package>` adds it, as `kiv add` does.
    bool adding = (tag == Command::Tag::add && !(arguments.analyze && arguments.packages.empty()))
        || (tag == Command::Tag::install && !arguments.packages.empty());
    const bool removing = tag == Command::Tag::remove;
    if ((adding || removing) && arguments.packages.empty())
        fail(error_line(std::string("no package named: kiv ") + (adding ? "add" : "remove") + " <package>"));
    if (!arguments.filters.empty() && (tag != Command::Tag::install || adding || arguments.global))
        fail(error_line("--filter selects the workspace members of a plain kiv install; it does not go with "
            + (arguments.global ? std::string("-g") : adding ? std::string("packages to add") : "kiv " + arguments.word)));

    std::optional<std::string> cwd;
    if (char buffer[4096]; ::getcwd(buffer, sizeof buffer) != nullptr)
        cwd = buffer;
    // -g works in the global folder, a project of its own whose direct dependencies' executables go
    // into the global bin folder.
    std::optional<GlobalFolders> global;
    if (arguments.global)
        global = global_folders();
    std::optional<std::string> package_json = global ? std::optional(global->folder + "/package.json")
        : cwd ? RunCommand::find_package_json(*cwd)
              : std::nullopt;
    // Each argument becomes "name" or "name@specifier": a folder, tarball or git address gets the
    // name its package gives, written as npm writes it. A name that no registry can hold is refused
    // before it is asked for or written into package.json (an alias's target too).
    if (adding) {
        install::AddRequestContext context;
        context.working_directory = arguments.started_in.empty() ? cwd.value_or(".") : arguments.started_in;
        context.project_root = package_json ? RunCommand::package_directory(*package_json) : cwd.value_or(".");
        context.temporary_directory = temporary_folder();
        for (std::string& request : arguments.packages) {
            auto resolved = install::resolve_add_request(request, context);
            if (!resolved)
                fail(error_line(resolved.error()));
            std::vector<std::string> names { resolved->name };
            if (resolved->specifier.starts_with("npm:"))
                names.push_back(split_request(std::string_view(resolved->specifier).substr(4)).first);
            for (const std::string& checked : names) {
                if (std::optional<std::string> problem = install::package_name_problem(checked))
                    fail(error_line("Invalid package name " + install::json_string_literal(checked) + ": " + *problem
                        + (resolved->named_by_package ? " (the name " + install::json_string_literal(request) + " gives)" : "")));
            }
            request = resolved->specifier.empty() ? resolved->name : resolved->name + "@" + resolved->specifier;
        }
    }
    bool created = false;
    if (global && ::access(package_json->c_str(), F_OK) != 0) {
        if (!adding)
            fail(error_line("nothing is installed globally"));
        write_package_json(*package_json, "{}\n");
        created = true;
    }
    if (!package_json) {
        if (!adding)
            fail(error_line("No package.json was found for directory \"" + cwd.value_or("") + "\"")
                + markup("<blue>note<r><d>:<r> Run \"kiv init\" to initialize a project\n"));
        // `kiv add` in a folder without a project starts one.
        package_json = cwd.value_or(".") + "/package.json";
        write_package_json(*package_json, "{}\n");
        created = true;
    }
    const std::string root = RunCommand::package_directory(*package_json);

    // add and remove change package.json first; what add wrote without a range gets the
    // resolved version's caret range afterwards.
    std::vector<std::pair<std::string, std::string>> unranged;
    // What add and remove found, written back when the changed project does not resolve.
    std::optional<std::string> original;
    if (adding || removing) {
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, *package_json);
        if (!text)
            fail(error_line("could not read " + *package_json));
        original = *text;
        std::string edited = std::move(*text);
        if (adding && arguments.only_missing) {
            auto declared = install::declared_dependencies(edited, *package_json);
            if (!declared)
                fail(error_line(declared.error()));
            std::erase_if(arguments.packages, [&](const std::string& request) {
                const std::string name = split_request(request).first;
                return std::any_of(declared->begin(), declared->end(), [&](const auto& dependency) { return dependency.name == name; });
            });
            // Everything is listed already: a plain install.
            if (arguments.packages.empty())
                adding = false;
        }
        for (const std::string& request : arguments.packages) {
            if (removing) {
                auto changed = install::remove_package_dependency(edited, *package_json, request);
                if (!changed)
                    fail(error_line(changed.error()));
                edited = std::move(*changed);
                continue;
            }
            auto [name, spec] = split_request(request);
            if (spec.empty()) {
                unranged.emplace_back(name, arguments.group);
                spec = "latest";
            }
            auto changed = install::set_package_dependency(edited, *package_json, arguments.group, name, spec);
            if (!changed)
                fail(error_line(changed.error()));
            edited = std::move(*changed);
        }
        // --trust: the packages added may run their lifecycle scripts from now on (an alias
        // trusts the package it names).
        if (arguments.trust && adding) {
            std::vector<std::string> trusted = install::read_package_fields(edited, *package_json).trusted.value_or(std::vector<std::string> {});
            const size_t before = trusted.size();
            for (const std::string& request : arguments.packages) {
                auto [name, spec] = split_request(request);
                if (spec.starts_with("npm:"))
                    name = split_request(spec.substr(4)).first;
                if (std::find(trusted.begin(), trusted.end(), name) == trusted.end())
                    trusted.push_back(name);
            }
            if (trusted.size() != before) {
                std::string list = "[";
                for (size_t i = 0; i < trusted.size(); i++)
                    list += (i ? ", " : "") + install::json_string_literal(trusted[i]);
                list += "]";
                auto changed = install::set_package_member(edited, *package_json, "trustedDependencies", list);
                if (!changed)
                    fail(error_line(changed.error()));
                edited = std::move(*changed);
            }
        }
        write_package_json(*package_json, edited);
    }

    // update holds the direct dependencies it does not name and resolves the rest afresh.
    if (updating)
        arguments.resolve.kept_versions = kept_versions != nullptr
            ? *kept_versions
            : UpdateCommand::prepare(root, *package_json, arguments.packages, arguments.latest, arguments.dry_run);

    logger::Log log;
    install::InstallArguments install_arguments;
    install_arguments.concurrent_scripts = arguments.concurrent_scripts;
    install_arguments.network_concurrency = arguments.network_concurrency;
    install_arguments.ca = arguments.ca;
    install_arguments.ca_file = arguments.ca_file;
    install_arguments.working_directory = arguments.started_in.empty() ? cwd.value_or(root) : arguments.started_in;
    auto manager = install::PackageManager::init(install_arguments,
        adding       ? install::Subcommand::add
            : removing ? install::Subcommand::remove
            : updating ? install::Subcommand::update
                       : install::Subcommand::install,
        log, root);
    if (!manager)
        fail(error_line(manager.error().message));
    // Started inside a workspace member, the project is the workspace: its root keeps the lockfile.
    const std::string project = (*manager)->root.top_level_dir.empty() ? root : (*manager)->root.top_level_dir;
    // KIV_INSTALL_PROGRESS: "0" turns the progress line off, any other value on; unset, it is off
    // on CI and when standard error is no terminal.
    const char* progress_setting = ::getenv("KIV_INSTALL_PROGRESS");
    const bool progress_allowed = progress_setting != nullptr ? std::string_view(progress_setting) != "0"
                                                              : Output::stderr_is_terminal() && !ci::is_ci();
    const bool terminal = progress_allowed && !arguments.no_progress && !arguments.silent;
    Output::flush();
    // The status line is drawn only with colours on standard error; it is erased before anything
    // else is printed.
    install::InstallProgress progress(terminal && Output::stderr_colors);
    (*manager)->progress = &progress;
    // Where no status line may be shown (not allowed, --no-progress, --quiet), a resolution says
    // what it does in two plain lines instead; --silent says nothing.
    const bool text_lines = !arguments.silent && !(progress_allowed && !arguments.no_progress);
    uint64_t tasks_scheduled = 0;
    std::unordered_map<std::string, std::string> latest_versions;

    // The lockfile decides the tree when package.json still asks for what it records; then the
    // registry is not asked anything.
    install::Lockfile lockfile;
    // KIV_CONFIG_SKIP_LOAD_LOCKFILE (any value but "0"): resolve as if there were no lockfile.
    const char* skip_load = ::getenv("KIV_CONFIG_SKIP_LOAD_LOCKFILE");
    const install::ProjectLockfileLoad load = skip_load != nullptr && std::string_view(skip_load) != "0"
        ? install::ProjectLockfileLoad {}
        : install::load_project_lockfile(project, lockfile);
    if (!load.messages.empty())
        Output::write_str(false, load.messages);
    if (load.state == install::ProjectLockfileLoad::State::failed) {
        if (arguments.frozen_lockfile)
            fail(load.error + "\n" + markup("<r><red>error<r><d>:<r> lockfile had changes, but lockfile is frozen\n")
                + markup("<blue>note<r><d>:<r> try re-running without <d>--frozen-lockfile<r> and commit the updated lockfile\n"));
        Output::write_str(false, load.error + "\n" + markup("<yellow>warn<r><d>:<r> Ignoring lockfile\n"));
    } else if (load.migrated_from != install::MigratedFrom::none && !arguments.silent && !arguments.quiet) {
        char elapsed[64];
        std::snprintf(elapsed, sizeof(elapsed), "[%.2fms] ", load.migration_ms);
        Output::write_str(false, std::string(elapsed) + markup("<d>migrated lockfile from <r><green>") + load.file_name + markup("<r>\n"));
    }
    if (load.migrated_from != install::MigratedFrom::none)
        install::place_unrecorded_tarballs(lockfile, [&](std::string_view name, std::string_view version) {
            return install::registry_tarball_url((*manager)->options.scope_for_package(name).url, name, version);
        });
    const bool loaded = load.state == install::ProjectLockfileLoad::State::loaded;
    const bool lockfile_current = loaded && !adding && !removing && !updating && install::lockfile_matches_package_json(lockfile, project);
    if (arguments.frozen_lockfile && (adding || removing || (loaded && !lockfile_current))) {
        if (created)
            ::unlink(package_json->c_str());
        else if (original)
            write_package_json(*package_json, *original);
        fail(markup("<r><red>error<r><d>:<r> lockfile had changes, but lockfile is frozen\n")
            + markup("<blue>note<r><d>:<r> try re-running without <d>--frozen-lockfile<r> and commit the updated lockfile\n"));
    }

    // --filter patterns name members by package name or by folder from where the command was
    // typed; the root's own dependencies come only when it is selected too.
    std::optional<install::WorkspaceFilter> filter;
    if (!arguments.filters.empty()) {
        filter = install::WorkspaceFilter::init(arguments.filters, arguments.started_in.empty() ? project : arguments.started_in);
        arguments.plan.members = &*filter;
        arguments.plan.project_dir = project;
        std::string root_name;
        if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, project + "/package.json"))
            root_name = install::read_package_fields(*text, project + "/package.json").name;
        arguments.plan.root_selected = filter->selects(project, root_name);
    }

    install::InstallPlan plan;
    const bool omitting = arguments.plan.omit_dev || arguments.plan.omit_optional || arguments.plan.omit_peer || filter.has_value();
    if (lockfile_current) {
        auto from_lockfile = install::plan_from_lockfile(lockfile, arguments.plan);
        if (!from_lockfile)
            fail(error_line(from_lockfile.error()));
        plan = std::move(*from_lockfile);
    } else {
        std::optional<std::string> lockfile_failure;
        const size_t packages_before = loaded ? lockfile.packages.size() : 0;
        arguments.resolve.with_tree = [&](const install::IdealTree& tree) {
            plan = install::plan_from_tree(tree, arguments.plan);
            const auto cleaning = std::chrono::steady_clock::now();
            // The lockfile records the whole tree, whatever this install leaves out.
            lockfile_failure = omitting ? install::lockfile_from_tree(tree, install::plan_from_tree(tree, {}), project, lockfile)
                                        : install::lockfile_from_tree(tree, plan, project, lockfile);
            // What was recorded before against what is now, as the verbose log tells it.
            if (arguments.verbose && !lockfile_failure) {
                char line[128];
                std::snprintf(line, sizeof(line), "Clean lockfile: %zu packages - %zu packages in %.2fms\n", packages_before,
                    lockfile.packages.size(), std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cleaning).count());
                Output::write_str(false, line);
            }
        };
        if (text_lines) {
            Output::write_str(false, "Resolving dependencies\n");
            Output::flush();
        }
        const install::ResolvedProject project = install::resolve_project(**manager, arguments.resolve);
        tasks_scheduled = project.tasks_scheduled;
        latest_versions = project.latest_versions;
        if (std::string errors = PackageManagerCommand::report_resolution(log, project); !errors.empty()) {
            progress.end();
            if (created)
                ::unlink(package_json->c_str());
            else if (original)
                write_package_json(*package_json, *original);
            fail(errors);
        }
        if (lockfile_failure) {
            progress.end();
            if (created)
                ::unlink(package_json->c_str());
            else if (original)
                write_package_json(*package_json, *original);
            fail(error_line("could not record the resolved tree: " + *lockfile_failure));
        }
    }
    Output::flush();

    // The configured scanner looks at what is about to be placed; a stop leaves package.json as it was.
    {
        std::vector<std::string> added;
        if (adding)
            for (const std::string& request : arguments.packages)
                added.push_back(split_request(request).first);
        struct Undo {
            bool created;
            const std::optional<std::string>* original;
            const std::string* package_json;
        } undo {created, &original, &*package_json};
        // The scanner may ask on the terminal.
        progress.pause();
        security_scan::before_install(project, plan, added, [](void* context) {
            const Undo& undo = *static_cast<const Undo*>(context);
            if (undo.created)
                ::unlink(undo.package_json->c_str());
            else if (*undo.original)
                write_package_json(*undo.package_json, **undo.original);
        }, &undo);
        progress.resume();
    }

    if (!unranged.empty()) {
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, *package_json);
        std::string edited = text ? std::move(*text) : std::string();
        for (const auto& [name, group] : unranged) {
            for (const auto& [direct, index] : plan.direct) {
                if (direct != name)
                    continue;
                const std::string spec = (arguments.exact ? "" : "^") + plan.packages[index].version;
                if (auto changed = install::set_package_dependency(edited, *package_json, group, name, spec))
                    edited = std::move(*changed);
            }
        }
        write_package_json(*package_json, edited);
    }

    const bool may_save = !arguments.frozen_lockfile && !arguments.no_save && !arguments.dry_run;
    bool save_lockfile = may_save
        && (!lockfile_current || load.migrated_from != install::MigratedFrom::none
            || (arguments.save_text_lockfile && load.form != install::LockfileForm::text));
    // A lockfile that records nothing is deleted instead (a dry run only says so).
    const bool empty_lockfile = !arguments.frozen_lockfile && !arguments.no_save && install::lockfile_is_empty(lockfile);
    const install::LockfileForm save_form = arguments.save_text_lockfile ? install::LockfileForm::text : install::save_form_after(load);
    // A binary lockfile saved as text leaves kiv.lock alone: kiv.lockb goes (its removal never
    // fails the command).
    const auto save = [&] {
        if (empty_lockfile) {
            if (!arguments.dry_run) {
                if (std::string failure = install::delete_project_lockfile(project, load); !failure.empty()) {
                    if (!arguments.silent)
                        Output::write_str(false, error_line(failure));
                    return;
                }
            }
            if (!arguments.silent && !global)
                Output::write_str(false, removing ? "\npackage.json has no dependencies! Deleted empty lockfile\n" : "No packages! Deleted empty lockfile\n");
            return;
        }
        // A save of its own line: the install's has ended by now.
        install::InstallProgress saving(terminal && Output::stderr_colors);
        saving.report(install::InstallProgress::Icon::lock, "Saving lockfile", 0, 0);
        std::string failure = install::save_project_lockfile(project, lockfile, save_form);
        saving.end();
        if (!failure.empty())
            fail(error_line(failure));
        if (text_lines) {
            Output::write_str(false, "Saved lockfile\n");
            Output::flush();
        }
        if (save_form == install::LockfileForm::text && load.form == install::LockfileForm::binary
            && load.state != install::ProjectLockfileLoad::State::not_found) {
            const std::string binary = project + "/kiv.lockb";
            while (::unlink(binary.c_str()) != 0 && errno == EINTR) {
            }
        }
    };
    if (arguments.lockfile_only || arguments.dry_run) {
        progress.end();
        if (save_lockfile || empty_lockfile)
            save();
        if (!arguments.silent)
            Output::write_str(true, std::to_string(plan.packages.size()) + " packages in the lockfile"
                    + (arguments.dry_run ? " (dry run: nothing changed)\n" : "\n"));
        Output::flush();
        Global::exit(0);
    }

    // A filter that selects neither the root nor any member has nothing to install.
    if (filter && plan.packages.empty() && !arguments.plan.root_selected) {
        if (!arguments.silent)
            Output::write_str(true, "No projects matched the filters in \"" + project + "\"\n");
        Output::flush();
        Global::exit(0);
    }

    install::InstallOptions options;
    options.fetch.retries = (*manager)->options.max_retry_count;
    options.run_scripts = !arguments.ignore_scripts;
    options.layout = arguments.isolated ? install::InstallLayout::isolated : install::InstallLayout::hoisted;
    options.verbose = arguments.verbose;
    options.silent = arguments.silent;
    options.user_agent = "kiv/" + std::string(build_facts::version) + ci::agent_suffix();
    std::string backend = arguments.backend;
    if (backend.empty()) {
        if (const char* configured = std::getenv("KIV_INSTALL_BACKEND"))
            backend = configured;
    }
    options.method = install::install_method_named(backend);
    options.keep_unplanned_links = global.has_value();
    options.keep_unplanned_packages = filter.has_value();
    options.reinstall = arguments.force;
    // A global install keeps its own folders.
    if (arguments.global_store && arguments.isolated && !global && (*manager)->cache_directory())
        options.global_store_dir = (*manager)->cache_directory_path() + "/links";
    options.root_selected = arguments.plan.root_selected;
    const install::InstallOutcome outcome = install::install_packages(**manager, plan, options);
    progress.end();
    if (text_lines && !lockfile_current) {
        Output::write_str(false, "Resolved, downloaded and extracted [" + std::to_string(tasks_scheduled + outcome.tasks_scheduled) + "]\n");
        Output::flush();
    }
    if (outcome.permission_denied)
        fail(markup("<r><red>EACCES<r><d>:<r> ") + outcome.errors.front() + "\n");
    if (outcome.failed()) {
        std::string text;
        for (const std::string& error : outcome.errors)
            text += error_line(error);
        if (!outcome.script_failure.empty())
            text += outcome.script_failure;
        fail(text, static_cast<uint8_t>(outcome.exit_code != 0 ? outcome.exit_code : 1));
    }
    // Digests computed for tarballs published without one are kept, so that a later install from
    // the lockfile checks what it downloads against them.
    if (install::learn_integrity(lockfile, plan, outcome.integrity))
        save_lockfile = save_lockfile || may_save;
    // So are the executables read from the packages just placed, where the lockfile knew others,
    // and the trusted packages package.json names now.
    if (install::learn_bins(lockfile, plan, outcome.bins))
        save_lockfile = save_lockfile || may_save;
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, project + "/package.json");
        text && install::learn_trusted(lockfile, install::read_package_fields(*text, project + "/package.json").trusted))
        save_lockfile = save_lockfile || may_save;
    // Saved after the install succeeded, so that a failed install leaves the old lockfile; a
    // migrated lockfile is saved as kiv.lock once it has been installed.
    if (save_lockfile || empty_lockfile)
        save();
    if (arguments.save_yarn_lockfile && may_save && !empty_lockfile) {
        install::InstallProgress saving(terminal && Output::stderr_colors);
        saving.report(install::InstallProgress::Icon::none, "Saving yarn.lock", 0, 0);
        std::string failure = install::write_yarn_lock(root, lockfile);
        saving.end();
        if (!failure.empty())
            fail(error_line(failure));
        if (text_lines) {
            Output::write_str(false, "Saved yarn.lock\n");
            Output::flush();
        }
    }
    std::string first_executable;
    if (global)
        first_executable = link_global_bins(*global, plan, arguments.silent);
    if (!arguments.silent && !arguments.no_summary) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        Output::write_str(true, install::install_summary(plan, outcome, seconds, &latest_versions));
    }
    Output::flush();
    if (global && !removing && !arguments.silent && !first_executable.empty())
        print_path_hint(*global, first_executable);
    Global::exit(0);
}

} // namespace kiv::cli::InstallCommand
