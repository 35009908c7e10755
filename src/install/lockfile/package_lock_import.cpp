// package-lock.json, versions 2 and 3: its "packages" object already is an install layout keyed by
// folder, so every entry becomes a placed package at that folder's install path.

#include <unordered_map>

#include "install/lockfile/expr_access.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/text_lockfile.h"

namespace kiv::install {

namespace {

// "node_modules/a/node_modules/@s/b" -> "a/@s/b"; nothing for a folder outside node_modules.
std::optional<std::string> key_of_folder(std::string_view folder)
{
    constexpr std::string_view marker = "node_modules/";
    // Workspace folders and the root's empty key end here, which lets the importer tell them from
    // installed packages.
    if (!folder.starts_with(marker))
        return std::nullopt;
    std::string key;
    folder.remove_prefix(marker.size());
    while (true) {
        // For "node_modules/a/node_modules/@s/b" the first round sees "a/node_modules/@s/b", finds
        // the marker at 1, appends "a" and "/", and drops 1 + 14 characters. The second round
        // finds no marker, so substr takes all of "@s/b" and the key is done.
        const size_t next = folder.find("/node_modules/");
        key += folder.substr(0, next);
        if (next == std::string_view::npos)
            return key;
        key += '/';
        folder.remove_prefix(next + 14);
    }
}

// Appends to `out` in group order and merges a name that is already there, so the caller passes a
// list holding only this entry's dependencies. Lists that are not objects and members that are not
// strings are skipped without an error.
void read_dependency_groups(const ExprAccess& access, const ast::Expr& entry, bool with_dev, std::vector<PlacedDependency>& out)
{
    const ast::Expr* peer_meta = ExprAccess::get(entry, "peerDependenciesMeta");
    struct Group {
        std::string_view name;
        uint8_t bit;
    };
    // The order matters to the merge below: an optional entry has to come after the prod or dev
    // record it replaces, and the first group to list a name supplies the version text that is
    // kept.
    static constexpr Group groups[] = {{"dependencies", DependencyBehavior::prod}, {"devDependencies", DependencyBehavior::dev},
        {"optionalDependencies", DependencyBehavior::optional}, {"peerDependencies", DependencyBehavior::peer}};
    for (const Group& group : groups) {
        if (group.bit == DependencyBehavior::dev && !with_dev)
            continue;
        const ast::Expr* list = ExprAccess::get(entry, group.name);
        if (list == nullptr || !ExprAccess::is_object(*list))
            continue;
        for (const ast::Property& p : ExprAccess::members(*list)) {
            if (!ExprAccess::is_string(p.key) || !ExprAccess::is_string(p.value))
                continue;
            const std::string_view name = access.string(p.key);
            uint8_t bit = group.bit;
            if (bit == DependencyBehavior::peer && peer_meta != nullptr) {
                // An optional peer gets both bits, peer and optional; the mark counts only when
                // peerDependenciesMeta has "optional" set to true for that name.
                if (const ast::Expr* meta = ExprAccess::get(*peer_meta, name); meta != nullptr && access.true_member(*meta, "optional"))
                    bit |= DependencyBehavior::optional;
            }
            // optionalDependencies repeat under dependencies in npm's files; one record carries both.
            bool merged = false;
            for (PlacedDependency& earlier : out) {
                if (earlier.name == name) {
                    // Tests group.bit rather than bit, because an optional peer carries the
                    // optional bit too. A name under dependencies and optionalDependencies ends as
                    // optional alone, while one under devDependencies and peerDependencies ends as
                    // dev and peer together.
                    earlier.behavior = group.bit == DependencyBehavior::optional ? bit : (earlier.behavior | bit);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                out.push_back({std::string(name), std::string(access.string(p.value)), bit});
        }
    }
}

uint16_t platform_set(const ExprAccess& access, const ast::Expr* list, bool is_os)
{
    // Accepts a single string as well as an array. With no list nothing is added, and the result
    // is whatever set() gives for an empty PlatformList.
    PlatformList platforms {is_os};
    if (list != nullptr && ExprAccess::is_string(*list))
        platforms.add(access.string(*list));
    if (list != nullptr && ExprAccess::is_array(*list)) {
        for (const ast::Expr& item : ExprAccess::items(*list)) {
            if (ExprAccess::is_string(item))
                platforms.add(access.string(item));
        }
    }
    return platforms.set();
}

// "bin": an object of command names and paths; one command named as the package is its file.
std::optional<std::string> read_bin(const ExprAccess& access, const ast::Expr& entry, std::string_view package_name, BinDeclaration& bin)
{
    const ast::Expr* value = ExprAccess::get(entry, "bin");
    // nullopt means no error, so a package without executables passes with its bin declaration
    // untouched.
    if (value == nullptr)
        return std::nullopt;
    // An empty object is refused here because the code after the loop reads commands[0].
    if (!ExprAccess::is_object(*value) || ExprAccess::members(*value).len == 0)
        return "InvalidNPMLockfile: \"bin\" of " + std::string(package_name) + " is not an object of executables";
    for (const ast::Property& p : ExprAccess::members(*value)) {
        if (!ExprAccess::is_string(p.key) || !ExprAccess::is_string(p.value))
            return "InvalidNPMLockfile: \"bin\" of " + std::string(package_name) + " is not an object of executables";
        bin.commands.emplace_back(access.string(p.key), access.string(p.value));
    }
    // Two or more commands stay as a map. A single one named "a" in package "a" shrinks to a bare
    // path, and a single one under another name stays in commands[0] as a named file.
    if (bin.commands.size() > 1) {
        bin.kind = BinDeclaration::Kind::map;
    } else if (bin.commands[0].first == package_name) {
        bin.kind = BinDeclaration::Kind::file;
        // The path is moved out before clear() destroys the string that holds it.
        bin.path = std::move(bin.commands[0].second);
        bin.commands.clear();
    } else {
        bin.kind = BinDeclaration::Kind::named_file;
    }
    return std::nullopt;
}

// One entry under node_modules as the package installed at `key`; false for an entry that names
// no package (a link, or nothing to fetch), or one that is damaged (`failure` says how).
bool read_package(const ExprAccess& access, const ast::Expr& entry, std::string key, PlacedPackage& package,
    std::optional<std::string>& failure)
{
    if (access.true_member(entry, "link"))
        return false;
    package.key = std::move(key);
    package.name = access.string_member(entry, "name").value_or(std::string(key_folder_name(package.key)));
    const std::string_view version_text = access.string_member(entry, "version").value_or("");
    const std::string_view resolved = access.string_member(entry, "resolved").value_or("");
    package.integrity = Integrity::parse(access.string_member(entry, "integrity").value_or(""));
    // The form of "resolved" is tested before "version", so an entry that has both a git or file
    // address and a version is recorded by its address.
    if (resolved.starts_with("git+") || resolved.starts_with("git://")) {
        const std::string_view address = resolved.starts_with("git+") ? resolved.substr(4) : resolved;
        // With "git+X#c1" the address is "X#c1", giving resolution "X" and url "c1". Without a "#"
        // find returns npos, so the whole address is the resolution and the url stays empty.
        const size_t hash = address.find('#');
        package.tag = ResolutionTag::git;
        package.resolution = address.substr(0, hash);
        package.url = hash == std::string_view::npos ? std::string_view() : address.substr(hash + 1);
    } else if (resolved.starts_with("file:")) {
        package.tag = ResolutionTag::local_tarball;
        package.resolution = resolved.substr(5);
    } else if (!version_text.empty()) {
        package.tag = ResolutionTag::npm;
        package.resolution = version_text;
        package.url = resolved.empty() ? npm_tarball_url(default_registry_url, package.name, version_text) : std::string(resolved);
        package.url_recorded = !resolved.empty();
    } else if (!resolved.empty()) {
        package.tag = ResolutionTag::remote_tarball;
        package.resolution = resolved;
    } else {
        // With neither a version nor an address there is nothing to install, so the entry is
        // passed over; failure stays unset and the import goes on.
        return false;
    }
    package.has_install_script = access.true_member(entry, "hasInstallScript");
    // This false differs from the ones above in that failure is set, which makes the caller stop
    // the whole import.
    if ((failure = read_bin(access, entry, package.name, package.bin)))
        return false;
    package.os = platform_set(access, ExprAccess::get(entry, "os"), true);
    package.cpu = platform_set(access, ExprAccess::get(entry, "cpu"), false);
    // Development dependencies of an installed package are left out; only the root and workspace
    // members are read with them.
    read_dependency_groups(access, entry, false, package.dependencies);
    return true;
}

} // namespace

// Goes over "packages" three times, because object order cannot be relied on: first the links that
// reveal member folders, then the root and the members themselves, and last the installed
// packages, whose keys may need a member's name. After an error the project may be partly filled.
std::optional<std::string> import_package_lock(std::string_view text, PlacedProject& project)
{
    logger::Log log;
    std::optional<std::string> failure;
    with_document(text, "package-lock.json", DocumentSyntax::json, log, [&](const ast::Expr* document, const ExprAccess& access) {
        const bool parsed = document != nullptr;
        const ast::Expr* version = parsed ? ExprAccess::get(*document, "lockfileVersion") : nullptr;
        const ast::Expr* packages = parsed ? ExprAccess::get(*document, "packages") : nullptr;
        if (!parsed) {
            failure = "InvalidNPMLockfile: not valid JSON";
        } else if (version == nullptr || !version->is(ast::ExprTag::e_number)
            || (version->number_value() != 2 && version->number_value() != 3)) {
            // A missing version, one that is not a number, and numbers such as 1 or 4 all end
            // here.
            failure = "NPMLockfileVersionMismatch";
        } else if (packages == nullptr || !ExprAccess::is_object(*packages)) {
            failure = "InvalidNPMLockfile: \"packages\" is not an object";
        } else {
            // Project folders that node_modules links to are workspace members (or local folders).
            std::unordered_map<std::string_view, std::string_view> linked;
            // An entry "node_modules/w" with link true and resolved "packages/w" adds "packages/w"
            // -> "w" to the map.
            for (const ast::Property& p : ExprAccess::members(*packages)) {
                if (!ExprAccess::is_string(p.key) || !access.true_member(p.value, "link"))
                    continue;
                std::optional<std::string> key = key_of_folder(access.string(p.key));
                std::optional<std::string_view> target = access.string_member(p.value, "resolved");
                // Only links at the top of node_modules count. 13 is the length of
                // "node_modules/", and emplace keeps the first link when two point at the same
                // folder.
                if (key && target && parent_key(*key) == std::string_view())
                    linked.emplace(*target, access.string(p.key).substr(13));
            }
            std::vector<std::pair<std::string_view, std::string>> members;
            for (const ast::Property& p : ExprAccess::members(*packages)) {
                if (!ExprAccess::is_string(p.key) || !ExprAccess::is_object(p.value))
                    continue;
                const std::string_view folder = access.string(p.key);
                if (folder.empty()) {
                    project.root_name = access.string_member(p.value, "name").value_or("");
                    read_dependency_groups(access, p.value, true, project.root_dependencies);
                } else if (auto member = linked.find(folder); member != linked.end()) {
                    PlacedWorkspace workspace;
                    // The member's own "name" wins; the folder name of its link is the fallback.
                    workspace.name = access.string_member(p.value, "name").value_or(std::string(member->second));
                    workspace.path = folder;
                    workspace.version = access.string_member(p.value, "version").value_or("");
                    read_dependency_groups(access, p.value, true, workspace.dependencies);
                    if ((failure = read_bin(access, p.value, workspace.name, workspace.bin)))
                        return;
                    // Recorded under the final workspace name, which may differ from the link's,
                    // so that nested packages are keyed under the same name as the workspace.
                    members.emplace_back(folder, workspace.name);
                    project.workspaces.push_back(std::move(workspace));
                }
            }
            for (const ast::Property& p : ExprAccess::members(*packages)) {
                if (!ExprAccess::is_string(p.key) || !ExprAccess::is_object(p.value))
                    continue;
                const std::string_view folder = access.string(p.key);
                std::optional<std::string> key = key_of_folder(folder);
                // Packages nested in a member's own node_modules are keyed under the member's name.
                for (size_t m = 0; !key && m < members.size(); m++) {
                    const std::string_view path = members[m].first;
                    // The slash test keeps member "packages/a" from claiming
                    // "packages/ab/node_modules/x", and the length test comes first so that
                    // indexing at path.size() stays inside the string.
                    if (folder.size() > path.size() + 1 && folder.starts_with(path) && folder[path.size()] == '/') {
                        // For member "w" in "packages/w", the folder "packages/w/node_modules/x"
                        // leaves "node_modules/x" and becomes "w/x". The member's own folder gets
                        // no key and is skipped below.
                        if (std::optional<std::string> rest = key_of_folder(folder.substr(path.size() + 1)))
                            key = members[m].second + "/" + *rest;
                    }
                }
                PlacedPackage package;
                if (key && read_package(access, p.value, std::move(*key), package, failure))
                    project.packages.push_back(std::move(package));
                // read_package returns false for a harmless skip as well as for damage, so only
                // failure decides whether to stop. The return leaves the callback, and the error
                // is handed back after it.
                if (failure)
                    return;
            }
        }
    });
    return failure;
}

} // namespace kiv::install
