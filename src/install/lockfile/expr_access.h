#pragma once
// Reading the JSON and YAML trees of lockfiles: members by key, string values, with the strings
// converted to UTF-8 in the parse's heap.

#include <optional>
#include <string_view>

#include <mimalloc.h>

#include "toolchain/ast.h"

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

} // namespace kiv::install
