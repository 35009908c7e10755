/*
 * Carries pnpm's settings over into the text of a package.json. A JSON or YAML source is first
 * copied into a tree of Value, which does not depend on the parsed document, and Editor then
 * writes parts of that tree back as indented JSON, each edit working on the text the previous one
 * left. move_pnpm_settings takes the package.json section before the YAML, so for an override that
 * both name the YAML's value is written last. with_pnpm_workspace adds a single "workspaces"
 * member instead, and read_package_json_text applies it to the text it has just read, without
 * writing to disk.
 */
#include "install/lockfile/pnpm_settings.h"

#include <cstdio>
#include <fcntl.h>
#include <vector>

#include "install/installer/package_json_edit.h"
#include "install/lockfile/expr_access.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// A value read from JSON or YAML, kept long enough to be written into package.json.
struct Value {
    // Tells which field holds the content: scalar, items or members; the other two stay empty.
    enum class Kind : uint8_t { scalar, array, object };
    Kind kind = Kind::scalar;
    // The JSON text of a scalar.
    std::string scalar;
    // A vector keeps the members in source order, which is also the order they are written in.
    std::vector<std::pair<std::string, Value>> members;
    std::vector<Value> items;
};

// Copies an expression recursively, with every string owned by the result, so the tree can be used
// after the document is gone.
Value value_of(const ast::Expr& e, const ExprAccess& access)
{
    Value value;
    if (ExprAccess::is_object(e)) {
        value.kind = Value::Kind::object;
        for (const ast::Property& p : ExprAccess::members(e)) {
            if (ExprAccess::is_string(p.key) && !p.value.is_absent())
                value.members.emplace_back(access.string(p.key), value_of(p.value, access));
        }
    } else if (ExprAccess::is_array(e)) {
        value.kind = Value::Kind::array;
        for (const ast::Expr& item : ExprAccess::items(e))
            value.items.push_back(value_of(item, access));
    } else if (ExprAccess::is_string(e)) {
        // Strings are stored already quoted and escaped, so write_json can append any scalar
        // unchanged, and a leading quote tells a text from true, false and null.
        value.scalar = json_string_literal(access.string(e));
    } else if (e.is(ast::ExprTag::e_number)) {
        // Versions and paths are texts in package.json: a YAML "2" is the text "2".
        char text[64];
        std::snprintf(text, sizeof(text), "%.17g", e.number_value());
        value.scalar = json_string_literal(text);
    } else if (e.is(ast::ExprTag::e_boolean)) {
        value.scalar = e.boolean_value() ? "true" : "false";
    } else {
        value.scalar = "null";
    }
    return value;
}

// `level` is the depth of the line the value starts on, not of its contents. With a two-space
// indent and level 1, the items of an array get four spaces and the closing bracket gets two. The
// first line is not indented here, because the value follows its key or an indent already written.
void write_json(const Value& value, const std::string& indent, size_t level, std::string& out)
{
    auto line_start = [&](size_t depth) {
        out += '\n';
        for (size_t i = 0; i < depth; i++)
            out += indent;
    };
    switch (value.kind) {
    case Value::Kind::scalar:
        out += value.scalar;
        return;
    case Value::Kind::array:
        // Without this case an empty array would be spread over two lines.
        if (value.items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < value.items.size(); i++) {
            if (i > 0)
                out += ',';
            line_start(level + 1);
            write_json(value.items[i], indent, level + 1, out);
        }
        line_start(level);
        out += ']';
        return;
    case Value::Kind::object:
        if (value.members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < value.members.size(); i++) {
            if (i > 0)
                out += ',';
            line_start(level + 1);
            out += json_string_literal(value.members[i].first);
            out += ": ";
            write_json(value.members[i].second, indent, level + 1, out);
        }
        line_start(level);
        out += '}';
        return;
    }
}

// The members of a document's root that matter here, read once per edit.
std::optional<Value> parse(std::string_view text, std::string_view path, DocumentSyntax syntax)
{
    // Parse messages end with this local log; callers learn only that there is no value.
    logger::Log log;
    std::optional<Value> root;
    // The copy is made inside the callback, while the document is at hand. A null document or a
    // root that is no object leaves the result empty.
    with_document(text, path, syntax, log, [&](const ast::Expr* document, const ExprAccess& access) {
        if (document != nullptr && ExprAccess::is_object(*document))
            root = value_of(*document, access);
    });
    return root;
}

// The pointer leads into `object`, so it is valid only while that value lives and its members are
// not changed. The first match wins if a key is repeated.
const Value* member(const Value& object, std::string_view key)
{
    if (object.kind != Value::Kind::object)
        return nullptr;
    for (const auto& [name, value] : object.members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

const Value* object_member_of(const Value& object, std::string_view key)
{
    const Value* found = member(object, key);
    return found != nullptr && found->kind == Value::Kind::object ? found : nullptr;
}

// The texts of pnpm-workspace.yaml's "packages" list; other items are no patterns.
Value package_patterns(const Value& workspace)
{
    // Without a list the result is an empty array, the same as for a list with no texts, so
    // callers that need the difference look at "packages" themselves.
    Value packages;
    packages.kind = Value::Kind::array;
    const Value* listed = member(workspace, "packages");
    if (listed != nullptr && listed->kind == Value::Kind::array) {
        for (const Value& item : listed->items) {
            // Numbers pass too, since value_of has turned them into quoted text; true, false, null
            // and nested values are left out.
            if (item.kind == Value::Kind::scalar && item.scalar.starts_with('"'))
                packages.items.push_back(item);
        }
    }
    return packages;
}

// Holds the package.json text between edits. An edit that fails leaves `text` and `changed` as
// they were.
class Editor {
public:
    // The indentation is measured once, on the text as it came in, so all inserted values follow
    // the file's own style.
    explicit Editor(std::string_view text) : text(text), indent(json_indentation_of(text)) {}

    // Parses the current text on each call, so the result includes the edits made so far.
    std::optional<Value> root() const { return parse(text, "package.json", DocumentSyntax::json); }

    // Merges `source` into the root's object `key` (a same key takes the new value), or makes it
    // the root's `key`; false when the root's `key` is there but no object, which takes nothing.
    bool move_into(std::string_view key, const Value& source)
    {
        const std::optional<Value> current = root();
        const Value* there = current ? member(*current, key) : nullptr;
        if (there != nullptr && there->kind != Value::Kind::object)
            return false;
        if (there == nullptr)
            return set({}, key, source, 1);
        // Setting members one by one keeps those that `source` lacks: {"a": "1", "c": "1"} merged
        // with {"a": "2"} gives "a" the value "2" and leaves "c" alone.
        for (const auto& [name, value] : source.members) {
            if (!set(key, name, value, 2))
                return false;
        }
        return true;
    }

    // An empty `parent` means the root object. `level` has to match the place: 1 for a member of
    // the root, 2 for a member of an object in the root.
    bool set(std::string_view parent, std::string_view key, const Value& value, size_t level)
    {
        std::string json;
        write_json(value, indent, level, json);
        auto edited = set_json_member(text, "package.json", parent, key, json);
        if (!edited)
            return false;
        // Compared before `text` is replaced. Setting a member to what it already holds succeeds
        // without counting as a change.
        changed = changed || *edited != text;
        text = std::move(*edited);
        return true;
    }

    bool remove(std::string_view parent, std::string_view key)
    {
        auto edited = remove_json_member(text, "package.json", parent, key);
        if (!edited)
            return false;
        text = std::move(*edited);
        changed = true;
        return true;
    }

    std::string text;
    std::string indent;
    bool changed = false;
};

} // namespace

std::optional<std::string> move_pnpm_settings(std::string_view package_json, std::optional<std::string_view> workspace_yaml,
    const std::unordered_map<std::string, std::string>& patch_versions)
{
    Editor editor(package_json);
    // The pointers used below lead into this tree, which stays untouched while the editor rewrites
    // its own text.
    const std::optional<Value> original = editor.root();
    if (!original)
        return std::nullopt;

    // The "pnpm" section: what moves leaves it, and an emptied section goes.
    if (const Value* pnpm = member(*original, "pnpm"); pnpm != nullptr && pnpm->kind == Value::Kind::object) {
        std::vector<std::string_view> moved;
        for (std::string_view key : {std::string_view("overrides"), std::string_view("patchedDependencies")}) {
            const Value* setting = member(*pnpm, key);
            // A key counts as moved only if move_into succeeded, so a setting that found no place
            // stays in "pnpm".
            if (setting != nullptr && setting->kind == Value::Kind::object && editor.move_into(key, *setting))
                moved.push_back(key);
        }
        if (!moved.empty()) {
            // If "pnpm" holds just the two settings and both moved, 2 equals 2 and the whole
            // section goes. With a third member, 2 differs from 3 and only the moved keys are
            // taken out.
            if (moved.size() == pnpm->members.size()) {
                editor.remove({}, "pnpm");
            } else {
                for (std::string_view key : moved)
                    editor.remove("pnpm", key);
            }
        }
    }

    std::optional<Value> workspace;
    if (workspace_yaml)
        workspace = parse(*workspace_yaml, "pnpm-workspace.yaml", DocumentSyntax::yaml);
    if (workspace) {
        auto object_member = [&](std::string_view key) { return object_member_of(*workspace, key); };
        const Value* listed = member(*workspace, "packages");
        const Value packages = package_patterns(*workspace);
        const Value* catalog = object_member("catalog");
        const Value* catalogs = object_member("catalogs");
        // With no catalogs to store, the plain array form of "workspaces" is enough; it replaces
        // whatever was there.
        if (listed != nullptr && listed->kind == Value::Kind::array && catalog == nullptr && catalogs == nullptr) {
            editor.set({}, "workspaces", packages, 1);
        } else if (catalog != nullptr || catalogs != nullptr) {
            const std::optional<Value> current = editor.root();
            const Value* workspaces = current ? member(*current, "workspaces") : nullptr;
            // An existing object is edited member by member, so its other members survive.
            if (workspaces != nullptr && workspaces->kind == Value::Kind::object) {
                if (!packages.items.empty())
                    editor.set("workspaces", "packages", packages, 2);
                if (catalog != nullptr)
                    editor.set("workspaces", "catalog", *catalog, 2);
                if (catalogs != nullptr)
                    editor.set("workspaces", "catalogs", *catalogs, 2);
            } else {
                // Catalogs need the object form, so it is built whole here when there is no object
                // to add to.
                Value made;
                made.kind = Value::Kind::object;
                if (!packages.items.empty())
                    made.members.emplace_back("packages", packages);
                if (catalog != nullptr)
                    made.members.emplace_back("catalog", *catalog);
                if (catalogs != nullptr)
                    made.members.emplace_back("catalogs", *catalogs);
                editor.set({}, "workspaces", made, 1);
            }
        }
        if (const Value* overrides = object_member("overrides"))
            editor.move_into("overrides", *overrides);
        if (const Value* patched = object_member("patchedDependencies")) {
            // Copied because the keys are rewritten before the merge.
            Value keyed = *patched;
            for (auto& [key, path] : keyed.members) {
                if (auto version = patch_versions.find(key); version != patch_versions.end())
                    key += "@" + version->second;
            }
            editor.move_into("patchedDependencies", keyed);
        }
    }
    if (!editor.changed)
        return std::nullopt;
    return std::move(editor.text);
}

std::optional<std::string> with_pnpm_workspace(std::string_view package_json, std::string_view workspace_yaml)
{
    const std::optional<Value> workspace = parse(workspace_yaml, "pnpm-workspace.yaml", DocumentSyntax::yaml);
    if (!workspace)
        return std::nullopt;
    Editor editor(package_json);
    const std::optional<Value> original = editor.root();
    // Any "workspaces" member counts as a declaration, whatever its kind, and the YAML is then
    // ignored.
    if (!original || member(*original, "workspaces") != nullptr)
        return std::nullopt;
    Value made;
    made.kind = Value::Kind::object;
    const Value* listed = member(*workspace, "packages");
    // A list is passed on even if no pattern is left in it, so an empty "packages" still declares
    // a workspace.
    if (listed != nullptr && listed->kind == Value::Kind::array)
        made.members.emplace_back("packages", package_patterns(*workspace));
    for (std::string_view key : {std::string_view("catalog"), std::string_view("catalogs")}) {
        if (const Value* found = object_member_of(*workspace, key))
            made.members.emplace_back(std::string(key), *found);
    }
    if (made.members.empty() || !editor.set({}, "workspaces", made, 1))
        return std::nullopt;
    return std::move(editor.text);
}

Maybe<std::string> read_package_json_text(std::string_view path)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Published packages sometimes ship their monorepo's pnpm-workspace.yaml; only a project's counts.
    if (!text || name != "package.json" || path.find("/node_modules/") != std::string_view::npos
        || path.starts_with("node_modules/"))
        return text;
    // The slash is kept, so "app/package.json" leads to "app/pnpm-workspace.yaml"; a bare
    // "package.json" leads to the file in the current directory.
    std::string yaml_path = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    yaml_path += "pnpm-workspace.yaml";
    Maybe<std::string> yaml = sys::read_file_at(AT_FDCWD, yaml_path);
    // Any failure to read the YAML, not just a missing file, falls back to the plain package.json
    // text.
    if (!yaml)
        return text;
    if (std::optional<std::string> declared = with_pnpm_workspace(*text, *yaml))
        return std::move(*declared);
    return text;
}

} // namespace kiv::install
