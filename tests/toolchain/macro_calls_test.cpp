// Macro calls in the visit pass: which calls go to the macro context (and with what), where they are
// refused, what replaces them, and names a remap table turns into macros. The context here answers
// without running code; the runtime's context has its own tests.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../toolchain/printer_test_support.h"
#include "toolchain/macro/macro_context.h"

namespace kiv::parser {
namespace {

using ast::Expr;
using ast::ExprTag;

struct FakeContext : macro::MacroContext {
    std::vector<std::string> calls; // "path|dir|name"
    std::function<std::expected<Expr, AnyErrorCode>(Expr caller, logger::Log& log, const logger::Source& source)> answer;

    std::expected<Expr, AnyErrorCode> call(std::string_view import_path, std::string_view source_dir, logger::Log& log,
                                           const logger::Source& source, logger::Range, Expr caller,
                                           std::string_view function_name) override
    {
        calls.push_back(std::string(import_path) + "|" + std::string(source_dir) + "|" + std::string(function_name));
        if (answer)
            return answer(caller, log, source);
        return Expr::number(42, caller.loc);
    }
};

struct Printed {
    std::string text;
    std::string error;
    std::unique_ptr<testing::ParsedText> parsed;
};

Printed print_with(FakeContext* context, std::string code, std::string path = "/app/a.js")
{
    ParserOptions options = ParserOptions::init(JSXPragma {}, testing::loader_for_path(path));
    options.features.dead_code_elimination = true;
    options.macro_context = context;
    Printed out;
    out.parsed = testing::parse_with_options(std::move(code), std::move(options), path);
    out.error = out.parsed->first_error();
    if (!out.parsed->result)
        return out;
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = out.parsed->result->symbols;
    NoOpRenamer renamer { &symbols, &out.parsed->source };
    printer::PrintWriter writer;
    printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols,
                             out.parsed->result->import_records);
    printer.print_stmts(out.parsed->result->stmts);
    writer.finish();
    out.text = std::string(writer.text());
    return out;
}

TEST(MacroCalls, CallsReachTheContextAndTheirValueReplacesThem)
{
    struct Case {
        const char* code;
        const char* path;
        const char* printed;
        const char* call; // path|dir|name, or empty for no call
    } cases[] = {
        {"import { m } from './m.ts' with { type: 'macro' };\nx = m(1, 'a');", "/app/a.js", "x = 42;\n", "./m.ts|/app/|m"},
        {"import { m as other } from 'macro:./m.ts';\nx = other();", "/app/src/b.ts", "x = 42;\n", "macro:./m.ts|/app/src/|m"},
        {"import * as ns from 'macro:./m.ts';\nx = ns.fn();", "/app/a.js", "x = 42;\n", "macro:./m.ts|/app/|fn"},
        {"import d from 'macro:./m.ts';\nx = d();", "/app/a.js", "x = 42;\n", "macro:./m.ts|/app/|default"},
        {"import { m } from 'macro:./m.ts';\nx = m`t${1}`;", "/app/a.js", "x = 42;\n", "macro:./m.ts|/app/|m"},
        {"import { m } from 'macro:./m.ts';\nif (false) {\n  m(1);\n}\ny = 1;", "/app/a.js", "if (false) {}\ny = 1;\n", ""},
        {"import { m } from 'macro:./m.ts';\nx = m(1);", "a.js", "x = 42;\n", "macro:./m.ts|./|m"},
        // Five bytes are no scheme: an ordinary import.
        {"import { m } from 'macro';\nx = m(1);", "/app/a.js", "import { m } from \"macro\";\nx = m(1);\n", ""},
    };
    for (const Case& c : cases) {
        FakeContext context;
        Printed out = print_with(&context, c.code, c.path);
        EXPECT_EQ(out.error, "") << c.code;
        EXPECT_EQ(out.text, c.printed) << c.code;
        EXPECT_EQ(context.calls.size(), *c.call ? 1u : 0u) << c.code;
        if (*c.call && !context.calls.empty()) {
            EXPECT_EQ(context.calls[0], c.call) << c.code;
        }
    }
}

TEST(MacroCalls, RefusedCallsLeaveUndefined)
{
    struct Case {
        const char* code;
        const char* path;
        bool disabled;
        bool context;
        const char* error;
        int32_t offset;
    } cases[] = {
        {"import { m } from 'macro:./m';\nx = m(1);", "/app/node_modules/pkg/a.js", false, true,
         "For security reasons, macros cannot be run from node_modules.", 35},
        {"import { m } from 'macro:./m';\nx = m(1);", "/app/a.js", true, true, "Macros are disabled", 35},
        {"import { m } from 'macro:./m';\nx = m(1);", "/app/a.js", false, false, "Macros are disabled", 35},
        // Disabled wins over node_modules; a template is refused at its tag.
        {"import { m } from 'macro:./m';\nx = m`t`;", "/app/node_modules/pkg/a.js", true, true, "Macros are disabled", 35},
    };
    for (const Case& c : cases) {
        FakeContext context;
        context.no_macros = c.disabled;
        Printed out = print_with(c.context ? &context : nullptr, c.code, c.path);
        EXPECT_EQ(out.error, c.error) << c.code;
        EXPECT_EQ(out.parsed->first_error_offset(), c.offset) << c.code;
        EXPECT_TRUE(context.calls.empty()) << c.code;
    }
    // Code the macro runner itself loads takes no call for a macro.
    FakeContext runtime;
    runtime.is_macro_runtime = true;
    Printed out = print_with(&runtime, "import { m } from 'macro:./m';\nx = m(1);");
    EXPECT_TRUE(runtime.calls.empty());
    EXPECT_EQ(out.text, "x = m(1);\n");
}

TEST(MacroCalls, OutcomesOfTheRunner)
{
    static const AnyErrorCode failed = macro::failure_code(macro::FailureKind::macro_failed, 0);
    static const AnyErrorCode js_error = macro::failure_code(macro::FailureKind::script, 0);
    struct Case {
        std::function<std::expected<Expr, AnyErrorCode>(Expr, logger::Log&, const logger::Source&)> answer;
        const char* printed;
        const char* error;
    } cases[] = {
        // The call given back stays, visited.
        {[](Expr caller, logger::Log&, const logger::Source&) { return caller; }, "x = m(1);\n", ""},
        {[](Expr caller, logger::Log&, const logger::Source&) {
             return ast::append_string(ast::EString::from_utf8("text"), caller.loc);
         },
         "x = \"text\";\n", ""},
        // A failed call fails the parse, with one message.
        {[](Expr, logger::Log&, const logger::Source&) { return std::unexpected(failed); }, "", "macro threw exception"},
        {[](Expr caller, logger::Log& log, const logger::Source& source) {
             log.add_error_text(&source, caller.loc, "the runner's own message");
             return std::unexpected(failed);
         },
         "", "the runner's own message"},
        {[](Expr, logger::Log&, const logger::Source&) { return std::unexpected(js_error); }, "",
         "\"JSError\" error in macro"},
    };
    for (const Case& c : cases) {
        FakeContext context;
        context.answer = c.answer;
        Printed out = print_with(&context, "import { m } from 'macro:./m';\nx = m(1);");
        EXPECT_EQ(out.text, c.printed) << c.error;
        EXPECT_EQ(out.error, c.error);
        if (*c.error) {
            EXPECT_EQ(out.parsed->log.errors, 1u) << c.error;
        }
    }
}

TEST(MacroCalls, RemappedNamesBecomeMacrosOfTheirModule)
{
    FakeContext context;
    context.remap["./queries"]["gql"] = "./gql-macro.ts";
    context.remap["./queries"]["default"] = "./default-macro.ts";

    Printed partly = print_with(&context, "import { gql, useData } from './queries';\nx = [gql('q'), useData];");
    EXPECT_EQ(partly.error, "");
    EXPECT_EQ(partly.text, "import { useData } from \"./queries\";\nx = [42, useData];\n");
    ASSERT_EQ(context.calls.size(), 1u);
    EXPECT_EQ(context.calls[0], "./gql-macro.ts|/app/|gql");
    const auto& records = partly.parsed->result->import_records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path_namespace, "file");
    EXPECT_EQ(records[1].path_namespace, "macro");
    EXPECT_EQ(records[1].path, "./gql-macro.ts");

    context.calls.clear();
    Printed wholly = print_with(&context, "import q, { gql } from './queries';\nx = [q(), gql()];");
    EXPECT_EQ(wholly.error, "");
    EXPECT_EQ(wholly.text, "x = [42, 42];\n");
    ASSERT_EQ(context.calls.size(), 2u);
    EXPECT_EQ(context.calls[0], "./default-macro.ts|/app/|default");
    for (const ImportRecord& record : wholly.parsed->result->import_records)
        EXPECT_EQ(record.path_namespace, "macro") << record.path;

    // Another path keeps its imports.
    context.calls.clear();
    Printed other = print_with(&context, "import { gql } from './elsewhere';\nx = gql();");
    EXPECT_EQ(other.text, "import { gql } from \"./elsewhere\";\nx = gql();\n");
    EXPECT_TRUE(context.calls.empty());
}

} // namespace
} // namespace kiv::parser
