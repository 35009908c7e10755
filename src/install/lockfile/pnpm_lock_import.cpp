// pnpm-lock.yaml: importers (the root and each workspace member) list what their ranges resolved
// to, packages give each version's tarball and integrity, snapshots (older files: packages)
// each version's own dependencies. The graph is laid out by the hoisting pass.

#include <cstdlib>
#include <fcntl.h>
#include <unordered_map>

#include "install/lockfile/expr_access.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/text_lockfile.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// "7.26.0(@babel/core@7.26.0)" -> "7.26.0": the peer context is not part of the version.
std::string_view without_peers(std::string_view text)
{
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

std::optional<std::string> read_name(std::string_view directory, std::string_view folder)
{
    std::string path(directory);
    if (!folder.empty() && folder != ".") {
        path += '/';
        path += folder;
    }
    path += "/package.json";
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (!text)
        return std::nullopt;
    logger::Log log;
    std::optional<std::string> name;
    with_document(*text, path, DocumentSyntax::json, log, [&](const ast::Expr* document, const ExprAccess& access) {
        if (document != nullptr) {
            if (std::optional<std::string_view> value = access.string_member(*document, "name"))
                name = std::string(*value);
        }
    });
    return name;
}

struct Importer {
    std::vector<PlacedDependency> dependencies;
    // The package key each dependency resolved to; a "link:" to a member is resolved by name.
    std::vector<std::string> keys;
};

void read_importer(const ExprAccess& access, const ast::Expr& importer, Importer& out)
{
    static constexpr std::pair<std::string_view, uint8_t> groups[] = {{"dependencies", DependencyBehavior::prod},
        {"devDependencies", DependencyBehavior::dev}, {"optionalDependencies", DependencyBehavior::optional}};
    for (const auto& [group, bit] : groups) {
        const ast::Expr* list = ExprAccess::get(importer, group);
        if (list == nullptr || !ExprAccess::is_object(*list))
            continue;
        for (const ast::Property& p : ExprAccess::members(*list)) {
            if (!ExprAccess::is_string(p.key))
                continue;
            const std::string_view name = access.string(p.key);
            // Version 6 and later: { specifier, version }; older: the version alone.
            std::string_view specifier;
            std::string_view version;
            if (ExprAccess::is_object(p.value)) {
                specifier = access.string_member(p.value, "specifier").value_or("");
                version = access.string_member(p.value, "version").value_or("");
            } else if (ExprAccess::is_string(p.value)) {
                version = access.string(p.value);
                specifier = version;
            }
            out.dependencies.push_back({std::string(name), std::string(specifier), bit});
            out.keys.push_back(version.starts_with("link:") ? std::string() : package_key_of(name, version));
        }
    }
}

} // namespace

std::optional<std::string> import_pnpm_lock(std::string_view text, std::string_view directory, PlacedProject& project)
{
    logger::Log log;
    std::optional<std::string> failure;
    with_document(text, "pnpm-lock.yaml", DocumentSyntax::yaml, log, [&](const ast::Expr* document, const ExprAccess& access) {
        const bool parsed = document != nullptr;
        const ast::Expr* version = parsed ? ExprAccess::get(*document, "lockfileVersion") : nullptr;
        double version_number = 0;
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
            failure = "PnpmLockfileVersionInvalid";
        } else if (version_number < 6) {
            failure = "PnpmLockfileTooOld";
        } else if (importers == nullptr || !ExprAccess::is_object(*importers)) {
            failure = "PnpmLockfileMissingImporters";
        } else if (ExprAccess::get(*importers, ".") == nullptr) {
            failure = "PnpmLockfileMissingRootPackage";
        }
        const ast::Expr* packages = parsed ? ExprAccess::get(*document, "packages") : nullptr;
        const ast::Expr* snapshots = parsed ? ExprAccess::get(*document, "snapshots") : nullptr;

        // One graph entry per name@version; peer contexts of one version share it.
        std::vector<GraphEntry> graph;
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
                PlacedPackage& package = entry.package;
                package.name = key.substr(0, at);
                const std::string_view package_version = key.substr(at + 1);
                const ast::Expr* resolution = ExprAccess::get(p.value, "resolution");
                package.integrity = Integrity::parse(resolution ? access.string_member(*resolution, "integrity").value_or("") : "");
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
                by_key.emplace(std::string(key), static_cast<uint32_t>(graph.size()));
                graph.push_back(std::move(entry));
            }
        }
        // Dependencies come from the first snapshot of each version (the packages themselves in
        // files without snapshots).
        const ast::Expr* dependency_source = snapshots != nullptr && ExprAccess::is_object(*snapshots) ? snapshots : packages;
        std::vector<std::vector<std::string>> dependency_keys(graph.size());
        std::vector<bool> filled(graph.size(), false);
        if (!failure && dependency_source != nullptr && ExprAccess::is_object(*dependency_source)) {
            for (const ast::Property& p : ExprAccess::members(*dependency_source)) {
                if (!ExprAccess::is_string(p.key))
                    continue;
                std::string_view key = access.string(p.key);
                if (key.starts_with('/'))
                    key.remove_prefix(1);
                auto entry = by_key.find(std::string(without_peers(key)));
                if (entry == by_key.end()) {
                    failure = "PnpmLockfileInvalidSnapshot: " + std::string(key);
                    break;
                }
                if (filled[entry->second])
                    continue;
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
                        graph[entry->second].package.dependencies.push_back({std::string(name), std::string(without_peers(resolved)), bit});
                        dependency_keys[entry->second].push_back(package_key_of(name, resolved));
                    }
                }
            }
        }
        for (size_t i = 0; i < graph.size(); i++) {
            for (const std::string& key : dependency_keys[i]) {
                auto target = by_key.find(key);
                graph[i].targets.push_back(target == by_key.end() ? no_graph_entry : target->second);
            }
        }

        std::vector<uint32_t> root_targets;
        std::vector<std::vector<uint32_t>> workspace_targets;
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
                read_importer(access, p.value, importer);
                if (path == ".") {
                    project.root_name = read_name(directory, "").value_or("");
                    project.root_dependencies = std::move(importer.dependencies);
                    root_targets = targets_of(importer);
                    continue;
                }
                PlacedWorkspace workspace;
                std::optional<std::string> name = read_name(directory, path);
                if (!name) {
                    failure = "WorkspaceNameMissing";
                    break;
                }
                workspace.name = std::move(*name);
                workspace.path = path;
                workspace.dependencies = std::move(importer.dependencies);
                workspace_targets.push_back(targets_of(importer));
                project.workspaces.push_back(std::move(workspace));
            }
        }
        if (!failure)
            hoist_packages(project, graph, root_targets, workspace_targets);
    });
    return failure;
}

} // namespace kiv::install
