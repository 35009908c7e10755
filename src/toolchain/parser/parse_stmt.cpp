// Statements: lists and the directive prologue, statement dispatch, declarations and binding
// patterns, compound statements, for and switch, and the declaration of bound names.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"

namespace kiv::parser {

// Gathers statements until the lexer stands on `end` and leaves that token unread, so the caller
// can take its location and then step over it. Each turn moves kept comments into the list, tests
// for the end, reads one statement through parse_stmt, and then decides whether it is a directive,
// is dropped or is kept. Nested blocks and bodies come back here through parse_stmt and share
// stmt_stack_, which is why each call works only above its own `first`.
Result<List<Stmt>> Parser::parse_stmts_up_to(TokenKind end, StmtOpts& opts)
{
    // The file's own statement list holds the state of the file's parse (nested parses keep theirs).
    FileParseState file_state;
    FileParseState* const outer_file_state = current_file_parse;
    // Reaching for the end of the file is not enough: the list must also be read in the module
    // scope. Only such a list resets the marks, swaps current_file_parse and reports uses that
    // strict mode forbids.
    const bool is_file_list = end == t_end_of_file && current_scope_ == module_scope_;
    if (is_file_list) {
        current_file_parse = &file_state;
        top_level_marks_.clear();
        next_top_level_mark_ = 0;
    }
    // The tree of a smaller file is still in the caches when the visit comes to it.
    constexpr size_t read_in_from_size = 256 * 1024;
    // The limit is 262144 bytes, and a file of exactly that size is marked. In a marked file
    // mark_top_level_stmt runs before each statement, including those dropped later, and once more
    // at the end, so three statements give four calls.
    const bool mark_stmts = is_file_list && source_->contents.size() >= read_in_from_size;
    // current_file_parse points at a local of this call, so it must be put back on each way out,
    // failures included, or it would dangle. file_state is declared before this guard and is
    // therefore destroyed after it.
    struct RestoreFileState {
        FileParseState* outer;
        bool active;
        ~RestoreFileState()
        {
            if (active)
                current_file_parse = outer;
        }
    } restore_file_state { outer_file_state, is_file_list };
    // The statements gather on a stack the parser keeps (a nested block or function body pushes
    // above them and pops back) and the list takes exactly their count: a small function's body
    // would otherwise take four slots for two statements, and the file's list a doubling trail.
    const size_t first = stmt_stack_.size();
    // Runs on early returns too, so a failed nested list leaves the enclosing list's statements on
    // top of the stack, where that list expects them. It holds the vector and an index, not a
    // pointer to an element, because a push may move the storage.
    struct PopStmts {
        std::vector<Stmt>& stack;
        size_t first;
        ~PopStmts() { stack.resize(first); }
    } pop_stmts { stmt_stack_, first };
    bool in_prologue = opts.allow_directive_prologue;
    bool prologue_has_look_alike = false;
    // Location of a bare "return" that had no semicolon and was the latest statement read, or -1
    // when there is none.
    int32_t pending_return = -1;
    // A copy, so the caller's options stay as they were. Any statement directly in a list may be a
    // declaration, whatever the caller passed, and the right to a directive prologue is used up by
    // this list and not handed on to the statements inside it.
    StmtOpts inner = opts;
    inner.allow_directive_prologue = false;
    inner.lexical_decl = LexicalDecl::allow_all;
    for (;;) {
        // Comments kept for the output become statements where they stand.
        for (const lexer::PreservedComment& comment : lexer_.comments_to_preserve)
            stmt_stack_.push_back(Stmt::init(StmtTag::s_comment, SComment { Text(comment.text) }, loc()));
        // Cleared once they are moved, or the next turn or a nested list would add them again.
        // They are taken before the test for the end, so a comment just ahead of a closing brace
        // still lands inside this list.
        lexer_.comments_to_preserve.clear();
        if (lexer_.token == end) {
            // An import, export or top-level await anywhere made the whole file strict; the note
            // names the same keyword as for reserved words.
            const logger::Range keyword = import_keyword_.start >= 0 ? import_keyword_
                : export_keyword_.start >= 0                          ? export_keyword_
                                                                      : top_level_await_keyword_;
            // These uses can be judged only here: the import, export or await that makes the file
            // strict may stand after them. With several such keywords, import is named before
            // export, and export before await.
            if (is_file_list && keyword.start >= 0 && !file_state.sloppy_only_uses.empty()) {
                const std::string note = "This file is implicitly in strict mode because of the \""
                    + std::string(source_->contents.substr(size_t(keyword.start), size_t(keyword.length)))
                    + "\" keyword here";
                for (const SloppyOnlyUse& use : file_state.sloppy_only_uses)
                    log_->add_error_with_note(source_, use.range, std::string(use.what) + " cannot be used in strict mode",
                                              keyword, note);
            }
            List<Stmt> list = List<Stmt>::copy_of(stmt_stack_.data() + first, uint32_t(stmt_stack_.size() - first));
            // Swapping with a new vector gives the memory back, which clear() would not. The guard
            // above then resizes the empty vector to `first`, which is 0 when the file's list is
            // the lowest one on the stack.
            if (is_file_list) // the file's statements leave no stack behind for the rest of the transform
                std::vector<Stmt>().swap(stmt_stack_);
            if (mark_stmts)
                mark_top_level_stmt();
            return list;
        }
        // A list that runs to the end of the file has already returned above, so this is reached
        // only when a closing token is missing. Without it the loop would go on asking for
        // statements at the end of the input.
        if (lexer_.token == t_end_of_file) {
            lexer_.expected(token_message_name(end));
            return fail_as<List<Stmt>>();
        }
        Stmt stmt;
        if (mark_stmts)
            mark_top_level_stmt();
        KIV_TRY_SET(stmt, parse_stmt(inner));
        // Skipped before the checks below, so a statement that exists only for types neither ends
        // the directive prologue nor clears a pending "return".
        if (stmt.is(StmtTag::s_type_script))
            continue;
        // An empty statement is left out of the list but still goes through the prologue and
        // "return" checks.
        bool keep = !stmt.is(StmtTag::s_empty);
        if (in_prologue) {
            const Expr value = stmt.is(StmtTag::s_expr) ? stmt.as<SExpr>()->value : Expr::absent();
            // The tree alone does not show how a string was written, so the source is checked for
            // a quote at the value's location. A template literal starts with a backtick and is
            // therefore no directive, even if its value is a string. The bounds are tested before
            // the source is indexed.
            const bool quoted = value.is(ExprTag::e_string) && value.loc >= 0 && size_t(value.loc) < source_->contents.size()
                && (source_->contents[size_t(value.loc)] == '"' || source_->contents[size_t(value.loc)] == '\'');
            if (quoted) {
                const std::string_view text = value.as<EString>()->to_owned_utf8(heap_.get());
                // Only the exact text makes code strict: not 'use\u0020strict' nor a line continuation.
                const size_t at = size_t(value.loc);
                const std::string_view contents = source_->contents;
                // For a quote at offset 0 the ten letters of "use strict" take offsets 1 to 10,
                // and the same quote must close them at 11. The substr start is at most the
                // source's size, because `at` was checked to lie inside it.
                const bool exact = contents.substr(at + 1, 10) == "use strict" && at + 11 < contents.size()
                    && contents[at + 11] == contents[at];
                if (text == "use strict" && exact) {
                    // Set as soon as the directive is read, so the statements that follow are
                    // already parsed under strict rules.
                    current_scope_->strict_mode = StrictModeKind::explicit_;
                    // The file's own directive goes where the output form needs it (the CommonJS
                    // wrapper's body); a function's stays, or the function would run sloppy.
                    if (current_scope_ == module_scope_) {
                        module_use_strict_loc_ = value.loc;
                        keep = false;
                    } else {
                        stmt = Stmt::init(StmtTag::s_directive, SDirective { Text(text) }, stmt.loc);
                        // Ahead of a look-alike, which prints as a plain expression and would end
                        // the printed prologue.
                        if (prologue_has_look_alike) {
                            // `first` is the front of this list, not of the stack: what lies below
                            // belongs to enclosing lists. With first = 3 and a look-alike at 3,
                            // the directive takes 3 and the look-alike moves to 4. It is now on
                            // the stack, so `keep` is cleared to avoid pushing it twice.
                            stmt_stack_.insert(stmt_stack_.begin() + std::ptrdiff_t(first), stmt);
                            keep = false;
                        }
                    }
                } else if (text == "use strict") {
                    // Stays an expression: printed as a directive it would make the code strict.
                    prologue_has_look_alike = true;
                } else if (text == "use asm") {
                    // Dropped from the output without ending the prologue, so a "use strict" after
                    // it still counts.
                    keep = false;
                } else {
                    stmt = Stmt::init(StmtTag::s_directive, SDirective { Text(text) }, stmt.loc);
                }
            } else {
                // Any other statement ends the prologue, an empty one too.
                in_prologue = false;
            }
        }
        // "return" then an expression on the next line: the semicolon inserted after "return" wins.
        if (stmt.is(StmtTag::s_return)) {
            // A "return" with a value, or one closed by a written semicolon, leaves nothing to
            // warn about. latest_return_had_semicolon_ was set by parse_stmt_inner while it read
            // this very statement.
            pending_return = stmt.as<SReturn>()->value.is_absent() && !latest_return_had_semicolon_ ? stmt.loc : -1;
        } else {
            // The warning is placed just after the six letters of "return": for a "return" at
            // offset 20 it is logged at 26. Only an expression statement that comes next triggers
            // it; any other statement clears the pending location.
            if (pending_return >= 0 && stmt.is(StmtTag::s_expr) && !options_.features.suppress_suspicious_code_warnings)
                log_->add_warning(source_, pending_return + 6,
                                  "The following expression is not returned because of an automatically-inserted semicolon");
            pending_return = -1;
        }
        if (keep)
            stmt_stack_.push_back(stmt);
    }
}

Result<Stmt> Parser::parse_stmt(StmtOpts& opts)
{
    // Nested blocks, loop bodies and labelled statements all recurse through this method, so
    // checking the stack here covers deeply nested input before it can exhaust the native stack.
    KIV_TRY(check_stack());
    return parse_stmt_inner(opts);
}

Result<Stmt> Parser::parse_stmt_as_body(LexicalDecl lexical_decl)
{
    // Fresh options, so that export, declare and decorator settings of the surrounding statement
    // do not reach its body. Only the rule for declarations is passed on.
    StmtOpts opts;
    opts.lexical_decl = lexical_decl;
    return parse_stmt(opts);
}

// Reports each declaration without a value and does not stop at the first. For `const a = 1, b;`
// it logs one error, which names the constant "b"; a pattern has no single name and gets the
// general message.
void Parser::require_initializers(LocalKind kind, const List<Decl>& decls)
{
    const std::string word = kind == LocalKind::const_ ? "constant" : "declaration";
    for (const Decl& d : decls) {
        if (d.value.is_present())
            continue;
        if (d.binding.tag == BindingTag::b_identifier) {
            // The reference may be in either of two states. declare_binding turns a name reference
            // into a symbol, whose name is then read from symbols_; in a declare context the
            // reference still holds the name itself.
            const std::string_view name = symbols_.empty() || d.binding.as<BIdentifier>()->ref.tag() != Ref::Tag::symbol
                ? name_of_ref(d.binding.as<BIdentifier>()->ref)
                : symbols_[d.binding.as<BIdentifier>()->ref.inner_index()].declared_name;
            add_range_error(logger::Source::identifier_range_at(source_->contents, d.binding.loc),
                            "The " + word + " \"" + std::string(name) + "\" must be initialized");
        } else {
            add_error(d.binding.loc, "This " + word + " must be initialized");
        }
    }
}

// Logs the error and returns, so the caller reads the declaration as usual and later errors are
// still found.
void Parser::forbid_lexical_decl(int32_t at)
{
    log_->add_error_text(source_, at, "Cannot use a declaration in a single-statement context");
}

Result<Stmt> Parser::parse_block_stmt()
{
    const int32_t at = loc();
    KIV_TRY(next());
    push_scope_for_parse_pass(ScopeKind::block, at);
    StmtOpts opts;
    Result<List<Stmt>> stmts = parse_stmts_up_to(t_close_brace, opts);
    // Popped before the result is examined, so a failed block does not leave its scope as the
    // current one.
    pop_scope();
    if (!stmts)
        return std::unexpected(stmts.error());
    // The lexer still stands on the closing brace here, so loc() gives that brace's location.
    // Stepping over it first would record the token after the block.
    SBlock block { *stmts, loc() };
    KIV_TRY(next());
    return Stmt::init(StmtTag::s_block, block, at);
}

// "let" starts a declaration when an identifier, "[" or "{" follows (on the same line for identifiers
// is not required, but "let" then a keyword on the next line is not one).
// "let" starts a declaration when an identifier, "[" or "{" follows, and either "[" follows, the
// position takes declarations, or no line break comes first.
bool Parser::is_let_declaration(const StmtOpts& opts)
{
    // A look ahead only: the lexer is put back on "let" whatever the answer. Logging is off
    // meanwhile, because a bad token after "let" would otherwise be reported here and again when
    // it is really read.
    const auto snap = lexer_.snapshot();
    const bool old = lexer_.is_log_disabled;
    lexer_.is_log_disabled = true;
    bool result = false;
    if (lexer_.next()) {
        const TokenKind t = lexer_.token;
        // In `if (x) let` with `{` on the next line, "let" is read as a name, since a body takes
        // no declarations and a line break intervenes. With `[` instead, the answer is yes even
        // there, and parse_stmt_inner then logs the misplaced declaration.
        if (t == t_identifier || t == t_open_bracket || t == t_open_brace)
            result = t == t_open_bracket || opts.lexical_decl == LexicalDecl::allow_all || !lexer_.has_newline_before;
    }
    lexer_.is_log_disabled = old;
    lexer_.restore(snap);
    return result;
}

// Makes a binding that refers to its name only. No symbol exists until declare_binding is run over
// the finished pattern, so a caller must do that for the names to be declared.
Result<Binding> Parser::parse_binding_identifier()
{
    if (lexer_.token != t_identifier) {
        lexer_.expected("identifier");
        return fail_as<Binding>();
    }
    // Taken before next(), which replaces the lexer's current identifier with that of the
    // following token.
    const std::string_view name = lexer_.identifier;
    const int32_t at = loc();
    // Logged without failing, so the name is still bound and the rest of the pattern is read.
    // Where "await" is not an operator it remains usable as a name, and the use goes to
    // note_top_level_await_name instead.
    if ((name == "await" && fn_or_arrow_data_.allow_await) || (name == "yield" && fn_or_arrow_data_.allow_yield)) {
        add_range_error(token_range(), "Cannot use \"" + std::string(name) + "\" as an identifier here");
    } else if (name == "await") {
        note_top_level_await_name(token_range(), true);
    }
    KIV_TRY(next());
    return Binding::init(BindingTag::b_identifier, BIdentifier { ref_for_name(name) }, at);
}

Result<Binding> Parser::parse_binding(bool is_using)
{
    (void)is_using;
    KIV_TRY(check_stack());
    const int32_t at = loc();
    switch (lexer_.token) {
    case t_identifier:
        return parse_binding_identifier();
    case t_open_bracket: {
        KIV_TRY(next());
        BArray array;
        bool single_line = !lexer_.has_newline_before;
        const bool old_allow_in = allow_in_;
        // Inside brackets "in" is an operator again, even in a for head, where parse_for_stmt has
        // turned it off. That lets `for (const [a = "k" in o] of xs)` read its default whole. The
        // old value comes back after the last item.
        allow_in_ = true;
        while (lexer_.token != t_close_bracket) {
            ArrayBindingItem item;
            if (lexer_.token == t_comma) {
                // A comma where an item should start stands for a hole. `[a, , b]` gives three
                // items with the middle one missing, while `[a,]` gives just one, because the
                // comma after an item is consumed further down.
                item.binding = Binding { nullptr, loc(), BindingTag::b_missing };
                array.items.append(item);
                KIV_TRY(next());
                if (lexer_.has_newline_before)
                    single_line = false;
                continue;
            }
            if (lexer_.token == t_dot_dot_dot) {
                KIV_TRY(next());
                // The rest item must be the last, so a comma after it is an error, even a trailing
                // one. Its target may itself be a pattern, as in `[...[a, b]]`.
                array.has_spread = true;
                KIV_TRY_SET(item.binding, parse_binding());
                array.items.append(item);
                if (lexer_.token == t_comma) {
                    add_range_error(token_range(), "Unexpected \",\" after rest pattern");
                    return fail_as<Binding>();
                }
                break;
            }
            KIV_TRY_SET(item.binding, parse_binding());
            if (lexer_.token == t_equals) {
                KIV_TRY(next());
                // Level::comma makes the default stop at a comma, so in `[a = 1, b]` the second
                // name is a new item and not part of the default.
                KIV_TRY_SET(item.default_value, parse_expr(Level::comma));
            }
            array.items.append(item);
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
            if (lexer_.has_newline_before)
                single_line = false;
        }
        allow_in_ = old_allow_in;
        if (lexer_.has_newline_before)
            single_line = false;
        array.is_single_line = single_line;
        KIV_TRY(expect(t_close_bracket));
        return Binding::init(BindingTag::b_array, array, at);
    }
    case t_open_brace: {
        KIV_TRY(next());
        BObject object;
        bool single_line = !lexer_.has_newline_before;
        const bool old_allow_in = allow_in_;
        allow_in_ = true;
        while (lexer_.token != t_close_brace) {
            PropertyBinding prop;
            if (lexer_.token == t_dot_dot_dot) {
                KIV_TRY(next());
                prop.flags |= PropertyBinding::is_spread;
                // Unlike an array's rest item, an object's takes a plain name only, hence the call
                // to parse_binding_identifier and not to parse_binding.
                KIV_TRY_SET(prop.value, parse_binding_identifier());
                object.properties.append(prop);
                if (lexer_.token == t_comma) {
                    add_range_error(token_range(), "Unexpected \",\" after rest pattern");
                    return fail_as<Binding>();
                }
                break;
            }
            const int32_t key_loc = loc();
            // Set only when the key is a plain identifier, which can then also be the bound name.
            // A keyword works as a key but not alone: `{ if: x }` is accepted, while `{ if }`
            // fails for want of a colon. String, number and computed keys need the colon as well.
            bool shorthand_ok = false;
            std::string_view name;
            switch (lexer_.token) {
            case t_numeric_literal:
                if (lexer_.is_legacy_octal_literal
                    && sloppy_only_use_is_error_now(*current_scope_, token_range(), "Legacy octal literals"))
                    mark_strict_violation(token_range(), "Legacy octal literals");
                prop.key = Expr::number(lexer_.number, key_loc);
                KIV_TRY(next());
                break;
            case t_string_literal:
                KIV_TRY_SET(prop.key, parse_string_literal());
                break;
            case t_big_integer_literal:
                prop.key = append_big_int(lexer_.identifier, key_loc);
                KIV_TRY(next());
                break;
            case t_open_bracket: {
                KIV_TRY(next());
                prop.flags |= PropertyBinding::is_computed;
                KIV_TRY_SET(prop.key, parse_expr(Level::comma));
                KIV_TRY(expect(t_close_bracket));
                break;
            }
            default:
                if (!lexer_.is_identifier_name()) {
                    lexer_.expected("identifier");
                    return fail_as<Binding>();
                }
                name = lexer_.identifier;
                shorthand_ok = lexer_.token == t_identifier;
                prop.key = append_string(EString::from_utf8(name), key_loc);
                KIV_TRY(next());
            }
            if (lexer_.token == t_colon) {
                KIV_TRY(next());
                KIV_TRY_SET(prop.value, parse_binding());
            } else {
                if (!shorthand_ok) {
                    lexer_.expected("\":\"");
                    return fail_as<Binding>();
                }
                // In the shorthand form the key is also the name, so both share one location. A
                // default may still follow, as in `{ a = 1 }`.
                prop.value = Binding::init(BindingTag::b_identifier, BIdentifier { ref_for_name(name) }, key_loc);
            }
            if (lexer_.token == t_equals) {
                KIV_TRY(next());
                KIV_TRY_SET(prop.default_value, parse_expr(Level::comma));
            }
            object.properties.append(prop);
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
            if (lexer_.has_newline_before)
                single_line = false;
        }
        allow_in_ = old_allow_in;
        if (lexer_.has_newline_before)
            single_line = false;
        object.is_single_line = single_line;
        KIV_TRY(expect(t_close_brace));
        return Binding::init(BindingTag::b_object, object, at);
    }
    default:
        lexer_.expected("identifier");
        return fail_as<Binding>();
    }
}

// Declares every name a pattern binds; identifier references become the declared symbols.
void Parser::declare_binding(SymbolKind kind, Binding binding, bool is_export)
{
    // Visits names at any depth, so `{ a, b: [c] }` declares a and c; b is only a key.
    for_each_bound_name(binding, [&](const Binding& id_binding) {
        BIdentifier* id = id_binding.as<BIdentifier>();
        const std::string_view name = name_of_ref(id->ref);
        // In a TypeScript declare context no symbol is made and the reference keeps its name form,
        // which is also what an export then records. The name was copied out beforehand, since
        // this assignment replaces the reference that held it.
        if (!fn_or_arrow_data_.is_typescript_declare)
            id->ref = declare_symbol(kind, id_binding.loc, name);
        if (is_export)
            record_export(id_binding.loc, name, id->ref);
    });
}

Result<List<Decl>> Parser::parse_decls(LocalKind kind, StmtOpts& opts)
{
    List<Decl> decls;
    for (;;) {
        Decl decl;
        // JavaScript does not let "let" or "const" bind the name "let", though `var let` is legal
        // in sloppy code. This is logged only, and the declaration is read on.
        if ((kind == LocalKind::let || kind == LocalKind::const_) && lexer_.token == t_identifier
            && lexer_.identifier == "let") {
            add_range_error(token_range(), "Cannot use \"let\" as an identifier here");
        }
        KIV_TRY_SET(decl.binding, parse_binding(kind == LocalKind::using_ || kind == LocalKind::await_using));
        // The "!" is accepted only after a plain name and on the same line. The type is skipped,
        // so nothing of it reaches the tree.
        if (options_.ts) {
            // let x!: T  /  let x: T
            if (lexer_.token == t_exclamation && decl.binding.tag == BindingTag::b_identifier && !lexer_.has_newline_before)
                KIV_TRY(next());
            if (lexer_.token == t_colon) {
                KIV_TRY(next());
                KIV_TRY(skip_ts_type(Level::lowest));
            }
        }
        if (lexer_.token == t_equals) {
            KIV_TRY(next());
            KIV_TRY_SET(decl.value, parse_expr(Level::comma));
        }
        // Each declaration is entered after its initializer has been read and before the next one
        // starts. const, using and await using all become constants; var is hoisted; let gets the
        // general kind.
        declare_binding(kind == LocalKind::var ? SymbolKind::hoisted
                            : kind == LocalKind::let ? SymbolKind::other
                                                     : SymbolKind::constant,
                        decl.binding, opts.is_export);
        decls.append(decl);
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
    }
    return decls;
}

// Missing initializers of const (and using) are errors outside for-in/of heads and declare contexts.
Result<Stmt> Parser::parse_local_stmt(int32_t at, LocalKind kind, StmtOpts& opts)
{
    SLocal local;
    local.kind = kind;
    local.is_export = opts.is_export;
    KIV_TRY_SET(local.decls, parse_decls(kind, opts));
    if ((kind == LocalKind::const_ || kind == LocalKind::using_ || kind == LocalKind::await_using)
        && !opts.is_typescript_declare && !fn_or_arrow_data_.is_typescript_declare)
        require_initializers(kind, local.decls);
    KIV_TRY(lexer_.expect_or_insert_semicolon());
    return append_local(local, at);
}

Result<Stmt> Parser::parse_if_stmt()
{
    const int32_t at = loc();
    KIV_TRY(next());
    KIV_TRY(expect(t_open_paren));
    SIf s;
    KIV_TRY_SET(s.test, parse_expr(Level::lowest));
    KIV_TRY(expect(t_close_paren));
    // This setting differs from allow_all, so parse_stmt_inner still rejects let, const and class
    // as the direct body of an if; they need a block.
    KIV_TRY_SET(s.yes, parse_stmt_as_body(LexicalDecl::allow_fn_in_if));
    // A nested if looks for its own "else" before returning here, so in `if (a) if (b) c; else d;`
    // the "else" belongs to `if (b)`.
    if (lexer_.token == t_else) {
        KIV_TRY(next());
        KIV_TRY_SET(s.no, parse_stmt_as_body(LexicalDecl::allow_fn_in_if));
    }
    return Stmt::init(StmtTag::s_if, s, at);
}

Result<Stmt> Parser::parse_try_stmt()
{
    const int32_t at = loc();
    KIV_TRY(next());
    STry s;
    s.body_loc = loc();
    KIV_TRY(expect(t_open_brace));
    {
        push_scope_for_parse_pass(ScopeKind::block, s.body_loc);
        StmtOpts opts;
        auto body = parse_stmts_up_to(t_close_brace, opts);
        pop_scope();
        if (!body)
            return std::unexpected(body.error());
        s.body = *body;
        KIV_TRY(next());
    }
    // The binding's tag tells three cases apart: no catch clause at all, `catch {` without a name,
    // and a clause with a name or pattern. The test for "finally" below relies on the first.
    s.catch_.binding = Binding { nullptr, -1, BindingTag::no_catch };
    if (lexer_.token == t_catch) {
        s.catch_.loc = loc();
        // A catch clause has two scopes: this one for the caught names and a block inside it for
        // the body. Both are popped together after the body, the inner one first.
        push_scope_for_parse_pass(ScopeKind::catch_binding, s.catch_.loc);
        KIV_TRY(next());
        s.catch_.binding = Binding { nullptr, -1, BindingTag::catch_without_binding };
        if (lexer_.token == t_open_paren) {
            KIV_TRY(next());
            KIV_TRY_SET(s.catch_.binding, parse_binding());
            if (options_.ts && lexer_.token == t_colon) {
                KIV_TRY(next());
                KIV_TRY(skip_ts_type(Level::lowest));
            }
            KIV_TRY(expect(t_close_paren));
            // JavaScript lets a var in the body reuse the name in `catch (e)`, but not a name
            // bound by a pattern such as `catch ({ e })`, so the two get different symbol kinds.
            declare_binding(s.catch_.binding.tag == BindingTag::b_identifier ? SymbolKind::catch_identifier
                                                                              : SymbolKind::other,
                            s.catch_.binding, false);
        }
        const int32_t body_loc = loc();
        KIV_TRY(expect(t_open_brace));
        push_scope_for_parse_pass(ScopeKind::block, body_loc);
        StmtOpts opts;
        auto body = parse_stmts_up_to(t_close_brace, opts);
        pop_scope();
        pop_scope();
        if (!body)
            return std::unexpected(body.error());
        s.catch_.body = *body;
        KIV_TRY(next());
    }
    // Also entered when there was no catch: a try needs at least one of the two, so a lone `try
    // {}` fails here on the missing "finally".
    if (lexer_.token == t_finally || s.catch_.binding.tag == BindingTag::no_catch) {
        s.finally_loc = loc();
        KIV_TRY(expect(t_finally));
        KIV_TRY(expect(t_open_brace));
        // This scope is placed at the "finally" keyword, whereas the try and catch bodies place
        // theirs at the opening brace.
        push_scope_for_parse_pass(ScopeKind::block, s.finally_loc);
        StmtOpts opts;
        auto body = parse_stmts_up_to(t_close_brace, opts);
        pop_scope();
        if (!body)
            return std::unexpected(body.error());
        s.finally = *body;
        s.has_finally = true;
        KIV_TRY(next());
    }
    return Stmt::init(StmtTag::s_try, s, at);
}

Result<Stmt> Parser::parse_switch_stmt()
{
    const int32_t at = loc();
    KIV_TRY(next());
    KIV_TRY(expect(t_open_paren));
    SSwitch s;
    KIV_TRY_SET(s.test, parse_expr(Level::lowest));
    KIV_TRY(expect(t_close_paren));
    s.body_loc = loc();
    KIV_TRY(expect(t_open_brace));
    // One scope serves all the clauses, so `case 1: let a; case 2: let a;` declares the same name
    // twice in it. The tested expression was read before the push and lies outside.
    push_scope_for_parse_pass(ScopeKind::block, s.body_loc);
    bool found_default = false;
    // The clauses are read in a lambda so that every failure inside it still passes through the
    // pop_scope() below.
    auto body = [&]() -> VoidResult {
        while (lexer_.token != t_close_brace) {
            Case c;
            if (lexer_.token == t_default) {
                if (found_default) {
                    add_range_error(token_range(), "Multiple default clauses are not allowed");
                    return fail();
                }
                found_default = true;
                KIV_TRY(next());
                KIV_TRY(expect(t_colon));
            } else {
                KIV_TRY(expect(t_case));
                KIV_TRY_SET(c.value, parse_expr(Level::lowest));
                KIV_TRY(expect(t_colon));
            }
            StmtOpts opts;
            opts.lexical_decl = LexicalDecl::allow_all;
            while (lexer_.token != t_default && lexer_.token != t_case && lexer_.token != t_close_brace) {
                // Without this, an unclosed switch would ask parse_stmt for a statement at the end
                // of the file; here the error names the missing brace. A file that ends before any
                // clause fails at the expected "case" instead.
                if (lexer_.token == t_end_of_file) {
                    lexer_.expected("\"}\"");
                    return fail();
                }
                Stmt stmt;
                KIV_TRY_SET(stmt, parse_stmt(opts));
                if (!stmt.is(StmtTag::s_type_script))
                    c.body.append(stmt);
            }
            s.cases.append(c);
        }
        return {};
    }();
    pop_scope();
    if (!body)
        return std::unexpected(body.error());
    KIV_TRY(expect(t_close_brace));
    return Stmt::init(StmtTag::s_switch, s, at);
}

Result<Stmt> Parser::parse_for_stmt()
{
    const int32_t at = loc();
    KIV_TRY(next());
    // Pushed before the head is read, so names declared there belong to the loop and not to the
    // code around it. The body is parsed inside this scope too.
    push_scope_for_parse_pass(ScopeKind::block, at);
    // Run as a lambda so that each of its many early returns still reaches the pop_scope() at the
    // end.
    auto result = [&]() -> Result<Stmt> {
        bool is_await = false;
        if (is_contextual("await")) {
            if (!fn_or_arrow_data_.allow_await && !fn_or_arrow_data_.is_top_level) {
                add_range_error(token_range(), "Cannot use \"await\" outside an async function");
                return fail_as<Stmt>();
            }
            // Only the first top-level await is remembered; a negative start means none has been
            // seen. parse_stmts_up_to quotes this keyword when it explains why the file is strict.
            if (fn_or_arrow_data_.is_top_level && top_level_await_keyword_.start < 0) {
                top_level_await_keyword_ = token_range();
                has_es_module_syntax_ = true;
            }
            is_await = true;
            KIV_TRY(next());
        }
        KIV_TRY(expect(t_open_paren));
        Stmt init;
        Expr init_expr;
        bool init_is_decl = false;
        const bool old_allow_in = allow_in_;
        // With "in" off as an operator, `for (x in o)` stops after x and leaves "in" for the test
        // below. It is turned on again before the loop's value or condition is read.
        allow_in_ = false;
        StmtOpts opts;
        opts.is_for_loop_init = true;
        const int32_t init_loc = loc();
        bool is_let = false;
        if (lexer_.token == t_identifier && lexer_.raw() == "let") {
            // "for (let of x)" uses let as a name.
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            const bool of_follows = is_contextual("of");
            // Put back before the second look ahead, because is_let_declaration expects the lexer
            // to stand on "let".
            lexer_.restore(snap);
            is_let = !of_follows && is_let_declaration(opts);
        }
        const bool is_using = (lexer_.token == t_identifier && lexer_.raw() == "using" && [&] {
            const auto snap = lexer_.snapshot();
            // "for (using of" is always the name "using": `for (using of of xs)` reads `of xs`.
            const bool r = lexer_.next().has_value() && lexer_.token == t_identifier && !lexer_.has_newline_before
                && lexer_.raw() != "of";
            lexer_.restore(snap);
            return r;
        }());
        // "for (await using x of y)": await, using and a name on one line, where await is an operator.
        const bool is_await_using = !is_using && lexer_.token == t_identifier && lexer_.raw() == "await"
            && (fn_or_arrow_data_.allow_await || fn_or_arrow_data_.is_top_level) && [&] {
                   const auto snap = lexer_.snapshot();
                   bool r = lexer_.next().has_value() && lexer_.token == t_identifier && lexer_.raw() == "using"
                       && !lexer_.has_newline_before && lexer_.next().has_value() && lexer_.token == t_identifier
                       && !lexer_.has_newline_before;
                   lexer_.restore(snap);
                   return r;
               }();
        if (is_await_using) {
            if (fn_or_arrow_data_.is_top_level && top_level_await_keyword_.start < 0) {
                top_level_await_keyword_ = token_range();
                has_es_module_syntax_ = true;
            }
            // Leaves the lexer on "using", so that the next() below steps over the last keyword of
            // the declaration for each kind alike.
            KIV_TRY(next());
        }
        if (lexer_.token == t_var || is_let || lexer_.token == t_const || is_using || is_await_using) {
            const LocalKind kind = lexer_.token == t_var ? LocalKind::var
                : lexer_.token == t_const                ? LocalKind::const_
                : is_using                               ? LocalKind::using_
                : is_await_using                         ? LocalKind::await_using
                                                         : LocalKind::let;
            KIV_TRY(next());
            SLocal local;
            local.kind = kind;
            // Missing initializers are not reported yet: `for (const x of xs)` is legal without
            // one. The check waits until neither "of" nor "in" has followed.
            KIV_TRY_SET(local.decls, parse_decls(kind, opts));
            init = append_local(local, init_loc);
            init_is_decl = true;
        } else if (lexer_.token != t_semicolon) {
            // Some errors depend on what comes next: `{ a = 1 }` is fine as a target in `for ({ a
            // = 1 } of xs)` but not as an object value. They are held back and reported only when
            // neither "of" nor "in" follows.
            DeferredErrors errors;
            KIV_TRY_SET(init_expr, parse_expr_or_bindings(Level::lowest, &errors));
            if (!is_contextual("of") && lexer_.token != t_in)
                report_deferred(errors);
            init = Stmt::init(StmtTag::s_expr, SExpr { init_expr, false }, init_loc);
        }
        allow_in_ = old_allow_in;
        // `for await` exists only with "of", so it enters this branch whatever follows and fails
        // here if the word is missing.
        if (is_contextual("of") || is_await) {
            if (init_is_decl)
                check_loop_declarations(init.as<SLocal>()->decls, "of", false);
            if (!is_contextual("of")) {
                lexer_.expected("\"of\"");
                return fail_as<Stmt>();
            }
            KIV_TRY(next());
            SForOf s;
            s.is_await = is_await;
            s.init = init;
            // A for-of loop takes a single expression, so `for (x of a, b)` fails at the comma.
            // The for-in branch reads at the lowest level and accepts `for (x in a, b)`.
            KIV_TRY_SET(s.value, parse_expr(Level::comma));
            KIV_TRY(expect(t_close_paren));
            KIV_TRY_SET(s.body, parse_stmt_as_body());
            return Stmt::init(StmtTag::s_for_of, s, at);
        }
        if (lexer_.token == t_in) {
            if (init_is_decl)
                check_loop_declarations(init.as<SLocal>()->decls, "in", init.as<SLocal>()->kind == LocalKind::var);
            KIV_TRY(next());
            SForIn s;
            s.init = init;
            KIV_TRY_SET(s.value, parse_expr(Level::lowest));
            KIV_TRY(expect(t_close_paren));
            KIV_TRY_SET(s.body, parse_stmt_as_body());
            return Stmt::init(StmtTag::s_for_in, s, at);
        }
        // By now this is known to be a plain for loop, where `for (const i;;)` is an error, while
        // let and var may go without a value.
        if (init_is_decl && init.as<SLocal>()->kind != LocalKind::var && init.as<SLocal>()->kind != LocalKind::let)
            require_initializers(init.as<SLocal>()->kind, init.as<SLocal>()->decls);
        KIV_TRY(expect(t_semicolon));
        SFor s;
        s.init = init;
        // The condition and the update may both be missing, as the init may: `for (;;)` leaves all
        // three unset.
        if (lexer_.token != t_semicolon) {
            KIV_TRY_SET(s.test, parse_expr(Level::lowest));
        }
        KIV_TRY(expect(t_semicolon));
        if (lexer_.token != t_close_paren) {
            KIV_TRY_SET(s.update, parse_expr(Level::lowest));
        }
        KIV_TRY(expect(t_close_paren));
        KIV_TRY_SET(s.body, parse_stmt_as_body());
        return Stmt::init(StmtTag::s_for, s, at);
    }();
    pop_scope();
    return result;
}

Result<Stmt> Parser::parse_labelled_or_expr_stmt(StmtOpts& opts)
{
    const int32_t at = loc();
    // The token, its name and its source text are saved now, because reading the expression moves
    // the lexer past them.
    const bool is_identifier = lexer_.token == t_identifier;
    const std::string_view name = lexer_.identifier;
    const std::string_view raw = lexer_.raw();
    DeferredErrors errors;
    Expr expr;
    KIV_TRY_SET(expr, parse_expr(Level::lowest));
    // True only when the whole expression is the leading name, so `a: x` is a label, while `a.b`
    // and `(a)` are ordinary expressions.
    if (is_identifier && expr.is(ExprTag::e_identifier) && expr.loc == at) {
        if (lexer_.token == t_colon) {
            // A label.
            push_scope_for_parse_pass(ScopeKind::label, at);
            const Ref label = declare_symbol(SymbolKind::label, at, name);
            current_scope_->label_ref = label;
            KIV_TRY(next());
            // Must be set before the body is parsed, since a "continue" inside looks the label up
            // and is rejected if it does not name a loop. The first token after the colon decides
            // it.
            current_scope_->label_is_loop = lexer_.token == t_for || lexer_.token == t_while || lexer_.token == t_do;
            StmtOpts inner;
            // Neither result allows let, const or class after a label. A function is allowed only
            // if the label itself stands in a list or under another such label; the body of an if,
            // as in `if (x) a: function f() {}`, narrows to forbid.
            inner.lexical_decl = opts.lexical_decl == LexicalDecl::allow_all || opts.lexical_decl == LexicalDecl::allow_fn_in_label
                ? LexicalDecl::allow_fn_in_label
                : LexicalDecl::forbid;
            auto stmt = parse_stmt(inner);
            pop_scope();
            if (!stmt)
                return std::unexpected(stmt.error());
            return Stmt::init(StmtTag::s_label, SLabel { LocRef { at, label }, *stmt }, at);
        }
        // A name written with escapes differs from its source text and cannot start a TypeScript
        // declaration. The leading word has already been consumed, so the callee continues after
        // it. An empty result means it was no declaration, and the statement ends as a plain
        // expression.
        if (options_.ts && raw == name) {
            std::optional<Stmt> decl;
            KIV_TRY_SET(decl, parse_ts_declaration_stmt(opts, name, at));
            if (decl)
                return *decl;
        }
    }
    KIV_TRY(lexer_.expect_or_insert_semicolon());
    return Stmt::init(StmtTag::s_expr, SExpr { expr, false }, at);
}

Result<Stmt> Parser::parse_stmt_inner(StmtOpts& opts)
{
    const int32_t at = loc();
    switch (lexer_.token) {
    case t_semicolon:
        KIV_TRY(next());
        // Returned as a real statement because `if (x);` and `while (x);` need a body. Lists built
        // by parse_stmts_up_to drop it.
        return Stmt::init_tag(StmtTag::s_empty, -1);
    case t_export:
        return parse_export_stmt(opts);
    case t_function:
        KIV_TRY(next());
        // The last argument is the location of "async", with -1 for a function without it; the
        // async branch below passes its own start.
        return parse_fn_stmt(at, opts, -1);
    case t_enum:
        if (!options_.ts) {
            KIV_TRY(unexpected());
        }
        return parse_ts_enum(at, opts);
    case t_at: {
        List<Expr> decorators;
        KIV_TRY_SET(decorators, parse_decorators());
        if (lexer_.token == t_export) {
            // Copied because a list passes the same options object to each of its statements:
            // decorators written into it would also attach to the ones that follow.
            StmtOpts inner = opts;
            inner.ts_decorators = decorators;
            inner.has_decorators = true;
            return parse_export_stmt(inner);
        }
        if (lexer_.token != t_class && !(options_.ts && is_contextual("abstract"))) {
            lexer_.expected("\"class\"");
            return fail_as<Stmt>();
        }
        StmtOpts inner = opts;
        inner.ts_decorators = decorators;
        inner.has_decorators = true;
        // The token here can only be TypeScript's "abstract". It is stepped over, so
        // parse_class_stmt starts at "class" in either case and gets that keyword's location, not
        // the decorator's.
        if (lexer_.token != t_class) {
            KIV_TRY(next());
        }
        return parse_class_stmt(loc(), inner);
    }
    case t_class:
        if (opts.lexical_decl != LexicalDecl::allow_all)
            forbid_lexical_decl(at);
        return parse_class_stmt(at, opts);
    case t_var:
        KIV_TRY(next());
        return parse_local_stmt(at, LocalKind::var, opts);
    case t_const: {
        if (opts.lexical_decl != LexicalDecl::allow_all)
            forbid_lexical_decl(at);
        KIV_TRY(next());
        if (lexer_.token == t_enum && options_.ts)
            return parse_ts_enum(at, opts);
        return parse_local_stmt(at, LocalKind::const_, opts);
    }
    case t_if:
        return parse_if_stmt();
    case t_do: {
        KIV_TRY(next());
        SDoWhile s;
        KIV_TRY_SET(s.body, parse_stmt_as_body());
        KIV_TRY(expect(t_while));
        KIV_TRY(expect(t_open_paren));
        KIV_TRY_SET(s.test, parse_expr(Level::lowest));
        KIV_TRY(expect(t_close_paren));
        // The semicolon after do-while is always optional.
        if (lexer_.token == t_semicolon)
            KIV_TRY(next());
        return Stmt::init(StmtTag::s_do_while, s, at);
    }
    case t_while: {
        KIV_TRY(next());
        KIV_TRY(expect(t_open_paren));
        SWhile s;
        KIV_TRY_SET(s.test, parse_expr(Level::lowest));
        KIV_TRY(expect(t_close_paren));
        KIV_TRY_SET(s.body, parse_stmt_as_body());
        return Stmt::init(StmtTag::s_while, s, at);
    }
    case t_with: {
        KIV_TRY(next());
        // In code already known to be strict this is an error at once. Otherwise the use is handed
        // to sloppy_only_use_is_error_now, since an import or export further on can still make the
        // file strict. The range of 4 covers the word "with".
        if (is_strict()) {
            add_range_error(logger::Range { at, 4 }, "With statements cannot be used in strict mode");
            return fail_as<Stmt>();
        }
        (void)sloppy_only_use_is_error_now(*current_scope_, logger::Range { at, 4 }, "With statements");
        KIV_TRY(expect(t_open_paren));
        SWith s;
        KIV_TRY_SET(s.value, parse_expr(Level::lowest));
        KIV_TRY(expect(t_close_paren));
        s.body_loc = loc();
        // Pushed after the object has been read, so only the body lies inside the with scope; the
        // object expression belongs to the scope outside.
        push_scope_for_parse_pass(ScopeKind::with, s.body_loc);
        auto body = parse_stmt_as_body();
        pop_scope();
        if (!body)
            return std::unexpected(body.error());
        s.body = *body;
        return Stmt::init(StmtTag::s_with, s, at);
    }
    case t_switch:
        return parse_switch_stmt();
    case t_try:
        return parse_try_stmt();
    case t_for:
        return parse_for_stmt();
    case t_open_brace:
        return parse_block_stmt();
    case t_break:
    case t_continue: {
        const bool is_break = lexer_.token == t_break;
        KIV_TRY(next());
        LocRef label;
        // A label counts only on the same line. In `break` followed by `foo` on the next line, the
        // break has no label and foo starts a new statement.
        if (lexer_.token == t_identifier && !lexer_.has_newline_before) {
            const std::string_view name = lexer_.identifier;
            label.loc = loc();
            const LabelLookup found = find_label(label.loc, name);
            // "break" may leave any labelled statement, but "continue" needs a loop. The error is
            // logged and the statement is still built.
            if (!is_break && found.found && !found.is_loop) {
                add_range_error(logger::Range { label.loc, int32_t(name.size()) },
                                "Cannot continue to label \"" + std::string(name) + "\"");
            }
            label.ref = found.ref;
            KIV_TRY(next());
        }
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        if (is_break)
            return Stmt::init(StmtTag::s_break, SBreak { label }, at);
        return Stmt::init(StmtTag::s_continue, SContinue { label }, at);
    }
    case t_return: {
        if (fn_or_arrow_data_.is_return_disallowed)
            add_range_error(token_range(), "A return statement cannot be used here");
        KIV_TRY(next());
        SReturn s;
        // A line break, a closing brace or the end of the file ends the statement just as a
        // semicolon does. An expression on the next line thus becomes a statement of its own,
        // which parse_stmts_up_to warns about.
        if (lexer_.token != t_semicolon && !lexer_.has_newline_before && lexer_.token != t_close_brace
            && lexer_.token != t_end_of_file) {
            KIV_TRY_SET(s.value, parse_expr(Level::lowest));
        }
        if (fn_or_arrow_data_.is_outside_fn)
            has_top_level_return_ = true;
        // Set after the value is read, because a function inside the value may contain "return"
        // statements that overwrite this flag.
        latest_return_had_semicolon_ = lexer_.token == t_semicolon;
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        return append_return(s, at);
    }
    case t_throw: {
        KIV_TRY(next());
        // Unlike "return", "throw" cannot stand without a value, so a line break here is an error
        // and not an inserted semicolon. It is placed at + 5, just after the word's five letters.
        if (lexer_.has_newline_before) {
            add_error(at + 5, "Unexpected newline after \"throw\"");
            return fail_as<Stmt>();
        }
        SThrow s;
        KIV_TRY_SET(s.value, parse_expr(Level::lowest));
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        return Stmt::init(StmtTag::s_throw, s, at);
    }
    case t_debugger:
        KIV_TRY(next());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        return Stmt::init_tag(StmtTag::s_debugger, at);
    case t_import: {
        // import.meta and import() are expressions.
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        const TokenKind after = lexer_.token;
        // Put back in both cases, because the expression parser and parse_import_stmt each expect
        // to start at "import".
        lexer_.restore(snap);
        if (after == t_open_paren || after == t_dot)
            return parse_labelled_or_expr_stmt(opts);
        return parse_import_stmt(at, opts);
    }
    case t_identifier: {
        const std::string_view raw = lexer_.raw();
        if (raw == "let" && is_let_declaration(opts)) {
            if (opts.lexical_decl != LexicalDecl::allow_all)
                forbid_lexical_decl(at);
            KIV_TRY(next());
            return parse_local_stmt(at, LocalKind::let, opts);
        }
        if (raw == "async") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            // "async" must share a line with "function". Otherwise the lexer is put back and
            // "async" is read as an ordinary name or as the start of an arrow function, with any
            // function on the next line a separate statement.
            if (lexer_.token == t_function && !lexer_.has_newline_before) {
                KIV_TRY(next());
                return parse_fn_stmt(at, opts, at);
            }
            lexer_.restore(snap);
        }
        if (raw == "using" || raw == "await") {
            // using x = ..., await using x = ...
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            bool is_await_using = false;
            if (raw == "await" && lexer_.raw() == "using" && lexer_.token == t_identifier && !lexer_.has_newline_before) {
                KIV_TRY(next());
                is_await_using = true;
            }
            // A name must follow on the same line, so `using(x)` and `using = 1` stay expressions,
            // as does `await f()`. The await form also needs a place where await is an operator.
            // When the test fails, the lexer goes back to the first word and the statement is read
            // as an expression.
            if ((raw == "using" || is_await_using) && lexer_.token == t_identifier && !lexer_.has_newline_before
                && !(lexer_.raw() == "in" || lexer_.raw() == "instanceof")
                && (!is_await_using || fn_or_arrow_data_.allow_await || fn_or_arrow_data_.is_top_level)) {
                if (opts.lexical_decl != LexicalDecl::allow_all)
                    forbid_lexical_decl(at);
                if (opts.is_export)
                    log_->add_error_text(source_, at, is_await_using ? "Cannot use \"export\" with an \"await using\" declaration"
                                                                     : "Cannot use \"export\" with a \"using\" declaration");
                if (opts.is_typescript_declare)
                    log_->add_error_text(source_, at, is_await_using ? "Cannot use \"declare\" with an \"await using\" declaration"
                                                                     : "Cannot use \"declare\" with a \"using\" declaration");
                // A top-level "await using" is a top-level await: the file is a module.
                if (is_await_using && fn_or_arrow_data_.is_top_level && top_level_await_keyword_.start < 0) {
                    top_level_await_keyword_ = logger::Range { at, 5 };
                    has_es_module_syntax_ = true;
                }
                return parse_local_stmt(at, is_await_using ? LocalKind::await_using : LocalKind::using_, opts);
            }
            lexer_.restore(snap);
        }
        return parse_labelled_or_expr_stmt(opts);
    }
    default:
        return parse_labelled_or_expr_stmt(opts);
    }
}

// Logs at most one error per loop head: `for (let a, b of xs)` is reported for its count and its
// values are not looked at. An initializer is accepted only where the caller passes is_var and the
// target is a plain name, as in the old form `for (var x = 1 in o)`; for-of passes false.
void Parser::check_loop_declarations(const List<Decl>& decls, std::string_view word, bool is_var)
{
    // Logged only: the loop is still read, so later errors in the file are reported too.
    if (decls.len > 1) {
        add_error(decls[0].binding.loc, "for-" + std::string(word) + " loops must have a single declaration");
    } else if (decls.len == 1 && decls[0].value.is_present()
               && !(is_var && decls[0].binding.tag == BindingTag::b_identifier)) {
        add_error(decls[0].value.loc, "for-" + std::string(word) + " loop variables cannot have an initializer");
    }
}

} // namespace kiv::parser
