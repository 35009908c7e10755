/*
 * Reads overrides, resolutions and catalogs from a package.json and turns them into version pins.
 * The text is parsed into an arena, and one PinsReader gathers a tree of rules, then the catalogs,
 * and last resolves catalog references and flattens the simple rules into a sorted list. That last
 * step has to follow the others, because a rule may name a catalog that is read after it. A value
 * that cannot be used does not end the read. The finished pins own their strings, and
 * record_version_pins copies the flat part of them into a project.
 */
#include "install/version_pins.h"
#include "install/lockfile/pnpm_settings.h"

#include <algorithm>
#include <fcntl.h>

#include "formats/json_parser.h"
#include "install/dependency.h"
#include "install/lockfile/expr_access.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/migrate.h"
#include "install/version_pick.h"
#include "sys/file_helpers.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

const ast::Expr* member(const ast::Expr& object, std::string_view key) { return ExprAccess::get(object, key); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view skip_leading_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

// A specifier the resolver can read: a registry range or tag must parse; other kinds are taken
// as written and checked where they are fetched.
bool readable_specifier(std::string_view literal)
{
    if (literal.empty())
        return false;
    const DependencyVersionTag tag = infer_dependency_version_tag(literal);
    if (tag == DependencyVersionTag::uninitialized)
        return false;
    if (tag == DependencyVersionTag::npm || tag == DependencyVersionTag::dist_tag) {
        std::string_view range = literal;
        if (range.starts_with("npm:")) {
            range.remove_prefix(4);
            // The search starts at 1 to pass over the @ of a scope: "npm:@a/b@^1.0.0" leaves
            // "^1.0.0". "npm:foo" leaves an empty text, which RegistryQuery reads as any version.
            const size_t at = range.find('@', 1);
            range = at == std::string_view::npos ? std::string_view() : range.substr(at + 1);
        }
        return RegistryQuery::parse(range).has_value();
    }
    return true;
}

// Reads one parsed document. It borrows the source, the root groups, the log and the heap, so
// these must outlive it. With a null log, messages are dropped.
class PinsReader {
public:
    PinsReader(const logger::Source& source, const IdealTree::RootDependencies& root, logger::Log* log, mi_heap_t* heap)
        : m_source(source), m_root(root), m_log(log), m_heap(heap)
    {
    }

    void read(const ast::Expr& document, VersionPins& pins)
    {
        // Rule 0 is a nameless root. It lets top-level rules have a parent like the others, so
        // rules[parent] exists from the start.
        pins.rules.assign(1, OverrideRule {});
        // The presence of "overrides" decides, not its contents: even one of the wrong type keeps
        // "resolutions" from being read.
        if (const ast::Expr* overrides = member(document, "overrides"))
            read_overrides(*overrides, pins);
        else if (const ast::Expr* resolutions = member(document, "resolutions"))
            read_resolutions(*resolutions, pins);
        // Catalogs belong to workspaces: the "workspaces" object's own, else the top level's.
        if (const ast::Expr* workspaces = member(document, "workspaces")) {
            // Either key inside "workspaces" keeps the top level from being read, even if its
            // value is empty or of the wrong type. Without "workspaces" no catalogs are read.
            if (!read_catalogs(*workspaces, pins))
                read_catalogs(document, pins);
        }
        finish(pins);
    }

private:
    // The expression must be a string, which the callers check first. The text is copied because
    // the pins are returned after the parse heap is gone.
    std::string text_of(const ast::Expr& value) const { return std::string(value.as<ast::EString>()->slice(m_heap)); }

    void warn(int32_t loc, std::string text)
    {
        if (m_log != nullptr && logger::kind_shown_at(logger::Kind::warn, m_log->level))
            m_log->add_message(logger::Kind::warn, &m_source, logger::Range {loc, 0}, std::move(text));
    }
    void error(int32_t loc, std::string text)
    {
        // Unlike a warning, an error is handed to the log without a look at its level.
        if (m_log != nullptr)
            m_log->add_message(logger::Kind::error, &m_source, logger::Range {loc, 0}, std::move(text));
    }

    std::optional<std::string> root_spec(std::string_view name) const
    {
        // The order of the groups decides: a name in both dependencies and dev_dependencies gets
        // its spec from dependencies.
        for (const auto* group : {&m_root.dependencies, &m_root.dev_dependencies, &m_root.optional_dependencies, &m_root.peer_dependencies}) {
            for (const auto& [dependency, spec] : *group) {
                if (dependency == name)
                    return spec;
            }
        }
        return std::nullopt;
    }

    // One value in the context "override" or "resolution"; none (after a warning) when it does
    // not give a version.
    std::optional<std::string> version_in_context(const ast::Expr& value, std::string_view context)
    {
        const std::string raw = text_of(value);
        const std::string_view text = skip_leading_blanks(raw);
        if (text.empty()) {
            warn(value.loc, "Missing " + std::string(context) + " value");
            return std::nullopt;
        }
        // "$react" stands for the root's own spec for react, which is returned as written, without
        // the check for a readable specifier.
        if (text.starts_with("$")) {
            if (std::optional<std::string> spec = root_spec(text.substr(1)))
                return spec;
            warn(value.loc, "Could not resolve " + std::string(context) + " \"" + std::string(text) + "\" (you need \""
                    + std::string(text.substr(1)) + "\" in your dependencies)");
            return std::nullopt;
        }
        if (!readable_specifier(text)) {
            warn(value.loc, "Invalid " + std::string(context) + " value \"" + raw + "\"");
            return std::nullopt;
        }
        // Leading blanks are gone from the result, while trailing ones stay.
        return std::string(text);
    }

    // npm's form: nested objects hold rules for a package's own dependencies, "." its own
    // version, and a key "name@range" limits a rule to the ranges that meet it. Walked with a stack
    // rather than recursion.
    void read_overrides(const ast::Expr& overrides, VersionPins& pins)
    {
        if (!overrides.is(ast::ExprTag::e_object)) {
            warn(overrides.loc, "\"overrides\" must be an object");
            pins.invalid = true;
            return;
        }
        // Each entry pairs an object with the id of the rule it belongs to, 0 for the outermost. A
        // rule is stored before its object is queued, so a parent's id is lower than its
        // children's.
        std::vector<std::pair<const ast::Expr*, uint32_t>> pending;
        pending.emplace_back(&overrides, 0);
        while (!pending.empty()) {
            auto [object, parent] = pending.back();
            pending.pop_back();
            for (const ast::Property& p : object->as<ast::EObject>()->properties) {
                if (!p.key.is(ast::ExprTag::e_string))
                    continue;
                std::string key = text_of(p.key);
                // This key is read as the version of the enclosing rule when that rule is built,
                // so it is no rule of its own. At the top level it has no effect.
                if (key == ".")
                    continue;
                if (key.empty()) {
                    warn(p.key.loc, "Missing overridden package name");
                    continue;
                }
                OverrideRule rule;
                // Searching from 1 keeps the @ of a scope in the name: "@a/b@^2" splits into
                // "@a/b" and "^2", while "@a/b" has no range.
                if (const size_t at = key.find('@', 1); at != std::string::npos) {
                    rule.key_range = key.substr(at + 1);
                    key.resize(at);
                }
                rule.name = std::move(key);
                rule.parent = parent;
                // A plain value is the version itself. An object gives it under "." or not at all,
                // and the rule then has no spec but still carries its children.
                const ast::Expr* version = &p.value;
                if (p.value.is(ast::ExprTag::e_object))
                    version = member(p.value, ".");
                if (version != nullptr) {
                    if (!version->is(ast::ExprTag::e_string)) {
                        warn(version->loc, "Invalid override value for \"" + rule.name + "\"");
                        // A wrong "." value costs the rule just its version, since the object may
                        // still hold rules for dependencies. A plain value has nothing else to
                        // offer, so its rule is dropped.
                        if (!p.value.is(ast::ExprTag::e_object))
                            continue;
                    } else if (text_of(*version).starts_with("patch:")) {
                        warn(p.key.loc, "Kiv currently does not support patched package \"overrides\"");
                        // Here the whole rule goes, with everything nested in it, even when the
                        // value came from an object.
                        continue;
                    } else {
                        rule.spec = version_in_context(*version, "override");
                        // As above, a rule without a usable version survives only as the holder of
                        // nested rules.
                        if (!rule.spec && !p.value.is(ast::ExprTag::e_object))
                            continue;
                    }
                }
                // The id is the index the rule is about to get, so it is taken before the push.
                // Rules refer to each other by index because the growing vector may move its
                // elements.
                const uint32_t id = static_cast<uint32_t>(pins.rules.size());
                pins.rules[parent].children.push_back(id);
                pins.rules.push_back(std::move(rule));
                if (p.value.is(ast::ExprTag::e_object))
                    pending.emplace_back(&p.value, id);
            }
        }
    }

    // yarn's form, flat only: "**/name" is "name"; a path through other packages is not followed.
    void read_resolutions(const ast::Expr& resolutions, VersionPins& pins)
    {
        if (!resolutions.is(ast::ExprTag::e_object)) {
            warn(resolutions.loc, "\"resolutions\" must be an object with string values");
            return;
        }
        for (const ast::Property& p : resolutions.as<ast::EObject>()->properties) {
            if (!p.key.is(ast::ExprTag::e_string))
                continue;
            std::string key = text_of(p.key);
            if (key.starts_with("**/"))
                key.erase(0, 3);
            if (key.empty()) {
                warn(p.key.loc, "Missing resolution package name");
                continue;
            }
            if (!p.value.is(ast::ExprTag::e_string)) {
                warn(p.key.loc, "Expected string value for resolution \"" + key + "\"");
                continue;
            }
            // A scoped name holds one slash and a plain name none. So "@a/b" and "b" pass, "@a" is
            // reported as an invalid name, and "a/b" and "@a/b/c" count as paths through other
            // packages.
            const size_t slashes = static_cast<size_t>(std::count(key.begin(), key.end(), '/'));
            if (key.starts_with("@") && slashes == 0) {
                warn(p.key.loc, "Invalid package name \"" + key + "\"");
                continue;
            }
            if (slashes > (key.starts_with("@") ? 1u : 0u)) {
                warn(p.key.loc, "Kiv currently does not support nested \"resolutions\"");
                continue;
            }
            if (text_of(p.value).starts_with("patch:")) {
                warn(p.key.loc, "Kiv currently does not support patched package \"resolutions\"");
                continue;
            }
            std::optional<std::string> spec = version_in_context(p.value, "resolution");
            if (!spec)
                continue;
            // A later key of the same name replaces the earlier one.
            bool replaced = false;
            for (uint32_t child : pins.rules[0].children) {
                if (pins.rules[child].name == key) {
                    pins.rules[child].spec = std::move(spec);
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
            OverrideRule rule;
            rule.name = std::move(key);
            rule.spec = std::move(spec);
            rule.parent = 0;
            pins.rules[0].children.push_back(static_cast<uint32_t>(pins.rules.size()));
            pins.rules.push_back(std::move(rule));
        }
    }

    void read_catalog_entries(const ast::Expr& object, PinnedCatalog& catalog)
    {
        for (const ast::Property& p : object.as<ast::EObject>()->properties) {
            // An entry whose value is not a string is passed over without a message.
            if (!p.key.is(ast::ExprTag::e_string) || !p.value.is(ast::ExprTag::e_string))
                continue;
            const std::string name = text_of(p.key);
            const std::string raw = text_of(p.value);
            const std::string_view literal = skip_leading_blanks(raw);
            if (!readable_specifier(literal)) {
                error(p.value.loc, "Invalid dependency version");
                continue;
            }
            // Here the first entry stays, whereas in resolutions the last one wins. The table may
            // already hold entries from an earlier object, and the check covers those too.
            const bool duplicate = std::any_of(catalog.entries.begin(), catalog.entries.end(),
                [&](const PinnedVersion& entry) { return entry.name == name; });
            if (duplicate) {
                error(p.key.loc, "Duplicate catalog");
                continue;
            }
            catalog.entries.push_back({name, std::string(literal)});
        }
    }

    // Finds the catalog or adds an empty one. The reference leads into pins.catalogs, so it must
    // not be kept across another call, which may grow that vector.
    PinnedCatalog& catalog_named(VersionPins& pins, std::string_view name)
    {
        for (PinnedCatalog& catalog : pins.catalogs) {
            if (catalog.name == name)
                return catalog;
        }
        pins.catalogs.push_back({std::string(name), {}});
        return pins.catalogs.back();
    }

    // True when `object` holds "catalog" or "catalogs", whatever their values.
    bool read_catalogs(const ast::Expr& object, VersionPins& pins)
    {
        const ast::Expr* catalog = member(object, "catalog");
        const ast::Expr* catalogs = member(object, "catalogs");
        if (catalog != nullptr && catalog->is(ast::ExprTag::e_object) && !catalog->as<ast::EObject>()->properties.empty())
            read_catalog_entries(*catalog, catalog_named(pins, ""));
        if (catalogs != nullptr && catalogs->is(ast::ExprTag::e_object)) {
            for (const ast::Property& p : catalogs->as<ast::EObject>()->properties) {
                if (!p.key.is(ast::ExprTag::e_string))
                    continue;
                // The catalog is created before its value is looked at, so a name whose value is
                // not an object still leaves an empty catalog.
                PinnedCatalog& named = catalog_named(pins, text_of(p.key));
                if (p.value.is(ast::ExprTag::e_object))
                    read_catalog_entries(p.value, named);
            }
        }
        return catalog != nullptr || catalogs != nullptr;
    }

    // Overrides naming a catalog resolve through it; the flat rules become the lockfile's list.
    void finish(VersionPins& pins)
    {
        // Nested rules are resolved here as well, with their own package name as the key into the
        // catalog.
        for (OverrideRule& rule : pins.rules) {
            if (!rule.spec)
                continue;
            if (std::optional<std::string_view> catalog = catalog_reference(*rule.spec)) {
                const PinnedVersion* entry = pins.catalog_entry(*catalog, rule.name);
                // The catalog name is a view into the spec, so the lookup has to come before the
                // spec is overwritten. An unknown catalog or entry clears the spec without a
                // message. A literal that is found goes in as it stands and is not looked up
                // again.
                rule.spec = entry != nullptr ? std::optional<std::string>(entry->literal) : std::nullopt;
            }
        }
        // Counting from 1 leaves out the root rule.
        for (size_t i = 1; i < pins.rules.size(); i++) {
            const OverrideRule& rule = pins.rules[i];
            // The flat list holds just a name and a version, so a rule with a parent, children or
            // a key range cannot go in. It stays in the rule tree and sets the flag: "foo@^1" does
            // so, while plain "foo" moves on to the list.
            if (rule.parent != 0 || !rule.children.empty() || !rule.key_range.empty()) {
                pins.nested = true;
                continue;
            }
            if (!rule.spec)
                continue;
            // Two flat rules of the same name leave one entry, which holds the later text.
            auto same = std::find_if(pins.overrides.begin(), pins.overrides.end(),
                [&](const PinnedVersion& entry) { return entry.name == rule.name; });
            if (same != pins.overrides.end())
                same->literal = *rule.spec;
            else
                pins.overrides.push_back({rule.name, *rule.spec});
        }
        // Sorting keeps the lists from following the key order of the document.
        std::sort(pins.overrides.begin(), pins.overrides.end());
        for (PinnedCatalog& catalog : pins.catalogs)
            std::sort(catalog.entries.begin(), catalog.entries.end());
        std::sort(pins.catalogs.begin(), pins.catalogs.end(),
            [](const PinnedCatalog& a, const PinnedCatalog& b) { return a.name < b.name; });
    }

    const logger::Source& m_source;
    const IdealTree::RootDependencies& m_root;
    logger::Log* m_log;
    mi_heap_t* m_heap;
};

} // namespace

// Gives null when the catalog or the package in it is unknown. The pointer leads into these pins'
// own tables, so it is good only while they stay unchanged.
const PinnedVersion* VersionPins::catalog_entry(std::string_view catalog, std::string_view name) const
{
    // "catalog:default" names the default catalog, as pnpm reads it, unless a catalog is called so.
    if (catalog == "default"
        && std::none_of(catalogs.begin(), catalogs.end(), [](const PinnedCatalog& table) { return table.name == "default"; }))
        catalog = {};
    for (const PinnedCatalog& table : catalogs) {
        if (table.name != catalog)
            continue;
        for (const PinnedVersion& entry : table.entries) {
            if (entry.name == name)
                return &entry;
        }
    }
    return nullptr;
}

// Replaces what the project held before. Only the flat overrides are carried over; the rule tree
// stays in the pins, and their nested flag tells that there is more than the project shows.
void record_version_pins(const VersionPins& pins, PlacedProject& project)
{
    project.overrides.clear();
    for (const PinnedVersion& pin : pins.overrides)
        project.overrides.push_back({pin.name, pin.literal, 0});
    project.catalogs.clear();
    for (const PinnedCatalog& catalog : pins.catalogs) {
        PlacedCatalog& placed = project.catalogs.emplace_back();
        placed.name = catalog.name;
        for (const PinnedVersion& entry : catalog.entries)
            placed.entries.push_back({entry.name, entry.literal, 0});
    }
}

// Gives the catalog name as a view into the spec, which must outlive it. "catalog: react18 " gives
// "react18" and "catalog:" alone an empty name, whereas no value means that the spec is not a
// catalog reference.
std::optional<std::string_view> catalog_reference(std::string_view spec)
{
    if (!spec.starts_with("catalog:"))
        return std::nullopt;
    std::string_view name = spec.substr(8);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    return name;
}

VersionPins read_version_pins(const logger::Source& source, const IdealTree::RootDependencies& root, logger::Log* log)
{
    VersionPins pins;
    // The root rule is there even if the document does not parse, so callers can start from rule 0
    // in either case.
    pins.rules.resize(1);
    // Parse errors stay in this local log and do not reach the caller's. The caller then gets pins
    // without entries.
    logger::Log parse_log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        // The document and the reader use the arena's heap, so the inner block ends their lives
        // before the arena is left and torn down.
        mi_heap_t* heap = arena.heap();
        auto document = JSONParser::parse_json(source, parse_log, heap);
        if (document && !parse_log.has_errors()) {
            PinsReader reader(source, root, log, heap);
            reader.read(*document, pins);
        }
    }
    arena.exit();
    arena.deinit();
    return pins;
}

std::optional<VersionPins> read_version_pins_at(const std::string& path)
{
    // Text that cannot be read gives no value, while text that does not parse gives pins without
    // entries.
    Maybe<std::string> text = read_package_json_text(path);
    if (!text)
        return std::nullopt;
    std::vector<PlacedDependency> groups;
    IdealTree::RootDependencies root;
    if (read_package_json_groups(*text, nullptr, groups)) {
        // The groups are merged into one, which is enough here because root_spec searches them all
        // and just needs the names. If they cannot be read, the list stays empty and "$name"
        // values find nothing.
        for (PlacedDependency& dependency : groups)
            root.dependencies.emplace_back(std::move(dependency.name), std::move(dependency.literal));
    }
    const logger::Source source(path, "file", *text);
    // With the null log, warnings and errors about single entries are dropped.
    return read_version_pins(source, root, nullptr);
}

} // namespace kiv::install
