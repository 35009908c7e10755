// The child walk reaches code in every place a node kind holds some, in evaluation order: each case
// puts numbered string literals in those places and the walk must meet them all, in that order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"
#include "toolchain/ast_children.h"

namespace kiv::parser {
namespace {

// Collects string literals in the order the walk meets them. The base takes this type as its
// template argument, so nested expressions come back to expr() here and not to the base version.
struct StringsSeen : ast::ChildWalker<StringsSeen> {
    std::vector<std::string> seen;

    void expr(ast::Expr& e)
    {
        // Recorded before going down, so a parent's string precedes those of its children.
        if (e.is(ast::ExprTag::e_string))
            seen.emplace_back(e.as<ast::EString>()->bytes());
        // Without this call the walk would stop at the outermost expressions and miss every string
        // nested inside another one.
        ChildWalker::expr(e);
    }
};

// Puts one space between items, so that {"a1", "a2"} becomes "a1 a2" and can be compared with a
// table entry as a whole.
std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

TEST(AstChildren, EveryKindsChildrenInOrder)
{
    // The path's extension matters as well as the loader: the with statement is in a .cjs case
    // because module code is strict and forbids it, and the export assignment is in a .cts case.
    struct Case {
        const char* text;
        ast::Loader loader;
        const char* path;
        const char* seen;
    };
    // A new case should use strings that differ from each other, or a swapped order goes
    // unnoticed. Bare keys such as t5 are not expected in the result, but the lowercase element
    // name p is. In a for statement the update comes before the body: k1 k2 k3 k4.
    const Case cases[] = {
        // Expressions.
        { "import('a1', { with: { type: 'a2' } });", ast::Loader::js, "a.mjs", "a1 a2" },
        { "f?.('b1')?.['b2'];", ast::Loader::js, "a.mjs", "b1 b2" },
        { "t`x${'c1'}y${'c2'}`;", ast::Loader::js, "a.mjs", "c1 c2" },
        { "new F('d1', ...['d2']);", ast::Loader::js, "a.mjs", "d1 d2" },
        { "x = <X y={'e1'} {...{ z: 'e2' }}>{'e3'}<p/></X>;", ast::Loader::jsx, "a.jsx", "e1 e2 e3 p" },
        { "function* g() { yield 'f1'; yield* 'f2'; }", ast::Loader::js, "a.mjs", "f1 f2" },
        { "async function h(a = 'g1') { await 'g2'; }", ast::Loader::js, "a.mjs", "g1 g2" },
        { "x = (a = 's1') => 's2';", ast::Loader::js, "a.mjs", "s1 s2" },
        { "x = ['t1', ...'t2', { ['t3']: 't4', t5: 't6', ...'t7' }.y, 't8' ? -'t9' : 't10' + 't11'];",
          ast::Loader::js, "a.mjs", "t1 t2 t3 t4 t6 t7 t8 t9 t10 t11" },
        { "x = function ({ ['u1']: a = 'u2' }, [b = 'u3']) { return 'u4'; };", ast::Loader::js, "a.mjs", "u1 u2 u3 u4" },
        // Classes: decorators, heritage, computed keys, values, initialisers, static blocks.
        { "@d('h0') class K extends ('h1', O) { @d('h2') ['h3'] = 'h4'; static { x = 'h5'; } "
          "m({ ['h6']: v = 'h7' } = 'h8') {} accessor y = 'h9'; }",
          ast::Loader::ts, "a.ts", "h0 h1 h2 h3 h4 h5 h6 h7 h8 h9" },
        { "x = class { static z = 'i1'; #p = 'i2'; };", ast::Loader::js, "a.mjs", "i1 i2" },
        // Statements.
        { "l: for (const [a = 'j1'] of 'j2') { x = 'j3'; }", ast::Loader::js, "a.mjs", "j1 j2 j3" },
        { "for (var k = 'k1'; 'k2'; 'k3') x = 'k4';", ast::Loader::js, "a.mjs", "k1 k2 k3 k4" },
        { "for (k in 'l1') x = 'l2'; do x = 'l3'; while ('l4'); while ('l5') x = 'l6';", ast::Loader::js, "a.mjs",
          "l1 l2 l3 l4 l5 l6" },
        { "if ('m1') x = 'm2'; else x = 'm3'; switch ('m4') { case 'm5': x = 'm6'; default: x = 'm7'; }",
          ast::Loader::js, "a.mjs", "m1 m2 m3 m4 m5 m6 m7" },
        { "try { x = 'n1'; } catch ({ e = 'n2' }) { x = 'n3'; } finally { x = 'n4'; }", ast::Loader::js, "a.mjs",
          "n1 n2 n3 n4" },
        { "with ('o1') x = 'o2';", ast::Loader::js, "a.cjs", "o1 o2" },
        { "throw 'p1'; function r() { return 'p2'; } { x = 'p3'; }", ast::Loader::js, "a.mjs", "p1 p2 p3" },
        { "export default 'q1';", ast::Loader::js, "a.mjs", "q1" },
        { "export default class { ['q2']() {} }", ast::Loader::js, "a.mjs", "q2" },
        { "enum E { A = 'r1', B = 'r2' } namespace N { x = 'r3'; }", ast::Loader::ts, "a.ts", "r1 r2 r3" },
        { "export = 'r4';", ast::Loader::ts, "a.cts", "r4" },
    };
    for (const Case& c : cases) {
        auto parsed = testing::parse_unvisited(c.text, c.loader, c.path);
        // Stops the test at the first text that does not parse, since there is no tree to walk.
        ASSERT_TRUE(parsed->result) << c.text << ": " << parsed->first_error();
        // A new walker for each case, because seen is never cleared.
        StringsSeen walk;
        walk.stmts(parsed->result->stmts);
        // One comparison catches missing, extra and misplaced strings alike.
        EXPECT_EQ(joined(walk.seen), c.seen) << c.text;
    }
}

TEST(AstChildren, BoundNamesOfEveryPatternInSourceOrder)
{
    // c is a property key and binds nothing, so just the d inside its pattern counts. The hole
    // before ...f and the default values add no names either.
    auto parsed = testing::parse_unvisited("const [a, { b, c: [d] = [], ...e } = {}, , ...f] = x, g = 1;",
                                           ast::Loader::js, "a.mjs");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    std::string names;
    // Both declarators belong to the one const statement, so g from the second follows the names
    // of the first.
    for (const ast::Decl& decl : parsed->result->stmts[0].as<ast::SLocal>()->decls)
        ast::for_each_bound_name(decl.binding, [&](const ast::Binding& id) {
            // A binding holds a reference and not its text; the name is looked up in the symbol
            // table by the reference's inner index.
            const Ref ref = id.as<ast::BIdentifier>()->ref;
            names += (names.empty() ? "" : " ") + std::string(parsed->result->symbols.at(ref.inner_index()).declared_name);
        });
    EXPECT_EQ(names, "a b d e f g");
}

} // namespace
} // namespace kiv::parser
