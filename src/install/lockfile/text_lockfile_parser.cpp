// kiv.lock's reader: the JSON tree is checked section by section, every package becomes a placed
// package at its key, and the lockfile builder links dependencies through those keys.

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "install/lockfile/expr_access.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/text_lockfile.h"
#include "install/lockfile/tree_path.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::install {

// Turns the JSON tree of a text lockfile into a filled Lockfile, or into an error code with a
// message. parse_text_lockfile opens the document and hands its root to Reader::read, which takes
// the sections in a fixed order: versions, trusted and patched names, overrides and catalogs,
// workspaces, then packages. A step returns a Failure or nothing, and the first Failure ends the
// reading. The steps fill one PlacedProject, which goes to build_lockfile only when reading
// succeeded. The lockfile version is read first because it decides how strict read_package is.
std::string_view text_lockfile_error_name(TextLockfileError error)
{
    switch (error) {
    case TextLockfileError::none: return "none";
    case TextLockfileError::invalid_lockfile_version: return "InvalidLockfileVersion";
    case TextLockfileError::unknown_lockfile_version: return "UnknownLockfileVersion";
    case TextLockfileError::invalid_config_version: return "InvalidConfigVersion";
    case TextLockfileError::invalid_workspace_object: return "InvalidWorkspaceObject";
    case TextLockfileError::invalid_packages_object: return "InvalidPackagesObject";
    case TextLockfileError::invalid_package_key: return "InvalidPackageKey";
    case TextLockfileError::invalid_package_info: return "InvalidPackageInfo";
    case TextLockfileError::invalid_semver: return "InvalidSemver";
    case TextLockfileError::invalid_packages_tree: return "InvalidPackagesTree";
    case TextLockfileError::invalid_trusted_dependencies_set: return "InvalidTrustedDependenciesSet";
    case TextLockfileError::invalid_overrides_object: return "InvalidOverridesObject";
    case TextLockfileError::invalid_catalog_object: return "InvalidCatalogObject";
    case TextLockfileError::invalid_catalogs_object: return "InvalidCatalogsObject";
    case TextLockfileError::invalid_dependency_name: return "InvalidDependencyName";
    case TextLockfileError::invalid_dependency_version: return "InvalidDependencyVersion";
    case TextLockfileError::invalid_package_resolution: return "InvalidPackageResolution";
    case TextLockfileError::unexpected_resolution: return "UnexpectedResolution";
    case TextLockfileError::invalid_patched_dependencies: return "InvalidPatchedDependencies";
    }
    // Reached only by a value that matches no case above. Leaving out a default label lets the
    // compiler warn when a new enumerator is given no name here.
    return "InvalidLockfile";
}

namespace {

using Error = TextLockfileError;

// loc is an offset into the lockfile text, which located turns into a line and column. message
// holds the reason alone, without path or position.
struct Failure {
    Error error;
    int32_t loc;
    std::string message;
};

// Holds the state of one reading. read fills the project as it goes, so after a Failure the
// project is left half filled and must not be built from.
class Reader {
public:
    Reader(std::string_view text, std::string_view path, const ExprAccess& access) : m_text(text), m_path(path), m_access(access) {}

    std::optional<Failure> read(const ast::Expr& root, PlacedProject& project);
    // Problems that do not stop the reading. parse_text_lockfile moves them out whether read
    // failed or not, so an error can come with warnings.
    std::vector<std::string> warnings;

private:
    static bool is_object(const ast::Expr& e) { return ExprAccess::is_object(e); }
    static bool is_array(const ast::Expr& e) { return ExprAccess::is_array(e); }
    static bool is_string(const ast::Expr& e) { return ExprAccess::is_string(e); }
    static const ast::List<ast::Property>& members(const ast::Expr& e) { return ExprAccess::members(e); }
    static const ast::List<ast::Expr>& items(const ast::Expr& e) { return ExprAccess::items(e); }
    static const ast::Expr* get(const ast::Expr& object, std::string_view key) { return ExprAccess::get(object, key); }
    std::string_view string(const ast::Expr& e) const { return m_access.string(e); }
    static Failure fail(Error error, const ast::Expr& at, std::string message) { return {error, at.loc, std::move(message)}; }

    std::optional<Failure> read_groups(const ast::Expr& object, std::vector<PlacedDependency>& out);
    std::optional<Failure> read_platform(const ast::Expr& value, uint16_t& set, bool is_os);
    std::optional<Failure> read_package(const ast::Property& property, PlacedProject& project, uint32_t version);
    std::optional<Failure> read_integrity(const ast::Expr& item, PlacedPackage& package);
    // "bin" (a text, or an object of text pairs), else "binDir"; anything else declares nothing.
    BinDeclaration read_bin(const ast::Expr& object) const;

    std::string_view m_text;
    std::string_view m_path;
    ExprAccess m_access;
    // Keys of the packages whose info says "bundled": true. read fills it before any package is
    // read and uses it at the end to mark the parents' dependencies.
    std::unordered_set<std::string_view> m_shipped;
};

struct GroupSpec {
    std::string_view name;
    uint8_t bit;
};
// The order matters: when a name is in several groups, the literal of the first group in this
// table is the one kept.
constexpr GroupSpec groups[] = {{"dependencies", DependencyBehavior::prod}, {"devDependencies", DependencyBehavior::dev},
    {"optionalDependencies", DependencyBehavior::optional}, {"peerDependencies", DependencyBehavior::peer}};

// Reads the four dependency groups of a workspace entry or of a package's info object into one
// flat list. "optionalPeers" is read first, since the bits given to a peer depend on it.
std::optional<Failure> Reader::read_groups(const ast::Expr& object, std::vector<PlacedDependency>& out)
{
    // These views point at strings of the open document, so they serve only while it is being
    // read.
    std::unordered_set<std::string_view> optional_peers;
    if (const ast::Expr* peers = get(object, "optionalPeers")) {
        if (!is_array(*peers))
            return fail(Error::invalid_package_info, *peers, "Expected an array");
        for (const ast::Expr& item : items(*peers)) {
            if (!is_string(item))
                return fail(Error::invalid_package_info, item, "Expected a string");
            optional_peers.insert(string(item));
        }
    }
    // A name listed in several groups is one dependency with every group's bit.
    std::unordered_map<std::string_view, size_t> index;
    for (const GroupSpec& group : groups) {
        const ast::Expr* value = get(object, group.name);
        // A missing group is normal and simply adds nothing; a group that is present has to be an
        // object.
        if (value == nullptr)
            continue;
        if (!is_object(*value))
            return fail(Error::invalid_packages_tree, *value, "Expected an object");
        for (const ast::Property& p : members(*value)) {
            if (!is_string(p.key))
                return fail(Error::invalid_dependency_name, p.key, "Expected a string");
            if (!is_string(p.value))
                return fail(Error::invalid_dependency_version, p.value, "Expected a string");
            const std::string_view name = string(p.key);
            // Only leading blanks are cut, so " ^1.0.0 " becomes "^1.0.0 " with its trailing
            // blank.
            std::string_view literal = string(p.value);
            while (!literal.empty() && (literal[0] == ' ' || literal[0] == '\t' || literal[0] == '\r' || literal[0] == '\n'))
                literal.remove_prefix(1);
            uint8_t bit = group.bit;
            // A peer named in "optionalPeers" gets both bits, which is how an optional peer is
            // told from a plain one.
            if (group.bit == DependencyBehavior::peer && optional_peers.contains(name))
                bit |= DependencyBehavior::optional;
            // The map stores positions in out rather than pointers, because out may move its
            // elements when it grows. With "a": "^1" in dependencies and "a": "^2" in
            // devDependencies, the second finds the first's position, adds the dev bit and leaves
            // "^1" in place.
            auto [at, inserted] = index.emplace(name, out.size());
            if (inserted)
                out.push_back({std::string(name), std::string(literal), bit});
            else
                out[at->second].behavior |= bit;
        }
    }
    // A package's optional peers are also its peers.
    for (PlacedDependency& dependency : out) {
        // The equality is deliberate in effect: only a dependency whose sole bit is optional gains
        // the peer bit here. One that is also in dependencies or devDependencies keeps its bits as
        // they are.
        if (dependency.behavior == DependencyBehavior::optional && optional_peers.contains(dependency.name))
            dependency.behavior |= DependencyBehavior::peer;
    }
    return std::nullopt;
}

// Gathers the names into a PlatformList, which is_os sets up for systems or for processors, and
// takes the finished set from it. On failure set keeps its earlier value, since it is assigned
// only at the end or for "none".
std::optional<Failure> Reader::read_platform(const ast::Expr& value, uint16_t& set, bool is_os)
{
    PlatformList list {is_os};
    if (is_string(value)) {
        // The writer's "none" for an empty set.
        if (string(value) == "none") {
            set = 0;
            return std::nullopt;
        }
        list.add(string(value));
    } else if (is_array(value)) {
        for (const ast::Expr& item : items(value)) {
            if (!is_string(item))
                return fail(Error::invalid_package_info, item, "Expected a string");
            list.add(string(item));
        }
    } else {
        return fail(Error::invalid_package_info, value, "Expected a string or an array");
    }
    set = list.set();
    return std::nullopt;
}

// Never fails: a malformed declaration yields one without commands, and the package is still read.
BinDeclaration Reader::read_bin(const ast::Expr& object) const
{
    BinDeclaration bin;
    if (const ast::Expr* value = get(object, "bin")) {
        if (is_string(*value)) {
            bin.path = string(*value);
            if (!bin.path.empty())
                bin.kind = BinDeclaration::Kind::file;
        } else if (is_object(*value)) {
            for (const ast::Property& p : members(*value)) {
                if (!is_string(p.key) || !is_string(p.value)) {
                    // One bad pair drops the whole object, so a half-read command list cannot get
                    // through. The kind has not been set yet at this point.
                    bin.commands.clear();
                    return bin;
                }
                bin.commands.emplace_back(string(p.key), string(p.value));
            }
            // An object with one pair becomes a named file, one with two or more a map, and an
            // empty object declares nothing.
            if (!bin.commands.empty())
                bin.kind = bin.commands.size() == 1 ? BinDeclaration::Kind::named_file : BinDeclaration::Kind::map;
        }
        // A present "bin" decides the matter even when it was unusable; "binDir" is looked at only
        // when there is no "bin" at all.
        return bin;
    }
    if (const ast::Expr* dir = get(object, "binDir"); dir != nullptr && is_string(*dir)) {
        bin.kind = BinDeclaration::Kind::dir;
        bin.path = string(*dir);
    }
    return bin;
}

// Only a value that is not a string is a failure. A hash that cannot be parsed leaves the
// algorithm at none with a warning, and an empty string does so silently; the caller decides
// whether a missing hash is acceptable.
std::optional<Failure> Reader::read_integrity(const ast::Expr& item, PlacedPackage& package)
{
    if (!is_string(item))
        return fail(Error::invalid_package_info, item, "Expected a string");
    const std::string_view text = string(item);
    package.integrity = Integrity::parse(text);
    if (!text.empty() && package.integrity.algorithm == Integrity::Algorithm::none)
        warnings.push_back("Unsupported or malformed integrity hash; ignoring");
    return std::nullopt;
}

// Reads one "packages" entry, whose value is a tuple with a "name@resolution" head. The layout
// after the head depends on the resolution: npm has registry, info, integrity; git and github have
// info, tag and perhaps integrity; tarballs have info and perhaps integrity; folders and links
// have info; a workspace has the head alone. The caller has already checked that the key is a
// string and the value an array.
std::optional<Failure> Reader::read_package(const ast::Property& property, PlacedProject& project, uint32_t version)
{
    const std::string_view key = string(property.key);
    const auto& tuple = items(property.value);
    if (tuple.len == 0)
        return fail(Error::invalid_package_info, property.value, "Missing package info");
    const ast::Expr& head = tuple[0];
    if (!is_string(head))
        return fail(Error::invalid_package_resolution, head, "Expected a string");
    const std::string_view text = string(head);
    std::string_view name;
    std::string_view resolution;
    // A root without a name is written as "@root:". The general search below starts at the second
    // character and would find no '@' in it.
    if (text.size() > 5 && text.starts_with("@root:")) {
        resolution = "root:";
    } else {
        const size_t at = text.find('@', 1);
        if (at == std::string_view::npos || at + 1 == text.size())
            return fail(Error::invalid_package_resolution, head, "Invalid package resolution");
        name = text.substr(0, at);
        resolution = text.substr(at + 1);
        // The name must pass the folder name check before anything is built from it. "a/@1.0.0"
        // gives the name "a/" and is refused for its trailing slash.
        if (!is_safe_folder_name(name) || name.ends_with('/'))
            return fail(Error::invalid_package_resolution, head, "Invalid package name");
    }
    PlacedPackage package;
    package.key = key;
    package.name = name;
    // Position of the info object in the tuple: right after the head, except for npm, where the
    // registry text comes between.
    size_t info_index = 1;
    if (resolution.size() >= 5 && resolution.starts_with("root:")) {
        // The root itself listed as a package: only its bin matters.
        if (tuple.len < 2)
            return fail(Error::invalid_package_info, property.value, "Missing package binaries object");
        if (!is_object(tuple[1]))
            return fail(Error::invalid_package_info, tuple[1], "Expected an object");
        project.root_bin = read_bin(tuple[1]);
        // The root adds no package to the list; its name and dependencies come from the "" entry
        // of "workspaces".
        return std::nullopt;
    } else if (resolution.size() >= 5 && resolution.starts_with("link:")) {
        package.tag = ResolutionTag::symlink;
        package.resolution = resolution.substr(5);
    } else if (resolution.size() >= 10 && resolution.starts_with("workspace:")) {
        package.tag = ResolutionTag::workspace;
        package.resolution = resolution.substr(10);
        project.packages.push_back(std::move(package));
        // Nothing after the head is read, because a workspace's dependencies and bin stand in the
        // "workspaces" section.
        return std::nullopt;
    } else if (resolution.size() >= 5 && resolution.starts_with("file:")) {
        package.tag = ResolutionTag::folder;
        package.resolution = resolution.substr(5);
    } else {
        // Resolutions without one of the prefixes above are sorted by the same inference that
        // read_pinned applies to version literals.
        switch (infer_dependency_version_tag(resolution)) {
        case DependencyVersionTag::npm: {
            // An installed package has one exact version, so ranges are refused: "1.2" lacks a
            // patch number, "1.2.x" has a wildcard, and text left over after a version makes the
            // parsed length differ from the whole.
            const semver::Version::ParseResult parsed = semver::Version::parse(resolution);
            if (!parsed.valid || !parsed.major.present || !parsed.minor.present || !parsed.patch.present
                || parsed.wildcard != semver::Version::Wildcard::none || parsed.len != resolution.size())
                return fail(Error::unexpected_resolution, head, "Unexpected resolution: " + std::string(resolution));
            package.tag = ResolutionTag::npm;
            package.resolution = resolution;
            info_index = 2;
            break;
        }
        case DependencyVersionTag::tarball:
            package.tag = resolution.starts_with("http://") || resolution.starts_with("https://") ? ResolutionTag::remote_tarball
                                                                                                   : ResolutionTag::local_tarball;
            package.resolution = resolution;
            break;
        case DependencyVersionTag::git:
            package.tag = ResolutionTag::git;
            package.resolution = resolution.starts_with("git+") ? resolution.substr(4) : resolution;
            break;
        case DependencyVersionTag::github:
            package.tag = ResolutionTag::github;
            package.resolution = resolution.starts_with("github:") ? resolution.substr(7) : resolution;
            break;
        default:
            return fail(Error::unexpected_resolution, head, "Unexpected resolution: " + std::string(resolution));
        }
    }
    bool outside_registry = false;
    if (package.tag == ResolutionTag::npm) {
        if (tuple.len < 2)
            return fail(Error::invalid_package_info, property.value, "Missing npm registry");
        if (!is_string(tuple[1]))
            return fail(Error::invalid_package_info, tuple[1], "Expected a string");
        // An empty text stands for the default registry, and the tarball URL is then built from
        // name and version. Any other text is the URL itself.
        const std::string_view url = string(tuple[1]);
        if (url.empty()) {
            package.url = npm_tarball_url(default_registry_url, name, resolution);
        } else {
            package.url = url;
            // Remembered for the stricter integrity rule further down, which concerns only URLs
            // that are not under the default registry.
            outside_registry = !url_is_under_registry(url, default_registry_url);
        }
    }
    if (tuple.len <= info_index)
        return fail(Error::invalid_package_info, property.value, "Missing dependencies object");
    const ast::Expr& info = tuple[info_index];
    if (!is_object(info))
        return fail(Error::invalid_package_info, info, "Expected an object");
    if (auto failure = read_groups(info, package.dependencies))
        return failure;
    package.bin = read_bin(info);
    if (const ast::Expr* os = get(info, "os")) {
        if (auto failure = read_platform(*os, package.os, true))
            return failure;
    }
    if (const ast::Expr* cpu = get(info, "cpu")) {
        if (auto failure = read_platform(*cpu, package.cpu, false))
            return failure;
    }
    // Index of the first item after the info object: 3 for npm, 2 for the other kinds.
    const size_t trailing = info_index + 1;
    switch (package.tag) {
    case ResolutionTag::npm:
        // A git commit is pinned by its hash and carries no digest.
        if (tuple.len <= trailing && package.url.starts_with("git+"))
            break;
        if (tuple.len <= trailing)
            return fail(Error::invalid_package_info, property.value, "Missing integrity");
        if (auto failure = read_integrity(tuple[trailing], package))
            return failure;
        // From version 2 on, a tarball from elsewhere needs a usable hash, so an empty or
        // unparsable one that would pass with the default registry fails here. The writer's
        // choose_version falls back to 1 for such packages, and the two rules have to stay in
        // step.
        if (version >= 2 && outside_registry && package.integrity.algorithm == Integrity::Algorithm::none)
            return fail(Error::invalid_package_info, tuple[trailing],
                "Missing integrity hash for npm package resolved to a tarball URL outside the configured registry");
        break;
    case ResolutionTag::git:
    case ResolutionTag::github: {
        if (tuple.len <= trailing)
            return fail(Error::invalid_package_info, property.value, "Missing git dependency tag");
        if (!is_string(tuple[trailing]))
            return fail(Error::invalid_package_info, tuple[trailing], "Expected a string");
        package.url = string(tuple[trailing]);
        const std::string_view ref = package.url;
        // Accepts 1 to 256 characters from letters, digits, '-', '.' and '_', with no leading '-'
        // and not "." or "..". So "a1b2c3d" passes, while "a/b" and "-x" do not. is_plain_git_ref
        // in the writer applies the same test.
        const bool plain = !ref.empty() && ref.size() <= 256 && ref[0] != '-' && ref != "." && ref != ".."
            && ref.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") == std::string_view::npos;
        // A github tag has to be plain in every version, a git one only from version 2 on; older
        // files may hold other git refs.
        if (!plain && (package.tag == ResolutionTag::github || version >= 2))
            return fail(Error::invalid_package_info, tuple[trailing], "Invalid git dependency tag");
        // The hash is optional here: a missing item, or one that is not a string, is passed over
        // without a failure.
        if (tuple.len > trailing + 1 && is_string(tuple[trailing + 1])) {
            if (auto failure = read_integrity(tuple[trailing + 1], package))
                return failure;
        }
        break;
    }
    case ResolutionTag::local_tarball:
    case ResolutionTag::remote_tarball:
        if (tuple.len > trailing && is_string(tuple[trailing])) {
            if (auto failure = read_integrity(tuple[trailing], package))
                return failure;
        }
        break;
    default:
        break;
    }
    project.packages.push_back(std::move(package));
    return std::nullopt;
}

// Reads the whole document into project. Besides the version, only "workspaces" with its root
// entry is required; each other section may be missing.
std::optional<Failure> Reader::read(const ast::Expr& root, PlacedProject& project)
{
    const ast::Expr* version_expr = is_object(root) && members(root).len > 0 ? get(root, "lockfileVersion") : nullptr;
    if (version_expr == nullptr)
        return fail(Error::invalid_lockfile_version, root, "Missing lockfile version");
    if (!version_expr->is(ast::ExprTag::e_number))
        return fail(Error::invalid_lockfile_version, *version_expr, "Invalid lockfile version");
    const double version_number = version_expr->number_value();
    // The negated comparison also turns away NaN. Too large or fractional numbers are reported as
    // invalid, so 2.5 stops here, while a whole number such as 3 goes on to be reported as
    // unknown.
    if (!(version_number >= 0) || version_number > 4294967295.0 || std::floor(version_number) != version_number)
        return fail(Error::invalid_lockfile_version, *version_expr, "Invalid lockfile version");
    if (version_number > 2)
        return fail(Error::unknown_lockfile_version, *version_expr, "Unknown lockfile version");
    const uint32_t version = static_cast<uint32_t>(version_number);
    project.text_lockfile_version = version;

    if (const ast::Expr* config = get(root, "configVersion")) {
        // Anything but a number becomes -1, so the range test below rejects it along with real
        // negatives.
        const double value = config->is(ast::ExprTag::e_number) ? config->number_value() : -1;
        if (!(value >= 0) || std::floor(value) != value)
            return fail(Error::invalid_config_version, *config, "Invalid \"configVersion\". Expected a number");
        // Every whole number above 0 is stored as 1.
        project.config_version = value == 0 ? 0 : 1;
    }

    if (const ast::Expr* trusted = get(root, "trustedDependencies")) {
        if (!is_array(*trusted))
            return fail(Error::invalid_trusted_dependencies_set, *trusted, "Expected an array");
        // The set is created even for an empty array, which keeps an empty list distinct from a
        // missing one.
        auto& names = project.trusted_dependencies.emplace();
        std::unordered_set<std::string_view> seen;
        for (const ast::Expr& item : items(*trusted)) {
            if (!is_string(item))
                return fail(Error::invalid_trusted_dependencies_set, item, "Expected a string");
            // Repeated names are dropped and the first occurrence keeps its place.
            if (seen.insert(string(item)).second)
                names.emplace_back(string(item));
        }
    }

    if (const ast::Expr* patched = get(root, "patchedDependencies")) {
        if (!is_object(*patched))
            return fail(Error::invalid_patched_dependencies, *patched, "Expected an object");
        for (const ast::Property& p : members(*patched)) {
            if (!is_string(p.key) || string(p.key).empty() || !is_string(p.value) || string(p.value).empty())
                return fail(Error::invalid_patched_dependencies, p.key, "Expected a package and the path of its patch");
            project.patched_dependencies.emplace_back(string(p.key), string(p.value));
        }
    }

    // Name to version literal; each is checked as a specifier of its own.
    auto read_pinned = [&](const ast::Expr& object, Error code, std::string_view invalid, bool duplicates_fail,
                           std::vector<PlacedDependency>& out) -> std::optional<Failure> {
        if (!is_object(object))
            return fail(code, object, "Expected an object");
        for (const ast::Property& p : members(object)) {
            if (!is_string(p.key) || string(p.key).empty())
                return fail(code, p.key, "Expected a non-empty string");
            if (!is_string(p.value))
                return fail(code, p.value, "Expected a string");
            std::string_view literal = string(p.value);
            while (!literal.empty() && (literal[0] == ' ' || literal[0] == '\t' || literal[0] == '\r' || literal[0] == '\n'))
                literal.remove_prefix(1);
            // Checked after the trimming, so a literal made only of blanks counts as empty and
            // fails.
            if (literal.empty() || infer_dependency_version_tag(literal) == DependencyVersionTag::uninitialized)
                return fail(code, p.value, std::string(invalid));
            const std::string_view name = string(p.key);
            auto same = std::find_if(out.begin(), out.end(), [&](const PlacedDependency& d) { return d.name == name; });
            // In a catalog a repeated name is an error. In overrides the later literal wins but
            // stays at the earlier entry's position.
            if (same != out.end()) {
                if (duplicates_fail)
                    return fail(code, p.key, "Duplicate catalog entry");
                same->literal = std::string(literal);
                continue;
            }
            out.push_back({std::string(name), std::string(literal), 0});
        }
        return std::nullopt;
    };
    if (const ast::Expr* overrides = get(root, "overrides")) {
        if (auto failure = read_pinned(*overrides, Error::invalid_overrides_object, "Invalid override version", false, project.overrides))
            return failure;
    }
    if (const ast::Expr* catalog = get(root, "catalog")) {
        // The default catalog is the one with an empty name. Names under "catalogs" must not be
        // empty, so they cannot be mixed up with it.
        project.catalogs.push_back({});
        if (auto failure = read_pinned(*catalog, Error::invalid_catalog_object, "Invalid catalog version", true, project.catalogs.back().entries))
            return failure;
    }
    if (const ast::Expr* catalogs = get(root, "catalogs")) {
        if (!is_object(*catalogs))
            return fail(Error::invalid_catalogs_object, *catalogs, "Expected an object");
        for (const ast::Property& p : members(*catalogs)) {
            if (!is_string(p.key) || string(p.key).empty())
                return fail(Error::invalid_catalogs_object, p.key, "Expected a non-empty string");
            if (!is_object(p.value))
                return fail(Error::invalid_catalogs_object, p.value, "Expected an object");
            const std::string_view name = string(p.key);
            auto same = std::find_if(project.catalogs.begin(), project.catalogs.end(),
                [&](const PlacedCatalog& c) { return c.name == name; });
            // Two objects with the same catalog name are merged, and an entry found in both fails
            // as a duplicate. The reference stays valid through read_pinned, which adds to the
            // entries and not to the list of catalogs.
            PlacedCatalog& catalog = same != project.catalogs.end() ? *same : project.catalogs.emplace_back(PlacedCatalog {std::string(name), {}});
            if (auto failure = read_pinned(p.value, Error::invalid_catalogs_object, "Invalid catalog version", true, catalog.entries))
                return failure;
        }
    }

    const ast::Expr* workspaces = get(root, "workspaces");
    if (workspaces == nullptr || !is_object(*workspaces))
        return fail(Error::invalid_workspace_object, root, "Missing a workspaces object property");
    // The "" entry is only remembered in the loop and read after it, so the root may stand
    // anywhere among the workspaces.
    const ast::Expr* root_entry = nullptr;
    for (const ast::Property& p : members(*workspaces)) {
        if (!is_string(p.key))
            return fail(Error::invalid_workspace_object, p.key, "Expected a string");
        if (!is_object(p.value))
            return fail(Error::invalid_workspace_object, p.value, "Expected an object");
        const std::string_view path = string(p.key);
        if (path.empty()) {
            if (root_entry != nullptr)
                return fail(Error::invalid_workspace_object, p.key, "Duplicate root package");
            root_entry = &p.value;
            continue;
        }
        const ast::Expr* name = get(p.value, "name");
        // A workspace must have a name, as the replacement of earlier entries below compares
        // names; for the root it is optional.
        if (name == nullptr || !is_string(*name))
            return fail(Error::invalid_workspace_object, p.value, "Expected a string name property");
        PlacedWorkspace workspace;
        workspace.name = string(*name);
        workspace.path = path;
        if (const ast::Expr* workspace_version = get(p.value, "version")) {
            if (!is_string(*workspace_version))
                return fail(Error::invalid_workspace_object, *workspace_version, "Expected a string version property");
            workspace.version = string(*workspace_version);
            const semver::Version::ParseResult parsed = semver::Version::parse(workspace.version);
            // The parser may stop early, so the length is compared to refuse a version with other
            // text behind it.
            if (!parsed.valid || parsed.len != workspace.version.size())
                return fail(Error::invalid_semver, *workspace_version, "Invalid semver version");
        }
        if (auto failure = read_groups(p.value, workspace.dependencies))
            return failure;
        workspace.bin = read_bin(p.value);
        // A later entry of the same name takes the earlier one's place.
        bool replaced = false;
        for (PlacedWorkspace& earlier : project.workspaces) {
            if (earlier.name == workspace.name) {
                earlier = std::move(workspace);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            project.workspaces.push_back(std::move(workspace));
    }
    if (root_entry == nullptr)
        return fail(Error::invalid_workspace_object, *workspaces, "Expected root package");
    if (const ast::Expr* name = get(*root_entry, "name")) {
        if (!is_string(*name))
            return fail(Error::invalid_workspace_object, *name, "Expected a string");
        project.root_name = string(*name);
    }
    if (auto failure = read_groups(*root_entry, project.root_dependencies))
        return failure;

    const ast::Expr* packages = get(root, "packages");
    // A file without "packages" is accepted, and the project then has only its workspaces and
    // root.
    if (packages == nullptr)
        return std::nullopt;
    if (!is_object(*packages))
        return fail(Error::invalid_packages_object, *packages, "Expected an object");
    // A first pass over all entries checks that keys are strings and values arrays, which
    // read_package relies on without testing again.
    for (const ast::Property& p : members(*packages)) {
        if (!is_string(p.key))
            return fail(Error::invalid_package_key, p.key, "Expected a string");
        if (!is_array(p.value))
            return fail(Error::invalid_package_info, p.value, "Expected an array");
        const auto& tuple = items(p.value);
        // npm tuples keep their info object third, after the head and the registry text; the mark
        // is looked for there.
        if (tuple.len >= 3 && is_object(tuple[2])) {
            if (const ast::Expr* bundled = get(tuple[2], "bundled"); bundled != nullptr && bundled->is(ast::ExprTag::e_boolean)
                && bundled->boolean_value())
                m_shipped.insert(string(p.key));
        }
    }
    std::unordered_set<std::string_view> keys;
    for (const ast::Property& p : members(*packages)) {
        // Two entries with one key would claim the same place in the tree, so the second is an
        // error rather than a replacement.
        if (!keys.insert(string(p.key)).second)
            return fail(Error::invalid_package_key, p.key, "Duplicate package path");
        if (auto failure = read_package(p, project, version))
            return failure;
    }
    // Dependencies installed inside their parent's own tarball keep that mark.
    if (!m_shipped.empty()) {
        for (PlacedPackage& package : project.packages) {
            for (PlacedDependency& dependency : package.dependencies) {
                // The mark stands on the bundled package but belongs to its parent's dependency.
                // If "a/b" is marked, the dependency "b" of the package at key "a" gets the
                // bundled bit.
                if (m_shipped.contains(package.key + "/" + dependency.name))
                    dependency.behavior |= DependencyBehavior::bundled;
            }
        }
    }
    return std::nullopt;
}

std::string located(std::string_view text, std::string_view path, int32_t loc, std::string_view message)
{
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; loc >= 0 && i < static_cast<size_t>(loc) && i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return std::string(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + std::string(message);
}

} // namespace

TextLockfileParse parse_text_lockfile(std::string_view text, std::string_view path, Lockfile& lockfile)
{
    TextLockfileParse result;
    logger::Log log;
    // Declared outside the callback because build_lockfile needs it after the document has been
    // closed.
    PlacedProject project;
    with_document(text, path, DocumentSyntax::json_with_trailing_commas, log, [&](const ast::Expr* document, const ExprAccess& access) {
        if (document == nullptr) {
            // Without a tree there is no Failure to locate, so the parser's own log becomes the
            // message. Its closing line breaks are cut, and a fixed text stands in when the log is
            // empty.
            fmt::StringSink sink;
            log.print_with_colors(sink, false);
            result.error = TextLockfileError::invalid_packages_object;
            result.message = sink.text.empty() ? std::string(path) + ": error: not valid JSON" : sink.text;
            while (!result.message.empty() && result.message.back() == '\n')
                result.message.pop_back();
            return;
        }
        Reader reader(text, path, access);
        if (std::optional<Failure> failure = reader.read(*document, project)) {
            result.error = failure->error;
            result.message = located(text, path, failure->loc, failure->message);
        }
        result.warnings = std::move(reader.warnings);
    });
    // Returns before build_lockfile, so after a reading error the caller's lockfile has not been
    // touched.
    if (!result.ok())
        return result;
    if (std::optional<std::string> failure = build_lockfile(project, lockfile)) {
        // The builder reports plain text, and the error code is picked by how that text begins.
        // Rewording those two messages in the builder would change the code callers get.
        result.error = failure->starts_with("Invalid package path") || failure->starts_with("Duplicate package path")
            ? TextLockfileError::invalid_package_key
            : TextLockfileError::invalid_package_info;
        result.message = std::string(path) + ": error: " + *failure;
    }
    return result;
}

} // namespace kiv::install
