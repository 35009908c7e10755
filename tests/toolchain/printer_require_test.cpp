/*
 * Checks what the printer writes for require calls and dynamic imports, both of external modules
 * and of modules in the same output. RequireTrees holds the import records that the nodes refer to
 * by index, and answers the printer's module query from its bundled field. A test sets that field
 * before printing, and the expected text shows how the wrapper and exports names are combined. The
 * last two tests cover the throw for a missing module and import calls that come from parsed
 * source.
 */
#include <gtest/gtest.h>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

using namespace ast;

// Records: 0 external require "./a'b", 1 external dynamic import "./m", 2 bundled module (source 7),
// 3 bundled dynamic import (source 8). Symbols: 0 require_wrapper, 1 exports_obj, 2 r.
struct RequireTrees {
    SymbolMap symbols { 1 };
    logger::Source source { "tree.js", "file", "" };
    NoOpRenamer renamer { &symbols, &source };
    std::vector<ImportRecord> records;
    // The module query returns this for whichever module is asked about, so a test must set it
    // before calling print.
    BundledModuleRefs bundled;

    RequireTrees()
    {
        ExprStore::create_or_reset();
        for (const char* name : {"require_wrapper", "exports_obj", "r"}) {
            Symbol symbol;
            symbol.declared_name = name;
            symbols.symbols_for_source[0].push_back(symbol);
        }
        ImportRecord a;
        a.path = "./a'b";
        a.kind = ImportKind::require_call;
        ImportRecord m;
        m.path = "./m";
        m.kind = ImportKind::dynamic_import;
        // A copy of the external record that differs only in its source index, which is what makes
        // the printer treat the module as part of the output.
        ImportRecord inside = a;
        inside.source_index = 7;
        ImportRecord inside_dynamic = m;
        inside_dynamic.source_index = 8;
        records = {a, m, inside, inside_dynamic};
    }
    static Expr require_of(uint32_t record) { return Expr::pair(ExprTag::e_require_string, record, 0xffffffffu, 0); }
    // Both child expressions are missing nodes, so the printed path comes from the import record
    // and no options argument appears.
    static Expr import_of(uint32_t record)
    {
        EImport node;
        node.expr = Expr::init_tag(ExprTag::e_missing, 0);
        node.options = Expr::init_tag(ExprTag::e_missing, 0);
        node.import_record_index = record;
        return Expr::init(ExprTag::e_import, node, 0);
    }
    std::string print(Expr e, PrintOptions options = {}, Level level = Level::lowest, uint8_t flags = 0)
    {
        options.module_query.context = this;
        // The query is a plain function pointer and the lambda cannot capture, so the object
        // reaches it through the context pointer. The options are this call's own copy, so that
        // pointer does not remain in the caller's options.
        options.module_query.query = [](void* context, uint32_t, bool) {
            return static_cast<RequireTrees*>(context)->bundled;
        };
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols, records);
        printer.print_expr(e, level, flags);
        return std::string(writer.buffer.view());
    }
};

TEST(PrinterRequire, ExternalModules)
{
    RequireTrees t;
    EXPECT_EQ(t.print(RequireTrees::require_of(0)), "require(\"./a'b\")");
    PrintOptions with_symbol;
    with_symbol.require_ref = Ref::make(0, 2);
    EXPECT_EQ(t.print(RequireTrees::require_of(0), with_symbol), "r(\"./a'b\")");
    // Directly after "new", an unparenthesised require would itself be taken as the constructor
    // and its call as the arguments. The forbid_call flag asks for the same protection around
    // import below.
    EXPECT_EQ(t.print(RequireTrees::require_of(0), {}, Level::new_), "(require(\"./a'b\"))");
    EXPECT_EQ(t.print(RequireTrees::import_of(1)), "import(\"./m\")");
    EXPECT_EQ(t.print(RequireTrees::import_of(1), {}, Level::lowest, forbid_call), "(import(\"./m\"))");
}

TEST(PrinterRequire, ModulesOfTheSameOutput)
{
    RequireTrees t;
    Ref wrapper = Ref::make(0, 0), exports = Ref::make(0, 1);
    struct BundledCase {
        BundledModuleRefs refs;
        uint32_t record;
        Level level;
        const char* printed;
    };
    // Ref { 0 } in a slot leaves that name out. At comma level the pair is parenthesised, since in
    // an argument list it would otherwise read as two arguments. For a dynamic import the wrapper
    // runs inside then, so an error it throws becomes a rejection; when the third field is true,
    // the wrapper's own result is used as the promise.
    const BundledCase cases[] = {
        {{wrapper}, 2, Level::lowest, "require_wrapper()"},
        {{wrapper, exports}, 2, Level::lowest, "require_wrapper(), exports_obj"},
        {{wrapper, exports}, 2, Level::comma, "(require_wrapper(), exports_obj)"},
        {{Ref { 0 }, exports}, 2, Level::lowest, "exports_obj"},
        {{}, 3, Level::lowest, "Promise.resolve()"},
        {{wrapper, exports}, 3, Level::lowest, "Promise.resolve().then(() => (require_wrapper(), exports_obj))"},
        {{wrapper, exports, true}, 3, Level::lowest, "require_wrapper().then(() => exports_obj)"},
        {{wrapper, Ref { 0 }, true}, 3, Level::lowest, "require_wrapper()"},
    };
    for (const BundledCase& c : cases) {
        t.bundled = c.refs;
        // Record 3 is the bundled dynamic import; the other cases use record 2 through require.
        Expr e = c.record == 3 ? RequireTrees::import_of(c.record) : RequireTrees::require_of(c.record);
        EXPECT_EQ(t.print(e, {}, c.level), c.printed) << c.printed;
    }
    // An unused result needs no exports object.
    t.bundled = {wrapper, exports};
    // The wrapper call stays because it is what runs the module; only the exports name is dropped.
    EXPECT_EQ(t.print(RequireTrees::require_of(2), {}, Level::lowest, discarded_result), "require_wrapper()");
}

TEST(PrinterRequire, MissingModuleThrow)
{
    RequireTrees t;
    PrintWriter writer;
    Printer printer(writer, {}, Renamer::of(t.renamer), &t.symbols);
    // Throw is a statement, so it is wrapped in an arrow function that is called at once and can
    // stand wherever an expression is expected. The path is passed as text, so this printer needs
    // no import records.
    printer.print_missing_module_throw("./gone");
    EXPECT_EQ(std::string(writer.buffer.view()), "(()=>{throw new Error(\"Cannot require module \"+\"./gone\");})()");
}

TEST(PrinterRequire, ParsedImportCallsUseTheirRecords)
{
    EXPECT_EQ(print_source("x = import('./m');"), "x = import(\"./m\");\n");
    // The options object is printed as the second argument, and the minified form ends without a
    // semicolon or newline.
    EXPECT_EQ(print_source("x = import('./m', { with: { type: 'json' } });", {.minify_whitespace = true}),
              "x=import(\"./m\",{with:{type:\"json\"}})");
}

} // namespace
} // namespace kiv::printer::testing
