// Small tree builders shared by the class lowerings: generated names, var statements, runtime
// helper calls, temporaries, and the in-place `this` and symbol substitutions.

#include "toolchain/parser/parser_internal.h"

#include <string>

namespace kiv::parser {

Ref Parser::new_generated_symbol(SymbolKind kind, std::string_view name)
{
    const Ref ref = new_symbol(kind, name);
    current_scope_->generated.push_back(ref);
    return ref;
}

std::string_view Parser::numbered_name(std::string_view base, uint32_t n)
{
    std::string text(base);
    text += std::to_string(n);
    return lexer_.arena_copy(text);
}

Expr Parser::identifier_expr(Ref ref, int32_t at)
{
    record_usage(ref);
    return Expr::identifier(ExprTag::e_identifier, ref, at);
}

Expr Parser::assign_expr(Ref ref, Expr value, int32_t at)
{
    return append_binary(OpCode::bin_assign, identifier_expr(ref, at), value, at);
}

Stmt Parser::var_stmt(Ref ref, Expr value, int32_t at)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, at), value });
    return append_local(local, at);
}

Stmt Parser::var_stmt2(Ref ref1, Expr value1, Ref ref2, Expr value2, int32_t at)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref1 }, at), value1 });
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref2 }, at), value2 });
    return append_local(local, at);
}

Expr Parser::call_runtime_with(std::string_view name, std::initializer_list<Expr> args, int32_t at)
{
    return call_runtime(at, name, List<Expr>::copy_of(args.begin(), uint32_t(args.size())));
}

Expr Parser::global_identifier(std::string_view name, int32_t at)
{
    const FoundSymbol found = find_symbol(at, name);
    return Expr::identifier(ExprTag::e_identifier, found.ref, at);
}

std::optional<Stmt> Parser::declare_temps_since(size_t mark, int32_t at)
{
    if (temporaries_.size() <= mark)
        return std::nullopt;
    SLocal local;
    local.kind = LocalKind::var;
    for (size_t i = mark; i < temporaries_.size(); ++i)
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { temporaries_[i].first }, at),
                                  Expr::absent() });
    temporaries_.resize(mark);
    return append_local(local, at);
}

List<Stmt> Parser::prepend_temp_decls(List<Stmt> stmts, size_t mark, int32_t at)
{
    std::optional<Stmt> decl = declare_temps_since(mark, at);
    if (!decl)
        return stmts;
    List<Stmt> out;
    out.append(*decl);
    for (const Stmt& s : stmts)
        out.append(s);
    return out;
}

Property Parser::static_block_from_expr(Expr expr, int32_t at)
{
    auto* block = AstAllocator::alloc<ClassStaticBlock>(1);
    new (block) ClassStaticBlock {};
    block->loc = at;
    block->stmts.append(Stmt::init(StmtTag::s_expr, SExpr { expr, false }, at));
    Property prop;
    prop.kind = Property::class_static_block_;
    prop.class_static_block = block;
    return prop;
}

void Parser::substitute_in_expr(Expr& expr, const Substitution& sub)
{
    switch (expr.tag) {
    case ExprTag::e_this:
        if (sub.this_to_symbol)
            expr = identifier_expr(sub.to, expr.loc);
        return;
    case ExprTag::e_identifier:
        if (!sub.this_to_symbol && expr.ref() == sub.from)
            expr = identifier_expr(sub.to, expr.loc);
        return;
    case ExprTag::e_array:
        for (Expr& item : expr.as<EArray>()->items)
            substitute_in_expr(item, sub);
        return;
    case ExprTag::e_unary:
        substitute_in_expr(expr.as<EUnary>()->value, sub);
        return;
    case ExprTag::e_spread:
        substitute_in_expr(expr.as<ESpread>()->value, sub);
        return;
    case ExprTag::e_binary:
        substitute_in_expr(expr.as<EBinary>()->left, sub);
        substitute_in_expr(expr.as<EBinary>()->right, sub);
        return;
    case ExprTag::e_new:
        substitute_in_expr(expr.as<ENew>()->target, sub);
        for (Expr& arg : expr.as<ENew>()->args)
            substitute_in_expr(arg, sub);
        return;
    case ExprTag::e_call:
        substitute_in_expr(expr.as<ECall>()->target, sub);
        for (Expr& arg : expr.as<ECall>()->args)
            substitute_in_expr(arg, sub);
        return;
    case ExprTag::e_dot:
        substitute_in_expr(expr.as<EDot>()->target, sub);
        return;
    case ExprTag::e_index:
        substitute_in_expr(expr.as<EIndex>()->target, sub);
        substitute_in_expr(expr.as<EIndex>()->index, sub);
        return;
    case ExprTag::e_object:
        for (Property& prop : expr.as<EObject>()->properties) {
            if (prop.value.is_present())
                substitute_in_expr(prop.value, sub);
            if (prop.initializer.is_present())
                substitute_in_expr(prop.initializer, sub);
        }
        return;
    case ExprTag::e_template: {
        ETemplate* t = expr.as<ETemplate>();
        if (t->tag.is_present())
            substitute_in_expr(t->tag, sub);
        for (TemplatePart& part : t->parts)
            substitute_in_expr(part.value, sub);
        return;
    }
    case ExprTag::e_if:
        substitute_in_expr(expr.as<EIf>()->test, sub);
        substitute_in_expr(expr.as<EIf>()->yes, sub);
        substitute_in_expr(expr.as<EIf>()->no, sub);
        return;
    case ExprTag::e_arrow:
        substitute_in_stmts(expr.as<EArrow>()->body, sub);
        return;
    case ExprTag::e_function:
        // A function rebinds `this`; a symbol is still the same symbol inside it.
        if (!sub.this_to_symbol)
            substitute_in_stmts(expr.as<EFunction>()->func.body, sub);
        return;
    default:
        return;
    }
}

void Parser::substitute_in_stmts(List<Stmt>& stmts, const Substitution& sub)
{
    auto one = [&](Stmt& s, auto& self) -> void {
        auto expr = [&](Expr& e) {
            if (e.is_present())
                substitute_in_expr(e, sub);
        };
        auto single = [&](Stmt& inner) {
            if (inner.is_present())
                self(inner, self);
        };
        switch (s.tag) {
        case StmtTag::s_block: substitute_in_stmts(s.as<SBlock>()->stmts, sub); break;
        case StmtTag::s_do_while: single(s.as<SDoWhile>()->body); expr(s.as<SDoWhile>()->test); break;
        case StmtTag::s_expr: expr(s.as<SExpr>()->value); break;
        case StmtTag::s_for_in: expr(s.as<SForIn>()->value); single(s.as<SForIn>()->body); break;
        case StmtTag::s_for_of: expr(s.as<SForOf>()->value); single(s.as<SForOf>()->body); break;
        case StmtTag::s_for: {
            SFor* f = s.as<SFor>();
            single(f->init);
            expr(f->test);
            expr(f->update);
            single(f->body);
            break;
        }
        case StmtTag::s_if: expr(s.as<SIf>()->test); single(s.as<SIf>()->yes); single(s.as<SIf>()->no); break;
        case StmtTag::s_label: single(s.as<SLabel>()->stmt); break;
        case StmtTag::s_local:
            for (Decl& d : s.as<SLocal>()->decls)
                expr(d.value);
            break;
        case StmtTag::s_return: expr(s.as<SReturn>()->value); break;
        case StmtTag::s_switch:
            expr(s.as<SSwitch>()->test);
            for (Case& c : s.as<SSwitch>()->cases) {
                expr(c.value);
                substitute_in_stmts(c.body, sub);
            }
            break;
        case StmtTag::s_throw: expr(s.as<SThrow>()->value); break;
        case StmtTag::s_try: {
            STry* t = s.as<STry>();
            substitute_in_stmts(t->body, sub);
            substitute_in_stmts(t->catch_.body, sub);
            substitute_in_stmts(t->finally, sub);
            break;
        }
        case StmtTag::s_while: expr(s.as<SWhile>()->test); single(s.as<SWhile>()->body); break;
        case StmtTag::s_with: expr(s.as<SWith>()->value); single(s.as<SWith>()->body); break;
        default: break;
        }
    };
    for (Stmt& s : stmts)
        one(s, one);
}

} // namespace kiv::parser
