// The visit pass over import and export statements: declared names, fresh symbols for re-exports,
// local export clauses bound to their symbols, `export =`, default exports, and the build's export
// replacements.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Makes a symbol that belongs to the current scope through its generated list and counts as
// declared by the current statement. The re-export statements use it for names that come from
// another module.
Ref Parser::new_generated_declared_symbol(SymbolKind kind, std::string_view name)
{
    const Ref ref = new_symbol(kind, name);
    current_scope_->generated.push_back(ref);
    record_declared_symbol(ref);
    return ref;
}

LocRef Parser::create_default_name(int32_t at)
{
    // The parse pass's naming: the file's base name followed by "_default".
    return make_default_export_name(at);
}

// Sends each import or export form to its handler. A handler decides what survives by what it
// appends to out: a statement that is not appended disappears from the module. The default branch
// has no return, so it relies on internal_error() not coming back.
AnyErrorCode Parser::visit_module_stmt(List<Stmt>& out, Stmt& stmt)
{
    switch (stmt.tag) {
    case StmtTag::s_import:
        visit_import_stmt(out, stmt);
        return 0;
    case StmtTag::s_export_from:
        visit_export_from_stmt(out, stmt);
        return 0;
    case StmtTag::s_export_star:
        visit_export_star_stmt(out, stmt);
        return 0;
    case StmtTag::s_export_clause:
        return visit_export_clause_stmt(out, stmt);
    case StmtTag::s_export_equals:
        visit_export_equals_stmt(out, stmt);
        return 0;
    case StmtTag::s_export_default:
        visit_export_default_stmt(out, stmt);
        return 0;
    default:
        internal_error("Internal error: not a module statement", stmt.loc);
    }
}

// The symbols of an import already exist here, so the work is to record them as declared by this
// statement. The default name is optional and is skipped when it has no position or a null ref,
// whereas a null item name is an internal error.
void Parser::visit_import_stmt(List<Stmt>& out, Stmt& stmt)
{
    SImport* s = stmt.as<SImport>();
    record_declared_symbol(s->namespace_ref);
    if (s->default_name.loc >= 0 && !s->default_name.ref.is_null())
        record_declared_symbol(s->default_name.ref);
    for (const ClauseItem& item : s->items) {
        if (item.name.ref.is_null())
            internal_error("Internal error: an import item has no name", item.name.loc);
        record_declared_symbol(item.name.ref);
    }
    out.append(stmt);
}

// Gives the namespace and the kept items fresh symbols, because `export { a } from "x"` binds no
// local a. Until that point the item's ref serves to look up its name text.
void Parser::visit_export_from_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExportFrom* s = stmt.as<SExportFrom>();
    s->namespace_ref = new_generated_declared_symbol(SymbolKind::other, name_of_ref(s->namespace_ref));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s->items.len; ++i) {
        ClauseItem item = s->items[i];
        if (item.name.ref.is_null())
            internal_error("Expected export from item to have a name", item.name.loc);
        if (!export_replacements_.empty()) {
            // Replacements are matched by the exported name: `export { a as b } from "x"` is
            // looked up as "b".
            auto it = export_replacements_.find(item.alias.view());
            if (it != export_replacements_.end()) {
                inject_replacement_export(out, item.name.ref, -1, it->second);
                continue;
            }
        }
        item.name.ref = new_generated_declared_symbol(SymbolKind::import, name_of_ref(item.name.ref));
        // Kept items are moved down in place, which works because kept is at most i. With three
        // items and the middle one replaced, kept runs 1, 1, 2 and the list ends with length 2.
        s->items[kept++] = item;
    }
    s->items.len = kept;
    // The statement stays even when no items are left, so the other module is still loaded for its
    // side effects.
    out.append(stmt);
}

void Parser::visit_export_star_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExportStar* s = stmt.as<SExportStar>();
    s->namespace_ref = new_generated_declared_symbol(SymbolKind::other, name_of_ref(s->namespace_ref));
    // A plain `export *` has no name of its own that a replacement could match, so only `export *
    // as name` is looked up.
    if (s->has_alias && !export_replacements_.empty()) {
        auto it = export_replacements_.find(s->alias.view());
        if (it != export_replacements_.end()) {
            const Ref ref = declare_symbol(SymbolKind::other, -1, s->alias.view());
            inject_replacement_export(out, ref, -1, it->second);
            // Returning here drops the statement; whatever the replacement produced stands in its
            // place.
            return;
        }
    }
    out.append(stmt);
}

// Binds each item of `export { ... }` to a symbol of this file, then keeps, replaces or drops it.
// The list is compacted in place as in visit_export_from_stmt().
AnyErrorCode Parser::visit_export_clause_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExportClause* s = stmt.as<SExportClause>();
    uint32_t kept = 0;
    bool replaced = false;
    for (uint32_t i = 0; i < s->items.len; ++i) {
        ClauseItem item = s->items[i];
        if (item.name.ref.is_null())
            internal_error("Internal error: an export item has no name", item.name.loc);
        const std::string_view name = name_of_ref(item.name.ref);
        // An item already bound to a symbol keeps it; otherwise the name is looked up from the
        // current scope.
        const Ref ref = item.name.ref.tag() == Ref::Tag::symbol ? item.name.ref : find_symbol(item.alias_loc, name).ref;
        if (!export_replacements_.empty()) {
            auto it = export_replacements_.find(name);
            if (it != export_replacements_.end()) {
                // The clause no longer exports this symbol, so its use is given back and an
                // otherwise unused declaration is not held by it. A `replace` entry goes on using
                // the same ref as the name it declares, so its use stays.
                if (it->second.kind != ExportReplacement::replace)
                    drop_use(ref);
                inject_replacement_export(out, ref, stmt.loc, it->second);
                replaced = true;
                continue;
            }
        }
        // Unbound means that the lookup found no declaration. The item is dropped either way, but
        // only JavaScript reports an error. In TypeScript, `export { a, T }` with T declared
        // nowhere becomes `export { a }`.
        if (symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::unbound)) {
            // TypeScript takes names declared nowhere for exported types.
            if (!options_.ts) {
                const logger::Range range = logger::Source::identifier_range_at(source_->contents, item.name.loc);
                add_range_error(range, "\"" + std::string(name) + "\" is not declared in this file");
            }
            continue;
        }
        item.name.ref = ref;
        s->items[kept++] = item;
    }
    s->items.len = kept;
    // Only a clause emptied by replacements is dropped, and only with tree shaking on. An `export
    // {}` written empty has replaced false and stays, since it still marks the file as an ES
    // module.
    if (replaced && kept == 0 && options_.features.tree_shaking)
        return 0;
    out.append(stmt);
    return 0;
}

// Rewrites `export = value` as the assignment `module.exports = value`.
void Parser::visit_export_equals_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExportEquals* s = stmt.as<SExportEquals>();
    EDot dot;
    dot.name = Text("exports");
    dot.name_loc = stmt.loc;
    dot.target = Expr::identifier(ExprTag::e_identifier, module_refs_.module, stmt.loc);
    const Expr target = Expr::init(ExprTag::e_dot, dot, stmt.loc);
    visit_expr(s->value);
    out.append(Stmt::assign(target, s->value));
    // The target was built by hand and not passed to visit_expr(), so the use of module has to be
    // counted here.
    record_usage(module_refs_.module);
}

// Appends `export var name = value` in place of an export. A `remove` entry appends nothing and
// returns false, an `inject` entry declares the entry's own name, and a `replace` entry keeps the
// ref it was given. That ref therefore matters only for `replace`.
bool Parser::inject_replacement_export(List<Stmt>& out, Ref ref, int32_t at, const ExportReplacement& entry)
{
    if (entry.kind == ExportReplacement::remove)
        return false;
    Ref name = ref;
    if (entry.kind == ExportReplacement::inject)
        name = declare_symbol(SymbolKind::other, at, entry.name);
    SLocal local;
    local.kind = LocalKind::var;
    local.is_export = true;
    local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { name }, at), entry.value });
    Stmt replacement = Stmt::init(StmtTag::s_local, local, at);
    // The new declaration goes through the ordinary statement visit, so the replacement value is
    // handled like source code.
    visit_and_append_stmt(out, replacement);
    return true;
}

// Handles three forms in turn: an expression, a function and a class. Each visits its value first,
// stops if it is dead, makes sure there is a default name, applies a replacement if one is set,
// and then appends the result. The order matters, since refresh registration and client references
// need the visited value and a settled name.
void Parser::visit_export_default_stmt(List<Stmt>& out, Stmt& stmt)
{
    SExportDefault* s = stmt.as<SExportDefault>();
    const bool saved_dead = in_dead_code;
    const ExportReplacement* replacement = nullptr;
    if (auto it = export_replacements_.find("default"); it != export_replacements_.end()) {
        replacement = &it->second;
        // A default export that will not keep its value is visited as dead code when dead-code
        // elimination is on. The flag is shared parser state, which is why each return below goes
        // through finish().
        in_dead_code = options_.features.dead_code_elimination && replacement->kind != ExportReplacement::replace;
    }
    // Every way out restores the dead-code state and records the default name as declared.
    auto finish = [&] {
        in_dead_code = saved_dead;
        if (!s->default_name.ref.is_null() && s->default_name.ref.tag() == Ref::Tag::symbol)
            record_declared_symbol(s->default_name.ref);
    };
    // A replacement either swaps the value (and the statement goes on) or removes the statement.
    auto apply_replacement = [&]() -> bool {
        if (replacement->kind == ExportReplacement::replace) {
            s->expr = replacement->value;
            s->stmt = Stmt::absent();
            return true;
        }
        // Reached only for `remove` and `inject`, neither of which reads the ref, so none is
        // passed.
        inject_replacement_export(out, Ref::none(), -1, *replacement);
        return false;
    };
    // Keeps a default name that is already a symbol and creates one otherwise. It has to run
    // before finish(), which records the name only when it is a symbol.
    auto ensure_name = [&](int32_t at) {
        if (s->default_name.ref.tag() != Ref::Tag::symbol)
            s->default_name = create_default_name(at);
    };

    if (s->is_expr()) {
        // Only a class expression without a name whose standard decorators are to be lowered needs
        // the pending name.
        const bool anonymous_decorated_class = s->expr.is(ExprTag::e_class)
            && s->expr.as<EClass>()->class_def.class_name.ref.is_null()
            && s->expr.as<EClass>()->class_def.lower_standard_decorators;
        const auto saved_name = pending_class_name_;
        if (anonymous_decorated_class)
            pending_class_name_ = "default";
        visit_expr(s->expr);
        // Restored right after the visit, so that classes visited later do not take the name
        // "default".
        pending_class_name_ = saved_name;
        // Nothing is appended for a dead value, so the export goes away with it.
        if (in_dead_code) {
            finish();
            return;
        }
        // The language gives an anonymous function or class exported this way the name "default".
        keep_binding_name(s->expr, "default", s->expr.loc);
        // `export default T` of a type name alone vanishes with the types.
        if (options_.ts && s->expr.is(ExprTag::e_identifier)) {
            const Ref ref = ref_without_flags(s->expr.ref());
            if (ref.tag() == Ref::Tag::symbol && symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::unbound)) {
                // Cleared so that finish() records no declaration for a statement that is not
                // printed.
                s->default_name.ref = Ref::none();
                finish();
                return;
            }
        }
        ensure_name(s->expr.loc);
        // An arrow component (`export default () => ...`) gets a name of its own to be registered by.
        if (options_.features.react_fast_refresh
            && (s->expr.is(ExprTag::e_arrow)
                || (s->expr.is(ExprTag::e_call) && s->expr.as<ECall>()->target.is(ExprTag::e_identifier)
                    && refresh_signature_refs_.count(ref_without_flags(s->expr.as<ECall>()->target.ref()).key())))) {
            // The value moves into a constant so that it can be registered by name. `export
            // default () => 1` becomes three statements in this order: `const t = () => 1`, the
            // registration of t as "default", and `export default t`. The call case covers a
            // component already wrapped in its refresh signature. The pop_back() below takes off
            // the entry for t, so no temporary may be generated in between.
            const Ref t = generate_temp_ref("default_export", current_scope_);
            temporaries_.pop_back(); // declared by the statement below
            record_declared_symbol(t);
            SLocal local;
            local.kind = LocalKind::const_;
            local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { t }, stmt.loc), s->expr });
            out.append(append_local(local, stmt.loc));
            s->expr = identifier_expr(t, stmt.loc);
            emit_refresh_register(out, "default", t, true);
        }
        // Runs after the refresh step, so what gets wrapped may be the temporary's identifier
        // instead of the component itself.
        if (wraps_client_references())
            s->expr = client_reference(s->expr, "default");
        if (replacement && !apply_replacement()) {
            finish();
            return;
        }
        out.append(stmt);
        finish();
        return;
    }

    if (s->stmt.is(StmtTag::s_function)) {
        FunctionDef& func = s->stmt.as<SFunction>()->func;
        // Read before the name is filled in below, because afterwards an unnamed function looks
        // the same as a named one.
        const bool unnamed_in_source = func.name.ref.is_null();
        // The function borrows the default name when that is a symbol. From here on, equal refs in
        // func.name and default_name tell that the function had no name of its own.
        if (unnamed_in_source)
            func.name = s->default_name.ref.tag() == Ref::Tag::symbol ? s->default_name : func.name;
        visit_func(func, func.open_parens_loc);
        // visit_func() leaves the signature in a parser field. It is moved out and the field reset
        // at once, so that a later function neither overwrites it nor picks it up.
        RefreshSignature signature = std::move(finished_refresh_signature_);
        finished_refresh_signature_ = {};
        if (in_dead_code) {
            finish();
            return;
        }
        ensure_name(stmt.loc);
        if (replacement && !apply_replacement()) {
            finish();
            return;
        }
        if (wraps_client_references()) {
            // The reference is an expression: the function is no longer a hoisted declaration.
            const std::string_view name = func.name.ref.tag() == Ref::Tag::symbol ? symbols_[func.name.ref.inner_index()].declared_name
                                                                                  : std::string_view();
            const bool anonymous = func.name.ref == s->default_name.ref;
            s->expr = client_reference(s->to_expr(), "default");
            s->stmt = Stmt::absent();
            out.append(stmt);
            // An unnamed function is registered as "default" whatever its generated name, while a
            // named one has to look like a component name.
            if (options_.features.react_fast_refresh && (anonymous || is_component_name(name)))
                emit_refresh_register(out, anonymous ? "default" : name, s->default_name.ref, true);
            finish();
            return;
        }
        // Outside a bundle nothing refers to the default name of `export default function () {}`:
        // printed without it the function's `name` is "default", as the language gives it.
        if (unnamed_in_source && !options_.bundle && !options_.features.react_fast_refresh && func.name.ref == s->default_name.ref
            && func.name.ref.tag() == Ref::Tag::symbol && symbols_[func.name.ref.inner_index()].use_count_estimate == 0)
            func.name = LocRef {};
        out.append(stmt);
        // func.name may just have been cleared, so the symbol table is read only when the ref is
        // still a symbol; in the other cases the kept name is "default".
        keep_function_name(out, func.name,
                           unnamed_in_source || func.name.ref.tag() != Ref::Tag::symbol ? std::string_view("default")
                                                                                         : symbols_[func.name.ref.inner_index()].declared_name,
                           stmt.loc);
        // The function keeps its declaration (it is hoisted); its signature and registration follow it.
        if (options_.features.react_fast_refresh && func.name.ref.tag() == Ref::Tag::symbol) {
            // The signature call is a statement of its own that passes the function by identifier.
            // That identifier is built here and not visited, so its use is recorded by hand.
            if (signature.started) {
                keep_refresh_signature_decl(signature);
                record_usage(func.name.ref);
                const Expr call = refresh_signature_call(false, signature, Expr::identifier(ExprTag::e_identifier, func.name.ref, -1));
                out.append(Stmt::init(StmtTag::s_expr, SExpr { call, false }, -1));
            }
            const std::string_view name = symbols_[func.name.ref.inner_index()].declared_name;
            // The default name qualifies even when it does not look like a component name, because
            // an anonymous default export can be a component too.
            if (is_component_name(name) || s->default_name.ref == func.name.ref)
                emit_refresh_register(out, name, func.name.ref, true);
        }
        finish();
        return;
    }

    if (s->stmt.is(StmtTag::s_class)) {
        ClassDef& class_def = s->stmt.as<SClass>()->class_def;
        // A name with a negative position does not stand in the source, so the class counts as
        // unnamed although its ref is set.
        const bool unnamed = class_def.class_name.ref.is_null() || class_def.class_name.loc < 0;
        // An unnamed class is visited with the default name's ref; a class with its own name
        // passes none.
        visit_class(s->stmt.loc, class_def, unnamed ? s->default_name.ref : Ref::none());
        // Written without a name, it is the default export's: "default".
        if (unnamed)
            keep_class_name(class_def, "default", s->stmt.loc);
        else if (class_def.class_name.ref.tag() == Ref::Tag::symbol)
            keep_class_name(class_def, symbols_[class_def.class_name.ref.inner_index()].declared_name, s->stmt.loc);
        // The class has been visited and the dead-code state is still in force, so leaving here
        // drops the whole export.
        if (in_dead_code) {
            finish();
            return;
        }
        if (replacement && !apply_replacement()) {
            finish();
            return;
        }
        ensure_name(stmt.loc);
        // The statement held a class on entry to this branch, so an expression here means that a
        // replacement swapped the value. There is no class left to lower.
        if (s->is_expr()) {
            out.append(stmt);
            finish();
            return;
        }
        // A decorated class is lowered as a statement and exported by name.
        const uint32_t mark = out.len;
        lower_export_default_class(stmt, out);
        if (wraps_client_references()) {
            for (uint32_t i = mark; i < out.len; ++i) {
                if (!out[i].is(StmtTag::s_export_default))
                    continue;
                SExportDefault* exported = out[i].as<SExportDefault>();
                // An export whose value is already an expression is passed over; the search wants
                // the one that still carries the class declaration.
                if (exported->is_expr() || !exported->stmt.is(StmtTag::s_class))
                    continue;
                exported->expr = client_reference(exported->to_expr(), "default");
                // The statement is cleared once the expression is set, so the export holds one
                // form of value, not both.
                exported->stmt = Stmt::absent();
                break;
            }
        }
        finish();
        return;
    }

    // A statement that is neither a function nor a class is passed on as it came, without a visit
    // or a new name.
    out.append(stmt);
    finish();
}

} // namespace kiv::parser
