/*
 * Reads JSON or JSON with comments into values that own their text, prints them back, and reads,
 * sets or deletes a value by a path such as "a.b[0]". Parsing runs the shared parser in a
 * temporary arena and copies its tree out before the arena is released. Objects are lists of pairs
 * and not hash maps, which keeps the order of keys through parsing, editing and printing. Paths
 * are split into steps once, and the get, set and delete functions walk those steps from the root.
 */
#include "install/json_document.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "formats/json_parser.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

// A linear search that returns a pointer into members, or null when the key is absent. Adding or
// erasing members can leave that pointer dangling.
JsonValue* JsonValue::member(std::string_view key)
{
    for (auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// The cast is harmless because the other overload only searches; the result is const again for the
// caller.
const JsonValue* JsonValue::member(std::string_view key) const { return const_cast<JsonValue*>(this)->member(key); }

namespace {

// Bounds the recursion of convert, so deeply nested input gives an error and does not exhaust the
// stack. The root is at depth 0, so a value at depth 1000 still passes and one at 1001 is refused.
constexpr size_t max_depth = 1000;

// The formats parser's tree as owned values.
bool convert(const ast::Expr& expr, mi_heap_t* heap, JsonValue& out, size_t depth)
{
    if (depth > max_depth)
        return false;
    switch (expr.tag) {
    case ast::ExprTag::e_null: out.kind = JsonValue::Kind::null; return true;
    case ast::ExprTag::e_boolean:
        out.kind = JsonValue::Kind::boolean;
        out.boolean = expr.boolean_value();
        return true;
    case ast::ExprTag::e_number: {
        out.kind = JsonValue::Kind::number;
        char text[64];
        // Writes the shortest text that reads back as the same double, so 1.50 is kept as "1.5".
        // The text can be in exponent form, which print_number undoes for integers. The shortest
        // form of a double fits well within 64 characters.
        const auto printed = std::to_chars(text, text + sizeof text, expr.number_value());
        out.text = std::string(text, printed.ptr);
        return true;
    }
    case ast::ExprTag::e_string:
        out.kind = JsonValue::Kind::string;
        // Copies the characters, as the parser's string may lie in the arena, which is gone once
        // parse_value returns.
        out.text = std::string(expr.as<ast::EString>()->slice(heap));
        return true;
    case ast::ExprTag::e_array:
        out.kind = JsonValue::Kind::array;
        for (const ast::Expr& item : expr.as<ast::EArray>()->items) {
            // The child is filled in place, so a failure leaves out half built; parse_value then
            // discards it.
            if (!convert(item, heap, out.items.emplace_back(), depth + 1))
                return false;
        }
        return true;
    case ast::ExprTag::e_object:
        out.kind = JsonValue::Kind::object;
        for (const ast::Property& property : expr.as<ast::EObject>()->properties) {
            if (!property.key.is(ast::ExprTag::e_string) || property.value.is_absent())
                return false;
            // Built apart from members because the key may already be there, in which case the
            // value replaces the earlier one: {"a":1,"b":2,"a":3} becomes a = 3, b = 2.
            JsonValue value;
            if (!convert(property.value, heap, value, depth + 1))
                return false;
            const std::string_view key = property.key.as<ast::EString>()->slice(heap);
            // A repeated key keeps its first place and its last value, as JSON.parse does.
            if (JsonValue* earlier = out.member(key))
                *earlier = std::move(value);
            else
                out.members.emplace_back(std::string(key), std::move(value));
        }
        return true;
    default: return false;
    }
}

// Quotes a string and escapes what JSON requires: quotes, backslashes and control characters.
// Bytes of 0x20 and above pass through unchanged, so UTF-8 text stays readable.
void print_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A number as JSON.stringify gives it back: integers and plain decimals as written, others through
// a double.
std::string print_number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text that is not wholly a number in range is given back untouched.
    if (error != std::errc() || end != text.data() + text.size())
        return std::string(text);
    // Integers print without exponent or fraction. The parser's 100000 is stored as "1e+05", the
    // shorter form, and comes out here as "100000"; a value of -0 comes out as "0".
    if (value == static_cast<double>(static_cast<long long>(value)) && std::abs(value) < 1e21)
        return std::to_string(static_cast<long long>(value));
    char shortest[64];
    const auto printed = std::to_chars(shortest, shortest + sizeof shortest, value);
    return std::string(shortest, printed.ptr);
}

// Appends a value and recurses into its children. depth is the level of the line the value starts
// on: children go one level deeper and the closing bracket returns to depth. The first line is not
// indented, as the caller has already placed it.
void print(std::string& out, const JsonValue& value, std::string_view indent, size_t depth)
{
    auto newline = [&](size_t level) {
        // An empty indent means compact output: no line breaks, and no space after the colon.
        if (indent.empty())
            return;
        out += '\n';
        for (size_t i = 0; i < level; i++)
            out += indent;
    };
    switch (value.kind) {
    case JsonValue::Kind::null: out += "null"; return;
    case JsonValue::Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case JsonValue::Kind::number: out += print_number(value.text); return;
    case JsonValue::Kind::string: print_string(out, value.text); return;
    case JsonValue::Kind::array:
        // Empty arrays and objects stay on one line whatever the indent.
        if (value.items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < value.items.size(); i++) {
            newline(depth + 1);
            print(out, value.items[i], indent, depth + 1);
            if (i + 1 < value.items.size())
                out += ',';
        }
        newline(depth);
        out += ']';
        return;
    case JsonValue::Kind::object:
        if (value.members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < value.members.size(); i++) {
            newline(depth + 1);
            print_string(out, value.members[i].first);
            out += indent.empty() ? ":" : ": ";
            print(out, value.members[i].second, indent, depth + 1);
            if (i + 1 < value.members.size())
                out += ',';
        }
        newline(depth);
        out += '}';
        return;
    }
}

} // namespace

namespace {

// Shared by both public parsers. The result holds either a value or an error, and nothing in it
// points into the arena.
JsonParse parse_value(std::string_view text, bool with_comments)
{
    JsonParse result;
    const logger::Source source("<json>", "file", text);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        // The inner block ends the document's lifetime before the arena it was allocated from is
        // released.
        auto document = with_comments ? JSONParser::parse_jsonc(source, log, arena.heap()) : JSONParser::parse_json(source, log, arena.heap());
        JsonValue value;
        // A logged error fails the parse even when the parser returned a document. The first
        // message is used, being the one nearest the cause.
        if (!document || log.has_errors())
            result.error = log.messages.empty() ? std::string("not JSON") : std::string(log.messages.front().data.text());
        else if (!convert(*document, arena.heap(), value, 0))
            result.error = "nesting too deep";
        else
            result.value = std::move(value);
    }
    arena.exit();
    arena.deinit();
    return result;
}

} // namespace

JsonParse parse_json_value(std::string_view text)
{
    return parse_value(text, false);
}

JsonParse parse_jsonc_value(std::string_view text)
{
    return parse_value(text, true);
}

// indent is the text repeated for each level, for example two spaces; an empty one gives a single
// line.
std::string print_json_value(const JsonValue& value, std::string_view indent)
{
    std::string out;
    print(out, value, indent, 0);
    return out;
}

// Splits "scripts.build[0]" into the name scripts, the name build and the index 0. Empty brackets
// mean append, and brackets around other text hold a name, so "[my.key]" reaches a key with a dot
// in it. An empty path, an unclosed bracket or an empty name, as in "a..b" or ".a", gives nullopt.
// A returned list therefore has at least one step, which json_delete relies on.
std::optional<std::vector<JsonPathStep>> parse_json_path(std::string_view path)
{
    std::vector<JsonPathStep> steps;
    size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '[') {
            const size_t close = path.find(']', at);
            if (close == std::string_view::npos)
                return std::nullopt;
            const std::string_view inside = path.substr(at + 1, close - at - 1);
            JsonPathStep step;
            if (inside.empty()) {
                step.append = true;
            } else {
                size_t index = 0;
                const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), index);
                // Only text that is a whole non-negative number counts as an index: "[12]" does,
                // while "[-1]" and "[1x]" become names.
                if (error != std::errc() || end != inside.data() + inside.size())
                    step.name = std::string(inside);
                else
                    step.index = index;
            }
            steps.push_back(std::move(step));
            at = close + 1;
            // The dot after a bracket is consumed here; left in place, it would read as an empty
            // name in the next round.
            if (at < path.size() && path[at] == '.')
                at++;
            continue;
        }
        size_t end = at;
        while (end < path.size() && path[end] != '.' && path[end] != '[')
            end++;
        if (end == at)
            return std::nullopt;
        // Digits outside brackets stay a name, so "a.0" looks for the key "0" and does not index
        // an array.
        steps.push_back({std::string(path.substr(at, end - at)), std::nullopt, false});
        at = end < path.size() && path[end] == '.' ? end + 1 : end;
    }
    if (steps.empty())
        return std::nullopt;
    return steps;
}

// Returns a pointer into root, or null when a step is missing or does not fit the value it meets.
// An empty path gives the root itself.
const JsonValue* json_get(const JsonValue& root, const std::vector<JsonPathStep>& path)
{
    const JsonValue* at = &root;
    for (const JsonPathStep& step : path) {
        if (step.index && at->kind == JsonValue::Kind::array) {
            if (*step.index >= at->items.size())
                return nullptr;
            at = &at->items[*step.index];
        } else if (!step.append && at->kind == JsonValue::Kind::object) {
            // An index applied to an object is looked up as its decimal text, so "[0]" finds the
            // member "0".
            at = at->member(step.index ? std::to_string(*step.index) : step.name);
            if (at == nullptr)
                return nullptr;
        } else {
            return nullptr;
        }
    }
    return at;
}

// Walks to the path's end, creating what is missing on the way, and stores the value there.
// Setting "a.b" in {} makes a an object and then adds b. It returns false for an empty path or a
// step that does not fit an existing value. Containers made here fit the step that follows, so
// once one has been made the rest succeeds, and a false result leaves root unchanged.
bool json_set(JsonValue& root, const std::vector<JsonPathStep>& path, JsonValue value)
{
    JsonValue* at = &root;
    for (size_t i = 0; i < path.size(); i++) {
        const JsonPathStep& step = path[i];
        const bool last = i + 1 == path.size();
        // What a missing step is made as: an array before an index, an object before a name.
        auto fresh = [&] {
            JsonValue made;
            if (!last)
                made.kind = path[i + 1].index || path[i + 1].append ? JsonValue::Kind::array : JsonValue::Kind::object;
            return made;
        };
        JsonValue* next = nullptr;
        if ((step.index || step.append) && at->kind == JsonValue::Kind::array) {
            // Appending uses the index just past the end, so the resize below adds exactly one
            // element. An index further out grows the array up to it.
            const size_t index = step.append ? at->items.size() : *step.index;
            if (index >= at->items.size())
                at->items.resize(index + 1);
            next = &at->items[index];
            // A null element in the middle of the path gives way to a container. A null object
            // member does not, and the next step then returns false.
            if (!last && next->kind == JsonValue::Kind::null)
                *next = fresh();
        } else if (at->kind == JsonValue::Kind::object && !step.append) {
            const std::string key = step.index ? std::to_string(*step.index) : step.name;
            next = at->member(key);
            if (next == nullptr) {
                at->members.emplace_back(key, fresh());
                next = &at->members.back().second;
            }
        } else {
            return false;
        }
        if (last) {
            *next = std::move(value);
            return true;
        }
        // The pointer stays good because later steps grow only containers inside this value, not
        // the one that holds it.
        at = next;
    }
    return false;
}

// Finds the parent with all but the last step, then removes the entry from it. The path must not
// be empty, as the last step is read unconditionally. A missing parent or entry is no error and
// leaves root as it was.
void json_delete(JsonValue& root, const std::vector<JsonPathStep>& path)
{
    std::vector<JsonPathStep> parent_path(path.begin(), path.end() - 1);
    // The const_cast is allowed because root itself is not const here.
    JsonValue* parent = parent_path.empty() ? &root : const_cast<JsonValue*>(json_get(root, parent_path));
    if (parent == nullptr)
        return;
    const JsonPathStep& step = path.back();
    if (step.index && parent->kind == JsonValue::Kind::array) {
        // Later elements move down, so deleting index 1 of [1,2,3] leaves [1,3] and no gap.
        if (*step.index < parent->items.size())
            parent->items.erase(parent->items.begin() + static_cast<long>(*step.index));
    } else if (parent->kind == JsonValue::Kind::object) {
        const std::string key = step.index ? std::to_string(*step.index) : step.name;
        // The remaining members keep their order.
        std::erase_if(parent->members, [&](const auto& member) { return member.first == key; });
    }
}

} // namespace kiv::install
