// Expressions: the precedence-climbing driver, prefix forms, the suffix loop, literals, templates,
// array and object literals, parentheses and arrow functions.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/lexer_lookahead.h"

namespace kiv::parser {


// Builds expression trees from the lexer's current token by precedence climbing: an operand is
// read first, then a loop extends it with each operator that binds tighter than the level passed
// in. Operands and nested parts come back through parse_expr, so nesting in the source becomes
// nesting of calls. The methods share parser state, such as allow_in_, the arrow argument errors,
// the parenthesis item stack and two location marks that stop the suffix loop. Code that may still
// turn out to be a pattern or parameter list puts its errors in a collector, and the token after
// the closing bracket decides their fate. TypeScript types are skipped and leave no node.
Expr Parser::make_identifier(std::string_view name, int32_t at)
{
    // An import scan of TypeScript notes which imported names the code uses as values.
    if (scan_symbol_uses_) {
        if (auto it = scan_symbol_uses_->find(std::string(name)); it != scan_symbol_uses_->end())
            it->second.used = true;
    }
    return Expr::identifier(ExprTag::e_identifier, ref_for_name(name), at);
}

// With no collector passed, a literal parsed directly by this call reports its deferred errors at
// once instead of handing them outwards.
Result<Expr> Parser::parse_expr(Level level)
{
    return parse_expr_with_flags(level, nullptr);
}

// The level is the strength of the operator to the left, and parse_suffix takes an operator only
// if its own level is higher. In "a + b * c" the right side of "+" is read at the additive level:
// "*" is stronger and joins b, while a further "+" would stop there and go back to the outer loop.
Result<Expr> Parser::parse_expr_with_flags(Level level, DeferredErrors* errors)
{
    // Nested expressions re-enter here, so the check runs again for each of them before any token
    // is consumed.
    KIV_TRY(check_stack());
    // The decorator mode holds for this expression's own suffix loop, not for nested expressions.
    const bool decorator = in_decorator_;
    // Cleared before the prefix is read and put back for this expression's parse_suffix, so an
    // array index inside a decorator's call arguments still parses as an index.
    in_decorator_ = false;
    // A "/* @__PURE__ */" before the expression marks the call or new it starts with.
    const bool pure_annotation = lexer_.has_pure_comment_before && !options_.ignore_dce_annotations;
    // The annotation had to be read before this call, because parse_prefix moves the lexer past
    // the token the comment stands in front of.
    Result<Expr> left = parse_prefix(level, errors);
    if (!left)
        return left;
    in_decorator_ = decorator;
    // At the call level or above the suffix loop leaves "(" to the caller, so the plain path is
    // enough there.
    if (pure_annotation && level < Level::call) [[unlikely]]
        return parse_pure_annotated_suffix(*left, level, errors);
    // The prefix goes on whole: a read of one of its fields here made the compiler take it apart and
    // put it back together with narrow stores that the call's wide loads then waited on.
    return parse_suffix(*left, level, errors);
}

// Parses the suffixes in two passes so that the mark lands on the right node. For an annotated
// "a() + b()" the first pass stops before "+", the node for a() is marked, and the second pass
// adds "+ b()". If the first pass ends in something else, as with "a().b", nothing is marked.
Result<Expr> Parser::parse_pure_annotated_suffix(Expr left, Level level, DeferredErrors* errors)
{
    KIV_TRY_SET(left, parse_suffix(left, Level::new_, errors));
    if (left.is(ExprTag::e_call))
        left.as<ECall>()->is_pure = true;
    else if (left.is(ExprTag::e_new))
        left.as<ENew>()->is_pure = true;
    // The operators that the first pass left unread are taken here, at the level the caller asked
    // for.
    return parse_suffix(left, level, errors);
}

// For items of arrays, objects and parentheses, which may later prove to be binding patterns.
// Errors that only matter for a value go to the collector and are reported or dropped by whoever
// learns which it is.
Result<Expr> Parser::parse_expr_or_bindings(Level level, DeferredErrors* errors)
{
    return parse_expr_with_flags(level, errors);
}

Result<Expr> Parser::parse_string_literal()
{
    // The octal test needs the raw text, because the decoded value no longer shows how a character
    // was written. If the use is not an error right now, it is marked as a strict violation
    // instead.
    if (lexer_.string_literal_form == 2 && has_legacy_octal_escape(lexer_.string_literal_raw)
        && sloppy_only_use_is_error_now(*current_scope_, token_range(), "Legacy octal escape sequences"))
        mark_strict_violation(token_range(), "Legacy octal escape sequences");
    // Decoding can fail, and that error is passed on before a node is made.
    auto value = lexer_.string_literal_value();
    if (!value)
        return std::unexpected(value.error());
    // The value comes in one of two encodings, and the flag decides how its data pointer must be
    // read. For UTF-16 the length counts char16_t units.
    EString s = value->is_utf16 ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
                                : EString::from_utf8(value->utf8());
    // The node is built before next(), since both loc() and the literal's value belong to the
    // current token.
    const Expr e = append_string(s, loc());
    KIV_TRY(next());
    return e;
}

// The lexer delivers "/" or "/=" as an ordinary operator token. Only the parser knows that an
// operand is due here, so it asks for the text to be scanned again as a regular expression.
Result<Expr> Parser::parse_regexp()
{
    const int32_t at = loc();
    KIV_TRY(lexer_.scan_regexp());
    // The raw text and the flags offset are copied into the node before next() replaces the
    // lexer's token state.
    ERegExp re { Text(lexer_.raw()), lexer_.regexp_flags.has_flags, lexer_.regexp_flags.flags_offset };
    const Expr e = Expr::init(ExprTag::e_reg_exp, re, at);
    KIV_TRY(next());
    return e;
}

// Template parts: cooked text for untagged templates, the raw text (flag 2) for tagged ones, whose
// escapes may be invalid.
Result<Expr> Parser::parse_template(Expr tag, int32_t at)
{
    // Reads the text of the template part the lexer stands on, without advancing. It serves the
    // head and every later part, so both follow the same rules for tagged and untagged text.
    auto contents = [&]() -> Result<TemplateContents> {
        TemplateContents c;
        if (tag.is_present()) {
            c.cooked_or_raw = EString::from_utf8(lexer_.raw_template_contents());
            c.cooked_or_raw.is_utf16 = 2;
            return c;
        }
        // Only a tagged template may hold them (its cooked text is then undefined).
        if (has_legacy_octal_escape(lexer_.raw_template_contents())) {
            // Unlike the string literal case, this fails the parse in any mode.
            add_range_error(token_range(), "Legacy octal escape sequences cannot be used in template literals");
            return fail_as<TemplateContents>();
        }
        auto value = lexer_.string_literal_value();
        if (!value)
            return std::unexpected(value.error());
        c.cooked_or_raw = value->is_utf16
            ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
            : EString::from_utf8(value->utf8());
        return c;
    };
    ETemplate t;
    t.tag = tag;
    KIV_TRY_SET(t.head, contents());
    // contents() has not moved the lexer, so the token still tells whether the template has
    // substitutions.
    if (lexer_.token == t_no_substitution_template_literal) {
        KIV_TRY(next());
        return append_template(t, at);
    }
    KIV_TRY(next());
    // Each round reads one substitution and the text after it. A template with head "a", then x,
    // "b", y and "c" gives the parts (x, "b") and (y, "c"), and the loop ends on the part whose
    // token is t_template_tail.
    for (;;) {
        TemplatePart part;
        const bool old_allow_in = allow_in_;
        // The braces delimit the expression, so "in" is an operator inside a substitution even
        // when the template stands in the head of a for loop, where it is otherwise switched off.
        allow_in_ = true;
        KIV_TRY_SET(part.value, parse_expr(Level::lowest));
        allow_in_ = old_allow_in;
        if (lexer_.token != t_close_brace) {
            lexer_.expected("\"}\"");
            return fail_as<Expr>();
        }
        // What follows "}" is template text and not script, so next() must not be used here. The
        // rescan reads on from the brace and turns it into a middle or tail token.
        KIV_TRY(lexer_.rescan_close_brace_as_template());
        part.tail_loc = loc();
        KIV_TRY_SET(part.tail, contents());
        t.parts.append(part);
        // Must be read before next(), which replaces the token.
        const bool done = lexer_.token == t_template_tail;
        KIV_TRY(next());
        if (done)
            break;
    }
    return append_template(t, at);
}

// Expects the lexer on "(" and leaves it after ")". The position of ")" goes out through close_loc
// for the caller's node.
Result<List<Expr>> Parser::parse_call_args(int32_t& close_loc)
{
    const bool old_allow_in = allow_in_;
    allow_in_ = true;
    List<Expr> args;
    KIV_TRY(expect(t_open_paren));
    // The test for ")" runs again after each comma, so a trailing comma is accepted: "f(a,)" has
    // one argument.
    while (lexer_.token != t_close_paren) {
        const int32_t at = loc();
        const bool spread = lexer_.token == t_dot_dot_dot;
        if (spread)
            KIV_TRY(next());
        Expr arg;
        // Reading at the comma level makes "," end the argument, so it separates arguments instead
        // of forming a comma expression.
        KIV_TRY_SET(arg, parse_expr(Level::comma));
        if (spread)
            arg = append_spread(ESpread { arg }, at);
        args.append(arg);
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
    }
    close_loc = loc();
    KIV_TRY(expect(t_close_paren));
    allow_in_ = old_allow_in;
    return args;
}

// The "yield" itself is already consumed. The operand is optional, and a missing one leaves the
// value as a default Expr.
Result<Expr> Parser::parse_yield(int32_t at)
{
    bool is_star = false;
    // A "*" on the next line does not belong to this "yield".
    if (lexer_.token == t_asterisk && !lexer_.has_newline_before) {
        is_star = true;
        KIV_TRY(next());
    }
    Expr value;
    // These tokens cannot start an operand, so the "yield" stands alone, as in "f(yield)" or
    // "[yield, 1]".
    switch (lexer_.token) {
    case t_close_brace: case t_close_bracket: case t_close_paren: case t_colon: case t_comma: case t_semicolon:
    case t_end_of_file:
        break;
    default:
        // A line break ends a plain "yield", and the next line is then left unread. After "yield*"
        // the operand may start on the next line.
        if (is_star || !lexer_.has_newline_before) {
            KIV_TRY_SET(value, parse_expr(Level::yield));
        }
    }
    return Expr::init(ExprTag::e_yield, EYield { value, is_star }, at);
}

Result<Expr> Parser::parse_await(logger::Range range, Level level)
{
    // Inside parentheses it is not yet known whether this is a parameter list, where "await" is
    // refused. The first position is noted, and parse_paren_expr reports it if "=>" follows. A
    // negative start means none was noted yet.
    if (current_arrow_arg_errors_ && current_arrow_arg_errors_->invalid_expr_await.start < 0)
        current_arrow_arg_errors_->invalid_expr_await = range;
    Expr value;
    // Read just below the prefix level, so binary operators stay outside the operand: "await a +
    // b" adds b to the awaited value. A "**" therefore remains as the current token and is refused
    // next, as it is after a unary minus.
    KIV_TRY_SET(value, parse_expr(below(Level::prefix)));
    if (lexer_.token == t_asterisk_asterisk) {
        KIV_TRY(unexpected());
    }
    (void)level;
    return append_await(EAwait { value }, range.start);
}

// Called with "new" consumed. Handles "new.target" and construction with or without an argument
// list.
Result<Expr> Parser::parse_new(int32_t at)
{
    if (lexer_.token == t_dot) {
        KIV_TRY(next());
        if (!is_contextual("target")) {
            KIV_TRY(unexpected());
        }
        KIV_TRY(next());
        return Expr::init_tag(ExprTag::e_new_target, at);
    }
    Expr target;
    // At the member level the suffix loop takes ".", "[" and templates but leaves "(". In "new
    // a.b(c)" the target is a.b, and "(c)" becomes the arguments of "new". In "new new A()()" the
    // inner "new" takes the first pair and the outer one the second.
    KIV_TRY_SET(target, parse_expr_with_flags(Level::member, nullptr));
    // The result is not needed: whether or not type arguments were skipped, the next test looks
    // only at the current token.
    if (options_.ts && lexer_.token == t_less_than) {
        bool skipped = false;
        KIV_TRY_SET(skipped, try_skip_ts_type_args_in_expr());
        (void)skipped;
    }
    ENew n;
    n.target = target;
    // The parentheses are optional. "new A" leaves the argument list empty, and a second pair, as
    // in "new A()()", is left for the caller's suffix loop, which makes it a call.
    if (lexer_.token == t_open_paren) {
        KIV_TRY_SET(n.args, parse_call_args(n.close_parens_loc));
    }
    return append_new(n, at);
}

Result<Expr> Parser::parse_import_expr(int32_t at, Level level)
{
    // import.meta, import(...) and the phase forms import.defer(...) / import.source(...).
    if (lexer_.token == t_dot) {
        KIV_TRY(next());
        if (is_contextual("meta")) {
            KIV_TRY(next());
            uses_import_meta_ = true;
            return Expr::init_tag(ExprTag::e_import_meta, at);
        }
        // These two words only introduce the call form, so parsing goes on at "(" as for a plain
        // "import(...)".
        if (is_contextual("defer") || is_contextual("source")) {
            KIV_TRY(next());
        } else {
            lexer_.expected("\"meta\"");
            return fail_as<Expr>();
        }
    }
    // An import call binds as a call, so it cannot be the bare target of "new", which is read at
    // the member level. The 6 is the length of "import". The meta form returned earlier and is
    // allowed there.
    if (level > Level::call) {
        add_range_error(logger::Range { at, 6 }, "Cannot use an \"import\" expression here without parentheses");
        return fail_as<Expr>();
    }
    const bool old_allow_in = allow_in_;
    allow_in_ = true;
    KIV_TRY(expect(t_open_paren));
    EImport imp;
    // The comma level keeps the second argument separate. A trailing comma is accepted after
    // either argument, so both "import(a,)" and "import(a, b,)" pass.
    KIV_TRY_SET(imp.expr, parse_expr(Level::comma));
    if (lexer_.token == t_comma) {
        KIV_TRY(next());
        if (lexer_.token != t_close_paren) {
            KIV_TRY_SET(imp.options, parse_expr(Level::comma));
            if (lexer_.token == t_comma)
                KIV_TRY(next());
        }
    }
    KIV_TRY(expect(t_close_paren));
    allow_in_ = old_allow_in;
    return Expr::init(ExprTag::e_import, imp, at);
}

// Shared by the word operators, the sign operators and the prefix "++" and "--". The lexer still
// stands on the operator when this is called.
Result<Expr> Parser::parse_keyword_prefix_op(OpCode op, Level level, int32_t at)
{
    (void)level;
    KIV_TRY(next());
    Expr value;
    // Just below the prefix level, so "-a * b" negates only a, and a following "**" stays unread
    // for the test below.
    KIV_TRY_SET(value, parse_expr(below(Level::prefix)));
    // `-x ** 2` is ambiguous and refused; `--x ** 2` is an update expression raised to a power.
    if (lexer_.token == t_asterisk_asterisk && op != OpCode::un_pre_dec && op != OpCode::un_pre_inc) {
        KIV_TRY(unexpected());
    }
    EUnary u { value, op, 0 };
    // In JavaScript, typeof of an undeclared name gives "undefined" instead of throwing. The flag
    // records that the source had a bare identifier here, which the node alone could not show once
    // its operand is replaced.
    if (op == OpCode::un_typeof && value.is(ExprTag::e_identifier))
        u.flags |= EUnary::typeof_identifier_in_source;
    // Delete acts on a reference and not on a value, so the node also keeps that the source named
    // a member or a variable.
    if (op == OpCode::un_delete && (value.is(ExprTag::e_dot) || value.is(ExprTag::e_index) || value.is(ExprTag::e_identifier)))
        u.flags |= EUnary::delete_target_in_source;
    // A private member is stored as an index node whose index is a private identifier. The error
    // is added without failing, so the rest of the file is still parsed.
    if (op == OpCode::un_delete && value.is(ExprTag::e_index) && value.as<EIndex>()->index.is(ExprTag::e_private_identifier)) {
        const std::string_view name = name_of_ref(value.as<EIndex>()->index.ref());
        add_range_error(logger::Range { value.loc, int32_t(name.size()) },
                        "Deleting the private name \"" + std::string(name) + "\" is forbidden");
    }
    return append_unary(u, at);
}

// Reads a literal that may still become a destructuring pattern. Whether it does is asked only
// after "]", so errors from the items are held back until then.
Result<Expr> Parser::parse_array_literal(DeferredErrors* errors)
{
    const int32_t at = loc();
    KIV_TRY(next());
    EArray array;
    // A line break after "[", after a "," or before "]" makes the literal multi-line.
    bool single_line = !lexer_.has_newline_before;
    // This literal has its own collector, so its errors can be dropped without touching those the
    // caller gathered from sibling items.
    DeferredErrors self;
    const bool old_allow_in = allow_in_;
    allow_in_ = true;
    while (lexer_.token != t_close_bracket) {
        switch (lexer_.token) {
        case t_comma:
            // A comma where an item is due is a hole, and the comma itself is consumed below.
            // "[a,,b]" gives a, a missing item and b, while "[a,]" gives only a, since "]" ends
            // the loop first.
            array.items.append(Expr::init_tag(ExprTag::e_missing, loc()));
            break;
        case t_dot_dot_dot: {
            const int32_t spread_loc = loc();
            KIV_TRY(next());
            Expr item;
            KIV_TRY_SET(item, parse_expr_or_bindings(Level::comma, &self));
            array.items.append(append_spread(ESpread { item }, spread_loc));
            // Allowed in a literal but not after the rest element of a pattern, so the position is
            // kept on the node.
            if (lexer_.token == t_comma)
                array.comma_after_spread = loc();
            break;
        }
        default: {
            Expr item;
            KIV_TRY_SET(item, parse_expr_or_bindings(Level::comma, &self));
            array.items.append(item);
        }
        }
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
        if (lexer_.has_newline_before)
            single_line = false;
    }
    if (lexer_.has_newline_before)
        single_line = false;
    array.is_single_line = single_line;
    // Taken before expect() moves past the bracket.
    array.close_bracket_loc = loc();
    KIV_TRY(expect(t_close_bracket));
    allow_in_ = old_allow_in;
    // A destructuring target keeps its deferred errors for the binding conversion.
    if (will_need_binding_pattern())
        self = DeferredErrors {};
    // An enclosing literal or parenthesis may itself become a pattern, so the errors move outwards
    // with it. Without a collector nothing further out can lift them, and they are reported now.
    if (errors)
        self.merge_into(*errors);
    else
        report_deferred(self);
    return append_array(array, at);
}

// Follows the same scheme as parse_array_literal, with parse_property reading the members other
// than spreads.
Result<Expr> Parser::parse_object_literal(DeferredErrors* errors)
{
    const int32_t at = loc();
    KIV_TRY(next());
    EObject object;
    // Same rule as for arrays: a line break after "{", after a "," or before "}" clears it.
    bool single_line = !lexer_.has_newline_before;
    DeferredErrors self;
    const bool old_allow_in = allow_in_;
    allow_in_ = true;
    while (lexer_.token != t_close_brace) {
        if (lexer_.token == t_dot_dot_dot) {
            const int32_t spread_loc = loc();
            KIV_TRY(next());
            Property p;
            p.kind = Property::spread;
            KIV_TRY_SET(p.value, parse_expr_or_bindings(Level::comma, &self));
            (void)spread_loc;
            object.properties.append(p);
            // Kept for the same reason as in arrays: it matters only if the object becomes a
            // pattern.
            if (lexer_.token == t_comma)
                object.comma_after_spread = loc();
        } else {
            PropertyOpts opts;
            std::optional<Property> p;
            // May succeed without yielding a property, in which case nothing is added. It gets the
            // collector because a shorthand default such as "{a = 1}" is valid only in a pattern.
            KIV_TRY_SET(p, parse_property(PropertyContext::object, opts, &self));
            if (p)
                object.properties.append(*p);
        }
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
        if (lexer_.has_newline_before)
            single_line = false;
    }
    if (lexer_.has_newline_before)
        single_line = false;
    object.is_single_line = single_line;
    object.close_brace_loc = loc();
    KIV_TRY(expect(t_close_brace));
    allow_in_ = old_allow_in;
    if (will_need_binding_pattern())
        self = DeferredErrors {};
    // In "({a = 1}) => a" the error travels to parse_paren_expr, which does not report it once it
    // sees "=>". In "f({a = 1})" no collector is passed, so it is reported here.
    if (errors)
        self.merge_into(*errors);
    else
        report_deferred(self);
    return append_object(object, at);
}

// `async` in prefix position: an async function, an async arrow, or the plain identifier.
Result<Expr> Parser::parse_async_prefix(logger::Range async_range, Level level)
{
    // The "async" token is already consumed, so the lexer stands on what follows it.
    const int32_t at = async_range.start;
    // A line break after "async" makes it a plain name, so a function on the next line is a
    // separate statement.
    if (!lexer_.has_newline_before) {
        switch (lexer_.token) {
        case t_function:
            KIV_TRY(next());
            return parse_fn_expr(at, true, at);
        case t_identifier: {
            // An arrow function cannot be the operand of a tighter operator. There "async" stays a
            // name and the identifier is left for the caller.
            if (level > Level::assign)
                break;
            // async x => ...
            const std::string_view name = lexer_.identifier;
            // Name and location are saved before next() replaces them.
            const int32_t name_loc = loc();
            KIV_TRY(next());
            if (lexer_.token != t_equals_greater_than) {
                KIV_TRY(unexpected());
            }
            Arg arg;
            arg.binding = Binding::init(BindingTag::b_identifier, BIdentifier { ref_for_name(name) }, name_loc);
            List<Arg> args = List<Arg>::with_capacity(1);
            args.append(arg);
            // parse_arrow_body declares the parameters in the current scope, so it must be pushed
            // first. The result is held in a variable so that pop_scope runs on failure too.
            push_scope_for_parse_pass(ScopeKind::function_args, at);
            Result<Expr> arrow = parse_arrow_body(args, true, false, at);
            pop_scope();
            return arrow;
        }
        case t_open_paren:
            KIV_TRY(next());
            // This may be a call of a function named async or the parameters of an async arrow.
            // parse_paren_expr decides after the ")".
            return parse_paren_expr(at, level, true, at);
        case t_less_than:
            if (options_.ts && !options_.jsx.parse) {
                Expr out;
                bool ok = false;
                KIV_TRY_SET(ok, try_parse_ts_arrow(at, true, at, level, out));
                if (ok)
                    return out;
            }
            break;
        default:
            break;
        }
    }
    // The 5 is the length of "async". parse_prefix comes here only when the word is spelled
    // without escapes, so the slice of the source is the name itself.
    return make_identifier(source_->contents.substr(size_t(at), 5), at);
}

// The caller must have pushed the function_args scope and pops it afterwards. The lexer must stand
// on "=>".
Result<Expr> Parser::parse_arrow_body(List<Arg> args, bool is_async, bool has_rest, int32_t at)
{
    if (lexer_.has_newline_before) {
        add_range_error(token_range(), "Unexpected newline before \"=>\"");
        return fail_as<Expr>();
    }
    KIV_TRY(expect(t_equals_greater_than));
    // Only with "=>" read is it certain that these are parameters, so their names are declared
    // here and not while the items are parsed.
    for (Arg& arg : args)
        declare_binding(SymbolKind::hoisted, arg.binding, false);
    // An arrow has no "this" or "super" of its own, so those permissions come from the surrounding
    // function. Await depends on the arrow's own "async", and yield is off even inside a
    // generator.
    FnOrArrowData data;
    data.allow_await = is_async;
    data.allow_yield = false;
    data.allow_super_call = fn_or_arrow_data_.allow_super_call;
    data.allow_super_property = fn_or_arrow_data_.allow_super_property;
    data.is_this_disallowed = fn_or_arrow_data_.is_this_disallowed;
    // Arrows inherit "await" as an identifier at the top level of a script.
    if (!is_async && fn_or_arrow_data_.is_top_level && !fn_or_arrow_data_.allow_await)
        data.allow_await = false;
    EArrow arrow;
    arrow.args = args;
    arrow.is_async = is_async;
    arrow.has_rest_arg = has_rest;
    if (lexer_.token == t_open_brace) {
        int32_t body_loc = loc();
        KIV_TRY_SET(arrow.body, parse_fn_body(body_loc, data));
        // Marks the token after "}". parse_suffix compares against it and refuses to extend the
        // arrow, so "() => {} + 1" does not become an addition.
        after_arrow_body_loc_ = loc();
        return append_arrow(arrow, at);
    }
    // Counted before the body is read, because parsing the body may add members to this scope.
    // Stored below, the count keeps the parameters apart from what came later.
    const uint32_t parameter_members = uint32_t(current_scope_->members.size());
    const FnOrArrowData saved = fn_or_arrow_data_;
    // An expression body has no parse_fn_body call to carry the data, so the parser's state is
    // swapped by hand. It is put back before the result is tested, so a failure leaves it correct
    // as well.
    fn_or_arrow_data_ = data;
    // At the comma level "x => a, b" ends the body at a.
    Result<Expr> value = parse_expr(Level::comma);
    fn_or_arrow_data_ = saved;
    if (!value)
        return std::unexpected(value.error());
    // The body is stored as a single return statement, and this flag keeps the knowledge that the
    // source wrote an expression.
    arrow.prefer_expr = true;
    arrow.has_body_scope = false;
    current_scope_->members_of_missing_body = parameter_members;
    arrow.body = List<Stmt>::with_capacity(1);
    arrow.body.append(append_return(SReturn { *value }, value->loc));
    return append_arrow(arrow, at);
}

// After "(": a parenthesised expression, or the parameter list of an arrow function.
Result<Expr> Parser::parse_paren_expr(int32_t at, Level level, bool is_async, int32_t async_loc)
{
    // Pushed before it is known whether an arrow follows, because scopes opened inside the items
    // must nest in the parameter scope if one does. Otherwise the scope is flattened away after
    // the ")".
    const uint32_t scope_position = push_scope_for_parse_pass(ScopeKind::function_args, at);
    // The items gather on a stack the parser keeps (a nested parenthesis pushes above them and pops
    // back): one list of its own per parenthesis was an allocation for every arrow's parameters.
    const size_t first_item = paren_item_stack_.size();
    // The destructor cuts the stack back to this parenthesis's start on each way out, including
    // the early returns of the KIV_TRY macros.
    struct PopItems {
        std::vector<Expr>& stack;
        size_t first;
        ~PopItems() { stack.resize(first); }
    } pop_items { paren_item_stack_, first_item };
    auto item_count = [&] { return paren_item_stack_.size() - first_item; };
    // Items are reached by index from first_item and copied out. A nested parenthesis may grow the
    // vector and move its storage, so a pointer must not be held while items are still being
    // parsed.
    auto item_at = [&](size_t i) { return paren_item_stack_[first_item + i]; };
    DeferredErrors errors;
    DeferredArrowArgErrors arrow_errors;
    DeferredArrowArgErrors* saved_arrow_errors = current_arrow_arg_errors_;
    // From here, "await" and "yield" inside the items are noted for this parenthesis. The outer
    // collector is put back after the ")".
    current_arrow_arg_errors_ = &arrow_errors;
    const bool old_allow_in = allow_in_;
    allow_in_ = true;
    // A start of -1 means not seen, here and for the positions that follow.
    logger::Range spread_range { -1, 0 };
    logger::Range type_colon { -1, 0 };
    int32_t comma_after_spread = -1;
    int32_t trailing_comma = -1;
    while (lexer_.token != t_close_paren) {
        const bool spread = lexer_.token == t_dot_dot_dot;
        if (spread) {
            spread_range = token_range();
            KIV_TRY(next());
        }
        Expr item;
        KIV_TRY_SET(item, parse_expr_or_bindings(Level::comma, &errors));
        if (spread)
            item = append_spread(ESpread { item }, at);
        if (options_.ts && lexer_.token == t_question) {
            // (a?: T): the "?" of an optional parameter.
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            // Any other token means the "?" was not a parameter mark, so the lexer goes back to
            // it. parse_suffix looks for the same four tokens and leaves the "?" unread for this
            // code.
            if (lexer_.token != t_colon && lexer_.token != t_comma && lexer_.token != t_close_paren
                && lexer_.token != t_equals)
                lexer_.restore(snap);
        }
        if (options_.ts && lexer_.token == t_colon) {
            // Only an arrow's parameter may carry a type, so the position is kept for the error
            // that is due if no "=>" follows.
            type_colon = token_range();
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::lowest));
            // In "(a: T = 1) => a" the type kept the suffix loop from seeing "=", so the default
            // is attached here. It takes the form of an assignment, the same shape "(a = 1)" has,
            // so the binding conversion handles both alike.
            if (lexer_.token == t_equals && loc() != forbid_suffix_after_as_loc_) {
                KIV_TRY(next());
                Expr value;
                KIV_TRY_SET(value, parse_expr(Level::comma));
                item = append_binary(OpCode::bin_assign, item, value, item.loc);
            }
        }
        paren_item_stack_.push_back(item);
        if (lexer_.token != t_comma)
            break;
        if (spread)
            comma_after_spread = loc();
        // Set at each comma and cleared again unless ")" comes next. For "(a, b,)" the first comma
        // is forgotten and the second one stays. A parameter list may end that way, a plain
        // expression may not.
        trailing_comma = loc();
        KIV_TRY(next());
        if (lexer_.token != t_close_paren)
            trailing_comma = -1;
    }
    const int32_t close_loc = loc();
    KIV_TRY(expect(t_close_paren));
    allow_in_ = old_allow_in;
    current_arrow_arg_errors_ = saved_arrow_errors;

    bool is_arrow = lexer_.token == t_equals_greater_than;
    if (!is_arrow && options_.ts && lexer_.token == t_colon) {
        // An arrow with a return type; otherwise the ":" belongs to an enclosing conditional.
        const auto snap = lexer_.snapshot();
        const bool old_disabled = lexer_.is_log_disabled;
        // This is only a trial: in "c ? (a) : b" the ":" starts no return type, and errors from
        // reading b as a type must not reach the log.
        lexer_.is_log_disabled = true;
        const bool ok = next().has_value() && skip_ts_return_type().has_value() && lexer_.token == t_equals_greater_than;
        lexer_.is_log_disabled = old_disabled;
        // On success the lexer is already past the return type and stands on "=>". On failure it
        // returns to the ":".
        if (ok)
            is_arrow = true;
        else
            lexer_.restore(snap);
    }
    if (is_arrow) {
        // An arrow binds no tighter than an assignment, so "a + (b) => c" is refused while "x =
        // (b) => c" passes.
        if (level > Level::assign) {
            KIV_TRY(unexpected());
        }
        if (comma_after_spread >= 0)
            add_range_error(logger::Range { comma_after_spread, 1 }, "Unexpected \",\" after rest pattern");
        List<Arg> args = List<Arg>::with_capacity(uint32_t(item_count()));
        bool has_rest = false;
        InvalidPatternLog invalid;
        // The items were parsed as expressions and are converted to bindings now: an identifier
        // becomes a name, an assignment a name with a default. The spread wrapper is removed
        // first, and a rest parameter gets no default value.
        for (size_t i = 0; i < item_count(); ++i) {
            Expr item = item_at(i);
            const bool is_rest = item.is(ExprTag::e_spread);
            if (is_rest) {
                has_rest = true;
                item = item.as<ESpread>()->value;
            }
            const ArrayBindingItem converted = convert_item_to_binding(item, invalid, is_rest);
            Arg arg;
            arg.binding = converted.binding;
            if (!is_rest)
                arg.default_value = converted.default_value;
            args.append(arg);
        }
        // Invalid patterns were gathered over all items and are reported together. The collector
        // named errors is left unreported on this path, since what it holds is valid in
        // parameters.
        invalid.report(*log_, *source_);
        // With "=>" confirmed, an "await" or "yield" noted while reading the items is a real
        // error.
        report_arrow_arg_errors(arrow_errors);
        Result<Expr> arrow = parse_arrow_body(args, is_async, has_rest, is_async ? async_loc : at);
        pop_scope();
        return arrow;
    }

    // Not an arrow: the scope was no scope.
    pop_and_flatten_scope(scope_position);
    // The "await" may still lie in the parameters of an outer arrow, as in "(a = (await x)) => a".
    // It is handed outwards unless an earlier one is already noted there.
    if (arrow_errors.invalid_expr_await.start >= 0 && saved_arrow_errors
        && saved_arrow_errors->invalid_expr_await.start < 0)
        saved_arrow_errors->invalid_expr_await = arrow_errors.invalid_expr_await;
    if (type_colon.start >= 0) {
        add_range_error(type_colon, "Unexpected \":\"");
        return fail_as<Expr>();
    }
    // The items are now certainly values, so what was held back counts as an error.
    report_deferred(errors);
    // Comes before the checks below because a call may have no arguments, spreads and a trailing
    // comma, all of which a plain parenthesis refuses.
    if (is_async) {
        // async(...) is a call of a function named async.
        ECall call;
        call.target = make_identifier(source_->contents.substr(size_t(async_loc), 5), async_loc);
        for (size_t i = 0; i < item_count(); ++i)
            call.args.append(item_at(i));
        call.close_paren_loc = close_loc;
        return append_call(call, async_loc);
    }
    // Empty parentheses are only valid as parameters, so the message asks for "=>".
    if (item_count() == 0) {
        KIV_TRY(lexer_.expected_token(t_equals_greater_than));
        return fail_as<Expr>();
    }
    if (spread_range.start >= 0) {
        add_range_error(spread_range, "Unexpected \"...\"");
        return fail_as<Expr>();
    }
    if (trailing_comma >= 0) {
        add_range_error(logger::Range { trailing_comma, 1 }, "Unexpected \",\" after expression");
        return fail_as<Expr>();
    }
    // "(a, b, c)" becomes one nested comma expression, and a single item is returned without one.
    Expr value = Expr::join_all_with_comma(paren_item_stack_.data() + first_item, item_count());
    // "[a] = b" destructures, but "([a]) = b" is not allowed. The parentheses leave no node, so
    // the literal itself has to remember them.
    if (value.is(ExprTag::e_array))
        value.as<EArray>()->is_parenthesized = true;
    else if (value.is(ExprTag::e_object))
        value.as<EObject>()->is_parenthesized = true;
    return value;
}

Result<Expr> Parser::parse_identifier_expr(std::string_view name, int32_t at)
{
    return make_identifier(name, at);
}

// Reads one operand, including its prefix operators. The level does not stop the reading here; it
// refuses or changes forms that cannot stand as a tight operand, such as arrows. The collector
// matters only for array and object literals.
Result<Expr> Parser::parse_prefix(Level level, DeferredErrors* errors)
{
    const int32_t at = loc();
    switch (lexer_.token) {
    case t_super: {
        // Saved before next(), because whether "super" is allowed depends on the token after it
        // while the error must point at the word itself.
        const logger::Range range = token_range();
        KIV_TRY(next());
        const bool call = lexer_.token == t_open_paren && level < Level::call && fn_or_arrow_data_.allow_super_call;
        const bool property = (lexer_.token == t_dot || lexer_.token == t_open_bracket || lexer_.token == t_question_dot)
            && fn_or_arrow_data_.allow_super_property;
        if (!call && !property)
            add_range_error(range, "Unexpected \"super\"");
        return Expr::init_tag(ExprTag::e_super, at);
    }
    case t_open_paren: {
        KIV_TRY(next());
        return parse_paren_expr(at, level, false, -1);
    }
    case t_false:
        KIV_TRY(next());
        return Expr::boolean(false, at);
    case t_true:
        KIV_TRY(next());
        return Expr::boolean(true, at);
    case t_null:
        KIV_TRY(next());
        return Expr::init_tag(ExprTag::e_null, at);
    case t_this:
        if (fn_or_arrow_data_.is_this_disallowed)
            add_range_error(token_range(), "Cannot use \"this\" here");
        KIV_TRY(next());
        return Expr::init_tag(ExprTag::e_this, at);
    case t_private_identifier: {
        // #x in obj
        const std::string_view name = lexer_.identifier;
        // "#x" is only valid as the left side of "in". If the level or allow_in_ would keep
        // parse_suffix from taking that "in", the name cannot be used at all.
        if (level >= Level::relational || !allow_private_identifiers_ || !allow_in_) {
            KIV_TRY(unexpected());
        }
        KIV_TRY(next());
        if (lexer_.token != t_in) {
            KIV_TRY(lexer_.expected_token(t_in));
        }
        return Expr::identifier(ExprTag::e_private_identifier, ref_for_name(name), at);
    }
    case t_identifier: {
        const std::string_view name = lexer_.identifier;
        const logger::Range name_range = token_range();
        // The decoded name and the raw spelling can differ, since identifiers may contain Unicode
        // escapes. Keywords are recognised by name, and raw tells whether they were escaped. Both
        // are taken before next().
        const std::string_view raw = lexer_.raw();
        KIV_TRY(next());
        // An escaped "async" is not the keyword and goes on as an ordinary identifier.
        if (name == "async" && raw == "async")
            return parse_async_prefix(name_range, level);
        if (name == "await") {
            if (fn_or_arrow_data_.allow_await) {
                if (raw != "await") {
                    add_range_error(name_range, "The keyword \"await\" cannot be escaped");
                    return fail_as<Expr>();
                }
                // Only the first top-level "await" is kept. It marks the keyword use, as opposed
                // to the use as a name noted further down.
                if (fn_or_arrow_data_.is_top_level && top_level_await_keyword_.start < 0)
                    top_level_await_keyword_ = name_range;
                return parse_await(name_range, level);
            }
            // The top level of a file that may be a script: where an operand follows, "await" is the
            // operator as in a module; elsewhere (`await = 1`, `f(await)`, `await instanceof F`) a name,
            // which stands unless the file proves to be a module.
            if (fn_or_arrow_data_.is_top_level && raw == "await" && lexer::can_start_operand(lexer_, allow_in_)) {
                if (top_level_await_keyword_.start < 0)
                    top_level_await_keyword_ = name_range;
                return parse_await(name_range, level);
            }
            note_top_level_await_name(name_range);
            // A later "expected" report explains that "await" needs an async function.
            lexer_.prev_token_was_await_keyword = true;
        } else if (name == "yield" && !fn_or_arrow_data_.allow_yield) {
            // Outside a generator "yield" is a name. If something that looks like its operand
            // follows on the same line, the message says what is wrong, instead of a plain
            // complaint about the next token.
            if (!lexer_.has_newline_before) {
                switch (lexer_.token) {
                case t_identifier: case t_false: case t_null: case t_true: case t_numeric_literal:
                case t_string_literal: case t_big_integer_literal:
                    add_range_error(name_range, "Cannot use \"yield\" outside a generator function");
                    break;
                default:
                    break;
                }
            }
        } else if (name == "yield" && fn_or_arrow_data_.allow_yield) {
            if (raw != "yield") {
                add_range_error(name_range, "The keyword \"yield\" cannot be escaped");
                return fail_as<Expr>();
            }
            // A "yield" ranks with assignments, so "1 + yield x" needs parentheses. The error is
            // added and parsing goes on.
            if (level > Level::assign)
                add_range_error(name_range, "Cannot use a \"yield\" here without parentheses");
            if (current_arrow_arg_errors_ && current_arrow_arg_errors_->invalid_expr_yield.start < 0)
                current_arrow_arg_errors_->invalid_expr_yield = name_range;
            return parse_yield(at);
        }
        // The single-parameter arrow without parentheses. At a tighter level the name is returned
        // alone and "=>" stays unread for the caller.
        if (lexer_.token == t_equals_greater_than && level <= Level::assign) {
            Arg arg;
            arg.binding = Binding::init(BindingTag::b_identifier, BIdentifier { ref_for_name(name) }, at);
            List<Arg> args = List<Arg>::with_capacity(1);
            args.append(arg);
            push_scope_for_parse_pass(ScopeKind::function_args, at);
            Result<Expr> arrow = parse_arrow_body(args, false, false, at);
            pop_scope();
            return arrow;
        }
        return make_identifier(name, at);
    }
    case t_escaped_keyword:
        add_range_error(token_range(), "Keywords cannot contain escape sequences");
        return fail_as<Expr>();
    case t_string_literal:
    case t_no_substitution_template_literal:
        if (lexer_.token == t_string_literal)
            return parse_string_literal();
        return parse_template(Expr::absent(), at);
    case t_template_head:
        return parse_template(Expr::absent(), at);
    case t_numeric_literal: {
        // Like octal escapes in strings: an error now, or a mark that the code is not valid in
        // strict mode.
        if (lexer_.is_legacy_octal_literal
            && sloppy_only_use_is_error_now(*current_scope_, token_range(), "Legacy octal literals"))
            mark_strict_violation(token_range(), "Legacy octal literals");
        const Expr e = Expr::number(lexer_.number, at);
        KIV_TRY(next());
        return e;
    }
    case t_big_integer_literal: {
        const Expr e = append_big_int(lexer_.identifier, at);
        KIV_TRY(next());
        return e;
    }
    case t_slash:
    case t_slash_equals:
        // Where an operand is due, a slash cannot be a division, so it must open a regular
        // expression.
        return parse_regexp();
    case t_void: return parse_keyword_prefix_op(OpCode::un_void, level, at);
    case t_typeof: return parse_keyword_prefix_op(OpCode::un_typeof, level, at);
    case t_delete: return parse_keyword_prefix_op(OpCode::un_delete, level, at);
    case t_minus: return parse_keyword_prefix_op(OpCode::un_neg, level, at);
    case t_plus: return parse_keyword_prefix_op(OpCode::un_pos, level, at);
    case t_tilde: return parse_keyword_prefix_op(OpCode::un_cpl, level, at);
    case t_exclamation: return parse_keyword_prefix_op(OpCode::un_not, level, at);
    case t_minus_minus: return parse_keyword_prefix_op(OpCode::un_pre_dec, level, at);
    case t_plus_plus: return parse_keyword_prefix_op(OpCode::un_pre_inc, level, at);
    case t_function:
        KIV_TRY(next());
        return parse_fn_expr(at, false, -1);
    case t_class:
        return parse_class_expr(at);
    case t_at: {
        // Decorators on a class expression.
        List<Expr> decorators;
        // The decorators come before the class and are attached once its node exists. Anything but
        // "class" after them is refused.
        KIV_TRY_SET(decorators, parse_decorators());
        if (lexer_.token != t_class) {
            lexer_.expected("\"class\"");
            return fail_as<Expr>();
        }
        Expr e;
        KIV_TRY_SET(e, parse_class_expr(loc(), !decorators.empty()));
        e.as<EClass>()->class_def.ts_decorators = decorators;
        if (!decorators.empty()) {
            e.as<EClass>()->class_def.has_decorators = true;
            e.as<EClass>()->class_def.lower_standard_decorators = options_.features.standard_decorators;
        }
        return e;
    }
    case t_new:
        KIV_TRY(next());
        return parse_new(at);
    case t_open_bracket:
        return parse_array_literal(errors);
    case t_open_brace:
        return parse_object_literal(errors);
    case t_less_than: {
        if (options_.ts && options_.jsx.parse) {
            // <T,>() => ... and <T extends X>() => ... are arrows in .tsx files.
            if (next_is_ts_arrow_fn_jsx()) {
                Expr out;
                bool ok = false;
                KIV_TRY_SET(ok, try_parse_ts_arrow(at, false, -1, level, out));
                if (ok)
                    return out;
            }
        }
        if (options_.jsx.parse) {
            // From here the lexer reads JSX tokens, where names and text follow other rules than
            // in script.
            KIV_TRY(lexer_.next_inside_jsx_element());
            Expr element;
            KIV_TRY_SET(element, parse_jsx_element(at));
            KIV_TRY(next()); // the closing ">": what follows is script again
            return element;
        }
        if (options_.ts) {
            // <T>(x) => y, or the type assertion <T>x.
            Expr out;
            bool ok = false;
            KIV_TRY_SET(ok, try_parse_ts_arrow(at, false, -1, level, out));
            if (ok)
                return out;
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::lowest));
            KIV_TRY(lexer_.expect_greater_than(false));
            // The assertion leaves no node: the operand's own result is returned, with the
            // caller's level and collector.
            return parse_prefix(level, errors);
        }
        KIV_TRY(unexpected());
        return fail_as<Expr>();
    }
    case t_import:
        KIV_TRY(next());
        return parse_import_expr(at, level);
    default:
        break;
    }
    KIV_TRY(unexpected());
    return fail_as<Expr>();
}

namespace {
// Returns bin_comma for a token that is no assignment operator. No assignment token maps to it, so
// parse_suffix can use it as the negative answer.
OpCode assign_op(TokenKind t)
{
    switch (t) {
    case t_equals: return OpCode::bin_assign;
    case t_plus_equals: return OpCode::bin_add_assign;
    case t_minus_equals: return OpCode::bin_sub_assign;
    case t_asterisk_equals: return OpCode::bin_mul_assign;
    case t_slash_equals: return OpCode::bin_div_assign;
    case t_percent_equals: return OpCode::bin_rem_assign;
    case t_asterisk_asterisk_equals: return OpCode::bin_pow_assign;
    case t_less_than_less_than_equals: return OpCode::bin_shl_assign;
    case t_greater_than_greater_than_equals: return OpCode::bin_shr_assign;
    case t_greater_than_greater_than_greater_than_equals: return OpCode::bin_u_shr_assign;
    case t_bar_equals: return OpCode::bin_bitwise_or_assign;
    case t_ampersand_equals: return OpCode::bin_bitwise_and_assign;
    case t_caret_equals: return OpCode::bin_bitwise_xor_assign;
    case t_question_question_equals: return OpCode::bin_nullish_coalescing_assign;
    case t_bar_bar_equals: return OpCode::bin_logical_or_assign;
    case t_ampersand_ampersand_equals: return OpCode::bin_logical_and_assign;
    default: return OpCode::bin_comma;
    }
}

// The level is compared with the caller's to decide whether the operator is taken, and it also
// sets how far the right operand reaches.
struct BinaryInfo {
    OpCode op;
    Level level;
    // Set only for "**". The right operand is then read one level lower, so a second "**" joins
    // it.
    bool right_assoc = false;
};
// An empty result makes parse_suffix stop and leave the token to its caller.
std::optional<BinaryInfo> binary_info(TokenKind t)
{
    switch (t) {
    case t_plus: return BinaryInfo { OpCode::bin_add, Level::additive };
    case t_minus: return BinaryInfo { OpCode::bin_sub, Level::additive };
    case t_asterisk: return BinaryInfo { OpCode::bin_mul, Level::multiplicative };
    case t_slash: return BinaryInfo { OpCode::bin_div, Level::multiplicative };
    case t_percent: return BinaryInfo { OpCode::bin_rem, Level::multiplicative };
    case t_asterisk_asterisk: return BinaryInfo { OpCode::bin_pow, Level::exponent, true };
    case t_less_than: return BinaryInfo { OpCode::bin_lt, Level::relational };
    case t_less_than_equals: return BinaryInfo { OpCode::bin_le, Level::relational };
    case t_greater_than: return BinaryInfo { OpCode::bin_gt, Level::relational };
    case t_greater_than_equals: return BinaryInfo { OpCode::bin_ge, Level::relational };
    case t_instanceof: return BinaryInfo { OpCode::bin_instanceof, Level::relational };
    case t_in: return BinaryInfo { OpCode::bin_in, Level::relational };
    case t_less_than_less_than: return BinaryInfo { OpCode::bin_shl, Level::shift };
    case t_greater_than_greater_than: return BinaryInfo { OpCode::bin_shr, Level::shift };
    case t_greater_than_greater_than_greater_than: return BinaryInfo { OpCode::bin_u_shr, Level::shift };
    case t_equals_equals: return BinaryInfo { OpCode::bin_loose_eq, Level::equality };
    case t_exclamation_equals: return BinaryInfo { OpCode::bin_loose_ne, Level::equality };
    case t_equals_equals_equals: return BinaryInfo { OpCode::bin_strict_eq, Level::equality };
    case t_exclamation_equals_equals: return BinaryInfo { OpCode::bin_strict_ne, Level::equality };
    case t_bar: return BinaryInfo { OpCode::bin_bitwise_or, Level::bitwise_or };
    case t_ampersand: return BinaryInfo { OpCode::bin_bitwise_and, Level::bitwise_and };
    case t_caret: return BinaryInfo { OpCode::bin_bitwise_xor, Level::bitwise_xor };
    case t_question_question: return BinaryInfo { OpCode::bin_nullish_coalescing, Level::nullish };
    case t_bar_bar: return BinaryInfo { OpCode::bin_logical_or, Level::logical_or };
    case t_ampersand_ampersand: return BinaryInfo { OpCode::bin_logical_and, Level::logical_and };
    default: return std::nullopt;
    }
}
} // namespace

// Extends the operand until a token binds no tighter than the level, and returns with that token
// unread. Since a token may end several nested loops in turn, each level tests the same token
// again. Binary operators, assignments, calls and member access all pass through here.
Result<Expr> Parser::parse_suffix(Expr left, Level level, DeferredErrors* errors)
{
    (void)errors;
    // Read once and cleared, so that expressions parsed from within this loop do not see the
    // decorator mode.
    const bool in_decorator = in_decorator_;
    in_decorator_ = false;
    OptionalChain optional_chain = OptionalChain::none;
    for (;;) {
        // Calls, member access and operators are all skipped after such a body. A comma is taken
        // only when the caller's level lets a comma expression form.
        if (loc() == after_arrow_body_loc_) {
            // An arrow with a block body ends its operand: only a comma may follow.
            while (lexer_.token == t_comma && level < Level::comma) {
                KIV_TRY(next());
                Expr right;
                KIV_TRY_SET(right, parse_expr(Level::comma));
                left = append_binary(OpCode::bin_comma, left, right, left.loc);
            }
            return left.rebuilt();
        }
        // The cast below returns from one loop only. The loops around it then meet the same token,
        // and this mark makes them stop as well.
        if (loc() == forbid_suffix_after_as_loc_) {
            switch (lexer_.token) {
            case t_plus_plus: case t_minus_minus: case t_no_substitution_template_literal: case t_template_head:
            case t_open_paren: case t_open_bracket: case t_question_dot:
                return left.rebuilt();
            default:
                break;
            }
        }
        // The chain ends unless a case puts it back. In "a?.b.c" the access to c restores it and
        // is marked as a continuation, while after an operator such as "+" it stays none.
        const OptionalChain old_chain = optional_chain;
        optional_chain = OptionalChain::none;
        const TokenKind token = lexer_.token;
        switch (token) {
        case t_dot: {
            KIV_TRY(next());
            if (lexer_.token == t_private_identifier && allow_private_identifiers_) {
                const int32_t name_loc = loc();
                const std::string_view name = lexer_.identifier;
                KIV_TRY(next());
                const Expr index = Expr::identifier(ExprTag::e_private_identifier, ref_for_name(name), name_loc);
                left = append_index(EIndex { index, left, old_chain == OptionalChain::none ? OptionalChain::none : OptionalChain::continuation }, left.loc);
            } else {
                // Any identifier name will do after a dot, reserved words included, so "a.class"
                // is valid.
                if (!lexer_.is_identifier_name()) {
                    lexer_.expected("identifier");
                    return fail_as<Expr>();
                }
                EDot dot;
                dot.name = Text(lexer_.identifier);
                dot.name_loc = loc();
                dot.target = left;
                dot.optional_chain = old_chain == OptionalChain::none ? OptionalChain::none : OptionalChain::continuation;
                KIV_TRY(next());
                left = append_dot(dot, left.loc);
            }
            optional_chain = old_chain;
            break;
        }
        case t_question_dot: {
            // Only the target of "new" is read at this level: "new a?.b()" constructs no chain.
            if (level == Level::member) {
                add_error(loc(), "Invalid optional chain from new expression");
                return fail_as<Expr>();
            }
            KIV_TRY(next());
            switch (lexer_.token) {
            case t_open_bracket: {
                KIV_TRY(next());
                const bool old_allow_in = allow_in_;
                allow_in_ = true;
                Expr index;
                KIV_TRY_SET(index, parse_expr(Level::lowest));
                allow_in_ = old_allow_in;
                KIV_TRY(expect(t_close_bracket));
                left = append_index(EIndex { index, left, OptionalChain::start }, left.loc);
                break;
            }
            case t_open_paren: {
                if (level >= Level::call)
                    return left.rebuilt();
                ECall call;
                call.target = left;
                call.optional_chain = OptionalChain::start;
                KIV_TRY_SET(call.args, parse_call_args(call.close_paren_loc));
                left = append_call(call, left.loc);
                break;
            }
            case t_less_than:
            case t_less_than_less_than: {
                if (!options_.ts) {
                    lexer_.expected("identifier");
                    return fail_as<Expr>();
                }
                // In "a?.<T>(x)" the type arguments are dropped, and they must be followed by a
                // call.
                KIV_TRY(skip_ts_type_args());
                if (lexer_.token != t_open_paren) {
                    lexer_.expected("\"(\"");
                    return fail_as<Expr>();
                }
                if (level >= Level::call)
                    return left.rebuilt();
                ECall call;
                call.target = left;
                call.optional_chain = OptionalChain::start;
                KIV_TRY_SET(call.args, parse_call_args(call.close_paren_loc));
                left = append_call(call, left.loc);
                break;
            }
            default: {
                if (lexer_.token == t_private_identifier && allow_private_identifiers_) {
                    const int32_t name_loc = loc();
                    const std::string_view name = lexer_.identifier;
                    KIV_TRY(next());
                    const Expr index = Expr::identifier(ExprTag::e_private_identifier, ref_for_name(name), name_loc);
                    left = append_index(EIndex { index, left, OptionalChain::start }, left.loc);
                    break;
                }
                if (!lexer_.is_identifier_name()) {
                    lexer_.expected("identifier");
                    return fail_as<Expr>();
                }
                EDot dot;
                dot.name = Text(lexer_.identifier);
                dot.name_loc = loc();
                dot.target = left;
                dot.optional_chain = OptionalChain::start;
                KIV_TRY(next());
                left = append_dot(dot, left.loc);
            }
            }
            // Everything linked on after "?." belongs to the chain, so that it is skipped together
            // when the value in front is null or undefined.
            optional_chain = OptionalChain::continuation;
            break;
        }
        case t_no_substitution_template_literal:
        case t_template_head: {
            if (old_chain != OptionalChain::none)
                add_range_error(token_range(), "Template literals cannot have an optional chain as a tag");
            // The tag is the whole expression read so far, and the new node takes its start
            // location.
            KIV_TRY_SET(left, parse_template(left, left.loc));
            break;
        }
        case t_open_bracket: {
            // In a decorator, "[" starts the computed key of the member that follows.
            if (in_decorator)
                return left.rebuilt();
            KIV_TRY(next());
            const bool old_allow_in = allow_in_;
            allow_in_ = true;
            Expr index;
            KIV_TRY_SET(index, parse_expr(Level::lowest));
            allow_in_ = old_allow_in;
            KIV_TRY(expect(t_close_bracket));
            left = append_index(EIndex { index, left, old_chain == OptionalChain::none ? OptionalChain::none : OptionalChain::continuation }, left.loc);
            optional_chain = old_chain;
            break;
        }
        case t_open_paren: {
            // This is what leaves "(" to parse_new when the target of "new" is being read.
            if (level >= Level::call)
                return left.rebuilt();
            ECall call;
            call.target = left;
            call.optional_chain = old_chain == OptionalChain::none ? OptionalChain::none : OptionalChain::continuation;
            KIV_TRY_SET(call.args, parse_call_args(call.close_paren_loc));
            left = append_call(call, left.loc);
            optional_chain = old_chain;
            break;
        }
        case t_question: {
            if (level >= Level::conditional)
                return left.rebuilt();
            if (options_.ts) {
                // An optional parameter "a?" of an arrow function: "?" then ":", ",", ")" or "=".
                const auto snap = lexer_.snapshot();
                // Looks one token ahead and goes back in every case, so the "?" is still current
                // for parse_paren_expr if this is a parameter.
                KIV_TRY(next());
                const TokenKind after = lexer_.token;
                lexer_.restore(snap);
                if (after == t_colon || after == t_comma || after == t_close_paren || after == t_equals)
                    return left.rebuilt();
            }
            KIV_TRY(next());
            const bool old_allow_in = allow_in_;
            allow_in_ = true;
            EIf cond;
            cond.test = left;
            // Both branches are read at the comma level, so they may hold assignments and further
            // conditionals: "a ? b : c ? d : e" groups to the right. "in" is allowed between "?"
            // and ":", but the last branch follows the surrounding rule again.
            KIV_TRY_SET(cond.yes, parse_expr(Level::comma));
            allow_in_ = old_allow_in;
            KIV_TRY(expect(t_colon));
            KIV_TRY_SET(cond.no, parse_expr(Level::comma));
            left = Expr::init(ExprTag::e_if, cond, left.loc);
            break;
        }
        case t_exclamation: {
            // TypeScript's non-null assertion.
            if (!options_.ts || lexer_.has_newline_before || level >= Level::postfix)
                return left.rebuilt();
            // The assertion leaves no node and must not break a chain, so in "a?.b!.c" the access
            // to c still continues it.
            KIV_TRY(next());
            optional_chain = old_chain;
            break;
        }
        case t_minus_minus:
        case t_plus_plus: {
            // After a line break "++" belongs to what follows: "a" and "++b" on two lines are two
            // statements.
            if (lexer_.has_newline_before || level >= Level::postfix)
                return left.rebuilt();
            KIV_TRY(next());
            left = append_unary(EUnary { left, token == t_plus_plus ? OpCode::un_post_inc : OpCode::un_post_dec, 0 }, left.loc);
            break;
        }
        case t_comma: {
            if (level >= Level::comma)
                return left.rebuilt();
            KIV_TRY(next());
            Expr right;
            KIV_TRY_SET(right, parse_expr(Level::comma));
            left = append_binary(OpCode::bin_comma, left, right, left.loc);
            break;
        }
        case t_less_than: {
            if (options_.ts) {
                bool skipped = false;
                // For "f<T>(x)" the type arguments are skipped and the call follows in the next
                // round. If they do not parse as such, "<" falls through and is treated as the
                // comparison in "a < b".
                KIV_TRY_SET(skipped, try_skip_ts_type_args_in_expr());
                if (skipped) {
                    optional_chain = old_chain;
                    break;
                }
            }
            [[fallthrough]];
        }
        default: {
            if (token == t_identifier && options_.ts && !lexer_.has_newline_before && level < Level::relational
                && (is_contextual("as") || is_contextual("satisfies"))) {
                // The cast leaves no node. It ranks with the comparisons, so in "a + b as T" the
                // right side of "+" stops before "as", and the cast covers the whole sum.
                KIV_TRY(next());
                if (lexer_.token == t_const) {
                    KIV_TRY(next());
                } else {
                    KIV_TRY(skip_ts_type(Level::lowest));
                }
                // "x = y as z" then "(w)" on the next line: the cast takes no call, index or
                // template after it; the caller's statement ends there.
                switch (lexer_.token) {
                case t_plus_plus: case t_minus_minus: case t_no_substitution_template_literal: case t_template_head:
                case t_open_paren: case t_open_bracket: case t_question_dot:
                    forbid_suffix_after_as_loc_ = loc();
                    return left.rebuilt();
                default:
                    break;
                }
                break;
            }
            const OpCode assign = assign_op(token);
            if (assign != OpCode::bin_comma) {
                // In "a + b = c" the right side of "+" stops here, with "=" left unread.
                if (level >= Level::assign)
                    return left.rebuilt();
                KIV_TRY(next());
                Expr right;
                // Reading below the assign level lets the right side take another assignment, so
                // "a = b = c" groups as "a = (b = c)".
                KIV_TRY_SET(right, parse_expr(below(Level::assign)));
                left = append_binary(assign, left, right, left.loc);
                break;
            }
            auto info = binary_info(token);
            if (!info)
                return left.rebuilt();
            // In the head of a for loop the "in" belongs to the loop, so the expression ends
            // before it.
            if (token == t_in && !allow_in_)
                return left.rebuilt();
            // Stopping at equal levels gives left grouping. For "a - b - c" the right side b is
            // read at the additive level and returns at the second "-", so this loop builds (a -
            // b) first and then subtracts c.
            if (level >= info->level)
                return left.rebuilt();
            const bool is_logical = token == t_bar_bar || token == t_ampersand_ampersand;
            // "||" and "&&" do not mix with "??" without parentheses, from either side.
            if (is_logical && level == Level::nullish) {
                KIV_TRY(unexpected());
            }
            KIV_TRY(next());
            Expr right;
            // For "2 ** 3 ** 2" the lowered level lets the right operand take the second "**",
            // which gives 2 ** (3 ** 2).
            KIV_TRY_SET(right, parse_expr(info->right_assoc ? below(info->level) : info->level));
            left = append_binary(info->op, left, right, left.loc);
            if (is_logical && level < Level::nullish) {
                KIV_TRY_SET(left, parse_suffix(left, Level(uint8_t(Level::nullish) + 1), nullptr));
                if (lexer_.token == t_question_question) {
                    KIV_TRY(unexpected());
                }
            }
            break;
        }
        }
    }
}

} // namespace kiv::parser
