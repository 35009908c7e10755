// The CommonJS output form: own exports become definitions on module.exports, through the runtime
// print entry (output format 1) with a declared export helper, readable and minified.

#include <gtest/gtest.h>

#include <string>

#include "printer_test_support.h"
#include "toolchain/printer/printer_module.h"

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

} // namespace
} // namespace kiv::printer::testing
