// Statements, blocks and module statements. Minified output leaves each statement's semicolon
// pending; the next statement of the same sequence writes it, a closing brace drops it.

#include <memory>

#include <mimalloc.h>

#include "base/identifier.h"
#include "base/panic.h"
#include "toolchain/printer/printer.h"

namespace kiv::printer {

using namespace ast;

namespace {

// Ends the process through panic_with_message, so the default cases that call it need no return or
// fallback output.
[[noreturn]] void unexpected_stmt(StmtTag tag)
{
    std::string message = "Unexpected tag in printStmt: .";
    message += tag_name(tag);
    panic_with_message(message);
}

// A then-branch that would let a following `else` bind to an inner if without else.
bool needs_braces_for_else(Stmt stmt)
{
    for (;;) {
        switch (stmt.tag) {
        case StmtTag::s_for_in: stmt = stmt.as<SForIn>()->body; break;
        case StmtTag::s_for_of: stmt = stmt.as<SForOf>()->body; break;
        case StmtTag::s_for: stmt = stmt.as<SFor>()->body; break;
        case StmtTag::s_while: stmt = stmt.as<SWhile>()->body; break;
        case StmtTag::s_with: stmt = stmt.as<SWith>()->body; break;
        case StmtTag::s_label: stmt = stmt.as<SLabel>()->stmt; break;
        case StmtTag::s_if: {
            // The inner then-branch needs no look here: print_if runs this same test on it when it
            // prints that if. What can still be open is the end of the else branch, so the walk
            // goes on there.
            SIf* node = stmt.as<SIf>();
            if (node->no.is_absent())
                return true;
            stmt = node->no;
            break;
        }
        default: return false;
        }
    }
}

// Tells whether the previous statement continues a run of exports, in which case no blank line is
// put before the next one. An empty statement counts as part of the run.
bool is_export_stmt(StmtTag tag)
{
    return tag == StmtTag::s_export_clause || tag == StmtTag::s_export_default || tag == StmtTag::s_export_equals ||
           tag == StmtTag::s_export_from || tag == StmtTag::s_export_star || tag == StmtTag::s_empty;
}

} // namespace

// The semicolon of the last statement is still pending on return; the caller's next output must
// either write it or drop it.
void Printer::print_stmts(const List<Stmt>& stmts, StmtContext context)
{
    for (Stmt stmt : stmts) {
        print_semicolon_if_needed();
        print_stmt(stmt, context);
        // After a stack overflow the output is incomplete, so the remaining statements are not
        // worth printing.
        if (stack_overflow_)
            return;
    }
}

// Writes no newline after the closing brace, because callers may continue on the same line with
// `else`, `while`, `catch` or `finally`. Callers that end a statement with a block print the
// newline themselves. Several callers pass -1 as a location when they have no position to map.
void Printer::print_block(int32_t open_loc, const List<Stmt>& stmts, int32_t close_loc, StmtContext context)
{
    add_source_mapping(open_loc);
    write_byte('{');
    if (!stmts.empty()) {
        print_newline();
        indent_more();
        for (Stmt stmt : stmts) {
            // Writes the semicolon left by the previous statement of this block, so `a` and `b`
            // come out minified as `{a;b}`.
            print_semicolon_if_needed();
            print_stmt(stmt, context);
        }
        indent_less();
        if (options_.indent_level >= 1)
            print_indent();
    }
    add_closing_source_mapping(open_loc, close_loc);
    write_byte('}');
    // The brace ends the last statement, so its pending semicolon is cleared here. If it stayed
    // set, the next statement after the block would begin with a stray `;`.
    needs_semicolon_ = false;
}

// Prints the body of a loop, `with` or label whose head is already written. A block stays on the
// line of the head and gets its newline here. Another statement goes on its own indented line and
// may leave its semicolon pending for whatever follows the whole loop.
void Printer::print_body(Stmt body, StmtContext context)
{
    if (body.is(StmtTag::s_block)) {
        print_space();
        print_block_stmt(body, context);
        print_newline();
        return;
    }
    print_newline();
    indent_more();
    print_stmt(body, context);
    indent_less();
}

// The caller has already written the indent. An else-if chain is walked by the loop instead of by
// recursion, so a chain of hundreds of branches does not deepen the call stack; only nested bodies
// recurse.
void Printer::print_if(SIf* node, int32_t loc, StmtContext context)
{
    for (;;) {
        if (!check_stack())
            return;
        // On later rounds the previous output is `else`, and without a separator minified output
        // would run into `elseif`.
        print_space_before_identifier();
        add_source_mapping(loc);
        write("if");
        print_space();
        write_byte('(');
        print_expr(node->test, Level::lowest, 0);
        write_byte(')');
        // Records that the then-branch ended with `}` and that its line is still open. The
        // unbraced path leaves line ending to print_stmt, so the two cases need different spacing
        // before `else` and at the end.
        bool braced = false;
        if (node->yes.is(StmtTag::s_block)) {
            print_space();
            print_block_stmt(node->yes, context);
            braced = true;
        } else if (node->no.is_present() && needs_braces_for_else(node->yes)) {
            print_space();
            write_byte('{');
            print_newline();
            indent_more();
            print_stmt(node->yes, context);
            indent_less();
            // The added brace closes the inner statement, so its semicolon must go before
            // print_semicolon_if_needed runs ahead of `else`, where `};else` would be a syntax
            // error.
            needs_semicolon_ = false;
            if (options_.indent_level >= 1)
                print_indent();
            write_byte('}');
            braced = true;
        } else {
            print_newline();
            indent_more();
            print_stmt(node->yes, context);
            indent_less();
        }
        if (node->no.is_absent()) {
            // An unbraced branch has already ended its own line in print_stmt, so a newline is
            // owed after a brace only.
            if (braced)
                print_newline();
            return;
        }
        if (braced)
            print_space();
        else if (options_.indent_level >= 1)
            print_indent();
        // An unbraced then-branch needs its semicolon before `else`, as in `if(a)b;else c`. After
        // braces nothing is pending.
        print_semicolon_if_needed();
        print_space_before_identifier();
        Stmt no = node->no;
        add_source_mapping(no.loc);
        write("else");
        if (no.is(StmtTag::s_if)) {
            print_space();
            // Moves on to the nested if and its location, then starts the loop again so that `else
            // if` stays on one line and at the same indent.
            node = no.as<SIf>();
            loc = no.loc;
            continue;
        }
        if (no.is(StmtTag::s_block)) {
            print_space();
            print_block(no.loc, no.as<SBlock>()->stmts, -1, context);
            print_newline();
            return;
        }
        print_newline();
        indent_more();
        print_stmt(no, context);
        indent_less();
        return;
    }
}

// Prints the first part of a for head without a semicolon, because what follows is `;`, `in` or
// `of` and the caller writes it. An empty statement prints nothing.
void Printer::print_for_loop_init(Stmt init, uint8_t flags)
{
    switch (init.tag) {
    case StmtTag::s_expr:
        // A bare `in` operator here would turn the head into a for-in loop, so forbid_in is passed
        // down for the expression printer to deal with it. The caller's flags are merged in too.
        print_expr(init.as<SExpr>()->value, Level::lowest, flags | forbid_in | discarded_result);
        return;
    case StmtTag::s_local: {
        SLocal* local = init.as<SLocal>();
        // Initialisers such as `let x = ("a" in b)` have the same problem with `in`. The incoming
        // flags are not forwarded for declarations.
        print_declaration_list(local_kind_text(local->kind), local->decls, forbid_in);
        return;
    }
    case StmtTag::s_empty: return;
    default: panic_with_message("Internal error: Unexpected stmt in for loop");
    }
}

// Expects the indent and source mapping to be written already. In the CommonJS form the `export`
// keyword is left out and the exports are written after the complete declaration, when the names
// have been declared and given their values.
void Printer::print_decl_stmt(bool is_export, std::string_view keyword, const List<Decl>& decls)
{
    if (options_.commonjs_exports_form) {
        print_declaration_list(keyword, decls, 0);
        print_semicolon_after_statement();
        if (is_export && !decls.empty())
            print_commonjs_decl_exports(decls);
        return;
    }
    if (is_export)
        write("export ");
    print_declaration_list(keyword, decls, 0);
    print_semicolon_after_statement();
}

void Printer::print_declaration_list(std::string_view keyword, const List<Decl>& decls, uint8_t flags)
{
    // A keyword with no declarator is not valid JavaScript, so callers must pass at least one.
    if (decls.empty())
        panic_with_message("internal error: entered unreachable code");
    write(keyword);
    print_space();
    // `var a = ns.a, b = ns.b` reads better as `var { a, b } = ns`. A declarator that binds the
    // target itself is never merged: the later reads would see the new value.
    auto member_of = [&](const Decl& decl, Ref target) -> EDot* {
        if (decl.binding.tag != BindingTag::b_identifier || !decl.value.is(ExprTag::e_dot))
            return nullptr;
        EDot* dot = decl.value.as<EDot>();
        // `ns?.a` gives undefined when `ns` is null, but destructuring a null value throws, so
        // optional access stays as written.
        if (dot->optional_chain != OptionalChain::none || !dot->target.is(ExprTag::e_identifier))
            return nullptr;
        Ref ref = dot->target.ref();
        if (!target.is_null() && !(ref == target))
            return nullptr;
        if (decl.binding.as<BIdentifier>()->ref == ref)
            return nullptr;
        return dot;
    };
    uint32_t i = 0;
    bool first = true;
    while (i < decls.len) {
        if (!first) {
            write_byte(',');
            print_space();
        }
        first = false;
        // A run needs two declarators, so the last one in the list cannot start one and the lookup
        // is skipped.
        EDot* head = i + 1 < decls.len ? member_of(decls[i], Ref::none()) : nullptr;
        Ref target = head ? head->target.ref() : Ref::none();
        // With `x = ns.x, y = ns.y, z = 1`, declarator 0 sets the target to `ns` and declarator 1
        // matches it. The inner loop takes both and stops at index 2, giving `{ x, y } = ns`, and
        // the outer loop then prints `z = 1` after a comma. A single `x = ns.x` is left alone, as
        // merging it would gain nothing.
        if (head && member_of(decls[i + 1], target)) {
            // The pattern lives on the stack over the printer's reused property list.
            BObject pattern;
            pattern.is_single_line = true;
            pattern.properties = scratch_properties_;
            // Resets the length so that entries from an earlier run do not show up in this
            // pattern.
            pattern.properties.len = 0;
            Expr target_expr = head->target;
            while (i < decls.len) {
                EDot* dot = member_of(decls[i], target);
                if (!dot)
                    break;
                PropertyBinding property;
                property.key = append_string(EString::from_utf8(dot->name.view()), dot->name_loc);
                property.value = decls[i].binding;
                pattern.properties.append(property);
                // The shared index moves past each merged declarator, so the outer loop resumes at
                // the first one that did not match.
                ++i;
            }
            Binding merged;
            merged.tag = BindingTag::b_object;
            merged.loc = decls[i - 1].binding.loc;
            merged.payload = &pattern;
            print_binding(merged);
            // Hands the list back with whatever storage the appends left it with. This must come
            // before other expressions are printed, since a function inside a later initialiser
            // can hold its own declaration list. Up to here that cannot happen, because the merged
            // bindings are plain identifiers.
            scratch_properties_ = pattern.properties;
            print_equals_sign();
            print_expr(target_expr, Level::comma, flags);
            continue;
        }
        print_binding(decls[i].binding);
        if (decls[i].value.is_present()) {
            print_equals_sign();
            // The comma level makes a sequence such as `a = (1, 2)` keep its parentheses; without
            // them the `2` would be read as the next declarator.
            print_expr(decls[i].value, Level::comma, flags);
        }
        ++i;
    }
}

// The text includes its own comment markers. Block comments are split into lines so that
// continuation lines get the current indent; other text is treated as a line comment.
void Printer::print_comment(std::string_view text)
{
    if (text.size() >= 2 && text.substr(0, 2) == "/*") {
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n')
                continue;
            size_t end = i;
            if (end > start && text[end - 1] == '\r')
                --end;
            write(text.substr(start, end - start));
            write_byte('\n');
            print_indent();
            start = i + 1;
        }
        // The text after the last newline, or the whole comment if it is on one line, is written
        // here.
        write(text.substr(start));
        print_newline();
        return;
    }
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    write(text);
    // Written as a raw byte and not through print_newline, because a line comment runs to the end
    // of its line: without a real break, even in minified output, it would swallow the code after
    // it.
    write_byte('\n');
}

// Prints one statement with its indent and leaves its semicolon to
// print_semicolon_after_statement. Callers printing a sequence must call print_semicolon_if_needed
// before each statement, as this method does not do so on entry.
void Printer::print_stmt(Stmt stmt, StmtContext context)
{
    if (!check_stack())
        return;
    // Nested statements keep the function_body context, while every other context becomes nested
    // once a statement is entered.
    StmtContext inner = context == StmtContext::function_body ? StmtContext::function_body : StmtContext::nested;
    switch (stmt.tag) {
    case StmtTag::s_block:
        print_indent();
        print_block_stmt(stmt, inner);
        print_newline();
        break;
    case StmtTag::s_break:
    case StmtTag::s_continue: {
        LocRef label = stmt.is(StmtTag::s_break) ? stmt.as<SBreak>()->label : stmt.as<SContinue>()->label;
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write(stmt.is(StmtTag::s_break) ? "break" : "continue");
        if (!label.ref.is_null()) {
            write_byte(' ');
            print_symbol(label.ref);
        }
        print_semicolon_after_statement();
        break;
    }
    case StmtTag::s_class: {
        SClass* node = stmt.as<SClass>();
        // In the CommonJS form the class and its export are printed together by a separate method,
        // before the blank line and indent below are written.
        if (node->is_export && options_.commonjs_exports_form) {
            print_commonjs_exported_class(node, stmt.loc);
            break;
        }
        if (prev_stmt_tag_ != StmtTag::s_empty)
            print_newline();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        if (node->is_export)
            write("export ");
        write("class ");
        // A class statement must have a name. An anonymous class is possible under `export
        // default`, and that is printed by print_module_statement.
        if (node->class_def.class_name.ref.is_null())
            panic_with_message("infallible: ref bound");
        add_source_mapping(node->class_def.class_name.loc);
        print_symbol(node->class_def.class_name.ref);
        print_class_body(node->class_def);
        print_newline();
        break;
    }
    case StmtTag::s_comment:
        print_indent();
        add_source_mapping(stmt.loc);
        print_comment(stmt.as<SComment>()->text.view());
        break;
    case StmtTag::s_directive:
        if (options_.json)
            panic_with_message("internal error: entered unreachable code");
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        print_quoted_utf8(stmt.as<SDirective>()->value.view(), false);
        print_semicolon_after_statement();
        break;
    case StmtTag::s_do_while: {
        SDoWhile* node = stmt.as<SDoWhile>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("do");
        if (node->body.is(StmtTag::s_block)) {
            print_space();
            print_block_stmt(node->body, inner);
            print_space();
        } else {
            print_newline();
            indent_more();
            print_stmt(node->body, inner);
            // The semicolon after an unbraced body is required before the keyword, as in `do
            // a;while(b)`. It can't wait for the next statement, because `while` belongs to this
            // one.
            print_semicolon_if_needed();
            indent_less();
            print_indent();
        }
        print_space_before_identifier();
        write("while");
        print_space();
        write_byte('(');
        print_expr(node->test, Level::lowest, 0);
        write_byte(')');
        print_semicolon_after_statement();
        break;
    }
    case StmtTag::s_expr: {
        const Expr value = stmt.as<SExpr>()->value;
        print_indent();
        // Remembers the output offset at which the expression starts. The position matters because
        // a leading `{` or `function` at the start of a statement is parsed as a block or
        // declaration instead of an expression.
        stmt_start_ = writer_.written;
        // A string standing alone could be read as a directive ("use strict" among them).
        const bool wrap = value.is(ExprTag::e_string);
        if (wrap)
            write_byte('(');
        print_expr(value, Level::lowest, discarded_result);
        if (wrap)
            write_byte(')');
        print_semicolon_after_statement();
        break;
    }
    case StmtTag::s_for: {
        SFor* node = stmt.as<SFor>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("for");
        print_space();
        write_byte('(');
        // Each of the three parts may be absent, but both semicolons are part of the syntax. They
        // are written directly, not left pending, so an empty head gives `for(;;)`.
        if (node->init.is_present())
            print_for_loop_init(node->init, 0);
        write_byte(';');
        print_space();
        if (node->test.is_present())
            print_expr(node->test, Level::lowest, 0);
        write_byte(';');
        print_space();
        if (node->update.is_present())
            print_expr(node->update, Level::lowest, 0);
        write_byte(')');
        print_body(node->body, inner);
        break;
    }
    case StmtTag::s_for_in: {
        SForIn* node = stmt.as<SForIn>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("for");
        print_space();
        write_byte('(');
        // Marks where the loop target starts in the output, as some token sequences are restricted
        // at the start of a for-in or for-of head.
        for_in_of_init_start_ = writer_.written;
        print_for_loop_init(node->init, 0);
        print_space();
        print_space_before_identifier();
        write("in");
        print_space();
        print_expr(node->value, Level::lowest, 0);
        write_byte(')');
        print_body(node->body, inner);
        break;
    }
    case StmtTag::s_for_of: {
        SForOf* node = stmt.as<SForOf>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("for");
        if (node->is_await)
            write(" await");
        print_space();
        write_byte('(');
        for_in_of_init_start_ = writer_.written;
        // Tells the expression printer that `of` comes next; JavaScript does not accept a plain
        // head that starts with `async of`, for example.
        print_for_loop_init(node->init, followed_by_of);
        print_space();
        print_space_before_identifier();
        write("of");
        print_space();
        // The grammar takes a single assignment expression after `of`, so a sequence needs
        // parentheses: `for (x of (a, b))`. The for-in case above uses the lowest level because a
        // sequence is allowed there.
        print_expr(node->value, Level::comma, 0);
        write_byte(')');
        print_body(node->body, inner);
        break;
    }
    case StmtTag::s_function: {
        const FunctionDef& func = stmt.as<SFunction>()->func;
        // A function statement must have a name; the anonymous `export default function` is
        // printed by print_module_statement.
        if (func.name.ref.is_null())
            panic_with_message("Internal error: expected func to have a name ref");
        if ((func.flags & FunctionDef::is_export) && options_.commonjs_exports_form) {
            print_commonjs_exported_function(func, stmt.loc);
            break;
        }
        print_function_statement(func, stmt.loc, func.flags & FunctionDef::is_export);
        break;
    }
    case StmtTag::s_if:
        print_indent();
        // The indent is written here and not inside print_if, whose loop also prints the `if` of
        // an `else if` in the middle of a line.
        print_if(stmt.as<SIf>(), stmt.loc, inner);
        break;
    case StmtTag::s_label: {
        SLabel* node = stmt.as<SLabel>();
        if (node->name.ref.is_null())
            panic_with_message("Internal error: expected label to have a name");
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        print_symbol(node->name.ref);
        write_byte(':');
        print_body(node->stmt, inner);
        break;
    }
    case StmtTag::s_local: {
        SLocal* node = stmt.as<SLocal>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        print_decl_stmt(node->is_export, local_kind_text(node->kind), node->decls);
        break;
    }
    case StmtTag::s_return: {
        SReturn* node = stmt.as<SReturn>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("return");
        // The value begins on the same line as the keyword. A line break after `return` would end
        // the statement and return undefined.
        if (node->value.is_present()) {
            print_space();
            print_expr(node->value, Level::lowest, 0);
        }
        print_semicolon_after_statement();
        break;
    }
    case StmtTag::s_switch: {
        SSwitch* node = stmt.as<SSwitch>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("switch");
        print_space();
        write_byte('(');
        print_expr(node->test, Level::lowest, 0);
        write_byte(')');
        print_space();
        write_byte('{');
        print_newline();
        indent_more();
        for (const Case& c : node->cases) {
            // Writes the semicolon left by the last statement of the previous case, giving `case
            // 1:a;case 2:b`.
            print_semicolon_if_needed();
            print_indent();
            if (c.value.is_absent()) {
                print_space_before_identifier();
                write("default");
            } else {
                print_space_before_identifier();
                write("case");
                print_space();
                print_expr(c.value, Level::logical_and, 0);
            }
            write_byte(':');
            // A body that is exactly one block goes on the line of its label. With more
            // statements, even if the first is a block, the general path below is used.
            if (c.body.len == 1 && c.body[0].is(StmtTag::s_block)) {
                print_space();
                print_block_stmt(c.body[0], inner);
                print_newline();
                continue;
            }
            print_newline();
            indent_more();
            for (Stmt s : c.body) {
                print_semicolon_if_needed();
                print_stmt(s, inner);
            }
            indent_less();
        }
        indent_less();
        print_indent();
        write_byte('}');
        print_newline();
        // The last statement of the last case may have left a semicolon pending, and the closing
        // brace has already ended it.
        needs_semicolon_ = false;
        break;
    }
    case StmtTag::s_throw:
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("throw");
        print_space();
        print_expr(stmt.as<SThrow>()->value, Level::lowest, 0);
        print_semicolon_after_statement();
        break;
    case StmtTag::s_try: {
        STry* node = stmt.as<STry>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("try");
        print_space();
        // Block positions are passed on when a source map is being built, otherwise -1. The try,
        // catch and finally blocks end without a newline so that the next keyword can follow on
        // the same line; one newline is written after the last part.
        print_block(source_map_ ? node->body_loc : -1, node->body, -1, inner);
        if (node->catch_.binding.tag != BindingTag::no_catch) {
            print_space();
            add_source_mapping(node->catch_.loc);
            write("catch");
            // Two special binding tags are told apart: no_catch means there is no clause at all,
            // while catch_without_binding prints `catch {` with no parentheses.
            if (node->catch_.binding.tag != BindingTag::catch_without_binding) {
                print_space();
                write_byte('(');
                print_binding(node->catch_.binding);
                write_byte(')');
            }
            print_space();
            print_block(-1, node->catch_.body, -1, inner);
        }
        if (node->has_finally) {
            print_space();
            write("finally");
            print_space();
            print_block(source_map_ ? node->finally_loc : -1, node->finally, -1, inner);
        }
        print_newline();
        break;
    }
    case StmtTag::s_while:
    case StmtTag::s_with: {
        // Both statements have the same shape, a keyword, an expression in parentheses and a body,
        // so only the keyword and the node type differ.
        bool is_while = stmt.is(StmtTag::s_while);
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write(is_while ? "while" : "with");
        print_space();
        write_byte('(');
        print_expr(is_while ? stmt.as<SWhile>()->test : stmt.as<SWith>()->value, Level::lowest, 0);
        write_byte(')');
        print_body(is_while ? stmt.as<SWhile>()->body : stmt.as<SWith>()->body, inner);
        break;
    }
    case StmtTag::s_empty:
        // Repeated empty statements at the outermost level collapse into one: the tag is still
        // stored after the break, so `;;;` prints a single `;`. Inside indented code they must be
        // kept, since `;` may be the whole body of a loop, and print_body indents before printing
        // it.
        if (prev_stmt_tag_ == StmtTag::s_empty && options_.indent_level == 0)
            break;
        print_indent();
        add_source_mapping(stmt.loc);
        // Written at once, not left pending. Here the semicolon is the statement itself, and if a
        // closing brace dropped it, `while(x);` at the end of a block would lose its body.
        write_byte(';');
        print_newline();
        break;
    case StmtTag::s_debugger:
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("debugger");
        print_semicolon_after_statement();
        break;
    case StmtTag::s_import:
    case StmtTag::s_export_clause:
    case StmtTag::s_export_default:
    case StmtTag::s_export_from:
    case StmtTag::s_export_star:
        print_module_statement(stmt);
        break;
    default: unexpected_stmt(stmt.tag);
    }
    // Stored after the statement is done, so it replaces tags left by nested statements. While the
    // first statement of a body prints, the value still describes what was finished before it, not
    // the enclosing statement.
    prev_stmt_tag_ = stmt.tag;
}

// ---- module statements ----

namespace {

// Prints a module-level name. Import and export names may be arbitrary strings, so one that is not
// an identifier is quoted, as in `a as "b-c"`. An empty name is quoted as well.
void print_clause_alias(Printer& p, PrintWriter& w, std::string_view alias)
{
    if (alias.empty() || !is_identifier(alias)) {
        p.print_quoted_utf8(alias, false);
        return;
    }
    p.print_space_before_identifier();
    w.write(alias);
}

} // namespace

// Writes the opening brace but not the closing one; callers add `}` themselves.
void Printer::print_clause_items(const List<ClauseItem>& items, bool is_single_line, bool is_import)
{
    write_byte('{');
    if (is_single_line)
        print_space();
    else
        indent_more();
    for (uint32_t i = 0; i < items.len; ++i) {
        if (i > 0) {
            write_byte(',');
            if (is_single_line)
                print_space();
        }
        // Minified output puts a multi-line clause on one line, with just the comma between items.
        if (!is_single_line && !options_.minify_whitespace) {
            write_byte('\n');
            print_indent();
        }
        const ClauseItem& item = items[i];
        if (item.name.ref.is_null())
            panic_with_message("infallible: ref bound");
        std::string_view local = name_of(item.name.ref);
        std::string_view alias = item.alias.view();
        // The two directions are mirror images: an import reads `alias as local`, with the foreign
        // name first, and an export reads `local as alias`. If both names are equal, the short
        // form is printed. The comparison uses the result of name_of, so a local printed under a
        // different name gets its `as` part.
        if (is_import) {
            if (alias != local) {
                print_clause_alias(*this, writer_, alias);
                write(" as ");
                add_source_mapping(item.alias_loc);
            }
            write(local);
        } else {
            print_space_before_identifier();
            write(local);
            if (alias != local) {
                write(" as ");
                add_source_mapping(item.alias_loc);
                print_clause_alias(*this, writer_, alias);
            }
        }
    }
    if (is_single_line) {
        print_space();
    } else {
        indent_less();
        print_newline();
        print_indent();
    }
}

void Printer::print_module_statement(Stmt stmt)
{
    // In JSON mode the export clause and export default are the two module statements accepted.
    if (options_.json && !stmt.is(StmtTag::s_export_clause) && !stmt.is(StmtTag::s_export_default))
        panic_with_message("internal error: entered unreachable code");
    // Checks the index stored in the node before it is used, so a bad one stops with both numbers
    // in the message instead of reading outside the array.
    auto record = [&](uint32_t index) -> const ImportRecord& {
        if (index >= import_records_.size())
            panic_fmt("index out of bounds: import record %u of %zu", index, import_records_.size());
        return import_records_[index];
    };
    switch (stmt.tag) {
    case StmtTag::s_import: {
        SImport* node = stmt.as<SImport>();
        const ImportRecord& path = record(node->import_record_index);
        // A star import is recognised by its location, where a negative value means there is none;
        // namespace_ref is not consulted for this.
        bool has_star = node->star_name_loc >= 0;
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("import");
        bool any = false;
        if (!node->default_name.ref.is_null()) {
            write_byte(' ');
            print_symbol(node->default_name.ref);
            any = true;
        }
        if (!node->items.empty()) {
            if (any)
                write_byte(',');
            print_space();
            print_clause_items(node->items, node->is_single_line, true);
            write_byte('}');
        }
        if (has_star) {
            if (any || !node->items.empty())
                write_byte(',');
            print_space();
            print_whitespacer("* as", "*as");
            write_byte(' ');
            print_symbol(node->namespace_ref);
            write_byte(' ');
        } else if (any || !node->items.empty()) {
            // A space before `from` is required after a default name but can go after `}` in
            // minified output: `import a from"x"` against `import a,{b}from"x"`.
            if (!(options_.minify_whitespace && !node->items.empty()))
                write_byte(' ');
        }
        // An import with no default, items or star binds nothing and is there for its side
        // effects, so it has no `from`.
        if (any || !node->items.empty() || has_star)
            print_whitespacer("from ", "from");
        print_import_record_path(path);
        print_import_attributes(path);
        print_semicolon_after_statement();
        return;
    }
    case StmtTag::s_export_from: {
        SExportFrom* node = stmt.as<SExportFrom>();
        const ImportRecord& path = record(node->import_record_index);
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        // This loop is separate from print_clause_items because no local binding is involved. Both
        // names belong to modules, so either may be a string that needs quoting.
        print_whitespacer("export {", "export{");
        // Re-exports name the other module's export by its source name.
        if (node->is_single_line)
            print_space();
        else
            indent_more();
        for (uint32_t i = 0; i < node->items.len; ++i) {
            if (i > 0) {
                write_byte(',');
                if (node->is_single_line)
                    print_space();
            }
            if (!node->is_single_line && !options_.minify_whitespace) {
                write_byte('\n');
                print_indent();
            }
            const ClauseItem& item = node->items[i];
            // The stored clause name is preferred, then the symbol's name, then an empty name if
            // there is neither. The alias is compared with this result to decide whether `as` is
            // needed.
            std::string_view source = item.clause_name.len ? item.clause_name.view()
                                                           : (item.name.ref.is_null() ? std::string_view() : name_of(item.name.ref));
            print_clause_alias(*this, writer_, source);
            if (item.alias.view() != source) {
                write(" as ");
                add_source_mapping(item.alias_loc);
                print_clause_alias(*this, writer_, item.alias.view());
            }
        }
        if (node->is_single_line) {
            print_space();
        } else {
            indent_less();
            print_newline();
            print_indent();
        }
        print_whitespacer("} from ", "}from");
        print_import_record_path(path);
        print_import_attributes(path);
        print_semicolon_after_statement();
        return;
    }
    case StmtTag::s_export_star: {
        SExportStar* node = stmt.as<SExportStar>();
        const ImportRecord& path = record(node->import_record_index);
        // Puts a blank line before the first export of a run, while those that follow stay
        // together.
        if (!is_export_stmt(prev_stmt_tag_))
            print_newline();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        if (node->has_alias) {
            print_whitespacer("export * as ", "export* as ");
            print_clause_alias(*this, writer_, node->alias.view());
            write_byte(' ');
            print_whitespacer("from ", "from");
        } else {
            print_whitespacer("export * from ", "export*from");
        }
        print_import_record_path(path);
        print_import_attributes(path);
        print_semicolon_after_statement();
        return;
    }
    case StmtTag::s_export_clause: {
        SExportClause* node = stmt.as<SExportClause>();
        if (options_.commonjs_exports_form) {
            print_commonjs_export_clause(node, stmt.loc);
            return;
        }
        if (!is_export_stmt(prev_stmt_tag_))
            print_newline();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("export");
        print_space();
        // An empty clause is still printed, because `export {}` marks the file as a module even
        // though it exports nothing.
        if (node->items.empty()) {
            write("{}");
        } else {
            print_clause_items(node->items, node->is_single_line, false);
            write_byte('}');
        }
        print_semicolon_after_statement();
        return;
    }
    case StmtTag::s_export_default: {
        SExportDefault* node = stmt.as<SExportDefault>();
        print_indent();
        print_space_before_identifier();
        add_source_mapping(stmt.loc);
        write("export default ");
        if (node->is_expr()) {
            // Remembers where the expression starts, since `function` or `class` directly after
            // `export default` is parsed as a declaration.
            export_default_start_ = writer_.written;
            // One assignment expression is allowed here, so a sequence needs parentheses, as in
            // `export default (a, b)`.
            print_expr(node->expr, Level::comma, 0);
            print_semicolon_after_statement();
            return;
        }
        // Printed here and not through the function statement path, which insists on a name. A
        // declaration takes no semicolon, so a newline ends it.
        if (node->stmt.is(StmtTag::s_function)) {
            const FunctionDef& func = node->stmt.as<SFunction>()->func;
            print_space_before_identifier();
            if (func.flags & FunctionDef::is_async)
                write("async ");
            write("function");
            // The star already separates the keyword from the name, so the space may be dropped
            // when minifying; without a star it is required.
            if (func.flags & FunctionDef::is_generator) {
                write_byte('*');
                print_space();
            } else {
                write_byte(' ');
            }
            if (!func.name.ref.is_null())
                print_symbol(func.name.ref);
            print_params_and_body(func);
            print_newline();
            return;
        }
        if (node->stmt.is(StmtTag::s_class)) {
            const ClassDef& class_def = node->stmt.as<SClass>()->class_def;
            print_space_before_identifier();
            if (class_def.class_name.ref.is_null()) {
                write("class");
            } else {
                write("class ");
                print_symbol(class_def.class_name.ref);
            }
            print_class_body(class_def);
            print_newline();
            return;
        }
        panic_with_message("Internal error: unexpected export default stmt data");
    }
    default: unexpected_stmt(stmt.tag);
    }
}

// Returns an error with a size of 0, or no error with the number of bytes written. On failure the
// writer may already hold partial output, and finish is not called on it.
JsonPrintResult print_json(PrintWriter& writer, Expr expr, const logger::Source& source, const JsonPrintOptions& options)
{
    // Joined ropes of this call live in a scratch heap that goes away with it.
    std::unique_ptr<mi_heap_t, void (*)(mi_heap_t*)> heap(mi_heap_new(), mi_heap_destroy);
    SymbolMap symbols(1);
    // The renamer points to the symbol map and the source, and the printer uses the renamer in
    // turn, so these locals must be declared in this order and stay alive until printing is done.
    NoOpRenamer renamer { &symbols, &source };
    PrintOptions print_options;
    print_options.json = true;
    print_options.indent_width = options.indent_width;
    print_options.indent_level = options.indent_level;
    print_options.indent_character = options.indent_character == 0 ? 0 : ' ';
    print_options.minify_whitespace = options.minify_whitespace;
    print_options.emit_dce_annotations = true;
    Printer printer(writer, print_options, Renamer::of(renamer), &symbols);
    printer.set_allocator(heap.get());
    printer.print_expr(expr, Level::lowest, 0);
    // Checked before the writer's errors, because an overflow cuts the output short even when
    // every write succeeded.
    if (printer.stack_overflow())
        return {AnyError::from_name("StackOverflow"), 0};
    if (writer.error2 || writer.error)
        return {writer.error2 ? writer.error2 : writer.error, 0};
    writer.finish();
    // A negative count is turned into 0 before the cast, which would otherwise make it a huge
    // unsigned size.
    return {0, writer.written < 0 ? 0 : size_t(writer.written)};
}

} // namespace kiv::printer
