// Keeping names: with `keep_names` a bundle's functions and classes report the names they were
// written with, although minified identifiers (or a collision between files) rename their
// bindings. Each named one gets its name set at run time through the runtime's `__name`.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

using namespace ast;

namespace {

Expr name_text(std::string_view text, int32_t at) { return append_string(EString::from_utf8(text), at); }

} // namespace

bool Parser::keeps_names() const { return options_.features.keep_names && options_.bundle; }

Expr Parser::named_at_run_time(Expr value, std::string_view name, int32_t at)
{
    Expr call = call_runtime_with("__name", { value, name_text(name, at) }, at);
    // Naming has no effect worth keeping when the value goes unused.
    call.as<ECall>()->is_pure = true;
    return call;
}

void Parser::keep_function_name(List<Stmt>& out, LocRef name, std::string_view text, int32_t at)
{
    if (!keeps_names() || name.ref.tag() != Ref::Tag::symbol)
        return;
    const Expr call = call_runtime_with("__name", { identifier_expr(name.ref, at), name_text(text, at) }, at);
    // Part of the declaration's statement: an unused function still goes.
    out.append(Stmt::init(StmtTag::s_expr, SExpr { call, true }, at));
}

void Parser::keep_class_name(ClassDef& class_def, std::string_view text, int32_t at)
{
    if (!keeps_names())
        return;
    // A static member called "name" is the class's own choice.
    for (const Property& prop : class_def.properties)
        if ((prop.flags & Property::is_static) && prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("name"))
            return;
    const Property naming =
        static_block_from_expr(call_runtime_with("__name", { Expr::init_tag(ExprTag::e_this, at), name_text(text, at) }, at), at);
    // The naming alone does not keep an unused class.
    naming.class_static_block->stmts[0].as<SExpr>()->does_not_affect_tree_shaking = true;
    std::vector<Property> properties;
    properties.reserve(class_def.properties.len + 1);
    properties.push_back(naming);
    properties.insert(properties.end(), class_def.properties.begin(), class_def.properties.end());
    class_def.properties = List<Property>::copy_of(properties.data(), uint32_t(properties.size()));
}

void Parser::keep_binding_name(Expr& value, std::string_view name, int32_t at)
{
    if (!keeps_names())
        return;
    if (value.is(ExprTag::e_arrow) || (value.is(ExprTag::e_function) && value.as<EFunction>()->func.name.ref.is_null())) {
        value = named_at_run_time(value, name, at);
        return;
    }
    if (value.is(ExprTag::e_class) && value.as<EClass>()->class_def.class_name.ref.is_null())
        keep_class_name(value.as<EClass>()->class_def, name, at);
}

} // namespace kiv::parser
