// Coarse type descriptions for the design-time metadata of TypeScript's legacy decorators: while a
// type annotation is skipped, which constructor stands for it (String, Number, Array...) or which
// declared name it refers to. Also the lookup of a name through the scope chain.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {
// The value goes into TsMetadata::kind and decides which other field holds data: m_identifier goes
// with first, the bits of one Ref, and m_dot goes with dots, a list of Refs. The other kinds set
// here use neither field.
enum : uint8_t {
    m_none = 0, m_never = 1, m_unknown = 2, m_any = 3, m_void = 4, m_null = 5, m_undefined = 6, m_function = 7,
    m_array = 8, m_boolean = 9, m_string = 10, m_object = 11, m_number = 12, m_bigint = 13, m_symbol = 14,
    m_identifier = 16, m_dot = 17,
};

// Replaces the whole description, so a first or dots left from an earlier kind can't survive. When
// `Foo[]` turns from m_identifier into m_array, for example, the ref of Foo is dropped.
void set_kind(TsMetadata& m, uint8_t kind)
{
    m = TsMetadata {};
    m.kind = kind;
}
} // namespace

// Resolves a name from the innermost scope outwards and always yields a symbol, creating an
// unbound one when no scope knows the name. A lookup is not a pure query: it can add symbols,
// report an error and record a usage, so call it once per real reference.
FoundSymbol Parser::find_symbol(int32_t at, std::string_view name)
{
    bool inside_with = false;
    bool reported_arguments = false;
    FoundSymbol found;
    for (Scope* s = current_scope_; s; s = s->parent) {
        // Tested before the scope's own members, and only for scopes actually reached. A name
        // declared inside the with body is found before the walk gets here and stays unaffected.
        if (s->kind == ScopeKind::with)
            inside_with = true;
        // The walk goes on after the error, so the name still gets a symbol. The flag limits this
        // to one error per lookup when several nested scopes forbid it.
        if (s->forbid_arguments && !reported_arguments && name == "arguments") {
            reported_arguments = true;
            add_range_error(logger::Source::identifier_range_at(source_->contents, at),
                            "Cannot access \"" + std::string(name) + "\" here");
        }
        if (ScopeMemberEntry* member = s->find_member(name)) {
            found.ref = member->ref;
            found.declared_loc = member->loc;
            goto done;
        }
        if (options_.ts && s->type_script_namespace) {
            auto* ns = static_cast<NamespaceScope*>(s->type_script_namespace);
            if (const NamespaceMember* member = ns->members->get(name)) {
                const bool enum_member = member->kind == NamespaceMember::enum_number
                    || member->kind == NamespaceMember::enum_string || member->kind == NamespaceMember::enum_property;
                // An enum scope accepts only enum members and a namespace scope only the others.
                // On a mismatch the walk continues outwards as if the name were absent.
                if (enum_member == ns->is_enum) {
                    found.declared_loc = member->loc;
                    // One symbol is kept per name and namespace scope. The first use creates it
                    // and aliases it to a property of ns->arg; later uses find the entry and share
                    // the same ref.
                    auto [it, inserted] = ns->property_accesses.try_emplace(name, Ref {});
                    if (inserted) {
                        it->second = new_symbol(SymbolKind::other, name);
                        set_namespace_alias(it->second, NamespaceAlias { ns->arg, name, NamespaceAlias::no_record, false });
                    }
                    found.ref = it->second;
                    goto done;
                }
            }
        }
    }
    {
        // The block ends before the done label because C++ forbids a goto that jumps forward past
        // the initialisation of variables still in scope there.
        bool inserted = false;
        ScopeMemberEntry& member = module_scope_->member_entry(name, inserted);
        // A new unbound name is stored in the module scope, so the next lookup of the same name
        // reuses that symbol. Its declared location is then the place of first use.
        if (inserted)
            member = ScopeMember { new_symbol(SymbolKind::unbound, name), at };
        found.ref = member.ref;
        found.declared_loc = inserted ? at : member.loc;
    }
done:
    found.inside_with = inside_with;
    // A with statement finds names at run time by their text, so renaming this symbol could change
    // what the reference hits.
    if (inside_with)
        symbols_[found.ref.inner_index()].must_keep_name = true;
    record_usage(found.ref);
    return found;
}

// Describes the prefix first, then folds each following operator or suffix into m until a token it
// doesn't take, or one that binds too loosely for level. A break below leaves only the switch, so
// the loop looks for another suffix: `string[][]` passes the bracket case twice.
VoidResult Parser::skip_ts_type_with_metadata(Level level, TsMetadata& m)
{
    KIV_TRY(check_stack());
    ConditionalTypesScope scope(level == Level::conditional);
    KIV_TRY(skip_ts_type_prefix_with_metadata(m));
    bool predicate = false;
    KIV_TRY_SET(predicate, skip_ts_metadata_predicate());
    if (predicate)
        return {};
    for (;;) {
        switch (lexer_.token) {
        case t_bar:
        case t_ampersand: {
            const bool is_union = lexer_.token == t_bar;
            const Level operand_level = is_union ? Level::bitwise_or : Level::bitwise_and;
            // An operator of equal level also returns, which makes chains fold from the left: in
            // `a | b | c` the call reading b stops at the second bar, and the outer loop merges c.
            if (level >= operand_level)
                return {};
            KIV_TRY(next());
            TsMetadata left = m;
            // The kind test must come first, since first holds a symbol ref only for m_identifier.
            // The comparison is by declared name, whatever that symbol is bound to.
            const bool left_is_object_name = left.kind == m_identifier
                && symbols_[Ref { left.first }.inner_index()].declared_name == "Object";
            // The right side can no longer change the result, so it is skipped undescribed. In
            // `any | string | number` the first bar gives m_object, and that makes the second bar
            // take this path too.
            if (left.kind == m_any || left.kind == m_object || left_is_object_name
                || (is_union && left.kind == m_unknown)) {
                set_kind(m, m_object);
                KIV_TRY(skip_ts_type(operand_level));
                break;
            }
            // An intersection with never is never, whatever follows.
            if (!is_union && left.kind == m_never) {
                set_kind(m, m_never);
                KIV_TRY(skip_ts_type(operand_level));
                break;
            }
            // These operands say nothing about the constructor, so the left side is emptied before
            // merging: `null | string` goes into the merge with only the right side described. An
            // unknown on the left is dropped for `&` only; for `|` it has already become m_object
            // above.
            if (left.kind == m_never || left.kind == m_null || left.kind == m_undefined
                || (!is_union && left.kind == m_unknown))
                left = TsMetadata {};
            // The right side is described in place; the merge consumes the saved left side.
            TsMetadata right;
            KIV_TRY(skip_ts_type_with_metadata(operand_level, right));
            if (is_union)
                right.merge_union(left);
            else
                right.merge_intersection(left);
            m = right;
            break;
        }
        // A bracket on a new line isn't a suffix of this type; in a class body it can begin the
        // next member, such as a computed name.
        case t_open_bracket:
            if (lexer_.has_newline_before)
                return {};
            KIV_TRY(next());
            if (lexer_.token == t_close_bracket) {
                set_kind(m, m_array);
            } else {
                KIV_TRY(skip_ts_type(Level::lowest));
                // The argument is evaluated before set_kind clears m, so the old kind can still be
                // tested. An indexed access on a described type, such as `Foo["bar"]`, becomes
                // m_object because the property's type isn't looked up.
                set_kind(m, m.kind == m_none ? m_array : m_object);
            }
            KIV_TRY(expect(t_close_bracket));
            break;
        case t_extends: {
            if (level >= Level::conditional || lexer_.has_newline_before)
                return {};
            KIV_TRY(next());
            // The type after extends is only tested against and never becomes the result, so its
            // description is thrown away. Reading it at Level::conditional makes a further extends
            // return to this call.
            TsMetadata scratch;
            KIV_TRY(skip_ts_type_with_metadata(Level::conditional, scratch));
            KIV_TRY(expect(t_question));
            TsMetadata yes;
            KIV_TRY(skip_ts_type_with_metadata(Level::lowest, yes));
            KIV_TRY(expect(t_colon));
            const bool yes_is_object_name = yes.kind == m_identifier
                && symbols_[Ref { yes.first }.inner_index()].declared_name == "Object";
            if (yes.kind == m_any || yes.kind == m_object || yes_is_object_name || yes.kind == m_never) {
                set_kind(m, yes.kind == m_never ? m_never : m_object);
                KIV_TRY(skip_ts_type(Level::lowest));
                break;
            }
            if (yes.kind == m_unknown || yes.kind == m_null || yes.kind == m_undefined)
                yes = TsMetadata {};
            TsMetadata no;
            KIV_TRY(skip_ts_type_with_metadata(Level::bitwise_and, no));
            no.merge_intersection(yes);
            m = no;
            break;
        }
        default:
            return {};
        }
    }
}

// "x is T" after a name or "this": the rest is skipped and the description stays that of x.
Result<bool> Parser::skip_ts_metadata_predicate()
{
    if (is_contextual("is") && !lexer_.has_newline_before) {
        KIV_TRY(next());
        KIV_TRY(skip_ts_type(Level::lowest));
        return true;
    }
    return false;
}

// Sets m from the first token or word where that is enough, then leaves the actual skipping to
// skip_ts_type_prefix. Parentheses and type names are handled here, because their description
// depends on what they contain or refer to. Suffixes such as `[]` and `|` are left to the caller's
// loop.
VoidResult Parser::skip_ts_type_prefix_with_metadata(TsMetadata& m)
{
    switch (lexer_.token) {
    case t_string_literal: case t_no_substitution_template_literal: case t_template_head:
        set_kind(m, m_string);
        return skip_ts_type_prefix();
    case t_numeric_literal:
        set_kind(m, m_number);
        return next();
    case t_big_integer_literal:
        set_kind(m, m_bigint);
        return next();
    case t_minus:
        KIV_TRY(next());
        // The sign doesn't settle the kind, so it is read from the token after it: `-1` is
        // m_number and `-1n` is m_bigint.
        set_kind(m, lexer_.token == t_big_integer_literal ? m_bigint : m_number);
        if (lexer_.token != t_numeric_literal && lexer_.token != t_big_integer_literal) {
            lexer_.expected("number");
            return fail();
        }
        return next();
    case t_true: case t_false:
        set_kind(m, m_boolean);
        return next();
    case t_null:
        set_kind(m, m_null);
        return next();
    case t_void:
        set_kind(m, m_void);
        return next();
    case t_this: {
        KIV_TRY(next());
        // The word "is" stays unread so that skip_ts_metadata_predicate can consume it along with
        // the type; m keeps what the caller passed in.
        if (is_contextual("is") && !lexer_.has_newline_before)
            return {};
        set_kind(m, m_object);
        return {};
    }
    case t_open_brace:
        set_kind(m, m_object);
        return skip_ts_object_type();
    case t_open_bracket:
        set_kind(m, m_array);
        return skip_ts_type_prefix();
    case t_typeof:
        set_kind(m, m_object);
        return skip_ts_type_prefix();
    case t_new: case t_less_than:
        set_kind(m, m_function);
        return skip_ts_type_prefix();
    case t_open_paren: {
        // A function type, or a type in parentheses whose description it keeps.
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        {
            // Decide by the token after the matching ")": "=>" means a function type.
            const auto inner = lexer_.snapshot();
            const bool quiet = lexer_.is_log_disabled;
            // The scan is only a trial and the same tokens are read again afterwards, so errors
            // must not be logged here. The former value is put back, not plain false, because an
            // outer trial may already have silenced the log.
            lexer_.is_log_disabled = true;
            int depth = 1;
            bool ok = true;
            // For `(a: (b) => c) => d` the depth goes from 1 to 2 and back to 1 at the inner pair,
            // then to 0 at the last ")". The loop stops on that token, and the next one is the
            // arrow tested below. For `() => d` it stops at once.
            while (depth > 0 && ok) {
                if (lexer_.token == t_end_of_file) {
                    ok = false;
                    break;
                }
                if (lexer_.token == t_open_paren) depth++;
                if (lexer_.token == t_close_paren) depth--;
                if (depth > 0)
                    ok = lexer_.next().has_value();
            }
            const bool arrow = ok && lexer_.next().has_value() && lexer_.token == t_equals_greater_than;
            lexer_.is_log_disabled = quiet;
            lexer_.restore(inner);
            if (arrow) {
                lexer_.restore(snap);
                set_kind(m, m_function);
                return skip_ts_type_prefix();
            }
        }
        TsMetadata inner_m;
        // Level::lowest lets every operator inside the parentheses be folded first. For `(string |
        // number)[]` the caller's loop then sees the bracket and turns the result into m_array.
        KIV_TRY(skip_ts_type_with_metadata(Level::lowest, inner_m));
        m = inner_m;
        return expect(t_close_paren);
    }
    case t_identifier: {
        const std::string_view word = lexer_.raw();
        if (word == "keyof") {
            set_kind(m, m_object);
            return skip_ts_type_prefix();
        }
        // TypeScript allows this modifier only on array and tuple types, so the operand needn't be
        // examined.
        if (word == "readonly") {
            set_kind(m, m_array);
            return skip_ts_type_prefix();
        }
        if (word == "unique" || word == "infer" || word == "asserts")
            return skip_ts_type_prefix();
        // Only `abstract new` starts a constructor type. Otherwise the lexer is put back and the
        // word is treated as an ordinary type name below.
        if (word == "abstract") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            const bool is_new = lexer_.token == t_new;
            lexer_.restore(snap);
            if (is_new) {
                set_kind(m, m_function);
                return skip_ts_type_prefix();
            }
        }
        static constexpr std::pair<std::string_view, uint8_t> primitives[] = {
            { "any", m_any }, { "never", m_never }, { "unknown", m_unknown }, { "undefined", m_undefined },
            { "object", m_object }, { "number", m_number }, { "bigint", m_bigint }, { "string", m_string },
            { "symbol", m_symbol }, { "boolean", m_boolean },
        };
        // Matched before any scope lookup, so these words neither create an unbound symbol nor
        // count as a usage.
        for (const auto& [text, kind] : primitives) {
            if (word == text) {
                set_kind(m, kind);
                return next();
            }
        }
        // A type name: its symbol, then one more per ".name".
        const FoundSymbol first = find_symbol(-1, lexer_.identifier);
        set_kind(m, m_identifier);
        m.first = first.ref.bits;
        KIV_TRY(next());
        while (lexer_.token == t_dot && !lexer_.has_newline_before) {
            KIV_TRY(next());
            if (!lexer_.is_identifier_name()) {
                lexer_.expected("identifier");
                return fail();
            }
            const Ref part = find_symbol(-1, lexer_.identifier).ref;
            // Only the first dot converts the single ref into a list; later parts are just
            // appended. `A.B.C` ends as m_dot with three entries in source order, the head first,
            // and first reset to 0.
            if (m.kind == m_identifier) {
                const Ref head { m.first };
                m.kind = m_dot;
                m.first = 0;
                m.dots = List<Ref> {};
                m.dots.append(head);
            }
            m.dots.append(part);
            KIV_TRY(next());
        }
        // The lexer joins two "<" into one token when the first argument is itself a generic
        // function type, as in `Foo<<T>(x: T) => void>`. Arguments don't alter the description:
        // `Promise<string>` stays the name Promise.
        if ((lexer_.token == t_less_than || lexer_.token == t_less_than_less_than) && !lexer_.has_newline_before)
            KIV_TRY(skip_ts_type_args());
        return {};
    }
    case t_import:
    case t_const:
        return skip_ts_type_prefix();
    default:
        return skip_ts_type_prefix();
    }
}

} // namespace kiv::parser
