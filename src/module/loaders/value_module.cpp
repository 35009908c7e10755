/*
 * Writes ES module source for data files. A parsed tree is printed as a script literal, while JSON
 * text is wrapped in a `JSON.parse` call and parsed here only to learn its keys. Both forms bind
 * the result to `value`, export it as the default, then add one named export for each distinct
 * top-level key, read back from `value`, so that binding has to come first. Plain text takes a
 * shorter route, with a default export alone.
 */
#include "module/loaders/value_module.h"

#include <charconv>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "formats/json_parser.h"
#include "sys/ast_stores.h"
#include "sys/byte_list.h"
#include "sys/escape_writers.h"
#include "sys/stack_check.h"

namespace kiv::module_loader {

namespace {

// Data documents nest by hand; this bounds the writer's own recursion.
constexpr unsigned max_depth = 2048;

// `write_js_string` is given the quote character but the quotes themselves are added here, so the
// two must stay the same character.
void append_string_literal(std::string& out, std::string_view utf8)
{
    ByteList body;
    fmt::write_js_string(utf8, body, '"', true, fmt::TextEncoding::utf8);
    out += '"';
    out += body.view();
    out += '"';
}

// A string may be a chain of pieces, each in its own encoding, so the encoding is tested per piece
// and the results are joined as UTF-8.
std::string text_of(const ast::EString& string)
{
    std::string text;
    for (const ast::EString* piece = &string; piece; piece = piece->next) {
        if (!piece->utf16()) {
            text.append(piece->bytes());
            continue;
        }
        // UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
        const char16_t* units = piece->units();
        for (uint32_t i = 0; i < piece->len; ++i) {
            uint32_t c = units[i];
            // A high surrogate followed by a low one forms a single code point, and `++i` consumes
            // the second unit. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < piece->len && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            char bytes[4];
            size_t n = 0;
            // The ranges select one to four UTF-8 bytes. U+20AC falls in the three-byte range and
            // gives E2 82 AC.
            if (c < 0x80) {
                bytes[n++] = char(c);
            } else if (c < 0x800) {
                bytes[n++] = char(0xC0 | (c >> 6));
                bytes[n++] = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes[n++] = char(0xE0 | (c >> 12));
                bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[n++] = char(0x80 | (c & 0x3F));
            } else {
                bytes[n++] = char(0xF0 | (c >> 18));
                bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
                bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[n++] = char(0x80 | (c & 0x3F));
            }
            text.append(bytes, n);
        }
    }
    return text;
}

void append_number(std::string& out, double value)
{
    // NaN and the infinities are spelled out because `to_chars` would write "nan" and "inf", which
    // script reads as ordinary identifiers.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
    } else if (value == 0 && std::signbit(value)) {
        out += "-0";
    } else {
        char buffer[32];
        auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, status == std::errc() ? size_t(end - buffer) : 0);
    }
}

// Prints a tree by recursion, appending to `out` as it goes. When `value` returns false, `error`
// is set and `out` holds an unfinished literal that must be thrown away.
struct Writer {
    std::string& out;
    std::string& error;

    bool value(const ast::Expr& node, unsigned depth)
    {
        // The root has depth 0, so a node at depth 2048 is still written and one at 2049 stops the
        // whole document.
        if (depth > max_depth) {
            error = "StackOverflow";
            return false;
        }
        switch (node.tag) {
        case ast::ExprTag::e_null: out += "null"; return true;
        case ast::ExprTag::e_undefined: out += "undefined"; return true;
        case ast::ExprTag::e_boolean: out += node.boolean_value() ? "true" : "false"; return true;
        case ast::ExprTag::e_number:
            // Parenthesised so a negative number never joins a preceding operator.
            out += '(';
            append_number(out, node.number_value());
            out += ')';
            return true;
        case ast::ExprTag::e_string: append_string_literal(out, text_of(*node.as<ast::EString>())); return true;
        case ast::ExprTag::e_array: {
            out += '[';
            const ast::EArray& array = *node.as<ast::EArray>();
            for (uint32_t i = 0; i < array.items.len; ++i) {
                if (i)
                    out += ',';
                if (!value(array.items[i], depth + 1))
                    return false;
            }
            out += ']';
            return true;
        }
        case ast::ExprTag::e_object: {
            // Keys as string literals, and "__proto__" as a computed key: data never sets the prototype.
            out += '{';
            bool first = true;
            for (const ast::Property& property : node.as<ast::EObject>()->properties) {
                // Only plain properties with string keys can be written; any other kind fails the
                // whole tree rather than being dropped.
                if (!property.key.is(ast::ExprTag::e_string) || property.kind != ast::Property::normal) {
                    error = "Cannot convert argument type to JS";
                    return false;
                }
                if (!first)
                    out += ',';
                first = false;
                std::string key = text_of(*property.key.as<ast::EString>());
                // For example, a "__proto__" key holding 1 is written as ["__proto__"]:(1), which
                // defines an own property.
                if (key == "__proto__")
                    out += '[';
                append_string_literal(out, key);
                if (key == "__proto__")
                    out += ']';
                out += ':';
                // A property without a value is written as undefined; the comma expression makes
                // that branch count as success.
                if (!(property.value.is_present() ? value(property.value, depth + 1) : (out += "undefined", true)))
                    return false;
            }
            out += '}';
            return true;
        }
        default:
            error = "Cannot convert argument type to JS";
            return false;
        }
    }
};

// The named exports of an object's keys, read from the module's `value`.
void append_named_exports(std::string& out, const std::vector<std::string>& keys)
{
    // The views point into `keys`, which must stay unchanged while this set is in use.
    std::unordered_set<std::string_view> seen;
    std::string clause;
    size_t index = 0;
    for (const std::string& key : keys) {
        // "default" is already exported by the caller, and exporting one name twice is a syntax
        // error. Skipping a repeated key loses nothing, since `value[key]` reads the same
        // property.
        if (key == "default" || !seen.insert(key).second)
            continue;
        // Keys need not be identifiers, so each gets a numbered local and a string export name:
        // "my-key" becomes const value$0 = value["my-key"] and is exported as value$0 as "my-key".
        std::string local = "value$" + std::to_string(index++);
        out += "const " + local + " = value[";
        append_string_literal(out, key);
        out += "];\n";
        if (!clause.empty())
            clause += ", ";
        clause += local + " as ";
        append_string_literal(clause, key);
    }
    if (!clause.empty())
        out += "export { " + clause + " };\n";
}

// A root that is not an object yields no keys, so arrays and scalars get only the default export.
// Repeated keys are kept here and dropped in `append_named_exports`.
std::vector<std::string> object_keys(const ast::Expr& tree)
{
    std::vector<std::string> keys;
    if (!tree.is(ast::ExprTag::e_object))
        return keys;
    for (const ast::Property& property : tree.as<ast::EObject>()->properties)
        if (property.key.is(ast::ExprTag::e_string))
            keys.push_back(text_of(*property.key.as<ast::EString>()));
    return keys;
}

} // namespace

std::optional<std::string> data_module_text(const ast::Expr& tree, std::string& error)
{
    // Clears any message from an earlier call, so text in `error` afterwards belongs to this tree.
    error.clear();
    std::string out = "const value = ";
    Writer writer { out, error };
    if (!writer.value(tree, 0))
        return std::nullopt;
    out += ";\nexport default value;\n";
    // For {"a":1} this adds const value$0 = value["a"]; and export { value$0 as "a" };
    append_named_exports(out, object_keys(tree));
    return out;
}

std::string json_module_text(std::string_view json_text, std::string_view path)
{
    std::string out = "const value = JSON.parse(";
    append_string_literal(out, json_text);
    out += ");\nexport default value;\n";
    // The keys come from our own reader; when it cannot read the text the engine's parser reports it.
    StackCheck::current();
    // The tree is built with this arena's heap, so the keys must be read before `exit` and
    // `deinit`. `object_keys` copies them into strings of its own.
    ast_stores::ParseArena arena;
    arena.enter();
    logger::Log log(logger::Level::error);
    logger::Source source(path, "file", json_text);
    formats::Result<ast::Expr> tree = JSONParser::parse_json(source, log, arena.heap());
    // A logged error also rules the tree out; the module then has its default export only.
    if (tree && !log.has_errors())
        append_named_exports(out, object_keys(*tree));
    arena.exit();
    arena.deinit();
    return out;
}

std::string default_string_module_text(std::string_view text)
{
    std::string out = "export default ";
    append_string_literal(out, text);
    out += ";\n";
    return out;
}

} // namespace kiv::module_loader
