// The reading of user defines and drops (see the header).

#include "formats/user_defines.h"

#include "base/identifier.h"
#include "formats/json_parser.h"
#include "toolchain/ast_stores.h"
#include "toolchain/lexer_tables.h"

namespace kiv::user_defines {

// The parts are views into `text`, so they hold no longer than its storage. N dots give N + 1
// parts: "a..b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

void check_key(std::string_view key, std::vector<std::string>& errors)
{
    for (std::string_view part : split_dots(key)) {
        if (is_identifier(part))
            continue;
        // A part as long as the whole key means that the key has no dot, so one name is enough in
        // the message. For "a.1b" the failing part has 2 of the 4 bytes, and the message names
        // both key and part.
        if (part.size() == key.size())
            errors.push_back("define key \"" + std::string(key) + "\" must be a valid identifier");
        else
            errors.push_back("define key \"" + std::string(key) + "\" contains invalid identifier \"" + std::string(part) + "\"");
        return;
    }
}

namespace {

// A dotted chain of identifiers none of which is a reserved word ("window.foo", not "this.foo").
bool is_identifier_chain(std::string_view value)
{
    // A reserved word in whatever position refuses the chain; `parse` then tries the text as a
    // literal value.
    for (std::string_view part : split_dots(value))
        if (!is_identifier(part) || lexer::Keywords::lookup(part) != lexer::Keywords::none)
            return false;
    return true;
}

// A parsed JSON value as define data: nested arrays and objects of primitives (UTF-8 strings).
std::optional<DefineValue> define_value_of_json(ast::Expr expr)
{
    switch (expr.tag) {
    case ast::ExprTag::e_null:
        return DefineValue::of_null();
    case ast::ExprTag::e_boolean:
        return DefineValue::of_boolean(expr.boolean_value());
    case ast::ExprTag::e_number:
        return DefineValue::of_number(expr.number_value());
    case ast::ExprTag::e_string:
        // The bytes are copied into a std::string, so the define does not depend on the syntax
        // tree.
        return DefineValue::of_string(std::string(expr.as<ast::EString>()->bytes()));
    case ast::ExprTag::e_array: {
        DefineValue value { DefineValue::Kind::array };
        // One item that cannot be converted refuses the whole value, however deep it sits.
        for (const ast::Expr& item : expr.as<ast::EArray>()->items) {
            std::optional<DefineValue> converted = define_value_of_json(item);
            if (!converted)
                return std::nullopt;
            value.items.push_back(std::move(*converted));
        }
        return value;
    }
    case ast::ExprTag::e_object: {
        DefineValue value { DefineValue::Kind::object };
        for (const ast::Property& property : expr.as<ast::EObject>()->properties) {
            if (!property.key.is(ast::ExprTag::e_string) || property.value.is_absent())
                return std::nullopt;
            std::optional<DefineValue> converted = define_value_of_json(property.value);
            if (!converted)
                return std::nullopt;
            // `keys` and `items` grow together: the key at an index belongs to the item at the
            // same index.
            value.keys.emplace_back(property.key.as<ast::EString>()->bytes());
            value.items.push_back(std::move(*converted));
        }
        return value;
    }
    default:
        return std::nullopt;
    }
}

// An array or object value, read by the JSON reader.
std::optional<DefineValue> parse_json_define(std::string_view text)
{
    ExprStore::create();
    StmtStore::create();
    // Messages stay in this local log; the caller sees a nullopt and reports one message of its
    // own.
    logger::Log log;
    logger::Source source("defines.json", "file", text);
    auto parser = JSONParser::init(define_value_preset, nullptr, source, log);
    if (!parser)
        return std::nullopt;
    formats::Result<ast::Expr> parsed = parser->parse_expr(false, true);
    // The end-of-file test refuses text after a complete value, as in `[1] x`.
    if (!parsed || log.errors > 0 || parser->lexer.token != json::Token::t_end_of_file)
        return std::nullopt;
    return define_value_of_json(*parsed);
}

} // namespace

// One user define: an identifier chain replaces the name by that global, anything else must be a
// JSON value (true, false, null, a number, a string, an array or an object).
std::optional<DefineData> parse(std::string_view key, std::string_view value, std::vector<std::string>& errors)
{
    DefineData data;
    if (is_identifier_chain(value)) {
        // `undefined` passes the chain test like the name of a global, but is stored as a value
        // and not as a chain.
        if (value == "undefined") {
            data.value = DefineValue::of_undefined();
        } else {
            data.value.kind = DefineValue::Kind::identifier_chain;
            for (std::string_view part : split_dots(value))
                data.value.parts.emplace_back(part);
        }
        data.flags = DefineData::can_be_removed_if_unused;
        return data;
    }
    // Leading blanks are skipped just to pick the reader: `{` or `[` goes to the JSON reader,
    // anything else, blank text included, to `from_text`. The reader still gets the value
    // unchanged.
    size_t at = value.find_first_not_of(" \t\n\r");
    const bool structured = at != std::string_view::npos && (value[at] == '{' || value[at] == '[');
    std::optional<DefineValue> parsed = structured ? parse_json_define(value) : DefineValue::from_text(value);
    // A chain coming out of `from_text` is refused, since the acceptable chains have already
    // returned above.
    if (!parsed || parsed->kind == DefineValue::Kind::identifier_chain) {
        errors.push_back("Invalid define value for \"" + std::string(key) + "\": " + std::string(value)
            + " (expected an identifier, true, false, null, undefined, a number or a JSON string, array or object)");
        return std::nullopt;
    }
    data = DefineData::of(std::move(*parsed));
    return data;
}

void add_drop(DefineTable& table, std::string_view name)
{
    // The name stays as written; a call through it is removed.
    DefineData data;
    // `data.value` keeps its default here; the flags alone carry the meaning of the entry.
    data.flags = DefineData::valueless | DefineData::method_call_must_be_replaced_with_undefined;
    table.insert(name, std::move(data));
    if (name == "debugger")
        table.drop_debugger = true;
}

} // namespace kiv::user_defines
