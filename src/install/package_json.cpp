// The package.json reader: a checking pass that refuses malformed shapes before anything is
// written, one growth of the string pool, then the pass that fills the package and its sorted
// dependencies.
#include "install/package_json.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/json_parser.h"
#include "install/name_hash.h"
#include "install/workspace_list.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

using Tag = DependencyVersionTag;

struct DependencyGroup {
    std::string_view prop;
    bool PackageFeatures::*field;
    uint8_t behavior;
};

// The order carries meaning: optionalDependencies comes after dependencies and devDependencies so
// that add_dependency can replace an entry those already collected. Read in the opposite order,
// the required entry would come second and only raise a warning.
constexpr DependencyGroup groups[] = {
    {"workspaces", &PackageFeatures::workspaces, DependencyBehavior::workspace},
    {"dependencies", &PackageFeatures::dependencies, DependencyBehavior::prod},
    {"devDependencies", &PackageFeatures::dev_dependencies, DependencyBehavior::dev},
    {"optionalDependencies", &PackageFeatures::optional_dependencies, DependencyBehavior::optional},
    {"peerDependencies", &PackageFeatures::peer_dependencies, DependencyBehavior::peer},
};

// Room a folder or workspace specifier may need once its path is rewritten against the project.
constexpr size_t rewritten_path_room = 1024;

std::string map_of_specifiers_message(std::string_view prop)
{
    std::string p(prop);
    return p + " expects a map of specifiers, e.g.\n  \"" + p + "\": {\n    \"kiv\": \"latest\"\n  }";
}

constexpr std::string_view workspaces_array_message =
    "\"workspaces\" expects an array of strings, e.g.\n  \"workspaces\": [\n    \"path/to/package\"\n  ]";
constexpr std::string_view workspaces_packages_message =
    "\"workspaces.packages\" expects an array of strings, e.g.\n  \"workspaces\": {\n    \"packages\": [\n      "
    "\"path/to/package\"\n    ]\n  }";
constexpr std::string_view trusted_message =
    "trustedDependencies expects an array of strings, e.g.\n  \"trustedDependencies\": [\n    \"package_name\"\n  ]";

// A string literal's range covers its quotes, so the caret lands on the whole text.
logger::Range quoted_string_range(const logger::Source& source, int32_t loc)
{
    const std::string_view text = source.contents;
    // A location of -1, used for entries with no literal of their own, ends here with an empty
    // range. The sign is tested before the cast, which would turn -1 into a huge index.
    if (loc < 0 || static_cast<size_t>(loc) >= text.size())
        return {loc, 0};
    const char quote = text[static_cast<size_t>(loc)];
    if (quote != '"' && quote != '\'')
        return {loc, 0};
    // A backslash skips the character after it, so an escaped quote does not end the literal:
    // "a\"b" spans 6 characters with its quotes, and length 6 is returned. A literal without a
    // closing quote gives length 0.
    for (size_t i = static_cast<size_t>(loc) + 1; i < text.size(); i++) {
        if (text[i] == '\\')
            i++;
        else if (text[i] == quote)
            return {loc, static_cast<int32_t>(i + 1 - static_cast<size_t>(loc))};
    }
    return {loc, 0};
}

// A lookup result that points into the parsed tree and owns nothing. Test it before calling key()
// or value(), since both dereference a pointer that is null when the member was not found.
struct Member {
    const ast::Property* property = nullptr;
    const ast::Expr& key() const { return property->key; }
    const ast::Expr& value() const { return property->value; }
    explicit operator bool() const { return property != nullptr; }
};

// Serves one document: m_collected, m_members and m_declared are not reset, so a second read would
// mix two packages. check fills m_members, read_group and read_members pass entries through
// add_dependency into m_collected, and read finally sorts these and moves them into the lockfile.
class Reader {
public:
    Reader(Package& package, Lockfile& lockfile, logger::Log& log, const logger::Source& source, PackageFeatures features,
        PackageJsonCache* cache)
        : m_package(package), m_lockfile(lockfile), m_log(log), m_source(source), m_features(features), m_cache(cache)
    {
    }

    AnyErrorCode read(const ast::Expr& document);

private:
    // The UTF-8 text of a string node (transcoded into the parse heap when it is UTF-16).
    std::optional<std::string_view> text_of(const ast::Expr& e) const
    {
        if (!e.is(ast::ExprTag::e_string))
            return std::nullopt;
        const ast::EString* s = e.as<ast::EString>();
        // A string held in one UTF-8 piece is returned as a view of the node's own bytes, without
        // copying; one with a further piece in next goes through slice, as a UTF-16 one does.
        if (!s->utf16() && s->next == nullptr)
            return s->bytes();
        return s->slice(ast_stores::thread_heap());
    }
    static bool is_object(const ast::Expr& e) { return e.is(ast::ExprTag::e_object); }
    static bool is_array(const ast::Expr& e) { return e.is(ast::ExprTag::e_array); }
    static const ast::List<ast::Property>& members(const ast::Expr& object) { return object.as<ast::EObject>()->properties; }
    static const ast::List<ast::Expr>& items(const ast::Expr& array) { return array.as<ast::EArray>()->items; }

    // The first member with this key and a present value is taken, and later duplicates are
    // ignored. check and the reading pass both look members up here, so they settle on the same
    // one, which read_group depends on.
    Member get(const ast::Expr& object, std::string_view key) const
    {
        if (!is_object(object))
            return {};
        for (const ast::Property& p : members(object)) {
            if (p.value.is_absent())
                continue;
            if (const auto k = text_of(p.key); k && *k == key)
                return {&p};
        }
        return {};
    }

    logger::Range quoted_range(int32_t loc) const { return quoted_string_range(m_source, loc); }

    void error_at(int32_t loc, std::string text)
    {
        m_log.add_message(logger::Kind::error, &m_source, quoted_range(loc), std::move(text));
    }

    semver::String append(std::string_view text) { return m_lockfile.strings.append(text); }
    semver::ExternalString append_external(std::string_view text) { return m_lockfile.strings.append_external(text); }

    AnyErrorCode check(const ast::Expr& document, size_t& room);
    void read_bin(const ast::Expr& document);
    void read_scripts(const ast::Expr& document);
    void read_patched(const ast::Expr& document);
    AnyErrorCode read_trusted(const ast::Expr& document);
    AnyErrorCode read_group(const DependencyGroup& group, const ast::Expr& value);
    AnyErrorCode expand_members(const ast::Expr& list, size_t& room);
    AnyErrorCode read_members(const DependencyGroup& group);
    void report_duplicate_member(const WorkspaceEntry& entry);
    AnyErrorCode add_dependency(const DependencyGroup& group, std::string_view name, std::string_view version,
        int32_t key_loc, int32_t value_loc);

    Package& m_package;
    Lockfile& m_lockfile;
    logger::Log& m_log;
    const logger::Source& m_source;
    PackageFeatures m_features;
    PackageJsonCache* m_cache;

    std::vector<WorkspaceEntry> m_members;
    // Entries in the order they were read. m_declared stores indexes into this vector, so nothing
    // may be removed or reordered until the last group has been read.
    std::vector<Dependency> m_collected;
    // Names marked optional under peerDependenciesMeta, until peerDependencies declares them.
    std::unordered_map<uint64_t, std::string_view> m_optional_peers;
    struct FirstDeclaration {
        size_t index;
        int32_t value_loc;
    };
    std::unordered_map<uint64_t, FirstDeclaration> m_declared;
};

// Adds to room the bytes that later appends may need beyond the file's own size, and returns 0
// when the shapes are acceptable. The features are tested the same way as in read, so a malformed
// group that is switched off is not refused.
AnyErrorCode Reader::check(const ast::Expr& document, size_t& room)
{
    for (const DependencyGroup& group : groups) {
        if (!(m_features.*group.field))
            continue;
        const Member member = get(document, group.prop);
        if (!member)
            continue;
        const bool workspace = group.behavior == DependencyBehavior::workspace;
        const ast::Expr& value = member.value();
        if (is_array(value)) {
            if (!workspace) {
                error_at(member.key().loc, map_of_specifiers_message(group.prop));
                return invalid_package_json_error();
            }
            if (const AnyErrorCode failed = expand_members(value, room))
                return failed;
        } else if (is_object(value) && workspace) {
            const Member packages = get(value, "packages");
            if (packages && !is_array(packages.value())) {
                error_at(packages.value().loc, std::string(workspaces_packages_message));
                return invalid_package_json_error();
            }
            if (packages) {
                if (const AnyErrorCode failed = expand_members(packages.value(), room))
                    return failed;
            }
        } else if (is_object(value)) {
            // read_group dereferences each name and specifier without testing it, so this loop
            // must refuse a group in which a key or value is not a string.
            for (const ast::Property& p : members(value)) {
                const std::optional<std::string_view> specifier = text_of(p.value);
                if (!specifier || !text_of(p.key)) {
                    error_at(p.value.loc, map_of_specifiers_message(group.prop));
                    return invalid_package_json_error();
                }
                const Tag tag = infer_dependency_version_tag(*specifier);
                if (tag == Tag::folder || tag == Tag::workspace)
                    room += rewritten_path_room;
            }
        } else {
            error_at(member.key().loc, workspace ? std::string(workspaces_array_message) : map_of_specifiers_message(group.prop));
            return invalid_package_json_error();
        }
    }
    // Trusted names are stored during the check itself. That does not disturb the single growth of
    // the string pool, because the entries are kept as separate strings in their own map.
    if (m_features.trusted_dependencies)
        return read_trusted(document);
    return 0;
}

// Entries stay when a later item is refused: the list is read as far as it is well-formed.
AnyErrorCode Reader::read_trusted(const ast::Expr& document)
{
    const Member member = get(document, "trustedDependencies");
    if (!member)
        return 0;
    if (!is_array(member.value())) {
        error_at(member.key().loc, std::string(trusted_message));
        return invalid_package_json_error();
    }
    if (!m_lockfile.trusted_dependencies)
        m_lockfile.trusted_dependencies.emplace();
    auto& trusted = *m_lockfile.trusted_dependencies;
    trusted.reserve(trusted.size() + items(member.value()).len);
    for (const ast::Expr& item : items(member.value())) {
        const std::optional<std::string_view> name = text_of(item);
        if (!name) {
            error_at(member.key().loc, std::string(trusted_message));
            return invalid_package_json_error();
        }
        trusted[truncated_name_hash(*name)] = std::string(*name);
    }
    return 0;
}

void Reader::read_patched(const ast::Expr& document)
{
    const Member member = get(document, "patchedDependencies");
    if (!member || !is_object(member.value()))
        return;
    for (const ast::Property& p : members(member.value())) {
        const auto key = text_of(p.key);
        const auto path = text_of(p.value);
        if (!key || !path)
            continue;
        m_lockfile.patched_dependencies[package_name_hash(*key)] = {append(*path), std::nullopt, append(*key)};
    }
}

// Sets m_package.bin at most once, with "bin" taking precedence. An empty string, or a value that
// is neither string nor object, falls through to "directories.bin"; an object ends the search,
// even an empty one or one with a member that is not text.
void Reader::read_bin(const ast::Expr& document)
{
    const Member bin = get(document, "bin");
    if (bin) {
        const ast::Expr& value = bin.value();
        if (const auto path = text_of(value); path && !path->empty()) {
            m_package.bin = {PackageBin::Tag::file, append(*path), {}, {}};
            return;
        }
        if (is_object(value)) {
            const auto& commands = members(value);
            if (commands.len == 0)
                return;
            if (commands.len == 1) {
                const auto name = text_of(commands[0].key);
                const auto path = text_of(commands[0].value);
                if (name && path)
                    m_package.bin = {PackageBin::Tag::named_file, append(*name), append(*path), {}};
                return;
            }
            // Commands take two consecutive slots each, name then path. With 10 strings already
            // stored and 3 commands, slots 10 to 15 are added, the second command's path lands in
            // slot 13, and the bin refers to the range of 6 starting at 10.
            const uint32_t offset = static_cast<uint32_t>(m_lockfile.external_strings.size());
            m_lockfile.external_strings.resize(offset + 2 * commands.len);
            for (uint32_t i = 0; i < commands.len; i++) {
                const auto name = text_of(commands[i].key);
                const auto path = text_of(commands[i].value);
                if (!name || !path)
                    return;
                m_lockfile.external_strings[offset + 2 * i] = append_external(*name);
                m_lockfile.external_strings[offset + 2 * i + 1] = append_external(*path);
            }
            m_package.bin = {PackageBin::Tag::map, {}, {}, {offset, 2 * commands.len}};
            return;
        }
    }
    const Member directories = get(document, "directories");
    if (!directories)
        return;
    const Member dir = get(directories.value(), "bin");
    if (!dir)
        return;
    if (const auto path = text_of(dir.value()); path && !path->empty())
        m_package.bin = {PackageBin::Tag::dir, append(*path), {}, {}};
}

// Looks up the names in PackageScripts::names rather than walking the object, so other scripts are
// ignored and slot i of the result belongs to names[i].
void Reader::read_scripts(const ast::Expr& document)
{
    const Member scripts = get(document, "scripts");
    if (scripts && is_object(scripts.value())) {
        for (size_t i = 0; i < std::size(PackageScripts::names); i++) {
            const Member script = get(scripts.value(), PackageScripts::names[i]);
            if (!script)
                continue;
            if (const auto text = text_of(script.value()))
                m_package.scripts.scripts[i] = append(*text);
        }
    }
    // Set even when there is no usable "scripts" object: it tells that the scripts were read, not
    // that there are any.
    m_package.scripts.filled = true;
}

// Stores the two texts, parses the version, refuses a bad range, settles duplicates and then
// appends to m_collected. On success it adds one entry, except where an optional entry replaces an
// earlier one in place. Entries without a literal in this document pass -1 for both locations.
AnyErrorCode Reader::add_dependency(const DependencyGroup& group, std::string_view name, std::string_view version,
    int32_t key_loc, int32_t value_loc)
{
    const semver::ExternalString stored_name = append_external(name);
    const semver::String literal = append(version);
    // Taken after both appends, since an append can move the pool. An inline string has no bytes
    // there, so the parser then works on the caller's text, which has to stay alive through the
    // parse.
    const std::string_view buffer = m_lockfile.buffer();
    const std::string_view text = literal.is_inline() ? version : literal.slice(buffer);
    const SlicedString sliced = literal.is_inline() ? SlicedString {version, version} : SlicedString {buffer, text};
    const Tag tag = group.behavior == DependencyBehavior::workspace ? Tag::workspace : infer_dependency_version_tag(text);

    logger::Log parse_log;
    std::optional<DependencyVersion> parsed =
        DependencyVersion::parse(stored_name.value, stored_name.hash, text, tag, sliced, &parse_log);
    if (!parsed) {
        // The parser knows what is wrong; the reader knows where.
        for (const logger::Msg& message : parse_log.messages)
            error_at(value_loc, std::string(message.data.text()) + " (dependency \"" + std::string(name) + "\")");
        if (parse_log.messages.empty())
            error_at(value_loc, "Invalid dependency \"" + std::string(name) + "\": \"" + std::string(version) + "\"");
        return invalid_package_json_error();
    }
    if (parsed->tag == Tag::npm && version.substr(0, 6) != "patch:") {
        std::string_view range = version;
        // For an alias only the part after the version's '@' is a range. "npm:@scope/pkg@^1.2.0"
        // is searched from index 1 to pass the scope's '@' and yields "^1.2.0"; "npm:pkg" has no
        // version and yields an empty range, which is_valid_range_text accepts.
        if (range.substr(0, 4) == "npm:") {
            const std::string_view rest = range.substr(4);
            const size_t at = rest.find('@', !rest.empty() && rest[0] == '@' ? 1 : 0);
            range = at == std::string_view::npos ? std::string_view {} : rest.substr(at + 1);
        }
        if (!is_valid_range_text(range)) {
            error_at(value_loc, "Invalid version range \"" + std::string(range) + "\" for dependency \"" + std::string(name) + "\"");
            return invalid_package_json_error();
        }
    }

    Dependency dependency;
    dependency.name = stored_name.value;
    dependency.name_hash = stored_name.hash;
    dependency.behavior.bits = group.behavior;
    dependency.version = std::move(*parsed);

    // A name may appear as a peer or workspace member and again in another group, so those two
    // groups neither look in m_declared nor enter it.
    const bool checked = m_features.check_for_duplicate_dependencies && group.behavior != DependencyBehavior::peer
        && group.behavior != DependencyBehavior::workspace;
    if (checked) {
        const auto earlier = m_declared.find(dependency.name_hash);
        if (earlier != m_declared.end()) {
            if (group.behavior == DependencyBehavior::optional) {
                // An optional entry wins over the same name declared as required: it may fail to install.
                m_collected[earlier->second.index] = std::move(dependency);
                earlier->second.value_loc = value_loc;
                // Returning here keeps the replacement from being appended as well: "a" at index 2
                // from "dependencies" becomes the optional "a" at index 2, and the vector does not
                // grow.
                return 0;
            }
            // Muting warnings hides only the message. Both entries are kept either way, and
            // m_declared moves to the later one: "a" at index 0 from "dependencies" and index 3
            // from "devDependencies" leaves 3 recorded, so an optional "a" would replace index 3.
            if (m_log.level <= logger::Level::warn) {
                const std::string quoted = "\"" + std::string(name) + "\"";
                m_log.add_warning_with_note(&m_source, quoted_range(key_loc),
                    "Duplicate dependency: " + quoted + " specified in package.json", quoted_range(earlier->second.value_loc),
                    quoted + " originally specified here");
            }
            earlier->second = {m_collected.size(), value_loc};
        } else {
            m_declared.emplace(dependency.name_hash, FirstDeclaration {m_collected.size(), value_loc});
        }
    }
    if (group.behavior == DependencyBehavior::peer) {
        // Erasing marks the peer as declared: names still in m_optional_peers after the last group
        // are the ones read adds itself.
        if (m_optional_peers.erase(dependency.name_hash) != 0)
            dependency.behavior.bits |= DependencyBehavior::optional;
    }
    m_collected.push_back(std::move(dependency));
    return 0;
}

// Checks the patterns and, given a cache, expands them into m_members. Without a cache the
// patterns are only checked, so no workspace members are added.
AnyErrorCode Reader::expand_members(const ast::Expr& list, size_t& room)
{
    std::vector<WorkspacePattern> patterns;
    for (const ast::Expr& item : items(list)) {
        const std::optional<std::string_view> pattern = text_of(item);
        if (!pattern) {
            error_at(item.loc, std::string(workspaces_array_message));
            return invalid_package_json_error();
        }
        patterns.push_back({*pattern, item.loc});
    }
    if (m_cache == nullptr)
        return 0;
    const std::string_view path = m_source.path_text;
    const size_t slash = path.rfind('/');
    // The root is the folder of the package.json: "/a/b/package.json" gives "/a/b",
    // "/package.json" gives "/" and a bare "package.json" gives ".".
    const std::string root_dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    auto members = expand_workspaces(*m_cache, m_log, m_source, root_dir, patterns);
    if (!members)
        return members.error();
    for (WorkspaceEntry& member : *members) {
        // These texts come from outside this document, so its size does not cover them.
        room += member.path.size() + member.name.size() + (member.version ? member.version->size() : 0);
        m_members.push_back(std::move(member));
    }
    return 0;
}

// Puts the error on entry and a note on each other member of that name. entry must be an element
// of m_members, because the loop recognises it by address and would otherwise list it as a
// duplicate of itself.
void Reader::report_duplicate_member(const WorkspaceEntry& entry)
{
    // The name is shown in each member's own package.json.
    auto place = [&](const WorkspaceEntry& e) -> std::pair<const logger::Source*, logger::Range> {
        const PackageJsonCache::Result cached = m_cache->get_with_path(m_log, e.manifest_path, true);
        if (cached.status != PackageJsonCache::Status::entry)
            return {nullptr, {}};
        const logger::Source& source = cached.entry->source;
        return {&source, quoted_string_range(source, e.name_loc)};
    };
    const auto [source, range] = place(entry);
    std::vector<logger::Data> notes;
    for (const WorkspaceEntry& other : m_members) {
        if (&other == &entry || other.name != entry.name)
            continue;
        const auto [other_source, other_range] = place(other);
        notes.push_back(logger::Data::with_location(m_log.position_cache, other_source, other_range,
            "Package name is also declared here"));
    }
    m_log.add_message(logger::Kind::error, source, range, "Workspace name \"" + entry.name + "\" already exists",
        std::move(notes));
}

AnyErrorCode Reader::read_members(const DependencyGroup& group)
{
    std::unordered_map<uint32_t, const WorkspaceEntry*> seen;
    for (const WorkspaceEntry& member : m_members) {
        // The second member of a name ends the read. seen yields the first one, so the error lands
        // on the earlier member and the later ones become its notes.
        if (!seen.emplace(truncated_name_hash(member.name), &member).second) {
            report_duplicate_member(*seen[truncated_name_hash(member.name)]);
            return install_failed_error();
        }
        const size_t index = m_collected.size();
        if (const AnyErrorCode failed = add_dependency(group, member.name, member.path, -1, -1))
            return failed;
        // The workspace group skips the duplicate handling, so a successful add has appended
        // exactly one entry and it sits at the old size.
        const Dependency& dependency = m_collected[index];
        m_lockfile.workspace_paths[dependency.name_hash] = dependency.version.text_value();
        if (member.version) {
            const semver::String stored = append(*member.version);
            const std::string_view buffer = m_lockfile.buffer();
            const std::string_view text = stored.is_inline() ? std::string_view(*member.version) : stored.slice(buffer);
            const semver::Version::ParseResult parsed =
                semver::Version::parse(stored.is_inline() ? text : buffer, text);
            if (parsed.valid && parsed.wildcard == semver::Version::Wildcard::none)
                m_lockfile.workspace_versions[dependency.name_hash] = parsed.version();
        }
    }
    return 0;
}

AnyErrorCode Reader::read_group(const DependencyGroup& group, const ast::Expr& value)
{
    if (group.behavior == DependencyBehavior::workspace)
        return read_members(group);
    if (!is_object(value))
        return 0;
    for (const ast::Property& p : members(value)) {
        const auto name = text_of(p.key);
        const auto version = text_of(p.value);
        if (const AnyErrorCode failed = add_dependency(group, *name, *version, p.key.loc, p.value.loc))
            return failed;
    }
    return 0;
}

// Runs check before the first append so that a refusal leaves the string pool alone, then reads
// the optional peers ahead of the groups because add_dependency consults them. Sorting comes last,
// once no index into m_collected is needed any more.
AnyErrorCode Reader::read(const ast::Expr& document)
{
    m_package.meta.origin = m_features.is_main ? PackageMeta::Origin::local : PackageMeta::Origin::npm;
    m_package.name = {};
    m_package.name_hash = 0;

    size_t room = m_source.contents.size();
    if (const AnyErrorCode failed = check(document, room))
        return failed;
    // Every text comes from the document (or is a rewritten path), so this is the one growth.
    m_lockfile.strings.bytes.ensure_unused_capacity(room);

    if (const Member name = get(document, "name")) {
        if (const auto text = text_of(name.value()); text && !text->empty()) {
            const semver::ExternalString stored = append_external(*text);
            m_package.name = stored.value;
            m_package.name_hash = stored.hash;
        }
    }
    if (m_features.is_main)
        m_package.resolution = Resolution::root();
    read_patched(document);
    read_bin(document);
    read_scripts(document);

    if (m_features.peer_dependencies) {
        if (const Member meta = get(document, "peerDependenciesMeta"); meta && is_object(meta.value())) {
            for (const ast::Property& p : members(meta.value())) {
                const Member optional = get(p.value, "optional");
                if (!optional || !optional.value().is(ast::ExprTag::e_boolean) || !optional.value().boolean_value())
                    continue;
                if (const auto name = text_of(p.key))
                    m_optional_peers[package_name_hash(*name)] = *name;
            }
        }
    }

    for (const DependencyGroup& group : groups) {
        if (!(m_features.*group.field))
            continue;
        if (const Member member = get(document, group.prop)) {
            if (const AnyErrorCode failed = read_group(group, member.value()))
                return failed;
        }
    }
    // Marked optional without being declared: an optional peer on any version.
    std::vector<std::string_view> undeclared_peers;
    // The names are copied out and the map is emptied first, because add_dependency erases from
    // that map and would otherwise change it in the middle of the walk.
    for (const auto& entry : m_optional_peers)
        undeclared_peers.push_back(entry.second);
    m_optional_peers.clear();
    for (std::string_view name : undeclared_peers) {
        // Index 4 has to remain the peerDependencies row. Peers skip the duplicate handling, so
        // back() below is the entry just appended.
        static constexpr DependencyGroup peer_group = groups[4];
        if (const AnyErrorCode failed = add_dependency(peer_group, name, "*", -1, -1))
            return failed;
        m_collected.back().behavior.bits |= DependencyBehavior::optional;
    }

    // Fetched after the last append so that the view covers the stored names. Entries that compare
    // equal keep the order in which they were read.
    const std::string_view buffer = m_lockfile.buffer();
    std::stable_sort(m_collected.begin(), m_collected.end(),
        [&](const Dependency& a, const Dependency& b) { return dependency_less_than(buffer, a, b); });
    const uint32_t offset = static_cast<uint32_t>(m_lockfile.dependencies.size());
    const uint32_t count = static_cast<uint32_t>(m_collected.size());
    // Both lists share one slice, so the index of a dependency is also the index of its
    // resolution. With 40 dependencies already stored and 3 collected, the slice is {40, 3} and
    // resolutions grows to 43, the new ones unresolved.
    m_package.dependencies = {offset, count};
    m_package.resolutions = {offset, count};
    m_lockfile.resolutions.resize(offset + count, unresolved_package_id);
    for (Dependency& d : m_collected)
        m_lockfile.dependencies.push_back(std::move(d));
    return 0;
}

// Strips a run of leading operators, then accepts a wildcard or a version that fills the whole
// token. ">=1.2" is judged as "1.2"; a version followed by other text is refused because
// parsed.len falls short of the token.
bool is_version_token(std::string_view token)
{
    while (!token.empty() && (token[0] == '<' || token[0] == '>' || token[0] == '=' || token[0] == '~' || token[0] == '^'))
        token.remove_prefix(1);
    if (token.empty())
        return true; // an operator whose version follows after a blank (">= 1.2")
    if (token == "*" || token == "x" || token == "X")
        return true;
    const semver::Version::ParseResult parsed = semver::Version::parse(token);
    return parsed.valid && parsed.len == token.size() && (parsed.major.present || parsed.wildcard != semver::Version::Wildcard::none);
}

} // namespace

AnyErrorCode invalid_package_json_error()
{
    static const AnyErrorCode code = AnyError::intern("InvalidPackageJSON");
    return code;
}

AnyErrorCode install_failed_error()
{
    static const AnyErrorCode code = AnyError::intern("InstallFailed");
    return code;
}

// Accepts alternatives split at "||", each a blank-separated list of tokens. "^1.2 || 2 - 3" gives
// "^1.2 " and " 2 - 3", whose tokens are "^1.2", then "2", "-" and "3". An empty text or empty
// alternative has no tokens and so passes.
bool is_valid_range_text(std::string_view text)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find("||", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view alternative = text.substr(start, end - start);
        size_t i = 0;
        while (i < alternative.size()) {
            while (i < alternative.size() && (alternative[i] == ' ' || alternative[i] == '\t'))
                i++;
            size_t j = i;
            while (j < alternative.size() && alternative[j] != ' ' && alternative[j] != '\t')
                j++;
            const std::string_view token = alternative.substr(i, j - i);
            if (!token.empty() && token != "-" && !is_version_token(token))
                return false;
            i = j;
        }
        start = end + 2;
    }
    return true;
}

// text_of may write converted strings into the thread's parse heap, so the call belongs inside an
// entered arena, as in read_package_json_source.
AnyErrorCode read_package_json(Package& package, Lockfile& lockfile, logger::Log& log, const logger::Source& source,
    const ast::Expr& document, PackageFeatures features, PackageJsonCache* cache)
{
    Reader reader(package, lockfile, log, source, features, cache);
    return reader.read(document);
}

AnyErrorCode read_package_json_source(Package& package, Lockfile& lockfile, logger::Log& log,
    const logger::Source& source, PackageFeatures features, PackageJsonCache* cache)
{
    ast_stores::ParseArena arena;
    arena.enter();
    AnyErrorCode result = 0;
    {
        // The log may already hold errors from earlier work, so only an increase counts. A
        // returned document is still refused if parsing it logged an error.
        const uint32_t errors_before = log.errors;
        JSONOptions options;
        options.allow_trailing_commas = true;
        auto parsed = JSONParser::parse_with_indentation(options, source, log, arena.heap());
        if (!parsed || log.errors != errors_before)
            result = invalid_package_json_error();
        else
            result = read_package_json(package, lockfile, log, source, parsed->expr, features, cache);
    }
    // The inner scope has ended, so the parsed document is destroyed before the memory beneath it
    // is released; result is only a code and outlives both.
    arena.exit();
    arena.deinit();
    return result;
}

} // namespace kiv::install
