/*
 * Takes a project from its package.json to a resolved dependency tree and a filled lockfile. The
 * root and its workspace members are parsed into the manager's lockfile, their dependency records
 * are sorted into groups of name and specifier, and specifiers for local folders and tarballs are
 * rewritten before the tree sees them. The tree is then built through a manifest loader, and its
 * nodes become lockfile packages, over which the meta hash is made. The manager's lockfile and log
 * are shared by these steps, so an error logged by an earlier parse also stops a later one.
 */
#include "install/resolve_project.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <unordered_set>

#include "formats/json_parser.h"
#include "install/ideal_tree.h"
#include "install/lockfile/pnpm_settings.h"
#include "install/manifest_loader.h"
#include "install/lockfile_meta_hash.h"
#include "install/name_hash.h"
#include "install/package_json.h"
#include "install/version_pins.h"
#include "sys/file_helpers.h"
#include "sys/thread_pool.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

// Walks the properties in order and returns a pointer into the parsed document, so the result must
// not outlive that document. A value that is no object, a missing key and a key with an absent
// value give null; with a repeated key the first one wins.
const ast::Expr* member(const ast::Expr& object, std::string_view key)
{
    if (!object.is(ast::ExprTag::e_object))
        return nullptr;
    for (const ast::Property& p : object.as<ast::EObject>()->properties) {
        if (p.key.is(ast::ExprTag::e_string) && !p.value.is_absent() && p.key.as<ast::EString>()->eql_bytes(key))
            return &p.value;
    }
    return nullptr;
}

// The package's dependency groups as name and specifier pairs; workspace members go to `members`
// (name and folder).
void collect_groups(const Lockfile& lockfile, const Package& package, IdealTree::RootDependencies& groups,
    std::vector<std::pair<std::string, std::string>>* members)
{
    // The entries hold their own copies of the text, so they stay valid while further package.json
    // files are read into the same lockfile.
    const std::string_view buffer = lockfile.buffer();
    for (uint32_t i = 0; i < package.dependencies.length; i++) {
        const Dependency& dependency = lockfile.dependencies[package.dependencies.offset + i];
        std::pair<std::string, std::string> entry {std::string(dependency.name.slice(buffer)),
            std::string(dependency.version.literal.slice(buffer))};
        const DependencyBehavior behavior = dependency.behavior;
        // A workspace record goes into none of the groups. With `members` null it is dropped,
        // which is how the workspace records of a member or a linked folder are ignored.
        if (behavior.is_workspace()) {
            if (members != nullptr && dependency.version.tag == DependencyVersionTag::workspace)
                members->emplace_back(std::move(entry.first), std::string(dependency.version.text_value().slice(buffer)));
            continue;
        }
        // The order of the tests decides where a record with several behaviours goes, and it lands
        // in one group: peer is asked before dev, and dev before optional.
        if (behavior.is_peer())
            groups.peer_dependencies.push_back(std::move(entry));
        else if (behavior.is_dev())
            groups.dev_dependencies.push_back(std::move(entry));
        else if (behavior.is_optional())
            groups.optional_dependencies.push_back(std::move(entry));
        else
            groups.dependencies.push_back(std::move(entry));
    }
}

// The "version" of a package.json text; empty when it has none.
std::string read_version(std::string_view text, const std::string& path)
{
    const logger::Source source(path, "file", text);
    // The log is a local one, so a syntax error in this text gives an empty version and does not
    // make the manager's log report errors.
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    std::string version;
    {
        // The inner block ends the parsed document before its arena is left and freed. The version
        // is copied into a string of its own for the same reason.
        mi_heap_t* heap = arena.heap();
        auto document = JSONParser::parse_json(source, log, heap);
        const ast::Expr* value = document && !log.has_errors() ? member(*document, "version") : nullptr;
        if (value != nullptr && value->is(ast::ExprTag::e_string))
            version = std::string(value->as<ast::EString>()->slice(heap));
    }
    arena.exit();
    arena.deinit();
    return version;
}

// "file:" and path specifiers of `groups`, written in the folder `base`: a local tarball becomes
// "file:" and its absolute path, so the tree reads it from anywhere; a folder becomes a member
// linked like a workspace, found again through its exact version. Folders met for the first time
// are appended to `workspaces`.
bool link_local_dependencies(PackageManager& manager, const std::filesystem::path& base,
    IdealTree::RootDependencies& groups, std::vector<IdealTree::Workspace>& workspaces, ResolvedProject& result)
{
    // Normalised like `location` below, because the relative path is worked out from the text of
    // the two paths alone.
    const std::filesystem::path top = std::filesystem::path(manager.root.top_level_dir).lexically_normal();
    for (auto* group : {&groups.dependencies, &groups.dev_dependencies, &groups.optional_dependencies, &groups.peer_dependencies}) {
        for (auto& [name, spec] : *group) {
            const DependencyVersionTag tag = infer_dependency_version_tag(spec);
            // "link:name" is the package `kiv link` registered under that name.
            std::string linked_folder;
            // A symlink specifier without the "link:" prefix falls through to the next test and is
            // left as written.
            if (tag == DependencyVersionTag::symlink && spec.starts_with("link:")) {
                const std::string linked_name = spec.substr(5);
                auto global = manager.global_link_dir();
                if (!global) {
                    result.errors.push_back(global.error());
                    return false;
                }
                std::error_code missing;
                linked_folder = manager.global_link_dir_path() + "/" + linked_name;
                // An empty name would mean the global folder itself, and ".." could lead out of
                // it, so both are refused before the file system is asked. exists() follows links,
                // so a link whose target is gone counts as missing too.
                if (linked_name.empty() || linked_name.find("..") != std::string::npos || !std::filesystem::exists(linked_folder, missing)) {
                    // Registered once, but its folder has gone since: say where the link points.
                    std::error_code unread;
                    const std::filesystem::path target = linked_name.empty() || linked_name.find("..") != std::string::npos
                        ? std::filesystem::path() : std::filesystem::read_symlink(linked_folder, unread);
                    if (!target.empty() && !unread)
                        result.errors.push_back("Package \"" + linked_name + "\" is linked to \"" + target.string()
                            + "\", which no longer exists (run \"kiv link\" in the package's folder to register it again)");
                    else
                        result.errors.push_back("Package \"" + linked_name + "\" is not linked");
                    return false;
                }
            } else if (tag != DependencyVersionTag::folder && tag != DependencyVersionTag::tarball) {
                continue;
            }
            // This view points into `spec` or `linked_folder`, so it must not be read once `spec`
            // is assigned below; `location` keeps what is needed from it.
            std::string_view written = linked_folder.empty() ? std::string_view(spec) : std::string_view(linked_folder);
            // "file:../a.tgz" goes on as "../a.tgz", while a tarball specifier with "://" is a
            // remote one and stays for the tree to fetch.
            if (written.starts_with("file:"))
                written.remove_prefix(5);
            else if (tag == DependencyVersionTag::tarball && written.find("://") != std::string_view::npos)
                continue;
            if (written.starts_with("~/") || written.empty())
                continue;
            // Joining to an absolute path drops `base`, so an absolute specifier stands as it is.
            // With the base /work/app/libs/a, "../b" becomes /work/app/libs/b.
            const std::filesystem::path location = (base / std::filesystem::path(written)).lexically_normal();
            std::error_code error;
            if (tag == DependencyVersionTag::tarball) {
                if (!std::filesystem::is_regular_file(location, error)) {
                    result.errors.push_back("Dependency \"" + name + "\": the tarball " + location.string() + " does not exist");
                    return false;
                }
                spec = "file:" + location.string();
                continue;
            }
            if (!std::filesystem::is_directory(location, error)) {
                result.errors.push_back("Dependency \"" + name + "\": the folder " + location.string() + " does not exist");
                return false;
            }
            const std::string json_path = (location / "package.json").string();
            Maybe<std::string> text = sys::read_file_at(AT_FDCWD, json_path);
            if (!text) {
                result.errors.push_back("Dependency \"" + name + "\": the folder " + location.string() + " has no package.json");
                return false;
            }
            // For a top folder of /work/app, /work/app/libs/a becomes "libs/a" and /work/shared
            // becomes "../shared". When no relative path can be formed the result is empty and the
            // absolute path is used. This text is what tells linked folders apart below.
            std::string relative = location.lexically_relative(top).generic_string();
            if (relative.empty())
                relative = location.generic_string();
            std::string version = read_version(*text, json_path);
            // The rewrite comes before the test for a known folder, so a second dependency on the
            // same folder gets its specifier too. A folder without a version is asked for as "*".
            spec = version.empty() ? std::string("*") : version;
            bool known = false;
            // A folder is added once, under the name that reached it first. This also ends cycles:
            // if two folders depend on each other, the second visit finds the entry, and the
            // caller's walk over the growing list comes to an end.
            for (const IdealTree::Workspace& workspace : workspaces)
                known = known || (workspace.folder && workspace.path == relative);
            if (known)
                continue;
            const logger::Source source(json_path, "file", *text);
            Package package;
            // The reasons are in the manager's log and not in `errors`, so `failed` has to carry
            // the result.
            if (read_package_json_source(package, manager.lockfile, manager.log, source, PackageFeatures::workspace()) != 0
                || manager.log.has_errors()) {
                result.failed = true;
                return false;
            }
            IdealTree::Workspace linked;
            linked.name = name;
            linked.path = std::move(relative);
            linked.version = std::move(version);
            linked.folder = true;
            // npm resolves the dependencies of a folder inside the project, as of a workspace,
            // and leaves those of a folder outside it to that folder's own install. Its relative
            // specifiers are written from its folder; the caller's walk reaches them.
            if (!linked.path.starts_with("../") && !linked.path.starts_with("/"))
                collect_groups(manager.lockfile, package, linked.dependencies, nullptr);
            workspaces.push_back(std::move(linked));
        }
    }
    return true;
}

// One lockfile package per name and version in the tree, after the root: registry packages with
// their version and tarball URL, workspace members with their folder.
void append_tree_packages(Lockfile& lockfile, const IdealTree& tree)
{
    // The root takes the first place when the lockfile has no packages yet; the loop then leaves
    // out node 0 of the tree.
    if (lockfile.packages.empty()) {
        Package root;
        root.resolution = Resolution::root();
        lockfile.packages.push_back(root);
    }
    std::unordered_set<std::string> seen;
    for (size_t id = 1; id < tree.nodes().size(); id++) {
        const TreeNode& node = tree.nodes()[id];
        // The insertion comes last, so a removed node does not use up the name and version of a
        // live one, and the version is known to be there before its text is read. The same name
        // and version at two places in the tree gives one package.
        if (node.removed || node.version == nullptr || !seen.insert(node.name + "@" + node.version->text).second)
            continue;
        Package package;
        package.name = lockfile.strings.append(node.name);
        package.name_hash = package_name_hash(node.name);
        if (node.linked_member != IdealTree::none) {
            continue;
        } else if (node.is_top) {
            package.resolution = Resolution::with_text(node.is_folder ? ResolutionTag::folder : ResolutionTag::workspace,
                lockfile.strings.append(node.path));
        } else {
            // Both texts are appended before the view of the buffer is taken, since an append that
            // grows the storage could leave an earlier view behind.
            const semver::String url = lockfile.strings.append(node.version->tarball_url);
            const semver::String text = lockfile.strings.append(node.version->text);
            const std::string_view buffer = lockfile.buffer();
            const std::string_view version_text = text.is_inline() ? std::string_view(node.version->text) : text.slice(buffer);
            // A text short enough to be held inline is not in the buffer, so it is parsed against
            // itself; a longer one is parsed as a slice of the buffer.
            const semver::Version::ParseResult parsed =
                semver::Version::parse(text.is_inline() ? version_text : buffer, version_text);
            package.resolution = Resolution::npm(url, parsed.version());
            package.meta.origin = PackageMeta::Origin::npm;
            package.meta.os = node.version->os;
            package.meta.cpu = node.version->cpu;
        }
        lockfile.packages.push_back(package);
    }
}

} // namespace

// Failures leave by two ways: files that cannot be read and bad local paths add a message to
// `errors`, while problems found in parsing stay in the manager's log with `failed` set. A return
// before the tree is built leaves the packages, the hash and the counters at their defaults.
ResolvedProject resolve_project(PackageManager& manager, const ResolveProjectOptions& options)
{
    ResolvedProject result;
    const std::string& path = manager.root.root_package_json;
    Maybe<std::string> text = read_package_json_text(path);
    if (!text) {
        result.errors.push_back("could not read " + path);
        result.failed = true;
        return result;
    }
    const logger::Source source(path, "file", *text);
    Package root;
    if (read_package_json_source(root, manager.lockfile, manager.log, source, PackageFeatures::main(),
            &manager.package_json_cache)
            != 0
        || manager.log.has_errors()) {
        // The log holds the reasons, at their places in the file.
        result.failed = true;
        return result;
    }

    IdealTree::RootDependencies groups;
    std::vector<std::pair<std::string, std::string>> members;
    collect_groups(manager.lockfile, root, groups, &members);
    std::vector<IdealTree::Workspace> workspaces;
    for (const auto& [name, member_path] : members) {
        const std::string member_json = manager.root.top_level_dir + "/" + member_path + "/package.json";
        Maybe<std::string> member_text = sys::read_file_at(AT_FDCWD, member_json);
        if (!member_text) {
            result.errors.push_back("could not read " + member_json);
            result.failed = true;
            return result;
        }
        const logger::Source member_source(member_json, "file", *member_text);
        Package member;
        if (read_package_json_source(member, manager.lockfile, manager.log, member_source, PackageFeatures::workspace())
                != 0
            || manager.log.has_errors()) {
            result.failed = true;
            return result;
        }
        IdealTree::Workspace workspace;
        workspace.name = name;
        workspace.path = member_path;
        const uint64_t hash = package_name_hash(name);
        // A member whose name hash has no entry in the table keeps an empty version.
        if (auto version = manager.lockfile.workspace_versions.find(hash); version != manager.lockfile.workspace_versions.end()) {
            fmt::StringSink sink;
            version->second.display(manager.lockfile.buffer(), sink);
            workspace.version = std::move(sink.text);
        }
        collect_groups(manager.lockfile, member, workspace.dependencies, nullptr);
        workspaces.push_back(std::move(workspace));
    }

    // Local folders and tarballs, the folders' own ones included (the list grows while it is walked).
    const std::filesystem::path top(manager.root.top_level_dir);
    bool linked = link_local_dependencies(manager, top, groups, workspaces, result);
    // Walked by index with the size read anew each time. If packages/a asks for "file:../b",
    // packages/b is appended and visited later, with its own folder as the base. The first failure
    // ends the walk.
    for (size_t i = 0; linked && i < workspaces.size(); i++) {
        // Moved out for the call and put back after it: the call appends to `workspaces`, which
        // can move the elements and would leave a reference to this one's dependencies dangling.
        auto dependencies = std::move(workspaces[i].dependencies);
        linked = link_local_dependencies(manager, top / workspaces[i].path, dependencies, workspaces, result);
        workspaces[i].dependencies = std::move(dependencies);
    }
    if (!linked) {
        result.failed = true;
        return result;
    }

    // The loader holds on to the scheduler and the tree to the loader, so they are declared in
    // this order and destroyed in reverse.
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    ManifestLoader::Settings settings;
    settings.engines = options.engines;
    settings.use_disk_cache = options.use_disk_cache;
    // The age limit needs publish times, which the registry's abbreviated documents leave out.
    settings.full_documents = options.minimum_release_age_seconds.has_value();
    ManifestLoader loader(manager, scheduler, std::move(settings));
    IdealTree tree(loader);
    // Read after the local specifiers were rewritten, so `groups` is passed in its final form.
    VersionPins pins = read_version_pins(source, groups, &manager.log);
    if (pins.invalid || manager.log.has_errors()) {
        result.failed = true;
        return result;
    }
    // The rules are moved into the tree, but the catalogs and the kept versions are passed by
    // address, so `pins` and `options` must stay alive while the tree uses them.
    tree.set_overrides(std::move(pins.rules));
    tree.set_catalogs(&pins);
    if (!options.kept_versions.empty())
        tree.set_kept_versions(&options.kept_versions);
    if (options.minimum_release_age_seconds) {
        const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        tree.set_minimum_release_age(*options.minimum_release_age_seconds, now_ms);
    }
    tree.build(groups, workspaces);
    // Runs while the loader and `pins` are still alive, and not at all when a dependency failed.
    // The callback must not keep the reference, as the tree ends with this function.
    if (options.with_tree && tree.failures().empty())
        options.with_tree(tree);
    result.packages = tree.package_set();
    append_tree_packages(manager.lockfile, tree);
    // The hash takes the package count, so it has to come after the tree's packages are appended.
    result.meta_hash = generate_meta_hash(manager.lockfile, manager.lockfile.packages.size());
    for (const ResolveFailure& failure : tree.failures())
        result.errors.push_back(failure.message);
    result.failed = !result.errors.empty();
    result.requests_sent = loader.requests_sent();
    result.disk_hits = loader.disk_hits();
    result.tasks_scheduled = scheduler.scheduled_total();
    const std::optional<RegistryQuery> latest = RegistryQuery::parse("latest");
    std::optional<ReleaseAgeFilter> age;
    if (options.minimum_release_age_seconds) {
        const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The cutoff is a time in milliseconds: an age of 86400 seconds puts it 86,400,000 ms
        // before now.
        age = ReleaseAgeFilter {now_ms - *options.minimum_release_age_seconds * 1000.0};
    }
    // Only the documents loaded for this resolution are looked at; a name without a picked version
    // gets no entry.
    for (const PackageManifest* manifest : loader.loaded_manifests()) {
        if (const PickResult picked = pick_version(*manifest, *latest, age ? &*age : nullptr); latest && picked.version)
            result.latest_versions.emplace(manifest->name, picked.version->text);
    }
    return result;
}

} // namespace kiv::install
