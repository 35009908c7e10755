#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

struct Case {
    const char* source;
    const char* readable;
    const char* minified;
};

TEST(PrinterExpressions, ParenthesesFollowPrecedence)
{
    const Case cases[] = {
        {"f((a, b));", "f((a, b));\n", "f((a,b))"},
        {"(a ? b : c) + d;", "(a ? b : c) + d;\n", "(a?b:c)+d"},
        {"(a + b) * c;", "(a + b) * c;\n", "(a+b)*c"},
        {"a + (b + c);", "a + (b + c);\n", "a+(b+c)"},
        {"a ** b ** c;", "a ** b ** c;\n", "a**b**c"},
        {"(a ** b) ** c;", "(a ** b) ** c;\n", "(a**b)**c"},
        {"async function f() { (await x) ** 2; }", "async function f() {\n  (await x) ** 2;\n}\n", "async function f(){(await x)**2}"},
        {"2 ** -2;", "2 ** -2;\n", "2**-2"},
        {"a ?? (b || c);", "a ?? (b || c);\n", "a??(b||c)"},
        {"(a && b) ?? c;", "(a && b) ?? c;\n", "(a&&b)??c"},
        {"new (f())();", "new (f());\n", "new(f())"},
        {"x = new (f())().y;", "x = new (f())().y;\n", "x=new(f())().y"},
        {"new Foo;", "new Foo;\n", "new Foo"},
        {"g(new Foo);", "g(new Foo);\n", "g(new Foo)"},
        {"x = new Foo().y;", "x = new Foo().y;\n", "x=new Foo().y"},
        {"({}).toString();", "({}).toString();\n", "({}).toString()"},
        {"({} + 1);", "({} + 1);\n", "({}+1)"},
        {"({ a } = b);", "({ a } = b);\n", "({a}=b)"},
        {"x = {};", "x = {};\n", "x={}"},
        {"(function() {})();", "(function() {})();\n", "(function(){})()"},
        {"f = () => ({});", "f = () => ({});\n", "f=()=>({})"},
        {"f = (x) => (a in b);", "f = (x) => (a in b);\n", "f=x=>(a in b)"},
        {"for (var x = (a in b);;) ;", "for (var x = (a in b); ; )\n  ;\n", "for(var x=(a in b);;);"},
        {"a in b;", "a in b;\n", "a in b"},
        {"x = a ? b in c : d ? e in f : g in h;", "x = a ? b in c : d ? e in f : g in h;\n", "x=a?b in c:d?e in f:g in h"},
        {"for (var x = a ? b in c : (d in e);;) ;", "for (var x = a ? b in c : (d in e); ; )\n  ;\n", "for(var x=a?b in c:(d in e);;);"},
        {"(a?.b)();", "(a?.b)();\n", "(a?.b)()"},
        {"a?.b();", "a?.b();\n", "a?.b()"},
        {"x = (a, b);", "x = (a, b);\n", "x=(a,b)"},
        {"(a = b) + c;", "(a = b) + c;\n", "(a=b)+c"},
        {"x = y => y;", "x = (y) => y;\n", "x=y=>y"},
        {"x = (...y) => y;", "x = (...y) => y;\n", "x=(...y)=>y"},
        {"x = (y = 1) => y;", "x = (y = 1) => y;\n", "x=(y=1)=>y"},
        {"x = ({ y }) => y;", "x = ({ y }) => y;\n", "x=({y})=>y"},
        {"x = async (y) => y;", "x = async (y) => y;\n", "x=async y=>y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_source(c.source), c.readable) << c.source;
        EXPECT_EQ(print_source(c.source, {.minify_whitespace = true}), c.minified) << c.source;
    }
}

TEST(PrinterExpressions, AdjacentOperatorsStayApart)
{
    const Case cases[] = {
        {"a - (-b);", "a - -b;\n", "a- -b"},
        {"a + (+b);", "a + +b;\n", "a+ +b"},
        {"a + ++b;", "a + ++b;\n", "a+ ++b"},
        {"a - --b;", "a - --b;\n", "a- --b"},
        {"a < !--b;", "a < !--b;\n", "a<! --b"},
        {"a-- > b;", "a-- > b;\n", "a-- >b"},
        {"x - -1;", "x - -1;\n", "x- -1"},
        {"typeof x;", "typeof x;\n", "typeof x"},
        {"void 0;", "void 0;\n", "void 0"},
        {"a instanceof b;", "a instanceof b;\n", "a instanceof b"},
        {"x = a in [b];", "x = a in [b];\n", "x=a in[b]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_source(c.source), c.readable) << c.source;
        EXPECT_EQ(print_source(c.source, {.minify_whitespace = true}), c.minified) << c.source;
    }
}

TEST(PrinterExpressions, NestedUnaryFromTree)
{
    ExprStore::create_or_reset();
    // -(-x): the parser may fold it, so the tree is built by hand.
    ast::Expr x = ast::Expr::number(2, 0);
    ast::Expr inner = ast::append_unary(ast::EUnary { ast::Expr::identifier(ast::ExprTag::e_this, Ref::none(), 0), ast::OpCode::un_neg }, 0);
    ast::Expr outer = ast::append_unary(ast::EUnary { inner, ast::OpCode::un_neg }, 0);
    EXPECT_EQ(print_tree(outer), "- -this");
    EXPECT_EQ(print_tree(outer, {.minify_whitespace = true}), "- -this");
    ast::Expr pow = ast::append_binary(ast::OpCode::bin_pow, ast::Expr::number(-2, 0), x, 0);
    EXPECT_EQ(print_tree(pow), "(-2) ** 2");
    ast::Expr call_on_negative = ast::append_dot(ast::EDot { ast::Text("toString"), ast::Expr::number(-1, 0) }, 0);
    EXPECT_EQ(print_tree(call_on_negative), "(-1).toString");
    ast::Expr dot_on_number = ast::append_dot(ast::EDot { ast::Text("toString"), ast::Expr::number(1, 0) }, 0);
    EXPECT_EQ(print_tree(dot_on_number), "1 .toString");
}

TEST(PrinterExpressions, LongLeftChainDoesNotRecurse)
{
    ExprStore::create_or_reset();
    ast::Expr chain = ast::Expr::number(1, 0);
    for (int i = 0; i < 100000; ++i)
        chain = ast::append_binary(ast::OpCode::bin_add, chain, ast::Expr::number(1, 0), 0);
    std::string text = print_tree(chain, {.minify_whitespace = true});
    EXPECT_EQ(text.size(), 1 + 100000 * 2u);
    EXPECT_EQ(text.substr(0, 6), "1+1+1+");
}

TEST(PrinterExpressions, DeepRightNestingSetsOverflow)
{
    ExprStore::create_or_reset();
    ast::Expr chain = ast::Expr::number(1, 0);
    for (int i = 0; i < 400000; ++i)
        chain = ast::append_binary(ast::OpCode::bin_assign, ast::Expr::number(1, 0), chain, 0);
    SymbolMap symbols(1);
    logger::Source source("tree.js", "file", "");
    NoOpRenamer renamer { &symbols, &source };
    PrintWriter writer;
    Printer printer(writer, {}, Renamer::of(renamer), &symbols);
    printer.print_expr(chain, ast::Level::lowest, 0);
    EXPECT_TRUE(printer.stack_overflow());
}

TEST(PrinterExpressions, Numbers)
{
    struct NumberCase {
        double value;
        const char* text;
    };
    const NumberCase cases[] = {
        {0, "0"}, {-0.0, "-0"}, {0.1, "0.1"}, {100, "100"}, {10000, "1e4"}, {1e9, "1e9"},
        {1e10, "10000000000"}, {1e21, "1000000000000000000000"}, {123.456, "123.456"},
        {1.5e-7, "0.00000015"}, {4503599627370496.0, "4503599627370496"}, {-5, "-5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "1 / 0"},
        {-std::numeric_limits<double>::infinity(), "-1 / 0"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(print_tree(ast::Expr::number(c.value, 0)), c.text) << c.text;
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(print_tree(ast::Expr::number(inf, 0), {}, ast::Level::multiplicative), "(1 / 0)");
    EXPECT_EQ(print_tree(ast::Expr::number(-inf, 0), {.minify_whitespace = true}, ast::Level::postfix), "(-1/0)");
    EXPECT_EQ(print_tree(ast::Expr::number(inf, 0), {.infinity_name = true}), "Infinity");
    EXPECT_EQ(print_tree(ast::Expr::number(-inf, 0), {.infinity_name = true}, ast::Level::prefix), "(-Infinity)");
    EXPECT_EQ(print_source("function f() { return NaN; }", {.minify_whitespace = true}), "function f(){return NaN}");

    // Minified: the shortest text, positional or with an exponent, that reads back as the value.
    const NumberCase minified[] = {
        {0, "0"}, {100, "100"}, {1000, "1e3"}, {0.5, ".5"}, {1.5, "1.5"}, {123.456, "123.456"}, {0.001, ".001"},
        {1.5e-7, "15e-8"}, {1e-7, "1e-7"}, {604800000, "6048e5"}, {12345678, "12345678"}, {1e21, "1e21"},
        {4503599627370496.0, "4503599627370496"}, {-1000, "-1e3"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "17976931348623157e292"},
    };
    for (const NumberCase& c : minified)
        EXPECT_EQ(print_tree(ast::Expr::number(c.value, 0), {.minify_whitespace = true}), c.text) << c.text;
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        double value;
        std::memcpy(&value, &seed, sizeof value);
        value = std::fabs(value);
        if (!std::isfinite(value))
            continue;
        if (i % 2)
            value = double(seed % 100000000) / double(1 + seed % 1000);
        const std::string text = print_tree(ast::Expr::number(value, 0), {.minify_whitespace = true});
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(PrinterExpressions, LiteralsAndLeaves)
{
    const Case cases[] = {
        {"x = [1, 2, 3];", "x = [1, 2, 3];\n", "x=[1,2,3]"},
        {"x = [a, , b];", "x = [a, , b];\n", "x=[a,,b]"},
        {"x = [a, ,];", "x = [a, ,];\n", "x=[a,,]"},
        {"x = [];", "x = [];\n", "x=[]"},
        {"x = { a: 1, b };", "x = { a: 1, b };\n", "x={a:1,b}"},
        {"x = { 'a-b': 1, 2: c };", "x = { \"a-b\": 1, 2: c };\n", "x={\"a-b\":1,2:c}"},
        {"x = [\n1,\n2\n];", "x = [\n  1,\n  2\n];\n", "x=[1,2]"},
        {"x = {\na: 1\n};", "x = {\n  a: 1\n};\n", "x={a:1}"},
        {"x = 10n;", "x = 10n;\n", "x=10n"},
        {"x = `a${b}c`;", "x = `a${b}c`;\n", "x=`a${b}c`"},
        {"x = tag`a`;", "x = tag`a`;\n", "x=tag`a`"},
        {"x = a ? b : c;", "x = a ? b : c;\n", "x=a?b:c"},
        {"x = /a/g;", "x = /a/g;\n", "x=/a/g"},
        {"x = a / /b/;", "x = a / /b/;\n", "x=a/ /b/"},
        {"x = /a/ in b;", "x = /a/ in b;\n", "x=/a/ in b"},
        {"x = a.b?.c[d]?.[e];", "x = a.b?.c[d]?.[e];\n", "x=a.b?.c[d]?.[e]"},
        {"x = a?.#p;", "<skip>", ""},
        {"x = { ...a, get b() {}, set c(v) {}, async *d() {} };",
         "x = { ...a, get b() {}, set c(v) {}, async* d() {} };\n",
         "x={...a,get b(){},set c(v){},async*d(){}}"},
        {"x = this.y, null, super_;", "x = this.y, null, super_;\n", "x=this.y,null,super_"},
        {"x = import(a, b);", "x = import(a, b);\n", "x=import(a,b)"},
        {"x = new.target;", "<skip>", ""},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.readable) == "<skip>")
            continue;
        EXPECT_EQ(print_source(c.source), c.readable) << c.source;
        EXPECT_EQ(print_source(c.source, {.minify_whitespace = true}), c.minified) << c.source;
    }
}

TEST(PrinterExpressions, MinifySyntaxForms)
{
    EXPECT_EQ(print_source("x = true;", {.minify_syntax = true}), "x = !0;\n");
    EXPECT_EQ(print_tree(ast::Expr::boolean(true, 0), {.minify_syntax = true}, ast::Level::postfix), "(!0)");
    EXPECT_EQ(print_tree(ast::Expr::init_tag(ast::ExprTag::e_undefined, 0)), "undefined");
    EXPECT_EQ(print_tree(ast::Expr::init_tag(ast::ExprTag::e_undefined, 0), {.minify_syntax = true}), "void 0");
    EXPECT_EQ(print_tree(ast::Expr::init_tag(ast::ExprTag::e_undefined, 0), {.minify_syntax = true}, ast::Level::postfix),
              "(void 0)");
}

} // namespace
} // namespace kiv::printer::testing
