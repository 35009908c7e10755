/*
 * Turns a project whose packages carry node_modules keys into the flat tables of a lockfile, and
 * works out such keys for a resolved graph by hoisting. Where keys have to be worked out,
 * hoist_packages comes first: it appends the placed packages to the project that build_lockfile
 * then reads. build_lockfile makes packages with their dependency ranges, resolves each dependency
 * by walking its package's key upwards, and derives the trees from the same keys. The tables refer
 * to each other by index, so ranges are filled and sorted before any index into them is kept. Text
 * goes into one shared string pool, and views of that pool are taken after the appends they have
 * to see.
 */
#include "install/lockfile/lockfile_builder.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "install/git_repository.h"
#include "install/lockfile/tree_path.h"
#include "install/lockfile_meta_hash.h"
#include "install/name_hash.h"

namespace kiv::install {

// Gives the key of the folder one package up: "a/@s/b" gives "a", "a/b" gives "a", and "@s/b" or
// "a" gives the empty key, which stands for the root. A scope without a name after it, as in "@s"
// or "a/@s", gives nullopt, so callers can tell a malformed key from a top-level one.
std::optional<std::string_view> parent_key(std::string_view key)
{
    const size_t last = key.rfind('/');
    if (last == std::string_view::npos)
        return key.starts_with('@') ? std::nullopt : std::optional(std::string_view());
    // A scoped name spans two parts: "@s/b" is one component.
    const size_t before = key.rfind('/', last - 1);
    const size_t component_start = before == std::string_view::npos ? 0 : before + 1;
    if (key[last + 1] == '@')
        return std::nullopt;
    if (key[component_start] == '@')
        return component_start == 0 ? std::string_view() : key.substr(0, component_start - 1);
    return key.substr(0, last);
}

// Strips the parent and its slash, so "a/@s/b" gives "@s/b". A top-level key comes back whole, and
// so does a malformed one; a caller that cares has to check parent_key itself, as build_lockfile
// does.
std::string_view key_folder_name(std::string_view key)
{
    const std::optional<std::string_view> parent = parent_key(key);
    return !parent || parent->empty() ? key : key.substr(parent->size() + 1);
}

// Collects one entry of a platform list as bits. A leading "!" sends the bit to `denied`, so
// "!win32" sets 0x80 there, while a plain name sets it in `allowed`. A name the table lacks sets
// no bit.
void PlatformList::add(std::string_view name)
{
    static constexpr std::pair<std::string_view, uint16_t> os_bits[] = {{"aix", 0x2}, {"darwin", 0x4}, {"freebsd", 0x8},
        {"linux", 0x10}, {"openbsd", 0x20}, {"sunos", 0x40}, {"win32", 0x80}, {"android", 0x100}};
    static constexpr std::pair<std::string_view, uint16_t> cpu_bits[] = {{"arm", 0x2}, {"arm64", 0x4}, {"ia32", 0x8},
        {"mips", 0x10}, {"mipsel", 0x20}, {"ppc", 0x40}, {"ppc64", 0x80}, {"s390", 0x100}, {"s390x", 0x200}, {"x32", 0x400},
        {"x64", 0x800}};
    const bool negated = name.starts_with('!');
    if (negated)
        name.remove_prefix(1);
    // The two tables differ in length and decay to plain pointers here, so the count has to be
    // chosen separately by the same flag.
    const auto* table = is_os ? os_bits : cpu_bits;
    const size_t count = is_os ? std::size(os_bits) : std::size(cpu_bits);
    for (size_t i = 0; i < count; i++) {
        if (table[i].first == name)
            (negated ? denied : allowed) |= table[i].second;
    }
}

// Reduces the list to one mask. With no bits collected all platforms pass; with denials alone the
// start is the full mask, so "!win32" gives every_os without 0x80; "linux" plus "darwin" gives
// 0x10 | 0x4 = 0x14. A platform both allowed and denied ends up denied.
uint16_t PlatformList::set() const
{
    const uint16_t every = is_os ? PackageMeta::every_os : PackageMeta::every_cpu;
    if (allowed == 0 && denied == 0)
        return every;
    return static_cast<uint16_t>((allowed == 0 ? every : allowed) & ~denied);
}

// Parses an exact version out of text that has first been put in the string pool. Gives nullopt
// for a wildcard such as "1.2.x" and for text the parser does not consume to its end, so a range
// cannot pass as a version.
std::optional<semver::Version> pooled_version(Lockfile& lockfile, std::string_view text)
{
    // The append comes before buffer() is read, because it can grow the pool. An inline string has
    // its characters in the String itself and not in the pool, so there the text serves as its own
    // buffer.
    const semver::String stored = lockfile.strings.append(text);
    const std::string_view buffer = stored.is_inline() ? text : lockfile.buffer();
    const std::string_view pooled = stored.is_inline() ? text : stored.slice(buffer);
    const semver::Version::ParseResult parsed = semver::Version::parse(buffer, pooled);
    if (!parsed.valid || parsed.wildcard != semver::Version::Wildcard::none || parsed.len != pooled.size())
        return std::nullopt;
    return parsed.version();
}

// Converts a bin declaration to its stored form, with the text in the string pool. load_bin is the
// inverse, so the two have to agree on the layout of each tag.
PackageBin store_bin(Lockfile& lockfile, const BinDeclaration& bin)
{
    PackageBin stored;
    switch (bin.kind) {
    case BinDeclaration::Kind::none:
        break;
    case BinDeclaration::Kind::file:
    case BinDeclaration::Kind::dir:
        stored.tag = bin.kind == BinDeclaration::Kind::file ? PackageBin::Tag::file : PackageBin::Tag::dir;
        stored.first = lockfile.strings.append(bin.path);
        break;
    case BinDeclaration::Kind::named_file:
        // A named file holds exactly one command; with any other number the result keeps its
        // initial state and nothing is stored.
        if (bin.commands.size() != 1)
            break;
        stored.tag = PackageBin::Tag::named_file;
        stored.first = lockfile.strings.append(bin.commands[0].first);
        stored.second = lockfile.strings.append(bin.commands[0].second);
        break;
    case BinDeclaration::Kind::map:
        stored.tag = PackageBin::Tag::map;
        // The offset is read before the pushes below, and the length counts strings rather than
        // commands: names and paths alternate, so three commands take six slots.
        stored.map.offset = static_cast<uint32_t>(lockfile.external_strings.size());
        stored.map.length = static_cast<uint32_t>(2 * bin.commands.size());
        for (const auto& [name, path] : bin.commands) {
            lockfile.external_strings.push_back(lockfile.strings.append_external(name));
            lockfile.external_strings.push_back(lockfile.strings.append_external(path));
        }
        break;
    }
    return stored;
}

// Rebuilds a declaration from its stored form, copying out of the pool. The sum of offset and
// length is taken in 64 bits, so that large 32-bit values cannot wrap round and slip under the
// bounds check.
BinDeclaration load_bin(const Lockfile& lockfile, const PackageBin& bin)
{
    const std::string_view buffer = lockfile.buffer();
    BinDeclaration out;
    switch (bin.tag) {
    case PackageBin::Tag::none:
        break;
    case PackageBin::Tag::file:
    case PackageBin::Tag::dir:
        out.kind = bin.tag == PackageBin::Tag::file ? BinDeclaration::Kind::file : BinDeclaration::Kind::dir;
        out.path = bin.first.slice(buffer);
        break;
    case PackageBin::Tag::named_file:
        out.kind = BinDeclaration::Kind::named_file;
        out.commands.emplace_back(bin.first.slice(buffer), bin.second.slice(buffer));
        break;
    case PackageBin::Tag::map: {
        // A slice past the list (a damaged binary lockfile) declares nothing.
        const uint64_t end = uint64_t(bin.map.offset) + bin.map.length;
        if (end > lockfile.external_strings.size())
            break;
        out.kind = BinDeclaration::Kind::map;
        // Steps through name and path pairs. A lone string at the end of an odd length is ignored:
        // offset 4 with length 3 gives end 7, so slots 4 and 5 form a pair and slot 6 is left.
        for (uint32_t i = bin.map.offset; i + 1 < end; i += 2)
            out.commands.emplace_back(lockfile.external_strings[i].slice(buffer), lockfile.external_strings[i + 1].slice(buffer));
        break;
    }
    }
    return out;
}

namespace {

// Appends the name and the literal to the string pool, so a buffer view taken before the call
// should not be relied on after it.
Dependency make_dependency(Lockfile& lockfile, const PlacedDependency& placed)
{
    Dependency dependency;
    dependency.name = lockfile.strings.append(placed.name);
    dependency.name_hash = package_name_hash(placed.name);
    dependency.behavior.bits = placed.behavior;
    dependency.version.literal = lockfile.strings.append(placed.literal);
    // The parsed value is built by whoever resolves the range; the lockfile keeps tag and literal.
    dependency.version.tag = infer_dependency_version_tag(placed.literal);
    return dependency;
}

// Adds the dependencies as one contiguous block and returns its range; an empty list gives a range
// of length 0. The block is in the caller's order until sort_dependencies runs on it.
ListRange append_dependencies(Lockfile& lockfile, const std::vector<PlacedDependency>& placed)
{
    ListRange range {static_cast<uint32_t>(lockfile.dependencies.size()), static_cast<uint32_t>(placed.size())};
    for (const PlacedDependency& dependency : placed)
        lockfile.dependencies.push_back(make_dependency(lockfile, dependency));
    return range;
}

// Puts one package's block into the lockfile's order. This has to happen before resolutions and
// trees are built, since both refer to dependencies by index and a later sort would leave them
// pointing at other entries. Entries that compare equal keep their order.
void sort_dependencies(Lockfile& lockfile, ListRange range)
{
    const std::string_view buffer = lockfile.buffer();
    auto first = lockfile.dependencies.begin() + range.offset;
    std::stable_sort(first, first + range.length,
        [&](const Dependency& a, const Dependency& b) { return dependency_less_than(buffer, a, b); });
}

// Fills `out` and returns nothing, or returns the error text and leaves `out` as it was. An npm
// package needs an exact version here, because pooled_version turns wildcards and trailing text
// away.
std::optional<std::string> make_resolution(Lockfile& lockfile, const PlacedPackage& placed, Resolution& out)
{
    switch (placed.tag) {
    case ResolutionTag::npm: {
        const semver::String url = lockfile.strings.append(placed.url);
        std::optional<semver::Version> version = pooled_version(lockfile, placed.resolution);
        if (!version)
            return "Invalid version \"" + placed.resolution + "\" for package \"" + placed.name + "\"";
        out = Resolution::npm(url, *version);
        return std::nullopt;
    }
    case ResolutionTag::git:
    case ResolutionTag::github: {
        // Both parsers are handed the pool's bytes, as the repository's strings have to live in
        // the same pool as the rest of the lockfile. The entry's `url` field supplies `resolved`
        // for these two tags.
        Repository repository = placed.tag == ResolutionTag::git ? parse_git_repository_text(placed.resolution, lockfile.strings.bytes)
                                                                 : parse_github_repository_text(placed.resolution, lockfile.strings.bytes);
        repository.resolved = lockfile.strings.append(placed.url);
        out = Resolution::with_repository(placed.tag, repository);
        return std::nullopt;
    }
    case ResolutionTag::folder:
    case ResolutionTag::local_tarball:
    case ResolutionTag::remote_tarball:
    case ResolutionTag::symlink:
    case ResolutionTag::workspace:
    case ResolutionTag::single_file_module:
        out = Resolution::with_text(placed.tag, lockfile.strings.append(placed.resolution));
        return std::nullopt;
    case ResolutionTag::root:
        out = Resolution::root();
        return std::nullopt;
    default:
        return "Unexpected resolution for package \"" + placed.name + "\"";
    }
}

// Picks the group name for error messages. The order decides when several bits are set: a
// dependency that is both dev and optional is called "dev". With none of the tested bits it is
// "prod".
const char* behavior_word(uint8_t bits)
{
    const DependencyBehavior behavior {bits};
    if (behavior.is_dev())
        return "dev";
    if (behavior.is_optional())
        return "optional";
    if (behavior.is_peer())
        return "peer";
    if (behavior.is_workspace())
        return "workspace";
    return "prod";
}

using KeyMap = InstallKeyMap;

} // namespace

// Looks a name up the way Node does, from the package's own folder towards the root: for key "a/b"
// and name "c" it tries "a/b/c", "a/c" and then "c". `scratch` is the caller's buffer, reused
// between lookups. An empty result with `malformed` false means the name is absent; `malformed` is
// set only when the walk reaches a key that has no valid parent.
std::optional<uint32_t> find_from_key(const InstallKeyMap& keys, std::string_view key, std::string_view name,
    std::string& scratch, bool& malformed)
{
    malformed = false;
    std::optional<std::string_view> prefix = key;
    while (prefix) {
        scratch.assign(*prefix);
        if (!scratch.empty())
            scratch += '/';
        scratch += name;
        if (auto it = keys.find(scratch); it != keys.end())
            return it->second;
        if (prefix->empty())
            return std::nullopt;
        prefix = parent_key(*prefix);
    }
    malformed = true;
    return std::nullopt;
}

// Builds the whole lockfile in dependent steps: packages first, then resolutions, then trees.
// Returns nothing on success, else the error text. The old contents are dropped at the start and a
// failure returns midway, so after an error `lockfile` is only partly filled and should not be
// used.
std::optional<std::string> build_lockfile(const PlacedProject& project, Lockfile& lockfile)
{
    lockfile = Lockfile {};
    lockfile.text_lockfile_version = project.text_lockfile_version;
    lockfile.config_version = project.config_version;
    // Each workspace adds one to the count for the dependency that links it from the root. The
    // total is an upper bound, since a package placed at several keys stores its dependencies
    // once.
    size_t dependency_count = project.root_dependencies.size() + project.workspaces.size();
    for (const PlacedWorkspace& workspace : project.workspaces)
        dependency_count += workspace.dependencies.size();
    for (const PlacedPackage& package : project.packages)
        dependency_count += package.dependencies.size();
    lockfile.dependencies.reserve(dependency_count);
    lockfile.packages.reserve(project.packages.size() + project.workspaces.size() + 1);

    // The set is created even for an empty list, which keeps "nothing is trusted" apart from "the
    // field is absent".
    if (project.trusted_dependencies) {
        auto& trusted = lockfile.trusted_dependencies.emplace();
        for (const std::string& name : *project.trusted_dependencies)
            trusted.emplace(truncated_name_hash(name), name);
    }
    for (const auto& [key, path] : project.patched_dependencies)
        lockfile.patched_dependencies[package_name_hash(key)] = {lockfile.strings.append(path), std::nullopt, lockfile.strings.append(key)};

    // One override per name; a later one takes an earlier one's place.
    for (const PlacedDependency& placed : project.overrides) {
        Dependency dependency = make_dependency(lockfile, placed);
        auto same = std::find_if(lockfile.overrides.begin(), lockfile.overrides.end(),
            [&](const Dependency& earlier) { return earlier.name_hash == dependency.name_hash; });
        if (same != lockfile.overrides.end())
            *same = std::move(dependency);
        else
            lockfile.overrides.push_back(std::move(dependency));
    }
    for (const PlacedCatalog& placed : project.catalogs) {
        Lockfile::Catalog catalog;
        catalog.name = lockfile.strings.append(placed.name);
        for (const PlacedDependency& entry : placed.entries)
            catalog.entries.push_back(make_dependency(lockfile, entry));
        lockfile.catalogs.push_back(std::move(catalog));
    }

    // The root: its own dependencies, then one workspace dependency per member.
    Package root;
    root.name = lockfile.strings.append(project.root_name);
    // A project without a name gets hash 0 instead of the hash of an empty string.
    root.name_hash = project.root_name.empty() ? 0 : package_name_hash(project.root_name);
    root.resolution = Resolution::root();
    root.dependencies = append_dependencies(lockfile, project.root_dependencies);
    for (const PlacedWorkspace& workspace : project.workspaces) {
        Dependency dependency;
        dependency.name = lockfile.strings.append(workspace.name);
        dependency.name_hash = package_name_hash(workspace.name);
        dependency.behavior.bits = DependencyBehavior::workspace;
        dependency.version.tag = DependencyVersionTag::workspace;
        dependency.version.value = lockfile.strings.append(workspace.path);
        // Pushed directly behind the root's own block so that the range can simply grow. Three
        // root dependencies and two members give one range of length 5; another push to this list
        // in between would break it.
        lockfile.dependencies.push_back(std::move(dependency));
        root.dependencies.length++;
    }
    // `resolutions` runs parallel to `dependencies`, index for index, so one range serves both.
    // The same holds for the other packages below.
    root.resolutions = root.dependencies;
    root.bin = store_bin(lockfile, project.root_bin);
    // The root has to be package 0: resolving, tree building and lockfile_package_set all rely on
    // that index.
    lockfile.packages.push_back(root);
    sort_dependencies(lockfile, root.dependencies);

    KeyMap keys;
    // Name hash and resolution text to the package, so that one package placed twice is one id.
    std::unordered_map<std::string, uint32_t> identities;
    // The tag and resolution are part of the identity, so two versions of one name stay two
    // packages, while the same version at "x" and "a/x" shares one id. The zero byte marks where
    // the name ends.
    auto identity = [](std::string_view name, ResolutionTag tag, std::string_view resolution) {
        std::string text(name);
        text += '\0';
        text += static_cast<char>(tag);
        text += resolution;
        return text;
    };
    // Members are added straight after the root and in order, so member w is package w + 1. The
    // resolving loop further down counts on this.
    for (const PlacedWorkspace& workspace : project.workspaces) {
        Package package;
        package.name = lockfile.strings.append(workspace.name);
        package.name_hash = package_name_hash(workspace.name);
        package.resolution = Resolution::with_text(ResolutionTag::workspace, lockfile.strings.append(workspace.path));
        package.dependencies = append_dependencies(lockfile, workspace.dependencies);
        package.resolutions = package.dependencies;
        package.meta.id = static_cast<uint32_t>(lockfile.packages.size());
        package.bin = store_bin(lockfile, workspace.bin);
        sort_dependencies(lockfile, package.dependencies);
        lockfile.workspace_paths[package.name_hash] = package.resolution.value.text;
        if (!workspace.version.empty()) {
            // A member version that does not parse is left out of the table without failing the
            // build.
            if (std::optional<semver::Version> version = pooled_version(lockfile, workspace.version))
                lockfile.workspace_versions[package.name_hash] = *version;
        }
        // A member is entered under its bare name, as if linked in the root node_modules, so
        // lookups from other packages can find it there.
        if (!keys.emplace(workspace.name, package.meta.id).second)
            return "Duplicate workspace name: '" + workspace.name + "'";
        // Lets a workspace link among the placed packages find this member by name and path
        // instead of creating a second package.
        identities.emplace(identity(workspace.name, ResolutionTag::workspace, workspace.path), package.meta.id);
        lockfile.packages.push_back(package);
    }

    // Package of each placed entry, in entry order.
    std::vector<uint32_t> placed_ids(project.packages.size());
    for (size_t i = 0; i < project.packages.size(); i++) {
        const PlacedPackage& placed = project.packages[i];
        if (!is_safe_folder_name(placed.name) && !placed.name.empty())
            return "Invalid package name \"" + placed.name + "\"";
        // The 0 is a placeholder. It is replaced once the new package has its id, and the failures
        // in between return from the function, so it is not read as an id.
        auto [found, inserted] = identities.emplace(identity(placed.name, placed.tag, placed.resolution), 0);
        if (inserted) {
            // Members are already registered, so a workspace entry seen here for the first time
            // matches none of them by name and path.
            if (placed.tag == ResolutionTag::workspace)
                return "Unknown workspace: '" + placed.resolution + "'";
            Package package;
            package.name = lockfile.strings.append(placed.name);
            package.name_hash = package_name_hash(placed.name);
            if (std::optional<std::string> failure = make_resolution(lockfile, placed, package.resolution))
                return failure;
            package.dependencies = append_dependencies(lockfile, placed.dependencies);
            package.resolutions = package.dependencies;
            package.meta.id = static_cast<uint32_t>(lockfile.packages.size());
            package.meta.origin = placed.tag == ResolutionTag::npm ? PackageMeta::Origin::npm : PackageMeta::Origin::tarball;
            package.meta.os = placed.os;
            package.meta.cpu = placed.cpu;
            package.meta.integrity = placed.integrity;
            package.meta.has_install_script = placed.has_install_script ? PackageMeta::InstallScript::yes : PackageMeta::InstallScript::no;
            package.bin = store_bin(lockfile, placed.bin);
            package.bin_recorded = placed.bin_recorded;
            package.tarball_url_recorded = placed.url_recorded;
            sort_dependencies(lockfile, package.dependencies);
            // Later entries with the same identity take this id and add only their key; their
            // dependencies, bin and metadata are not read.
            found->second = package.meta.id;
            lockfile.packages.push_back(package);
        }
        placed_ids[i] = found->second;
        // The member loop has already entered this key, so inserting it again would be reported as
        // a duplicate. A workspace link at a new key still goes on to be entered.
        if (placed.tag == ResolutionTag::workspace && keys.contains(placed.key))
            continue;
        if (!keys.emplace(placed.key, found->second).second)
            return "Duplicate package path \"" + placed.key + "\"";
    }

    // Each dependency to the package a lookup from its place finds.
    lockfile.resolutions.assign(lockfile.dependencies.size(), unresolved_package_id);
    std::string candidate;
    // Resolves one package's dependencies as seen from `key` and writes the hits to the parallel
    // `resolutions` list. A miss fails the build unless the dependency is optional or a peer,
    // which stays at unresolved_package_id. `who` is used only in the message.
    auto resolve_from = [&](std::string_view key, const Package& package, const char* who) -> std::optional<std::string> {
        const std::string_view buffer = lockfile.buffer();
        for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++) {
            const Dependency& dependency = lockfile.dependencies[d];
            const std::string_view name = dependency.name.slice(buffer);
            bool malformed = false;
            const uint32_t hit = find_from_key(keys, key, name, candidate, malformed).value_or(unresolved_package_id);
            if (malformed)
                return "Invalid package path \"" + std::string(key) + "\"";
            if (hit != unresolved_package_id) {
                lockfile.resolutions[d] = hit;
                continue;
            }
            // Optional dependencies and peers may be absent: nothing required them to be installed.
            if (dependency.behavior.is_optional() || dependency.behavior.is_peer())
                continue;
            if (key.empty())
                return std::string("Failed to resolve root ") + behavior_word(dependency.behavior.bits) + " dependency '" + std::string(name) + "'";
            return std::string("Failed to resolve ") + behavior_word(dependency.behavior.bits) + " dependency '" + std::string(name)
                + "' for " + who + " '" + std::string(key) + "'";
        }
        return std::nullopt;
    };
    if (auto failure = resolve_from("", lockfile.packages[0], "package"))
        return failure;
    // A member's lookup starts at its own name, so with member "app" a dependency "x" is tried at
    // "app/x" before "x".
    for (size_t w = 0; w < project.workspaces.size(); w++) {
        if (auto failure = resolve_from(project.workspaces[w].name, lockfile.packages[w + 1], "workspace"))
            return failure;
    }
    // There is one resolution per stored dependency, so a package placed at several keys is
    // resolved once, from the first of them in entry order. Members are skipped because the loop
    // above has handled them.
    std::vector<bool> resolved(lockfile.packages.size(), false);
    for (size_t i = 0; i < project.packages.size(); i++) {
        const uint32_t id = placed_ids[i];
        if (lockfile.packages[id].resolution.tag == ResolutionTag::workspace || resolved[id])
            continue;
        resolved[id] = true;
        if (auto failure = resolve_from(project.packages[i].key, lockfile.packages[id], "package"))
            return failure;
    }

    // One tree per node_modules folder, shallow ones first; each listed package is entered through
    // a dependency of that name which resolves to it (the parent's own when it has one).
    std::vector<std::pair<uint32_t, std::string_view>> ordered;
    // The views point into the keys of `keys`, which has to stay alive and unchanged while
    // `ordered` is in use.
    ordered.reserve(keys.size());
    for (const auto& [key, id] : keys) {
        // Every folder on the way must be a plain name inside node_modules.
        uint32_t depth = 0;
        // Walks the key up to the root and counts the packages on the way, so "a/@s/b" has depth 2
        // although it has two slashes. A key with a bad scope or an unsafe folder name at any
        // level fails here, before it can become part of a tree.
        for (std::string_view rest = key; !rest.empty();) {
            std::optional<std::string_view> up = parent_key(rest);
            if (!up || !is_safe_folder_name(key_folder_name(rest)))
                return "Invalid package path \"" + key + "\"";
            rest = *up;
            depth++;
        }
        ordered.emplace_back(depth, key);
    }
    // Depth comes first in the pair, so a parent is handled before its children and its tree
    // exists when they need it. Ties go by key, which makes the result independent of the map's
    // iteration order.
    std::sort(ordered.begin(), ordered.end());
    // Maps a folder name and package id to the first dependency that links them. The lookup below
    // has to combine the hash and id in the same way.
    std::unordered_map<uint64_t, uint32_t> entry_dependency;
    for (uint32_t d = 0; d < lockfile.dependencies.size(); d++) {
        if (lockfile.resolutions[d] != unresolved_package_id)
            entry_dependency.emplace(lockfile.dependencies[d].name_hash * 31 + lockfile.resolutions[d], d);
    }
    KeyMap tree_of;
    std::vector<std::vector<uint32_t>> listed;
    // A project without any placed package gets no trees at all, not even the root one.
    if (!ordered.empty()) {
        tree_of.emplace("", 0);
        lockfile.trees.push_back(Tree {});
        listed.emplace_back();
    }
    const std::string_view buffer = lockfile.buffer();
    for (const auto& [depth, key] : ordered) {
        const std::string_view parent = *parent_key(key);
        auto tree = tree_of.find(parent);
        // The parent folder got no tree, for instance because no dependency leads to it, so what
        // lies below it is left out as well.
        if (tree == tree_of.end())
            continue;
        const uint32_t id = keys.find(key)->second;
        const std::string_view name = parent.empty() ? key : key.substr(parent.size() + 1);
        uint32_t dependency = invalid_dependency_id;
        // The package at the parent folder depends on it directly, most of the time.
        if (auto owner = keys.find(parent); owner != keys.end() || parent.empty()) {
            const Package& package = lockfile.packages[parent.empty() ? 0 : owner->second];
            for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++) {
                // The name is compared along with the id, because a dependency can install a
                // package under an alias and the folder bears the dependency's name.
                if (lockfile.resolutions[d] == id && lockfile.dependencies[d].name.slice(buffer) == name) {
                    dependency = d;
                    break;
                }
            }
        }
        if (dependency == invalid_dependency_id) {
            // Reached by hoisted packages. If only "b" needs "c" and "c" sits at the top, the root
            // has no such dependency, so the one belonging to "b" stands in. With no dependency of
            // that name and target, the folder is not listed.
            auto any = entry_dependency.find(package_name_hash(name) * 31 + id);
            if (any == entry_dependency.end())
                continue;
            dependency = any->second;
        }
        listed[tree->second].push_back(dependency);
        // A workspace member's tree is its own folder's node_modules.
        Tree child;
        // The id is the tree's index, and `listed` grows along with `trees`, so one index serves
        // both.
        child.id = static_cast<uint32_t>(lockfile.trees.size());
        child.dependency_id = dependency;
        child.parent = tree->second;
        tree_of.emplace(std::string(key), child.id);
        lockfile.trees.push_back(child);
        listed.emplace_back();
    }
    // Trees without dependencies of their own stay (the writer skips them); ranges are laid out in id order.
    for (size_t t = 0; t < lockfile.trees.size(); t++) {
        // Offsets follow from what has been laid out so far: if tree 0 lists three packages and
        // tree 1 two, their ranges are 0 with length 3 and 3 with length 2.
        lockfile.trees[t].dependencies = {static_cast<uint32_t>(lockfile.hoisted_dependencies.size()), static_cast<uint32_t>(listed[t].size())};
        lockfile.hoisted_dependencies.insert(lockfile.hoisted_dependencies.end(), listed[t].begin(), listed[t].end());
    }
    has_meta_hash_changed(lockfile, lockfile.packages.size());
    return std::nullopt;
}

// Decides in which node_modules folder each package of the graph goes, as high as possible without
// changing what another package finds, and appends the result to `project.packages`. Target lists
// run parallel to their dependency lists, with no_graph_entry for a dependency that is not to be
// placed. The maps and the queue keep views and pointers into `entries` and the project's
// dependency lists, so these must not change during placement.
void hoist_packages(PlacedProject& project, const std::vector<GraphEntry>& entries,
    const std::vector<uint32_t>& root_targets, const std::vector<std::vector<uint32_t>>& workspace_targets)
{
    struct Node {
        // Stays at no_graph_entry for the root and the workspace members. Such a node therefore
        // does not match a target, and a graph package with a member's name gets a folder of its
        // own further down.
        uint32_t entry = no_graph_entry;
        uint32_t parent = 0;
        uint32_t depth = 0;
        std::string key;
        std::unordered_map<std::string_view, uint32_t> children;
        // Names looked up through this node by packages below it, with who looked.
        std::unordered_map<std::string_view, std::vector<uint32_t>> users;
    };
    // Node 0 is the root and its own parent. A deque is used because push_back leaves references
    // to its elements valid, and the children map holds views of the members' keys stored in the
    // nodes.
    std::deque<Node> nodes(1);
    std::deque<std::pair<uint32_t, const std::vector<PlacedDependency>*>> queue;
    std::vector<const std::vector<uint32_t>*> targets_of;

    // Workspace members are linked at the root under their names; their dependencies are looked
    // up from there.
    std::vector<uint32_t> workspace_nodes;
    for (const PlacedWorkspace& workspace : project.workspaces) {
        Node node;
        node.key = workspace.name;
        node.depth = 1;
        nodes.push_back(std::move(node));
        const uint32_t id = static_cast<uint32_t>(nodes.size() - 1);
        nodes[0].children.emplace(nodes[id].key, id);
        workspace_nodes.push_back(id);
    }

    // A node counts as below itself, and all nodes count as below the root, which the loop stops
    // short of and the last line answers for.
    auto is_below = [&](uint32_t node, uint32_t ancestor) {
        for (uint32_t at = node; at != 0; at = nodes[at].parent) {
            if (at == ancestor)
                return true;
        }
        return ancestor == 0;
    };
    // Places the dependencies of node `from` one by one. If the nearest folder that has the name
    // already holds the wanted entry, that copy is shared and `from` is noted as its user;
    // otherwise a new node is made and queued, so that its own dependencies are placed later.
    auto place_dependencies = [&](uint32_t from, const std::vector<PlacedDependency>& dependencies, const std::vector<uint32_t>& targets) {
        for (size_t i = 0; i < dependencies.size() && i < targets.size(); i++) {
            const uint32_t target = targets[i];
            if (target == no_graph_entry)
                continue;
            const std::string_view name = dependencies[i].name;
            // The chain from `from` up to the root, and the nearest folder that already has the name.
            std::vector<uint32_t> chain;
            uint32_t holder = UINT32_MAX;
            for (uint32_t at = from;; at = nodes[at].parent) {
                chain.push_back(at);
                if (auto it = nodes[at].children.find(name); it != nodes[at].children.end()) {
                    holder = at;
                    break;
                }
                if (at == 0)
                    break;
            }
            if (holder != UINT32_MAX) {
                const uint32_t found = nodes[holder].children.find(name)->second;
                if (nodes[found].entry == target) {
                    nodes[holder].users[name].push_back(from);
                    continue;
                }
                // The holder was pushed last. Its slot for this name is taken by a different
                // package, so the new copy has to go below it.
                chain.pop_back();
            }
            // The chain is empty when `from` itself holds another package of that name, which
            // leaves no folder to use. The depth limit also ends the nesting that a cycle between
            // different versions could otherwise extend without end.
            if (chain.empty() || nodes[from].depth >= TreePath::max_depth)
                continue;
            // The highest folder below the holder whose placement hides nothing another package uses.
            size_t pick = chain.size() - 1;
            // Without a holder the copy goes straight to the root. With one, a folder is passed
            // over if a user of the holder's copy lies at or below it. Say "a" uses x 1 from the
            // root and "a/b" needs x 2: placing it in "a" would hide x 1 from "a", so it goes to
            // "a/b/x". Index 0, the asking package's own folder, is taken without a check.
            while (pick > 0 && holder != UINT32_MAX) {
                const auto users = nodes[holder].users.find(name);
                bool hides = false;
                if (users != nodes[holder].users.end()) {
                    for (uint32_t user : users->second)
                        hides = hides || is_below(user, chain[pick]);
                }
                if (!hides)
                    break;
                pick--;
            }
            const uint32_t parent = chain[pick];
            Node node;
            node.entry = target;
            node.parent = parent;
            node.depth = nodes[parent].depth + 1;
            node.key = nodes[parent].key.empty() ? std::string(name) : nodes[parent].key + "/" + std::string(name);
            nodes.push_back(std::move(node));
            const uint32_t id = static_cast<uint32_t>(nodes.size() - 1);
            nodes[parent].children.emplace(std::string_view(dependencies[i].name), id);
            // The asking package is the first user of the new copy, so later placements will not
            // put another version between the two.
            nodes[parent].users[name].push_back(from);
            queue.emplace_back(id, &entries[target].package.dependencies);
        }
    };
    // The order sets who gets the top folders: the root's own dependencies, then those of the
    // members, then the rest breadth first, so packages close to the root choose before deeper
    // ones.
    place_dependencies(0, project.root_dependencies, root_targets);
    for (size_t w = 0; w < workspace_nodes.size() && w < workspace_targets.size(); w++)
        place_dependencies(workspace_nodes[w], project.workspaces[w].dependencies, workspace_targets[w]);
    while (!queue.empty()) {
        auto [node, dependencies] = queue.front();
        queue.pop_front();
        place_dependencies(node, *dependencies, entries[nodes[node].entry].targets);
    }
    for (const PlacedWorkspace& workspace : project.workspaces) {
        PlacedPackage link;
        // build_lockfile enters this same key for the member itself and recognises the link by its
        // tag, so it is not treated as a duplicate path.
        link.key = workspace.name;
        link.name = workspace.name;
        link.tag = ResolutionTag::workspace;
        link.resolution = workspace.path;
        project.packages.push_back(std::move(link));
    }
    // The root and member nodes come first and have no graph entry, so the loop starts behind
    // them; indexing `entries` with no_graph_entry would be out of range. The entry is copied
    // because one entry can be placed at several keys.
    for (size_t n = 1 + workspace_nodes.size(); n < nodes.size(); n++) {
        PlacedPackage package = entries[nodes[n].entry].package;
        package.key = nodes[n].key;
        project.packages.push_back(std::move(package));
    }
}

// Lists the packages as sorted "name@resolution" texts, which makes two lockfiles comparable
// whatever their package order. The root at index 0 is left out, and packages that print alike
// appear once.
std::vector<std::string> lockfile_package_set(const Lockfile& lockfile)
{
    std::vector<std::string> set;
    const std::string_view buffer = lockfile.buffer();
    for (size_t id = 1; id < lockfile.packages.size(); id++) {
        const Package& package = lockfile.packages[id];
        fmt::StringSink sink;
        sink.write(package.name.slice(buffer));
        sink.write("@");
        package.resolution.display(buffer, sink);
        set.push_back(std::move(sink.text));
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

} // namespace kiv::install
