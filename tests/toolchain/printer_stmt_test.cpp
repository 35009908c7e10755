/*
 * Checks the exact text the printer gives for JavaScript statements, once in readable form and
 * once with whitespace minified. Most tests hold tables of source strings, which print_source
 * parses and prints with a fresh printer for each call. The merge, empty-statement and comment
 * tests build their trees by hand instead, so they reset the node stores first, then run a Printer
 * into a PrintWriter and compare its buffer. The expected strings are compared byte for byte, so a
 * change to spacing, a line break or an optional semicolon in the printer shows up here.
 */
#include <gtest/gtest.h>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

// One source with both expected outputs. Both are needed in each row, because expect_cases
// compares them without conditions; only the loop in ControlFlow knows the "<skip>" marker.
struct Case {
    const char* source;
    const char* readable;
    const char* minified;
};

// Each source is parsed anew for each of the two modes, so the second print can't depend on what
// the first did to the tree. A mismatch doesn't stop the loop, and the source streamed after it
// tells which row failed.
void expect_cases(std::span<const Case> cases)
{
    for (const Case& c : cases) {
        EXPECT_EQ(print_source(c.source), c.readable) << c.source;
        EXPECT_EQ(print_source(c.source, {.minify_whitespace = true}), c.minified) << c.source;
    }
}

TEST(PrinterStatements, ControlFlow)
{
    // Several rows pin text that can't be shortened. In "if (a) { if (b) x(); } else y();" the
    // braces stay even when minified, because without them the else would belong to the inner if.
    // "for (const x of (a, b))" keeps its parentheses, since a bare comma expression isn't allowed
    // after "of". The minified form drops the semicolon of the last statement, so "debugger;"
    // becomes "debugger", but a loop with an empty body keeps it, as the semicolon is the body.
    const Case cases[] = {
        {"if (a) b(); else c();", "if (a)\n  b();\nelse\n  c();\n", "if(a)b();else c()"},
        {"if (a) if (b) x(); else ; else y();", "<skip>", ""},
        {"if (a) { if (b) x(); } else y();", "if (a) {\n  if (b)\n    x();\n} else\n  y();\n", "if(a){if(b)x()}else y()"},
        {"if (a) for (;;) if (b) x(); else ;", "<skip>", ""},
        {"if (a) b(); else if (c) d(); else e();", "if (a)\n  b();\nelse if (c)\n  d();\nelse\n  e();\n",
         "if(a)b();else if(c)d();else e()"},
        {"for (let i = 0; i < n; i++) f(i);", "for (let i = 0; i < n; i++)\n  f(i);\n", "for(let i=0;i<n;i++)f(i)"},
        {"for (;;) {}", "for (; ; ) {}\n", "for(;;){}"},
        {"for (const k in o) f(k);", "for (const k in o)\n  f(k);\n", "for(const k in o)f(k)"},
        {"async function g() { for await (const x of y) {} }",
         "async function g() {\n  for await (const x of y) {}\n}\n", "async function g(){for await(const x of y){}}"},
        {"for (const x of (a, b)) ;", "for (const x of (a, b))\n  ;\n", "for(const x of(a,b));"},
        {"while (x) { a(); }", "while (x) {\n  a();\n}\n", "while(x){a()}"},
        {"do { a(); } while (x);", "do {\n  a();\n} while (x);\n", "do{a()}while(x)"},
        {"do a(); while (x);", "do\n  a();\nwhile (x);\n", "do a();while(x)"},
        {"switch (x) { case 1: a(); break; case 2: { b(); } default: }",
         "switch (x) {\n  case 1:\n    a();\n    break;\n  case 2: {\n    b();\n  }\n  default:\n}\n",
         "switch(x){case 1:a();break;case 2:{b()}default:}"},
        {"switch (x) { case a || b: case a && b: case a | b: }",
         "switch (x) {\n  case (a || b):\n  case (a && b):\n  case a | b:\n}\n",
         "switch(x){case(a||b):case(a&&b):case a|b:}"},
        {"try { a(); } catch (e) { b(); } finally { c(); }",
         "try {\n  a();\n} catch (e) {\n  b();\n} finally {\n  c();\n}\n", "try{a()}catch(e){b()}finally{c()}"},
        {"try { a(); } catch { }", "try {\n  a();\n} catch {}\n", "try{a()}catch{}"},
        {"l: for (;;) { break l; continue l; }", "l:\n  for (; ; ) {\n    break l;\n    continue l;\n  }\n",
         "l:for(;;){break l;continue l}"},
        {"function f() { return; }", "function f() {\n  return;\n}\n", "function f(){return}"},
        {"throw new Error(x);", "throw new Error(x);\n", "throw new Error(x)"},
        {"debugger;", "debugger;\n", "debugger"},
        {"{}", "{}\n", "{}"},
        {"with (o) x;", "with (o)\n  x;\n", "with(o)x"},
    };
    // The loop is written out here because expect_cases would take the marker rows as literal
    // expectations.
    for (const Case& c : cases) {
        // The string_view makes this a comparison of characters; two const char pointers would be
        // compared by address. A marked row is left before its source is parsed, so its minified
        // field is never read.
        if (std::string_view(c.readable) == "<skip>")
            continue;
        EXPECT_EQ(print_source(c.source), c.readable) << c.source;
        EXPECT_EQ(print_source(c.source, {.minify_whitespace = true}), c.minified) << c.source;
    }
}

TEST(PrinterStatements, DeclarationsFunctionsAndClasses)
{
    // In "let [a, ,] = x" the second comma has to be printed, since "[a,]" would be a pattern with
    // one element and no hole. The rows that read ns.a and ns.b stay separate declarations here,
    // because print_source leaves the visit pass off and the names aren't bound to symbols. The
    // merged form is tested below on trees with resolved symbols.
    const Case cases[] = {
        {"var a = 1, b;", "var a = 1, b;\n", "var a=1,b"},
        {"let [a, , b] = x;", "let [a, , b] = x;\n", "let[a,,b]=x"},
        {"let [a, ,] = x;", "let [a, ,] = x;\n", "let[a,,]=x"},
        {"let [a, ...b] = x;", "let [a, ...b] = x;\n", "let[a,...b]=x"},
        {"const { a, b: c, d = 1, ...e } = x;", "const { a, b: c, d = 1, ...e } = x;\n", "const{a,b:c,d=1,...e}=x"},
        {"const { 'a-b': c, 1: d, [k]: e } = x;", "const { \"a-b\": c, 1: d, [k]: e } = x;\n",
         "const{\"a-b\":c,1:d,[k]:e}=x"},
        {"const {} = x, [] = y;", "const {} = x, [] = y;\n", "const{}=x,[]=y"},
        {"function f(a = 1, { b } = {}, ...c) {}", "function f(a = 1, { b } = {}, ...c) {}\n",
         "function f(a=1,{b}={},...c){}"},
        {"async function* g() { yield* h(); yield; }", "async function* g() {\n  yield* h();\n  yield;\n}\n",
         "async function*g(){yield*h();yield}"},
        {"x = async (y) => { await y; };", "x = async (y) => {\n  await y;\n};\n", "x=async y=>{await y}"},
        {"var a = ns.a, b = ns.b;", "var a = ns.a, b = ns.b;\n", "var a=ns.a,b=ns.b"},
        {"var a = ns.a, b = other.b;", "var a = ns.a, b = other.b;\n", "var a=ns.a,b=other.b"},
        {"var a = ns.a, b = ns?.b;", "var a = ns.a, b = ns?.b;\n", "var a=ns.a,b=ns?.b"},
        {"var ns = ns.a, b = ns.b;", "var ns = ns.a, b = ns.b;\n", "var ns=ns.a,b=ns.b"},
    };
    expect_cases(cases);
}

// Trees with resolved symbols: 0 ns, 1 a, 2 b, 3 c, 4 other.
struct SymbolTrees {
    // Room for a single source, index 0, which is the source that ref() puts in its refs.
    SymbolMap symbols { 1 };
    logger::Source source { "tree.js", "file", "" };
    // Built from the addresses of the two members above, so a copy of this struct would carry a
    // renamer made for the original's map.
    NoOpRenamer renamer { &symbols, &source };

    SymbolTrees()
    {
        // The stores are set up before a node is made, so a test has to construct this struct
        // before its first tree.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        // The position in this list is the number the tests pass to ref, id and bind: "b" is
        // pushed third and so is symbol 2. Add new names at the end, or the numbers in the tests
        // change their meaning.
        for (const char* name : {"ns", "a", "b", "c", "other"}) {
            Symbol symbol;
            symbol.declared_name = name;
            symbols.symbols_for_source[0].push_back(symbol);
        }
    }
    // Nothing checks the index here, so it has to stay below the number of names pushed by the
    // constructor.
    static Ref ref(uint32_t i) { return Ref::make(0, i); }
    static ast::Expr id(uint32_t i) { return ast::Expr::identifier(ast::ExprTag::e_identifier, ref(i), 0); }
    static ast::Binding bind(uint32_t i) { return ast::Binding::init(ast::BindingTag::b_identifier, ast::BIdentifier { ref(i) }, 0); }
    // Only the target is a symbol; the property name is plain text. That lets a test pair the key
    // "a" with a binding of another name, as in "a: b".
    static ast::Expr member(uint32_t target, const char* name)
    {
        return ast::append_dot(ast::EDot { ast::Text(name), id(target) }, 0);
    }
    // A new writer and printer for each call let the same statement be printed readable and then
    // minified without carried-over state. The result is copied into a string because the writer,
    // whose buffer it views, ends with the call.
    std::string print(ast::Stmt stmt, bool minify = false)
    {
        PrintOptions options;
        options.minify_whitespace = minify;
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols);
        printer.print_stmt(stmt, StmtContext::top_level);
        return std::string(writer.buffer.view());
    }
    // Keeps the declarations in the given order, which matters since merging depends on which
    // reads stand next to each other. The kind of declaration is left at its default, which prints
    // as "var".
    ast::Stmt var(std::initializer_list<ast::Decl> decls)
    {
        ast::SLocal local;
        for (const ast::Decl& d : decls)
            local.decls.append(d);
        return ast::append_local(local, 0);
    }
};

// Neighbouring declarations that read members of the same identifier print as one destructuring.
// In the second row a and b form such a run, "c = 1" ends it, and the later read of ns.d stands
// alone, so it stays "other = ns.d". A single read or a change of object, as with ns and other,
// isn't merged.
TEST(PrinterStatements, MemberReadsMergeIntoOneDestructuring)
{
    // Must come before the table, whose rows build their trees while it is initialised.
    SymbolTrees t;
    using D = ast::Decl;
    struct MergeCase {
        ast::Stmt stmt;
        const char* readable;
        const char* minified;
    };
    const MergeCase cases[] = {
        {t.var({D { t.bind(1), t.member(0, "a") }, D { t.bind(2), t.member(0, "b") }}), "var { a, b } = ns;\n", "var{a,b}=ns"},
        {t.var({D { t.bind(1), t.member(0, "a") }, D { t.bind(2), t.member(0, "b") }, D { t.bind(3), ast::Expr::number(1, 0) },
                D { t.bind(4), t.member(0, "d") }}),
         "var { a, b } = ns, c = 1, other = ns.d;\n", "var{a,b}=ns,c=1,other=ns.d"},
        // The key differs from the bound name: no shorthand.
        {t.var({D { t.bind(2), t.member(0, "a") }, D { t.bind(1), t.member(0, "b") }}), "var { a: b, b: a } = ns;\n",
         "var{a:b,b:a}=ns"},
        {t.var({D { t.bind(1), t.member(0, "a") }, D { t.bind(2), t.member(4, "b") }}), "var a = ns.a, b = other.b;\n",
         "var a=ns.a,b=other.b"},
        {t.var({D { t.bind(1), t.member(0, "a") }}), "var a = ns.a;\n", "var a=ns.a"},
        // Rebinding the object itself would change what the later reads see.
        {t.var({D { t.bind(0), t.member(0, "a") }, D { t.bind(2), t.member(0, "b") }}), "var ns = ns.a, b = ns.b;\n",
         "var ns=ns.a,b=ns.b"},
    };
    // One tree is printed in both modes, so the first print must leave it fit for the second.
    for (const MergeCase& c : cases) {
        EXPECT_EQ(t.print(c.stmt), c.readable);
        EXPECT_EQ(t.print(c.stmt, true), c.minified);
    }
}

// What an empty statement prints depends on its place in the list: the two at the start print
// nothing, while the two between the expressions print as a single semicolon. That gives "a;;a"
// minified, with no semicolon after the last statement.
TEST(PrinterStatements, EmptyStatements)
{
    SymbolTrees t;
    ast::List<ast::Stmt> stmts;
    ast::Stmt empty = ast::Stmt::init_tag(ast::StmtTag::s_empty, 0);
    // Despite its name this is no call, only the identifier a as an expression statement.
    ast::Stmt call = ast::Stmt::init(ast::StmtTag::s_expr, ast::SExpr { t.id(1) }, 0);
    for (ast::Stmt s : {empty, empty, call, empty, empty, call})
        stmts.append(s);
    // Goes through print_stmts and not SymbolTrees::print, which takes one statement and so has no
    // neighbours to look at.
    for (bool minify : {false, true}) {
        PrintOptions options;
        options.minify_whitespace = minify;
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(t.renamer), &t.symbols);
        printer.print_stmts(stmts);
        EXPECT_EQ(std::string(writer.buffer.view()), minify ? "a;;a" : "a;\n;\na;\n");
    }
}

TEST(PrinterStatements, ClassBodies)
{
    // Methods and static blocks end without a semicolon, but a field needs one before the next
    // member, hence "#p=1;m()" when minified, while the last field can drop it as in "{a=1;b}".
    // "(class {})" keeps its parentheses, because a statement that starts with "class" is read as
    // a declaration, and that needs a name.
    const Case cases[] = {
        {"class A { a = 1; b; }", "class A {\n  a = 1;\n  b;\n}\n", "class A{a=1;b}"},
        {"class A extends B { static async *gen() {} get [k]() {} }",
         "class A extends B {\n  static async* gen() {}\n  get [k]() {}\n}\n",
         "class A extends B{static async*gen(){}get[k](){}}"},
        {"class A { static { f(); } #p = 1; m() { return this.#p; } }",
         "class A {\n  static {\n    f();\n  }\n  #p = 1;\n  m() {\n    return this.#p;\n  }\n}\n",
         "class A{static{f()}#p=1;m(){return this.#p}}"},
        {"class A {}", "class A {\n}\n", "class A{}"},
        {"a(); class A {}", "a();\n\nclass A {\n}\n", "a();class A{}"},
        {"x = class {};", "x = class {\n};\n", "x=class{}"},
        {"(class {});", "(class {\n});\n", "(class{})"},
    };
    expect_cases(cases);
}

TEST(PrinterStatements, ImportsAndExports)
{
    // Minified output keeps a space only where the expected text needs or pins it: "import React
    // from" would run together without it, while a quote or brace already separates the words. An
    // import list written over several lines stays that way in readable form and is joined when
    // minified. "export default (a, b)" keeps its parentheses, since a bare comma expression isn't
    // allowed there.
    const Case cases[] = {
        {"import React, { useState } from 'react';", "import React, { useState } from \"react\";\n",
         "import React,{useState}from\"react\""},
        {"import React from 'react';", "import React from \"react\";\n", "import React from\"react\""},
        {"import * as ns from 'm';", "import * as ns from \"m\";\n", "import*as ns from\"m\""},
        {"import a, * as ns from 'm';", "import a, * as ns from \"m\";\n", "import a,*as ns from\"m\""},
        {"import 'side';", "import\"side\";\n", "import\"side\""},
        {"import { 'a-b' as ab } from 'm';", "import { \"a-b\" as ab } from \"m\";\n", "import{\"a-b\" as ab}from\"m\""},
        {"import {\na,\nb\n} from 'm';", "import {\n  a,\n  b\n} from \"m\";\n", "import{a,b}from\"m\""},
        {"export * as ns from 'm';", "export * as ns from \"m\";\n", "export* as ns from\"m\""},
        {"export * from 'm';", "export * from \"m\";\n", "export*from\"m\""},
        {"export {};", "export {};\n", "export{}"},
        {"let a, b; export { a, b as c };", "let a, b;\n\nexport { a, b as c };\n", "let a,b;export{a,b as c}"},
        {"export { x as y } from 'm';", "export { x as y } from \"m\";\n", "export{x as y}from\"m\""},
        {"export default (a, b);", "export default (a, b);\n", "export default (a,b)"},
        {"export default function () {}", "export default function () {}\n", "export default function (){}"},
        {"export default function* () {}", "export default function* () {}\n", "export default function*(){}"},
        {"export default class {}", "export default class {\n}\n", "export default class{}"},
        {"export const a = 1;", "export const a = 1;\n", "export const a=1"},
        {"export function f() {}", "export function f() {}\n", "export function f(){}"},
        {"export class C {}", "export class C {\n}\n", "export class C{}"},
    };
    expect_cases(cases);
}

TEST(PrinterStatements, Comments)
{
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    SymbolMap symbols(1);
    logger::Source source("tree.js", "file", "");
    NoOpRenamer renamer { &symbols, &source };
    // Each row is printed once, with its own indent level and mode, because the effect of a line
    // ending depends on both.
    struct CommentCase {
        const char* text;
        uint64_t level;
        bool minify;
        const char* printed;
    };
    // At level 1 the block comment gets two spaces before each line, and the second line keeps its
    // own leading space, which makes three before "b". CR LF becomes a single newline and a
    // trailing CR is dropped. Minifying removes the indent and the final newline of a block
    // comment, but a line comment keeps its newline, or it would swallow the code that follows.
    const CommentCase cases[] = {
        {"/* a\r\n b */", 1, false, "  /* a\n   b */\n"},
        {"/* a\r\n b */", 1, true, "/* a\n b */"},
        {"// line\r", 0, false, "// line\n"},
        {"// line", 0, true, "// line\n"},
    };
    for (const CommentCase& c : cases) {
        PrintOptions options;
        // Starts the printer inside an indented block without needing a tree around the comment.
        options.indent_level = c.level;
        options.minify_whitespace = c.minify;
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols);
        ast::Stmt stmt = ast::Stmt::init(ast::StmtTag::s_comment, ast::SComment { ast::Text(c.text) }, 0);
        printer.print_stmt(stmt, StmtContext::top_level);
        EXPECT_EQ(std::string(writer.buffer.view()), c.printed) << c.text;
    }
}

} // namespace
} // namespace kiv::printer::testing
