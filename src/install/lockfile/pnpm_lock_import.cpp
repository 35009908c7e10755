// pnpm-lock.yaml: importers (the root and each workspace member) list what their ranges resolved
// to, packages give each version's tarball and integrity, snapshots (older files: packages)
// each version's own dependencies. The graph is laid out by the hoisting pass.

#include <cstdlib>
#include <fcntl.h>
#include <unordered_map>

#include "install/lockfile/expr_access.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/text_lockfile.h"
#include "install/version_pins.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// "7.26.0(@babel/core@7.26.0)" -> "7.26.0": the peer context is not part of the version.
std::string_view without_peers(std::string_view text)
{
    // Without a "(" find returns npos, and substr then gives back the whole text.
    return text.substr(0, text.find('('));
}

// The package key a dependency's version names: "name@version", or the alias's own key.
std::string package_key_of(std::string_view name, std::string_view version)
{
    version = without_peers(version);
    if (version.starts_with('/'))
        version.remove_prefix(1);
    if (version.find('@', 1) != std::string_view::npos)
        return std::string(version);
    return std::string(name) + "@" + std::string(version);
}

// The name (and, when `version` is given, the version) of the package.json in `folder`.
std::optional<std::string> read_name(std::string_view directory, std::string_view folder, std::string* version = nullptr)
{
    std::string path(directory);
    // An empty folder or "." means `directory` itself.
    if (!folder.empty() && folder != ".") {
        path += '/';
        path += folder;
    }
    path += "/package.json";
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    // An unreadable file, invalid JSON and a missing name all give nullopt; for an unreadable file
    // or invalid JSON `version` is also left as it was.
    if (!text)
        return std::nullopt;
    logger::Log log;
    std::optional<std::string> name;
    with_document(*text, path, DocumentSyntax::json, log, [&](const ast::Expr* document, const ExprAccess& access) {
        if (document != nullptr) {
            if (std::optional<std::string_view> value = access.string_member(*document, "name"))
                name = std::string(*value);
            if (version != nullptr)
                *version = access.string_member(*document, "version").value_or("");
        }
    });
    return name;
}

// What one importer lists, as two parallel vectors: keys[i] belongs to dependencies[i], so both
// have to grow together. An empty key marks a link; it matches nothing in the graph, since graph
// keys contain an "@" after their first character.
struct Importer {
    std::vector<PlacedDependency> dependencies;
    // The package key each dependency resolved to; a "link:" to a member is resolved by name.
    std::vector<std::string> keys;
};

// The catalogs of pnpm-lock.yaml: catalog name ("" for "default") to entry name to specifier.
using CatalogTable = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// Stricter than the reading of package dependencies further down: a malformed group or entry here
// ends the import with an error instead of being skipped. nullopt means success; after an error
// `out` may be partly filled.
std::optional<std::string> read_importer(const ExprAccess& access, const ast::Expr& importer, const CatalogTable& catalogs, Importer& out)
{
    // The order gives precedence: a name under both dependencies and devDependencies is kept as
    // prod.
    static constexpr std::pair<std::string_view, uint8_t> groups[] = {{"dependencies", DependencyBehavior::prod},
        {"devDependencies", DependencyBehavior::dev}, {"optionalDependencies", DependencyBehavior::optional}};
    // A name listed in two groups counts once, in the first.
    std::unordered_map<std::string_view, bool> seen;
    for (const auto& [group, bit] : groups) {
        const ast::Expr* list = ExprAccess::get(importer, group);
        if (list == nullptr)
            continue;
        if (!ExprAccess::is_object(*list))
            return "InvalidPnpmLockfile: '" + std::string(group) + "' of an importer is not a mapping";
        for (const ast::Property& p : ExprAccess::members(*list)) {
            if (!ExprAccess::is_string(p.key))
                return std::string("InvalidPnpmLockfile: a dependency name is not a string");
            const std::string_view name = access.string(p.key);
            // Version 6 and later: { specifier, version }.
            const ast::Expr* specifier = ExprAccess::get(p.value, "specifier");
            if (specifier == nullptr)
                return "PnpmLockfileInvalidDependency: pnpm-lock.yaml dependency '" + std::string(name) + "' missing 'specifier' field";
            const ast::Expr* version = ExprAccess::get(p.value, "version");
            if (version == nullptr)
                return "PnpmLockfileMissingDependencyVersion: pnpm-lock.yaml dependency '" + std::string(name) + "' missing 'version' field";
            if (!ExprAccess::is_string(*version) || !ExprAccess::is_string(*specifier))
                return "InvalidPnpmLockfile: dependency '" + std::string(name) + "' has a specifier or version that is not a string";
            // A repeated name is dropped only after its fields were checked, so a malformed repeat
            // still fails the import. Skipping before either push keeps the two vectors in step.
            if (!seen.emplace(name, true).second)
                continue;
            std::string_view spec = access.string(*specifier);
            // Leading blanks are cut so that they cannot hide a "catalog:" prefix from the test
            // below.
            while (!spec.empty() && (spec[0] == ' ' || spec[0] == '\t' || spec[0] == '\r' || spec[0] == '\n'))
                spec.remove_prefix(1);
            // "catalog:" and "catalog:<name>" stay as written (package.json says the same); the
            // catalog must have the entry.
            if (std::optional<std::string_view> catalog = catalog_reference(spec)) {
                // import_pnpm_lock files the "default" catalog under the empty name, so a
                // reference to it has to be looked up the same way.
                const std::string catalog_name = *catalog == "default" ? std::string() : std::string(*catalog);
                auto table = catalogs.find(catalog_name);
                if (table == catalogs.end() || !table->second.contains(std::string(name)))
                    return "PnpmLockfileMissingCatalogEntry: pnpm-lock.yaml catalog '" + std::string(*catalog) + "' missing entry for dependency '"
                        + std::string(name) + "'";
            }
            const std::string_view resolved = access.string(*version);
            out.dependencies.push_back({std::string(name), std::string(spec), bit});
            // A link still pushes an empty key, because leaving it out would shift the keys of the
            // dependencies after it.
            out.keys.push_back(resolved.starts_with("link:") ? std::string() : package_key_of(name, resolved));
        }
    }
    return std::nullopt;
}

} // namespace

// Works in stages, each run only while failure is unset: catalogs, overrides, patches, graph
// entries, the edges between them, importers, and at last hoisting. Later stages look things up in
// tables filled by earlier ones, such as catalog_table and by_key, so the order cannot be changed
// freely. After an error the project may be partly filled, but hoisting has not run.
std::optional<std::string> import_pnpm_lock(std::string_view text, std::string_view directory, PlacedProject& project,
    std::unordered_map<std::string, std::string>* patch_versions)
{
    logger::Log log;
    std::optional<std::string> failure;
    with_document(text, "pnpm-lock.yaml", DocumentSyntax::yaml, log, [&](const ast::Expr* document, const ExprAccess& access) {
        const bool parsed = document != nullptr;
        const ast::Expr* version = parsed ? ExprAccess::get(*document, "lockfileVersion") : nullptr;
        double version_number = 0;
        // The version may be written as a number or as a string; "9.0" goes through strtod and
        // gives 9. Text that does not start with a number gives 0 and is rejected below.
        if (version != nullptr && version->is(ast::ExprTag::e_number))
            version_number = version->number_value();
        else if (version != nullptr && ExprAccess::is_string(*version))
            version_number = std::strtod(std::string(access.string(*version)).c_str(), nullptr);
        const ast::Expr* importers = parsed ? ExprAccess::get(*document, "importers") : nullptr;
        if (!parsed) {
            failure = "YamlParseError";
        } else if (!ExprAccess::is_object(*document)) {
            failure = "PnpmLockfileNotObject";
        } else if (version == nullptr) {
            failure = "PnpmLockfileMissingVersion";
        } else if (!(version_number > 0)) {
            // The negated comparison also catches NaN, for which "version_number <= 0" would be
            // false.
            failure = "PnpmLockfileVersionInvalid";
        } else if (version_number < 6) {
            // 5.4 stops here, while 6 and above go on.
            failure = "PnpmLockfileTooOld";
        } else if (importers == nullptr || !ExprAccess::is_object(*importers)) {
            failure = "PnpmLockfileMissingImporters";
        } else if (ExprAccess::get(*importers, ".") == nullptr) {
            failure = "PnpmLockfileMissingRootPackage";
        }
        // Looked up even when a check above has failed, so every use below has to test failure as
        // well as null.
        const ast::Expr* packages = parsed ? ExprAccess::get(*document, "packages") : nullptr;
        const ast::Expr* snapshots = parsed ? ExprAccess::get(*document, "snapshots") : nullptr;

        // Catalogs: each entry's specifier (its resolved version is the importers' business).
        CatalogTable catalog_table;
        // The conditional yields null after an earlier error, so a missing section and a failed
        // import skip the block in the same way.
        if (const ast::Expr* catalogs = parsed && !failure ? ExprAccess::get(*document, "catalogs") : nullptr;
            catalogs != nullptr && ExprAccess::is_object(*catalogs)) {
            for (const ast::Property& p : ExprAccess::members(*catalogs)) {
                // The breaks in the entry loop leave only that loop; this test ends the outer one
                // before another catalog can overwrite the error.
                if (failure)
                    break;
                if (!ExprAccess::is_string(p.key)) {
                    failure = "InvalidPnpmLockfile: a catalog name is not a string";
                    break;
                }
                if (!ExprAccess::is_object(p.value))
                    continue;
                const std::string catalog_name = access.string(p.key) == "default" ? std::string() : std::string(access.string(p.key));
                // Each catalog is stored twice: here for read_importer's check of references, and
                // in project.catalogs for the result.
                auto& table = catalog_table[catalog_name];
                PlacedCatalog* placed = nullptr;
                for (PlacedCatalog& existing : project.catalogs)
                    placed = existing.name == catalog_name ? &existing : placed;
                // A catalog already in the project under this name is extended rather than added
                // again. The pointer is taken afresh for each catalog and nothing is added to
                // project.catalogs while it is in use, so growth cannot leave it dangling.
                if (placed == nullptr)
                    placed = &project.catalogs.emplace_back(PlacedCatalog {catalog_name, {}});
                for (const ast::Property& entry : ExprAccess::members(p.value)) {
                    const std::optional<std::string_view> specifier = access.string_member(entry.value, "specifier");
                    if (!ExprAccess::is_string(entry.key) || !specifier) {
                        failure = "InvalidPnpmLockfile: catalog '" + std::string(access.string(p.key)) + "' has an entry without a specifier";
                        break;
                    }
                    std::string_view literal = *specifier;
                    while (!literal.empty() && (literal[0] == ' ' || literal[0] == '\t' || literal[0] == '\r' || literal[0] == '\n'))
                        literal.remove_prefix(1);
                    // The table doubles as the duplicate check: emplace refuses a name it already
                    // has, and the import fails before a second entry reaches the project.
                    if (!table.emplace(std::string(access.string(entry.key)), std::string(literal)).second) {
                        failure = "InvalidPnpmLockfile: catalog '" + std::string(access.string(p.key)) + "' lists '"
                            + std::string(access.string(entry.key)) + "' twice";
                        break;
                    }
                    placed->entries.push_back({std::string(access.string(entry.key)), std::string(literal), 0});
                }
            }
        }
        // Overrides: name to version, a later name replacing an earlier one.
        if (const ast::Expr* overrides = parsed && !failure ? ExprAccess::get(*document, "overrides") : nullptr;
            overrides != nullptr && ExprAccess::is_object(*overrides)) {
            for (const ast::Property& p : ExprAccess::members(*overrides)) {
                if (!ExprAccess::is_string(p.key) || !ExprAccess::is_string(p.value)) {
                    failure = "InvalidPnpmLockfile: an override is not a name and a version";
                    break;
                }
                std::string_view literal = access.string(p.value);
                while (!literal.empty() && (literal[0] == ' ' || literal[0] == '\t' || literal[0] == '\r' || literal[0] == '\n'))
                    literal.remove_prefix(1);
                // Run on the trimmed text; a literal for which no kind of version can be inferred
                // fails the import instead of becoming an override without effect.
                if (infer_dependency_version_tag(literal) == DependencyVersionTag::uninitialized) {
                    failure = "InvalidPnpmLockfile: override '" + std::string(access.string(p.key)) + "' has no usable version";
                    break;
                }
                const std::string_view name = access.string(p.key);
                // Removing first and then appending leaves one record per name, placed where the
                // last mention stood.
                std::erase_if(project.overrides, [&](const PlacedDependency& earlier) { return earlier.name == name; });
                project.overrides.push_back({std::string(name), std::string(literal), 0});
            }
        }
        // Patches: each hash names the key it was written under; the snapshot that carries the
        // hash gives the version a bare name was patched at.
        std::unordered_map<std::string, std::string> patch_key_of_hash;
        if (const ast::Expr* patched = parsed && !failure ? ExprAccess::get(*document, "patchedDependencies") : nullptr;
            patched != nullptr && ExprAccess::is_object(*patched)) {
            for (const ast::Property& p : ExprAccess::members(*patched)) {
                // A key that is not a string turns hash and path into nullopt, so the single test
                // below covers it before access.string reads the key.
                const std::optional<std::string_view> hash = ExprAccess::is_string(p.key) ? access.string_member(p.value, "hash") : std::nullopt;
                const std::optional<std::string_view> path = ExprAccess::is_string(p.key) ? access.string_member(p.value, "path") : std::nullopt;
                // A hash has to lead back to exactly one key, so two patches sharing a hash are an
                // error too.
                if (!hash || !path || !patch_key_of_hash.emplace(std::string(*hash), std::string(access.string(p.key))).second) {
                    failure = "InvalidPnpmLockfile: a patched dependency has no path and hash of its own";
                    break;
                }
            }
        }
        // The scan only serves patch_versions and is skipped when the caller passes null.
        if (!failure && !patch_key_of_hash.empty() && patch_versions != nullptr) {
            for (const ast::Expr* section : {snapshots, packages}) {
                if (section == nullptr || !ExprAccess::is_object(*section))
                    continue;
                for (const ast::Property& p : ExprAccess::members(*section)) {
                    if (!ExprAccess::is_string(p.key))
                        continue;
                    std::string_view key = access.string(p.key);
                    const size_t mark = key.find("patch_hash=");
                    if (mark == std::string_view::npos)
                        continue;
                    std::string_view hash = key.substr(mark + 11);
                    hash = hash.substr(0, hash.find_first_of(")("));
                    auto patch = patch_key_of_hash.find(std::string(hash));
                    if (key.starts_with('/'))
                        key.remove_prefix(1);
                    const std::string_view bare = without_peers(key);
                    const size_t at = bare.find('@', 1);
                    if (patch == patch_key_of_hash.end() || at == std::string_view::npos)
                        continue;
                    // emplace keeps the first version found for a patch key, and snapshots are
                    // scanned before packages, so snapshots take precedence.
                    patch_versions->emplace(patch->second, std::string(bare.substr(at + 1)));
                }
            }
        }

        // One graph entry per name@version; peer contexts of one version share it.
        std::vector<GraphEntry> graph;
        // Maps "name@version" to an index into graph. Indexes stay valid while the vector grows,
        // which pointers would not.
        std::unordered_map<std::string, uint32_t> by_key;
        if (!failure && packages != nullptr && ExprAccess::is_object(*packages)) {
            for (const ast::Property& p : ExprAccess::members(*packages)) {
                if (!ExprAccess::is_string(p.key))
                    continue;
                std::string_view key = access.string(p.key);
                if (key.starts_with('/'))
                    key.remove_prefix(1);
                key = without_peers(key);
                const size_t at = key.find('@', 1);
                if (at == std::string_view::npos) {
                    failure = "PnpmLockfileInvalidPackage: " + std::string(key);
                    break;
                }
                if (by_key.contains(std::string(key)))
                    continue;
                GraphEntry entry;
                // A reference into entry, so it must not be used once entry has been moved into
                // graph.
                PlacedPackage& package = entry.package;
                package.name = key.substr(0, at);
                const std::string_view package_version = key.substr(at + 1);
                const ast::Expr* resolution = ExprAccess::get(p.value, "resolution");
                package.integrity = Integrity::parse(resolution ? access.string_member(*resolution, "integrity").value_or("") : "");
                // A commit makes the package git, whatever the tarball says. A tarball not
                // starting with "http" is a local file, with any "file:" cut off. The remainder is
                // npm: without a tarball the URL is built from the default registry and
                // url_recorded is false.
                const std::string_view tarball = resolution ? access.string_member(*resolution, "tarball").value_or("") : "";
                if (resolution && access.string_member(*resolution, "commit")) {
                    package.tag = ResolutionTag::git;
                    package.resolution = access.string_member(*resolution, "repo").value_or("");
                    package.url = *access.string_member(*resolution, "commit");
                } else if (!tarball.empty() && !tarball.starts_with("http")) {
                    package.tag = ResolutionTag::local_tarball;
                    package.resolution = tarball.starts_with("file:") ? tarball.substr(5) : tarball;
                } else {
                    package.tag = ResolutionTag::npm;
                    package.resolution = access.string_member(p.value, "version").value_or(package_version);
                    package.url = tarball.empty() ? npm_tarball_url(default_registry_url, package.name, package.resolution) : std::string(tarball);
                    package.url_recorded = !tarball.empty();
                }
                package.has_install_script = access.true_member(p.value, "requiresBuild");
                // pnpm notes that a package has executables, not what they are.
                package.bin_recorded = !access.true_member(p.value, "hasBin");
                // The size before the push is the index this entry is about to get, so the two
                // statements have to stay in this order.
                by_key.emplace(std::string(key), static_cast<uint32_t>(graph.size()));
                graph.push_back(std::move(entry));
            }
        }
        // Dependencies come from the first snapshot of each version (the packages themselves in
        // files without snapshots).
        const ast::Expr* dependency_source = snapshots != nullptr && ExprAccess::is_object(*snapshots) ? snapshots : packages;
        // Sized once graph is complete; dependency_keys[i] and filled[i] describe graph[i].
        std::vector<std::vector<std::string>> dependency_keys(graph.size());
        std::vector<bool> filled(graph.size(), false);
        if (!failure && dependency_source != nullptr && ExprAccess::is_object(*dependency_source)) {
            for (const ast::Property& p : ExprAccess::members(*dependency_source)) {
                if (!ExprAccess::is_string(p.key))
                    continue;
                std::string_view key = access.string(p.key);
                if (key.starts_with('/'))
                    key.remove_prefix(1);
                // Shortened in the same way as the package keys, so each peer context of a version
                // finds the same entry. A snapshot of a version that "packages" does not list
                // fails the import.
                auto entry = by_key.find(std::string(without_peers(key)));
                if (entry == by_key.end()) {
                    failure = "PnpmLockfileInvalidSnapshot: " + std::string(key);
                    break;
                }
                // Without this, a second peer context of the same version would append its
                // dependencies to those of the first.
                if (filled[entry->second])
                    continue;
                // Set even when the snapshot lists no dependencies, so a later one cannot fill
                // them in.
                filled[entry->second] = true;
                static constexpr std::pair<std::string_view, uint8_t> groups[] = {
                    {"dependencies", DependencyBehavior::prod}, {"optionalDependencies", DependencyBehavior::optional}};
                for (const auto& [group, bit] : groups) {
                    const ast::Expr* list = ExprAccess::get(p.value, group);
                    if (list == nullptr || !ExprAccess::is_object(*list))
                        continue;
                    for (const ast::Property& d : ExprAccess::members(*list)) {
                        if (!ExprAccess::is_string(d.key) || !ExprAccess::is_string(d.value))
                            continue;
                        const std::string_view name = access.string(d.key);
                        const std::string_view resolved = access.string(d.value);
                        // The resolved version, without peers, is recorded as the dependency's
                        // version text. The key pushed next takes the same position in
                        // dependency_keys.
                        graph[entry->second].package.dependencies.push_back({std::string(name), std::string(without_peers(resolved)), bit});
                        dependency_keys[entry->second].push_back(package_key_of(name, resolved));
                    }
                }
            }
        }
        // Turns keys into graph indexes, keeping targets in the order of the package's
        // dependencies.
        for (size_t i = 0; i < graph.size(); i++) {
            for (const std::string& key : dependency_keys[i]) {
                auto target = by_key.find(key);
                // A key without an entry still takes a slot: name "b" with "link:../b" gives
                // "b@link:../b", which is not in by_key, so no_graph_entry holds its place and
                // later targets stay aligned.
                graph[i].targets.push_back(target == by_key.end() ? no_graph_entry : target->second);
            }
        }

        std::vector<uint32_t> root_targets;
        std::vector<std::vector<uint32_t>> workspace_targets;
        // Reads only importer.keys, so it may be called after the importer's dependencies have
        // been moved away, as both uses below do. Links have an empty key and become
        // no_graph_entry.
        auto targets_of = [&](const Importer& importer) {
            std::vector<uint32_t> targets;
            for (const std::string& key : importer.keys) {
                auto target = by_key.find(key);
                targets.push_back(target == by_key.end() ? no_graph_entry : target->second);
            }
            return targets;
        };
        if (!failure) {
            for (const ast::Property& p : ExprAccess::members(*importers)) {
                if (failure || !ExprAccess::is_string(p.key) || !ExprAccess::is_object(p.value))
                    continue;
                const std::string_view path = access.string(p.key);
                Importer importer;
                // The assignment inside the condition keeps the importer's error, and the break
                // stops before its half-read dependencies reach the project.
                if ((failure = read_importer(access, p.value, catalog_table, importer)))
                    break;
                if (path == ".") {
                    // The root may lack a name or even a readable package.json; it then gets an
                    // empty name, whereas a workspace member without a name fails the import.
                    project.root_name = read_name(directory, "").value_or("");
                    project.root_dependencies = std::move(importer.dependencies);
                    root_targets = targets_of(importer);
                    continue;
                }
                PlacedWorkspace workspace;
                // Name and version both come from the member's package.json on disk, since the
                // importer entry is identified only by its path.
                std::optional<std::string> name = read_name(directory, path, &workspace.version);
                if (!name) {
                    failure = "WorkspaceNameMissing";
                    break;
                }
                workspace.name = std::move(*name);
                workspace.path = path;
                workspace.dependencies = std::move(importer.dependencies);
                // Pushed together with the workspace below, so that each list of targets lines up
                // with the workspace it belongs to.
                workspace_targets.push_back(targets_of(importer));
                project.workspaces.push_back(std::move(workspace));
            }
        }
        // Hoisting needs the complete graph and the targets of the root and every imported member,
        // so it runs last and only when nothing has failed.
        if (!failure)
            hoist_packages(project, graph, root_targets, workspace_targets);
    });
    return failure;
}

} // namespace kiv::install
