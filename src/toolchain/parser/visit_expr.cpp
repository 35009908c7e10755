// The visit pass over expressions: the dispatch, identifiers, member access and private names,
// operators, calls, templates, literals, functions, arrows and classes.

#include "toolchain/parser/parser_internal.h"

#include <cmath>

#include "base/identifier.h"
#include "base/text_helpers.h"
#include "toolchain/known_globals.h"

namespace kiv::parser {

namespace {

// Code of an installed package (a server component's libraries may use hooks).
bool is_package_path(std::string_view path)
{
    // The first test catches a path relative to the project root, which has no slash before the
    // directory name. The second catches the directory at a deeper level, as in
    // "/app/node_modules/x/index.js".
    return path.starts_with("node_modules") || path.find("/node_modules/") != std::string_view::npos;
}

// Strict code may not use these as identifiers, while sloppy code may, so visit_identifier
// consults the table just when the current scope is strict.
constexpr std::string_view strict_reserved_references[] = {
    "implements", "interface", "let", "package", "private", "protected", "public", "static", "yield",
};

bool is_strict_reserved_reference(std::string_view name)
{
    // The cases are exactly the lengths found in the table (let is 3, implements is 10), so other
    // names are turned away without a string comparison. A word of a new length added to the table
    // needs its length added here as well, or it would never be found.
    switch (name.size()) {
    case 3: case 5: case 6: case 7: case 9: case 10:
        for (std::string_view word : strict_reserved_references)
            if (word == name)
                return true;
        return false;
    default:
        return false;
    }
}

bool is_update_op(OpCode op)
{
    return op == OpCode::un_pre_dec || op == OpCode::un_pre_inc || op == OpCode::un_post_dec || op == OpCode::un_post_inc;
}

// The result follows JavaScript's conversion to a number: true is 1, null is 0, undefined is NaN.
// An empty optional means that the value is not known now, which differs from a known NaN, so
// callers test the optional and not the number.
std::optional<double> known_number(Expr value)
{
    if (value.is(ExprTag::e_inlined_enum))
        value = value.as<EInlinedEnum>()->value;
    switch (value.tag) {
    case ExprTag::e_number:
        return value.number_value();
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean:
        return value.boolean_value() ? 1.0 : 0.0;
    case ExprTag::e_null:
        return 0.0;
    case ExprTag::e_undefined:
        return std::nan("");
    case ExprTag::e_string: {
        const EString* s = value.as<EString>();
        // A string with a `next` piece is a rope, and bytes() would give just the first piece's
        // text. Such a string and a UTF-16 one are reported as unknown rather than converted from
        // partial or differently encoded text.
        if (s->utf16() || s->next)
            return std::nullopt;
        return numbers::from_js_string(s->bytes());
    }
    default:
        return std::nullopt;
    }
}

// This is the wrap to 32 bits that JavaScript's bitwise operators apply. 3000000000 stays below
// 2^32 and is read as the signed value -1294967296. For -1 the remainder is -1, the added 2^32
// gives 4294967295, and that reads back as -1.
int32_t to_int32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double truncated = std::trunc(value);
    const double wrapped = std::fmod(truncated, 4294967296.0);
    // A negative remainder is moved into the range 0 to 2^32 - 1 first, because converting a
    // negative double to uint32_t is undefined in C++.
    const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
    return int32_t(uint32_t(positive));
}

// Just a nameless class whose standard decorators are lowered qualifies. For these the caller puts
// the name of the surrounding binding or property in pending_class_name_, which visit_class_expr
// hands to lower_class_expr.
bool is_anonymous_class_to_name(Expr value)
{
    return value.is(ExprTag::e_class) && value.as<EClass>()->class_def.lower_standard_decorators
        && value.as<EClass>()->class_def.class_name.ref.is_null();
}

} // namespace

// ---- the dispatch ----

void Parser::visit_expr(Expr& expr)
{
    visit_expr(expr, ExprIn());
}

void Parser::visit_expr(Expr& root, ExprIn in)
{
    // Spread, await and yield move `e` to their operand and go round again, so a run of such
    // wrappers costs no recursion. Other kinds go to a handler that may replace the node through
    // the reference, which is how the parent comes to hold the new expression.
    Expr* e = &root;
    for (;;) {
        Expr& expr = *e;
        // When the stack is nearly used up the node is left as it stands, unvisited, and its names
        // may still be unbound.
        if (visit_stack_is_low(expr.loc))
            return;
        // The target is judged before its handler runs, while it still has the form that was
        // written. `a?.b = 1` and `([a]) = b` are refused, while `a.b = 1` and `[a] = b` pass. A
        // refused target is reported and then visited all the same, so that errors further inside
        // are found too.
        if (in.assign_target != AssignTarget::none) {
            bool valid = false;
            switch (expr.tag) {
            case ExprTag::e_identifier: {
                // A reference that is already bound gives its name through the symbol table, and
                // one still waiting to be resolved carries the name itself. Indexing symbols_ with
                // the second sort would read an unrelated entry.
                const Ref ref = ref_without_flags(expr.ref());
                const std::string_view name = ref.tag() == Ref::Tag::symbol ? symbols_[ref.inner_index()].declared_name
                                                                           : name_of_ref(ref);
                // Sloppy code may assign to eval and arguments.
                valid = !(is_strict() && (name == "eval" || name == "arguments"));
                break;
            }
            case ExprTag::e_dot:
                valid = expr.as<EDot>()->optional_chain == OptionalChain::none;
                break;
            case ExprTag::e_index:
                valid = expr.as<EIndex>()->optional_chain == OptionalChain::none;
                break;
            case ExprTag::e_array:
                valid = !expr.as<EArray>()->is_parenthesized;
                break;
            case ExprTag::e_object:
                valid = !expr.as<EObject>()->is_parenthesized;
                break;
            default:
                break;
            }
            if (!valid)
                log_->add_message(logger::Kind::error, source_, logger::Range { expr.loc, 0 }, "Invalid assignment target");
        }
        switch (expr.tag) {
        case ExprTag::e_array:
            visit_array(expr, in);
            return;
        case ExprTag::e_object:
            visit_object(expr, in);
            return;
        case ExprTag::e_function:
            visit_function_expr(expr);
            return;
        case ExprTag::e_arrow:
            visit_arrow(expr);
            return;
        case ExprTag::e_class:
            visit_class_expr(expr);
            return;
        case ExprTag::e_unary:
            visit_unary(expr);
            return;
        case ExprTag::e_binary:
            visit_binary(expr, in);
            return;
        case ExprTag::e_if:
            visit_if(expr);
            return;
        case ExprTag::e_new:
            visit_new(expr);
            return;
        case ExprTag::e_call:
            visit_call(expr, in);
            return;
        case ExprTag::e_import:
            visit_import_expr(expr);
            return;
        case ExprTag::e_dot:
            visit_dot(expr, in);
            return;
        case ExprTag::e_index:
            visit_index(expr, in);
            return;
        case ExprTag::e_identifier:
            visit_identifier(expr, in);
            return;
        case ExprTag::e_template:
            visit_template(expr);
            return;
        case ExprTag::e_jsx_element:
            expr = visit_jsx_element(expr);
            return;
        case ExprTag::e_spread:
            // The state is reset because the operand is an ordinary value. A spread inside an
            // assignment pattern does not rely on this case: visit_array unwraps it itself and
            // passes the target state on.
            e = &expr.as<ESpread>()->value;
            in = ExprIn {};
            continue;
        case ExprTag::e_await:
            // The operand's identity is noted before it is visited, so that visit_import_expr can
            // tell `await import("x")` from an import whose promise is used in another way.
            await_target_ = NodeId::of(expr.as<EAwait>()->value);
            e = &expr.as<EAwait>()->value;
            in = ExprIn {};
            continue;
        case ExprTag::e_yield:
            // A bare `yield` has no operand to go on with.
            if (expr.as<EYield>()->value.is_absent())
                return;
            e = &expr.as<EYield>()->value;
            in = ExprIn {};
            continue;
        case ExprTag::e_this:
            visit_this(expr);
            return;
        case ExprTag::e_import_meta: {
            // `import.meta` is looked up among the defines as a member named "meta". Without a
            // match the node stays.
            const Expr defined = define_for_member(expr, "meta", in);
            if (defined.is_present())
                expr = defined;
            return;
        }
        default:
            return;
        }
    }
}

void Parser::visit_this(Expr& expr)
{
    // Where a class name is set, `this` is written as an identifier for that class. The new
    // reference is counted as a use, since the code that drops unused names goes by the use count.
    if (fn_only_data_visit_.class_name_ref && !fn_only_data_visit_.class_name_ref->is_null()) {
        const Ref ref = *fn_only_data_visit_.class_name_ref;
        record_usage(ref);
        expr = Expr::identifier(ExprTag::e_identifier, ref, expr.loc);
        return;
    }
    // Inside a function with its own `this` the value depends on the call, so the expression is
    // kept. The steps below deal with `this` at the top level of the file.
    if (fn_only_data_visit_.is_this_nested || options_.repl_mode)
        return;
    // A file known to be an ES module (.mjs, .mts) has no exports object even without import or export.
    if (has_es_module_syntax_ || is_esm_) {
        expr = Expr::init_tag(ExprTag::e_undefined, expr.loc);
        return;
    }
    if (module_refs_.exports.is_null())
        return;
    // It makes the file CommonJS as `exports` would. Only a bundle's module closure needs the
    // name: elsewhere `this` is module.exports itself, which `exports = ...` does not change.
    record_usage(module_refs_.exports);
    top_level_this_used_ = true;
    if (options_.bundle)
        expr = Expr::identifier(ExprTag::e_identifier, module_refs_.exports, expr.loc);
}

// ---- identifiers ----

void Parser::visit_identifier(Expr& expr, ExprIn in)
{
    const int32_t at = expr.loc;
    // This is read before `expr` is overwritten, because the match is on the identity of the node
    // that visit_call recorded. For `require` it decides whether the name is being called or
    // passed around as a value.
    const bool is_call_target = call_target_.matches(expr);
    const Ref written = expr.ref();
    const uint64_t flags = written.bits & Ref::flag_mask;
    Ref ref = ref_without_flags(written);
    std::string_view name;
    bool inside_with = (flags & ref_inside_with) != 0;
    int32_t declared_loc = -1;
    if (ref.tag() == Ref::Tag::symbol) {
        // Generated code and revisits hold bound references already.
        name = symbols_[ref.inner_index()].declared_name;
    } else {
        name = name_of_ref(ref);
        // Strictness belongs to the scope, so the check is made where the scope is known. It sits
        // in the branch for unresolved names, which means that a bound reference coming through
        // again is not reported twice.
        if (current_scope_->is_strict() && is_strict_reserved_reference(name))
            report_strict_mode_violation(StrictFeature::reserved_word,
                                         logger::Source::identifier_range_at(source_->contents, at), name);
        const FoundSymbol found = find_symbol(at, name);
        ref = found.ref;
        inside_with = found.inside_with;
        declared_loc = found.declared_loc;
    }
    Symbol& sym = symbols_[ref.inner_index()];
    if (in.assign_target != AssignTarget::none) {
        if (sym.kind == uint8_t(SymbolKind::constant)) {
            const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
            const logger::Range note = logger::Source::identifier_range_at(source_->contents, declared_loc);
            const std::string quoted = "\"" + std::string(name) + "\"";
            // Where the constant is inlined (or bundled, its declaration may become a `var`) the
            // assignment would no longer throw: refused. Otherwise the program is valid and throws
            // its TypeError when it runs.
            const bool known = (options_.features.inline_constants && const_values_.count(ref.key()) != 0) || options_.bundle;
            const std::string declared = "The symbol " + quoted + " was declared a constant here:";
            if (known)
                log_->add_error_with_note(source_, range, "Cannot assign to " + quoted + " because it is a constant", note,
                                          declared);
            else
                log_->add_warning_with_note(source_, range, "This assignment will throw because " + quoted + " is a constant",
                                            note, declared);
        }
        // An assignment to the CommonJS `exports` variable is remembered for the whole file,
        // because from then on the name no longer stands for the object that module.exports holds.
        if (ref == module_refs_.exports)
            exports_reassigned_ = true;
    }
    // The key of the resolved symbol is joined with the flags the reference was written with. The
    // `with` flag is cleared and set again from inside_with, since the scope lookup may have found
    // a `with` statement that the written reference did not record.
    uint64_t bits = ref.key() | (flags & ~ref_inside_with) | (inside_with ? ref_inside_with : 0);
    const uint8_t assign = uint8_t(in.assign_target);
    // A define applies just to a name that no scope declares: a local variable of the same name
    // shadows it. Inside a `with` statement the name may turn out to be a property of the object,
    // so there it is not replaced either.
    const DefineData* user_define = sym.kind == uint8_t(SymbolKind::unbound) && !inside_with ? identifier_define(name) : nullptr;
    if (user_define) {
        // The user's define shadows the built-in globals.
        const Expr defined = define_for_identifier(at, *user_define, in);
        // The identifier vanishes from the output here, so its use is dropped before the
        // replacement goes in. When no value comes back, the identifier stays and the define can
        // still add flags to `bits`.
        if (defined.is_present()) {
            drop_use(ref);
            expr = defined;
            return;
        }
        apply_kept_define_flags(*user_define, in, bits);
    } else if (sym.kind == uint8_t(SymbolKind::unbound) && !inside_with) {
        // Names nobody declares: the few global constants become their values, and reads of
        // well-known globals have no side effects.
        switch (known_global_kind(name)) {
        case KnownGlobal::nan:
        case KnownGlobal::infinity:
        case KnownGlobal::undefined:
            // Reads alone are replaced. As an assignment target the identifier has to survive,
            // because `undefined = 1` cannot be written with a literal on the left.
            if (in.assign_target == AssignTarget::none) {
                const KnownGlobal kind = known_global_kind(name);
                drop_use(ref);
                expr = kind == KnownGlobal::undefined ? Expr::init_tag(ExprTag::e_undefined, at)
                                                      : Expr::number(kind == KnownGlobal::nan ? std::nan("") : INFINITY, at);
                return;
            }
            if (known_global_kind(name) == KnownGlobal::undefined)
                bits |= ref_removable_if_unused;
            break;
        case KnownGlobal::plain:
            // The flag says that reading this global has no effect, so a statement consisting of
            // the bare name can be dropped when its value is unused.
            bits |= ref_removable_if_unused;
            break;
        case KnownGlobal::none:
            break;
        }
    }
    // `require` becomes a special node that visit_dot, visit_unary and visit_call recognise. As a
    // plain value, as in `f(require)`, it needs the run-time helper at once. As a callee the
    // helper is not counted yet, since visit_call may turn the call into an import record and need
    // none. Source 0 of a bundle is exempt from the conversion.
    if (ref == module_refs_.require && !(options_.bundle && source_->index == 0)) {
        if (!is_call_target)
            record_require_helper_use();
        expr = Expr::init_tag(ExprTag::e_require_call_target, at);
        return;
    }
    (void)assign;
    expr = resolve_identifier(at, Ref { bits }, std::nullopt, uint8_t(assign | resolve_was_identifier));
}

// ---- member access ----

void Parser::visit_dot(Expr& expr, ExprIn in)
{
    EDot* dot = expr.as<EDot>();
    const bool is_call_target = call_target_.matches(expr);
    // The chain is followed from the outside in, with next_target naming the node expected next.
    // In `import("x").then(f).catch(g)` the `catch` member sets has_catch and expects the
    // `then(f)` call. visit_call finds that match and keeps the flag, the `then` member expects
    // the import, and visit_import_expr reads the result.
    if (then_catch_chain_.next_target.matches(expr) && is_call_target) {
        if (dot->name.view() == "then") {
            then_catch_chain_.next_target = NodeId::of(dot->target);
            // `then(f, g)` handles a rejection through its second argument, so two or more
            // arguments count like a `catch`. The count belongs to this one call and is cleared
            // before moving inward.
            then_catch_chain_.has_catch = then_catch_chain_.has_catch || then_catch_chain_.has_multiple_args;
            then_catch_chain_.has_multiple_args = false;
        } else if (dot->name.view() == "catch") {
            then_catch_chain_.next_target = NodeId::of(dot->target);
            then_catch_chain_.has_multiple_args = false;
            then_catch_chain_.has_catch = true;
        }
    }
    // The define is tried before the target is visited, so a member that is replaced as a whole
    // never has its target resolved. An assignment target is left out, since a constant cannot be
    // written to.
    if (in.assign_target == AssignTarget::none) {
        const Expr defined = define_for_member(expr, dot->name.view(), in);
        if (defined.is_present()) {
            expr = defined;
            return;
        }
    }
    ExprIn target_in;
    target_in.callee_of_call = in.callee_of_call;
    visit_expr(dot->target, target_in);
    // visit_identifier has already turned `require` into its special node, so `require.resolve` is
    // recognised after the target's visit. A local variable named `require` does not produce that
    // node and keeps its ordinary member access.
    if (dot->target.is(ExprTag::e_require_call_target) && dot->name.view() == "resolve") {
        expr = Expr::init_tag(ExprTag::e_require_resolve_call_target, expr.loc);
        return;
    }
    // The rewrites below put another expression in place of the whole access. A link of an
    // optional chain keeps its form, since replacing it could lose the point where the chain stops
    // on null or undefined.
    if (dot->optional_chain != OptionalChain::none)
        return;
    if (in.assign_target == AssignTarget::none) {
        // E.A of a TypeScript enum with a known value.
        if (auto value = maybe_inline_enum_access(dot->target, dot->name.view(), expr.loc)) {
            expr = *value;
            return;
        }
    }
    // An absent result means that the access stays as it is. Whether the member is written to or
    // called goes along in the flags, because the same property may need a different form in those
    // places.
    const Expr rewritten = maybe_rewrite_property_access(
        expr.loc, dot->target, dot->name.view(), dot->name_loc,
        uint8_t(uint8_t(in.assign_target) | (is_call_target ? property_access_callee : 0)));
    if (rewritten.is_present()) {
        expr = rewritten;
        return;
    }
    // A property of an object a macro produced is known now.
    if (macro_call_count_ > 0 && dot->target.is(ExprTag::e_object) && dot->target.as<EObject>()->was_originally_macro) {
        if (auto found = dot->target.as<EObject>()->get(dot->name.view()))
            expr = found->expr;
    }
}

void Parser::bind_private_name(Expr& index)
{
    const Ref written = index.ref();
    // A name that already points at a symbol was bound on an earlier visit, and its reference no
    // longer carries text to look up.
    if (ref_without_flags(written).tag() == Ref::Tag::symbol)
        return;
    const std::string_view name = name_of_ref(ref_without_flags(written));
    const FoundSymbol found = find_symbol(index.loc, name);
    const Symbol& sym = symbols_[found.ref.inner_index()];
    // The lookup yields a symbol even for an undeclared name, so its kind tells whether a class
    // really declared it. After the error the node is bound all the same, which lets
    // warn_private_access index the symbol table.
    if (!sym.is_private()) {
        add_range_error(logger::Range { index.loc, int32_t(name.size()) },
                        "Private name \"" + std::string(name) + "\" must be declared in an enclosing class");
    }
    index = Expr::identifier(ExprTag::e_private_identifier, found.ref, index.loc);
}

// The name must have been through bind_private_name first, because its reference is used as an
// index into symbols_. These are warnings and not errors: the program is valid and throws when the
// access runs.
void Parser::warn_private_access(Expr index, ExprIn in)
{
    if (!logger::kind_shown_at(logger::Kind::warn, log_->level))
        return;
    const Symbol& sym = symbols_[ref_without_flags(index.ref()).inner_index()];
    const auto kind = SymbolKind(sym.kind);
    const std::string name(sym.declared_name);
    const logger::Range range { index.loc, int32_t(name.size()) };
    // An update such as `o.#x += 1` both reads and writes. It counts as a write for methods and
    // getter-only names, and it also reaches the setter-only warning, which leaves out a plain
    // `o.#x = 1` because that reads nothing.
    const bool writes = in.assign_target != AssignTarget::none;
    if (writes && (kind == SymbolKind::private_method || kind == SymbolKind::private_static_method)) {
        log_->add_range_warning(source_, range, log_->keep("Writing to read-only method \"" + name + "\" will throw"));
    } else if (writes && (kind == SymbolKind::private_get || kind == SymbolKind::private_static_get)) {
        log_->add_range_warning(source_, range, log_->keep("Writing to getter-only property \"" + name + "\" will throw"));
    } else if (in.assign_target != AssignTarget::replace
               && (kind == SymbolKind::private_set || kind == SymbolKind::private_static_set)) {
        log_->add_range_warning(source_, range, log_->keep("Reading from setter-only property \"" + name + "\" will throw"));
    }
}

void Parser::visit_index(Expr& expr, ExprIn in)
{
    EIndex* index = expr.as<EIndex>();
    const bool is_call_target = call_target_.matches(expr);
    // `a["b"]` becomes `a.b` when the key is one plain piece that forms an identifier, while
    // `a["b-c"]` stays. This happens before the target is visited, so visit_dot does the whole
    // visit and the target is not visited twice.
    if (options_.features.minify_syntax && index->index.is(ExprTag::e_string)) {
        EString* key = index->index.as<EString>();
        if (!key->utf16() && !key->next && kiv::is_identifier(key->bytes())) {
            EDot dot;
            dot.name = Text(key->bytes());
            dot.name_loc = index->index.loc;
            dot.target = index->target;
            dot.optional_chain = index->optional_chain;
            // append_dot makes a new node, so the identity that visit_call recorded no longer
            // matches. It is pointed at the new node, or visit_dot would take a called member for
            // one that is merely read.
            expr = append_dot(dot, expr.loc);
            if (is_call_target)
                call_target_ = NodeId::of(expr);
            visit_dot(expr, in);
            return;
        }
    }
    ExprIn target_in;
    target_in.chain_parent = index->optional_chain == OptionalChain::continuation;
    visit_expr(index->target, target_in);
    // A private name lives in class scopes and not in the variable scopes that visit_identifier
    // serves, and visit_expr does nothing with it. It is bound here directly.
    if (index->index.is(ExprTag::e_private_identifier)) {
        bind_private_name(index->index);
        warn_private_access(index->index, in);
    } else {
        visit_expr(index->index);
        // The key is examined after its own visit, so one that has just become a string, such as
        // an inlined constant, gets the same enum and property treatment as a member written with
        // a dot.
        if (index->index.is(ExprTag::e_string) && !index->index.as<EString>()->utf16()
            && index->optional_chain == OptionalChain::none) {
            EString* name = index->index.as<EString>();
            // The pieces of a rope are joined first, because the lookups below need the complete
            // property name from bytes().
            name->resolve_rope(heap_.get());
            if (in.assign_target == AssignTarget::none) {
                if (auto value = maybe_inline_enum_access(index->target, name->bytes(), expr.loc)) {
                    expr = *value;
                    return;
                }
            }
            const Expr rewritten = maybe_rewrite_property_access(
                expr.loc, index->target, name->bytes(), index->index.loc,
                uint8_t(uint8_t(in.assign_target) | (is_call_target ? property_access_callee : 0)));
            if (rewritten.is_present()) {
                expr = rewritten;
                return;
            }
        }
        // The enum wrapper is taken off local copies alone. If nothing folds, the expression keeps
        // its wrapped key and target.
        Expr key = index->index;
        if (key.is(ExprTag::e_inlined_enum))
            key = key.as<EInlinedEnum>()->value;
        Expr target = index->target;
        if (target.is(ExprTag::e_inlined_enum))
            target = target.as<EInlinedEnum>()->value;
        if (options_.features.minify_syntax && key.is(ExprTag::e_number) && in.assign_target == AssignTarget::none) {
            const double n = key.number_value();
            // A negative, fractional or NaN key fails one of these tests and stays a run-time
            // lookup. The upper bound is 2^64, so that the value fits when it is converted to
            // size_t on a 64-bit host.
            if (n >= 0 && n < 18446744073709551616.0 && n == std::floor(n)) {
                if (target.is(ExprTag::e_string)) {
                    const EString* s = target.as<EString>();
                    if (!s->utf16() && !s->next && n < double(s->len)) {
                        // "abc"[1] is "b".
                        const std::string_view byte = s->bytes().substr(size_t(n), 1);
                        expr = append_string(EString::from_utf8(byte), expr.loc);
                        return;
                    }
                } else if (target.is(ExprTag::e_array) && n == 0) {
                    const EArray* a = target.as<EArray>();
                    if (a->items.len == 1 && !a->items[0].is(ExprTag::e_spread) && !a->items[0].is(ExprTag::e_missing)) {
                        expr = a->items[0];
                        return;
                    }
                }
            }
        }
    }
    // A module may not assign to the properties of a namespace it imports, so the target's symbol
    // is checked once the visit has bound it. Reads do not come here.
    if (in.assign_target != AssignTarget::none && index->target.is(ExprTag::e_identifier)) {
        const Symbol& sym = symbols_[ref_without_flags(index->target.ref()).inner_index()];
        if (sym.kind == uint8_t(SymbolKind::import)) {
            report_assignment_to_import(index->target.loc,
                                        "Cannot assign to property on import \"" + std::string(sym.declared_name) + "\"");
        }
    }
}

// ---- operators ----

void Parser::simplify_boolean(Expr& expr)
{
    // Callers may use this just where nothing but the truth of the value matters, since the value
    // itself can change: `!!a` becomes `a`. In `!!!a` the outer pair goes first and leaves `!a`,
    // and the next round simplifies below that one `!`.
    for (;;) {
        if (expr.is(ExprTag::e_unary) && expr.as<EUnary>()->op == OpCode::un_not) {
            EUnary* outer = expr.as<EUnary>();
            if (outer->value.is(ExprTag::e_unary) && outer->value.as<EUnary>()->op == OpCode::un_not) {
                expr = outer->value.as<EUnary>()->value;
                continue;
            }
            // Only the operand's truthiness matters below a `!`.
            simplify_boolean(outer->value);
            return;
        }
        if (expr.is(ExprTag::e_binary)) {
            EBinary* b = expr.as<EBinary>();
            const Expr right = b->right;
            const bool right_false = right.is(ExprTag::e_boolean) && !right.boolean_value();
            const bool right_true = right.is(ExprTag::e_boolean) && right.boolean_value();
            // `a || false` and `a && true` are truthy exactly when `a` is. The right side is a
            // literal, so dropping it loses no effect, and `a` is still evaluated once. `a ||
            // true` is not touched, as its truth does not depend on `a`.
            if ((b->op == OpCode::bin_logical_or && right_false) || (b->op == OpCode::bin_logical_and && right_true)) {
                expr = b->left;
                continue;
            }
        }
        return;
    }
}

void Parser::visit_unary(Expr& expr)
{
    EUnary* u = expr.as<EUnary>();
    switch (u->op) {
    case OpCode::un_typeof: {
        // This is noted before the visit, which may turn an identifier into something else or
        // something else into an identifier. Both tests below depend on telling the two apart.
        const bool was_identifier = u->value.is(ExprTag::e_identifier);
        visit_expr(u->value);
        // `typeof module` and `typeof exports` are the usual tests for a CommonJS environment.
        // They raise commonjs_tests_seen_, which visit_if compares before and after its test to
        // learn whether the branches are guarded. Dead code and repeated visits are not counted.
        if (was_identifier && u->value.is(ExprTag::e_identifier) && !in_dead_code && !revisiting) {
            const Ref ref = ref_without_flags(u->value.ref());
            const bool module = ref == module_refs_.module;
            if (module || ref == module_refs_.exports) {
                commonjs_tests_seen_++;
                // Inside a guard the use counts as guarded already.
                if (commonjs_guard_depth_ == 0)
                    (module ? module_typeof_uses_ : exports_typeof_uses_)++;
            }
        }
        // `typeof x` gives "undefined" for an undeclared name, while `typeof (0, x)` throws. If
        // folding has reduced a larger operand to a bare global, the `0,` is put back so that the
        // error still occurs. The early return also keeps the comma step at the end of the
        // function from undoing it.
        if (!was_identifier && u->value.is(ExprTag::e_identifier)
            && symbols_[ref_without_flags(u->value.ref()).inner_index()].kind == uint8_t(SymbolKind::unbound)) {
            u->value = append_binary(OpCode::bin_comma, Expr::number(0, u->value.loc), u->value, u->value.loc);
            return;
        }
        std::string_view text;
        switch (u->value.tag) {
        case ExprTag::e_array: case ExprTag::e_object: case ExprTag::e_reg_exp: case ExprTag::e_null:
            text = "object";
            break;
        case ExprTag::e_class: case ExprTag::e_function: case ExprTag::e_arrow:
            text = "function";
            break;
        case ExprTag::e_boolean: case ExprTag::e_branch_boolean:
            text = "boolean";
            break;
        case ExprTag::e_number:
            text = "number";
            break;
        case ExprTag::e_big_int:
            text = "bigint";
            break;
        case ExprTag::e_string:
            text = "string";
            break;
        case ExprTag::e_undefined:
            text = "undefined";
            break;
        case ExprTag::e_require_call_target:
            // As an operand of typeof, `require` was visited as a plain value, which counted a use
            // of the run-time helper. The answer is known without the helper, so that count is
            // taken back.
            drop_require_helper_use();
            text = "function";
            break;
        default:
            return;
        }
        expr = append_string(EString::from_utf8(text), expr.loc);
        return;
    }
    case OpCode::un_delete: {
        ExprIn in;
        in.chain_parent = true;
        visit_expr(u->value, in);
        // Returning here keeps `delete (0, a.b)` away from the comma step at the end. Turned into
        // `0, delete a.b` it would remove a property that the written form leaves alone.
        return;
    }
    default:
        break;
    }
    ExprIn in;
    // `x++` and its relatives read and write their operand, so it is checked as a target, and a
    // constant or a getter-only private name is reported just as for an assignment.
    if (is_update_op(u->op))
        in.assign_target = AssignTarget::update;
    visit_expr(u->value, in);
    switch (u->op) {
    // A known operand is folded whatever the settings: `+true` is 1 and `+undefined` is NaN. An
    // operand with an unknown value breaks out to the comma step.
    case OpCode::un_pos:
        if (auto n = known_number(u->value)) {
            expr = Expr::number(*n, expr.loc);
            return;
        }
        break;
    case OpCode::un_neg:
        if (auto n = known_number(u->value)) {
            // Negating the double keeps the sign of zero, so `-null` becomes -0 as JavaScript
            // requires, which subtracting from 0 would not give.
            expr = Expr::number(-*n, expr.loc);
            return;
        }
        break;
    case OpCode::un_cpl:
        if (fold_constants_) {
            if (auto n = known_number(u->value)) {
                // The operand is wrapped to 32 bits before the bits are flipped. For 4294967295
                // the wrap gives -1, and its complement is 0. For 5 the result is -6.
                expr = Expr::number(double(~to_int32(*n)), expr.loc);
                return;
            }
        }
        break;
    case OpCode::un_not: {
        if (options_.features.minify_syntax && options_.features.dead_code_elimination)
            simplify_boolean(u->value);
        const BooleanValue known = boolean_value_of(u->value);
        // Knowing the truth of the operand is not enough to replace it. If evaluating it has an
        // effect, the expression has to stay so that the effect still takes place.
        if (known.known && known.side_effect_free) {
            expr = Expr::boolean(!known.value, expr.loc);
            return;
        }
        if (options_.features.minify_syntax) {
            if (auto simpler = u->value.maybe_simplify_not()) {
                expr = *simpler;
                return;
            }
        }
        break;
    }
    case OpCode::un_void:
        // `void x` yields undefined whatever `x` is, so just the operand's effects matter. `void
        // 0` becomes undefined, while `void f()` keeps its call.
        if (options_.features.dead_code_elimination && expr_is_removable(u->value)) {
            expr = Expr::init_tag(ExprTag::e_undefined, u->value.loc);
            return;
        }
        break;
    default:
        break;
    }
    // `!(a, b)` becomes `a, !b`, which runs the same steps in the same order and brings the comma
    // outward where it can be merged or stripped. typeof and delete have returned earlier, because
    // for them the move would change the meaning.
    if (options_.features.minify_syntax && u->value.is(ExprTag::e_binary) && u->value.as<EBinary>()->op == OpCode::bin_comma) {
        EBinary* comma = u->value.as<EBinary>();
        EUnary inner = *u;
        inner.value = comma->right;
        const Expr moved = append_unary(inner, comma->right.loc);
        expr = comma->left.is(ExprTag::e_missing) ? moved : append_binary(OpCode::bin_comma, comma->left, moved, expr.loc);
    }
}

void Parser::visit_binary(Expr& expr, ExprIn in)
{
    // binary_visit_stack_ is shared with the nested visits that operands start. The entries above
    // `base` belong to this call, and the unwinding loop must stop there or it would take levels
    // of an outer visit.
    const size_t base = binary_visit_stack_.size();
    auto left_target_of = [](OpCode op) {
        if (op == OpCode::bin_assign)
            return AssignTarget::replace;
        return is_assign(op) ? AssignTarget::update : AssignTarget::none;
    };
    // A long chain such as `a + b + c` nests on its left side, so recursion would go as deep as
    // the chain is long. The outer `+` is pushed instead, `a + b` is handled, and unwinding then
    // visits `c`. Operands are still visited from left to right.
    BinaryVisitLevel level { expr, in, left_target_of(expr.as<EBinary>()->op), stmt_expr_value_.matches(expr), commonjs_tests_seen_ };
    Expr result;
    for (;;) {
        EBinary* b = level.expr.as<EBinary>();
        // In `#x in o` the left side is a private name and not a value, so it is bound directly.
        // The right side is an ordinary expression.
        if (b->op == OpCode::bin_in && b->left.is(ExprTag::e_private_identifier)) {
            bind_private_name(b->left);
            visit_expr(b->right);
            result = level.expr;
            break;
        }
        // Assignments do not take the loop. Their left side has to go through visit_expr with its
        // target state, which is where a form such as `a + b = c` gets its error.
        if (!is_assign(b->op) && b->left.is(ExprTag::e_binary)) {
            binary_visit_stack_.push_back(level);
            const Expr left = b->left;
            level = BinaryVisitLevel { left, ExprIn {}, left_target_of(left.as<EBinary>()->op), stmt_expr_value_.matches(left), commonjs_tests_seen_ };
            continue;
        }
        ExprIn left_in;
        left_in.assign_target = level.left_target;
        visit_expr(b->left, left_in);
        result = visit_binary_right(level);
        break;
    }
    while (binary_visit_stack_.size() > base) {
        level = binary_visit_stack_.back();
        binary_visit_stack_.pop_back();
        // Popping goes on even when the stack is low, so the shared stack is back at `base` when
        // the function returns.
        if (visit_stack_is_low(level.expr.loc))
            continue;
        // The left side may have been folded into another node, so the result is stored before the
        // right side is visited and the pair is looked at together.
        level.expr.as<EBinary>()->left = result;
        result = visit_binary_right(level);
    }
    expr = result;
}

void Parser::visit_if(Expr& expr)
{
    EIf* e = expr.as<EIf>();
    // This is read before the children are visited, since a call inside the test or a branch
    // overwrites call_target_.
    const bool is_call_target = call_target_.matches(expr);
    const bool saved = in_branch_condition_;
    // The flag covers the test alone, where visit_call passes it to visit_feature_call. It is
    // restored before the branches, which are ordinary values.
    in_branch_condition_ = true;
    const uint32_t tests_before = commonjs_tests_seen_;
    visit_expr(e->test);
    in_branch_condition_ = saved;
    // The guard is in force when the test itself looked at `module` or `exports`, so that their
    // use in a branch of `typeof module !== "undefined" ? module : 0` counts as guarded. It lasts
    // until the function ends and covers both branches.
    CommonJSGuard guard(*this, commonjs_tests_seen_ != tests_before);
    if (options_.features.dead_code_elimination)
        simplify_boolean(e->test);
    const BooleanValue known = boolean_value_of(e->test);
    if (!known.known) {
        visit_expr(e->yes);
        visit_expr(e->no);
        if (options_.features.minify_syntax)
            expr = shorter_conditional(expr);
        return;
    }
    // The branch that cannot run is visited as well, with in_dead_code set. Code below checks that
    // flag: typeof tests are not counted, and a `require` call that would need the run-time helper
    // becomes null. Both arms visit `yes` before `no`, so the order of the source is kept.
    const bool saved_dead = in_dead_code;
    if (known.value) {
        visit_expr(e->yes);
        in_dead_code = true;
        visit_expr(e->no);
    } else {
        in_dead_code = true;
        visit_expr(e->yes);
        in_dead_code = saved_dead;
        visit_expr(e->no);
    }
    in_dead_code = saved_dead;
    const Expr branch = known.value ? e->yes : e->no;
    // A known truth does not remove the effects of the test. In `(f(), true) ? a : b` the call
    // must still happen, so what remains of the test goes in front of the chosen branch.
    if (!known.side_effect_free) {
        const Expr rest = strip_unused_expr(e->test);
        expr = rest.is_absent() ? branch : append_binary(OpCode::bin_comma, rest, branch, expr.loc);
    } else if ((is_call_target && (branch.is(ExprTag::e_dot) || branch.is(ExprTag::e_index)))
        || is_anonymous_function_definition(branch)) {
        // `(true ? o.f : g)()` calls `o.f` without a receiver, while a bare `o.f()` would pass `o`
        // as `this`. An anonymous function or class could likewise pick up a name from `x = ...`
        // once the conditional around it is gone. The `0,` prevents both.
        expr = append_binary(OpCode::bin_comma, Expr::number(0, e->test.loc), branch, expr.loc);
    } else {
        expr = branch;
    }
}

Expr Parser::shorter_conditional(Expr expr)
{
    EIf* e = expr.as<EIf>();
    // `!a ? b : c` as `a ? c : b`.
    if (e->test.is(ExprTag::e_unary) && e->test.as<EUnary>()->op == OpCode::un_not) {
        // The nodes are changed in place, so the expression passed in is the shortened one and the
        // rules below see the swapped branches.
        e->test = e->test.as<EUnary>()->value;
        std::swap(e->yes, e->no);
    }
    // Values read twice without effects, so reading them once says the same.
    auto same_value = [](Expr a, Expr b) {
        if (a.tag != b.tag)
            return false;
        switch (a.tag) {
        case ExprTag::e_identifier: return ref_without_flags(a.ref()) == ref_without_flags(b.ref());
        case ExprTag::e_this:
        case ExprTag::e_null:
        case ExprTag::e_undefined: return true;
        case ExprTag::e_number:
            // 0 and -0 compare equal but are different values, hence the look at the sign. NaN is
            // not equal to itself, so two NaN branches are not merged.
            return a.number_value() == b.number_value() && std::signbit(a.number_value()) == std::signbit(b.number_value());
        case ExprTag::e_boolean: return a.boolean_value() == b.boolean_value();
        default: return false;
        }
    };
    auto comma = [](Expr side) -> EBinary* {
        return side.is(ExprTag::e_binary) && side.as<EBinary>()->op == OpCode::bin_comma ? side.as<EBinary>() : nullptr;
    };
    // `a ? (b, c) : c` as `(a && b, c)`, and `a ? c : (b, c)` as `(a || b, c)`.
    if (EBinary* yes = comma(e->yes); yes && same_value(yes->right, e->no))
        return Expr::join_with_comma(append_binary(OpCode::bin_logical_and, e->test, yes->left, expr.loc), yes->right);
    // When `a` is truthy, `||` stops and `b` is not run, exactly as the conditional would have
    // gone straight to `c`. When it is falsy, `b` runs, and `c` is the value either way.
    if (EBinary* no = comma(e->no); no && same_value(no->right, e->yes))
        return Expr::join_with_comma(append_binary(OpCode::bin_logical_or, e->test, no->left, expr.loc), no->right);
    // `(a, b) ? c : d` as `a, b ? c : d`.
    if (EBinary* test = comma(e->test)) {
        // Moving the comma out can uncover a test that another rule shortens, so the rest is
        // simplified again: `(x, !a) ? b : c` ends as `x, a ? c : b`. Each step removes one comma
        // from the test, so the recursion ends.
        e->test = test->right;
        return Expr::join_with_comma(test->left, shorter_conditional(expr));
    }
    return expr;
}

// ---- calls ----

void Parser::visit_call(Expr& expr, ExprIn in)
{
    ECall* call = expr.as<ECall>();
    // The callee's identity is recorded before its visit, because the handlers ask whether they
    // are looking at the thing being called. A nested call overwrites it, so they read it before
    // visiting their children.
    call_target_ = NodeId::of(call->target);
    // has_catch survives just when this call is the node that the enclosing `then` or `catch`
    // member expected. Otherwise the state left by an unrelated chain is cleared.
    const bool keep_catch = then_catch_chain_.next_target.matches(expr);
    then_catch_chain_.has_catch = keep_catch && then_catch_chain_.has_catch;
    then_catch_chain_.next_target = NodeId::of(call->target);
    then_catch_chain_.has_multiple_args = call->args.len >= 2;

    // Only a callee written as the bare name `eval` makes a direct eval, so the written form is
    // noted first. `(0, eval)(s)` may be reduced during the visit but remains indirect.
    const bool was_identifier = call->target.is(ExprTag::e_identifier);
    ExprIn target_in;
    target_in.chain_parent = call->optional_chain == OptionalChain::continuation;
    target_in.callee_of_call = true;
    visit_expr(call->target, target_in);
    // feature("NAME") of "kiv:bundle" is decided at build time; its argument must stay a literal.
    if (is_feature_call(expr)) {
        expr = visit_feature_call(expr, in_branch_condition_);
        return;
    }

    // A direct eval can read the local names around it. Each enclosing scope is marked, which
    // among other things stops unused function and class names from being removed. An optional
    // call `eval?.(s)` is indirect and does not count.
    if (was_identifier && call->target.is(ExprTag::e_identifier) && call->optional_chain == OptionalChain::none
        && symbols_[ref_without_flags(call->target.ref()).inner_index()].declared_name == "eval") {
        call->is_direct_eval = true;
        if (options_.bundle) {
            // The evaluated text may mention `module` or `exports` although the source does not,
            // so in a bundle both are counted as used.
            record_usage(module_refs_.module);
            record_usage(module_refs_.exports);
        }
        for (Scope* s = current_scope_; s; s = s->parent)
            s->contains_direct_eval = true;
    }

    const bool saved_ignore = ignore_pure_annotations_;
    const bool saved_fold = fold_constants_;
    // Constants are folded in the arguments of `require`, so that a path assembled from constant
    // parts can arrive as one string and become an import record. The two settings are saved above
    // and restored on each way out, since the code around the call has its own.
    if (call->target.is(ExprTag::e_require_call_target) || call->target.is(ExprTag::e_require_resolve_call_target)) {
        ignore_pure_annotations_ = true;
        fold_constants_ = true;
    }
    // A macro's arguments are folded to the literals it is given.
    std::string_view macro_member;
    const bool macro_call = macro_ref_of_callee(call->target, macro_member) != nullptr;
    if (macro_call) {
        ignore_pure_annotations_ = true;
        fold_constants_ = true;
    }
    if (replace_call_with_undefined_) {
        // The request was set while the callee was visited. It is cleared before the arguments are
        // visited, or the first call among them would be dropped as well.
        replace_call_with_undefined_ = false;
        if (call->target.is(ExprTag::e_dot) || call->target.is(ExprTag::e_index) || call->target.is(ExprTag::e_identifier)
            || call->target.is(ExprTag::e_undefined)) {
            const bool saved_dead = in_dead_code;
            // The arguments are visited so that their names are resolved, but as dead code,
            // because the call that would evaluate them is replaced by undefined.
            in_dead_code = true;
            for (Expr& arg : call->args)
                visit_expr(arg);
            in_dead_code = saved_dead;
            ignore_pure_annotations_ = saved_ignore;
            fold_constants_ = saved_fold;
            expr = Expr::init_tag(ExprTag::e_undefined, expr.loc);
            return;
        }
    }
    for (Expr& arg : call->args)
        visit_expr(arg);
    ignore_pure_annotations_ = saved_ignore;
    fold_constants_ = saved_fold;
    // This waits until the arguments have been visited, so the module paths given to the
    // hot-reload call are looked at in their final form.
    if (call->target.is(ExprTag::e_special) && SpecialKind(call->target.data.pair.first) == SpecialKind::hot_accept)
        resolve_hot_accept_call(*call);
    if (macro_call && run_macro_call(expr))
        return;
    const uint8_t server_components = options_.features.server_components;
    if (options_.features.react_fast_refresh || server_components == 1 || server_components == 3) {
        std::string_view name;
        const Expr callee = call->target;
        if (callee.is(ExprTag::e_dot))
            name = callee.as<EDot>()->name.view();
        else if (callee.is(ExprTag::e_identifier) || callee.is(ExprTag::e_import_identifier)
                 || callee.is(ExprTag::e_commonjs_export_identifier))
            name = symbols_[ref_without_flags(callee.ref()).inner_index()].declared_name;
        // By convention a hook is "use" followed by a capital letter, so `useState` matches while
        // `use` and `used` do not. The length test must come first, as it makes name[3] valid.
        // With fast refresh on, the call is recorded and the server-component check is skipped;
        // that check wants an imported `useState` or `React.useState`, so a local function of that
        // name passes.
        if (name.size() >= 4 && name.starts_with("use") && name[3] >= 'A' && name[3] <= 'Z') {
            if (options_.features.react_fast_refresh)
                record_hook_call(call, name);
            else if (name == "useState" && !is_package_path(source_->path_text)
                     && (callee.is(ExprTag::e_import_identifier)
                         || (callee.is(ExprTag::e_dot) && callee.as<EDot>()->target.is(ExprTag::e_import_identifier)
                             && symbols_[ref_without_flags(callee.as<EDot>()->target.ref()).inner_index()].declared_name == "React")))
                log_->add_message(logger::Kind::error, source_, logger::Range { expr.loc, 0 },
                                  "\"useState\" is not available in a server component. If you need interactivity, consider "
                                  "converting part of this to a Client Component (by adding `\"use client\";` to the top of the file).");
        }
    }

    if (!call->is_pure && call_is_known_pure(*call))
        call->is_pure = true;
    if (call->target.is(ExprTag::e_require_call_target)) {
        // A conditional counts as static because `require(c ? "a" : "b")` can be spread over its
        // two branches, each with a known path.
        const bool static_path = call->args.len == 1 && (call->args[0].is(ExprTag::e_string) || call->args[0].is(ExprTag::e_if));
        // A static path becomes an import record; any other call stays a call.
        if (static_path) {
            expr = require_over_conditional(call->args[0], in.declaration_value);
        } else if (in_dead_code) {
            // Code that cannot run does not need the call, and null in its place avoids counting a
            // use of the run-time helper.
            expr = Expr::init_tag(ExprTag::e_null, expr.loc);
        } else {
            if (options_.warn_unbundled_require)
                log_->add_debug(source_, logger::Source::identifier_range_at(source_->contents, call->target.loc),
                                "This call to \"require\" will not be bundled because it has multiple arguments");
            if (call->args.len > 0)
                check_unbundled_specifier(call->args[0], call->args[0].loc, "require()");
            // The call remains in the output, so the helper is needed after all. visit_identifier
            // left it uncounted because `require` was a callee there.
            record_require_helper_use();
        }
        return;
    }
    // This follows the pattern of `require`: null in dead code, a rewritten argument when there is
    // exactly one, and a check of the first argument when there are more. With no argument the
    // call stays as written.
    if (call->target.is(ExprTag::e_require_resolve_call_target)) {
        if (in_dead_code)
            expr = Expr::init_tag(ExprTag::e_null, expr.loc);
        else if (call->args.len == 1)
            expr = transpose_require_resolve_argument(call->args[0], call->target);
        else if (call->args.len > 1)
            check_unbundled_specifier(call->args[0], call->args[0].loc, "require.resolve()");
        return;
    }
    // `Number(x)` as `+x` for a primitive other than a bigint: only a bigint converts differently.
    if (options_.features.minify_syntax && call->args.len == 1 && call->target.is(ExprTag::e_identifier)
        && call->optional_chain == OptionalChain::none) {
        // The callee must be the global `Number`. A declared variable of that name could be any
        // function, so every other callee is mapped to the unknown type, which leaves the call
        // alone. `Number("5")` becomes `+"5"`, while a bigint is excluded because `+1n` throws.
        const Symbol& callee = symbols_[ref_without_flags(call->target.ref()).inner_index()];
        switch (callee.kind == uint8_t(SymbolKind::unbound) && callee.declared_name == "Number"
                    ? call->args[0].known_primitive_type() : PrimitiveType::unknown) {
        case PrimitiveType::null:
        case PrimitiveType::undefined:
        case PrimitiveType::boolean:
        case PrimitiveType::number:
        case PrimitiveType::string:
            expr = append_unary(EUnary { call->args[0], OpCode::un_pos, 0 }, expr.loc);
            return;
        default:
            break;
        }
    }
    // "abc".charCodeAt(1)
    if (call->args.len == 1 && call->target.is(ExprTag::e_dot)) {
        const EDot* dot = call->target.as<EDot>();
        Expr arg = call->args[0];
        if (arg.is(ExprTag::e_inlined_enum))
            arg = arg.as<EInlinedEnum>()->value;
        if (dot->name.view() == "charCodeAt" && dot->target.is(ExprTag::e_string) && arg.is(ExprTag::e_number)) {
            const EString* s = dot->target.as<EString>();
            // "abc".charCodeAt(1) becomes 98. An index that is negative, fractional or past the
            // end leaves the call to run time.
            const double n = arg.number_value();
            if (!s->utf16() && !s->next && n >= 0 && n == std::floor(n) && n < double(s->len)
                && uint8_t(s->bytes()[size_t(n)]) < 0x80) {
                expr = Expr::number(double(uint8_t(s->bytes()[size_t(n)])), expr.loc);
                return;
            }
        }
    }
}

void Parser::visit_new(Expr& expr)
{
    ENew* e = expr.as<ENew>();
    visit_expr(e->target);
    for (Expr& arg : e->args)
        visit_expr(arg);
    // A constructor known to do nothing else is marked removable even unminified: tree shaking
    // drops it when unused, and the printed mark tells later minifiers so.
    if (auto simpler = e->simplify_known_global(symbols_.data(), symbols_.size(), expr.loc, false,
                                                options_.features.minify_syntax))
        expr = *simpler;
}

void Parser::visit_import_expr(Expr& expr)
{
    EImport* e = expr.as<EImport>();
    const bool saved = fold_constants_;
    // Constant folding is on for the specifier even where the surrounding code does not fold,
    // since one that ends up as a plain string can be resolved. The saved setting comes back
    // before the import itself is transformed.
    fold_constants_ = true;
    visit_expr(e->expr);
    if (e->options.is_present())
        visit_expr(e->options);
    fold_constants_ = saved;
    // A static specifier becomes a dynamic-import record.
    if (options_.features.dead_code_elimination && (e->options.is_absent() || expr_is_removable(e->options))) {
        ImportCallState state;
        state.options = e->options;
        state.loc = expr.loc;
        state.loader = e->options.is_present() ? loader_from_import_attributes(e->options) : Loader::none;
        // The state tells how the promise is consumed. `await import("x")` matches the node noted
        // by visit_expr, and `import("x").catch(g)` matches the end of the chain that visit_call
        // and visit_dot followed.
        state.is_await_target = await_target_.matches(expr);
        state.is_then_catch_target = then_catch_chain_.has_catch && then_catch_chain_.next_target.matches(expr);
        expr = transpose_import_argument(e->expr, state);
    }
}

void Parser::visit_template(Expr& expr)
{
    ETemplate* t = expr.as<ETemplate>();
    if (t->tag.is_present()) {
        // A tag is called like a callee: a simplified `(0, o.f)` tag must keep its undefined `this`.
        if (!t->tag.is(ExprTag::e_identifier))
            call_target_ = NodeId::of(t->tag);
        // Only a call consumes the request to drop it (the hot-reload methods); left set by a tag,
        // it would drop the next call of the file instead.
        const bool replace_call = replace_call_with_undefined_;
        visit_expr(t->tag);
        replace_call_with_undefined_ = replace_call;
    }
    for (TemplatePart& part : t->parts)
        visit_expr(part.value);
    if (t->tag.is_present() && run_macro_template(expr))
        return;
    // Folding moves the head and the constant parts into its result (a string, or a new template
    // when parts remain), so the result always replaces the template it was folded from.
    if (t->tag.is_absent() && (fold_constants_ || options_.features.inline_constants)) {
        const Expr folded = t->fold(heap_.get(), expr.loc);
        if (folded.is_present())
            expr = folded;
    }
}

// ---- literals, functions, arrows, classes ----

void Parser::visit_array(Expr& expr, ExprIn in)
{
    EArray* a = expr.as<EArray>();
    const bool is_target = in.assign_target != AssignTarget::none;
    // The same node serves as array literal and as pattern. `[...a, ]` is a valid literal, but a
    // rest element must come last without a comma, so the location kept by the parser turns into
    // an error just for a target.
    if (is_target && a->comma_after_spread >= 0)
        add_range_error(logger::Range { a->comma_after_spread, 1 }, "Unexpected \",\" after rest pattern");
    bool has_spread_of_array = false;
    for (Expr& item : a->items) {
        if (item.is(ExprTag::e_missing))
            continue;
        // In `[x = 1] = y` the item is a target with a default. The left side is visited as
        // written to, the right side as a plain value that is read when the element is undefined.
        if (is_target && item.is(ExprTag::e_binary) && item.as<EBinary>()->op == OpCode::bin_assign) {
            EBinary* b = item.as<EBinary>();
            const auto saved = pending_class_name_;
            // The name is taken before the left side is visited, while the reference still carries
            // its text. Afterwards it is bound to a symbol, and name_of_ref would no longer suit
            // it.
            if (b->left.is(ExprTag::e_identifier) && is_anonymous_class_to_name(b->right))
                pending_class_name_ = name_of_ref(ref_without_flags(b->left.ref()));
            ExprIn left_in;
            left_in.assign_target = AssignTarget::replace;
            visit_expr(b->left, left_in);
            visit_expr(b->right);
            pending_class_name_ = saved;
            continue;
        }
        ExprIn item_in;
        if (is_target)
            item_in.assign_target = in.assign_target;
        if (item.is(ExprTag::e_spread)) {
            // The spread is unwrapped here and not left to visit_expr, which drops the target
            // state: in `[...a] = b` the name `a` is assigned and must be checked as such.
            visit_expr(item.as<ESpread>()->value, item_in);
            if (item.as<ESpread>()->value.is(ExprTag::e_array))
                has_spread_of_array = true;
        } else {
            visit_expr(item, item_in);
        }
    }
    // `[1, ...[2, 3]]` becomes `[1, 2, 3]`. The items are examined after their visit, so an
    // operand that has just become an array counts. A pattern is left out, since its rest element
    // collects values rather than supplying them.
    if (!is_target && options_.features.minify_syntax && has_spread_of_array)
        a->items = Expr::inline_spread_arrays(a->items, 0);
}

void Parser::visit_object(Expr& expr, ExprIn in)
{
    EObject* o = expr.as<EObject>();
    const bool is_target = in.assign_target != AssignTarget::none;
    if (is_target && o->comma_after_spread >= 0)
        add_range_error(logger::Range { o->comma_after_spread, 1 }, "Unexpected \",\" after rest pattern");
    bool saw_proto = false;
    for (Property& prop : o->properties) {
        if (prop.kind != Property::spread) {
            if (prop.key.is_absent())
                internal_error("Internal error: an object property without a key", expr.loc);
            visit_expr(prop.key);
            // Just the plain form `__proto__: v` sets the prototype, and it may appear once. A
            // computed key, a method or a shorthand creates an ordinary property and may be
            // repeated, and in a pattern the name merely selects a property.
            if (!is_target && !(prop.flags & (Property::is_computed | Property::is_method | Property::was_shorthand))
                && prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("__proto__")) {
                if (saw_proto) {
                    add_range_error(path_literal_range(prop.key.loc).length > 0 ? path_literal_range(prop.key.loc)
                                                                                : logger::Range { prop.key.loc, 9 },
                                    "Cannot specify the \"__proto__\" property more than once per object");
                }
                saw_proto = true;
            }
        }
        // `({ a: b = 1 } = c)` arrives with `b = 1` as an assignment in the value. It is split
        // into the target `b` and the default `1`, so that the target is visited as written to and
        // the default as a value. This must come before the value's visit.
        if (is_target && prop.initializer.is_absent() && prop.value.is(ExprTag::e_binary)
            && prop.value.as<EBinary>()->op == OpCode::bin_assign) {
            EBinary* b = prop.value.as<EBinary>();
            prop.initializer = b->right;
            prop.value = b->left;
        }
        if (prop.value.is_present()) {
            const auto saved = pending_class_name_;
            if (!is_target && is_anonymous_class_to_name(prop.value) && prop.key.is(ExprTag::e_string)
                && !prop.key.as<EString>()->utf16())
                pending_class_name_ = prop.key.as<EString>()->bytes();
            // `{ 2: class {} }` is named "2".
            if (!is_target && is_anonymous_class_to_name(prop.value) && prop.key.is(ExprTag::e_number))
                pending_class_name_ = lexer_.arena_copy(std::string(strings::format_js_number(prop.key.number_value()).view()));
            ExprIn value_in;
            // A nested pattern such as `{ a: { b } } = c` passes the target state down, while in a
            // literal the state is `none` and the value is visited normally.
            value_in.assign_target = in.assign_target;
            // This tells visit_function_expr that the function is a method or accessor. It clears
            // the flag on entry, so functions inside the body are not taken for methods, and the
            // reset after the visit covers values that are not functions.
            function_is_method_ = (prop.flags & Property::is_method) || prop.kind == Property::get || prop.kind == Property::set;
            visit_expr(prop.value, value_in);
            function_is_method_ = false;
            pending_class_name_ = saved;
            // The value takes its string key's name at run time anyway; the naming keeps it when a
            // later tool moves the value out of the literal. (`__proto__: f` names nothing.)
            if (!is_target && prop.kind == Property::normal && !(prop.flags & (Property::is_method | Property::was_shorthand))
                && keeps_names() && prop.key.is(ExprTag::e_string) && !prop.key.as<EString>()->next
                && ((prop.flags & Property::is_computed) || !prop.key.as<EString>()->eql_bytes("__proto__")))
                keep_binding_name(prop.value, prop.key.as<EString>()->slice(heap_.get()), prop.value.loc);
        }
        if (prop.initializer.is_present()) {
            const auto saved = pending_class_name_;
            // Here the value has already been visited and is bound, so its name comes from the
            // symbol table. The similar step in visit_array runs before the visit and reads the
            // written name instead.
            if (is_anonymous_class_to_name(prop.initializer) && prop.value.is(ExprTag::e_identifier))
                pending_class_name_ = symbols_[ref_without_flags(prop.value.ref()).inner_index()].declared_name;
            visit_expr(prop.initializer);
            pending_class_name_ = saved;
        }
    }
}

void Parser::visit_function_expr(Expr& expr)
{
    // A repeated visit leaves functions alone, since their bodies went through the first time.
    if (revisiting)
        return;
    EFunction* f = expr.as<EFunction>();
    // The flag is copied and cleared before the body is visited, or the first function expression
    // inside a method would be taken for a method too.
    const bool is_method = function_is_method_;
    function_is_method_ = false;
    visit_func(f->func, f->func.open_parens_loc);
    if (finished_refresh_signature_.started) {
        RefreshSignature signature = std::move(finished_refresh_signature_);
        // The signature is taken out and the shared slot emptied, so that an enclosing function
        // finishing later does not claim it as its own.
        finished_refresh_signature_ = {};
        keep_refresh_signature_decl(signature);
        // A method stays a method: its body still calls the signature, which is declared.
        if (!is_method) {
            expr = refresh_signature_call(false, signature, expr);
            return;
        }
    }
    // The name of `x = function f() {}` is dropped when nothing inside refers to it. A direct eval
    // could refer to it without being counted, and kept names would lose it, so both prevent the
    // removal.
    if (options_.features.minify_syntax && options_.bundle && !options_.features.keep_names
        && !current_scope_->contains_direct_eval && !f->func.name.ref.is_null()
        && f->func.name.ref.tag() == Ref::Tag::symbol && symbols_[f->func.name.ref.inner_index()].use_count_estimate == 0)
        f->func.name = LocRef {};
    // A method must remain a bare function in its object literal, so it is not wrapped in the
    // naming call. A function that had no name, or has just lost it, fails the tag test.
    if (!is_method && keeps_names() && f->func.name.ref.tag() == Ref::Tag::symbol)
        expr = named_at_run_time(expr, symbols_[f->func.name.ref.inner_index()].declared_name, expr.loc);
}

void Parser::visit_arrow(Expr& expr)
{
    // A second visit would push this arrow's scopes and run its body through visit_stmts again.
    if (revisiting)
        return;
    EArrow* a = expr.as<EArrow>();
    const FnOrArrowDataVisit saved = fn_or_arrow_data_visit_;
    // Of the function-only state just this flag is saved and changed. An arrow has no `this` of
    // its own, so the rest, which visit_this reads, stays that of the enclosing function.
    const bool saved_async_arrow = fn_only_data_visit_.is_inside_async_arrow_fn;
    fn_or_arrow_data_visit_ = FnOrArrowDataVisit {};
    fn_or_arrow_data_visit_.is_arrow = true;
    fn_or_arrow_data_visit_.is_async = a->is_async;
    if (a->is_async)
        fn_only_data_visit_.is_inside_async_arrow_fn = true;

    const uint32_t saved_try_depth = try_depth_;
    // The body runs when the arrow is called and not where it is written, so a `try` around the
    // arrow does not protect what is inside it.
    try_depth_ = 0;
    push_scope_for_visit_pass(ScopeKind::function_args, expr.loc);
    VisitArgsOpts opts;
    opts.has_rest_arg = a->has_rest_arg;
    opts.body = &a->body;
    opts.is_unique_formal_parameters = true;
    visit_args(a->args, opts);
    // The body has a scope of its own just when the parser recorded one. The pushes must follow
    // that record, arguments first and then body, and the pops undo them in the reverse order.
    const bool has_body_scope = a->has_body_scope;
    if (has_body_scope)
        push_scope_for_visit_pass(ScopeKind::function_body, a->body.empty() ? expr.loc : a->body[0].loc);
    // Visiting may add, remove or replace statements, so it works on a copy of the list, which is
    // stored in the arrow once the scopes are closed.
    List<Stmt> body = List<Stmt>::copy_of(a->body.ptr, a->body.len);
    RefreshSignature signature;
    // The enclosing function's signature is handed back here and restored after the body, so hooks
    // called in this arrow are recorded for it and not for the function around it.
    RefreshSignature* saved_signature = begin_refresh_signature(signature);
    if (visit_stmts(body, StmtsKind::func_body) != 0)
        internal_error("unreachable");
    end_refresh_signature(saved_signature, signature, body);
    if (has_body_scope)
        pop_scope();
    pop_scope();
    a->body = body;
    if (finished_refresh_signature_.started) {
        RefreshSignature finished = std::move(finished_refresh_signature_);
        finished_refresh_signature_ = {};
        keep_refresh_signature_decl(finished);
        expr = refresh_signature_call(false, finished, expr);
    }
    // This is tested on the visited body, so a body that came down to a single `return x`
    // qualifies for the short form `() => x`. A return without a value has no expression to put
    // there.
    if (options_.features.minify_syntax && options_.bundle && body.len == 1 && body[0].is(StmtTag::s_return)
        && body[0].as<SReturn>()->value.is_present())
        a->prefer_expr = true;

    fn_or_arrow_data_visit_ = saved;
    fn_only_data_visit_.is_inside_async_arrow_fn = saved_async_arrow;
    try_depth_ = saved_try_depth;
}

void Parser::visit_class_expr(Expr& expr)
{
    if (revisiting)
        return;
    // The name offered by the surrounding code is taken and cleared before the class is visited,
    // or an anonymous class inside its body would use it up.
    const auto name = pending_class_name_;
    pending_class_name_.reset();
    EClass* c = expr.as<EClass>();
    visit_class(expr.loc, c->class_def, Ref::none());
    expr = lower_class_expr(expr, name);
    // Lowering may replace the class with another kind of expression, and then there is no class
    // node left to name. When it is still a class, the node is fetched again, as it may be a
    // different one.
    if (!expr.is(ExprTag::e_class))
        return;
    c = expr.as<EClass>();
    // As for functions, an unused inner name is removed unless names are kept or a direct eval
    // could read it. This comes before the naming step, whose tag test then skips a class whose
    // name is gone.
    if (options_.features.minify_syntax && options_.bundle && !options_.features.keep_names
        && !current_scope_->contains_direct_eval && !c->class_def.class_name.ref.is_null()
        && c->class_def.class_name.ref.tag() == Ref::Tag::symbol
        && symbols_[c->class_def.class_name.ref.inner_index()].use_count_estimate == 0)
        c->class_def.class_name = LocRef {};
    if (keeps_names() && c->class_def.class_name.ref.tag() == Ref::Tag::symbol)
        keep_class_name(c->class_def, symbols_[c->class_def.class_name.ref.inner_index()].declared_name, expr.loc);
}

} // namespace kiv::parser
