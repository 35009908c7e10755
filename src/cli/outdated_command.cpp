// `kiv outdated [patterns]`: the direct registry dependencies whose installed version (from the
// lockfile) is older than the registry's latest, as a table with the version the range allows.

#include "cli/outdated_command.h"

#include "install/name_hash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/pm_help.h"
#include "cli/run_command.h"
#include "install/dependency.h"
#include "install/http_thread.h"
#include "install/lockfile/project_lockfile.h"
#include "install/manifest_loader.h"
#include "install/package_manager.h"
#include "install/task_scheduler.h"
#include "install/version_pick.h"
#include "install/version_pins.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/glob.h"
#include "sys/output.h"
#include "sys/thread_pool.h"
#include "toolchain/logger.h"

namespace kiv::cli::OutdatedCommand {

namespace {

// The version keeps text parts outside itself, so `buffer` must be the text it was read with.
// `collect_rows` passes the lockfile's buffer for installed versions.
std::string version_text(const semver::Version& version, std::string_view buffer)
{
    fmt::StringSink sink;
    version.display(buffer, sink);
    return sink.text;
}

// Installed is older: numbers first, then a pre-release below its release.
bool older(const semver::Version& installed, std::string_view installed_buffer, const semver::Version& latest, std::string_view latest_buffer)
{
    // The first number that differs decides and the later ones are not looked at: for 1.2.9
    // against 1.10.0 the majors agree, 2 is below 10, and the answer is true whatever the patches
    // are. Numbers are compared as numbers, not as text.
    if (installed.major != latest.major)
        return installed.major < latest.major;
    if (installed.minor != latest.minor)
        return installed.minor < latest.minor;
    if (installed.patch != latest.patch)
        return installed.patch < latest.patch;
    // Reached only with all three numbers equal. 2.0.0-beta against 2.0.0 is older and the reverse
    // is not, so when just one side has a pre-release, the installed side having it is the answer.
    const bool installed_pre = installed.tag.has_pre(), latest_pre = latest.tag.has_pre();
    if (installed_pre != latest_pre)
        return installed_pre;
    // Here both sides have a pre-release or neither has. With neither, the versions are equal and
    // the answer is false; with both, the tags are ordered, each read through its own buffer.
    return installed_pre && semver::Tag::order(installed.tag, installed_buffer, latest.tag, latest_buffer) < 0;
}

// A name passes when no pattern rejects it, so the patterns narrow one another rather than add up.
// With "react*" and "!react-dom", "react" passes both, while "react-dom" passes the first and is
// rejected by the second. An empty list lets everything through.
bool name_passes(const std::vector<std::string>& patterns, std::string_view name)
{
    for (const std::string& pattern : patterns) {
        // These patterns filter nothing, so they are skipped without asking the matcher. A lone
        // "*" therefore also lets a scoped name such as "@a/b" through, whatever the matcher does
        // with the slash.
        if (pattern.empty() || pattern == "*" || pattern == "**")
            continue;
        const bool negated = pattern.starts_with("!");
        const bool hit = glob::is_match(glob::match_path(negated ? std::string_view(pattern).substr(1) : std::string_view(pattern), name));
        // Covers both rejections: a plain pattern that missed (false, false) and a negated one
        // that matched (true, true).
        if (hit == negated)
            return false;
    }
    return true;
}

// Pads on the right, counting bytes. The comparison keeps the unsigned subtraction from wrapping
// when the text is already wider than `width`; such text is returned whole, not cut.
std::string fill(std::string_view text, size_t width) { return std::string(text) + std::string(width > text.size() ? width - text.size() : 0, ' '); }

} // namespace

// Ids come back in ascending order, without duplicates. The result can be empty when no name
// matches a filter, and then no rows follow from it.
std::vector<uint32_t> choose_workspaces(const install::Lockfile& lockfile, bool all_workspaces, const std::vector<std::string>& filters,
    std::optional<uint64_t> member_name_hash)
{
    std::vector<uint32_t> workspaces;
    const std::string_view buffer = lockfile.buffer();
    const bool members = all_workspaces || !filters.empty();
    // An explicit choice of workspaces wins over the folder the command was started in, so the
    // hash counts only without --recursive and --filter. If no member has that hash, control falls
    // through to the loop below, which gives the root.
    if (!members && member_name_hash) {
        // Package 0 is the root, so the search for a member starts at 1.
        for (uint32_t id = 1; id < lockfile.packages.size(); id++) {
            const install::Package& package = lockfile.packages[id];
            if (package.resolution.tag == install::ResolutionTag::workspace
                && install::package_name_hash(package.name.slice(buffer)) == *member_name_hash)
                return {id};
        }
    }
    for (uint32_t id = 0; id < lockfile.packages.size(); id++) {
        const install::Package& package = lockfile.packages[id];
        // The root is a candidate beside the members: --recursive includes it, and a filter can
        // select it by its name.
        if (id != 0 && package.resolution.tag != install::ResolutionTag::workspace)
            continue;
        if (!members) {
            if (id == 0)
                workspaces.push_back(id);
            continue;
        }
        if (all_workspaces) {
            workspaces.push_back(id);
            continue;
        }
        const std::string_view name = package.name.slice(buffer);
        for (const std::string& filter : filters) {
            if (glob::is_match(glob::match_path(filter, name))) {
                workspaces.push_back(id);
                // One match is enough; going on would add the same id again for a second filter
                // that also matches.
                break;
            }
        }
    }
    return workspaces;
}

void for_each_direct_dependency(const install::Lockfile& lockfile, std::span<const uint32_t> workspaces,
    const std::function<void(uint32_t workspace, uint32_t dependency, uint32_t package)>& visit)
{
    for (uint32_t workspace : workspaces) {
        const install::Package& owner = lockfile.packages[workspace];
        // A package owns the half-open range from `offset` to `offset + length`. The same index
        // `d` addresses its declaration in `dependencies` and the installed package's id in
        // `resolutions`.
        for (uint32_t d = owner.dependencies.offset; d < owner.dependencies.offset + owner.dependencies.length; d++) {
            // A dependency without a usable package id is passed over, so `visit` can index
            // `packages` with its third argument unchecked.
            if (d < lockfile.resolutions.size() && lockfile.resolutions[d] < lockfile.packages.size())
                visit(workspace, d, lockfile.resolutions[d]);
        }
    }
}

// Works in two passes. The first picks the candidates and requests their registry documents; the
// second takes the documents in the same order and builds the rows. Since every request is made
// before the first result is asked for, the fetches can overlap.
std::expected<std::vector<DependencyRow>, std::string> collect_rows(install::PackageManager& manager, const install::Lockfile& lockfile, const std::string& root,
    std::span<const uint32_t> workspaces, std::span<const std::string> patterns_in, RowKeep keep)
{
    const std::vector<std::string> patterns(patterns_in.begin(), patterns_in.end());
    const std::string_view buffer = lockfile.buffer();
    install::TaskScheduler scheduler(ThreadPool::global(), install::HttpThread::get());
    install::ManifestLoader::Settings settings;
    // `run` clears this bit for --no-cache and --force, so it has to be settled before this
    // function is called.
    settings.use_disk_cache = (manager.options.enable & install::PackageManagerOptions::enable_manifest_cache) != 0;
    install::ManifestLoader loader(manager, scheduler, settings);

    struct Candidate {
        uint32_t workspace;
        uint32_t dependency;
        uint32_t package;
        std::string declared; // the range or tag, catalogs resolved
        std::optional<std::string> catalog;
    };
    std::optional<install::VersionPins> pins = install::read_version_pins_at(root + "/package.json");
    std::vector<Candidate> candidates;
    for_each_direct_dependency(lockfile, workspaces, [&](uint32_t workspace, uint32_t d, uint32_t package) {
        const install::Dependency& dependency = lockfile.dependencies[d];
        std::string declared(dependency.version.literal.slice(buffer));
        std::optional<std::string> catalog_name;
        if (std::optional<std::string_view> catalog = install::catalog_reference(declared)) {
            const install::PinnedVersion* entry = pins ? pins->catalog_entry(*catalog, dependency.name.slice(buffer)) : nullptr;
            // A catalog reference without an entry has no range to compare with, so the dependency
            // gets no row.
            if (entry == nullptr)
                return;
            // `catalog` is a view that may point into `declared`, so the name is copied before the
            // next line overwrites that string.
            catalog_name = std::string(*catalog);
            declared = entry->literal;
        }
        // Judged after the catalog step, so a "catalog:" dependency whose entry is "^1.2.0" counts
        // as the registry range it stands for. Specifiers of other kinds, such as folders or git,
        // have no registry version to compare.
        const install::DependencyVersionTag tag = install::infer_dependency_version_tag(declared);
        if (tag != install::DependencyVersionTag::npm && tag != install::DependencyVersionTag::dist_tag)
            return;
        // The installed package must come from the registry as well: the second pass reads
        // `resolution.value.npm`, which is meaningful only under this tag.
        if (lockfile.packages[package].resolution.tag != install::ResolutionTag::npm)
            return;
        // Patterns see the name package.json declares, which for an alias is not the installed
        // package's own name.
        if (!patterns.empty() && !name_passes(patterns, dependency.name.slice(buffer)))
            return;
        candidates.push_back({workspace, d, package, declared, std::move(catalog_name)});
        // The document is requested under the package's own name, not the alias; the second pass
        // must ask for it by that same name.
        loader.request(lockfile.packages[package].name.slice(buffer));
    });

    std::vector<DependencyRow> rows;
    for (const Candidate& candidate : candidates) {
        const install::Package& installed = lockfile.packages[candidate.package];
        const std::string name(installed.name.slice(buffer));
        const install::PackageManifest* manifest = loader.get(name);
        // A null manifest has two meanings. A package the registry does not have is merely skipped
        // below, while a failed fetch fails the whole list, so that an incomplete table is not
        // taken for a complete one.
        if (manifest == nullptr && !loader.not_found(name))
            return std::unexpected("could not get " + name + " from the registry: " + std::string(loader.failure(name)));
        if (manifest == nullptr)
            continue;
        const install::ManifestVersion* latest = manifest->find_by_dist_tag("latest");
        if (latest == nullptr)
            continue;
        const semver::Version& current = installed.resolution.value.npm.version;
        // An alias specifier carries a package name before its range; only the range part may
        // reach the query parser.
        const std::string_view range = install::split_npm_alias(name, candidate.declared).range;
        // Stays null when the range cannot be parsed or no published version fits it. The checks
        // and the `update` column below allow for that.
        const install::ManifestVersion* update = nullptr;
        if (std::optional<install::RegistryQuery> query = install::RegistryQuery::parse(range))
            update = install::pick_version(*manifest, *query).version;
        if (keep == RowKeep::older_than_latest && !older(current, buffer, latest->version, latest->text))
            continue;
        const std::string current_text = version_text(current, buffer);
        // A row goes only when neither choice would change anything. Installed 1.2.0 with latest
        // 1.2.0 but 1.3.0 as the range's pick is kept; with 1.2.0 as the pick, or no pick, it is
        // dropped.
        if (keep == RowKeep::differs && latest->text == current_text && (update == nullptr || update->text == current_text))
            continue;
        const install::Dependency& dependency = lockfile.dependencies[candidate.dependency];
        const install::Package& owner = lockfile.packages[candidate.workspace];
        DependencyRow row;
        row.name = std::string(dependency.name.slice(buffer));
        row.package_name = name;
        row.declared = candidate.declared;
        row.catalog = candidate.catalog;
        row.current = current_text;
        // The table shows the installed version where the range allows nothing; update offers latest.
        row.update = update != nullptr ? update->text : keep == RowKeep::differs ? latest->text : current_text;
        row.latest = latest->text;
        row.workspace = candidate.workspace;
        if (candidate.workspace != 0) {
            row.workspace_name = std::string(owner.name.slice(buffer));
            row.workspace_path = std::string(owner.resolution.value.text.slice(buffer));
        }
        row.behavior = dependency.behavior.bits;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each path through here ends the process: with 1 and a message on failure, with 0 after the table
// or when there is nothing to show.
AnyErrorCode run(std::span<const std::string_view> patterns_in, const std::string& root, bool all_workspaces,
    const std::vector<std::string>& filters, bool use_disk_cache)
{
    std::vector<std::string> patterns(patterns_in.begin(), patterns_in.end());
    // Patterns were given but all are empty, as with `kiv outdated ""`. `name_passes` would skip
    // them and list everything, so the command stops here without output.
    if (!patterns.empty() && std::all_of(patterns.begin(), patterns.end(), [](const std::string& p) { return p.empty(); }))
        Global::exit(0);

    logger::Log log;
    install::InstallArguments arguments;
    auto manager = install::PackageManager::init(arguments, install::Subcommand::outdated, log, root);
    if (!manager)
        exit_with(false, error_line(manager.error().message), 1);
    // Must come before `collect_rows`, which reads this bit once when it sets up its loader.
    if (!use_disk_cache)
        (*manager)->options.enable &= ~install::PackageManagerOptions::enable_manifest_cache;

    // Started in a workspace member, the lockfile is the workspace's, and the member's own
    // dependencies are the ones shown.
    const install::ProjectRoot& project = (*manager)->root;
    const std::string top = project.top_level_dir.empty() ? root : project.top_level_dir;
    install::Lockfile lockfile;
    const install::ProjectLockfileLoad load = install::load_project_lockfile(top, lockfile);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, error_line("failed to load lockfile: " + load.error), 1);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, error_line("missing lockfile, nothing outdated to report"), 1);
    const std::string_view buffer = lockfile.buffer();
    // The column follows the flags, not the place: started inside a member without them, the table
    // shows that member's dependencies with four columns.
    const bool show_workspace = all_workspaces || !filters.empty();
    const std::vector<uint32_t> workspaces = choose_workspaces(lockfile, all_workspaces, filters, project.workspace_member_name_hash);

    struct Row {
        std::string name;     // the installed package's name and suffix
        size_t suffix = 0;    // the suffix's length at the end of `name`
        std::string current, update, latest, workspace;
        uint8_t behavior = 0;
    };
    auto collected = collect_rows(**manager, lockfile, root, workspaces, patterns, RowKeep::older_than_latest);
    if (!collected)
        exit_with(false, error_line(collected.error()), 1);
    std::vector<Row> rows;
    for (DependencyRow& found : *collected) {
        const install::DependencyBehavior behavior {found.behavior};
        Row row;
        // One suffix at most, the first that applies: a dependency that is both peer and optional
        // is marked "(peer)". Production dependencies get none.
        std::string_view suffix = behavior.is_dev() ? " (dev)" : behavior.is_peer() ? " (peer)" : behavior.is_optional() ? " (optional)" : "";
        row.name = found.package_name + std::string(suffix);
        row.suffix = suffix.size();
        row.current = std::move(found.current);
        row.update = std::move(found.update);
        row.latest = std::move(found.latest);
        // Taken from the lockfile rather than from `workspace_name`, which is empty for the root,
        // so the root's rows can show its name too.
        row.workspace = std::string(lockfile.packages[found.workspace].name.slice(buffer));
        row.behavior = found.behavior;
        rows.push_back(std::move(row));
    }
    if (rows.empty())
        Global::exit(0);

    // No start is smaller than its column's title, which keeps the unsigned `widths[c] -
    // titles[c].size()` in the title row from wrapping. The loop only widens them.
    size_t widths[5] = {8, 7, 6, 6, 9};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.name.size());
        widths[1] = std::max(widths[1], row.current.size());
        widths[2] = std::max(widths[2], row.update.size());
        widths[3] = std::max(widths[3], row.latest.size());
        widths[4] = std::max(widths[4], row.workspace.size());
    }
    const size_t columns = show_workspace ? 5 : 4;
    const bool colors = Output::stdout_colors;
    const std::string wall = colors ? "│" : "|";
    // A cell is its column's width plus a space on either side, hence the 2: a "Current" column of
    // width 7 gets 9 strokes. `joint` goes between columns and `right` after the last.
    auto border = [&](std::string_view left, std::string_view joint, std::string_view right) {
        std::string line(left);
        for (size_t c = 0; c < columns; c++) {
            for (size_t i = 0; i < widths[c] + 2; i++)
                line += colors ? "─" : "-";
            line += c + 1 < columns ? joint : right;
        }
        return line + "\n";
    };
    std::string out = colors ? border("┌", "┬", "┐") : border("|", "-", "|");
    constexpr std::string_view titles[] = {"Package", "Current", "Update", "Latest", "Workspace"};
    // Padding is counted from the bare title, because the colour sequences add bytes but take no
    // room on the screen.
    for (size_t c = 0; c < columns; c++)
        out += wall + " " + (colors ? Output::pretty_fmt("<b><blue>", true) : std::string()) + std::string(titles[c])
            + (colors ? Output::pretty_fmt("<r>", true) : std::string()) + std::string(widths[c] - titles[c].size() + 1, ' ');
    out += wall + "\n";
    // Production, dev, peer and optional rows, in that order.
    for (uint8_t kind : {install::DependencyBehavior::prod, install::DependencyBehavior::dev, install::DependencyBehavior::peer,
             install::DependencyBehavior::optional}) {
        // Going over all rows once per kind keeps the lockfile's order within each kind, without
        // sorting.
        for (const Row& row : rows) {
            if ((row.behavior & kind) == 0)
                continue;
            out += colors ? border("├", "┼", "┤") : border("|", "|", "|");
            // The name is split again only to dim the suffix. Width and padding use the joined
            // length, so the colour codes between the parts do not shift the column.
            const std::string_view bare = std::string_view(row.name).substr(0, row.name.size() - row.suffix);
            const std::string_view suffix = std::string_view(row.name).substr(row.name.size() - row.suffix);
            out += wall + " " + std::string(bare) + (colors ? Output::pretty_fmt("<d>", true) : std::string()) + std::string(suffix)
                + (colors ? Output::pretty_fmt("<r>", true) : std::string()) + std::string(widths[0] - row.name.size() + 1, ' ');
            out += wall + " " + fill(row.current, widths[1] + 1);
            out += wall + " " + fill(row.update, widths[2] + 1);
            out += wall + " " + fill(row.latest, widths[3] + 1);
            if (show_workspace)
                out += wall + " " + fill(row.workspace, widths[4] + 1);
            out += wall + "\n";
        }
    }
    out += colors ? border("└", "┴", "┘") : border("|", "-", "|");
    Output::write_str(true, out);
    Output::flush();
    Global::exit(0);
}

// Reads the flags, applies those that act through the environment or the working directory, and
// only then looks for package.json, because --cwd changes where that search starts.
AnyErrorCode exec()
{
    if (auto context = Command::create_context(Command::Tag::outdated); !context)
        return context.error();
    const auto& words = argv::init();
    // A flag the page does not list is refused rather than passed over, as install refuses it.
    if (std::optional<std::string> flag = PackageManagerHelp::unknown_flag(PackageManagerHelp::Page::outdated, words, 1)) {
        PackageManagerHelp::print(PackageManagerHelp::Page::outdated);
        exit_with(false, error_line("unknown option: " + *flag), 1);
    }
    std::vector<std::string_view> patterns;
    std::vector<std::string> filters;
    bool recursive = false;
    bool command_seen = false;
    bool use_disk_cache = true;
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = words[i];
        // A value as "--flag=value" or the next word.
        auto value_of = [&](std::string_view name, char letter = 0) -> std::optional<std::string_view> {
            // For "filter" the '=' must sit at index 8 and the value starts at 9. "--filter=" thus
            // gives an empty value rather than an error, and a longer flag such as "--filters"
            // does not match.
            if (word.size() > name.size() + 2 && word.starts_with("--") && word.substr(2).starts_with(name) && word[name.size() + 2] == '=')
                return word.substr(name.size() + 3);
            if (word.size() == name.size() + 2 && word.starts_with("--") && word.substr(2) == name) {
                if (i + 1 >= words.size())
                    exit_with(false, error_line("--" + std::string(name) + " needs a value"), 1);
                // Moving `i` on consumes the value, so the loop does not read it again as a
                // pattern.
                return words[++i];
            }
            if (letter != 0 && word.size() == 2 && word[0] == '-' && word[1] == letter) {
                if (i + 1 >= words.size())
                    exit_with(false, error_line("-" + std::string(1, letter) + " needs a value"), 1);
                return words[++i];
            }
            return std::nullopt;
        };
        if (word == "--recursive" || word == "-r") {
            recursive = true;
        } else if (auto pattern = value_of("filter", 'F')) {
            filters.emplace_back(*pattern);
        } else if (auto registry = value_of("registry")) {
            // Where the registry and the cache are: the settings the package manager reads them from.
            ::setenv("npm_config_registry", std::string(*registry).c_str(), 1);
        } else if (auto cache = value_of("cache-dir")) {
            ::setenv("KIV_INSTALL_CACHE_DIR", std::string(*cache).c_str(), 1);
        } else if (auto folder = value_of("cwd")) {
            // Takes effect at once: the `getcwd` below sees the new folder, and a second relative
            // --cwd starts from the first.
            if (::chdir(std::string(*folder).c_str()) != 0)
                exit_with(false, error_line("failed to change directory to \"" + std::string(*folder) + "\": " + std::strerror(errno)), 1);
        } else if (word == "--no-cache" || word == "--force" || word == "-f") {
            use_disk_cache = false;
        } else if (word == "--") {
            break;
        } else if (!word.starts_with("-")) {
            // The first word that is no flag is the command's own name and is dropped; the ones
            // after it are patterns.
            if (command_seen)
                patterns.push_back(word);
            command_seen = true;
        }
    }
    char cwd[4096];
    // Where the working directory cannot be read, for instance because its path exceeds the
    // buffer, the search starts from ".".
    std::string start = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(start);
    if (!package_json)
        exit_with(false, error_line("No package.json was found for directory \"" + start + "\""), 1);
    return run(patterns, RunCommand::package_directory(*package_json), recursive, filters, use_disk_cache);
}

} // namespace kiv::cli::OutdatedCommand
