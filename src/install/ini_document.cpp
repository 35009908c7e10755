/*
 * Turns INI text into a JsonValue tree in one pass over its lines. A section header moves a
 * pointer to the object that the following lines fill, making objects on the way down; any other
 * line is split at its first "=", both halves go through the same decoder, and the result is
 * stored in that object. Environment references are expanded after quotes, escapes and comments
 * are dealt with, so a ";" brought in by a variable does not start a comment. There is no error
 * result: a line is stored or skipped.
 */
#include "install/ini_document.h"

#include <string>
#include <vector>

namespace kiv::install {

namespace {

// Strips "\r" as well, so lines ending in CRLF read like those ending in LF. The result is a view
// into the argument's characters, not a copy.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A key, a value or a section name as written: quoted ones are JSON (a single-quoted text with its
// quotes taken off first; it stays as written when it is no JSON); others end at an unescaped ";"
// or "#", and "\;", "\#" and "\\" stand for the character.
JsonValue decode_part(std::string_view raw, const EnvLookup& env)
{
    std::string_view text = trim(raw);
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    if (quoted) {
        const std::string_view inner = text.front() == '\'' ? text.substr(1, text.size() - 2) : text;
        JsonParse parsed = parse_json_value(inner);
        // The JSON need not be a string: '[1,2]' in single quotes gives an array. Only a string
        // result has its environment references expanded.
        if (parsed.value) {
            if (parsed.value->kind == JsonValue::Kind::string)
                parsed.value->text = expand_env_references(parsed.value->text, env);
            return std::move(*parsed.value);
        }
        // By now 'abc' has lost its quotes and gives abc, while a double-quoted text that is no
        // JSON keeps them.
        return json_string(expand_env_references(inner, env));
    }
    std::string out;
    bool escaped = false;
    for (char c : text) {
        if (escaped) {
            // Before any other character the backslash stays: "a\;b" gives "a;b", but "a\.b" is
            // unchanged, and section_path needs that backslash to tell a literal dot from a
            // separator.
            if (c != '\\' && c != ';' && c != '#')
                out += '\\';
            out += c;
            escaped = false;
        } else if (c == ';' || c == '#') {
            break;
        } else if (c == '\\') {
            escaped = true;
        } else {
            out += c;
        }
    }
    if (escaped)
        out += '\\';
    // Trimmed again because cutting a comment leaves the space before it: "a ; note" has "a " in
    // out here.
    return json_string(expand_env_references(trim(out), env));
}

// The text of a decoded key or section name.
std::string name_of(const JsonValue& value)
{
    // A quoted key can decode to something other than a string: '1' in single quotes parses as a
    // number and is printed back to text by the default case.
    switch (value.kind) {
    case JsonValue::Kind::string: return value.text;
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return value.boolean ? "true" : "false";
    default: return print_json_value(value, "");
    }
}

// Finds the member or appends an empty object under that key. A found member is returned whatever
// its kind, so the caller has to check it, and the reference should not be held across a later
// append to the same object.
JsonValue& object_member(JsonValue& object, const std::string& key)
{
    if (JsonValue* found = object.member(key))
        return *found;
    JsonValue fresh;
    fresh.kind = JsonValue::Kind::object;
    object.members.emplace_back(key, std::move(fresh));
    return object.members.back().second;
}

// "a.b.c" into its parts; "\." is a dot inside a part.
std::vector<std::string> section_path(std::string_view name)
{
    // Starting with one empty part means the result is never empty. "a\.b.c" gives "a.b" and "c";
    // "a..b" gives an empty part in the middle.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '.') {
            parts.back() += '.';
            i++;
        } else if (name[i] == '.') {
            parts.emplace_back();
        } else {
            parts.back() += name[i];
        }
    }
    return parts;
}

} // namespace

JsonValue parse_ini(std::string_view text, const EnvLookup& env)
{
    JsonValue root;
    root.kind = JsonValue::Kind::object;
    // The object lines go into: the top, or the current section's; none while a section that may
    // not be one ("__proto__") is being skipped.
    JsonValue* target = &root;
    size_t start = 0;
    // The last line sets start to size + 1, which ends the loop. After a final newline start
    // equals size, which substr still accepts, and one empty line is read and skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // The two tests need different characters, so the line has at least two and size() - 2
        // cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = name_of(decode_part(line.substr(1, line.size() - 2), env));
            // Cleared first, so that a refused name drops its lines instead of adding them to the
            // previous section.
            target = nullptr;
            if (name == "__proto__")
                continue;
            // Each dotted part is one level; a part that names no object yet gets one.
            JsonValue* at = &root;
            for (const std::string& part : section_path(name)) {
                if (part == "__proto__") {
                    at = nullptr;
                    break;
                }
                JsonValue& next = object_member(*at, part);
                // A plain value under this name gives way: after "a = 1", the header "[a.b]"
                // replaces it with an object that holds b.
                if (next.kind != JsonValue::Kind::object) {
                    next = JsonValue();
                    next.kind = JsonValue::Kind::object;
                }
                at = &next;
            }
            target = at;
            continue;
        }
        if (!target)
            continue;
        const size_t equals = line.find('=');
        std::string key = name_of(decode_part(equals == std::string_view::npos ? line : line.substr(0, equals), env));
        JsonValue value;
        if (equals == std::string_view::npos) {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = true;
        } else {
            value = decode_part(line.substr(equals + 1), env);
            // Compared after decoding, so a quoted "true" becomes the boolean as well.
            if (value.kind == JsonValue::Kind::string && (value.text == "true" || value.text == "false")) {
                value.kind = JsonValue::Kind::boolean;
                value.boolean = value.text == "true";
                value.text.clear();
            } else if (value.kind == JsonValue::Kind::string && value.text == "null") {
                value = JsonValue();
            }
        }
        const bool is_array = key.size() > 2 && key.ends_with("[]");
        if (is_array)
            key.resize(key.size() - 2);
        // Tested after the suffix is cut, so "__proto__[]" is skipped too.
        if (key.empty() || key == "__proto__")
            continue;
        JsonValue* existing = target->member(key);
        if (is_array) {
            if (!existing) {
                JsonValue list;
                list.kind = JsonValue::Kind::array;
                target->members.emplace_back(key, std::move(list));
                existing = &target->members.back().second;
            } else if (existing->kind != JsonValue::Kind::array) {
                // The old value becomes the first item: "a = 1" then "a[] = 2" gives a list of "1"
                // and "2".
                JsonValue list;
                list.kind = JsonValue::Kind::array;
                list.items.push_back(std::move(*existing));
                *existing = std::move(list);
            }
        }
        // Once a key holds an array, a plain "a = 3" appends to it as well; otherwise the last
        // value wins.
        if (existing && existing->kind == JsonValue::Kind::array)
            existing->items.push_back(std::move(value));
        else if (existing)
            *existing = std::move(value);
        else
            target->members.emplace_back(std::move(key), std::move(value));
    }
    return root;
}

} // namespace kiv::install
