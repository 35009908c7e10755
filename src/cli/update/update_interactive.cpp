/*
 * Turns a terminal pick of outdated dependencies into package.json edits followed by an install.
 * exec() loads the lockfile, collects the outdated rows, merges the catalog ones, sorts them and
 * gives them to the selector. The selector answers with one flag per row index, so the rows must
 * keep their order from the sort until the flags are read. The picks then split in two: catalog
 * entries, edited in the root package.json, and plain ranges, edited in each workspace's own. The
 * install comes last and is given the locked versions of the packages that were not picked.
 */
#include "cli/update/update_interactive.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <unordered_map>

#include "cli/commands.h"
#include "cli/init/init_prompts.h"
#include "cli/install_command.h"
#include "cli/outdated_command.h"
#include "cli/run_command.h"
#include "cli/update/package_selector.h"
#include "cli/update/update_command.h"
#include "console/terminal_mode.h"
#include "install/installer/package_json_edit.h"
#include "install/lockfile/project_lockfile.h"
#include "install/package_manager.h"
#include "install/registry_config.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "toolchain/logger.h"

namespace kiv::cli::UpdateInteractiveCommand {

namespace {

using PackageSelector::OutdatedPackage;

// `latest` is copied into each row's use_latest, which later decides between the registry's latest
// and the newest version in range. `silent` drops the text of several exits in exec(), but not
// their exit code.
struct Arguments {
    bool latest = false;
    bool dry_run = false;
    bool recursive = false;
    bool silent = false;
    std::vector<std::string> filters;
};

// Colours follow stdout's setting, so the result belongs in text written to stdout.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// Ends the process with code 1, so callers need no return path behind it.
[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), 1); }

// The first plain word is taken as the command itself, and a second one counts as a package name
// and ends the process. In `kiv update -i --filter app react`, `update` sets command_seen, `app`
// is used up by --filter and `react` is refused.
Arguments read_arguments()
{
    Arguments out;
    const auto& words = argv::init();
    bool command_seen = false;
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = words[i];
        // These flags carry no setting here, but without this case they would end as unknown
        // options.
        if (word == "-i" || word == "--interactive")
            continue;
        // The named options have to be tested before the general test for a leading dash. A
        // --filter with a word after it takes that word and steps over it, so that it is not read
        // as a package name; as the last word it has no value and ends as an unknown option.
        if (word == "--latest")
            out.latest = true;
        else if (word == "--dry-run")
            out.dry_run = true;
        else if (word == "--silent")
            out.silent = true;
        else if (word == "-r" || word == "--recursive")
            out.recursive = true;
        else if ((word == "--filter" || word == "-F") && i + 1 < words.size())
            out.filters.emplace_back(words[++i]);
        else if (word.starts_with("--filter="))
            out.filters.emplace_back(word.substr(9));
        else if (word.starts_with("-"))
            fail("unknown option for kiv update --interactive: " + std::string(word));
        else if (!command_seen)
            command_seen = true;
        else
            fail("kiv update --interactive takes no package names (\"" + std::string(word) + "\"); kiv update " + std::string(word)
                + " updates one");
    }
    return out;
}

// The result is both the group shown and the package.json key that is edited, so the texts must
// match the file's keys. Bit 8 wins over the others, and bit 16 wins over bit 4: 4 alone gives
// optionalDependencies, while 20 gives peerDependencies.
std::string_view group_of(uint8_t behavior)
{
    if (behavior & 8)
        return "devDependencies";
    if ((behavior & 4) && !(behavior & 16))
        return "optionalDependencies";
    if (behavior & 16)
        return "peerDependencies";
    return "dependencies";
}

// First sort key of the rows in exec(). A text outside the list gets 4 and so sorts behind the
// known groups.
int group_rank(std::string_view group)
{
    constexpr std::string_view order[] = {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"};
    for (int i = 0; i < 4; i++) {
        if (order[i] == group)
            return i;
    }
    return 4;
}

// Catalog rows of one package become one row labelled with the catalog and its users.
std::vector<OutdatedPackage> merge_catalog_rows(std::vector<OutdatedPackage> rows)
{
    std::vector<OutdatedPackage> out;
    // A vector of pairs instead of a map keeps the packages in the order in which they were first
    // met.
    std::vector<std::pair<std::string, std::vector<OutdatedPackage>>> groups;
    for (OutdatedPackage& row : rows) {
        // Plain rows go straight to the result, so the merged rows land behind them until exec()
        // sorts the whole list.
        if (!row.catalog) {
            out.push_back(std::move(row));
            continue;
        }
        std::string name = row.name;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {std::move(name), {}});
        group->second.push_back(std::move(row));
    }
    for (auto& [name, members] : groups) {
        // The first row stands for its group: its versions, behavior and catalog name are the ones
        // kept.
        OutdatedPackage merged = members.front();
        // Two users of a catalog named ui, the root and app, give `catalog:ui (root, app)`;
        // without a catalog name the label is `catalog (root, app)`. An empty workspace name means
        // the root.
        std::string label = "catalog" + (merged.catalog_name ? ":" + *merged.catalog_name : std::string()) + " (";
        for (size_t i = 0; i < members.size(); i++)
            label += (i > 0 ? ", " : "") + (members[i].workspace_name.empty() ? std::string("root") : members[i].workspace_name);
        merged.workspace_name = label + ")";
        out.push_back(std::move(merged));
    }
    return out;
}

// Gives the text between the quotes as it stands, or an empty string for anything not in quotes.
// The size test keeps a lone quote mark from passing as both the first and the last character.
std::string unquoted(std::string_view json)
{
    if (json.size() >= 2 && json.front() == '"' && json.back() == '"')
        return std::string(json.substr(1, json.size() - 2));
    return {};
}

// A failed write ends the process, so the install in exec() is not reached with this edit missing.
// Files saved before it stay changed.
void save(const std::string& path, const std::string& text)
{
    if (!sys::write_file_at(AT_FDCWD, path, text))
        fail("Failed to write package.json at " + path);
}

// One picked row outside the catalogs. `version` is the target to write, `group` the key that
// holds the entry, and `workspace_path` the folder below the root, empty for the root itself.
struct PackageJsonUpdate {
    std::string name, version, group, workspace_path;
};

// Each workspace's package.json gets its ranges moved, keeping their operators.
void update_package_json_files(const std::string& root, const std::vector<PackageJsonUpdate>& updates)
{
    // Grouping lets each package.json be read and written once, however many of its ranges move.
    // The pointers refer to elements of `updates`, which must not change while the map is in use.
    std::map<std::string, std::vector<const PackageJsonUpdate*>> by_workspace;
    for (const PackageJsonUpdate& update : updates)
        by_workspace[update.workspace_path].push_back(&update);
    for (const auto& [workspace, group] : by_workspace) {
        const std::string path = root + (workspace.empty() ? "" : "/" + workspace) + "/package.json";
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
        // An unreadable file is reported and passed over, and the other workspaces still get their
        // edits.
        if (!text) {
            Output::write_str(false, error_line("Failed to read package.json at " + path + ": FileNotFound"));
            continue;
        }
        std::string edited = std::move(*text);
        bool changed = false;
        for (const PackageJsonUpdate* update : group) {
            const std::string_view keys[] = {update->group, update->name};
            // Only an entry already present as a string in the update's own group is moved; one
            // that is absent there is not added.
            const std::optional<std::string> old = install::json_member_text(edited, path, keys);
            if (!old || !old->starts_with("\""))
                continue;
            auto next = install::set_json_member(edited, path, update->group, update->name,
                install::json_string_literal(install::range_with_new_version(unquoted(*old), update->version)));
            // Ends the work on this file alone; edits that succeeded before it are still saved
            // below.
            if (!next) {
                Output::write_str(false, error_line("Failed to parse package.json at " + path + ": " + next.error()));
                break;
            }
            // The next update has to start from this text, or it would lose the edits made so far.
            edited = std::move(*next);
            changed = true;
        }
        if (changed)
            save(path, edited);
    }
}

// The root package.json's catalog entries, found under "workspaces" first, then at the top.
void update_catalog_definitions(const std::string& root, const std::vector<std::pair<std::string, std::string>>& updates)
{
    const std::string path = root + "/package.json";
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (!text) {
        Output::write_str(false, error_line("Failed to read package.json at " + path + ": FileNotFound"));
        return;
    }
    std::string edited = std::move(*text);
    for (const auto& [key, version] : updates) {
        // Keys are built in exec(): `react` means the default catalog and `react:ui` the entry
        // react in the catalog named ui.
        const size_t colon = key.find(':');
        const std::string name = key.substr(0, colon);
        const std::optional<std::string> catalog = colon == std::string::npos ? std::nullopt : std::optional(key.substr(colon + 1));
        const std::string_view holder = catalog ? "catalogs" : "catalog";
        // Looked up again for each update, because the default catalog and the named ones have
        // different holders, and one may sit under "workspaces" while the other does not.
        const std::string_view in_workspaces[] = {"workspaces", holder};
        const bool under_workspaces = install::json_member_text(edited, path, in_workspaces).has_value();
        std::vector<std::string_view> keys;
        if (under_workspaces)
            keys.push_back("workspaces");
        keys.push_back(holder);
        if (catalog)
            keys.push_back(*catalog);
        keys.push_back(name);
        const std::optional<std::string> old = install::json_member_text(edited, path, keys);
        // Without an old string range there is no operator to carry over, so the bare version is
        // written.
        const std::string range = old && old->starts_with("\"") ? install::range_with_new_version(unquoted(*old), version) : version;
        auto next = install::set_json_path(edited, path, keys, install::json_string_literal(range));
        // Returns before the save, so a failure on one entry leaves the file without any of the
        // catalog edits.
        if (!next) {
            Output::write_str(false, error_line("Failed to parse package.json at " + path + ": " + next.error()));
            return;
        }
        edited = std::move(*next);
    }
    save(path, edited);
}

// Only the colour markup goes through styled(); the text is joined in untouched, so angle brackets
// in it are not read as markup.
std::string plain_or(std::string_view colour_markup, std::string_view text)
{
    return styled(colour_markup) + std::string(text) + styled("<r>");
}

} // namespace

AnyErrorCode exec()
{
    Output::write_str(true, styled("<b>kiv update --interactive <r><d>v") + std::string(build_facts::version) + styled("<r>") + "\n");
    Output::flush();
    // Read after the banner is flushed, so an error about a bad option appears below it.
    const Arguments arguments = read_arguments();

    char cwd[4096];
    const std::string start = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(start);
    if (!package_json) {
        if (arguments.silent)
            Global::exit(1);
        exit_with(false, error_line("missing package.json, nothing outdated") + error_line("failed to initialize kiv install: MissingPackageJSON"), 1);
    }
    const std::string package_folder = RunCommand::package_directory(*package_json);

    logger::Log log;
    install::InstallArguments install_arguments;
    auto manager = install::PackageManager::init(install_arguments, install::Subcommand::update, log, package_folder);
    if (!manager)
        exit_with(false, error_line("failed to initialize kiv install: " + manager.error().message), 1);
    // Started in a workspace member, the project is the workspace (its lockfile and package.json
    // files), and the member's own dependencies are offered.
    const install::ProjectRoot& project = (*manager)->root;
    const std::string root = project.top_level_dir.empty() ? package_folder : project.top_level_dir;

    install::Lockfile lockfile;
    const install::ProjectLockfileLoad load = install::load_project_lockfile(root, lockfile);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, arguments.silent ? std::string() : error_line("missing lockfile, nothing outdated"), 1);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, arguments.silent ? std::string() : error_line("failed to parse lockfile: " + load.error), 1);
    const std::vector<uint32_t> workspaces
        = OutdatedCommand::choose_workspaces(lockfile, arguments.recursive, arguments.filters, project.workspace_member_name_hash);
    const bool public_default = (*manager)->options.registries.default_scope.url == install::default_registry_url;

    auto collected = OutdatedCommand::collect_rows(**manager, lockfile, root, workspaces, {}, OutdatedCommand::RowKeep::differs);
    if (!collected)
        exit_with(false, arguments.silent ? std::string() : error_line(collected.error()), 1);
    std::vector<OutdatedPackage> rows;
    for (OutdatedCommand::DependencyRow& found : *collected) {
        OutdatedPackage row;
        // A catalog that is present but has an empty name is the default one: `catalog` is set and
        // catalog_name stays unset, which later gives a key without a colon.
        row.catalog = found.catalog.has_value();
        if (found.catalog && !found.catalog->empty())
            row.catalog_name = *found.catalog;
        row.name = std::move(found.name);
        row.current = std::move(found.current);
        row.latest = std::move(found.latest);
        row.update = std::move(found.update);
        row.group = std::string(group_of(found.behavior));
        row.workspace_name = std::move(found.workspace_name);
        row.workspace_path = std::move(found.workspace_path);
        row.workspace = found.workspace;
        row.behavior = found.behavior;
        row.use_latest = arguments.latest;
        // Both the default registry and the one chosen for this package's scope must be the public
        // one. The lookup uses package_name, which is not among the fields moved out above.
        row.public_registry = public_default && (*manager)->options.scope_for_package(found.package_name).url == install::default_registry_url;
        rows.push_back(std::move(row));
    }
    // Merging has to come before the selection, since the flags refer to the merged rows.
    rows = merge_catalog_rows(std::move(rows));
    // A stable sort keeps the collected order among rows of equal group and name, such as one
    // package used by several workspaces.
    std::stable_sort(rows.begin(), rows.end(), [](const OutdatedPackage& a, const OutdatedPackage& b) {
        const int ra = group_rank(a.group), rb = group_rank(b.group);
        return ra != rb ? ra < rb : a.name < b.name;
    });
    if (rows.empty()) {
        Output::write_str(true, plain_or("<green>", "✓") + " All packages are up to date!\n");
        Output::flush();
        return 0;
    }

    PackageSelector::State state {.rows = rows, .selected = std::vector<uint8_t>(rows.size(), 0)};
    size_t width = 80;
    if (std::optional<std::pair<size_t, size_t>> size = PackageSelector::terminal_size()) {
        width = size->first;
        // Four lines are held back from the list: 24 lines leave 20 and 7 leave 3. Under 7 the
        // size is not used and 20 stands in.
        state.height = size->second < 7 ? 20 : size->second - 4;
    }
    state.widths = PackageSelector::column_widths(rows, width);
    state.show_workspace = state.widths.show_workspace;
    (void)console::ttySetMode(STDIN_FILENO, 1);
    // Terminal mode 1 lasts only for the prompt. It is set back before the result is looked at, so
    // a cancel or an error passes through the reset too.
    auto chosen = PackageSelector::prompt(state, width, prompts::read_byte);
    (void)console::ttySetMode(STDIN_FILENO, 0);
    if (!chosen) {
        // The end of the input counts as a cancel and exits with 0; other errors go back to the
        // caller.
        if (AnyError::name(chosen.error()) == "EndOfStream") {
            Output::write_str(true, "\n" + plain_or("<red>", "x") + " Cancelled\n");
            Output::flush();
            Global::exit(0);
        }
        return chosen.error();
    }

    std::vector<PackageJsonUpdate> updates;
    std::vector<std::pair<std::string, std::string>> catalog_updates;
    std::vector<std::string> moving;
    for (size_t i = 0; i < rows.size(); i++) {
        // Bit 0 of a row's flag marks it as picked.
        if (!((*chosen)[i] & 1))
            continue;
        const OutdatedPackage& row = rows[i];
        const std::string& target = row.use_latest ? row.latest : row.update;
        // With 1.4.0 installed, 1.4.0 the newest in range and 2.0.0 the latest, a pick without
        // use_latest changes nothing. If all picks are like that, the run ends with the "No
        // packages selected" message.
        if (target == row.current)
            continue;
        // Holds plain and catalog names alike, so that neither kind is pinned to its locked
        // version below.
        moving.push_back(row.name);
        if (row.catalog) {
            const std::string key = row.catalog_name ? row.name + ":" + *row.catalog_name : row.name;
            // A repeated key takes over the later target, so each catalog entry is written once.
            auto entry = std::find_if(catalog_updates.begin(), catalog_updates.end(), [&](const auto& e) { return e.first == key; });
            if (entry == catalog_updates.end())
                catalog_updates.emplace_back(key, target);
            else
                entry->second = target;
        } else {
            updates.push_back({row.name, target, row.group, row.workspace_path});
        }
    }
    if (updates.empty() && catalog_updates.empty()) {
        Output::write_str(true, plain_or("<yellow>", "!") + " No packages selected for update\n");
        Output::flush();
        return 0;
    }
    // Returns before the first write, so neither package.json nor the installed packages change.
    if (arguments.dry_run) {
        std::string text = "\n" + plain_or("<yellow>", "Dry run mode: showing what would be updated") + "\n";
        for (const PackageJsonUpdate& update : updates)
            text += "→ Would update " + update.name + " to " + update.version + " in "
                + (update.workspace_path.empty() ? std::string("root") : update.workspace_path) + " (" + update.group + ")\n";
        for (const auto& [key, version] : catalog_updates)
            text += "→ Would update catalog " + key + " to " + version + "\n";
        text += "\n" + plain_or("<yellow>", "Dry run complete - no changes made") + "\n";
        Output::write_str(true, text);
        Output::flush();
        return 0;
    }
    Output::write_str(true, "\n" + plain_or("<cyan>", "Installing updates...") + "\n");
    Output::flush();
    // Both steps can edit the root package.json. Each reads it from disk and saves before
    // returning, so the second builds on the first one's result.
    if (!catalog_updates.empty())
        update_catalog_definitions(root, catalog_updates);
    if (!updates.empty())
        update_package_json_files(root, updates);
    // Only the names in `moving` are left out of the kept versions.
    const std::unordered_map<std::string, std::string> kept = UpdateCommand::locked_versions(
        root, [&](std::string_view name) { return std::find(moving.begin(), moving.end(), name) != moving.end(); });
    // The map is passed by pointer and belongs to this frame, so it has to stay alive for the
    // whole call.
    InstallCommand::exec(Command::Tag::update, &kept);
}

} // namespace kiv::cli::UpdateInteractiveCommand
