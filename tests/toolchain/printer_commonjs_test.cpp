// The CommonJS output form: own exports become definitions on module.exports, through the runtime
// print entry (output format 1) with a declared export helper, readable and minified; the printed
// module run under node with the runtime's helper contract shows what a reader of the exports sees.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "printer_test_support.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"

namespace kiv::printer::testing {
namespace {

// Prints `source` (preceded by a declaration of the helper `h`, which is the export helper) in the
// CommonJS form; the helper's declaration line is cut off the result (a class or an `export *`
// after it starts with the blank line of the ordinary form).
std::string print_commonjs(const std::string& source, bool minify_whitespace = false)
{
    auto parsed = parser::testing::parse_text("var h;\n" + source, ast::Loader::js);
    EXPECT_TRUE(parsed->result) << parsed->first_error();
    if (!parsed->result)
        return "";
    std::optional<Ref> helper;
    for (uint32_t i = 0; i < parsed->result->symbols.size(); ++i)
        if (parsed->result->symbols[i].declared_name == "h")
            helper = Ref::make(0, i);
    EXPECT_TRUE(helper);
    PrintWriter writer;
    RuntimePrintOptions options { .output_format = 1, .minify_whitespace = minify_whitespace, .with_source_map = false,
                                  .commonjs_export_helper = helper };
    ModulePrint printed = print_module_for_runtime(writer, *parsed->result, parsed->source, options);
    EXPECT_EQ(printed.error, 0);
    std::string text(writer.text());
    const std::string head = minify_whitespace ? "var h;" : "var h;\n";
    EXPECT_TRUE(text.starts_with(head)) << text;
    return text.substr(std::min(head.size(), text.size()));
}

TEST(PrinterCommonJS, ExportForms)
{
    struct Case {
        const char* source;
        const char* readable;
        const char* minified;
    } cases[] = {
        {"export function foo() {}",
         "function foo() {}\nObject.defineProperty(module.exports,\"foo\",{get: () => foo, enumerable: true, configurable: true});\n\n\n",
         "function foo(){}Object.defineProperty(module.exports,\"foo\",{get: () => foo, enumerable: true, configurable: true});\n\n"},
        {"export class A {}",
         "\nclass A {\n};\nObject.defineProperty(module.exports,\"A\",{get: () => A, enumerable: true, configurable: true});\n\n\n",
         "class A{}Object.defineProperty(module.exports,\"A\",{get: () => A, enumerable: true, configurable: true});\n\n"},
        {"export const x = 1;", "const x = 1;\nh(module.exports, { x: () => (x) });\n\n\n", "const x=1;h(module.exports,{x:()=>(x) });\n\n"},
        {"export let a = 1, b = 2;", "let a = 1, b = 2;\nh(module.exports, { a: () => (a) });\nh(module.exports, { b: () => (b) });\n\n\n",
         "let a=1,b=2;h(module.exports,{a:()=>(a) });h(module.exports,{b:()=>(b) });\n\n"},
        {"export const { p, q: r } = o;", "const { p, q: r } = o;\nh(module.exports, { p: () => (p),\nr: () => (r),\n});\n\n\n",
         "const{p,q:r}=o;h(module.exports,{p:()=>(p),r:()=>(r),});\n\n"},
        // Names inside nested patterns are exported too.
        {"export const { s: { t }, u: [v, ...w] } = o;",
         "const { s: { t }, u: [v, ...w] } = o;\nh(module.exports, { t: () => (t),\nv: () => (v),\nw: () => (w),\n});\n\n\n",
         "const{s:{t},u:[v,...w]}=o;h(module.exports,{t:()=>(t),v:()=>(v),w:()=>(w),});\n\n"},
        {"let a, b; export { a, b as c };", "let a, b;\nObject.assign(module.exports, { a,c:b});\n\n\n",
         "let a,b;Object.assign(module.exports,{a,c:b});\n\n"},
        {"let a; export { a as \"not an id\" };", "let a;\nObject.assign(module.exports, { \"not an id\":a});\n\n\n",
         "let a;Object.assign(module.exports,{\"not an id\":a});\n\n"},
        {"export {};", "\n\n", "\n\n"},
        {"export default x;", "export default x;\n\n\n", "export default x;\n\n"},
        {"export * from \"m\";", "\nexport * from \"m\";\n\n\n", "export*from\"m\";\n\n"},
        {"export { y } from \"m\";", "export { y } from \"m\";\n\n\n", "export{y}from\"m\";\n\n"},
        {"import z from \"m\"; z();", "import z from \"m\";\nz();\n\n\n", "import z from\"m\";z();\n\n"},
        {"function local() {} class L {} const k = 1;", "function local() {}\n\nclass L {\n}\nconst k = 1;\n\n\n",
         "function local(){}class L{}const k=1;\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_commonjs(c.source), c.readable) << c.source;
        EXPECT_EQ(print_commonjs(c.source, true), c.minified) << c.source;
    }
}

TEST(PrinterCommonJS, ListAfterStatementHasNoBlankLine)
{
    EXPECT_EQ(print_commonjs("foo();\nexport { foo };\nfunction foo() {}"),
              "foo();\nObject.assign(module.exports, { foo});\nfunction foo() {}\n\n\n");
}

// Symbol by declared name (the first one).
Ref ref_named(const parser::ParseResult& result, std::string_view name)
{
    for (uint32_t i = 0; i < result.symbols.size(); ++i)
        if (result.symbols[i].declared_name == name)
            return Ref::make(0, i);
    ADD_FAILURE() << "no symbol " << name;
    return Ref::none();
}

// An export list names its locals as the renamer prints them: a renamed local is not left under
// its source name (which would export an undeclared variable).
TEST(PrinterCommonJS, ListUsesPrintedNames)
{
    auto parsed = parser::testing::parse_text("let value = 2; export { value, value as other };", ast::Loader::js);
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = parsed->result->symbols;
    NumberRenamer renamer(symbols, ReservedNames {{"value", 1}});
    renamer.assign_name(renamer.root(), ref_named(*parsed->result, "value"));
    for (bool minify : {false, true}) {
        PrintOptions options;
        apply_variant(PrinterVariant::commonjs_output, options);
        options.minify_whitespace = minify;
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols, parsed->result->import_records);
        printer.print_stmts(parsed->result->stmts);
        writer.finish();
        EXPECT_EQ(writer.text(), minify ? "let value2=2;Object.assign(module.exports,{value:value2,other:value2})"
                                        : "let value2 = 2;\nObject.assign(module.exports, { value:value2,other:value2});\n");
    }
}

// A list item that stands for a property of an imported namespace exports the property's value.
TEST(PrinterCommonJS, NamespaceMemberItemsExportTheValue)
{
    auto parsed = parser::testing::parse_text("import * as ns from \"m\"; let a, b, c; export { a, b as \"not an id\", c };", ast::Loader::js);
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    const Ref ns = ref_named(*parsed->result, "ns");
    parsed->result->namespace_aliases[ref_named(*parsed->result, "a").key()] = parser::NamespaceAlias {ns, "first", 0, true};
    parsed->result->namespace_aliases[ref_named(*parsed->result, "b").key()] = parser::NamespaceAlias {ns, "not-an-id", 0, true};
    // Not from a property access: printed as a plain local.
    parsed->result->namespace_aliases[ref_named(*parsed->result, "c").key()] = parser::NamespaceAlias {ns, "third", 0, false};
    PrintWriter writer;
    RuntimePrintOptions options {.output_format = 1, .with_source_map = false};
    ModulePrint printed = print_module_for_runtime(writer, *parsed->result, parsed->source, options);
    ASSERT_EQ(printed.error, 0);
    EXPECT_EQ(writer.text(), "import * as ns from \"m\";\nlet a, b, c;\n"
                             "Object.assign(module.exports, { a:ns.first,\"not an id\":ns[\"not-an-id\"],c});\n\n\n");
}

// The exports as a reader sees them: getters follow later assignments of variables, functions
// and classes; an export list is copied when it runs.
TEST(PrinterCommonJS, ExportsRunUnderNode)
{
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node is needed to run the printed module";
    const std::string body = print_commonjs(R"(export let count = 1;
export function bump() { count += 1; return count; }
export class Box { static kind = "box"; }
export const { left, right: [first] } = { left: "l", right: ["f"] };
let listed = "before";
export { listed, listed as alias };
listed = "after";
)");
    const std::string script = "const module = { exports: {} };\n"
                               "function h(target, all) { for (const name in all) Object.defineProperty(target, name, "
                               "{ get: all[name], enumerable: true, configurable: true }); }\n"
                               + body
                               + "const e = module.exports; e.bump(); console.log(JSON.stringify([e.count, e.Box.kind, e.left, e.first, "
                                 "e.listed, e.alias, Object.keys(e).sort()]));\n";
    // An ES module by its name: as a .js file node chose the form by detection, and a package.json
    // without a type in a folder above (as in a shared /tmp) added a warning to the output.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kiv_commonjs_form_" + std::to_string(::getpid()) + ".mjs");
    std::ofstream(file) << script;
    FILE* pipe = popen(("node " + file.string() + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    std::filesystem::remove(file);
    EXPECT_EQ(output, "[2,\"box\",\"l\",\"f\",\"before\",\"before\",[\"Box\",\"alias\",\"bump\",\"count\",\"first\",\"left\",\"listed\"]]\n")
        << script;
}

} // namespace
} // namespace kiv::printer::testing
