// The module side of the visit pass and the finishing of a parse: the engine's link summary of ES
// module files (imports, exports, re-exports, declarations), duplicate and undeclared export errors,
// TypeScript import elision and `export =`, and the CommonJS form with the runtime's wrapper.

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lexer_token_walk.h"
#include "parser_access.h"
#include "toolchain/ast_stores.h"
#include "toolchain/module_info.h"
#include "toolchain/parser/module_record.h"

namespace kiv::parser {
namespace {

using namespace ast;

// Finished copies each switch into the parser options: bundle goes on the options themselves, the
// loader into their init call, and the rest into the features. With the defaults, written `{}` in
// the tests, a file is parsed as plain JavaScript with no wrapper, no trimming and no bundling.
struct ModuleSetup {
    Loader loader = Loader::js;
    bool runtime_wrapper = false; // the runtime's CommonJS wrapper
    bool trim_unused_imports = false;
    bool minify_identifiers = false;
    bool bundle = false;
    bool hot_reloading = false;
    bool test_globals = false;
    uint8_t server_components = 0;
};

// A link summary, one line per record and per requested module, names spelled out.
std::string render(const ModuleInfo& info)
{
    // The two reserved ids are tested before the string lookup because they stand for a meaning
    // and not for a name. In "export_local default *default*" the first word is an ordinary string
    // and the second is the reserved id.
    auto text = [&](uint32_t id) -> std::string {
        if (id == ModuleInfo::default_binding)
            return "*default*";
        if (id == ModuleInfo::whole_namespace)
            return "*";
        return std::string(info.string(id));
    };
    // Indexed by the raw record kind, so the order has to follow the numeric kinds: 0 is var, 5
    // export_indirect, 9 import_ns_deferred. A renumbered kind would print under the wrong word
    // here.
    static const char* const kinds[] = { "var", "lexical", "import", "import_ts", "import_ns", "export_indirect",
                                         "export_local", "export_ns", "export_star", "import_ns_deferred" };
    std::string out;
    size_t at = 0;
    for (uint8_t kind : info.record_kinds) {
        // Operands of all records lie in one flat array, and the kind alone tells how many belong
        // to a record. For "lexical d; import m default d" the first record takes operand 0 and
        // the second takes operands 1 to 3.
        const size_t count = kind == 0 || kind == 1 || kind == 8 ? 1 : kind == 7 ? 2 : 3;
        out += kinds[kind];
        // The third operand of a local export is a placeholder.
        for (size_t i = 0; i < count && !(kind == 6 && i == 2); ++i)
            out += " " + text(info.operands[at + i]);
        // Steps over the full count even for a local export, whose third operand was not printed.
        // Otherwise the next record would start at that placeholder.
        at += count;
        out += "; ";
    }
    // The deferred flags run parallel to the requested specifiers, so one index serves both.
    for (size_t i = 0; i < info.requested_specifiers.size(); ++i)
        out += "request " + text(info.requested_specifiers[i]) + (info.requested_deferred[i] ? " deferred" : "") + "; ";
    if (info.uses_import_meta)
        out += "import.meta; ";
    return out;
}

// One file parsed, visited and finished, with the parser kept for its symbols and records.
struct Finished {
    // Members are initialised in this order, and that matters: source is built from text, and the
    // parser is built from log and source. The constructor's input is moved from, so source must
    // be given the member text and not the parameter.
    logger::Log log;
    std::string text;
    logger::Source source;
    std::unique_ptr<Parser> parser;
    List<Stmt> stmts;
    // Stays false when the parse fails or the visit returns nonzero. True does not mean that no
    // error was logged: an import mixed with CommonJS features ends with ok set and one error, so
    // tests check both.
    bool ok = false;

    Finished(std::string input, ModuleSetup setup, std::string path = "/app/src/entry.js")
        : text(std::move(input)), source(path, "file", text)
    {
        // The node stores are reached through static calls and are not owned by this object. They
        // have to be reset before the parser builds nodes, and a second Finished should not be
        // made while a test still reads the tree of the first.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        ParserOptions options = ParserOptions::init(JSXPragma {}, setup.loader);
        options.features.top_level_await = true;
        // This turns on detection and does not force the wrapper. An ES module parsed with it
        // stays unwrapped, and a CommonJS file parsed without it still reports the commonjs form,
        // only with no wrapper function.
        options.features.commonjs_detection = setup.runtime_wrapper;
        options.features.trim_unused_imports = setup.trim_unused_imports;
        options.features.minify_identifiers = setup.minify_identifiers;
        options.bundle = setup.bundle;
        options.features.hot_module_reloading = setup.hot_reloading;
        options.features.inject_test_globals = setup.test_globals;
        options.features.server_components = setup.server_components;
        // The options are moved into the parser here, so every switch has to be set above this
        // line.
        parser = std::make_unique<Parser>(log, source, std::move(options));
        auto parsed = ParserAccess::parse_only(*parser);
        // On a failed parse the parser and the log stay usable for errors(), but stmts is empty
        // and nothing was visited, so the summary has no result to read.
        if (!parsed)
            return;
        // The visit works on this object's own list, which then holds the finished tree. A file
        // that got the runtime's wrapper ends up here as a single expression statement.
        stmts = *parsed;
        ok = ParserAccess::visit_and_finish(*parser, stmts) == 0;
    }

    const ModuleSummary& summary() const { return ParserAccess::module_summary(*parser); }
    std::string name(Ref ref) const { return std::string(parser->name_of_ref(ref)); }

    // Only messages of kind error are collected, so other kinds in the log do not show up. A test
    // that must see a silent log checks log.messages itself.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                out.emplace_back(m.data.text());
        return out;
    }

    // The link summary, one line per record and per requested module, names spelled out.
    std::string module_info() const
    {
        // Builds a fresh summary on each call from the finished statements, the symbols and the
        // import records. It is meaningful only after a successful visit, because earlier the
        // statements still lack the pass's changes.
        ModuleInfo info = ModuleInfo::create(parser->is_typescript());
        record_module_info(ModuleRecordInput { stmts, parser->symbols(), parser->import_records(),
                                               parser->import_record_details(), ParserAccess::uses_import_meta(*parser) },
                           info);
        return render(info);
    }

    std::string export_names() const
    {
        // The names come out in the map's own order. The expected strings follow the source, as in
        // "a=a b=b d=d f=f C=C", so these tests also rely on that order being kept.
        std::string out;
        for (const auto& [alias, exported] : summary().export_names)
            out += std::string(alias) + "=" + name(exported.ref) + " ";
        return out;
    }
};

// Both expected strings are compared whole, including the space after the last entry, so order,
// spacing and number of records all count.
struct SummaryCase {
    const char* label;
    Loader loader;
    const char* input;
    const char* records;      // the link summary
    const char* export_names; // the finished parse's export names (alias=symbol)
};

TEST(VisitModule, LinkSummaryOfEsModules)
{
    // Operands read in a fixed order: an import gives module, imported name, local name; an
    // indirect export gives exported name, imported name, module. So `import { x as y } from 'm';
    // export { y }` yields "import m x y" and "export_indirect y x m". Requests follow all
    // records. A default export of an expression is `*default*` in the records, while its symbol
    // in the export names is entry_default.
    const SummaryCase cases[] = {
        { "default, named and namespace imports re-exported", Loader::js,
          "import d, { x as y } from 'm'; import * as ns from 'n'; export { y, ns }; d();",
          "lexical d; import m default d; lexical y; import m x y; lexical ns; import_ns n * ns; "
          "export_indirect y x m; export_indirect ns * n; request m; request n; ",
          "y=y ns=ns " },
        { "declarations and exported declarations", Loader::js,
          "export const a = 1, { b, c: [d] } = o; export function f() {} export class C {} var v; let l; "
          "if (a) { var nested = 1; } function g() { var inner; }", // hoisted functions move up
          "lexical a; export_local a a; lexical b; export_local b b; lexical d; export_local d d; lexical f; "
          "export_local f f; lexical C; export_local C C; var v; lexical l; lexical g; var nested; ",
          "a=a b=b d=d f=f C=C " },
        { "var declarations nested in statements, not in functions, classes or blocks' let", Loader::js,
          "for (var i = 0; o; ) f(); for (var k in o) {} for (var [v1, { v2 }] of o) {} l: { var lb; } "
          "try { var t1; } catch { var t2; } finally { var t3; } switch (o) { case 1: var s1; } "
          "while (o) { var w; } do { var dw; } while (o); if (o) {} else { let no1; var e1; } "
          "class K { static { var no2; } } const g = () => { var no3; }; function h() { var no4; }",
          "lexical K; lexical g; lexical h; var i; var k; var v1; var v2; var lb; var t1; var t2; var t3; var s1; "
          "var w; var dw; var e1; ",
          "" },
        { "default export of an expression", Loader::js, "export default 40 + 2;",
          "export_local default *default*; lexical *default*; ", "default=entry_default " },
        { "default export of a named function", Loader::js, "export default function named() {}",
          "export_local default named; lexical named; ", "default=named " },
        { "default export of a local name", Loader::js, "const x = 1; export default x;",
          "lexical x; export_local default *default*; lexical *default*; ", "default=entry_default " },
        { "re-exports and star exports", Loader::js,
          "export * from 'a'; export * as ns from 'b'; export { x as y, default as z } from 'c';",
          "export_star a; export_ns ns b; export_indirect y x c; export_indirect z default c; request a; request b; "
          "request c; ",
          "ns=import_b y=x z=default " },
        { "local export clause with renames", Loader::js, "let a = 1; function b() {} export { a as one, b, a as 'two words' };",
          "lexical a; lexical b; export_local one a; export_local b b; export_local two words a; ",
          "one=a b=b two words=a " },
        { "bare import and deferred namespace", Loader::js, "import 'side'; import defer * as lazy from 'heavy'; lazy.x;",
          "lexical lazy; import_ns_deferred heavy * lazy; request side; request heavy deferred; ", "" },
        { "import.meta and top-level await", Loader::js, "const url = import.meta.url; await fetch(url); export { url };",
          "lexical url; export_local url url; import.meta; ", "url=url " },
        { "TypeScript: type-only imports leave, values stay", Loader::ts,
          "import { T, v } from 'm'; import type { U } from 'u'; import { OnlyType } from 'o';\n"
          "let a: T = v; let b: OnlyType | U; export { a }; export type { U };",
          "lexical v; import m v v; lexical a; lexical b; export_local a a; request m; ", "a=a " },
        { "TypeScript: re-exported import is indirect and marked", Loader::ts,
          "import { x } from 'm'; export { x };", "lexical x; import_ts m x x; export_indirect x x m; request m; ", "x=x " },
        { "TypeScript: exported names declared nowhere are types", Loader::ts,
          "interface I {} type T = 1; export { I, T }; export const v = 1;", "lexical v; export_local v v; ", "v=v " },
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.label);
        ModuleSetup setup;
        setup.loader = c.loader;
        // Trimming follows the loader, since TypeScript drops imports that are used only as types.
        // In `import { T, v } from 'm'` with T used as a type, v alone remains, and 'o', imported
        // for a type, loses its request too. The JavaScript cases keep all their imports.
        setup.trim_unused_imports = loader_is_typescript(c.loader);
        Finished f(c.input, setup, loader_is_typescript(c.loader) ? "/app/src/entry.ts" : "/app/src/entry.js");
        // The message looks whether there is an error before it reads the first one, because a
        // failed parse need not have logged any.
        ASSERT_TRUE(f.ok) << (f.errors().empty() ? "" : f.errors()[0]);
        EXPECT_TRUE(f.errors().empty());
        EXPECT_EQ(f.summary().form, ModuleSummary::esm);
        EXPECT_EQ(f.summary().wrap, OutputWrap::none);
        EXPECT_EQ(f.module_info(), c.records);
        EXPECT_EQ(f.export_names(), c.export_names);
    }
}

TEST(VisitModule, ImportBindingsStarRecordsAndFlags)
{
    // Import records are numbered in statement order here: m is 0, n is 1, o is 2, p is 3 and q is
    // 4. The indices expected below depend on that order.
    Finished f("import d, * as ns from 'm'; import { a as b } from 'n'; export * from 'o'; export * from 'p';\n"
               "export { c as e } from 'q'; export { b }; d(ns, b);",
               {});
    ASSERT_TRUE(f.ok);
    std::string bindings;
    // Spells each binding as symbol, colon, imported name, then "*" for a namespace, "!" for an
    // exported one and "@" with its record index. So "b:a!@1" is a from record 1, known locally as
    // b and exported again.
    for (const auto& [ref, binding] : f.summary().import_bindings)
        bindings += f.name(ref) + ":" + std::string(binding.alias) + (binding.is_star ? "*" : "") +
            (binding.is_exported ? "!" : "") + "@" + std::to_string(binding.import_record_index) + " ";
    // Outside a bundle only named items and re-exports are bindings.
    EXPECT_EQ(bindings, "b:a!@1 c:c!@4 ");
    EXPECT_EQ(f.summary().reexport_star_records, (std::vector<uint32_t> { 2, 3 }));
    // The details share their index with the import records. Record 0 carries both flags because
    // one statement imports the default and the namespace; record 1 has a named item only.
    const auto& details = f.parser->import_record_details();
    EXPECT_TRUE(details[0].flags & ImportRecordDetails::contains_import_star);
    EXPECT_TRUE(details[0].flags & ImportRecordDetails::contains_default_alias);
    EXPECT_FALSE(details[1].flags & ImportRecordDetails::contains_default_alias);
    EXPECT_TRUE(f.summary().has_top_level_await == false);
}

TEST(VisitModule, UnusedImportsTrimmedWhenAsked)
{
    ModuleSetup setup;
    setup.trim_unused_imports = true;
    // One statement of each outcome: 'm' keeps c alone because a and b are unused, 'gone' loses
    // its only name and with it its request, and the bare import 'kept' stays because it names
    // nothing that could be unused.
    Finished f("import a, { b, c } from 'm'; import { unused } from 'gone'; import 'kept'; c();", setup);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.module_info(), "lexical c; import m c c; request m; request kept; ");
    // Trimming has to reach the record flags as well as the statement. With a removed, record 0 no
    // longer claims a default import, and record 1 is marked unused as a whole.
    const auto& details = f.parser->import_record_details();
    EXPECT_FALSE(details[0].flags & ImportRecordDetails::contains_default_alias);
    EXPECT_TRUE(details[1].flags & ImportRecordDetails::is_unused);
    EXPECT_FALSE(details[2].flags & ImportRecordDetails::is_unused);
}

struct ErrorCase {
    const char* label;
    Loader loader;
    const char* input;
    const char* error; // empty: none
};

TEST(VisitModule, ExportErrors)
{
    // The same undeclared name is an error in JavaScript and accepted in TypeScript, where it may
    // be a type. Quoted names are compared by their value, so 'x y' and "x y" clash although their
    // quotes differ. The default name clashes in the same way whether it comes from a statement or
    // from a clause.
    const ErrorCase cases[] = {
        { "an export clause naming nothing", Loader::js, "export { missing };", "\"missing\" is not declared in this file" },
        { "the same in TypeScript is a type export", Loader::ts, "export { missing };", "" },
        { "a name exported twice", Loader::js, "export const a = 1; export { a };", "Multiple exports with the same name \"a\"" },
        { "a quoted name exported twice", Loader::js, "const a = 1, b = 2; export { a as 'x y', b as \"x y\" };",
          "Multiple exports with the same name \"x y\"" },
        { "two default exports", Loader::js, "export default 1; export default 2;", "Multiple exports with the same name \"default\"" },
        { "a default export and a renamed one", Loader::js, "const a = 1; export default a; export { a as default };",
          "Multiple exports with the same name \"default\"" },
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        ModuleSetup setup;
        setup.loader = c.loader;
        Finished f(c.input, setup, loader_is_typescript(c.loader) ? "/app/entry.ts" : "/app/entry.js");
        const std::vector<std::string> errors = f.errors();
        if (*c.error == 0) {
            // The streamed part of the check is evaluated only when it fails, so errors[0] is not
            // read from an empty vector.
            EXPECT_TRUE(errors.empty()) << errors[0];
            continue;
        }
        // Exactly one error per mistake: a duplicate is reported at its second export and is not
        // repeated for the first.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.error);
    }
}

TEST(VisitModule, DuplicateExportNotePointsAtTheFirst)
{
    Finished f("export const a = 1;\nexport { a };", {});
    ASSERT_EQ(f.log.messages.size(), 1u);
    const logger::Msg& msg = f.log.messages[0];
    ASSERT_EQ(msg.notes.size(), 1u);
    EXPECT_EQ(msg.notes[0].text(), "\"a\" was originally exported here");
    // The location is tested before it is dereferenced, here and for the note, so a message
    // without one fails the test instead of crashing it.
    ASSERT_TRUE(msg.data.location());
    EXPECT_EQ(msg.data.location()->line, 2);
    ASSERT_TRUE(msg.notes[0].location());
    EXPECT_EQ(msg.notes[0].location()->line, 1);
}

TEST(VisitModule, UndeclaredExportIsDroppedFromTheClause)
{
    Finished f("const here = 1; export { missing, here };", {});
    ASSERT_EQ(f.errors().size(), 1u);
    // At the name (columns count from 1).
    EXPECT_EQ(f.log.messages[0].data.location()->column, int32_t(f.text.find("missing")) + 1);
    // The const and the clause both survive. Only the undeclared item is taken out, so what
    // remains in the clause has a declared symbol behind it and the valid name beside it is still
    // exported.
    ASSERT_EQ(f.stmts.len, 2u);
    ASSERT_TRUE(f.stmts[1].is(StmtTag::s_export_clause));
    ASSERT_EQ(f.stmts[1].as<SExportClause>()->items.len, 1u);
    EXPECT_EQ(f.name(f.stmts[1].as<SExportClause>()->items[0].name.ref), "here");
}

TEST(VisitModule, ExportEqualsAssignsModuleExports)
{
    ModuleSetup setup;
    setup.loader = Loader::ts;
    setup.runtime_wrapper = true;
    Finished f("function f() {}\nexport = f;", setup, "/app/lib.ts");
    ASSERT_TRUE(f.ok);
    // The source does not mention `module` at all. The rewrite of `export =` brings in the use,
    // and it has to be counted like a written one.
    EXPECT_TRUE(f.summary().uses_module);
    // The assignment replaces the statement, last in the module.
    const List<Stmt>& body = f.summary().wrap == OutputWrap::runtime_function
        ? f.stmts[0].as<SExpr>()->value.as<EFunction>()->func.body
        : f.stmts;
    ASSERT_GE(body.len, 2u);
    const Stmt last = body.last();
    ASSERT_TRUE(last.is(StmtTag::s_expr));
    // The tree expected here is that of `module.exports = f`: a binary expression whose left side
    // is the property exports of module and whose right side is the identifier f.
    const Expr assign = last.as<SExpr>()->value;
    ASSERT_TRUE(assign.is(ExprTag::e_binary));
    const EBinary* b = assign.as<EBinary>();
    ASSERT_TRUE(b->left.is(ExprTag::e_dot));
    EXPECT_EQ(b->left.as<EDot>()->name.view(), "exports");
    EXPECT_EQ(f.name(b->left.as<EDot>()->target.ref()), "module");
    ASSERT_TRUE(b->right.is(ExprTag::e_identifier));
    // The reference stored in an identifier expression can carry flag bits. They are masked off so
    // that the name lookup gets the plain symbol reference.
    EXPECT_EQ(f.name(Ref { b->right.ref().bits & ~Ref::flag_mask }), "f");
}

// form and wrapped are separate because they can differ: `module.exports = 1` is commonjs with or
// without the wrapper feature, but is wrapped only with it.
struct FormCase {
    const char* label;
    const char* input;
    bool runtime_wrapper;
    uint8_t form;
    bool wrapped;
    const char* error; // empty: none
};

TEST(VisitModule, CommonJsDetectionAndForms)
{
    // An export keyword settles the file as an ES module even beside module.exports, while an
    // import statement does not: mixed with `module` the file becomes CommonJS, and that is an
    // error only when the wrapper is on. A file with no sign of either kind counts as an ES
    // module, yet a leading 'use strict' outside a bundle, or a top-level return, makes it
    // CommonJS.
    const FormCase cases[] = {
        { "module.exports", "module.exports = 1;", true, ModuleSummary::commonjs, true, "" },
        { "exports property", "exports.a = 1;", true, ModuleSummary::commonjs, true, "" },
        { "require alone", "require('x');", true, ModuleSummary::commonjs, true, "" },
        { "without the runtime wrapper", "module.exports = 1;", false, ModuleSummary::commonjs, false, "" },
        { "an export keyword wins", "export {}; module.exports = 1;", true, ModuleSummary::esm, false, "" },
        { "plain script", "console.log(1);", true, ModuleSummary::esm, false, "" },
        { "use strict alone outside a bundle", "'use strict'; console.log(1);", true, ModuleSummary::commonjs, true, "" },
        { "top-level return", "if (x) return; f();", true, ModuleSummary::commonjs, true, "" },
        { "an import statement mixed with module", "import fs from 'fs'; module.exports = fs;", true,
          ModuleSummary::commonjs, true, "Cannot use import statement with CommonJS-only features" },
        { "the mix without the wrapper is silent", "import fs from 'fs'; module.exports = fs;", false,
          ModuleSummary::commonjs, false, "" },
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.label);
        ModuleSetup setup;
        setup.runtime_wrapper = c.runtime_wrapper;
        Finished f(c.input, setup);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.summary().form, c.form);
        EXPECT_EQ(f.summary().wrap == OutputWrap::runtime_function, c.wrapped);
        const std::vector<std::string> errors = f.errors();
        if (*c.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
            // These two notes belong to the one failing case in the table, with its `import fs`
            // and its `module`. A new error case with other names would need its notes in the
            // table. Reading with at() turns a missing note into an exception instead of an
            // invalid read.
            EXPECT_EQ(f.log.messages[0].notes.at(0).text(), "Try require(\"fs\") instead");
            EXPECT_EQ(f.log.messages[0].notes.at(1).text(), "This file is CommonJS because 'module' was used");
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // Wrapping folds the whole file into one part with one expression statement that holds the
        // function, whatever number of statements the source had.
        if (c.wrapped) {
            ASSERT_EQ(f.summary().parts.size(), 1u);
            ASSERT_EQ(f.stmts.len, 1u);
            ASSERT_TRUE(f.stmts[0].is(StmtTag::s_expr));
            EXPECT_TRUE(f.stmts[0].as<SExpr>()->value.is(ExprTag::e_function));
        }
    }
}

// The wrapper's parameters and the body's leading directive.
TEST(VisitModule, RuntimeWrapperShape)
{
    ModuleSetup setup;
    setup.runtime_wrapper = true;
    // params lists the parameter names in order, each followed by a space. body_len counts the
    // statements inside the function with the directive included, so 'use strict' plus one
    // assignment gives 2.
    struct Case {
        const char* input;
        const char* params;
        size_t use_strict_count;
        size_t body_len;
    };
    // A sixth parameter appears only when the file reads import.meta. __dirname and __filename are
    // already parameters, so using them adds no declaration, and the body of the last case stays
    // at 1 statement.
    const Case cases[] = {
        { "'use strict';\nexports.a = 1;", "exports require module __filename __dirname ", 1, 2 },
        { "module.exports = import.meta.url;", "exports require module __filename __dirname $Kiv_import_meta ", 0, 1 },
        { "module.exports = __dirname + __filename;", "exports require module __filename __dirname ", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Finished f(c.input, setup);
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.stmts.len, 1u);
        const FunctionDef& func = f.stmts[0].as<SExpr>()->value.as<EFunction>()->func;
        std::string params;
        for (const Arg& arg : func.args)
            params += f.name(arg.binding.as<BIdentifier>()->ref) + " ";
        EXPECT_EQ(params, c.params);
        size_t directives = 0;
        // Each comparison adds 0 or 1. Counting all of them, instead of stopping at the first,
        // also catches a directive that was copied into the body twice.
        for (const Stmt& stmt : func.body)
            directives += stmt.is(StmtTag::s_directive) && stmt.as<SDirective>()->value.view() == "use strict";
        EXPECT_EQ(directives, c.use_strict_count);
        // A directive works only at the start of a function body. After another statement it would
        // be a plain string expression and the code would lose its strict mode.
        if (c.use_strict_count) {
            EXPECT_TRUE(func.body[0].is(StmtTag::s_directive));
        }
        EXPECT_EQ(func.body.len, c.body_len);
    }
}

// Outside the runtime's wrapper, __dirname and __filename are this file's path, or read from
// import.meta in an ES module.
TEST(VisitModule, DirnameAndFilename)
{
    {
        Finished f("console.log(__dirname, __filename);", {}, "/app/src/entry.js");
        ASSERT_TRUE(f.ok);
        // The generated declaration is a part of its own, placed before the file's code, so there
        // are at least two parts and the first one is looked at.
        ASSERT_GE(f.summary().parts.size(), 2u);
        const FilePart& part = f.summary().parts[0];
        EXPECT_EQ(part.tag, FilePart::dirname_filename);
        // One declaration holds both variables, __dirname first and __filename second. For
        // "/app/src/entry.js" the first value is the path without its last component and the
        // second is the whole path.
        const SLocal* local = part.stmts[0].as<SLocal>();
        ASSERT_EQ(local->decls.len, 2u);
        EXPECT_EQ(std::string(static_cast<const char*>(local->decls[0].value.as<EString>()->data),
                              local->decls[0].value.as<EString>()->len),
                  "/app/src");
        EXPECT_EQ(std::string(static_cast<const char*>(local->decls[1].value.as<EString>()->data),
                              local->decls[1].value.as<EString>()->len),
                  "/app/src/entry.js");
    }
    {
        ModuleSetup setup;
        setup.runtime_wrapper = true;
        // The export keyword makes this an ES module even with the wrapper feature on, so there
        // are no wrapper parameters to read __dirname from.
        Finished f("export const d = __dirname;", setup, "/app/src/entry.js");
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.summary().form, ModuleSummary::esm);
        const SLocal* local = f.summary().parts[0].stmts[0].as<SLocal>();
        // Only __dirname is declared, since __filename is not used. Its value is a property read
        // named dir and not a string of the path.
        ASSERT_EQ(local->decls.len, 1u);
        ASSERT_TRUE(local->decls[0].value.is(ExprTag::e_dot));
        EXPECT_EQ(local->decls[0].value.as<EDot>()->name.view(), "dir");
        // import.meta is not written in the source. The generated read has to set the flag all the
        // same, so that the link summary ends with "import.meta".
        EXPECT_TRUE(f.summary().uses_import_meta);
        EXPECT_EQ(f.module_info(), "var __dirname; lexical d; export_local d d; import.meta; ");
    }
}

TEST(VisitModule, ExportReplacements)
{
    // name is the exported name and not the local one: "b" for `export { a as b }`. injected
    // matters for kind 2 and is empty in the other cases.
    struct Case {
        const char* label;
        const char* input;
        const char* name;
        uint8_t kind; // 0 remove, 1 replace, 2 inject
        const char* injected;
        const char* records;
    };
    // Removing an export leaves its declaration, so "lexical a" remains. Replacing one adds a
    // variable that carries the new value under the same exported name. Injecting exports c
    // instead of b and still requests 'm', whereas removing the star alias takes the request away
    // too.
    const Case cases[] = {
        { "remove a local export", "const a = 1; export { a };", "a", 0, "", "lexical a; " },
        { "replace a local export's value", "const a = 1; export { a };", "a", 1, "", "lexical a; var a; export_local a a; " },
        { "inject in place of a re-export", "export { a as b } from 'm';", "b", 2, "c", "var c; export_local c c; request m; " },
        { "remove a star alias", "export * as ns from 'm';", "ns", 0, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The parser is set up by hand because the replacement has to be registered after the
        // parse and before the visit, and the Finished constructor runs both in one go.
        logger::Log log;
        std::string text = c.input;
        logger::Source source("/app/entry.js", "file", text);
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        Parser parser(log, source, ParserOptions::init(JSXPragma {}, Loader::js));
        auto parsed = ParserAccess::parse_only(parser);
        ASSERT_TRUE(parsed);
        List<Stmt> stmts = *parsed;
        // The number 2 is handed over for each kind, removals included. It does not show in the
        // records, which list names and no values.
        ParserAccess::replace_export(parser, c.name, c.kind, Expr::number(2, -1), c.injected);
        ASSERT_EQ(ParserAccess::visit_and_finish(parser, stmts), 0);
        ModuleInfo info = ModuleInfo::create(false);
        record_module_info(ModuleRecordInput { stmts, parser.symbols(), parser.import_records(), parser.import_record_details(), false },
                           info);
        EXPECT_EQ(render(info), c.records);
        EXPECT_TRUE(log.messages.empty());
    }
}


// Strict-mode violations name the construct and say what made the code strict.
TEST(VisitModule, StrictModeViolations)
{
    // reserved_word chooses between the two wordings, "is a reserved word" and "Declarations with
    // the name". detail is the name put into the message, and bundle selects the variant that
    // speaks of the ESM output format.
    struct Case {
        const char* label;
        const char* input;
        bool bundle;
        bool reserved_word;
        const char* detail;
        const char* error; // empty: none
        const char* note;  // empty: none
    };
    // The inputs only set up what makes a file strict; the violation is reported by hand after the
    // visit. So "arguments" is complained about in `await 0;`, where it does not occur. A keyword
    // that makes the file strict gets a note pointing to it, while a directive or bundling gives
    // no note.
    const Case cases[] = {
        { "reserved word in a module with export", "let x;\nexport { x };", false, true, "let",
          "\"let\" is a reserved word and cannot be used in strict mode",
          "This file is implicitly in strict mode because of the \"export\" keyword here" },
        { "eval declared after an import", "import 'm';", false, false, "eval",
          "Declarations with the name \"eval\" cannot be used in strict mode",
          "This file is implicitly in strict mode because of the \"import\" keyword here" },
        { "arguments after top-level await", "await 0;", false, false, "arguments",
          "Declarations with the name \"arguments\" cannot be used in strict mode",
          "This file is implicitly in strict mode because of the \"await\" keyword here" },
        { "sloppy file", "f();", false, false, "eval", "", "" },
        { "sloppy file bundled to an ES module", "f();", true, false, "eval",
          "Declarations with the name \"eval\" cannot be used with the ESM output format due to strict mode", "" },
        { "explicit directive", "'use strict'; f();", false, true, "static",
          "\"static\" is a reserved word and cannot be used in strict mode", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        logger::Log log;
        std::string text = c.input;
        logger::Source source("/app/entry.js", "file", text);
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        ParserOptions options = ParserOptions::init(JSXPragma {}, Loader::js);
        // Needed for the `await 0;` case, which relies on await being a keyword at the top level.
        options.features.top_level_await = true;
        options.bundle = c.bundle;
        Parser parser(log, source, std::move(options));
        auto parsed = ParserAccess::parse_only(parser);
        ASSERT_TRUE(parsed);
        List<Stmt> stmts = *parsed;
        ASSERT_EQ(ParserAccess::visit_and_finish(parser, stmts), 0);
        // The call is made for the sloppy file too and must stay silent there, so the decision
        // whether the code is strict lies in the reporting function and not with its caller. The
        // range is a dummy, as locations are not checked here.
        ParserAccess::report_strict_mode_violation(parser, c.reserved_word, logger::Range { 0, 1 }, c.detail);
        if (*c.error == 0) {
            EXPECT_TRUE(log.messages.empty());
            continue;
        }
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].data.text(), c.error);
        // An empty note is an expectation of its own: the message must then have no notes at all.
        if (*c.note) {
            ASSERT_EQ(log.messages[0].notes.size(), 1u);
            EXPECT_EQ(log.messages[0].notes[0].text(), c.note);
        } else {
            EXPECT_TRUE(log.messages[0].notes.empty());
        }
    }
}

// Real packages: ES module files (lodash-es, date-fns, rxjs's ES builds) link through summaries whose
// export records match the finished parse's export names one for one, and date-fns's CommonJS
// builds take the runtime's wrapper.
TEST(VisitModule, RealPackagesSummariesAgreeWithTheirExports)
{
    namespace fs = std::filesystem;
    const std::string dir = lexer::testing::npm_fixture_dir();
    // The overload with an error code gives false for a missing directory instead of throwing, so
    // the hint about the setup script gets printed. The test fails without the packages and is not
    // skipped.
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed: run scripts/setup";
    std::vector<fs::path> files;
    for (const char* package : { "lodash-es", "date-fns", "rxjs/dist/esm" }) {
        std::error_code ec;
        // The walk uses the error-code forms as well. A package directory that cannot be opened
        // yields no files instead of an exception, and the file count below is there to notice
        // that.
        for (auto it = fs::recursive_directory_iterator(dir + "/node_modules/" + package, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // extension() returns just the last suffix, so "index.d.ts" gives ".ts" and
            // declaration files are left out.
            const std::string ext = it->path().extension().string();
            if (it->is_regular_file(ec) && (ext == ".js" || ext == ".mjs" || ext == ".cjs"))
                files.push_back(it->path());
        }
    }
    // Without a lower bound, an empty or partial installation would pass with little or nothing
    // checked.
    ASSERT_GT(files.size(), 1000u);

    size_t esm = 0, commonjs = 0, failures = 0;
    std::string report;
    // Each failure is counted but only the first 20 are described, to keep the report readable.
    // One file can add several.
    auto fail = [&](const std::string& path, const std::string& what) {
        if (++failures <= 20)
            report += path + ": " + what + "\n";
    };
    for (const fs::path& path : files) {
        // Opened in binary mode so that the parser gets the bytes as stored, without newline
        // conversion.
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        // The extension decides what is expected: .cjs must come out as wrapped CommonJS, while
        // .js and .mjs must be ES modules. All are parsed with the same setup, so the parser has
        // to tell them apart by content.
        const bool is_cjs = path.extension() == ".cjs";
        ModuleSetup setup;
        setup.runtime_wrapper = true;
        Finished f(buffer.str(), setup, path.string());
        if (!f.ok || !f.errors().empty()) {
            fail(path.string(), f.errors().empty() ? "parse failed" : f.errors()[0]);
            continue;
        }
        if (is_cjs) {
            ++commonjs;
            if (f.summary().form != ModuleSummary::commonjs || f.summary().wrap != OutputWrap::runtime_function)
                fail(path.string(), "a CommonJS build is not wrapped");
            continue;
        }
        ++esm;
        if (f.summary().form != ModuleSummary::esm) {
            fail(path.string(), "an ES module is not one");
            continue;
        }
        // The same steps as Finished::module_info, but the ModuleInfo itself is kept, because the
        // checks below work on kinds and operand ids and not on the rendered text.
        ModuleInfo info = ModuleInfo::create(false);
        record_module_info(ModuleRecordInput { f.stmts, f.parser->symbols(), f.parser->import_records(),
                                               f.parser->import_record_details(), ParserAccess::uses_import_meta(*f.parser) },
                           info);
        // A multiset, so that a name recorded twice shows up as a difference; a plain set would
        // hide it.
        std::multiset<std::string> recorded;
        // Module names are compared by string id. This relies on a module having the same id in
        // its records and in the list of requests.
        std::set<uint32_t> requested(info.requested_specifiers.begin(), info.requested_specifiers.end());
        size_t at = 0, stars = 0;
        bool unrequested = false;
        for (uint8_t kind : info.record_kinds) {
            // The same operand counts as in render(). Both have to change together when a record
            // kind is added, or the walk loses step with the operands.
            const size_t count = kind == 0 || kind == 1 || kind == 8 ? 1 : kind == 7 ? 2 : 3;
            const uint32_t* op = &info.operands[at];
            // Indirect, local and namespace exports have the exported name as their first operand.
            // A star export has no name, so it is left out here and counted apart.
            if (kind == 5 || kind == 6 || kind == 7)
                recorded.insert(std::string(info.string(op[0])));
            // Finds the operand that names a module: first for imports and star exports, second
            // for a namespace export, third for an indirect one. In "export_indirect y x c" that
            // is c, at index 2. Variables, lexical names and local exports have none, which -1
            // stands for.
            const int module_operand = kind == 2 || kind == 3 || kind == 4 || kind == 9 ? 0 : kind == 5 ? 2 : kind == 7 ? 1 : kind == 8 ? 0 : -1;
            if (module_operand >= 0 && !requested.count(op[module_operand]))
                unrequested = true;
            stars += kind == 8;
            at += count;
        }
        std::multiset<std::string> summarized;
        for (const auto& [alias, exported] : f.summary().export_names)
            summarized.insert(std::string(alias));
        if (recorded != summarized)
            fail(path.string(), "export records differ from the export names");
        if (stars != f.summary().reexport_star_records.size())
            fail(path.string(), "star re-exports differ");
        if (unrequested)
            fail(path.string(), "a record names a module that is not requested");
    }
    std::printf("summaries of %zu ES modules and %zu CommonJS files\n", esm, commonjs);
    // The counters go up only after a parse without errors, so these bounds also show when many
    // files drop out earlier.
    EXPECT_GT(esm, 1000u);
    EXPECT_GT(commonjs, 200u);
    EXPECT_EQ(failures, 0u) << report;
}

// Per-file summaries: top-level enum values for inlining elsewhere, and for minified names the
// nested-scope slots and the histogram of name characters.
TEST(VisitModule, EnumValuesSlotsAndHistogram)
{
    {
        ModuleSetup setup;
        setup.loader = Loader::ts;
        setup.bundle = true; // enums are collected for inlining across the files of a bundle
        // f is declared without a body so that C has an initialiser that cannot be computed here.
        // Such a member is left out of the map instead of being given a made-up value.
        Finished f("declare function f(): number; export enum E { A = 1, B = 'x', C = f(), Z = 0 }", setup, "/app/e.ts");
        ASSERT_TRUE(f.ok) << (f.errors().empty() ? "" : f.errors()[0]);
        ASSERT_EQ(f.summary().enum_values.size(), 1u);
        const auto& members = f.summary().enum_values.begin()->second;
        // A number is stored as the bits of its double plus 2^49, and a string as a value below
        // 2^48, which keeps the two apart. Zero is the edge: its bits are all zero, so the stored
        // value is the offset itself, 0x0002000000000000, still above the string range.
        const uint64_t offset = uint64_t(1) << 49;
        EXPECT_EQ(members.at("A"), std::bit_cast<uint64_t>(1.0) + offset);
        EXPECT_LT(members.at("B"), uint64_t(1) << 48);
        EXPECT_FALSE(members.count("C")) << "a computed member has no known value";
        EXPECT_EQ(members.at("Z"), 0x0002000000000000ull);
        // minify_identifiers is off in this block, and then no histogram is made.
        EXPECT_FALSE(f.summary().char_histogram);
    }
    {
        ModuleSetup setup;
        setup.minify_identifiers = true;
        // The leading comment is full of z so that counting it would show. The first arrow
        // declares a and b in one scope; the second has c with d in a nested block, which are live
        // together and cannot share a slot.
        Finished f("// zzz\nconst f = () => { let a, b; }; const g = () => { let c = 1; { let d; } return c + c; };", setup);
        ASSERT_TRUE(f.ok);
        // Siblings reuse slots: both arrows need two.
        EXPECT_EQ(f.summary().slot_counts[1], 2u);
        ASSERT_TRUE(f.summary().char_histogram);
        // Lowercase letters sit at their distance from 'a', so index 0 is a and index 25 is z.
        const auto& counts = *f.summary().char_histogram;
        EXPECT_EQ(counts['z' - 'a'], 0) << "comments do not count";
        // Each use of a renamed name takes its characters back out; its declaration stays.
        EXPECT_EQ(counts['a' - 'a'], 1);
        EXPECT_EQ(counts['c' - 'a'], 3) << "the c of const twice and of the declaration";
    }
}

// The hot-reload form: one import per path, exports as properties of the object handed to the
// hot-reload API, star re-exports spread first.
TEST(VisitModule, HotReloadForm)
{
    ModuleSetup setup;
    setup.hot_reloading = true;
    Finished f("import { a } from 'm';\nimport { b } from 'm';\nexport * from 'x';\nexport const c = 1;\n"
               "export function g() {}\nexport default 2;\nuse(a, b);",
               setup);
    ASSERT_TRUE(f.ok) << (f.errors().empty() ? "" : f.errors()[0]);
    ASSERT_FALSE(f.summary().parts.empty());
    // The rewritten code is in the last part, so the shape is read from there.
    const FilePart& last = f.summary().parts.back();
    EXPECT_EQ(last.state, 0);
    std::string shape;
    for (const Stmt& stmt : last.stmts)
        shape += std::string(tag_name(stmt.tag)) + " ";
    // In order: the merged import of m, the import of x, the function g, the call of use, and the
    // assignment that hands over the exports. `const c` and the default export leave no statement
    // in this part; they appear as keys of the object.
    EXPECT_EQ(shape, "s_import s_import s_function s_expr s_expr ");
    const SImport* first = last.stmts[0].as<SImport>();
    EXPECT_EQ(first->items.len, 2u) << "both imports of m merge into one";
    // Record 1 belongs to the second import of m, whose item moved into the first. Marking it
    // unused keeps the same path from being imported twice.
    EXPECT_TRUE(f.parser->import_record_details()[1].flags & ImportRecordDetails::is_unused);
    const Expr assign = last.stmts.last().as<SExpr>()->value;
    ASSERT_TRUE(assign.is(ExprTag::e_binary));
    const EBinary* b = assign.as<EBinary>();
    EXPECT_EQ(b->left.as<EDot>()->name.view(), "exports");
    EXPECT_EQ(f.name(b->left.as<EDot>()->target.ref()), "hmr");
    const EObject* object = b->right.as<EObject>();
    std::string keys;
    // A spread has no key to read, so its kind is tested first. It has to lead the object because
    // later properties win in an object literal, and a file's own exports must override names that
    // come from a star export.
    for (const Property& property : object->properties)
        keys += property.kind == Property::spread ? std::string("...") + " "
                                                  : std::string(property.key.as<EString>()->bytes()) + " ";
    EXPECT_EQ(keys, "... c g default ");
    // Export names are still recorded for the summary.
    EXPECT_EQ(f.export_names(), "c=c g=g default=entry_default ");
}

// Test files get the runner's globals they use from "kiv:test", in the runner's order.
TEST(VisitModule, TestRunnerGlobalsAreImported)
{
    // One setup serves all three blocks, and the last one switches the wrapper on for whatever
    // follows it, so the order of the blocks matters.
    ModuleSetup setup;
    setup.test_globals = true;
    {
        // describe comes first in the source but "it" is first in the records, which shows that
        // the order is not taken from use. `export {}` marks the file as an ES module and adds no
        // record.
        Finished f("describe('x', () => { it('y', () => {}); }); export {};", setup);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.module_info(), "lexical it; import kiv:test it it; lexical describe; import kiv:test describe describe; "
                                   "request kiv:test; ");
    }
    {
        // A name the file imports itself is declared already, so nothing is added and kiv:test is
        // not requested.
        Finished f("import { test } from 'vitest'; test('x', () => {});", setup);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.module_info(), "lexical test; import vitest test test; request vitest; ");
    }
    {
        setup.runtime_wrapper = true;
        Finished f("module.exports = 1; test('x', () => {});", setup);
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.summary().wrap, OutputWrap::runtime_function);
        // A CommonJS body cannot hold an import statement, so the globals are taken from a require
        // instead: a destructuring declaration put at the start of the wrapper's body, ahead of
        // the file's own code.
        const FunctionDef& func = f.stmts[0].as<SExpr>()->value.as<EFunction>()->func;
        ASSERT_TRUE(func.body[0].is(StmtTag::s_local));
        const Decl& decl = func.body[0].as<SLocal>()->decls[0];
        EXPECT_EQ(decl.binding.tag, BindingTag::b_object);
        ASSERT_TRUE(decl.value.is(ExprTag::e_require_string));
        // The require expression holds the index of an import record and not the path, so the path
        // is looked up there.
        EXPECT_EQ(f.parser->import_records()[decl.value.data.pair.first].path, "kiv:test");
    }
}

// require(), require.resolve() and import() with static paths become import records; conditionals
// give one record per branch, in order; other arguments stay calls without records.
TEST(VisitModule, RequireAndDynamicImportRecords)
{
    // `require(name)` is the call that must leave no record, because its argument is not a static
    // path. `export {}` makes the file an ES module although it uses require.
    Finished f("const a = require('./a'); import('./c'); require(x ? './d' : './e'); require(name);\n"
               "require.resolve('./f'); export {};",
               {});
    ASSERT_TRUE(f.ok) << (f.errors().empty() ? "" : f.errors()[0]);
    std::string records;
    // The kind is printed as its number: 3 for require, 4 for import() and 5 for require.resolve.
    // The conditional gives ./d and then ./e, both of kind 3.
    for (const ImportRecord& record : f.parser->import_records())
        records += std::string(record.path) + ":" + std::to_string(int(record.kind)) + " ";
    EXPECT_EQ(records, "./a:3 ./c:4 ./d:3 ./e:3 ./f:5 ");
    // Only the static import statement side reaches the link summary; requires are the loader's.
    EXPECT_EQ(f.module_info(), "lexical a; ");
    // All five records, the two branches of the conditional included, are listed on the part that
    // uses them.
    EXPECT_EQ(f.summary().parts[0].import_record_indices.size(), 5u);
}

// Server components read an undeclared Response from "kiv:app"; a file that never uses it imports nothing.
TEST(VisitModule, ServerComponentsImportResponse)
{
    ModuleSetup setup;
    setup.server_components = 1;
    setup.bundle = true; // generated names keep their own spelling
    {
        Finished f("export default function handler() { return new Response('x'); }", setup);
        ASSERT_TRUE(f.ok) << (f.errors().empty() ? "" : f.errors()[0]);
        // Searched for pieces instead of compared whole. The first search ends after the imported
        // name, so the name of the local symbol is left open.
        const std::string info = f.module_info();
        EXPECT_NE(info.find("import kiv:app Response "), std::string::npos) << info;
        EXPECT_NE(info.find("request kiv:app; "), std::string::npos) << info;
    }
    {
        Finished f("export default function handler() { return 1; }", setup);
        ASSERT_TRUE(f.ok);
        // Looks at every import record and not just at the link summary, so an import added in any
        // form would be found. With no records at all the loop passes, which is the expected
        // result too.
        for (const ImportRecord& record : f.parser->import_records())
            EXPECT_NE(record.path, "kiv:app");
    }
}

} // namespace
} // namespace kiv::parser
