#pragma once
// Reading the JSON and YAML trees of lockfiles: members by key, string values, with the strings
// converted to UTF-8 in the parse's heap.

#include <optional>
#include <string_view>

#include <mimalloc.h>

#include "formats/json_parser.h"
#include "formats/yaml.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

struct ExprAccess {
    mi_heap_t* heap = nullptr;

    static bool is_object(const ast::Expr& e) { return e.is(ast::ExprTag::e_object); }
    static bool is_array(const ast::Expr& e) { return e.is(ast::ExprTag::e_array); }
    static bool is_string(const ast::Expr& e) { return e.is(ast::ExprTag::e_string); }
    static const ast::List<ast::Property>& members(const ast::Expr& e) { return e.as<ast::EObject>()->properties; }
    static const ast::List<ast::Expr>& items(const ast::Expr& e) { return e.as<ast::EArray>()->items; }

    std::string_view string(const ast::Expr& e) const { return e.as<ast::EString>()->slice(heap); }
    // The first member named `key`, or none (also for a value that is not an object).
    static const ast::Expr* get(const ast::Expr& object, std::string_view key)
    {
        if (!is_object(object))
            return nullptr;
        for (const ast::Property& p : members(object)) {
            if (p.key.is(ast::ExprTag::e_string) && !p.value.is_absent() && p.key.as<ast::EString>()->eql_bytes(key))
                return &p.value;
        }
        return nullptr;
    }
    std::optional<std::string_view> string_member(const ast::Expr& object, std::string_view key) const
    {
        const ast::Expr* value = get(object, key);
        if (value == nullptr || !is_string(*value))
            return std::nullopt;
        return string(*value);
    }
    bool true_member(const ast::Expr& object, std::string_view key) const
    {
        const ast::Expr* value = get(object, key);
        return value != nullptr && value->is(ast::ExprTag::e_boolean) && value->boolean_value();
    }
};

enum class DocumentSyntax : uint8_t { json, json_with_trailing_commas, yaml };

// Parses `text` in an arena that lives for the call and hands the root to `read` with the
// accessor of that arena; the root is null when the text does not parse (`log` says why).
template <typename Read> void with_document(std::string_view text, std::string_view path, DocumentSyntax syntax,
    logger::Log& log, Read&& read)
{
    const logger::Source source(path, "file", text);
    ast_stores::ParseArena arena;
    arena.enter();
    {
        ExprAccess access {arena.heap()};
        formats::Result<ast::Expr> document = ast::Expr {};
        if (syntax == DocumentSyntax::yaml) {
            document = YAMLParser::parse(source, log, access.heap);
        } else if (syntax == DocumentSyntax::json) {
            document = JSONParser::parse_json(source, log, access.heap);
        } else {
            JSONOptions options;
            options.allow_trailing_commas = true;
            auto parsed = JSONParser::parse_with_indentation(options, source, log, access.heap);
            if (parsed)
                document = parsed->expr;
            else
                document = std::unexpected(parsed.error());
        }
        read(document && !log.has_errors() ? &*document : nullptr, access);
    }
    arena.exit();
    arena.deinit();
}

} // namespace kiv::install
