// Functions, arrow parameters, classes, object and class members, decorators, and the conversion of
// expressions into binding patterns.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Parses functions, classes, their members and decorators, and turns already parsed expressions
// into binding patterns. Statement and expression entry points read the name, push a scope and
// hand on to parse_fn, which reads parameters and then the body, or to parse_class, which loops
// over parse_property; methods go back through parse_fn. Options travel down in FnOpts and
// PropertyOpts, while flags such as fn_or_arrow_data_ and allow_in_ live in the parser and are
// saved and put back around nested code. Scopes open in source order, and those of type-only
// declarations are discarded. Pattern conversion gathers its complaints in an InvalidPatternLog
// for separate reporting.
Result<List<Stmt>> Parser::parse_fn_body(int32_t& body_loc, FnOrArrowData data)
{
    body_loc = loc();
    push_scope_for_parse_pass(ScopeKind::function_body, body_loc);
    const FnOrArrowData saved = fn_or_arrow_data_;
    const bool old_allow_in = allow_in_;
    fn_or_arrow_data_ = data;
    allow_in_ = true;
    // KIV_TRY leaves the enclosing function on failure. Inside this lambda it leaves just the
    // lambda, so the flags and the scope below are put back on the error path as well as on
    // success.
    auto body = [&]() -> Result<List<Stmt>> {
        KIV_TRY(expect(t_open_brace));
        StmtOpts opts;
        opts.allow_directive_prologue = true;
        List<Stmt> stmts;
        KIV_TRY_SET(stmts, parse_stmts_up_to(t_close_brace, opts));
        // The statement loop stops with the closing brace still current; this step consumes it, so
        // the caller continues on the token after the body.
        KIV_TRY(next());
        return stmts;
    }();
    fn_or_arrow_data_ = saved;
    allow_in_ = old_allow_in;
    pop_scope();
    return body;
}

// Reads "(" to ")" into the function_args scope that the caller has already pushed. It reports
// back through its arguments too: has_rest is set when a "..." is met, and
// opts.has_argument_decorators when a decorated parameter is found, which parse_fn reads
// afterwards to decide about return type metadata.
Result<List<Arg>> Parser::parse_fn_args(FnOpts& opts, bool& has_rest)
{
    // The parameters gather on a stack the parser keeps (a default value may hold a function of its
    // own) and the list takes exactly their count.
    const size_t first = arg_stack_.size();
    KIV_TRY(expect(t_open_paren));
    // Default values obey the rules of the function being declared, not those of the code around
    // it, so the await, yield and super flags are taken from opts while the parameters are read.
    // The fields not assigned here keep the values of the enclosing function.
    const FnOrArrowData saved = fn_or_arrow_data_;
    fn_or_arrow_data_.allow_await = opts.allow_await;
    fn_or_arrow_data_.allow_yield = opts.allow_yield;
    fn_or_arrow_data_.allow_super_property = opts.allow_super_property;
    fn_or_arrow_data_.allow_super_call = opts.allow_super_call;
    fn_or_arrow_data_.is_top_level = false;
    // The lambda lets each early exit, good or bad, reach the restore of the flags and the
    // trimming of arg_stack_ below.
    auto result = [&]() -> VoidResult {
        while (lexer_.token != t_close_paren) {
            Arg arg;
            if (lexer_.token == t_at) {
                List<Expr> decorators;
                KIV_TRY_SET(decorators, parse_decorators());
                if (!decorators.empty())
                    arg.typescript_to_change().decorators = decorators;
            }
            if (lexer_.token == t_dot_dot_dot) {
                KIV_TRY(next());
                has_rest = true;
            }
            // Parameter properties: constructor(private readonly x: T).
            if (options_.ts && opts.is_constructor) {
                // A modifier word can also be a parameter's name, so one token of lookahead
                // decides. In "private readonly x", "private" is followed by an identifier and
                // counts as a modifier, so does "readonly", and "x" is not in the list and ends
                // the loop. In "(readonly)" the word is followed by ")", so the lexer goes back
                // and "readonly" becomes the name.
                for (;;) {
                    if (lexer_.token != t_identifier)
                        break;
                    const std::string_view w = lexer_.raw();
                    if (w != "public" && w != "private" && w != "protected" && w != "readonly" && w != "override")
                        break;
                    const auto snap = lexer_.snapshot();
                    KIV_TRY(next());
                    if (lexer_.token == t_identifier || lexer_.token == t_open_brace || lexer_.token == t_open_bracket) {
                        arg.typescript_to_change().is_ctor_field = true;
                        continue;
                    }
                    lexer_.restore(snap);
                    break;
                }
                // A parameter property is a plain name.
                if (arg.is_typescript_ctor_field() && lexer_.token != t_identifier) {
                    // The loop above accepts a modifier before "{" or "[" just so that this check
                    // can reject it: "private {a}" gets an error here instead of being read as a
                    // parameter called "private".
                    lexer_.expected("identifier");
                    return fail();
                }
            }
            if (options_.ts && lexer_.token == t_this && !has_rest) {
                // A "this" parameter is a type only.
                KIV_TRY(next());
                if (lexer_.token == t_colon) {
                    KIV_TRY(next());
                    KIV_TRY(skip_ts_type(Level::lowest));
                }
                // No Arg is pushed for "this", so "(this: T, a)" yields a list of one. Without a
                // comma the loop ends and the expect after it demands the ")".
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
                continue;
            }
            KIV_TRY_SET(arg.binding, parse_binding());
            if (options_.ts) {
                if (lexer_.token == t_question)
                    KIV_TRY(next());
                if (lexer_.token == t_colon) {
                    KIV_TRY(next());
                    // Described only where decorator metadata will name it: a type read for
                    // nothing would keep the import of a type-only name.
                    if (!arg.ts_decorators().empty())
                        opts.has_argument_decorators = true;
                    // The decorated state of the current parameter has just been recorded above,
                    // so it counts here. A null target makes the annotation be skipped without a
                    // description; a rest parameter takes that path in all cases.
                    const bool described = opts.is_class_method && !has_rest
                        && (opts.has_decorators || opts.has_argument_decorators || (opts.is_constructor && opts.class_has_decorators));
                    KIV_TRY(skip_ts_annotation(described ? &arg.typescript_to_change().metadata : nullptr));
                } else if (!arg.ts_decorators().empty()) {
                    opts.has_argument_decorators = true;
                }
            }
            // The names enter the function_args scope before the default value is parsed, in the
            // order in which the parameters are written.
            declare_binding(SymbolKind::hoisted, arg.binding, false);
            // A rest parameter takes no default: its "=" is left unread, the loop ends because the
            // token is not a comma, and the expect of ")" below reports it.
            if (!has_rest && lexer_.token == t_equals) {
                KIV_TRY(next());
                KIV_TRY_SET(arg.default_value, parse_expr(Level::comma));
            }
            // The push comes after the default value has been parsed. A function inside that
            // default pushes its own parameters and trims them off again before it returns, so the
            // entries from first onwards stay contiguous and belong to this call alone.
            arg_stack_.push_back(arg);
            if (lexer_.token != t_comma)
                break;
            if (has_rest) {
                // "(...a,)" is accepted in declarations only.
                if (opts.is_typescript_declare) {
                    KIV_TRY(next());
                    break;
                }
                lexer_.expected("\")\"");
                return fail();
            }
            // A trailing comma needs no special case: in "(a, b,)" this step moves on to ")" and
            // the loop condition ends the list with two entries.
            KIV_TRY(next());
        }
        return {};
    }();
    fn_or_arrow_data_ = saved;
    if (!result) {
        // On failure the entries of this call must go as well, or an outer parameter list that is
        // still being gathered would take them for its own.
        arg_stack_.resize(first);
        return std::unexpected(result.error());
    }
    // The copy has to be made before the resize, since it reads the entries straight from the
    // stack. With first at 2 and five entries on the stack, three are copied and the stack shrinks
    // back to 2.
    List<Arg> args = List<Arg>::copy_of(arg_stack_.data() + first, uint32_t(arg_stack_.size() - first));
    arg_stack_.resize(first);
    KIV_TRY(expect(t_close_paren));
    return args;
}

// After the name (or "function" for anonymous functions): type parameters, parameters, return type
// and body, in a function_args scope.
Result<FunctionDef> Parser::parse_fn(LocRef name, FnOpts opts, int32_t at)
{
    // The caller must have pushed the function_args scope and pops it afterwards; parameters and
    // the implicit "arguments" are declared in whatever scope is current here. The options are a
    // copy, so what parse_fn_args records in them stays within this call.
    FunctionDef fn;
    fn.name = name;
    if (opts.is_async)
        fn.flags |= FunctionDef::is_async;
    if (opts.is_generator)
        fn.flags |= FunctionDef::is_generator;
    if (options_.ts && lexer_.token == t_less_than)
        KIV_TRY(skip_ts_type_params(true, false));
    fn.open_parens_loc = loc();
    bool has_rest = false;
    // This must run before the return type is looked at, because it can set
    // opts.has_argument_decorators, and before the search for "arguments", which has to see the
    // parameter names.
    KIV_TRY_SET(fn.args, parse_fn_args(opts, has_rest));
    if (has_rest)
        fn.flags |= FunctionDef::has_rest_arg;
    // Every function but an arrow has its own "arguments", unless a parameter takes the name.
    if (!opts.is_arrow && !current_scope_->find_member("arguments"))
        fn.arguments_ref = declare_symbol(SymbolKind::arguments, fn.open_parens_loc, "arguments");
    if (options_.ts && lexer_.token == t_colon) {
        KIV_TRY(next());
        // The return type is described for metadata only when the option is on and the method or
        // one of its parameters is decorated. A type predicate is told apart first, and gets no
        // description.
        if (options_.features.emit_decorator_metadata && opts.is_class_method && (opts.has_decorators || opts.has_argument_decorators)) {
            bool predicate = false;
            KIV_TRY_SET(predicate, skip_ts_type_predicate_prefix());
            if (!predicate)
                KIV_TRY(skip_ts_type_with_metadata(Level::lowest, fn.return_ts_metadata));
        } else {
            KIV_TRY(skip_ts_return_type());
        }
    }
    // Overloads and declarations have no body in TypeScript.
    if (options_.ts && lexer_.token != t_open_brace
        && (opts.allow_missing_body_for_type_script || opts.is_typescript_declare)) {
        // A class method leaves its semicolon unread here, because parse_property consumes it once
        // it sees this flag. A function statement has no such caller, so its semicolon is taken
        // below.
        fn.flags |= FunctionDef::is_forward_declaration;
        if (!opts.is_class_method)
            KIV_TRY(lexer_.expect_or_insert_semicolon());
        return fn;
    }
    // The body starts from a fresh set of flags, not from a copy of the enclosing function's. An
    // inner plain function within an async one therefore does not inherit its permission to use
    // await.
    FnOrArrowData data;
    data.allow_await = opts.is_async;
    data.allow_yield = opts.is_generator;
    data.allow_super_call = opts.allow_super_call;
    data.allow_super_property = opts.allow_super_property;
    data.is_constructor = opts.is_constructor;
    data.is_typescript_declare = opts.is_typescript_declare;
    KIV_TRY_SET(fn.body, parse_fn_body(fn.body_loc, data));
    (void)at;
    return fn;
}

// Continues after the "function" keyword. A non-negative async_loc marks an async function and
// gives the place of that word, so -1 or another negative value means a plain one. Overload
// signatures and declared functions come back as an s_type_script statement instead of a function.
Result<Stmt> Parser::parse_fn_stmt(int32_t at, StmtOpts& opts, int32_t async_loc)
{
    const bool is_async = async_loc >= 0;
    bool is_generator = false;
    if (lexer_.token == t_asterisk) {
        is_generator = true;
        KIV_TRY(next());
    }
    // LexicalDecl::forbid rejects any function here. The other settings short of allow_all still
    // let a plain function through, but reject async functions, generators and declared ones.
    if (opts.lexical_decl == LexicalDecl::forbid
        || (opts.lexical_decl != LexicalDecl::allow_all
            && (is_async || is_generator || opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare)))
        forbid_lexical_decl(at);
    LocRef name;
    std::string_view name_text;
    if (lexer_.token == t_identifier) {
        name.loc = loc();
        name_text = lexer_.identifier;
        if (name_text == "await")
            note_top_level_await_name(token_range(), true);
        KIV_TRY(next());
    } else if (!opts.is_name_optional) {
        lexer_.expected("identifier");
        return fail_as<Stmt>();
    }
    const bool is_declare = opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare;
    // The name is declared in the enclosing scope, before the function's own scopes.
    if (name.loc >= 0) {
        // Async functions and generators get a symbol kind of their own, so the test for an
        // existing overload below matches a name only when both declarations are of the same sort.
        const SymbolKind kind = (is_async || is_generator) ? SymbolKind::generator_or_async_function
                                                          : SymbolKind::hoisted_function;
        const bool overload_possible = options_.ts;
        // A declared function gets no symbol, so name.ref keeps its initial value. In TypeScript,
        // "function f(a: string): void;" followed by "function f(a) {}" declares f at the
        // signature, and the second statement finds that entry and reuses its ref.
        if (!is_declare) {
            if (overload_possible) {
                // Overloads share the name: a later declaration with a body takes the name.
                if (ScopeMemberEntry* existing = current_scope_->find_member(name_text);
                    existing && symbols_[existing->ref.inner_index()].kind == uint8_t(kind)) {
                    name.ref = existing->ref;
                } else {
                    name.ref = declare_symbol(kind, name.loc, name_text);
                }
            } else {
                name.ref = declare_symbol(kind, name.loc, name_text);
            }
        }
    }
    // The mark remembers where this function's scopes begin, so that they can all be dropped if it
    // turns out to have no body or to be declared. That is known only after parse_fn has run.
    const uint32_t mark = push_scope_for_parse_pass(ScopeKind::function_args, loc());
    FnOpts fo;
    fo.is_async = is_async;
    fo.is_generator = is_generator;
    fo.allow_await = is_async;
    fo.allow_yield = is_generator;
    fo.async_loc = async_loc;
    fo.is_typescript_declare = is_declare;
    fo.allow_missing_body_for_type_script = options_.ts;
    auto fn = parse_fn(name, fo, at);
    // The scope is popped before the result is examined, so a failed parse leaves the scope stack
    // as it was found.
    pop_scope();
    if (!fn)
        return std::unexpected(fn.error());
    // Overload signatures and declared functions leave no scope for the visit pass.
    if ((fn->flags & FunctionDef::is_forward_declaration) || is_declare)
        discard_scopes_up_to(mark);
    if (opts.is_export)
        fn->flags |= FunctionDef::is_export;
    // Overload signatures and declarations export nothing of their own.
    if (opts.is_export && name.loc >= 0 && !(fn->flags & FunctionDef::is_forward_declaration) && !is_declare)
        record_export(name.loc, name_text, name.ref);
    // The statement keeps nothing of the signature, matching the scopes discarded above: the visit
    // pass must find neither the function nor its scopes, or the two would fall out of step.
    if ((fn->flags & FunctionDef::is_forward_declaration) || is_declare)
        return Stmt::init_tag(StmtTag::s_type_script, at);
    return Stmt::init(StmtTag::s_function, SFunction { *fn }, at);
}

// Unlike in a function statement, the scope is pushed before the name is read, so the name is
// declared inside the function's own scope and does not reach the code around it. The name
// "arguments" gets a symbol but no scope entry, which lets parse_fn still declare the implicit
// one.
Result<Expr> Parser::parse_fn_expr(int32_t at, bool is_async, int32_t async_loc)
{
    bool is_generator = false;
    if (lexer_.token == t_asterisk) {
        is_generator = true;
        KIV_TRY(next());
    }
    push_scope_for_parse_pass(ScopeKind::function_args, at);
    // Everything that can fail happens inside the lambda, so the pop after it matches the push on
    // each path.
    auto result = [&]() -> Result<Expr> {
        LocRef name;
        if (lexer_.token == t_identifier) {
            name.loc = loc();
            const std::string_view text = lexer_.identifier;
            if (text == "await" && is_async)
                add_range_error(token_range(), "An async function cannot be named \"await\"");
            else if (text == "yield" && is_generator)
                add_range_error(token_range(), "An generator function expression cannot be named \"yield\"");
            // "arguments" as a function expression's name would shadow the implicit one.
            if (text != "arguments")
                name.ref = declare_symbol(SymbolKind::hoisted_function, name.loc, text);
            else
                name.ref = new_symbol(SymbolKind::hoisted_function, text);
            KIV_TRY(next());
        }
        FnOpts fo;
        fo.is_async = is_async;
        fo.is_generator = is_generator;
        fo.allow_await = is_async;
        fo.allow_yield = is_generator;
        fo.async_loc = async_loc;
        FunctionDef fn;
        KIV_TRY_SET(fn, parse_fn(name, fo, at));
        return append_function(EFunction { fn }, at);
    }();
    pop_scope();
    return result;
}

// Two grammars: the standard one (a parenthesised expression, or a dotted name with at most one
// call) and TypeScript's experimental one (any expression at the "new" level). Plain JavaScript
// without standard decorators has none: the "@" stays for the caller.
Result<List<Expr>> Parser::parse_decorators()
{
    // The value of each decorator is gathered in source order. An empty list can mean that no "@"
    // was found or that the syntax is not enabled, and in the latter case the "@" is still the
    // current token.
    List<Expr> decorators;
    const bool standard = options_.features.standard_decorators;
    if (!options_.ts && !standard)
        return decorators;
    while (lexer_.token == t_at) {
        KIV_TRY(next());
        Expr value;
        const int32_t at = loc();
        if (!standard) {
            // The flag must be put back before the error check, and to its old value rather than
            // to false, because a decorator expression can hold a class with decorators of its
            // own.
            const bool saved = in_decorator_;
            in_decorator_ = true;
            auto parsed = parse_expr(Level::new_);
            in_decorator_ = saved;
            if (!parsed)
                return std::unexpected(parsed.error());
            value = *parsed;
        } else if (lexer_.token == t_open_paren) {
            KIV_TRY(next());
            KIV_TRY_SET(value, parse_expr(Level::lowest));
            KIV_TRY(expect(t_close_paren));
        } else if (lexer_.token == t_identifier) {
            value = make_identifier(lexer_.identifier, at);
            KIV_TRY(next());
            if (options_.ts)
                KIV_TRY(skip_ts_type_args());
            // Each ".name" wraps the value built so far, and a call ends the loop. For "@a.b(c)"
            // the value goes from a to a.b to a.b(c). In "@a.b().c" the loop stops after the call
            // and the ".c" is left to the caller, which does not expect it there.
            for (;;) {
                if (lexer_.token == t_dot) {
                    KIV_TRY(next());
                    if (!lexer_.is_identifier_name()) {
                        KIV_TRY(lexer_.expected_token(t_identifier));
                        return fail_as<List<Expr>>();
                    }
                    EDot dot;
                    dot.name = Text(lexer_.identifier);
                    dot.name_loc = loc();
                    dot.target = value;
                    KIV_TRY(next());
                    value = append_dot(dot, at);
                    if (options_.ts)
                        KIV_TRY(skip_ts_type_args());
                    continue;
                }
                if (lexer_.token == t_question_dot) {
                    log_->add_error_text(source_, loc(), "Optional chaining is not allowed in decorator expressions");
                    return fail_as<List<Expr>>();
                }
                if (lexer_.token == t_open_paren) {
                    ECall call;
                    call.target = value;
                    KIV_TRY_SET(call.args, parse_call_args(call.close_paren_loc));
                    value = append_call(call, at);
                }
                break;
            }
        } else {
            KIV_TRY(lexer_.expected_token(t_identifier));
            return fail_as<List<Expr>>();
        }
        decorators.append(value);
    }
    return decorators;
}

// Reads one key and fills in the details that the caller cannot recover from the expression. The
// two flags are only ever set to true, so they must come in as false. key_name stays untouched for
// numeric, big integer and computed keys, which is why the callers' tests for names such as
// "constructor" do not match those. key_range covers just the first token.
Result<Expr> Parser::parse_property_key(bool& is_computed, bool& is_private, std::string_view& key_name,
                                        logger::Range& key_range)
{
    const int32_t at = loc();
    key_range = token_range();
    switch (lexer_.token) {
    case t_numeric_literal: {
        if (lexer_.is_legacy_octal_literal
            && sloppy_only_use_is_error_now(*current_scope_, token_range(), "Legacy octal literals"))
            mark_strict_violation(token_range(), "Legacy octal literals");
        const Expr e = Expr::number(lexer_.number, at);
        KIV_TRY(next());
        return e;
    }
    case t_string_literal: {
        key_name = lexer_.string_literal_raw;
        return parse_string_literal();
    }
    case t_big_integer_literal: {
        const Expr e = append_big_int(lexer_.identifier, at);
        KIV_TRY(next());
        return e;
    }
    case t_private_identifier: {
        is_private = true;
        key_name = lexer_.identifier;
        // This reference by name is provisional. When the key belongs to a class member,
        // parse_property replaces it with one to the symbol it declares.
        const Expr e = Expr::identifier(ExprTag::e_private_identifier, ref_for_name(key_name), at);
        KIV_TRY(next());
        return e;
    }
    case t_open_bracket: {
        is_computed = true;
        KIV_TRY(next());
        // The brackets delimit the expression, so the "in" operator is allowed inside them even
        // where the surrounding code forbids it, as in the head of a for loop.
        const bool old_allow_in = allow_in_;
        allow_in_ = true;
        Expr key;
        KIV_TRY_SET(key, parse_expr(Level::comma));
        allow_in_ = old_allow_in;
        KIV_TRY(expect(t_close_bracket));
        return key;
    }
    default:
        // Any identifier name will do as a key, reserved words included, so "{class: 1}" is valid.
        // Such a key is stored as a string, the same form a quoted key takes.
        if (!lexer_.is_identifier_name()) {
            KIV_TRY(unexpected());
        }
        key_name = lexer_.identifier;
        {
            const Expr e = append_string(EString::from_utf8(key_name), at);
            KIV_TRY(next());
            return e;
        }
    }
}

// These words are accepted and otherwise ignored, except for "declare" and "abstract", which
// parse_property also records as the kind of the member.
bool Parser::is_ts_modifier_for_member(std::string_view word)
{
    return word == "public" || word == "private" || word == "protected" || word == "readonly" || word == "abstract"
        || word == "declare" || word == "override";
}

// One property of an object literal or one member of a class body.
Result<std::optional<Property>> Parser::parse_property(PropertyContext context, PropertyOpts& opts,
                                                       DeferredErrors* errors)
{
    // The work goes in stages: modifiers, index signature, key, then shorthand, field, plain value
    // or method, whichever the token after the key calls for. An empty optional is a success: it
    // stands for a member that exists only in the type system, and the caller must not treat it as
    // an error.
    const bool in_class = context == PropertyContext::class_;
    Property prop;
    uint8_t kind = Property::normal;
    bool is_computed = false, is_private = false;
    std::string_view key_name;
    logger::Range key_range;
    Expr key;

    // A leading "*" also switches off the search for modifiers below, so "*get() {}" is a
    // generator named "get" and not a getter.
    if (lexer_.token == t_asterisk) {
        opts.is_generator = true;
        KIV_TRY(next());
    }
    // Modifiers are names unless followed by something that makes them a key.
    for (;;) {
        if (opts.is_generator || lexer_.token != t_identifier)
            break;
        const std::string_view word = lexer_.raw();
        const bool is_modifier = word == "get" || word == "set" || word == "async" || (in_class && word == "static")
            // TypeScript has `accessor` with either kind of decorators.
            || (in_class && word == "accessor" && (options_.features.standard_decorators || options_.ts))
            || (options_.ts && in_class && is_ts_modifier_for_member(word));
        if (!is_modifier)
            break;
        // Whether the word is a modifier depends on the token after it, so that token is read on
        // trial and the lexer goes back if the word proves to be the key.
        const auto snap = lexer_.snapshot();
        const int32_t word_loc = loc();
        KIV_TRY(next());
        const TokenKind t = lexer_.token;
        // What follows shows that the word itself is the name: "get() {}" is a method, "static =
        // 1" a field, "{async: 1}" a plain property. Line breaks matter too: "async" alone on its
        // line is a field name, while "readonly" may have its identifier on the next line and
        // still be a modifier.
        const bool ends_key = t == t_open_paren || t == t_colon || t == t_comma || t == t_close_brace
            || t == t_equals || t == t_semicolon || t == t_less_than || t == t_question || t == t_exclamation
            || t == t_end_of_file || ((word == "async" || word == "accessor") && lexer_.has_newline_before)
            || (in_class && lexer_.has_newline_before && word != "get" && word != "set" && word != "static"
                && word != "async" && t != t_open_bracket && t != t_identifier && t != t_private_identifier)
            // `get` and `set` take no "*": on the next line one starts a generator after a field so named.
            || (in_class && lexer_.has_newline_before && (word == "get" || word == "set") && t == t_asterisk);
        if (ends_key) {
            lexer_.restore(snap);
            break;
        }
        // "static" before "{" is not caught by the test above, because "{" is absent from its
        // list, and can only open a static block at this point.
        if (in_class && word == "static" && t == t_open_brace) {
            // A static block.
            const int32_t block_loc = loc();
            KIV_TRY(next());
            push_scope_for_parse_pass(ScopeKind::class_static_init, block_loc);
            const FnOrArrowData saved = fn_or_arrow_data_;
            // The block starts from cleared flags, so the permission to use await or yield in an
            // enclosing function does not carry over. Super properties are allowed, and return is
            // not.
            fn_or_arrow_data_ = FnOrArrowData {};
            fn_or_arrow_data_.is_return_disallowed = true;
            fn_or_arrow_data_.allow_super_property = true;
            fn_or_arrow_data_.is_class_static_init = true;
            StmtOpts so;
            auto stmts = parse_stmts_up_to(t_close_brace, so);
            // The flags and the scope are put back before the result is checked, so a failed block
            // leaves neither behind.
            fn_or_arrow_data_ = saved;
            pop_scope();
            if (!stmts)
                return std::unexpected(stmts.error());
            KIV_TRY(next());
            auto* block = AstAllocator::alloc<ClassStaticBlock>(1);
            *block = ClassStaticBlock { *stmts, block_loc };
            prop.kind = Property::class_static_block_;
            prop.class_static_block = block;
            return prop;
        }
        // The loop then tries the next word, so modifiers add up: "static async *m" sets
        // is_static, then is_async, and the "*" ends the search. In "get get() {}" the first word
        // sets the kind and the second is followed by "(", so it becomes the key. Where two words
        // set the kind, the later one wins.
        if (word == "get") kind = Property::get;
        else if (word == "set") kind = Property::set;
        else if (word == "async") { opts.is_async = true; opts.async_loc = word_loc; }
        else if (word == "static") opts.is_static = true;
        else if (word == "accessor") kind = Property::auto_accessor;
        else if (word == "declare") kind = Property::declare;
        else if (word == "abstract") { kind = Property::abstract_; opts.is_ts_abstract = true; }
        // `async *m`, `static *m`, `private *m`: a generator after any modifier but an accessor's.
        if (lexer_.token == t_asterisk && word != "get" && word != "set" && word != "accessor") {
            opts.is_generator = true;
            KIV_TRY(next());
            break;
        }
    }
    // An index signature and a computed key both start with "[" and an identifier, and only the
    // colon after it tells them apart. "[key: string]: T" is skipped as a whole, while "[key]" or
    // "[a.b]" makes the lexer go back to the bracket and be read as a key.
    if (options_.ts && in_class && lexer_.token == t_open_bracket) {
        // An index signature: [key: T]: U;
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if (lexer_.token == t_identifier) {
            KIV_TRY(next());
            if (lexer_.token == t_colon) {
                KIV_TRY(next());
                KIV_TRY(skip_ts_type(Level::lowest));
                KIV_TRY(expect(t_close_bracket));
                KIV_TRY(expect(t_colon));
                KIV_TRY(skip_ts_type(Level::lowest));
                KIV_TRY(lexer_.expect_or_insert_semicolon());
                return std::optional<Property> {};
            }
        }
        lexer_.restore(snap);
    }
    // The kind of token is kept because the key is consumed next, and the shorthand test needs it.
    // Reserved words have token kinds of their own, so "{class}" does not pass as a shorthand.
    const TokenKind key_token = lexer_.token;
    const int32_t key_loc = loc();
    // A private name outside a class is reported, then read as a key all the same.
    if (!in_class && key_token == t_private_identifier) {
        // With logging off this is a trial parse, so the failure is passed up as a request to
        // backtrack instead of a message.
        if (lexer_.is_log_disabled)
            return std::unexpected(LexerError::Backtrack);
        lexer_.expected("identifier");
    }
    KIV_TRY_SET(key, parse_property_key(is_computed, is_private, key_name, key_range));

    prop.key = key;
    if (is_computed)
        prop.flags |= Property::is_computed;
    if (opts.is_static)
        prop.flags |= Property::is_static;

    // The "?" of an optional member and the "!" of a definite one matter to the type checker alone
    // and are dropped.
    if (options_.ts && (lexer_.token == t_question || lexer_.token == t_exclamation) && in_class)
        KIV_TRY(next());

    // Object shorthand: {a}, {a = 1} (a deferred error unless it becomes a pattern).
    if (!in_class && kind == Property::normal && !opts.is_async && !opts.is_generator && key_token == t_identifier
        && lexer_.token != t_colon && lexer_.token != t_open_paren && lexer_.token != t_less_than) {
        // A shorthand is a use of the name as well as a key, so the limits on await and yield
        // apply here, although "{await: 1}" is fine anywhere. The error does not stop the parse.
        if ((key_name == "await" && fn_or_arrow_data_.allow_await) || (key_name == "yield" && fn_or_arrow_data_.allow_yield))
            add_range_error(key_range, "Cannot use \"" + std::string(key_name) + "\" here");
        else if (key_name == "await")
            note_top_level_await_name(key_range);
        const Expr value = make_identifier(key_name, key_loc);
        prop.value = value;
        prop.flags |= Property::was_shorthand;
        // "{a = 1}" is valid only as a pattern, which is not known yet. With a DeferredErrors at
        // hand the place of the "=" is noted there and the value kept as the initializer, which
        // convert_expr_to_binding later turns into the default. Without one nobody could report it
        // later, so it fails at once.
        if (lexer_.token == t_equals) {
            if (errors)
                errors->invalid_expr_default_value = token_range();
            else {
                add_range_error(token_range(), "Unexpected \"=\"");
                return fail_as<std::optional<Property>>();
            }
            KIV_TRY(next());
            KIV_TRY_SET(prop.initializer, parse_expr(Level::comma));
        }
        return prop;
    }

    // Whatever does not open a parameter list and has no modifier that demands a method is a
    // field. Members marked "accessor", "declare" or "abstract" pass through here as well,
    // carrying their kind.
    if (in_class && lexer_.token != t_open_paren && lexer_.token != t_less_than && kind != Property::get
        && kind != Property::set && !opts.is_async && !opts.is_generator) {
        // A field.
        if (!is_computed && ((!is_private && (key_name == "constructor" || (opts.is_static && key_name == "prototype")))))
            add_range_error(key_range, "Invalid field name");
        if (is_private && key_name == "#constructor")
            add_range_error(key_range, "Invalid field name \"#constructor\"");
        if (options_.ts && lexer_.token == t_colon) {
            KIV_TRY(next());
            // The type is described only for a decorated field; otherwise the null target has it
            // skipped.
            KIV_TRY(skip_ts_annotation(opts.ts_decorators.empty() ? nullptr : &prop.ts_metadata));
        }
        if (lexer_.token == t_equals) {
            if (kind == Property::declare)
                add_range_error(token_range(), "Class fields that use \"declare\" cannot be initialized");
            KIV_TRY(next());
            // Field initializers see "super" properties and "this" like a method does.
            const bool saved_super = fn_or_arrow_data_.allow_super_property;
            const bool saved_this = fn_or_arrow_data_.is_this_disallowed;
            fn_or_arrow_data_.allow_super_property = true;
            fn_or_arrow_data_.is_this_disallowed = false;
            auto value = parse_expr(Level::comma);
            // Both flags are restored before the result is checked, so that an error in the
            // initializer does not change the rules for the code around the class.
            fn_or_arrow_data_.allow_super_property = saved_super;
            fn_or_arrow_data_.is_this_disallowed = saved_this;
            if (!value)
                return std::unexpected(value.error());
            prop.initializer = *value;
        }
        if (is_private) {
            // The name is declared in the class body scope that parse_class has pushed, and the
            // key is rebuilt to point at the declared symbol instead of the provisional reference.
            const SymbolKind k = opts.is_static ? SymbolKind::private_static_field : SymbolKind::private_field;
            const Ref ref = declare_symbol(k, key.loc, key_name);
            prop.key = Expr::identifier(ExprTag::e_private_identifier, ref, key.loc);
        }
        prop.kind = kind;
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        // Such fields are parsed to their end, semicolon included, and then dropped. The caller
        // discards the scopes an initializer may have opened.
        if (kind == Property::declare || kind == Property::abstract_)
            return std::optional<Property> {};
        return prop;
    }

    if (!in_class && lexer_.token == t_colon && kind == Property::normal && !opts.is_async && !opts.is_generator) {
        KIV_TRY(next());
        // The value may itself be a pattern, as in "({a: {b = 1}} = c)", so the deferred errors
        // are handed down for the nested levels to fill.
        KIV_TRY_SET(prop.value, parse_expr_or_bindings(Level::comma, errors));
        return prop;
    }

    // A method.
    if (lexer_.token != t_open_paren && lexer_.token != t_less_than) {
        // Reached when a modifier promised a method that does not follow, as in "{get a: 1}" or
        // "{async a}".
        lexer_.expected("\"(\"");
        return fail_as<std::optional<Property>>();
    }
    // Only a plain "constructor" key is the constructor. With "static" it is an ordinary method,
    // and a computed or private key does not count either.
    const bool is_constructor = in_class && !opts.is_static && !is_computed && !is_private && key_name == "constructor";
    if (in_class && !is_computed) {
        if (is_constructor) {
            if (kind == Property::get)
                add_range_error(key_range, "Class constructor cannot be a getter");
            else if (kind == Property::set)
                add_range_error(key_range, "Class constructor cannot be a setter");
            else if (opts.is_async)
                add_range_error(key_range, "Class constructor cannot be an async function");
            else if (opts.is_generator)
                add_range_error(key_range, "Class constructor cannot be a generator function");
            if (!opts.ts_decorators.empty())
                log_->add_error_text(source_, opts.ts_decorators[0].loc, "TypeScript does not allow decorators on class constructors");
        } else if (opts.is_static && !is_private && key_name == "prototype") {
            add_range_error(key_range, "Invalid static method name \"prototype\"");
        } else if (is_private && key_name == "#constructor") {
            add_range_error(key_range, "Invalid method name \"#constructor\"");
        }
        if (kind == Property::auto_accessor) {
            add_range_error(key_range, "auto-accessor properties cannot have a method body");
            return fail_as<std::optional<Property>>();
        }
    }
    push_scope_for_parse_pass(ScopeKind::function_args, loc());
    FnOpts fo;
    fo.is_async = opts.is_async;
    fo.is_generator = opts.is_generator;
    fo.allow_await = opts.is_async;
    fo.allow_yield = opts.is_generator;
    fo.allow_super_property = true;
    // super() is allowed only in the constructor of a class with an extends clause; super
    // properties are allowed in all methods, those of object literals included.
    fo.allow_super_call = is_constructor && opts.class_has_extends;
    fo.is_constructor = is_constructor;
    fo.is_class_method = in_class;
    fo.has_decorators = !opts.ts_decorators.empty();
    fo.class_has_decorators = opts.has_class_decorators;
    fo.allow_missing_body_for_type_script = options_.ts && in_class;
    // An abstract method counts as declared, which lets parse_fn return without a body. In a class
    // in TypeScript a missing body is allowed anyway, for overload signatures.
    fo.is_typescript_declare = opts.is_ts_abstract;
    auto fn = parse_fn(LocRef {}, fo, key.loc);
    pop_scope();
    if (!fn)
        return std::unexpected(fn.error());
    // parse_fn left the semicolon of a signature unread for this step. No property results, so the
    // caller also drops the scopes of the parameters.
    if (fn->flags & FunctionDef::is_forward_declaration) {
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        return std::optional<Property> {};
    }
    // The message points at the first parameter too many: "set x(a, b)" marks b and says there are
    // 2, while "set x()" has none to mark, so it uses an empty range at the parenthesis and says
    // 0. A "this" parameter is not counted, because parse_fn_args leaves it out of the list.
    if (kind == Property::get || kind == Property::set) {
        const std::string key_text = is_computed ? std::string("property")
            : key.is(ExprTag::e_string) || is_private ? std::string(key_name) : std::string("property");
        if (kind == Property::get && fn->args.len > 0) {
            add_range_error(logger::Source::identifier_range_at(source_->contents, fn->args[0].binding.loc),
                            "Getter " + key_text + " must have zero arguments");
        } else if (kind == Property::set && fn->args.len != 1) {
            const logger::Range at_range = fn->args.len >= 2
                ? logger::Source::identifier_range_at(source_->contents, fn->args[1].binding.loc)
                : logger::Range { fn->open_parens_loc, 0 };
            add_range_error(at_range, "Setter " + key_text + " must have exactly 1 argument (there are "
                                          + std::to_string(fn->args.len) + ")");
        }
    }
    if (is_private) {
        SymbolKind k = SymbolKind::private_method;
        if (kind == Property::get) k = SymbolKind::private_get;
        else if (kind == Property::set) k = SymbolKind::private_set;
        // This relies on the order of SymbolKind: the static counterpart of private_method,
        // private_get and private_set must stand exactly five places after each. Inserting or
        // moving an enumerator between them breaks it without a compile error.
        if (opts.is_static)
            k = SymbolKind(uint8_t(k) + 5);
        const Ref ref = declare_symbol(k, key.loc, key_name);
        prop.key = Expr::identifier(ExprTag::e_private_identifier, ref, key.loc);
    }
    // A method's parameters are unique even in sloppy code, unlike a plain function's.
    fn->flags |= FunctionDef::is_unique_formal_parameters;
    // Only the getter and setter kinds survive on a method. Other kinds collapse to normal, and
    // is_method carries the difference from a field.
    prop.kind = kind == Property::get || kind == Property::set ? kind : uint8_t(Property::normal);
    prop.flags |= Property::is_method;
    prop.value = append_function(EFunction { *fn }, key.loc);
    return prop;
}

// Starts after the class name and ends past the closing brace. The caller must have pushed the
// class_name scope, whose strictness is changed here, and must pop it. The result lacks the
// class's own decorators; class_opts only tells whether there are any.
Result<ClassDef> Parser::parse_class(logger::Range class_keyword, LocRef name, PropertyOpts& class_opts)
{
    ClassDef def;
    def.class_keyword = class_keyword;
    def.class_name = name;
    if (options_.ts && lexer_.token == t_less_than)
        KIV_TRY(skip_ts_type_params(true, true));
    const logger::Range saved_class_keyword = class_keyword_;
    class_keyword_ = class_keyword;
    bool any_member_decorated = false; // a member or one of its parameters
    bool any_auto_accessor = false;
    auto result = [&]() -> VoidResult {
        // Class code is strict, the extends expression included, so this is set before that is
        // read. It changes the class_name scope, not the one outside, so the surrounding sloppy
        // code stays sloppy. A scope that is already strict keeps its original reason.
        const StrictModeKind outer_strict = current_scope_->strict_mode;
        if (outer_strict == StrictModeKind::sloppy)
            current_scope_->strict_mode = StrictModeKind::implicit_class;
        if (lexer_.token == t_extends) {
            KIV_TRY(next());
            KIV_TRY_SET(def.extends, parse_expr(below(Level::new_)));
            if (options_.ts && lexer_.token == t_less_than)
                KIV_TRY(skip_ts_type_args());
        }
        // The listed types have no effect at run time, so the clause is read and dropped.
        if (options_.ts && is_contextual("implements")) {
            KIV_TRY(next());
            for (;;) {
                KIV_TRY(skip_ts_type(Level::lowest));
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
            }
        }
        def.body_loc = loc();
        KIV_TRY(expect(t_open_brace));
        push_scope_for_parse_pass(ScopeKind::class_body, def.body_loc);
        // Private names are allowed from the opening brace on, so the extends clause above still
        // follows the setting of the code outside. The old value is kept because classes nest.
        const bool old_private = allow_private_identifiers_;
        allow_private_identifiers_ = true;
        auto body = [&]() -> VoidResult {
            while (lexer_.token != t_close_brace) {
                if (lexer_.token == t_semicolon) {
                    KIV_TRY(next());
                    continue;
                }
                // The options must be new for each member, since parse_property writes modifiers
                // into them: a "static" on one member would otherwise stick to the next.
                PropertyOpts opts;
                opts.is_class = true;
                opts.class_has_extends = def.extends.is_present();
                opts.has_class_decorators = class_opts.has_class_decorators;
                if (lexer_.token == t_at) {
                    KIV_TRY_SET(opts.ts_decorators, parse_decorators());
                }
                const uint32_t member_mark = uint32_t(scopes_in_order_.size());
                std::optional<Property> prop;
                // There is no DeferredErrors to pass because a class body cannot turn into a
                // pattern, so problems in it are reported at once.
                KIV_TRY_SET(prop, parse_property(PropertyContext::class_, opts, nullptr));
                if (prop) {
                    prop->ts_decorators = opts.ts_decorators;
                    if (!opts.ts_decorators.empty())
                        any_member_decorated = true;
                    if (prop->kind == Property::class_static_block_ && !opts.ts_decorators.empty())
                        log_->add_error_text(source_, opts.ts_decorators[0].loc, "Decorators are not valid here");
                    // Experimental decorators get the member by its key: a private name has none.
                    if (!options_.features.standard_decorators && prop->key.is(ExprTag::e_private_identifier)) {
                        // Holds the place of the first decorator found, or -1 for none. The
                        // member's own decorators come first, then those of its parameters in
                        // order, so one message is given for each member however many decorators
                        // it has.
                        int32_t decorated = opts.ts_decorators.empty() ? -1 : opts.ts_decorators[0].loc;
                        if (decorated < 0 && prop->value.is(ExprTag::e_function))
                            for (const Arg& arg : prop->value.as<EFunction>()->func.args)
                                if (decorated < 0 && !arg.ts_decorators().empty())
                                    decorated = arg.ts_decorators()[0].loc;
                        if (decorated >= 0)
                            log_->add_error_text(source_, decorated, "Decorators are not valid here");
                    }
                    if (prop->kind == Property::auto_accessor)
                        any_auto_accessor = true;
                    if (prop->value.is(ExprTag::e_function))
                        for (const Arg& arg : prop->value.as<EFunction>()->func.args)
                            if (!arg.ts_decorators().empty())
                                any_member_decorated = true;
                    def.properties.append(*prop);
                } else {
                    // A member only the type checker sees leaves no scopes behind.
                    discard_scopes_up_to(member_mark);
                }
            }
            return {};
        }();
        // The permission and the scope are put back before the error check, for failed bodies as
        // well.
        allow_private_identifiers_ = old_private;
        pop_scope();
        if (!body)
            return body;
        def.close_brace_loc = loc();
        KIV_TRY(expect(t_close_brace));
        return {};
    }();
    class_keyword_ = saved_class_keyword;
    if (!result)
        return std::unexpected(result.error());
    // The class's own decorators are added by the caller, which sets both flags for them too.
    def.has_decorators = any_member_decorated;
    // An auto-accessor needs lowering even without a decorator: with standard decorators on, a
    // class holding just "accessor x = 1" sets this flag while has_decorators stays false.
    def.lower_standard_decorators = options_.features.standard_decorators && (any_member_decorated || any_auto_accessor);
    return def;
}

// The name is declared in the enclosing scope, before the class_name scope is pushed, so that
// later statements can refer to it. A declared class gets no symbol and comes back as an
// s_type_script statement.
Result<Stmt> Parser::parse_class_stmt(int32_t at, StmtOpts& opts)
{
    const logger::Range keyword = token_range();
    KIV_TRY(expect(t_class));
    LocRef name;
    std::string_view name_text;
    // In TypeScript "implements" opens the clause instead of naming the class, so "export default
    // class implements I {}" has no name.
    if (lexer_.token == t_identifier && !(options_.ts && is_contextual("implements"))) {
        name.loc = loc();
        name_text = lexer_.identifier;
        // "yield" and "let" are refused in any context, since class code is strict. "await" is
        // refused only where it is an operator; elsewhere it is noted, because whether it is valid
        // depends on the rest of the file.
        if (name_text == "await" || name_text == "yield" || name_text == "let") {
            if (name_text != "await" || fn_or_arrow_data_.allow_await)
                add_range_error(token_range(), "Cannot use \"" + std::string(name_text) + "\" as a class name");
            else
                note_top_level_await_name(token_range(), true);
        }
        const bool is_declare = opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare;
        if (!is_declare)
            name.ref = declare_symbol(SymbolKind::class_, name.loc, name_text);
        if (opts.is_export)
            record_export(name.loc, name_text, name.ref);
        KIV_TRY(next());
    } else if (!opts.is_name_optional) {
        lexer_.expected("identifier");
        return fail_as<Stmt>();
    }
    PropertyOpts class_opts;
    // This has to be known before the body is parsed: the constructor's parameter types are
    // described for metadata when the class is decorated.
    class_opts.has_class_decorators = !opts.ts_decorators.empty();
    SClass s;
    const uint32_t mark = push_scope_for_parse_pass(ScopeKind::class_name, at);
    auto def = parse_class(keyword, name, class_opts);
    if (!def)
        return std::unexpected(def.error());
    s.class_def = *def;
    s.class_def.ts_decorators = opts.ts_decorators;
    // parse_class looked only at the members, so a class whose only decorators are its own needs
    // both flags set here.
    if (!opts.ts_decorators.empty()) {
        s.class_def.has_decorators = true;
        s.class_def.lower_standard_decorators = options_.features.standard_decorators;
    }
    s.is_export = opts.is_export;
    pop_scope();
    if (opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare) {
        // A declared class exists only for the type checker: its scopes go too.
        discard_scopes_up_to(mark);
        // The returned statement no longer shows that an exported declaration stood in the
        // namespace, so the fact is kept in the parser.
        if (opts.is_namespace_scope && opts.is_export)
            has_exported_declare_in_namespace_ = true;
        return Stmt::init_tag(StmtTag::s_type_script, at);
    }
    return Stmt::init(StmtTag::s_class, s, at);
}

// has_class_decorators only steers the parsing of the members. The decorators themselves are not
// passed in, so the caller has to attach them to the returned expression.
Result<Expr> Parser::parse_class_expr(int32_t at, bool has_class_decorators)
{
    const logger::Range keyword = token_range();
    KIV_TRY(expect(t_class));
    push_scope_for_parse_pass(ScopeKind::class_name, at);
    // The name of a class expression is bound only inside it; the visit pass declares it there.
    LocRef name;
    if (lexer_.token == t_identifier && !(options_.ts && is_contextual("implements"))) {
        if (lexer_.identifier == "await" && fn_or_arrow_data_.allow_await)
            add_range_error(token_range(), "Cannot use \"await\" as an identifier here");
        else if (lexer_.identifier == "await")
            note_top_level_await_name(token_range());
        name = LocRef { loc(), new_symbol(SymbolKind::other, lexer_.identifier) };
        KIV_TRY(next());
    }
    PropertyOpts class_opts;
    class_opts.has_class_decorators = has_class_decorators;
    ClassDef def;
    KIV_TRY_SET(def, parse_class(keyword, name, class_opts));
    pop_scope();
    return append_class(EClass { def }, at);
}

// ---- expression to binding conversion ----

void InvalidPatternLog::report(logger::Log& log, const logger::Source& source) const
{
    // The kind of each entry is used as an index here, so the texts must stay in the order of the
    // enumerators of Kind, and a new kind needs its text at the same position.
    static constexpr std::string_view texts[] = {
        "Unexpected trailing comma after rest element", "Unexpected parentheses in binding pattern",
        "Unexpected getter in binding pattern", "Unexpected setter in binding pattern",
        "Unexpected method in binding pattern", "Invalid binding pattern",
    };
    for (const auto& [offset, kind] : entries)
        log.add_error_text(&source, offset, texts[kind]);
}

// The offset of the nearest "(" before `at`, or `at` itself.
static int32_t open_paren_before(std::string_view text, int32_t at)
{
    // The tree records that an expression was in parentheses but not where they began, so the
    // source is searched backwards. For "([a])" the array is at 1 and the scan returns 0.
    for (int32_t i = at - 1; i >= 0; --i)
        if (text[size_t(i)] == '(')
            return i;
    return at;
}

// Works on a finished expression tree, for input that proved to be a pattern only after it was
// read. Problems go to the log and the conversion carries on, so that one pass finds them all. An
// empty result means a hole or an invalid part; the callers in this conversion replace it with a
// b_missing binding to keep positions intact.
std::optional<Binding> Parser::convert_expr_to_binding(Expr expr, InvalidPatternLog& invalid)
{
    using Kind = InvalidPatternLog::Kind;
    switch (expr.tag) {
    // A hole, as in "[, a]", is legal in a pattern, so nothing is logged for it.
    case ExprTag::e_missing:
        return std::nullopt;
    case ExprTag::e_identifier:
        return Binding::init(BindingTag::b_identifier, BIdentifier { expr.ref() }, expr.loc);
    case ExprTag::e_array: {
        EArray* array = expr.as<EArray>();
        if (array->comma_after_spread >= 0)
            invalid.add(array->comma_after_spread, Kind::trailing_comma_after_rest);
        if (array->is_parenthesized)
            invalid.add(open_paren_before(source_->contents, expr.loc), Kind::parentheses);
        BArray out;
        for (uint32_t i = 0; i < array->items.len; ++i) {
            Expr item = array->items[i];
            // The spread wrapper is removed and remembered as a flag on the whole array, which
            // also tells convert_item_to_binding to refuse a default value.
            if (item.is(ExprTag::e_spread)) {
                out.has_spread = true;
                item = item.as<ESpread>()->value;
            }
            ArrayBindingItem b = convert_item_to_binding(item, invalid, out.has_spread);
            if (b.binding.tag == BindingTag::b_missing)
                b.binding.loc = item.loc;
            out.items.append(b);
        }
        out.is_single_line = array->is_single_line;
        return Binding::init(BindingTag::b_array, out, expr.loc);
    }
    case ExprTag::e_object: {
        EObject* object = expr.as<EObject>();
        if (object->comma_after_spread >= 0)
            invalid.add(object->comma_after_spread, Kind::trailing_comma_after_rest);
        if (object->is_parenthesized)
            invalid.add(open_paren_before(source_->contents, expr.loc), Kind::parentheses);
        BObject out;
        for (Property& p : object->properties) {
            // A method, getter or setter has no counterpart in a pattern. It is logged under its
            // own kind and left out, and the remaining properties are still converted.
            if (p.flags & Property::is_method) {
                invalid.add(p.key.loc, p.kind == Property::get ? Kind::getter : p.kind == Property::set ? Kind::setter : Kind::method);
                continue;
            }
            PropertyBinding b;
            if (p.kind == Property::spread)
                b.flags |= PropertyBinding::is_spread;
            if (p.flags & Property::is_computed)
                b.flags |= PropertyBinding::is_computed;
            b.key = p.key;
            Expr value = p.value;
            // A default can arrive in two forms. For "{a = 1}" parse_property stored the 1 as the
            // initializer and the value is just a. For "{a: b = 1}" the value is an assignment,
            // which is split into the default 1 and the target b.
            if (p.initializer.is_present())
                b.default_value = p.initializer;
            if (value.is(ExprTag::e_binary) && value.as<EBinary>()->op == OpCode::bin_assign) {
                b.default_value = value.as<EBinary>()->right;
                value = value.as<EBinary>()->left;
            }
            auto inner = convert_expr_to_binding(value, invalid);
            // For "{a: 1}" the inner call logs the number as invalid and returns nothing, so the
            // property stays in the pattern with a missing binding placed at the start of the
            // object.
            b.value = inner ? *inner : Binding { nullptr, expr.loc, BindingTag::b_missing };
            out.properties.append(b);
        }
        out.is_single_line = object->is_single_line;
        return Binding::init(BindingTag::b_object, out, expr.loc);
    }
    default:
        // Everything else, such as a call, a number or "a.b", cannot declare a name.
        invalid.add(expr.loc, Kind::invalid);
        return std::nullopt;
    }
}

// Splits "target = value" into a binding and its default and converts the target. An item without
// "=" just has no default.
ArrayBindingItem Parser::convert_item_to_binding(Expr expr, InvalidPatternLog& invalid, bool is_spread)
{
    ArrayBindingItem item;
    if (expr.is(ExprTag::e_binary) && expr.as<EBinary>()->op == OpCode::bin_assign) {
        const Expr value = expr.as<EBinary>()->right;
        if (is_spread) {
            // The tree does not hold the position of the "=", so it is searched backwards from the
            // value. In "[...a = 1]" the value is at 8 and the scan stops at 6, giving a range of
            // one character. Should none be found, the scan ends at 0 and the message falls back
            // to an empty range at the value.
            int32_t eq = value.loc;
            while (eq > 0 && source_->contents[size_t(eq)] != '=')
                --eq;
            add_range_error(source_->contents[size_t(eq)] == '=' ? logger::Range { eq, 1 } : logger::Range { value.loc, 0 },
                            "A rest argument cannot have a default initializer");
        }
        item.default_value = value;
        // The right side has been taken out above; only now may expr be replaced by the left side,
        // which is the target to convert.
        expr = expr.as<EBinary>()->left;
    }
    auto binding = convert_expr_to_binding(expr, invalid);
    item.binding = binding ? *binding : Binding { nullptr, expr.loc, BindingTag::b_missing };
    return item;
}

} // namespace kiv::parser
