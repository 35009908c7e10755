// Printing trees after the visit pass: identifiers print through their bound symbols and the
// renamer, nodes the lowering makes print as JavaScript that parses again.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lexer_token_walk.h"
#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

namespace fs = std::filesystem;

TEST(PrinterVisited, PackagesPrintAndParseAgain)
{
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing));
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && (ext == ".js" || ext == ".mjs" || ext == ".cjs") &&
            it->path().string().find("/node_modules/typescript/") == std::string::npos)
            files.push_back(it->path());
    }
    size_t failures = 0, printed = 0;
    std::string report;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string first = print_source(buffer.str(), {.visit = true});
        if (first.starts_with("<parse error"))
            continue;
        ++printed;
        std::string again = print_source(first, {.visit = true});
        if (again.starts_with("<parse error") && ++failures <= 10)
            report += path.string() + ": " + again.substr(0, 300) + "\n";
    }
    std::printf("visited prints: %zu files\n", printed);
    EXPECT_EQ(failures, 0u) << report;
}

// Constructs the lowering and folding make, printed as JavaScript that parses again.
TEST(PrinterVisited, LoweredFormsPrintAsJavaScript)
{
    struct Case {
        const char* source;
        ast::Loader loader;
        const char* printed;
    } cases[] = {
        {"enum E { A = 1, B = A * 2, C = 'c' } f(E.B);", ast::Loader::ts,
         "var E;\n(function(E) {\n  E[E[\"A\"] = 1] = \"A\";\n  E[E[\"B\"] = 2] = \"B\";\n"
         "  E[\"C\"] = \"c\";\n})(E || (E = {}));\nf(2 /* B */);\n"},
        {"class P { constructor(private a: number) {} }", ast::Loader::ts,
         "class P {\n  a;\n  constructor(a) {\n    this.a = a;\n  }\n}\n"},
        {"let x: number = 1 as any; type T = string; export { x }; export type { T };", ast::Loader::ts,
         "let x = 1;\n\nexport { x };\n"},
        {"const el = <br />;", ast::Loader::tsx, nullptr},
        {"function dec(t: any, c: any) {} @dec class D { @dec m() {} }", ast::Loader::ts, nullptr},
    };
    for (const Case& c : cases) {
        std::string printed = print_source(c.source, {.visit = true}, c.loader);
        if (c.printed)
            EXPECT_EQ(printed, c.printed) << c.source;
        std::string again = print_source(printed, {.visit = false});
        EXPECT_FALSE(again.starts_with("<parse error")) << c.source << "\n" << printed << "\n" << again;
    }
}

// Forms whose printed text must keep what the program means: each once changed a value or the
// strictness of a function when printed.
TEST(PrinterVisited, PrintedFormsKeepTheirMeaning)
{
    struct Case {
        const char* source;
        const char* printed;
    } cases[] = {
        // A function's own directive keeps it strict.
        {"function f() { 'use strict'; return this; }", "function f() {\n  \"use strict\";\n  return this;\n}\n"},
        {"x = () => { \"use strict\"; };", "x = () => {\n  \"use strict\";\n};\n"},
        // Only the exact text in the prologue is the directive: a look-alike is an expression (unused,
        // so dropped), and a string elsewhere prints as one.
        {"function f() { 'use\\u0020strict'; return this; }", "function f() {\n  return this;\n}\n"},
        {"function f() { ; 'use strict'; }", "function f() {}\n"},
        {"function f() { 'use\\x20strict'; 'use strict'; }", "function f() {\n  \"use strict\";\n}\n"},
        {"function f() { { 'use strict'; } with (o) ; }", "function f() {\n  {}\n  with (o)\n    ;\n}\n"},
        // `delete undefined` is false, `delete void 0` true.
        {"x = delete void 0;", "x = delete void 0;\n"},
        // `for (let in o)` would declare a variable named "in".
        {"for (let in o) ;", "for ((let) in o)\n  ;\n"},
        // An async generator awaits what it returns, `undefined` too.
        {"async function* g() { return undefined; } async function h() { return undefined; }",
         "async function* g() {\n  return undefined;\n}\nasync function h() {\n  return;\n}\n"},
        {"--x ** 2;", "--x ** 2;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_source(c.source, {.visit = true}), c.printed) << c.source;
    // A string statement that stays is parenthesised, so it never reads as a directive.
    EXPECT_EQ(print_source("function f() { x(); 'use strict'; }"), "function f() {\n  x();\n  (\"use strict\");\n}\n");
}

// Nodes only the visit pass makes: `import.meta.main` tests, require.resolve of a record and
// the module's exports object.
TEST(PrinterVisited, RuntimeForms)
{
    SymbolMap symbols(1);
    logger::Source source("tree.js", "file", "");
    NoOpRenamer renamer {&symbols, &source};
    ImportRecord record;
    record.path = "./dep.js";
    ImportRecord records[] = {record};
    struct Case {
        ast::Expr expr;
        uint8_t module_format;
        uint8_t target;
        bool minify;
        const char* printed;
    };
    ast::Expr main = ast::Expr::init_tag(ast::ExprTag::e_import_meta_main, 0);
    ast::Expr not_main = main;
    not_main.spare[0] = 1;
    ast::Expr resolve = ast::Expr::init_tag(ast::ExprTag::e_require_resolve_string, 0);
    resolve.data.pair.first = 0;
    ast::Expr exports_object = ast::Expr::init_tag(ast::ExprTag::e_special, 0);
    exports_object.data.pair.first = uint32_t(ast::SpecialKind::module_exports);
    const Case cases[] = {
        {main, 0, 0, false, "import.meta.main"},
        {not_main, 0, 0, false, "!import.meta.main"},
        {main, 0, 3, false, "require.main == module"},
        {not_main, 0, 3, true, "require.main!=module"},
        {resolve, 0, 0, false, "require.resolve(\"./dep.js\")"},
        {exports_object, 0, 0, false, "exports"},
    };
    for (const Case& c : cases) {
        PrintWriter writer;
        PrintOptions options;
        options.module_format = c.module_format;
        options.target = c.target;
        options.minify_whitespace = c.minify;
        Printer printer(writer, options, Renamer::of(renamer), &symbols, records);
        printer.print_expr(c.expr, ast::Level::lowest, 0);
        writer.finish();
        EXPECT_EQ(writer.text(), c.printed);
    }
}

} // namespace
} // namespace kiv::printer::testing
