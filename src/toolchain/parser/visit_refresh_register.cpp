// React Fast Refresh: each function that calls hooks gets a signature (a key that changes when its
// sequence of hook calls changes), and each component of the module scope is registered with the
// refresh runtime under "<path>:<name>".

#include "toolchain/parser/parser_internal.h"
#include "toolchain/parser/react_hooks.h"

#include <cstring>

#include "base/base64.h"

namespace kiv::parser {

Parser::RefreshSignature* Parser::begin_refresh_signature(RefreshSignature& fresh)
{
    RefreshSignature* saved = current_refresh_signature_;
    if (options_.features.react_fast_refresh)
        current_refresh_signature_ = &fresh;
    return saved;
}

void Parser::end_refresh_signature(RefreshSignature* saved, RefreshSignature& visited, List<Stmt>& body)
{
    current_refresh_signature_ = saved;
    if (visited.started)
        prepend_signature_call(body, visited.signature_ref);
    finished_refresh_signature_ = std::move(visited);
}

void Parser::record_hook_call(ECall* call, std::string_view name)
{
    RefreshSignature* signature = current_refresh_signature_;
    if (!signature)
        return;
    last_hook_call_ = call;
    if (!signature->started) {
        // The signature is declared at the start of the file, so its name belongs to the module scope.
        const Ref ref = generate_temp_ref("_s", module_scope_);
        // Declared with the file's signature declarations, not with the function's temporaries.
        temporaries_.pop_back();
        declared_symbols_.emplace_back(ref, true);
        *signature = RefreshSignature {};
        signature->signature_ref = ref;
        signature->started = true;
    }
    signature->hasher.update(name);
    if (const std::optional<ReactHook> hook = react_hook_from_name(name)) {
        // The initial state of useState and useReducer is part of the component's identity.
        const uint32_t index = *hook == ReactHook::use_state ? 0 : *hook == ReactHook::use_reducer ? 1 : UINT32_MAX;
        if (index < call->args.len)
            hash_expr(call->args[index], signature->hasher);
    } else {
        const Expr target = call->target;
        if (target.is(ExprTag::e_identifier) || target.is(ExprTag::e_import_identifier)
            || target.is(ExprTag::e_commonjs_export_identifier)) {
            const Ref ref = ref_without_flags(target.ref());
            bool present = false;
            for (const auto& [known, value] : signature->custom_hooks)
                present = present || known == ref;
            if (!present)
                signature->custom_hooks.emplace_back(ref, Expr::identifier(target.tag, ref, -1));
        }
    }
    signature->hasher.update(std::string_view("\0", 1));
}

Stmt Parser::refresh_signature_decl(Ref ref)
{
    refresh_signature_refs_.insert(ref.key());
    refresh_signature_used_ = true;
    record_usage(module_refs_.refresh_signature);
    ECall call;
    call.target = Expr::identifier(ExprTag::e_import_identifier, module_refs_.refresh_signature, -1);
    SLocal local;
    local.kind = LocalKind::var;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, -1), append_call(call, -1) });
    return append_local(local, -1);
}

Expr Parser::refresh_signature_call(bool force_reset, RefreshSignature& signature, Expr fn)
{
    const uint64_t hash = signature.hasher.final();
    char bytes[8];
    std::memcpy(bytes, &hash, sizeof bytes); // little-endian on every supported target
    char encoded[16];
    const std::string_view key = base64::encode(base64::standard, std::span<char>(encoded, sizeof encoded),
                                                std::string_view(bytes, sizeof bytes));
    ECall call;
    call.target = Expr::identifier(ExprTag::e_identifier, signature.signature_ref, -1);
    call.args.append(fn);
    call.args.append(append_string(EString::from_utf8(lexer_.arena_copy(key)), -1));
    if (force_reset || !signature.custom_hooks.empty())
        call.args.append(Expr::boolean(force_reset, -1));
    if (!signature.custom_hooks.empty()) {
        EArray hooks;
        for (const auto& [ref, value] : signature.custom_hooks)
            hooks.items.append(value);
        EArrow arrow;
        arrow.body.append(Stmt::init(StmtTag::s_return, SReturn { append_array(hooks, -1) }, -1));
        arrow.prefer_expr = true;
        call.args.append(append_arrow(arrow, -1));
    }
    return append_call(call, -1);
}

void Parser::prepend_signature_call(List<Stmt>& stmts, Ref ref)
{
    ECall call;
    call.target = Expr::identifier(ExprTag::e_identifier, ref, -1);
    List<Stmt> out;
    out.append(Stmt::init(StmtTag::s_expr, SExpr { append_call(call, -1), false }, -1));
    for (const Stmt& s : stmts)
        out.append(s);
    stmts = out;
}

void Parser::keep_refresh_signature_decl(const RefreshSignature& signature)
{
    // Every signature is made once, before any code of the file runs: a component declared as a
    // function is hoisted and may be called before its own statement is reached.
    refresh_signature_decls_.push_back(refresh_signature_decl(signature.signature_ref));
}

void Parser::emit_refresh_register(List<Stmt>& out, std::string_view name, Ref ref, bool is_default)
{
    const std::string_view path = source_->path_pretty.empty() ? source_->path_text : source_->path_pretty;
    const std::string key = std::string(path) + ":" + std::string(is_default ? "default" : name);
    ECall call;
    call.target = Expr::identifier(ExprTag::e_import_identifier, module_refs_.refresh_register, -1);
    call.args.append(Expr::identifier(ExprTag::e_identifier, ref, -1));
    call.args.append(append_string(EString::from_utf8(lexer_.arena_copy(key)), -1));
    out.append(Stmt::init(StmtTag::s_expr, SExpr { append_call(call, -1), false }, -1));
    record_usage(ref);
    record_usage(module_refs_.refresh_register);
    refresh_register_used_ = true;
}

void Parser::add_refresh_parts(std::vector<FilePart>& parts)
{
    if (!options_.features.react_fast_refresh || (!refresh_register_used_ && !refresh_signature_used_))
        return;
    const RefreshClause clauses[] = {
        { "register", module_refs_.refresh_register, refresh_register_used_ },
        { "createSignatureFunctionForTransform", module_refs_.refresh_signature, refresh_signature_used_ },
    };
    add_refresh_import(parts, "react-refresh/runtime", clauses, 2, options_.features.hot_module_reloading);
    if (refresh_signature_decls_.empty())
        return;
    FilePart part;
    for (const Stmt& decl : refresh_signature_decls_) {
        part.stmts.append(decl);
        part.declared_symbols.emplace_back(decl.as<SLocal>()->decls[0].binding.as<BIdentifier>()->ref, true);
    }
    // A part lists each symbol it uses once, with its count.
    part.symbol_uses.emplace_back(module_refs_.refresh_signature, uint32_t(refresh_signature_decls_.size()));
    parts.push_back(std::move(part));
}

} // namespace kiv::parser
