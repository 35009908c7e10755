// The parse pass on small inputs: inputs that must parse, known-bad inputs with their messages and
// offsets, automatic semicolon insertion, and the TypeScript and JSX forms.

#include <gtest/gtest.h>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

using testing::parse_text;

// One accepted input. The tests compare only the number of top-level statements, not the tree, so
// a row shows that the text parses and splits where expected, but not that the nodes are right.
struct GoodCase {
    const char* text;
    ast::Loader loader;
    // Compared with the length of the parsed statement list, which can be shorter than the source
    // suggests. Type aliases, interfaces, declare forms and type-only imports or exports leave
    // nothing behind: the row with a type alias and an interface expects 0, and the row with two
    // enums, a namespace and a declare module expects 3.
    size_t statements; // top-level statements in the result
};

// Several rows are the accepted half of a pair whose refused half is in the known-bad table. A
// function declaration may be the body of an if but not of a while; --x may be the base of ** but
// -x may not; get followed by a line break and * is a field and a generator, while get *x on one
// line is an error. A change to one half should be checked against the other.
TEST(ParserSyntax, ValidInputsParse)
{
    // The count is often the real check, because it shows where statements were split. In the row
    // starting with a = b and ++c on the next line, ++ opens a new statement, but (f) and [i]
    // continue the lines before them, giving a = b, ++c, d = e(f) and g = h[i], so 4. In the row
    // with var async, the last async stands before a line break and is a plain name, so the
    // function after it is a separate statement, again giving 4.
    const GoodCase cases[] = {
        { "", ast::Loader::js, 0 },
        { "a = b + c * d", ast::Loader::js, 1 },
        { "var a = 1, b = [1, , 2], {c, d: [e = 3], ...f} = g;", ast::Loader::js, 1 },
        { "for (const [k, v] of m) {} for (var i = 0; i < n; i++) ; for (k in o) break;", ast::Loader::js, 3 },
        { "label: for (;;) { continue label; }", ast::Loader::js, 1 },
        { "async function* f() { for await (const x of y) yield* x; await z; }", ast::Loader::js, 1 },
        { "const f = async (a, {b} = {}, ...c) => a + b; const g = x => ({x}); const h = async x => x;", ast::Loader::js, 3 },
        { "class A extends B { #x = 1; static #y; get z() { return this.#x; } set z(v) {} static { this.q = 1; } constructor() { super(); } static async *gen() {} }", ast::Loader::js, 1 },
        { "import a, {b as c, default as d} from 'm'; import * as ns from 'n'; import 'side'; export {a, c as e}; export * from 'x'; export * as y from 'y'; export default function () {}", ast::Loader::js, 7 },
        { "x = `a${b}c${`d${e}`}`; tag`\\unicode and \\u{`;", ast::Loader::js, 2 },
        { "a?.b?.[c]?.(d); new.target; import.meta.url; import('x', {with: {type: 'json'}})", ast::Loader::js, 4 },
        { "x = /re[/]g/gi.test(s) ? a : b; y = a / b / c;", ast::Loader::js, 2 },
        { "({a, b} = c); [a, b] = [b, a]; ({...rest} = o);", ast::Loader::js, 3 },
        { "switch (x) { case 1: let y = 2; break; default: }", ast::Loader::js, 1 },
        { "try { a() } catch { b() } finally { c() } try {} catch ({message}) {}", ast::Loader::js, 2 },
        { "var async = 1; async(); async\nfunction f() {}", ast::Loader::js, 4 },
        { "let x: number = 1; function f<T extends object = {}>(a?: T, ...b: Array<string>): a is T { return true }", ast::Loader::ts, 2 },
        { "type A<T> = T extends (infer U)[] ? U : never; interface I extends J { (x: number): string; [k: string]: any; m?(): void }", ast::Loader::ts, 0 },
        { "enum E { A, B = 2, 'c' = 3 } const enum F { X } namespace N.M { export const x = 1 } declare module 'm' { export const y: number }", ast::Loader::ts, 3 },
        { "const a = <T,>(x: T): T => x; f<string>(1); const b = c as unknown as D; d!.e; const s = {} satisfies S;", ast::Loader::ts, 5 },
        { "class C<T> implements I { private readonly x: T; constructor(public y: number, protected z?: string) {} abstract m(): void; declare d: number; override o() {} }", ast::Loader::ts, 1 },
        { "import type { A } from 'a'; import { type B, C } from 'b'; export type { D }; import E = require('e'); import F = E.G; export = F;", ast::Loader::ts, 4 },
        { "@dec class A { @prop() x = 1; @m method(@p arg) {} }", ast::Loader::ts, 1 },
        { "const x = <div className=\"a\" {...p} key={1}>text {y} <b/> &amp; <></></div>;", ast::Loader::jsx, 1 },
        { "const x = <Foo.Bar<string> a={<i/>} b>{/* comment */}</Foo.Bar>; const f = <T,>(x: T) => x;", ast::Loader::tsx, 2 },
        { "let a = b ? (c) : d; let e = f ? (g): h => i : j;", ast::Loader::ts, 2 },
        { "'use strict'; \"use asm\"; 'abc'; x = 1", ast::Loader::js, 2 }, // the directive abc and x = 1
        { "`use strict`; with (a) {}", ast::Loader::js, 2 },               // a template is no directive
        { "x; 'use strict'; with (a) {}", ast::Loader::js, 3 },
        { "(a || b) ?? c; a ?? (b && c); a ? b : c ? d : e", ast::Loader::js, 3 },
        { "x = { get: 1, set: 2, async: 3, static: 4, get g() { return 1 }, set s(v) {}, async() {}, async *gen() {} };", ast::Loader::js, 1 },
        { "x = { async, get, 'a': 1, 1: 2, [k]: 3, ...s, if: 4, new() {} };", ast::Loader::js, 1 },
        { "class A { get; set; static; async; 'constructor'() {} static async *[Symbol.iterator]() {} }", ast::Loader::js, 1 },
        { "class A { static *g() {} static\n*h() {} static *[k]() {} static *#p() {} }", ast::Loader::js, 1 },
        { "class A { private static *g() {} public *h() {} protected static async *k() {} }", ast::Loader::ts, 1 },
        { "a = b\n++c; d = e\n(f); g = h\n[i]", ast::Loader::js, 4 },
        { "async function f() { (await x) ** 2; } new (f())(); x = new (f())().y;", ast::Loader::js, 3 },
        { "for (x = a ? b in c : d;;);", ast::Loader::js, 1 },
        { "if (a) function f() {} else function g() {}", ast::Loader::js, 1 },
        { "l: function f() {}", ast::Loader::js, 1 },
        { "let\nx = 1; if (a) let\n{}", ast::Loader::js, 3 },
        { "function f() { yield(1); yield\n1 }", ast::Loader::js, 1 },
        { "x = (a: number, b?: string = 'x'): void => {}", ast::Loader::ts, 1 },
        { "class A { static constructor() {} 'constructor'() {} ['constructor']() {} get() {} }", ast::Loader::js, 1 },
        { "declare const a: number; for (const x of y);", ast::Loader::ts, 1 },
        { "#!/usr/bin/env node\nx", ast::Loader::js, 1 },
        { "a\n++b", ast::Loader::js, 2 },
        { "function f() { return\n1 }", ast::Loader::js, 1 },
        // Keywords written with escapes are names where any IdentifierName may stand.
        { "x = { bre\\u0061k: 1, c\\u0061se() {}, get \\u0069f() {}, def\\u{61}ult: 2 }; o.\\u0069f = o?.th\\u0069s;"
          " ({ \\u0065xtends: y } = z); var { n\\u0065w: w } = z;",
          ast::Loader::js, 4 },
        { "class C { whil\\u0065() {} st\\u0061tic = 1; static \\u0064efault() {} }", ast::Loader::js, 1 },
        { "import { \\u0064efault as d } from 'm'; export { d as n\\u0065w };", ast::Loader::js, 2 },
        // A field named get or set, then a generator on the next line.
        { "class A { get\n*g() {} set\n*h(x) {} static\n*k() {} }", ast::Loader::js, 1 },
        { "for (using of of [0, 1]); --x ** 2; x++ ** 2;", ast::Loader::js, 3 }, // `of [0, 1]`: an index
    };
    for (const GoodCase& c : cases) {
        // The loader comes from the row because the same characters can be valid in one language
        // and not in another: type annotations need ts or tsx, and elements need jsx or tsx.
        auto parsed = testing::parse_unvisited(c.text, c.loader);
        // This must be an ASSERT, since the statement count below dereferences the result. The
        // price is that the first row that fails to parse ends the whole test, and the rows after
        // it are not run.
        ASSERT_TRUE(parsed->result.has_value()) << c.text << "\n" << parsed->first_error();
        // A result alone is not taken as success: a row also fails if the parse produced a tree
        // but logged an error along the way.
        EXPECT_EQ(parsed->log.errors, 0u) << c.text;
        EXPECT_EQ(parsed->result->stmts.len, c.statements) << c.text;
    }
}

// One refused input with the first error it must produce. Later errors from the same input are not
// compared, so a text with several mistakes is pinned only by the one reported first.
struct BadCase {
    const char* text;
    ast::Loader loader;
    // Compared as a whole, not as a substring, so rewording a parser message, even by one
    // character, means updating the rows that quote it.
    const char* message;
    int32_t offset;
};

// The offset pins which token is blamed, and that differs between similar errors. For a getter
// with an argument it is the argument (9 in "({ get x(a) {} })"), for a setter with none it is the
// opening parenthesis (8), and for a setter with two it is the second argument (14). A repeated
// let blames the second name, not the first.
TEST(ParserSyntax, KnownBadInputsReportTheirErrors)
{
    // Some rows fail only because of what comes later in the text. "x = (a: number);" is refused
    // at the colon since no arrow follows the parentheses, while typed parameters before an arrow
    // are accepted in the valid table. "({a = 1});" is refused for the same kind of reason: the
    // default is legal only if the braces turn out to be a pattern.
    const BadCase cases[] = {
        { "let x; let x;", ast::Loader::js, "\"x\" has already been declared", 11 },
        { "class A { get *x() {} }", ast::Loader::js, "Unexpected *", 14 },
        { "a: { break b; }", ast::Loader::js, "There is no containing label named \"b\"", 11 },
        { "a: { function f() { break a; } }", ast::Loader::js, "There is no containing label named \"a\"", 26 },
        { "const x;", ast::Loader::js, "The constant \"x\" must be initialized", 6 },
        { "x = (1, 2,);", ast::Loader::js, "Unexpected \",\" after expression", 9 },
        { "({a = 1});", ast::Loader::js, "Unexpected \"=\"", 4 },
        { "a +", ast::Loader::js, "Unexpected end of file", 3 },
        { "if (a) {", ast::Loader::js, "Expected \"}\" but found end of file", 8 },
        { "throw\nx", ast::Loader::js, "Unexpected newline after \"throw\"", 5 },
        { "x => {}\n()", ast::Loader::js, "Expected \"=>\" but found end of file", 10 },
        { "a ?? b || c", ast::Loader::js, "Unexpected ||", 7 },
        { "a || b ?? c", ast::Loader::js, "Unexpected ??", 7 },
        { "a && b ?? c", ast::Loader::js, "Unexpected ??", 7 },
        { "a ?? b && c", ast::Loader::js, "Unexpected &&", 7 },
        { "-x ** 2", ast::Loader::js, "Unexpected **", 3 },
        { "x = (...a);", ast::Loader::js, "Unexpected \"...\"", 5 },
        { "f = (...a = 1) => a;", ast::Loader::js, "A rest argument cannot have a default initializer", 10 },
        { "f = (([a])) => 0;", ast::Loader::js, "Unexpected parentheses in binding pattern", 5 },
        { "f = ({ get x() {} }) => 0;", ast::Loader::js, "Unexpected getter in binding pattern", 11 },
        { "f = ({ m() {} }) => 0;", ast::Loader::js, "Unexpected method in binding pattern", 7 },
        { "f = (a + b) => 0;", ast::Loader::js, "Invalid binding pattern", 5 },
        { "f = ([...a,]) => 0;", ast::Loader::js, "Unexpected trailing comma after rest element", 10 },
        { "f = (...a, b) => a;", ast::Loader::js, "Unexpected \",\" after rest pattern", 9 },
        { "x = (a: number);", ast::Loader::ts, "Unexpected \":\"", 6 },
        { "function f() { yield 1 }", ast::Loader::js, "Cannot use \"yield\" outside a generator function", 15 },
        { "function* f() { a + yield b }", ast::Loader::js, "Cannot use a \"yield\" here without parentheses", 20 },
        { "function f() { await g() }", ast::Loader::js, "\"await\" can only be used inside an \"async\" function", 21 },
        { "function f() { super.x }", ast::Loader::js, "Unexpected \"super\"", 15 },
        { "class A { m() { super() } }", ast::Loader::js, "Unexpected \"super\"", 16 },
        { "class A { #p; m() { delete this.#p } }", ast::Loader::js, "Deleting the private name \"#p\" is forbidden", 27 },
        { "if (a) const b = 1;", ast::Loader::js, "Cannot use a declaration in a single-statement context", 7 },
        { "while (a) function f() {}", ast::Loader::js, "Cannot use a declaration in a single-statement context", 10 },
        { "if (a) async function f() {}", ast::Loader::js, "Cannot use a declaration in a single-statement context", 7 },
        { "for (;;) class A {}", ast::Loader::js, "Cannot use a declaration in a single-statement context", 9 },
        { "class A { static { return } }", ast::Loader::js, "A return statement cannot be used here", 19 },
        { "x = a?.b`t`", ast::Loader::js, "Template literals cannot have an optional chain as a tag", 8 },
        { "const a = 1, b;", ast::Loader::js, "The constant \"b\" must be initialized", 13 },
        { "const [c];", ast::Loader::js, "This constant must be initialized", 6 },
        { "using x;", ast::Loader::js, "The declaration \"x\" must be initialized", 6 },
        { "(async function await() {})", ast::Loader::js, "An async function cannot be named \"await\"", 16 },
        { "(function* yield() {})", ast::Loader::js, "An generator function expression cannot be named \"yield\"", 11 },
        { "class A { constructor = 1 }", ast::Loader::js, "Invalid field name", 10 },
        { "class A { static prototype() {} }", ast::Loader::js, "Invalid static method name \"prototype\"", 17 },
        { "class A { get constructor() {} }", ast::Loader::js, "Class constructor cannot be a getter", 14 },
        { "({ get x(a) {} })", ast::Loader::js, "Getter x must have zero arguments", 9 },
        { "({ set x() {} })", ast::Loader::js, "Setter x must have exactly 1 argument (there are 0)", 8 },
        { "({ set [k](a, b) {} })", ast::Loader::js, "Setter property must have exactly 1 argument (there are 2)", 14 },
        { "function f(...a, b) {}", ast::Loader::js, "Expected \")\" but found \",\"", 15 },
        { "class A { constructor(public {a}) {} }", ast::Loader::ts, "Expected identifier but found \"{\"", 29 },
        { "async function f() { ({ await }) }", ast::Loader::js, "Cannot use \"await\" here", 24 },
        { "x = ({ #x: 1 });", ast::Loader::js, "Expected identifier but found \"#x\"", 7 },
        { "class A { accessor x = 1 }", ast::Loader::js, "Expected \";\" but found \"x\"", 19 },
        { "x = 1 y = 2", ast::Loader::js, "Expected \";\" but found \"y\"", 6 },
        { "'use strict'; with (a) {}", ast::Loader::js, "With statements cannot be used in strict mode", 14 },
        { "import x from 'y'; var yield;", ast::Loader::js, "\"yield\" is a reserved word and cannot be used in strict mode", 23 },
        { "function f() { import x from 'y' }", ast::Loader::js, "Unexpected x", 22 },
        { "import {x} from './a.txt' with { type: 'text' };", ast::Loader::js, "This loader type only supports the \"default\" import", 8 },
        { "import {other} from './db.sqlite' with { type: 'sqlite' };", ast::Loader::js, "sqlite imports only support the \"default\" or \"db\" imports", 8 },
        { "class A { m() { let package = 1; } }", ast::Loader::js, "\"package\" is a reserved word and cannot be used in strict mode", 20 },
        { "x = <div></span>;", ast::Loader::jsx, "Expected closing JSX tag to match opening tag \"\\<div\\>\"", 11 },
        { "x = <a.b-c/>;", ast::Loader::jsx, "Unexpected \"-\"", 8 },
        { "x = <a {f()}/>;", ast::Loader::jsx, "Invalid JSX prop shorthand, must be identifier, dot or string", 8 },
        { "x = <a></a", ast::Loader::jsx, "Expected \">\" but found end of file", 10 },
        { "export {a}; export {a};", ast::Loader::js, "Multiple exports with the same name \"a\"", 20 },
        { "a\n=> b", ast::Loader::js, "Unexpected newline before \"=>\"", 2 },
        { "for (let x = 1 of y) {}", ast::Loader::js, "for-of loop variables cannot have an initializer", 13 },
        { "for (let x = 1 in y) {}", ast::Loader::js, "for-in loop variables cannot have an initializer", 13 },
        { "for (var [x] = 1 in y) {}", ast::Loader::js, "for-in loop variables cannot have an initializer", 15 },
        { "for (let a, b of c) {}", ast::Loader::js, "for-of loops must have a single declaration", 9 },
        { "for (var a, b in c) {}", ast::Loader::js, "for-in loops must have a single declaration", 9 },
        { "switch (a) { default: default: }", ast::Loader::js, "Multiple default clauses are not allowed", 22 },
        // Escaped keywords stay refused as keywords and as bindings.
        { "bre\\u0061k;", ast::Loader::js, "Keywords cannot contain escape sequences", 0 },
        { "\\u0069f (a) {}", ast::Loader::js, "Keywords cannot contain escape sequences", 0 },
        { "var bre\\u0061k;", ast::Loader::js, "Expected identifier but found \"bre\\u0061k\"", 4 },
        { "({ bre\\u0061k });", ast::Loader::js, "Expected \"(\" but found \"}\"", 14 },
        { "({ g\\u0065t x() {} });", ast::Loader::js, "Expected \"}\" but found \"x\"", 12 },
        { "class C { st\\u0061tic m() {} }", ast::Loader::js, "Expected \";\" but found \"m\"", 22 },
        { "import { n\\u0065w } from 'm';", ast::Loader::js, "Expected \"as\" but found \"}\"", 18 },
    };
    // All three checks are EXPECTs, so one wrong row does not hide the rest, and a row that fails
    // shows its message and offset together.
    for (const BadCase& c : cases) {
        auto parsed = parse_text(c.text, c.loader);
        EXPECT_FALSE(parsed->result.has_value()) << c.text;
        EXPECT_EQ(parsed->first_error(), c.message) << c.text;
        EXPECT_EQ(parsed->first_error_offset(), c.offset) << c.text;
    }
}

// Automatic semicolon insertion: where a line break ends a statement and where it does not.
TEST(ParserSyntax, SemicolonInsertion)
{
    // The statements field is read only when ok is true; refused rows carry 0 as a filler.
    struct AsiCase {
        const char* text;
        bool ok;
        size_t statements;
    };
    // A line break ends a statement only if the next token cannot continue it. The function
    // assigned to a is therefore called by the parenthesis on the next line, making the two lines
    // one statement. The exception is ++, which may not follow its operand across a break, so the
    // row gives a and ++b. A closing brace also ends a statement, which is why "{ a } b" needs no
    // semicolon and counts as 2.
    const AsiCase cases[] = {
        { "a\nb", true, 2 },
        { "a = b\n(c)", true, 1 },          // a call: no semicolon is inserted before "("
        { "a = b\n[c]", true, 1 },          // an index
        { "a\n++\nb", true, 2 },            // ++ binds to the following line
        { "return\n", false, 0 },           // a top-level return parses but is flagged later
        { "x\n`t`", true, 1 },              // a tagged template
        { "let x = 1 let y = 2", false, 0 }, // same line: no insertion
        { "do x; while (y) z", true, 2 },   // the semicolon after do-while is optional
        { "if (a) b\nelse c", true, 1 },
        { "a = 1\n/b/g.exec(c)", true, 1 }, // a division, not a regular expression
        { "var a = function () {}\n(function () {})()", true, 1 },
        { "x\n?.y", true, 1 },
        { "{ a } b", true, 2 },
        { "a\n:b", true, 1 },              // a label across a line break
        { "a b", false, 0 },
    };
    for (const AsiCase& c : cases) {
        auto parsed = parse_text(c.text);
        // This row is judged here and not by its ok value, which is false although a result is
        // expected. The comparison is by content, so the literal must stay identical to the one in
        // the table; if only one of them is edited, the row falls through to the check below and
        // fails.
        if (std::string_view(c.text) == "return\n") {
            // The parse pass accepts it; the file is then a CommonJS wrapper candidate.
            EXPECT_TRUE(parsed->result.has_value()) << c.text;
            continue;
        }
        EXPECT_EQ(parsed->result.has_value(), c.ok) << c.text << "\n" << parsed->first_error();
        // The check above does not stop the test, so the result is tested again before it is
        // dereferenced.
        if (c.ok && parsed->result)
            EXPECT_EQ(parsed->result->stmts.len, c.statements) << c.text;
    }
}

// The warning is for a return whose value was probably meant to be on the next line. It needs both
// a return ended by a line break and a following expression: a written semicolon shows intent, and
// a let declaration could never have been the returned value, so those two rows expect 0.
TEST(ParserSyntax, ReturnCutOffBySemicolonInsertionWarns)
{
    struct Case {
        const char* text;
        uint32_t warnings;
    };
    const Case cases[] = {
        { "function f() { return\nf() }", 1 },
        { "function f() { return;\nf() }", 0 },
        { "function f() { return\nlet x = 1 }", 0 },
    };
    for (const Case& c : cases) {
        auto parsed = parse_text(c.text);
        ASSERT_TRUE(parsed->result) << c.text;
        EXPECT_EQ(parsed->log.warnings, c.warnings) << c.text;
    }
    auto warned = parse_text("function f() { return\nf() }");
    // Reads the first log entry directly, so the warning has to be the first message logged for
    // this source, which is the same as in the first row above.
    EXPECT_EQ(warned->log.messages[0].data.text(), "The following expression is not returned because of an automatically-inserted semicolon");
    // Offset 21 is the line break just after return, which occupies 15 to 20. The warning points
    // to where the semicolon was inserted, not to the call at 22.
    EXPECT_EQ(warned->log.messages[0].data.location()->offset, 21);
    // An interface produces no code, so it must not hide the call behind it: the warning still
    // comes when f() is the first real statement after the return.
    auto ts = parse_text("function f() { return\ninterface I {}\nf() }", ast::Loader::ts, "a.ts");
    EXPECT_EQ(ts->log.warnings, 1u);
}

TEST(ParserSyntax, DeepNestingIsAnErrorNotACrash)
{
    // No parenthesis is ever closed, so a parser that got through the text would complain about
    // the end of the file instead. Matching the exact message below shows that the depth limit
    // stopped it first. The constructor needs round brackets, as braces would treat the two values
    // as a list of characters.
    std::string text(200000, '(');
    auto parsed = parse_text(text);
    EXPECT_FALSE(parsed->result.has_value());
    EXPECT_EQ(parsed->first_error(), "Maximum call stack size exceeded");
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserSyntax, SingleLineFlagsAndNameReferences)
{
    struct Case {
        const char* text;
        bool single_line;
    };
    // A break after the opening bracket, after a comma or before the closing bracket is enough to
    // clear the flag, and each place has its own row. Every entry names Case because the element
    // type of the list cannot be deduced from bare nested braces.
    for (const Case& c : { Case { "x = [a, b];", true }, Case { "x = [\na, b];", false }, Case { "x = [a,\nb];", false },
                           Case { "x = [a, b\n];", false }, Case { "x = {a, b};", true }, Case { "x = {a,\nb};", false } }) {
        auto parsed = testing::parse_unvisited(c.text);
        ASSERT_TRUE(parsed->result) << c.text;
        // Steps from the first statement to the right side of its assignment, which is stored as a
        // binary expression. A new row must therefore keep the form x = literal, with an array or
        // object literal: what is not an array is read as an object on the next line.
        const ast::Expr value = parsed->result->stmts[0].as<ast::SExpr>()->value.as<ast::EBinary>()->right;
        const bool single = value.is(ast::ExprTag::e_array) ? value.as<ast::EArray>()->is_single_line
                                                             : value.as<ast::EObject>()->is_single_line;
        EXPECT_EQ(single, c.single_line) << c.text;
    }
    // Binding patterns are separate nodes from array literals and carry their own flag, so the
    // same rule is checked again on a declaration.
    auto pattern = testing::parse_unvisited("let [a,\nb] = c;");
    ASSERT_TRUE(pattern->result);
    EXPECT_FALSE(pattern->result->stmts[0].as<ast::SLocal>()->decls[0].binding.as<ast::BArray>()->is_single_line);

    // A plain name refers to the source text; a name written with an escape is an allocated name.
    auto names = testing::parse_unvisited("x; \\u0079;");
    ASSERT_TRUE(names->result) << names->first_error();
    EXPECT_EQ(names->result->stmts[0].as<ast::SExpr>()->value.ref().tag(), Ref::Tag::source_contents_slice);
    // The escape decodes to y, a letter that appears nowhere in this source, so no slice of the
    // text could stand for the name.
    EXPECT_EQ(names->result->stmts[1].as<ast::SExpr>()->value.ref().tag(), Ref::Tag::allocated_name);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// A pure annotation marks the call or new that its expression starts with, suffixes included.
TEST(ParserSyntax, PureAnnotationsMarkTheCallTheyPrecede)
{
    auto parsed = testing::parse_unvisited("x = /* @__PURE__ */ f(); y = /*#__PURE__*/ new A(); z = /* @__PURE__ */ a().b() + c(); w = g();");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    // Returns the right side of the assignment in statement i. It captures parsed by reference and
    // checks neither the index nor the node kind, so it depends on the ASSERT above and on the
    // source staying four plain assignments.
    auto value = [&](size_t i) { return parsed->result->stmts[i].as<ast::SExpr>()->value.as<ast::EBinary>()->right; };
    EXPECT_TRUE(value(0).as<ast::ECall>()->is_pure);
    EXPECT_TRUE(value(1).as<ast::ENew>()->is_pure);
    // The annotation reaches over the whole chain a().b() but stops at the +, so of the two
    // operands only the left one is marked. The node tested on the left is the outer call, the one
    // to b.
    const ast::EBinary* sum = value(2).as<ast::EBinary>();
    EXPECT_TRUE(sum->left.as<ast::ECall>()->is_pure);   // a().b()
    EXPECT_FALSE(sum->right.as<ast::ECall>()->is_pure); // c()
    // No annotation precedes g(), so this also shows that the mark from an earlier statement does
    // not carry over.
    EXPECT_FALSE(value(3).as<ast::ECall>()->is_pure);

    ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
    // Has to be set before the options are moved into the parse call. The source is the first
    // assignment from above, so the option is what turns the expected flag from true to false.
    options.ignore_dce_annotations = true;
    auto ignored = testing::parse_with_options("x = /* @__PURE__ */ f();", std::move(options), "input.js", false);
    ASSERT_TRUE(ignored->result);
    EXPECT_FALSE(ignored->result->stmts[0].as<ast::SExpr>()->value.as<ast::EBinary>()->right.as<ast::ECall>()->is_pure);
}

} // namespace
} // namespace kiv::parser
