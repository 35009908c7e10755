// After the parse pass: var declarations and sloppy-mode block functions move up to the scope of
// their function (or the module), merging with compatible names on the way; and the names given to
// default exports that have none.

#include "toolchain/parser/parser_internal.h"

#include "base/identifier.h"
#include "sys/stack_check.h"

namespace kiv::parser {

void Parser::hoist_declarations(Scope* scope)
{
    if (stack_overflow_reported_)
        return;
    if (!StackCheck::is_safe_to_recurse(stack_limit_)) {
        stack_overflow_reported_ = true;
        log_->add_message(logger::Kind::error, nullptr, logger::Range {}, "Maximum call stack size exceeded");
        return;
    }
    if (!scope_kind_stops_hoisting(scope->kind) && scope->parent) {
        const bool split_sloppy_functions = options_.bundle || options_.features.minify_identifiers;
        // The loop may add members to enclosing scopes, never to this one: a copy keeps it simple.
        const auto members = scope->members;
        for (const auto& [name, member] : members) {
            Ref ref = member.ref;
            Symbol* sym = &symbols_.at(ref.inner_index());
            Scope* parent = scope->parent;
            if (parent->kind == ScopeKind::catch_binding && sym->kind != uint8_t(SymbolKind::hoisted)) {
                if (ScopeMemberEntry* caught = parent->find_member(name)) {
                    log_->add_redeclaration(*source_, name, member.loc, caught->loc);
                    continue;
                }
            }
            if (sym->kind != uint8_t(SymbolKind::hoisted) && sym->kind != uint8_t(SymbolKind::hoisted_function))
                continue;
            bool is_sloppy_block_function = false;
            if (sym->kind == uint8_t(SymbolKind::hoisted_function)) {
                if (scope->is_strict())
                    continue;
                // Inside `with` a var twin's initialiser would assign the object's property: the
                // function keeps its name and the engine gives it both bindings.
                auto crosses_with = [&] {
                    for (Scope* s = parent; s; s = s->parent) {
                        if (s->kind == ScopeKind::with)
                            return true;
                        if (scope_kind_stops_hoisting(s->kind))
                            return false;
                    }
                    return false;
                };
                if (split_sloppy_functions && !crosses_with()) {
                    const Ref var_ref = new_symbol(SymbolKind::hoisted, name);
                    scope->generated.push_back(var_ref);
                    sloppy_function_vars_[ref.key()] = var_ref;
                    ref = var_ref;
                    sym = &symbols_[ref.inner_index()];
                    is_sloppy_block_function = true;
                }
            }
            const bool block_function = is_sloppy_block_function || sym->kind == uint8_t(SymbolKind::hoisted_function);
            for (Scope* s = parent; s; s = s->parent) {
                if (s->kind == ScopeKind::with)
                    sym->must_keep_name = true;
                // A parameter of the same name keeps a sloppy block function in its block: the
                // name stays the parameter's in the rest of the function.
                const ScopeMemberEntry* parameter = block_function && s->kind == ScopeKind::function_body && s->parent
                        && s->parent->kind == ScopeKind::function_args
                    ? s->parent->find_member(name)
                    : nullptr;
                // `arguments` is no parameter: a block function of that name replaces it.
                if (parameter && symbols_.at(parameter->ref.inner_index()).kind != uint8_t(SymbolKind::arguments)) {
                    if (is_sloppy_block_function)
                        sloppy_function_vars_.erase(member.ref.key());
                    break;
                }
                if (ScopeMemberEntry* found = s->find_member(name)) {
                    const ScopeMember existing_member = *found;
                    Symbol& existing = symbols_.at(existing_member.ref.inner_index());
                    const auto kind = SymbolKind(existing.kind);
                    if (kind == SymbolKind::unbound || kind == SymbolKind::hoisted
                        || ((kind == SymbolKind::hoisted_function || kind == SymbolKind::generator_or_async_function)
                            && (s->kind == ScopeKind::entry || s->kind == ScopeKind::function_body))) {
                        sym->link = existing_member.ref;
                        *found = existing_member;
                        break;
                    }
                    // The var twin of a block function is the function's own binding: the declaration
                    // assigns it, not a catch parameter of the same name (unlike a `var` initialiser).
                    if (kind == SymbolKind::catch_identifier && is_sloppy_block_function)
                        continue;
                    if (kind == SymbolKind::catch_identifier || kind == SymbolKind::arguments) {
                        existing.link = ref;
                        *found = ScopeMember { ref, member.loc };
                    } else {
                        if (sym->kind == uint8_t(SymbolKind::hoisted_function))
                            break;
                        if (is_sloppy_block_function) {
                            if (s == parent)
                                sloppy_function_vars_.erase(member.ref.key());
                            break;
                        }
                        const logger::Range range = logger::Source::identifier_range_at(source_->contents, member.loc);
                        const logger::Range note = logger::Source::identifier_range_at(source_->contents, existing_member.loc);
                        log_->add_error_with_note(source_, range, std::string(name) + " has already been declared", note,
                                                  std::string(name) + " was originally declared here");
                        break;
                    }
                }
                if (scope_kind_stops_hoisting(s->kind)) {
                    bool inserted = false;
                    s->member_entry(name, inserted) = ScopeMember { ref, member.loc };
                    break;
                }
            }
        }
    }
    for (Scope* child : scope->children)
        hoist_declarations(child);
}

LocRef Parser::make_default_export_name(int32_t at)
{
    const std::string_view base = module_base_name(source_->path_text);
    const ByteList identifier = strings::to_identifier(base.empty() ? std::string_view("module") : base);
    std::string name(identifier.view());
    name += "_default";
    const Ref ref = new_symbol(SymbolKind::other, lexer_.arena_copy(name));
    current_scope_->generated.push_back(ref);
    return LocRef { at, ref };
}

LocRef Parser::default_export_name_for(Stmt stmt, Expr expr, int32_t at)
{
    if (stmt.is(StmtTag::s_function) && !stmt.as<SFunction>()->func.name.ref.is_null()
        && stmt.as<SFunction>()->func.name.loc >= 0)
        return LocRef { at, stmt.as<SFunction>()->func.name.ref };
    if (stmt.is(StmtTag::s_class) && stmt.as<SClass>()->class_def.class_name.loc >= 0)
        return LocRef { at, stmt.as<SClass>()->class_def.class_name.ref };
    if (expr.is(ExprTag::e_identifier))
        return LocRef { at, expr.ref() };
    if (expr.is(ExprTag::e_class) && expr.as<EClass>()->class_def.class_name.loc >= 0)
        return LocRef { at, expr.as<EClass>()->class_def.class_name.ref };
    if (expr.is(ExprTag::e_function) && expr.as<EFunction>()->func.name.loc >= 0)
        return LocRef { at, expr.as<EFunction>()->func.name.ref };
    return make_default_export_name(at);
}

} // namespace kiv::parser
