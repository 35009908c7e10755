// Which printer variant each print entry picks, and the runtime's module print with mappings.

#include <gtest/gtest.h>

#include "printer_test_support.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "toolchain/sourcemap/mapping_list.h"

namespace kiv::printer::testing {
namespace {

// Bundle parts take the runtime_target variants for targets 1, 2 and 4 and the generic ones for
// the other targets listed. Source index 0 goes without mappings even when maps are asked for, as
// the row {true, 0, 1} shows.
TEST(PrinterVariants, SelectionRules)
{
    using V = PrinterVariant;
    struct BundleCase {
        bool maps;
        uint32_t source_index;
        uint8_t target;
        V variant;
    } bundle[] = {
        {true, 1, 3, V::generic_with_mappings},      {true, 1, 1, V::runtime_target_with_mappings},
        {true, 0, 1, V::runtime_target},             {false, 2, 0, V::generic},
        {true, 5, 4, V::runtime_target_with_mappings}, {true, 5, 2, V::runtime_target_with_mappings},
        {true, 5, 9, V::generic_with_mappings},
    };
    for (const BundleCase& c : bundle)
        EXPECT_EQ(variant_for_bundle_part(c.maps, c.source_index, c.target), c.variant) << int(c.target);
    // Format 1 picks the CommonJS variant whatever the target, format 0 stays generic even for
    // target 1, and only format 2 looks at the target. The disabled flag takes away just the
    // mappings.
    struct RuntimeCase {
        uint8_t format;
        uint8_t target;
        bool disabled;
        V variant;
    } runtime[] = {
        {0, 1, false, V::generic_with_mappings}, {1, 1, false, V::commonjs_output_with_mappings},
        {2, 1, false, V::runtime_target_with_mappings}, {2, 3, false, V::generic_with_mappings},
        {2, 0, true, V::generic}, {2, 4, true, V::runtime_target}, {1, 0, true, V::commonjs_output},
    };
    for (const RuntimeCase& c : runtime)
        EXPECT_EQ(variant_for_runtime(c.format, c.target, c.disabled), c.variant);
    EXPECT_TRUE(settings_of(V::runtime_target).ascii_only);
    EXPECT_FALSE(settings_of(V::generic_with_mappings).ascii_only);
    EXPECT_TRUE(settings_of(V::json_mode).json_mode);
    // Formats 0 to 2 are covered above; 3 must abort. The death check runs the call in a child
    // process, so the test itself goes on.
    EXPECT_DEATH(variant_for_runtime(3, 1, false), "internal error: entered unreachable code");
}

// Holds copies, because the writer and the parsed tree end with the helper. Empty mappings can
// mean that no chunk was made.
struct RuntimePrint {
    std::string text;
    std::string mappings;
    AnyErrorCode error = 0;
};
RuntimePrint print_for_runtime(std::string source, RuntimePrintOptions options, ast::Loader loader = ast::Loader::ts)
{
    auto parsed = parser::testing::parse_text(std::move(source), loader);
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(parsed->result);
    PrintWriter writer;
    ModulePrint printed = print_module_for_runtime(writer, *parsed->result, parsed->source, options);
    RuntimePrint out;
    out.error = printed.error;
    out.text = std::string(writer.text());
    // The chunk is optional and is missing when source maps are turned off.
    if (printed.chunk)
        out.mappings = std::string(printed.chunk->buffer.view());
    return out;
}

TEST(PrinterVariants, RuntimeModulePrint)
{
    // The two statements stand on separate lines so that mappings can be told apart by line, and
    // the accented name shows whether output is escaped or UTF-8.
    const char* source = "const caf\xc3\xa9: number = 1;\nexport const b = require('x') + caf\xc3\xa9;\n";
    // The runtime's own target prints ASCII only, with require taken from import.meta.
    RuntimePrint own = print_for_runtime(source, {.output_format = 2, .target = 1});
    // Stops the test on an error, since the checks on the text below would then say nothing
    // useful.
    ASSERT_EQ(own.error, 0);
    EXPECT_TRUE(own.text.starts_with("var {require}=import.meta;")) << own.text;
    EXPECT_NE(own.text.find("caf\\u{e9}"), std::string::npos) << own.text;
    EXPECT_FALSE(own.mappings.empty());
    // For Node the names stay UTF-8 and there is no prelude; without maps there is no chunk.
    RuntimePrint node = print_for_runtime(source, {.output_format = 2, .target = 3, .with_source_map = false});
    EXPECT_FALSE(node.text.starts_with("var {require}")) << node.text;
    EXPECT_NE(node.text.find("caf\xc3\xa9"), std::string::npos) << node.text;
    EXPECT_TRUE(node.mappings.empty());
    // The mappings decode and point back at line 1 for the second statement.
    auto decoded = sourcemap::MappingList::decode(own.mappings, std::nullopt, 1, 2147483647, false, false);
    ASSERT_TRUE(decoded.ok());
    bool second_line = false;
    // Original lines count from zero, so 1 is the second line of the source. One such mapping is
    // enough; the loop doesn't check where it lands in the output.
    for (size_t i = 0; i < decoded.list->size(); ++i)
        second_line |= decoded.list->original[i].line == 1;
    EXPECT_TRUE(second_line) << own.mappings;
    // The CommonJS form prints with mappings too (its own tests are in printer_commonjs_test.cpp).
    RuntimePrint commonjs = print_for_runtime(source, {.output_format = 1, .commonjs_export_helper = Ref::make(0, 0)});
    EXPECT_EQ(commonjs.error, 0);
    EXPECT_FALSE(commonjs.mappings.empty());
}

} // namespace
} // namespace kiv::printer::testing
