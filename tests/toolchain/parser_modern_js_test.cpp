// The parse pass on the language as of ES2025, the forms only sloppy scripts may use (rejected once a
// file is a module), and TypeScript syntax met in a JavaScript file.

#include <gtest/gtest.h>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

struct Flavour {
    ast::Loader loader = ast::Loader::js;
    bool top_level_await = false;
    bool standard_decorators = false;
    uint8_t module_type = 0; // 2: known to be an ES module (.mjs, "type": "module")
};
constexpr Flavour js {};
constexpr Flavour module_js { ast::Loader::js, true, false };
constexpr Flavour known_module_js { ast::Loader::js, true, false, 2 };
constexpr Flavour decorated_js { ast::Loader::js, false, true };
constexpr Flavour ts { ast::Loader::ts, false, false };

std::unique_ptr<testing::ParsedText> parse_as(std::string text, Flavour flavour, bool visit = true)
{
    ParserOptions options = ParserOptions::init(JSXPragma {}, flavour.loader);
    options.features.top_level_await = flavour.top_level_await;
    options.features.standard_decorators = flavour.standard_decorators;
    options.module_type = flavour.module_type;
    const char* path = flavour.loader == ast::Loader::ts ? "input.ts" : "input.js";
    return testing::parse_with_options(std::move(text), std::move(options), path, visit);
}

TEST(ParserModernJs, FeaturesThroughEs2025Parse)
{
    struct Case {
        const char* what;
        const char* text;
        Flavour flavour;
    };
    const Case cases[] = {
        { "private and static members, static blocks",
          "class A { #x = 1; static #y = 2; static s = 3; #m() { return #x in this; } static { A.s++; }"
          " get #g() { return 1 } static async *#h() {} }",
          js },
        { "using declarations", "{ using a = f(), b = g(); } for (using x of y) {}", js },
        { "await using declarations",
          "async function f() { await using b = g(); for (await using x of y) {} for await (using z of w) {} }", js },
        { "using and await using as names", "using\nx = 1; var using; using[0]; async function f() { await using; }", js },
        { "standard decorators and auto-accessors",
          "@a @b.c @(d) @e() class A { @f accessor x = 1; @g m() {} @h static #p = 1; static accessor #q; }",
          decorated_js },
        { "experimental decorators",
          "@a class A { constructor(@inject() x) {} @m() p: string; @n() static q() {} }", ts },
        { "optional chaining", "a?.b; a?.[0]; a?.(); a?.b.c(); a?.b(); delete a?.b; new (a?.b)(); x = a\n?.5:1", js },
        { "numeric separators", "1_000; 0b1010_0001; 0o7_7; 0xFF_FF; 1_0.0_1e1_0; 1_0n; .0_1", js },
        { "regular expression flags d and v, modifiers, duplicate named groups",
          "/a/d; /[\\p{L}--[a-z]]/v; /x/dgimsuy; /(?i:a)b/; /(?<y>a)|(?<y>b)/", js },
        { "import attributes",
          "import a from './a.json' with { type: 'json' }; export * from './b.json' with { type: 'json' };"
          " import('./c.json', { with: { type: 'json' } })",
          js },
        { "top-level await", "await x; for await (const y of z) {} export const w = await import('./w.js');", module_js },
        { "labelled statements",
          "outer: for (;;) { inner: for (;;) { continue outer; break inner; } } block: { break block; } a: b: c;", js },
        { "logical assignment and exponent", "a ||= b; a &&= c; a ??= d; a **= 2; a = (-b) ** 2;", js },
        { "string module export names", "var a; export { a as \"b-c\" }; import { \"a-b\" as ab } from 'x';", js },
        { "hashbang, optional catch binding, import.meta, BigInt",
          "#!/usr/bin/env kiv\ntry {} catch {} x = import.meta.url; y = 10n ** 64n;", js },
    };
    for (const Case& c : cases) {
        auto parsed = parse_as(c.text, c.flavour);
        ASSERT_TRUE(parsed->result.has_value()) << c.what << ": " << parsed->first_error();
        EXPECT_EQ(parsed->log.errors, 0u) << c.what;
    }
}

TEST(ParserModernJs, UsingKindsAndTopLevelAwaitAreRecorded)
{
    auto parsed = parse_as("using a = f(); await using b = g(); for (await using c of d) {}", module_js, false);
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    const ParseResult& r = *parsed->result;
    ASSERT_EQ(r.stmts.len, 3u);
    EXPECT_EQ(r.stmts[0].as<ast::SLocal>()->kind, ast::LocalKind::using_);
    EXPECT_EQ(r.stmts[1].as<ast::SLocal>()->kind, ast::LocalKind::await_using);
    const ast::SForOf* loop = r.stmts[2].as<ast::SForOf>();
    EXPECT_FALSE(loop->is_await);
    EXPECT_EQ(loop->init.as<ast::SLocal>()->kind, ast::LocalKind::await_using);
    // The first top-level await is the file's: it makes the file a strict module.
    EXPECT_EQ(r.top_level_await_keyword.start, 15);
    EXPECT_EQ(r.top_level_await_keyword.length, 5);
}

struct BadCase {
    const char* text;
    Flavour flavour;
    const char* message;
    int32_t offset;
};

void expect_first_error(const BadCase& c)
{
    auto parsed = parse_as(c.text, c.flavour);
    EXPECT_FALSE(parsed->result.has_value()) << c.text;
    EXPECT_EQ(parsed->first_error(), c.message) << c.text;
    EXPECT_EQ(parsed->first_error_offset(), c.offset) << c.text;
}

TEST(ParserModernJs, KnownBadModernForms)
{
    const BadCase cases[] = {
        { "class A { #x; #x; }", js, "\"#x\" has already been declared", 14 },
        { "class A { m() { this.#y } }", js, "Private name \"#y\" must be declared in an enclosing class", 21 },
        { "/a/gg", js, "Duplicate flag \"g\" in regular expression", 5 },
        { "/a/x", js, "Invalid flag \"x\" in regular expression", 4 },
        { "1__0", js, "Syntax Error", 0 },
        { "x = 1_", js, "Syntax Error", 4 },
        { "0_1", js, "Syntax Error", 0 },
        { "1_e1", js, "Syntax Error", 0 },
        { "using x;", js, "The declaration \"x\" must be initialized", 6 },
        { "function f() { await using x = y }", js, "\"await\" can only be used inside an \"async\" function", 21 },
        { "a?.b = 1", js, "Invalid assignment target", 0 },
        { "new a?.b()", js, "Invalid optional chain from new expression", 5 },
        { "new a.b?.()", js, "Invalid optional chain from new expression", 7 },
        { "x = `\\01`", js, "Legacy octal escape sequences cannot be used in template literals", 4 },
        { "x = `a${b}\\7`", js, "Legacy octal escape sequences cannot be used in template literals", 9 },
        { "@a class A {}", js, "Expected \"class\" but found \"@\"", 0 },
        { "class A { accessor x = 1 }", js, "Expected \";\" but found \"x\"", 19 },
    };
    for (const BadCase& c : cases)
        expect_first_error(c);
    // A tagged template may hold any escape: its cooked text is undefined.
    EXPECT_TRUE(parse_as("x = tag`\\01 \\8`", js)->result);
}

TEST(ParserModernJs, SloppyOnlyFormsAreRejectedInModules)
{
    struct Case {
        const char* text;
        Flavour flavour;
        const char* message;
        int32_t offset;
        const char* note; // empty: none
    };
    const char* const because_of_export = "This file is implicitly in strict mode because of the \"export\" keyword here";
    const char* const because_of_import = "This file is implicitly in strict mode because of the \"import\" keyword here";
    const Case cases[] = {
        { "import x from 'y'; with (a) {}", js, "With statements cannot be used in strict mode", 19, "" },
        { "with (a) {} export {}", js, "With statements cannot be used in strict mode", 0, because_of_export },
        { "function f(o) { with (o) {} } export default f", js, "With statements cannot be used in strict mode", 16,
          because_of_export },
        { "export const a = 010;", js, "Legacy octal literals cannot be used in strict mode", 17, because_of_export },
        { "010; export {}", js, "Legacy octal literals cannot be used in strict mode", 0, because_of_export },
        { "const o = { 010: 1 }; export { o }", js, "Legacy octal literals cannot be used in strict mode", 12,
          because_of_export },
        { "export const s = '\\01';", js, "Legacy octal escape sequences cannot be used in strict mode", 17,
          because_of_export },
        { "export const s = \"\\8\";", js, "Legacy octal escape sequences cannot be used in strict mode", 17,
          because_of_export },
        { "'\\01'; import 'x'", js, "Legacy octal escape sequences cannot be used in strict mode", 0, because_of_import },
        { "await 1; 010;", module_js, "Legacy octal literals cannot be used in strict mode", 9,
          "This file is implicitly in strict mode because of the \"await\" keyword here" },
        { "'use strict'; 010", js, "Legacy octal literals cannot be used in strict mode", 14, "" },
        { "'use strict'; '\\07'", js, "Legacy octal escape sequences cannot be used in strict mode", 14, "" },
        { "function f() { 'use strict'; 010 }", js, "Legacy octal literals cannot be used in strict mode", 29, "" },
        { "class A { m() { return 010 } }", js, "Legacy octal literals cannot be used in strict mode", 23, "" },
    };
    for (const Case& c : cases) {
        auto parsed = parse_as(c.text, c.flavour);
        EXPECT_FALSE(parsed->result.has_value()) << c.text;
        ASSERT_FALSE(parsed->log.messages.empty()) << c.text;
        const logger::Msg& first = parsed->log.messages[0];
        EXPECT_EQ(first.data.text(), c.message) << c.text;
        ASSERT_TRUE(first.data.location()) << c.text;
        EXPECT_EQ(first.data.location()->offset, uint32_t(c.offset)) << c.text;
        if (*c.note) {
            ASSERT_EQ(first.notes.size(), 1u) << c.text;
            EXPECT_EQ(first.notes[0].text(), c.note) << c.text;
        } else {
            EXPECT_TRUE(first.notes.empty()) << c.text;
        }
    }

    // The same forms in a sloppy script are fine ("\0" and "08" in strict code too).
    for (const char* text : { "with (a) {}", "x = 010 + 0718", "x = '\\01\\8'", "x = { 010: 1, '\\07': 2 }",
                              "function f() { with (o) { return 07 } }", "'use strict'; x = '\\0' + 08" }) {
        auto parsed = parse_as(text, js);
        EXPECT_TRUE(parsed->result.has_value()) << text << ": " << parsed->first_error();
    }
}

// A file not known to be a module may be a script, where "await" is a name: at its top level
// "await" is the operator only where its operand follows, and a name elsewhere unless the file
// proves to be a module.
TEST(ParserModernJs, TopLevelAwaitOrAName)
{
    struct Case {
        const char* text;
        bool awaits; // the file has top-level await
    };
    const Case good[] = {
        { "var await; await = 1; f(await); g(await instanceof F, await ? 1 : 2);", false },
        { "await: for (;;) break await;", false },
        { "aw\\u0061it: 1; var x = aw\\u0061it;", false },
        { "class await {} new await instanceof await;", false },
        { "var C = class await {}; x = { await };", false },
        // A declaration makes the file a script: later calls of the name are calls.
        { "function await() {} await(1); await [0];", false },
        { "const await = 'a'; import(await);", false },
        { "await x; await (y); await [z]; await -1; await\nw; for await (const v of u);", true },
        { "export const w = await import('./w.js');", true },
    };
    for (const Case& c : good) {
        auto parsed = parse_as(c.text, module_js, false);
        ASSERT_TRUE(parsed->result.has_value()) << c.text << ": " << parsed->first_error();
        EXPECT_EQ(parsed->result->top_level_await_keyword.length > 0, c.awaits) << c.text;
    }
    const char* const as_name = "Cannot use \"await\" as an identifier here";
    const BadCase bad[] = {
        { "await x; f(await);", module_js, as_name, 11 },
        { "f(await); await x;", module_js, as_name, 2 },
        { "var await; export {};", module_js, as_name, 4 },
        { "import 'x'; var await;", module_js, as_name, 16 },
        { "var await;", known_module_js, as_name, 4 },
        { "class await {}", known_module_js, "Cannot use \"await\" as a class name", 6 },
        { "aw\\u0061it: 1;", known_module_js, "The keyword \"await\" cannot be escaped", 0 },
        { "function f() { await g() }", module_js, "\"await\" can only be used inside an \"async\" function", 21 },
    };
    for (const BadCase& c : bad)
        expect_first_error(c);
}

// TypeScript syntax in a .js file fails with the ordinary syntax errors at the first TypeScript token.
TEST(ParserModernJs, TypeScriptSyntaxInJavaScriptFails)
{
    const BadCase cases[] = {
        { "let x: number = 1;", js, "Expected \";\" but found \":\"", 5 },
        { "interface I {}", js, "Expected \";\" but found \"I\"", 10 },
        { "type T = number;", js, "Expected \";\" but found \"T\"", 5 },
        { "enum E { A }", js, "Unexpected enum", 0 },
        { "const enum E { A }", js, "Expected identifier but found \"enum\"", 6 },
        { "x as T", js, "Expected \";\" but found \"as\"", 2 },
        { "x satisfies T", js, "Expected \";\" but found \"satisfies\"", 2 },
        { "let x = 1 as const;", js, "Expected \";\" but found \"as\"", 10 },
        { "abstract class A {}", js, "Expected \";\" but found \"class\"", 9 },
        { "class A { private x = 1 }", js, "Expected \";\" but found \"x\"", 18 },
        { "class A { constructor(public x) {} }", js, "\"public\" is a reserved word and cannot be used in strict mode", 22 },
        { "declare const x;", js, "Expected \";\" but found \"const\"", 8 },
        { "import type X from 'x';", js, "Expected \"from\" but found \"X\"", 12 },
        { "export type { X };", js, "Unexpected type", 7 },
        { "import x = require('x');", js, "Expected \"from\" but found \"=\"", 9 },
        { "export = x;", js, "Unexpected =", 7 },
        { "function f(a?: number) {}", js, "Expected \")\" but found \"?\"", 12 },
        { "function f<T>(a) {}", js, "Expected \"(\" but found \"<\"", 10 },
        { "function f(): void {}", js, "Expected \"{\" but found \":\"", 12 },
        { "function f(this: Window) {}", js, "Expected identifier but found \"this\"", 11 },
        { "a!.b", js, "Expected \";\" but found \"!\"", 1 },
        { "class A implements B {}", js, "Expected \"{\" but found \"implements\"", 8 },
        { "class A { x!: number }", js, "Expected \";\" but found \"!\"", 11 },
        { "class A { declare x }", js, "Expected \";\" but found \"x\"", 18 },
        { "namespace N {}", js, "Expected \";\" but found \"N\"", 10 },
        { "x = <T,>(y) => y", js, "Unexpected <", 4 },
        { "let x!: number;", js, "Expected \";\" but found \"!\"", 5 },
    };
    for (const BadCase& c : cases)
        expect_first_error(c);
    // The same inputs are TypeScript in a .ts file.
    for (const BadCase& c : cases) {
        auto parsed = parse_as(c.text, ts);
        EXPECT_TRUE(parsed->result.has_value()) << c.text << ": " << parsed->first_error();
    }
    // Read as JavaScript, "f<T>(x)" is two comparisons.
    EXPECT_TRUE(parse_as("f<T>(x)", js)->result);
}

// Every recursive parser tests the remaining stack: deep nesting of any form is an error, not a crash.
TEST(ParserModernJs, DeepNestingOfEveryFormIsAnError)
{
    struct Case {
        const char* what;
        const char* prefix;
        const char* open;
        const char* close;
        const char* suffix;
        Flavour flavour;
    };
    const Case cases[] = {
        { "arrays", "", "[", "]", "", js },
        { "objects", "x = ", "{a:", "}", "", js },
        { "blocks", "", "{", "}", "", js },
        { "if statements", "", "if (a) ", "", "", js },
        { "functions", "", "function f() {", "}", "", js },
        { "arrow functions", "", "() => ", "", "", js },
        { "unary operators", "", "!", "", "", js },
        { "assignments", "", "a = ", "", "", js },
        { "conditionals", "", "a ? b : ", "", "", js },
        { "templates", "", "`${", "}`", "", js },
        { "calls", "", "f(", ")", "", js },
        { "classes", "", "(class { m() { return ", "} })", "", js },
        { "array patterns", "let ", "[", "]", " = x", js },
        { "object patterns", "let ", "{a:", "}", " = x", js },
        { "type arguments", "let x: ", "Array<", ">", "", ts },
        { "tuple types", "type T = ", "[", "]", "", ts },
        { "function types", "type T = ", "() => ", "", "", ts },
        { "namespaces", "", "namespace A {", "}", "", ts },
        { "JSX elements", "x = ", "<a>", "</a>", "", { ast::Loader::jsx } },
    };
    for (const Case& c : cases) {
        std::string text = c.prefix;
        const int depth = 100000;
        for (int i = 0; i < depth; ++i)
            text += c.open;
        text += "x";
        for (int i = 0; i < depth; ++i)
            text += c.close;
        text += c.suffix;
        auto parsed = parse_as(std::move(text), c.flavour);
        EXPECT_FALSE(parsed->result.has_value()) << c.what;
        EXPECT_EQ(parsed->first_error(), "Maximum call stack size exceeded") << c.what;
    }
}

} // namespace
} // namespace kiv::parser
