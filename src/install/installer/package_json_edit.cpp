#include "install/installer/package_json_edit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/json_parser.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

constexpr std::string_view groups[] = {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"};

struct Group {
    std::string name;
    // The byte range of its object value in the text.
    size_t begin = 0;
    size_t end = 0;
    std::vector<std::pair<std::string, std::string>> entries;
};

struct Layout {
    std::vector<Group> groups;
    // The root object's closing brace, and whether it has any property.
    size_t root_close = 0;
    bool root_empty = true;
};

// The index of the "}" that closes the object opening at `begin` (the JSON parser keeps no end).
size_t object_end(std::string_view text, size_t begin)
{
    int depth = 0;
    for (size_t i = begin; i < text.size(); i++) {
        const char c = text[i];
        if (c == '"') {
            for (i++; i < text.size() && text[i] != '"'; i++) {
                if (text[i] == '\\')
                    i++;
            }
        } else if (c == '{' || c == '[') {
            depth++;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i;
        }
    }
    return text.size();
}

std::expected<Layout, std::string> read_layout(std::string_view text, std::string_view path)
{
    Layout layout;
    const logger::Source source(std::string(path), "file", text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    std::optional<std::string> problem;
    {
        mi_heap_t* heap = arena.heap();
        auto document = JSONParser::parse_json(source, log, heap);
        if (!document || log.has_errors() || !document->is(ast::ExprTag::e_object)) {
            problem = std::string(path) + " is not a JSON object";
        } else {
            const ast::EObject& root = *document->as<ast::EObject>();
            layout.root_close = object_end(text, static_cast<size_t>(std::max<int32_t>(document->loc, 0)));
            if (layout.root_close >= text.size())
                problem = std::string(path) + " is not a JSON object";
            layout.root_empty = root.properties.len == 0;
            for (const ast::Property& p : root.properties) {
                if (!p.key.is(ast::ExprTag::e_string) || !p.value.is(ast::ExprTag::e_object))
                    continue;
                const std::string_view key = p.key.as<ast::EString>()->slice(heap);
                if (std::find(std::begin(groups), std::end(groups), key) == std::end(groups))
                    continue;
                Group group;
                group.name = std::string(key);
                const ast::EObject& object = *p.value.as<ast::EObject>();
                group.begin = static_cast<size_t>(p.value.loc);
                group.end = object_end(text, group.begin) + 1;
                for (const ast::Property& entry : object.properties) {
                    if (entry.key.is(ast::ExprTag::e_string) && entry.value.is(ast::ExprTag::e_string))
                        group.entries.emplace_back(std::string(entry.key.as<ast::EString>()->slice(heap)),
                            std::string(entry.value.as<ast::EString>()->slice(heap)));
                }
                layout.groups.push_back(std::move(group));
            }
        }
    }
    arena.exit();
    arena.deinit();
    if (problem)
        return std::unexpected(*problem);
    return layout;
}


void append_quoted(std::string& out, std::string_view value)
{
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

std::string object_text(std::vector<std::pair<std::string, std::string>> entries, const std::string& indent)
{
    std::sort(entries.begin(), entries.end());
    if (entries.empty())
        return "{}";
    std::string out = "{\n";
    for (size_t i = 0; i < entries.size(); i++) {
        out += indent;
        out += indent;
        append_quoted(out, entries[i].first);
        out += ": ";
        append_quoted(out, entries[i].second);
        out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    out += indent;
    out += '}';
    return out;
}

// `text` with each changed group's object replaced, from the last to the first so that the
// earlier ranges stay valid.
std::string apply(std::string_view text, std::vector<Group> changed, const std::string& indent)
{
    std::sort(changed.begin(), changed.end(), [](const Group& a, const Group& b) { return a.begin > b.begin; });
    std::string out(text);
    for (Group& group : changed)
        out.replace(group.begin, group.end - group.begin, object_text(std::move(group.entries), indent));
    return out;
}

// The end (one past) of the JSON value starting at `begin`.
size_t value_end(std::string_view text, size_t begin)
{
    if (begin >= text.size())
        return text.size();
    if (text[begin] == '{' || text[begin] == '[')
        return std::min(object_end(text, begin) + 1, text.size());
    if (text[begin] == '"') {
        for (size_t i = begin + 1; i < text.size(); i++) {
            if (text[i] == '\\')
                i++;
            else if (text[i] == '"')
                return i + 1;
        }
        return text.size();
    }
    size_t i = begin;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != ' ' && text[i] != '\n' && text[i] != '\r'
        && text[i] != '\t')
        i++;
    return i;
}

} // namespace

namespace {

// Where a member lies: its key's first byte, its value's range, and the object's braces.
struct MemberPlace {
    std::optional<size_t> key_begin, value_begin, value_end;
    size_t object_open = 0, object_close = 0;
    bool object_empty = true;
    bool found_object = false;
};

MemberPlace find_member(std::string_view text, std::string_view path, std::string_view parent, std::string_view key)
{
    MemberPlace place;
    const logger::Source source(std::string(path), "file", text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        auto document = JSONParser::parse_json(source, log, arena.heap());
        const ast::Expr* object = document && !log.has_errors() && document->is(ast::ExprTag::e_object) ? &*document : nullptr;
        if (object != nullptr && !parent.empty()) {
            const ast::Expr* inner = nullptr;
            for (const ast::Property& p : object->as<ast::EObject>()->properties) {
                if (p.key.is(ast::ExprTag::e_string) && p.key.as<ast::EString>()->slice(arena.heap()) == parent && p.value.is(ast::ExprTag::e_object))
                    inner = &p.value;
            }
            object = inner;
        }
        if (object != nullptr) {
            place.found_object = true;
            place.object_open = static_cast<size_t>(std::max<int32_t>(object->loc, 0));
            place.object_close = object_end(text, place.object_open);
            place.object_empty = object->as<ast::EObject>()->properties.len == 0;
            for (const ast::Property& p : object->as<ast::EObject>()->properties) {
                if (p.key.is(ast::ExprTag::e_string) && p.key.as<ast::EString>()->slice(arena.heap()) == key) {
                    place.key_begin = static_cast<size_t>(p.key.loc);
                    place.value_begin = static_cast<size_t>(p.value.loc);
                    place.value_end = value_end(text, *place.value_begin);
                }
            }
        }
    }
    arena.exit();
    arena.deinit();
    return place;
}

} // namespace

std::expected<std::string, std::string> set_json_member(std::string_view text, std::string_view path, std::string_view parent,
    std::string_view key, std::string_view json_value)
{
    const MemberPlace place = find_member(text, path, parent, key);
    if (!place.found_object)
        return std::unexpected(std::string(path) + " is not a JSON object");
    std::string out(text);
    if (place.value_begin) {
        out.replace(*place.value_begin, *place.value_end - *place.value_begin, json_value);
        return out;
    }
    // A new member goes last in its object.
    size_t last = place.object_close;
    while (last > 0 && (out[last - 1] == ' ' || out[last - 1] == '\t' || out[last - 1] == '\n' || out[last - 1] == '\r'))
        last--;
    const std::string indent = json_indentation_of(text);
    std::string inserted = place.object_empty ? "\n" : ",\n";
    inserted += parent.empty() ? indent : indent + indent;
    append_quoted(inserted, key);
    inserted += ": ";
    inserted += json_value;
    inserted += '\n';
    if (!parent.empty())
        inserted += indent;
    out.replace(last, place.object_close - last, inserted);
    return out;
}

std::expected<std::string, std::string> set_package_member(std::string_view text, std::string_view path, std::string_view key,
    std::string_view json_value)
{
    return set_json_member(text, path, {}, key, json_value);
}

std::expected<std::string, std::string> remove_json_member(std::string_view text, std::string_view path, std::string_view parent,
    std::string_view key)
{
    const MemberPlace place = find_member(text, path, parent, key);
    if (!place.found_object)
        return std::unexpected(std::string(path) + " is not a JSON object");
    if (!place.key_begin)
        return std::string(text);
    // The member with the comma after it, or else the comma before it.
    size_t begin = *place.key_begin;
    size_t end = *place.value_end;
    size_t after = end;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
        after++;
    if (after < text.size() && text[after] == ',') {
        end = after + 1;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r'))
            end++;
    } else {
        size_t before = begin;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n' || text[before - 1] == '\r'))
            before--;
        if (before > 0 && text[before - 1] == ',')
            begin = before - 1;
    }
    std::string out(text);
    out.erase(begin, end - begin);
    return out;
}

std::expected<std::string, std::string> set_package_dependency(std::string_view text, std::string_view path,
    std::string_view group, std::string_view name, std::string_view spec)
{
    auto layout = read_layout(text, path);
    if (!layout)
        return std::unexpected(layout.error());
    const std::string indent = json_indentation_of(text);
    std::vector<Group> changed;
    bool placed = false;
    for (Group& existing : layout->groups) {
        auto at = std::find_if(existing.entries.begin(), existing.entries.end(), [&](const auto& entry) { return entry.first == name; });
        if (existing.name == group) {
            if (at != existing.entries.end())
                at->second = std::string(spec);
            else
                existing.entries.emplace_back(std::string(name), std::string(spec));
            placed = true;
        } else if (at != existing.entries.end()) {
            existing.entries.erase(at);
        } else {
            continue;
        }
        changed.push_back(std::move(existing));
    }
    std::string out = apply(text, std::move(changed), indent);
    if (placed)
        return out;
    // A new group goes last in the root object, after its last property.
    size_t close = layout->root_close + (out.size() - text.size());
    size_t last = close;
    while (last > 0 && (out[last - 1] == ' ' || out[last - 1] == '\t' || out[last - 1] == '\n' || out[last - 1] == '\r'))
        last--;
    std::string inserted = layout->root_empty ? "\n" : ",\n";
    inserted += indent;
    append_quoted(inserted, group);
    inserted += ": ";
    inserted += object_text({{std::string(name), std::string(spec)}}, indent);
    inserted += '\n';
    out.replace(last, close - last, inserted);
    return out;
}

std::expected<std::string, std::string> remove_package_dependency(std::string_view text, std::string_view path,
    std::string_view name)
{
    auto layout = read_layout(text, path);
    if (!layout)
        return std::unexpected(layout.error());
    std::vector<Group> changed;
    for (Group& existing : layout->groups) {
        auto at = std::find_if(existing.entries.begin(), existing.entries.end(), [&](const auto& entry) { return entry.first == name; });
        if (at == existing.entries.end())
            continue;
        existing.entries.erase(at);
        changed.push_back(std::move(existing));
    }
    if (changed.empty())
        return std::unexpected("\"" + std::string(name) + "\" is not a dependency in " + std::string(path));
    return apply(text, std::move(changed), json_indentation_of(text));
}

std::expected<std::vector<DeclaredDependency>, std::string> declared_dependencies(std::string_view text, std::string_view path)
{
    std::expected<Layout, std::string> layout = read_layout(text, path);
    if (!layout)
        return std::unexpected(layout.error());
    std::vector<DeclaredDependency> out;
    for (const Group& group : layout->groups) {
        for (const auto& [name, range] : group.entries)
            out.push_back({group.name, name, range});
    }
    return out;
}

std::string json_string_literal(std::string_view text)
{
    std::string out;
    append_quoted(out, text);
    return out;
}

std::string range_with_new_version(std::string_view old_range, std::string_view version)
{
    if (old_range.size() <= 1)
        return std::string(version);
    std::string alias;
    if (old_range.starts_with("npm:")) {
        const size_t at = old_range.rfind('@');
        if (at == std::string_view::npos || at <= 4)
            return std::string(version);
        alias = std::string(old_range.substr(0, at + 1));
        old_range.remove_prefix(at + 1);
    }
    std::string_view operator_text;
    if (old_range.starts_with("<=") || old_range.starts_with(">="))
        operator_text = old_range.substr(0, 2);
    else if (!old_range.empty() && std::string_view("^~<>=").find(old_range[0]) != std::string_view::npos)
        operator_text = old_range.substr(0, 1);
    return alias + std::string(operator_text) + std::string(version);
}

std::optional<std::string> json_member_text(std::string_view text, std::string_view path, std::span<const std::string_view> keys)
{
    std::string current(text);
    for (std::string_view key : keys) {
        const MemberPlace place = find_member(current, path, {}, key);
        if (!place.found_object || !place.value_begin)
            return std::nullopt;
        current = current.substr(*place.value_begin, *place.value_end - *place.value_begin);
    }
    return current;
}

std::expected<std::string, std::string> set_json_path(std::string_view text, std::string_view path,
    std::span<const std::string_view> keys, std::string_view json_value)
{
    if (keys.empty())
        return std::string(json_value);
    if (keys.size() == 1)
        return set_json_member(text, path, {}, keys[0], json_value);
    const std::string inner = json_member_text(text, path, keys.first(1)).value_or("{}");
    auto edited = set_json_path(inner, path, keys.subspan(1), json_value);
    if (!edited)
        return edited;
    return set_json_member(text, path, {}, keys[0], *edited);
}

// The indentation of the root object's first property ("  " when there is none).
std::string json_indentation_of(std::string_view text)
{
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return "  ";
    size_t end = newline + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        end++;
    return end > newline + 1 ? std::string(text.substr(newline + 1, end - newline - 1)) : std::string("  ");
}

} // namespace kiv::install
