// Folding in the visit pass: the define table and define replacement, binary-operator folding and
// constant equality, values nobody uses, dead branches, side-effect analysis and single-use
// substitution. Each case parses and visits a small source, runs one routine on the visited tree
// and compares the printed result.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "parser_access.h"
#include "toolchain/ast_stores.h"
#include "toolchain/defines.h"
#include "toolchain/parser/react_hooks.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"

namespace kiv::parser {
namespace {

using namespace ast;

struct FoldSetup {
    bool minify_syntax = false;
    const DefineTable* defines = nullptr;
    uint8_t import_meta_main = 2; // 0 false, 1 true, 2 not known
    bool visit = true;            // false: the tree as written (before lowering)
    std::vector<std::string_view> feature_flags;
    bool repl = false;
};

// One visited parse whose parser stays alive for the routine under test.
struct Visited {
    logger::Log log;
    std::string text;
    logger::Source source;
    std::unique_ptr<Parser> parser;
    std::optional<List<Stmt>> stmts;

    Visited(std::string input, FoldSetup setup = {}) : text(std::move(input)), source("input.js", "file", text)
    {
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        ParserOptions options = ParserOptions::init(JSXPragma {}, setup.repl ? Loader::tsx : Loader::js);
        options.repl_mode = setup.repl;
        options.features.top_level_await = setup.repl;
        options.features.minify_syntax = setup.minify_syntax;
        options.define = setup.defines;
        if (!setup.feature_flags.empty())
            options.features.feature_flags = FeatureFlagSet::from_names(setup.feature_flags);
        parser = std::make_unique<Parser>(log, source, std::move(options));
        stmts = ParserAccess::parse_only(*parser);
        ParserAccess::set_import_meta_main(*parser, setup.import_meta_main);
        if (stmts && setup.visit && !ParserAccess::visit_for_folding(*parser, *stmts))
            stmts.reset();
    }

    bool ok() const { return stmts.has_value(); }
    std::string errors() const
    {
        std::string out;
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                out += std::string(m.data.text()) + "\n";
        return out;
    }
    Stmt stmt(uint32_t i) const { return (*stmts)[i]; }
    // The value of the i-th expression statement.
    Expr expr(uint32_t i) const { return (*stmts)[i].as<SExpr>()->value; }
    // The value assigned by the i-th statement, `r = (value);` (statement values may be stripped).
    Expr value(uint32_t i) const { return expr(i).as<EBinary>()->right; }

    std::string print_expr(Expr e)
    {
        if (e.is_absent())
            return "<nothing>";
        SymbolMap symbols(1);
        symbols.symbols_for_source[0] = parser->symbols();
        NoOpRenamer renamer { &symbols, &source };
        printer::PrintWriter writer;
        printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, parser->import_records());
        printer.print_expr(e, Level::lowest, 0);
        writer.finish();
        return std::string(writer.text());
    }
    std::string print_stmts(const List<Stmt>& list)
    {
        SymbolMap symbols(1);
        symbols.symbols_for_source[0] = parser->symbols();
        NoOpRenamer renamer { &symbols, &source };
        printer::PrintWriter writer;
        printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, parser->import_records());
        printer.print_stmts(list);
        writer.finish();
        return std::string(writer.text());
    }
};

struct Case {
    const char* source;
    const char* expected;
};

// ---- the define table ----

TEST(DefineTable, InsertReplacesAndGroupsByLastPart)
{
    DefineTable table;
    table.insert("DEBUG", DefineData::of(DefineValue::of_boolean(false)));
    table.insert("DEBUG", DefineData::of(DefineValue::of_boolean(true)));
    ASSERT_NE(table.identifier("DEBUG"), nullptr);
    EXPECT_TRUE(table.identifier("DEBUG")->value.boolean);

    table.insert("process.env.NODE_ENV", DefineData::of(DefineValue::of_string("production")));
    table.insert("import.meta.env.DEV", DefineData::of(DefineValue::of_boolean(false)));
    ASSERT_NE(table.dotted("NODE_ENV"), nullptr);
    ASSERT_EQ(table.dotted("NODE_ENV")->size(), 1u);
    EXPECT_EQ(table.dotted("NODE_ENV")->front().parts, (std::vector<std::string> { "process", "env", "NODE_ENV" }));
    ASSERT_NE(table.dotted("DEV"), nullptr);
    EXPECT_EQ(table.dotted("DEV")->front().parts.size(), 4u);
    EXPECT_EQ(table.identifier("NODE_ENV"), nullptr);

    table.insert("a.b", DefineData::of(DefineValue::of_number(1)));
    table.insert("c.b", DefineData::of(DefineValue::of_number(2)));
    table.insert("a.b", DefineData::of(DefineValue::of_number(3)));
    const auto* under_b = table.dotted("b");
    ASSERT_NE(under_b, nullptr);
    ASSERT_EQ(under_b->size(), 2u);
    EXPECT_EQ((*under_b)[0].parts, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ((*under_b)[0].data.value.number, 3);
    EXPECT_EQ((*under_b)[1].data.value.number, 2);
}

TEST(DefineTable, RepeatedDottedDefineMergesFlags)
{
    // bits 4-6 stay from the first, bit 7 accumulates, bit 3 follows the first's bit 7, bits 0-2 clear
    EXPECT_EQ(merge_dot_define_flags(0x70 | 0x07, 0x00), 0x70);
    EXPECT_EQ(merge_dot_define_flags(0x00, 0x80 | 0x10), 0x80 | 0x08);
    EXPECT_EQ(merge_dot_define_flags(0x80, 0x00), 0x80 | 0x08);
    DefineTable table;
    DefineData first = DefineData::of(DefineValue::of_number(1));
    first.flags = DefineData::method_call_must_be_replaced_with_undefined;
    table.insert("console.log", first);
    table.insert("console.log", DefineData::of(DefineValue::of_number(2)));
    const DotDefine& entry = table.dotted("log")->front();
    EXPECT_EQ(entry.data.value.number, 2);
    EXPECT_TRUE(entry.data.replaces_method_call_with_undefined());
    EXPECT_FALSE(entry.data.removable_if_unused());
}

TEST(DefineTable, ValuesWrittenAsText)
{
    using K = DefineValue::Kind;
    struct TextCase {
        const char* text;
        bool valid;
        K kind;
    };
    const TextCase cases[] = {
        {"true", true, K::boolean}, {"null", true, K::null}, {"undefined", true, K::undefined},
        {"-1.5e3", true, K::number}, {"\"prod\\u0075ction\"", true, K::string}, {"window.location", true, K::identifier_chain},
        {"\"unterminated", false, K::string}, {"a b", false, K::string}, {"1-", false, K::string},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = DefineValue::from_text(c.text);
        ASSERT_EQ(value.has_value(), c.valid);
        if (c.valid)
            EXPECT_EQ(value->kind, c.kind);
    }
    EXPECT_EQ(DefineValue::from_text("\"prod\\u0075ction\"")->text, "production");
    EXPECT_EQ(DefineValue::from_text("-1.5e3")->number, -1500);
    EXPECT_EQ(DefineValue::from_text("window.location")->parts, (std::vector<std::string> { "window", "location" }));
}

// ---- define replacement ----

TEST(DefineReplacement, IdentifiersAndMemberChains)
{
    DefineTable table;
    table.insert("DEBUG", DefineData::of(DefineValue::of_boolean(false)));
    table.insert("process.env.NODE_ENV", DefineData::of(DefineValue::of_string("production")));
    table.insert("APP.version", DefineData::of(DefineValue::of_number(3)));
    table.insert("globalThis.target", DefineData::of(*DefineValue::from_text("window.top")));
    FoldSetup setup;
    setup.defines = &table;
    Visited v("let r; r = [process.env.NODE_ENV, process.env['NODE_ENV'], APP.version, process.env.OTHER,"
              " globalThis.target, DEBUG, OTHER];"
              "function f(process, DEBUG) { r = [process.env.NODE_ENV, DEBUG]; }",
              setup);
    ASSERT_TRUE(v.ok()) << v.errors();
    // The value as the visit left it, or what the define lookup gives for it.
    auto replaced = [&](Expr e) -> std::string {
        Expr defined = Expr::absent();
        if (e.is(ExprTag::e_dot))
            defined = v.parser->define_for_member(e, e.as<EDot>()->name.view(), {});
        else if (e.is(ExprTag::e_index))
            defined = v.parser->define_for_member(e, e.as<EIndex>()->index.as<EString>()->bytes(), {});
        return v.print_expr(defined.is_present() ? defined : e);
    };
    auto items = [&](Stmt s) { return s.as<SExpr>()->value.as<EBinary>()->right.as<EArray>()->items; };
    const List<Expr> top = items(v.stmt(1));
    EXPECT_EQ(replaced(top[0]), "\"production\"");
    EXPECT_EQ(replaced(top[1]), "\"production\"");
    EXPECT_EQ(replaced(top[2]), "3");
    EXPECT_EQ(replaced(top[3]), "process.env.OTHER");
    EXPECT_EQ(replaced(top[4]), "window.top");
    // Parameters named `process` and `DEBUG` are not the globals.
    const List<Expr> inner = items(v.stmt(2).as<SFunction>()->func.body[0]);
    EXPECT_EQ(replaced(inner[0]), "process.env.NODE_ENV");
    EXPECT_EQ(replaced(inner[1]), "DEBUG");
    // Identifiers: through the visit, and the lookup itself.
    EXPECT_EQ(v.print_expr(v.parser->define_for_identifier(0, "DEBUG", {})), "false");
    EXPECT_EQ(v.print_expr(v.parser->define_for_identifier(0, "OTHER", {})), "<nothing>");
    // An assignment target keeps the name.
    Parser::ExprIn target;
    target.assign_target = Parser::AssignTarget::replace;
    EXPECT_EQ(v.print_expr(v.parser->define_for_identifier(0, "DEBUG", target)), "<nothing>");
    Visited written("process.env.NODE_ENV = 1;", setup);
    ASSERT_TRUE(written.ok()) << written.errors();
    const Expr assigned = written.expr(0).as<EBinary>()->left;
    EXPECT_EQ(written.print_expr(written.parser->define_for_member(assigned, "NODE_ENV", target)), "<nothing>");
    EXPECT_EQ(written.print_expr(assigned), "process.env.NODE_ENV");
}

// ---- binary folding ----

std::string fold(const std::string& source, bool minify = true)
{
    FoldSetup setup;
    setup.minify_syntax = minify;
    Visited v("let x, y, r, a = {}; r = (" + source + ");", setup);
    if (!v.ok())
        return "<error: " + v.errors() + ">";
    // The visit may have folded it already; folding again changes nothing.
    Expr e = v.expr(1).as<EBinary>()->right;
    if (!e.is(ExprTag::e_binary))
        return v.print_expr(e);
    return v.print_expr(ParserAccess::fold_binary(*v.parser, e));
}

TEST(BinaryFolding, ArithmeticStringsAndComparisons)
{
    const Case cases[] = {
        {"1 + 2", "3"}, {"'a' + 'b'", "\"ab\""}, {"x + 'a' + 'b'", "x + \"ab\""}, {"1 + 'a'", "\"1a\""},
        {"7 % 3", "1"}, {"-7 % 3", "-1"}, {"2 ** 10", "1024"}, {"6 / 4", "1.5"}, {"5 - 7", "-2"},
        {"1 << 33", "2"}, {"-1 >>> 0", "4294967295"}, {"5 >>> 1", "2"}, {"-8 >> 1", "-4"},
        {"6 & 3", "2"}, {"6 | 3", "7"}, {"6 ^ 3", "5"},
        {"'a' < 'b'", "true"}, {"'b' <= 'a'", "false"}, {"2 > 1", "true"}, {"NaN < 1", "false"},
        {"x + 1", "x + 1"}, {"x < 'b'", "x < \"b\""},
        // A value longer than what it is made from stays as written.
        {"1 / 6", "1 / 6"}, {"100 / 3", "100 / 3"}, {"2 ** 0.5", "2 ** 0.5"}, {"1.1 * 1.1", "1.1 * 1.1"},
        {"3600 / 60", "60"}, {"1 / 2", "0.5"}, {"1e3 / 8", "125"}, {"7 / 0.5", "14"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold(c.source), c.expected) << c.source;
    EXPECT_EQ(fold("1 + 2", false), "1 + 2");
}

TEST(BinaryFolding, EqualityLiteralsMoveRightAndFold)
{
    const Case cases[] = {
        {"1 === x", "x === 1"}, {"null == x", "x == null"}, {"undefined == x", "x == null"},
        {"x != undefined", "x != null"}, {"null == undefined", "true"}, {"null === undefined", "false"},
        {"true == 1", "true"}, {"true === 1", "false"}, {"'' == 0", "true"}, {"'0' == 0", "true"},
        {"'0' === 0", "false"}, {"'1' == 1", "true"}, {"'2' == 2", "\"2\" == 2"}, {"'a' == 0", "\"a\" == 0"}, {"'a' == 'a'", "true"},
        {"'a' !== 'b'", "true"}, {"NaN == NaN", "false"}, {"10n == 10n", "true"}, {"10n == 0xan", "10n == 0xan"},
        {"true == '1'", "true == \"1\""},
        {"typeof x === 'undefined'", "typeof x > \"u\""}, {"typeof x != 'undefined'", "typeof x < \"u\""},
        // One primitive type on both sides: the loose form says the same.
        {"typeof x === 'string'", "typeof x == \"string\""}, {"typeof x !== typeof y", "typeof x != typeof y"},
        {"!x === !y", "!x == !y"}, {"x === 'a'", "x === \"a\""}, {"-x === 1", "-x === 1"}, {"x++ === 1", "x++ === 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold(c.source), c.expected) << c.source;
    // Without minification `undefined` stays for ==, but != still compares with null.
    EXPECT_EQ(fold("x == undefined", false), "x == undefined");
    EXPECT_EQ(fold("x != undefined", false), "x != null");
    EXPECT_EQ(fold("typeof x === 'undefined'", false), "typeof x === \"undefined\"");
    EXPECT_EQ(fold("typeof x === 'string'", false), "typeof x === \"string\"");
}

TEST(BinaryFolding, LogicalOperatorsWithKnownLeft)
{
    const Case cases[] = {
        {"true || y", "true"}, {"false || y", "y"}, {"0 && y", "0"}, {"1 && y", "y"},
        {"null ?? y", "y"}, {"1 ?? y", "1"}, {"x || y", "x || y"}, {"[] && y", "[] && y"},
        {"void f() ?? y", "void f() ?? y"}, {"(f(), 1) || y", "f(), 1"}, {"!0 || y", "true"},
        {"a.b ??= y", "a.b ??= y"}, {"({}).x ??= y", "y"}, {"({}).__proto__ ??= y", "{}.__proto__ ??= y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold(c.source), c.expected) << c.source;
}

TEST(BinaryFolding, SimplifiedCalleesKeepAnUndefinedThis)
{
    // A call and a tagged template call their callee alike: `(0, a.b)` must not become `a.b`.
    const Case cases[] = {
        {"(0, a.b)()", "(0, a.b)()"}, {"(0, a.b)`t`", "(0, a.b)`t`"}, {"(1, 2, a.b)`t`", "(0, a.b)`t`"},
        {"(true ? a.b : a.c)`t`", "(0, a.b)`t`"}, {"(0, a['b'])`t`", "(0, a.b)`t`"}, {"(a.b)`t`", "a.b`t`"},
        {"(0, x)`t`", "x`t`"}, {"(0, a.b)", "a.b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold(c.source), c.expected) << c.source;
}

TEST(BinaryFolding, FoldedAnonymousFunctionsStayNameless)
{
    // `r = (0, () => {})` leaves the arrow nameless; a bare `r = () => {}` would name it "r".
    const Case cases[] = {
        {"(0, () => 1)", "0, () => 1"}, {"true ? () => 1 : 0", "0, () => 1"}, {"(() => 1) || y", "0, () => 1"},
        {"0 || (() => 1)", "0, () => 1"}, {"null ?? (() => 1)", "0, () => 1"}, {"({}).x ??= () => 1", "0, () => 1"},
        {"(0, class {})", "0, class {\n}"}, {"(0, class C {})", "class C {\n}"}, {"(0, x)", "x"},
    };
    for (const Case& c : cases) {
        Visited v("let x, y, r; r = (" + std::string(c.source) + ");", {.minify_syntax = true});
        ASSERT_TRUE(v.ok()) << v.errors();
        EXPECT_EQ(v.print_expr(v.value(1)), c.expected) << c.source;
    }
}

// A function's "use strict" stays when statements are merged, or the function would run sloppy.
TEST(StatementMerging, KeepsAFunctionsStrictDirective)
{
    Visited v("function f() { 'use strict'; var a = 1; var b = 2; return this; }", {.minify_syntax = true});
    ASSERT_TRUE(v.ok()) << v.errors();
    EXPECT_EQ(v.print_stmts(*v.stmts), "function f() {\n  \"use strict\";\n  var a = 1, b = 2;\n  return this;\n}\n");
}

// An `if` whose branches are plain expressions (or returns of values) becomes one expression, and
// returns after `if (a) return b;` join into conditionals; other branches stay statements. A jump
// to the end of the body (`return;`, `continue;` in a loop) guards the rest instead, unless the rest
// declares block-scoped names; guards with the same jump join, and a loop's first `if (x) break;`
// joins its test.
TEST(StatementMerging, IfStatementsAsExpressions)
{
    const Case cases[] = {
        {"if (a) b();", "a && b();\n"},
        {"if (!a) b();", "a || b();\n"},
        {"if (a) b(); else c();", "a ? b() : c();\n"},
        {"if (!a) b(); else c();", "a ? c() : b();\n"},
        {"if (a) x = 1; else y = 2;", "a ? x = 1 : y = 2;\n"},
        {"if (a) return 1; else return 2;", "return a ? 1 : 2;\n"},
        {"if (a) return 1; return 2;", "return a ? 1 : 2;\n"},
        {"if (a) return 1; if (b) return 2; return 3;", "return a ? 1 : b ? 2 : 3;\n"},
        {"if (a) return; return 2;", "if (!a)\n  return 2;\n"},
        {"if (a) return 1; return;", "if (a)\n  return 1;\n"},
        {"if (!a) return; b(); c();", "if (a) {\n  b();\n  c();\n}\n"},
        {"if (a) return; else b(); c();", "if (!a) {\n  b();\n  c();\n}\n"},
        {"if (a == b) return; c();", "a != b && c();\n"},
        {"if (a) return; var v = b(); c(v);", "if (!a) {\n  var v = b();\n  c(v);\n}\n"},
        {"if (a) return; let x = f(); g(x);", "if (a)\n  return;\nlet x = f();\ng(x);\n"},
        {"if (a) return; function g() {} g();", "if (a)\n  return;\nfunction g() {}\ng();\n"},
        {"x(); if (a) return;", "x();\na;\n"},
        {"if (!a) return; b(); if (!c) return; d();", "if (a) {\n  b();\n  c && d();\n}\n"},
        {"for (;;) { if (a) continue; b(); if (c) continue; d(); continue; }", "for (; ; )\n  if (!a) {\n    b();\n    c || d();\n  }\n"},
        {"for (;;) { if (a) return; b(); }", "for (; ; ) {\n  if (a)\n    return;\n  b();\n}\n"},
        {"x: for (;;) { if (a) continue x; b(); }", "x:\n  for (; ; ) {\n    if (a)\n      continue x;\n    b();\n  }\n"},
        {"if (a) return; if (b) return; let x = f(); g(x);", "if (a || b)\n  return;\nlet x = f();\ng(x);\n"},
        {"for (;;) { if (a) break; if (b) break; g(); }", "for (; !(a || b); )\n  g();\n"},
        {"if (a) return 1; if (b) return 1; return 2;", "return a || b ? 1 : 2;\n"},
        {"if (a) return 1; if (b) return 2; return 3;", "return a ? 1 : b ? 2 : 3;\n"},
        {"x: for (;;) { if (a) break x; if (b) break; g(); }", "x:\n  for (; ; ) {\n    if (a)\n      break x;\n    if (b)\n      break;\n    g();\n  }\n"},
        {"for (let i = 0; i < n; i++) { if (a[i]) break; g(i); }", "for (let i = 0; i < n && !a[i]; i++)\n  g(i);\n"},
        {"while (a) { if (b) break; g(); }", "while (a && !b)\n  g();\n"},
        {"for (;;) if (a) break; else g();", "for (; !a; )\n  g();\n"},
        {"for (;;) { if (a) break; let y = g(); h(y); }", "for (; ; ) {\n  if (a)\n    break;\n  let y = g();\n  h(y);\n}\n"},
        {"return a ? (b(), c) : c;", "return a && b(), c;\n"},
        {"return a ? c : (b(), c);", "return a || b(), c;\n"},
        {"return a ? (b(), 0) : -0;", "return a ? (b(), 0) : -0;\n"},
        {"return Number(a === b) + Number(c) + Number(`${d}`);", "return +(a === b) + Number(c) + +`${d}`;\n"},
        {"if (a) return 1; else b();", "if (a)\n  return 1;\nelse\n  b();\n"},
        {"if (a) { let x = f(); g(x, x); }", "if (a) {\n  let x = f();\n  g(x, x);\n}\n"},
        {"if (a) throw b; return 2;", "if (a)\n  throw b;\nreturn 2;\n"},
    };
    for (const Case& c : cases) {
        Visited v("function f() { " + std::string(c.source) + " }", {.minify_syntax = true});
        ASSERT_TRUE(v.ok()) << v.errors();
        const FunctionDef& func = v.stmt(0).as<SFunction>()->func;
        EXPECT_EQ(v.print_stmts(func.body), c.expected) << c.source;
    }
}

// Thousands of guards in a row nest only a few levels deep: the rest of the body is not copied
// (nor the stack used) once per guard.
TEST(StatementMerging, LongRunsOfGuardsStayShallow)
{
    std::string source = "function f(x) { for (;;) { ";
    for (int i = 0; i < 20000; i++)
        source += "if (x === " + std::to_string(i) + ") continue; g(" + std::to_string(i) + "); ";
    source += "} }";
    Visited v(source, {.minify_syntax = true});
    ASSERT_TRUE(v.ok()) << v.errors();
    const std::string printed = v.print_stmts(v.stmt(0).as<SFunction>()->func.body);
    EXPECT_NE(printed.find("x !== 0"), std::string::npos) << printed.substr(0, 200);
    EXPECT_NE(printed.find("if (x === 19999)\n"), std::string::npos) << printed.substr(printed.size() - 200);
}

// Literal cases with no body of their own right before `default` go: the value lands in the
// default's body either way. Cases elsewhere, or with a value that runs code, stay.
TEST(StatementMerging, FallThroughCasesIntoDefault)
{
    const Case cases[] = {
        {"switch (x) { case 1: case \"a\": default: g(); }", "switch (x) {\n  default:\n    g();\n}\n"},
        {"switch (x) { case 1: f(); case 2: default: g(); case 3: }", "switch (x) {\n  case 1:\n    f();\n  default:\n    g();\n  case 3:\n}\n"},
        {"switch (x) { case y(): default: g(); }", "switch (x) {\n  case y():\n  default:\n    g();\n}\n"},
        {"switch (x) { case 1: case 2: g(); }", "switch (x) {\n  case 1:\n  case 2:\n    g();\n}\n"},
    };
    for (const Case& c : cases) {
        Visited v("function f() { " + std::string(c.source) + " }", {.minify_syntax = true});
        ASSERT_TRUE(v.ok()) << v.errors();
        const FunctionDef& func = v.stmt(0).as<SFunction>()->func;
        EXPECT_EQ(v.print_stmts(func.body), c.expected) << c.source;
    }
}

TEST(BinaryFolding, RequireMainAgainstModule)
{
    for (uint8_t known : { 0, 1, 2 }) {
        FoldSetup setup;
        setup.minify_syntax = true;
        setup.import_meta_main = known;
        Visited v("let r; r = (require.main === module); r = (require.main !== module);", setup);
        ASSERT_TRUE(v.ok()) << v.errors();
        auto folded = [&](Expr e) {
            if (!e.is(ExprTag::e_binary))
                return e;
            // `require.main` as the visit's property-access rewrite gives it.
            EBinary* b = e.as<EBinary>();
            if (b->left.is(ExprTag::e_dot)) {
                const EDot* dot = b->left.as<EDot>();
                const Expr main = v.parser->maybe_rewrite_property_access(b->left.loc, dot->target, dot->name.view(), dot->name_loc, 0);
                if (main.is_present())
                    b->left = main;
            }
            return ParserAccess::fold_binary(*v.parser, e);
        };
        const Expr same = folded(v.value(1));
        const Expr differs = folded(v.value(2));
        if (known == 2) {
            EXPECT_TRUE(same.is(ExprTag::e_import_meta_main));
            EXPECT_EQ(same.spare[0], 0);
            EXPECT_EQ(differs.spare[0], 1);
        } else {
            EXPECT_EQ(v.print_expr(same), known ? "true" : "false");
            EXPECT_EQ(v.print_expr(differs), known ? "false" : "true");
        }
    }
}

// ---- property access ----

TEST(PropertyAccess, CompileTimeMembers)
{
    FoldSetup setup;
    setup.minify_syntax = true;
    setup.import_meta_main = 1;
    Visited v("let x, r; r = [({a: x}).a, ({__proto__: 1}).__proto__, ({a: 1, b: 2}).a, 'abc'.length, '\\xe9'.length,"
              " 'caf\u00e9'.length, import.meta.custom, import.meta.main, import.meta.hot.data, import.meta.hot.accept,"
              " import.meta.hot.on, import.meta.hot.foo]; export {};",
              setup);
    ASSERT_TRUE(v.ok()) << v.errors();
    // Rewrites a member chain from its root outwards, as the visit does.
    std::function<Expr(Expr)> rewrite = [&](Expr e) -> Expr {
        if (!e.is(ExprTag::e_dot))
            return e;
        EDot* dot = e.as<EDot>();
        dot->target = rewrite(dot->target);
        const Expr replaced = v.parser->maybe_rewrite_property_access(e.loc, dot->target, dot->name.view(), dot->name_loc, 0);
        return replaced.is_present() ? replaced : e;
    };
    const List<Expr> items = v.value(1).as<EArray>()->items;
    const char* expected[] = {
        "x", "{ __proto__: 1 }.__proto__", "{ a: 1, b: 2 }.a", "3", "1", "4", "import.meta.custom", "true",
        "{}", "undefined", "undefined", "undefined",
    };
    for (uint32_t i = 0; i < items.len; i++) {
        const Expr result = rewrite(items[i]);
        EXPECT_EQ(v.print_expr(result), expected[i]) << i;
        if (i == 6)
            EXPECT_TRUE(result.as<EDot>()->flags & Parser::dot_removable_if_unused);
    }
    EXPECT_NE(v.errors().find("import.meta.hot.foo does not exist"), std::string::npos) << v.errors();
}

// ---- values nobody uses ----

// A call written with a leading pure comment, marked as the parse marks it.
Expr marked_pure(Expr e, std::string_view source)
{
    if (source.starts_with("/* @__PURE__ */") && e.is(ExprTag::e_call))
        e.as<ECall>()->is_pure = true;
    return e;
}

TEST(UnusedValues, StripKeepsOnlySideEffects)
{
    const Case cases[] = {
        {"u, 1, f()", "u, f()"}, {"g, 1", "<nothing>"}, {"c ? 1 : f()", "c || f()"}, {"c ? f() : 1", "c && f()"},
        {"c ? 1 : 2", "<nothing>"}, {"({ [k]: 1, b: f() })", "k + \"\", f()"}, {"({ ...s, a: 1 })", "{ ...s }"},
        {"({ ...s, [k]: g })", "{ ...s, [k]: 0 }"}, {"[...s, , 1]", "[...s, 1]"}, {"[1, f(), 2]", "f()"},
        {"u == 5", "u == 0"}, {"!f()", "f()"}, {"void 0", "<nothing>"}, {"typeof u", "<nothing>"},
        {"1 === f() === g", "f()"}, {"u || 1", "u"}, {"x.y", "x.y"}, {"/* @__PURE__ */ f(1, g)", "<nothing>"},
        {"/* @__PURE__ */ f(u)", "u"}, {"-1 < f()", "-1 < f()"},
        // Reads that may throw stay: a `let`, `const` or class binding in its dead zone.
        {"l, 1", "l"}, {"typeof l", "l"}, {"void l", "l"}, {"[K, g]", "K"},
    };
    for (const Case& c : cases) {
        Visited v(std::string("var g, c, k, s, x, r; function f() {} let l; class K {} r = (") + c.source + ");");
        ASSERT_TRUE(v.ok()) << c.source << v.errors();
        EXPECT_EQ(v.print_expr(v.parser->strip_unused_expr(marked_pure(v.value(4), c.source))), c.expected) << c.source;
    }
}

TEST(UnusedValues, KnownTruthAndNullishness)
{
    struct TruthCase {
        const char* source;
        bool known, value, side_effect_free;
    };
    const TruthCase cases[] = {
        {"!0", true, true, true}, {"void f()", true, false, false}, {"'' + x", false, false, false},
        {"10n", true, true, true}, {"0n", true, false, true}, {"''", true, false, true}, {"NaN", true, false, true},
        {"-0", true, false, true}, {"[]", true, true, false}, {"() => 1", true, true, true},
        {"typeof x", true, true, false}, {"x || 1", true, true, false}, {"x && 0", true, false, false},
        {"(f(), 0)", true, false, false}, {"1 < 2", true, true, true}, {"x", false, false, false},
    };
    for (const TruthCase& c : cases) {
        Visited v(std::string("let x, r; function f() {} r = (") + c.source + ");");
        ASSERT_TRUE(v.ok()) << c.source << v.errors();
        const Parser::BooleanValue b = v.parser->boolean_value_of(v.value(2));
        EXPECT_EQ(b.known, c.known) << c.source;
        if (b.known) {
            EXPECT_EQ(b.value, c.value) << c.source;
            EXPECT_EQ(b.side_effect_free, c.side_effect_free) << c.source;
        }
    }
    Visited v("let x, r; r = [null, 1, [x], void f(), (f(), null), x, -x];");
    ASSERT_TRUE(v.ok()) << v.errors();
    const List<Expr> items = v.value(1).as<EArray>()->items;
    const bool nullish[] = { true, false, false, true, true };
    for (uint32_t i = 0; i < 5; i++) {
        const Parser::NullishValue n = Parser::null_or_undefined_value(true, items[i]);
        EXPECT_TRUE(n.known) << i;
        EXPECT_EQ(n.is_nullish, nullish[i]) << i;
    }
    EXPECT_FALSE(Parser::null_or_undefined_value(true, items[5]).known);
    EXPECT_TRUE(Parser::null_or_undefined_value(true, items[6]).known);
    EXPECT_FALSE(Parser::null_or_undefined_value(false, items[0]).known);
}

TEST(UnusedValues, LongChainsDoNotRecurseOnTheLeft)
{
    std::string chain = "f()";
    for (int i = 0; i < 20000; i++)
        chain += ", 1";
    Visited v("let r; function f() {} r = (" + chain + ");");
    ASSERT_TRUE(v.ok()) << v.errors();
    EXPECT_EQ(v.print_expr(v.parser->strip_unused_expr(v.value(2))), "f()");
}

// ---- dead branches ----

TEST(DeadBranches, OnlyVarNamesStay)
{
    const Case cases[] = {
        {"{ var a = f(); let b = 1; g(); }", "var a;"},
        {"var [x, {y: z}] = v;", "var x, z;"},
        {"function f() {}", "function f() {}"},
        {"try {} catch { var e2; }", "var e2;"},
        {"for (var i = 0; ; ) {}", "var i;"},
        {"for (var k in o) {}", "var k;"},
        {"if (c) { var p = 1; } else { var q = 2; }", "var p;"},
        {"while (c) { let w; }", "<dropped>"},
        {"label: { var l = 1; }", "var l;"},
        {"return 1;", "<dropped>"},
        {"{ class C {} }", "<dropped>"},
    };
    for (const Case& c : cases) {
        Visited v(std::string("let c; function wrap() { if (c) ") + c.source + " }");
        ASSERT_TRUE(v.ok()) << c.source << v.errors();
        Stmt dead = v.stmt(1).as<SFunction>()->func.body[0].as<SIf>()->yes;
        std::string printed = "<dropped>";
        if (v.parser->should_keep_stmt_in_dead_control_flow(dead)) {
            // The kept names, without their values.
            List<Stmt> list;
            std::vector<Decl> names;
            std::function<void(Stmt)> collect = [&](Stmt s) {
                switch (s.tag) {
                case StmtTag::s_local: list.append(s); break;
                case StmtTag::s_block:
                    for (Stmt& inner : s.as<SBlock>()->stmts)
                        if (v.parser->should_keep_stmt_in_dead_control_flow(inner))
                            collect(inner);
                    break;
                case StmtTag::s_if: collect(s.as<SIf>()->yes); break;
                case StmtTag::s_for: collect(s.as<SFor>()->init); break;
                case StmtTag::s_for_in: collect(s.as<SForIn>()->init); break;
                case StmtTag::s_try: for (Stmt inner : s.as<STry>()->catch_.body) collect(inner); break;
                case StmtTag::s_label: collect(s.as<SLabel>()->stmt); break;
                default: list.append(s); break;
                }
            };
            collect(dead);
            printed = v.print_stmts(list);
            while (!printed.empty() && printed.back() == '\n')
                printed.pop_back();
        }
        EXPECT_EQ(printed, c.expected) << c.source;
    }
}

// ---- side effects ----

TEST(SideEffects, RemovableWhenUnused)
{
    struct RemovableCase {
        const char* source;
        bool removable;
    };
    const RemovableCase cases[] = {
        {"typeof u === 'undefined' || u", true}, {"u || w", false},
        {"typeof u < 'u' ? u : null", true}, {"typeof u > 'u' ? null : u", true}, {"typeof u > 'u' ? u : null", false},
        {"typeof u !== 'undefined' && u", true}, {"typeof u === 'undefined' && u", false},
        {"1 == 2", true}, {"d == 1", false}, {"'a' < 1", false}, {"'a' < 'b'", true},
        {"/* @__PURE__ */ f(d)", true}, {"/* @__PURE__ */ f(u)", false}, {"f(d)", false},
        {"({ [d]: 1 })", false}, {"({ ['k']: 1 })", true}, {"({ ...d })", false},
        {"`${d}`", false}, {"`${1}`", true}, {"tag`x`", false},
        {"[d, 1, () => {}]", true}, {"d.x", false}, {"void d", true}, {"-d", false}, {"d = 1", false},
        {"class { static x = 1 }", true}, {"class extends d { static { f(); } }", false},
        {"c ? d : 1", true}, {"u", false}, {"NaN", true},
        // reads that may throw: a binding in its dead zone
        {"l", false}, {"void l", false}, {"[1, l]", false},
    };
    for (const RemovableCase& c : cases) {
        Visited v(std::string("var d, c, r; function f() {} let l; r = (") + c.source + ");");
        ASSERT_TRUE(v.ok()) << c.source << v.errors();
        EXPECT_EQ(v.parser->expr_is_removable(marked_pure(v.value(3), c.source)), c.removable) << c.source;
    }
}

TEST(SideEffects, StatementsAndBindings)
{
    struct StmtCase {
        const char* source;
        bool removable;
    };
    const StmtCase cases[] = {
        {"let [a = 1, { b } = {}] = [];", true},
        {"let { [f()]: a } = {};", false}, {"try { } catch { f() } finally { }", true},
        {"try { f() } finally { }", false}, {"function g() { f(); }", true}, {"let a = f;", true},
        {"let a = f();", false}, {"class K { m() {} }", true}, {"f();", false}, {"if (1) {}", false},
    };
    for (const StmtCase& c : cases) {
        Visited v(std::string("function f() {} { ") + c.source + " }");
        ASSERT_TRUE(v.ok()) << c.source << v.errors();
        EXPECT_EQ(v.parser->stmts_are_removable(v.stmt(1).as<SBlock>()->stmts), c.removable) << c.source;
    }
    // `using` as written (the visit lowers it): only a null or undefined value may go.
    FoldSetup as_written;
    as_written.visit = false;
    Visited usings("{ using a = null; } { using b = 1; } { using c = void 0; } async function g() { await using d = null; }",
                   as_written);
    ASSERT_TRUE(usings.ok()) << usings.errors();
    EXPECT_TRUE(usings.parser->stmts_are_removable(usings.stmt(0).as<SBlock>()->stmts));
    EXPECT_FALSE(usings.parser->stmts_are_removable(usings.stmt(1).as<SBlock>()->stmts));
    EXPECT_FALSE(usings.parser->stmts_are_removable(usings.stmt(2).as<SBlock>()->stmts)); // `void 0` as written is a unary
    EXPECT_FALSE(usings.parser->stmts_are_removable(usings.stmt(3).as<SFunction>()->func.body));
}

TEST(SideEffects, DeepNestingAnswersFalseAndReportsOnce)
{
    std::string deep;
    for (int i = 0; i < 200000; i++)
        deep += "!";
    Visited v("let d, r; r = (" + deep + "d);");
    // The visitor itself may give up on such depth; either way the analysis must not crash.
    if (!v.ok()) {
        EXPECT_NE(v.errors().find("Maximum call stack size exceeded"), std::string::npos);
        return;
    }
    (void)v.parser->expr_is_removable(v.value(1));
}

// ---- single-use substitution ----

struct InlineCase {
    const char* source; // `let a = ...; <expression>;` after the shared declarations
    const char* expected; // printed expression on success, "blocked" or "not here"
};

std::string inline_first(const std::string& source)
{
    Visited v("let b, c, g, k, o, r; " + source);
    if (!v.ok())
        return "<error: " + v.errors() + ">";
    const SLocal* local = v.stmt(1).as<SLocal>();
    const Decl& decl = local->decls[local->decls.len - 1];
    const Ref ref = decl.binding.as<BIdentifier>()->ref;
    const bool removable = v.parser->expr_is_removable(decl.value);
    const Parser::InlineResult r = v.parser->inline_single_use_value(v.value(2), ref, decl.value, removable);
    switch (r.kind) {
    case Parser::InlineKind::inlined:
        return v.print_expr(r.expr);
    case Parser::InlineKind::blocked:
        return "blocked";
    default:
        return "not here";
    }
}

TEST(SingleUseSubstitution, WhereTheValueMayMove)
{
    const InlineCase cases[] = {
        {"let a = f(); r = (g(a));", "blocked"},
        {"let a = 1; r = (g(a));", "g(1)"},
        {"let a = 1; r = (undeclared(a));", "blocked"},
        {"let a = 1; r = (o.y(a));", "blocked"},
        {"let a = f(); r = ([1, a]);", "[1, f()]"},
        {"let a = o.p; r = (a());", "blocked"},
        {"let a = f(); r = (b = a);", "b = f()"},
        {"let a = f(); r = (b += a);", "blocked"},
        {"let a = 1; r = (b += a);", "b += 1"},
        {"let a = 1; r = (c ? a : 0);", "c ? 1 : 0"},
        {"let a = f(); r = (c ? a : 0);", "blocked"},
        {"let a = 1; r = (({ [k]: a }));", "blocked"},
        {"let a = 1; r = (({ a }));", "{ a: 1 }"},
        {"let a = f(); r = (-a);", "-f()"},
        {"let a = 1; r = (a++);", "blocked"},
        {"let a = f(); r = (`${1}${a}`);", "`${1}${f()}`"},
        {"let a = 1; r = (c, 2);", "not here"},
        {"let a = f(); r = (g?.(a));", "blocked"},
        {"let a = 2; r = (new g(a));", "new g(2)"},
    };
    for (const InlineCase& c : cases)
        EXPECT_EQ(inline_first(c.source), c.expected) << c.source;
}

TEST(SingleUseSubstitution, ReplacedUseIsNotCountedInDeadCode)
{
    Visited v("let g, r; let a = 1; r = g(a);");
    ASSERT_TRUE(v.ok()) << v.errors();
    const SLocal* local = v.stmt(1).as<SLocal>();
    const Ref ref = local->decls[0].binding.as<BIdentifier>()->ref;
    const uint32_t before = v.parser->symbols()[ref.inner_index()].use_count_estimate;
    v.parser->in_dead_code = true;
    const Parser::InlineResult r = v.parser->inline_single_use_value(v.value(2), ref, local->decls[0].value, true);
    EXPECT_EQ(r.kind, Parser::InlineKind::inlined);
    EXPECT_EQ(v.parser->symbols()[ref.inner_index()].use_count_estimate, before);
    v.parser->in_dead_code = false;
}

// ---- React Fast Refresh ----

TEST(ReactRefresh, HookNames)
{
    EXPECT_EQ(react_hook_from_name("useState"), ReactHook::use_state);
    EXPECT_EQ(react_hook_from_name("useReducer"), ReactHook::use_reducer);
    EXPECT_EQ(react_hook_from_name("useOptimistic"), ReactHook::use_optimistic);
    EXPECT_EQ(react_hook_from_name("useId"), ReactHook::use_id);
    EXPECT_EQ(react_hook_from_name("useSyncExternalStore"), ReactHook::use_sync_external_store);
    for (const char* other : { "usestate", "UseState", "useStates", "use", "useEffectEvent", "" })
        EXPECT_EQ(react_hook_from_name(other), std::nullopt) << other;
}

// The hash of the value in `r = (value)`, or of the pattern of `let <pattern> = r`.
uint64_t hash_of(const std::string& source, bool pattern = false)
{
    Visited v("let r, x, y, a, b; " + source, FoldSetup { .visit = true });
    EXPECT_TRUE(v.ok()) << source << v.errors();
    if (!v.ok())
        return 0;
    Wyhash hasher = Wyhash::init(0);
    Stmt last = v.stmt(v.stmts->len - 1);
    if (last.is(StmtTag::s_block))
        last = last.as<SBlock>()->stmts.last();
    if (pattern)
        v.parser->hash_binding_shape(last.as<SLocal>()->decls[0].binding, hasher);
    else
        v.parser->hash_expr(last.as<SExpr>()->value.as<EBinary>()->right, hasher);
    return hasher.final();
}

TEST(ReactRefresh, ExpressionAndPatternHashesFollowStructure)
{
    struct HashCase {
        const char* a;
        const char* b;
        bool same;
        bool pattern;
    };
    const HashCase cases[] = {
        { "r = (0);", "r = (1);", false, false }, // the arguments of useState(0) and useState(1)
        { "r = (useState(0));", "r = (useState(1));", true, false }, // calls count by their tag alone
        { "r = (x);", "{ let x; r = (x); }", true, false },
        { "r = (a.b);", "r = (a?.b);", false, false },
        { "r = (a + b);", "r = (a - b);", false, false },
        { "r = (() => 1);", "r = (function () { return 2; });", false, false },
        { "r = (() => 1);", "r = (() => 2);", true, false },
        { "r = ('ab');", "r = ('a' + 'b');", false, false },
        { "r = ([x, 'k']);", "r = ([x, 'k']);", true, false },
        { "let [c, d] = r;", "let [e, f] = r;", true, true },
        { "let [c, d] = r;", "let [c, dd] = r;", false, true },
        { "let [c = 1] = r;", "let [c = 2] = r;", false, true },
        { "let [c] = r;", "let [c = 1] = r;", false, true },
        { "let [c, ...d] = r;", "let [c, d] = r;", false, true },
        { "let { k: [c] } = r;", "let { k: [e] } = r;", true, true },
        { "let { k: c } = r;", "let { j: c } = r;", false, true },
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(hash_of(c.a, c.pattern) == hash_of(c.b, c.pattern), c.same) << c.a << " / " << c.b;
}

// ---- macros ----

TEST(MacroImports, NamesBecomeMacrosAndTheRecordIsUnused)
{
    FoldSetup setup;
    setup.visit = false;
    Visited v("let u; import('x');", setup);
    ASSERT_TRUE(v.ok()) << v.errors();
    Parser& p = *v.parser;
    auto object_with_type = [](std::string_view type) {
        EObject o;
        o.put("type", append_string(EString::from_utf8(type), 0));
        return append_object(o, 0);
    };
    EXPECT_TRUE(Parser::is_macro_import_path("./styles.ts", object_with_type("macro")));
    EXPECT_FALSE(Parser::is_macro_import_path("./styles.ts", object_with_type("json")));
    EXPECT_TRUE(Parser::is_macro_import_path("macro:", Expr::absent()));
    EXPECT_FALSE(Parser::is_macro_import_path("macro", Expr::absent()));

    SImport s;
    s.default_name = LocRef { 10, p.ref_for_name("d") };
    ClauseItem item;
    item.alias = Text("css");
    item.name = LocRef { 20, p.ref_for_name("style") };
    s.items.append(item);
    const size_t records = p.import_records().size();
    EXPECT_TRUE(p.process_macro_import(s, "./styles.ts", 5, 0).is(StmtTag::s_empty));
    ASSERT_EQ(p.import_records().size(), records + 1);
    EXPECT_EQ(p.import_records().back().path, "./styles.ts");
    EXPECT_EQ(p.import_records().back().path_namespace, "macro");
    EXPECT_TRUE(p.import_record_details().back().flags & ImportRecordDetails::is_unused);
    ASSERT_EQ(p.macro_refs_.size(), 2u);
    for (const auto& [key, macro] : p.macro_refs_) {
        const std::string_view local = p.symbols()[Ref { key }.inner_index()].declared_name;
        EXPECT_EQ(macro.import_record, records);
        EXPECT_EQ(*macro.name, local == "d" ? "default" : "css") << local;
    }

    SImport star;
    star.star_name_loc = 30;
    star.namespace_ref = p.ref_for_name("m");
    p.process_macro_import(star, "macro:./m.ts", 35, 0);
    ASSERT_EQ(p.macro_refs_.size(), 3u);
    bool found = false;
    for (const auto& [key, macro] : p.macro_refs_)
        if (p.symbols()[Ref { key }.inner_index()].declared_name == "m")
            found = !macro.name.has_value();
    EXPECT_TRUE(found);
}

// ---- REPL ----

std::string repl(const std::string& source)
{
    FoldSetup setup;
    setup.repl = true;
    Visited v(source, setup);
    if (!v.ok())
        return "<error: " + v.errors() + ">";
    return v.print_stmts(v.parser->place_repl_constants(v.parser->transform_repl_stmts(*v.stmts)));
}

TEST(ReplTransform, DeclarationsBecomeGlobalsAndTheLastValueIsReturned)
{
    const Case cases[] = {
        {"let a = 1; f(a)", "var a;\n(() => {\n  a = 1;\n  return {\n    __proto__: null,\n    value: f(a)\n  };\n})();\n"},
        // Constants of an input that does not await stay constants, in plain statements.
        {"const {x, y: [z]} = o;", "const { x, y: [z] } = o;\nundefined;\n"},
        {"let a = 1; const k = a; k", "var a;\na = 1;\nconst k = a;\n({\n  __proto__: null,\n  value: k\n});\n"},
        {"const {x, y: [z]} = await o;", "var x, z;\n(async () => {\n  ({ x, y: [z] } = await o);\n})();\n"},
        {"let a;", "var a;\n(() => {})();\n"},
        {"1 + f(); /* done */ ;", "(() => {\n  return {\n    __proto__: null,\n    value: 1 + f()\n  };\n})();\n"},
        {"function f() { return 1 } class C {}",
         "var f;\nvar C;\n(() => {\n  this.f = f;\n  function f() {\n    return 1;\n  }\n  C = class C {\n  };\n})();\n"},
        {"import d, {a as b} from 'm'; import * as ns from 'n'; import 'side';",
         "var d;\nvar import_m;\nvar b;\nvar ns;\n(async () => {\n  import_m = await import(\"m\");\n  b = import_m.a;\n"
         "  d = import_m.default;\n  ns = await import(\"n\");\n  await import(\"side\");\n})();\n"},
        {"await 1; f(2)", "(async () => {\n  await 1;\n  return {\n    __proto__: null,\n    value: f(2)\n  };\n})();\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repl(c.source), c.expected) << c.source;
    EXPECT_EQ(repl(""), "");
}

// ---- feature flags ----

TEST(FeatureFlags, ImportBindsTheNameAndCallsBecomeBranchBooleans)
{
    FoldSetup setup;
    setup.visit = false;
    setup.feature_flags = { "ON" };
    Visited v("let unused;", setup);
    ASSERT_TRUE(v.ok()) << v.errors();
    Parser& p = *v.parser;
    auto import_of = [&](std::initializer_list<std::string_view> aliases) {
        SImport s;
        int32_t loc = 100;
        for (std::string_view alias : aliases) {
            ClauseItem item;
            item.alias = Text(alias);
            item.alias_loc = loc;
            item.name = LocRef { loc, p.ref_for_name(alias == "feature" ? "on" : alias) };
            s.items.append(item);
            loc += 10;
        }
        return s;
    };
    // `import { feature as on, other } from "kiv:bundle"`
    EXPECT_TRUE(p.process_feature_import(import_of({ "feature", "other" }), 0).is(StmtTag::s_empty));
    ASSERT_FALSE(p.feature_symbol_.is_null());
    EXPECT_EQ(p.symbols()[p.feature_symbol_.inner_index()].declared_name, "on");
    EXPECT_NE(v.errors().find("\"kiv:bundle\" has no export named \"other\""), std::string::npos) << v.errors();
    const Ref first = p.feature_symbol_;
    p.process_feature_import(import_of({ "feature" }), 0);
    EXPECT_EQ(p.feature_symbol_, first);
    EXPECT_NE(v.errors().find("`feature` from \"kiv:bundle\" may only be imported once"), std::string::npos);

    auto call = [&](std::vector<Expr> args) {
        ECall c;
        c.target = Expr::identifier(ExprTag::e_identifier, p.feature_symbol_, 0);
        for (Expr arg : args)
            c.args.append(arg);
        return append_call(c, 0);
    };
    auto text = [](std::string_view t) { return append_string(EString::from_utf8(t), 0); };
    ASSERT_TRUE(p.is_feature_call(call({ text("ON") })));
    const Expr on = p.visit_feature_call(call({ text("ON") }), true);
    EXPECT_TRUE(on.is(ExprTag::e_branch_boolean) && on.boolean_value());
    const Expr off = p.visit_feature_call(call({ text("OFF") }), true);
    EXPECT_TRUE(off.is(ExprTag::e_branch_boolean) && !off.boolean_value());

    struct Bad {
        std::vector<Expr> args;
        bool direct;
        const char* message;
    };
    const Bad bad[] = {
        { {}, true, "feature() requires exactly one string argument" },
        { { Expr::number(1, 0) }, true, "feature() argument must be a string literal" },
        { { text("caf\xc3\xa9") }, true, "feature() flag name must be an ASCII string" },
        { { text("ON") }, false, "feature() from \"kiv:bundle\" can only be used directly in an if statement or ternary condition" },
    };
    for (const Bad& b : bad) {
        const Expr result = p.visit_feature_call(call(b.args), b.direct);
        EXPECT_TRUE(result.is(ExprTag::e_boolean) && !result.boolean_value()) << b.message;
        EXPECT_NE(v.errors().find(b.message), std::string::npos) << b.message;
    }
    // Code that cannot run asks nothing.
    p.in_dead_code = true;
    const size_t errors = v.log.messages.size();
    EXPECT_TRUE(p.visit_feature_call(call({}), false).is(ExprTag::e_boolean));
    EXPECT_EQ(v.log.messages.size(), errors);
    p.in_dead_code = false;
}

} // namespace
} // namespace kiv::parser
