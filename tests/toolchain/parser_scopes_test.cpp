// Scopes and symbols of the parse pass: the merge rule, declarations, labels, hoisting, the scope
// order the visit pass relies on, exports, and the parser options.

#include <gtest/gtest.h>

#include "parser_test_support.h"
#include "toolchain/parser/module_form.h"
#include "toolchain/parser/stmt_builders.h"

namespace kiv::parser {
namespace {

using testing::parse_text;
using K = SymbolKind;
using S = ScopeKind;
using M = MergeAnswer;

// The rule is a pure function of the scope kind, the symbol already there, the incoming symbol and
// the TypeScript switch, so it is tested as a table without parsing anything. The order of the two
// symbols matters: `existing` was declared first.
TEST(ParserScopes, MergeRuleTable)
{
    struct Case {
        S scope;
        K existing, incoming;
        bool ts;
        M answer;
    };
    // Neighbouring rows often change a single input to pin down what decides. A hoisted variable
    // meeting a hoisted function is forbidden in a block but replaces it in a function body, and a
    // class may replace an import only with TypeScript on. A private getter pairs with a setter,
    // yet a second getter is forbidden.
    const Case cases[] = {
        { S::block, K::hoisted, K::hoisted, false, M::replace_with_new },
        { S::block, K::hoisted_function, K::hoisted_function, false, M::replace_with_new },
        { S::block, K::hoisted_function, K::hoisted, false, M::forbidden },
        { S::function_body, K::hoisted_function, K::hoisted, false, M::replace_with_new },
        { S::entry, K::generator_or_async_function, K::hoisted_function, false, M::replace_with_new },
        { S::block, K::catch_identifier, K::hoisted, false, M::replace_with_new },
        { S::block, K::catch_identifier, K::hoisted_function, false, M::forbidden },
        { S::function_body, K::arguments, K::hoisted, false, M::keep_existing },
        { S::function_body, K::arguments, K::hoisted_function, false, M::overwrite_with_new },
        { S::function_body, K::arguments, K::class_, false, M::overwrite_with_new },
        { S::class_body, K::private_get, K::private_set, false, M::become_private_get_set_pair },
        { S::class_body, K::private_static_set, K::private_static_get, false, M::become_private_static_get_set_pair },
        { S::class_body, K::private_get, K::private_get, false, M::forbidden },
        { S::block, K::unbound, K::class_, false, M::replace_with_new },
        { S::entry, K::import, K::class_, true, M::replace_with_new },
        { S::entry, K::import, K::class_, false, M::forbidden },
        { S::entry, K::hoisted_function, K::ts_namespace, true, M::keep_existing },
        { S::entry, K::ts_enum, K::ts_enum, true, M::replace_with_new },
        { S::entry, K::class_, K::ts_enum, true, M::forbidden },
        { S::class_body, K::private_get, K::hoisted, false, M::forbidden },
    };
    // The message prints the inputs as numbers, since a failure inside the loop would not
    // otherwise tell which row it came from.
    for (const Case& c : cases)
        EXPECT_EQ(merge_rule(c.scope, c.existing, c.incoming, c.ts), c.answer)
            << int(c.scope) << " " << int(c.existing) << " " << int(c.incoming) << " ts=" << c.ts;
}

// Finds the `nth` symbol with this name, counting from 0 in the order of the symbol table. The
// `&&` lets `nth` drop only on a name match, so `nth` = 1 skips one match and returns the second.
// Gives null when there are too few matches; the pointer reaches into `r.symbols` and is good only
// while the result lives.
const Symbol* find_symbol(const ParseResult& r, std::string_view name, size_t nth = 0)
{
    for (const Symbol& s : r.symbols)
        if (s.declared_name == name && nth-- == 0)
            return &s;
    return nullptr;
}

TEST(ParserScopes, FunctionBodyCopiesParametersButNotTheExpressionName)
{
    // The parentheses make this a function expression, so `g` is a name visible inside the
    // function and not a declaration of the module.
    auto parsed = parse_text("(function g(a) { return a; })");
    ASSERT_TRUE(parsed->result);
    const Scope* module = parsed->result->module_scope();
    ASSERT_EQ(module->children.size(), 1u);
    // A function makes two nested scopes: the arguments scope hangs off the module, and the body
    // scope hangs off the arguments scope.
    const Scope* args = module->children[0];
    EXPECT_EQ(args->kind, ScopeKind::function_args);
    ASSERT_EQ(args->children.size(), 1u);
    Scope* body = args->children[0];
    EXPECT_EQ(body->kind, ScopeKind::function_body);
    // `a` is declared in the arguments scope, yet the lookup in the body's own members finds it,
    // because the parameter is entered there as well. The expression name is not.
    EXPECT_NE(body->find_member("a"), nullptr);
    EXPECT_EQ(body->find_member("g"), nullptr);
}

TEST(ParserScopes, LabelsAreFoundInsideTheirFunctionOnly)
{
    auto loop = parse_text("a: for (;;) { break a; }");
    ASSERT_TRUE(loop->result);
    const Symbol* label = find_symbol(*loop->result, "a");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->kind, uint8_t(SymbolKind::label));
    // The single `break a` is the one use; declaring the label adds none.
    EXPECT_EQ(label->use_count_estimate, 1u);

    // The label is found here, but it names a block and not a loop. That is why the message
    // differs from the one for a label that is out of reach.
    auto block = parse_text("a: { continue a; }");
    EXPECT_EQ(block->first_error(), "Cannot continue to label \"a\"");

    // The function boundary hides the label, although the `break` sits inside the labelled block
    // in the text.
    auto outside = parse_text("a: { function f() { break a; } }");
    EXPECT_EQ(outside->first_error(), "There is no containing label named \"a\"");
}

TEST(ParserScopes, ScopeOrderStartsAtTheModuleAndSkipsFlattenedParentheses)
{
    // `(a, b)` could still turn out to be an arrow's parameter list until the token after `)` is
    // seen. Here it is a plain parenthesised expression, so it must leave no scope in the order.
    auto parsed = parse_text("x = (a, b); y = (c) => { { } };");
    ASSERT_TRUE(parsed->result);
    const auto& order = parsed->result->scopes_in_order;
    ASSERT_FALSE(order.empty());
    ASSERT_TRUE(order[0].has_value());
    // The module entry has a fixed location of -100, which cannot collide with the offset of a
    // real scope in the text.
    EXPECT_EQ(order[0]->loc, -100);
    EXPECT_EQ(order[0]->scope->kind, ScopeKind::entry);
    std::vector<ScopeKind> kinds;
    // Entries of the order may be empty, so each is tested before its scope is read.
    for (const auto& entry : order)
        if (entry)
            kinds.push_back(entry->scope->kind);
    // The arrow gives the arguments scope and the body scope, and the inner `{ }` gives the block.
    // The outer braces are the body itself and add no block of their own.
    const std::vector<ScopeKind> expected = { S::entry, S::function_args, S::function_body, S::block };
    EXPECT_EQ(kinds, expected);
}

TEST(ParserScopes, HoistingMergesAndReportsConflicts)
{
    // Both declarations end up in the function body, the inner one by hoisting out of its block.
    auto merged = parse_text("function f() { { var x; } var x; }");
    ASSERT_TRUE(merged->result) << merged->first_error();
    const Symbol* inner = find_symbol(*merged->result, "x", 0);
    ASSERT_NE(inner, nullptr);
    // A link that holds a symbol shows that the first `x` was merged into another symbol, so it
    // does not stand for a variable of its own.
    EXPECT_EQ(inner->link.tag(), Ref::Tag::symbol);

    auto conflict = parse_text("{ let x; { var x; } }");
    EXPECT_EQ(conflict->first_error(), "x has already been declared");
    // The error points at the hoisted variable and not at the `let` it runs into: in `{ let x; {
    // var x; } }` the first `x` is at offset 6 and the second at 15.
    EXPECT_EQ(conflict->first_error_offset(), 15);

    // A `var` may share the name of the catch parameter, as in the merge table, but a `let` may
    // not. This message has quotes around the name while the hoisting conflict above has none; the
    // texts are compared exactly.
    EXPECT_TRUE(parse_text("try {} catch (e) { var e; }")->result);
    EXPECT_EQ(parse_text("try {} catch (e) { let e; }")->first_error(), "\"e\" has already been declared");

    // Inside `with`, the name `v` may refer to a property of `o` at run time, so renaming the
    // variable would change what the code means. It is still hoisted to the module scope.
    auto with = parse_text("with (o) { var v; }");
    ASSERT_TRUE(with->result);
    const Symbol* v = find_symbol(*with->result, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->must_keep_name);
    EXPECT_NE(with->result->module_scope()->find_member("v"), nullptr);

    // A block function never collides with an outer let: it just stays in its block.
    EXPECT_TRUE(parse_text("let g; { function g() {} }")->result);
}

TEST(ParserScopes, ExportsAndDefaultNames)
{
    // The exported names are the bound ones, in source order: `b` is only a property key, so `c`
    // is exported in its place. The default export comes last because its statement does.
    auto parsed = parse_text("export const { a, b: [c] } = o; export default 1;", ast::Loader::js, "src/button/index.js");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    std::vector<std::string_view> names;
    for (const auto& [name, e] : parsed->result->named_exports)
        names.push_back(name);
    const std::vector<std::string_view> expected = { "a", "c", "default" };
    EXPECT_EQ(names, expected);
    const Ref default_ref = parsed->result->named_exports[2].second.ref;
    // An anonymous default export is named after the file. As the file is called `index.js`, the
    // folder supplies the name, giving `button_default`.
    EXPECT_EQ(parsed->result->symbols[default_ref.inner_index()].declared_name, "button_default");
    EXPECT_EQ(parsed->result->exports_kind, ExportsKind::esm);

    // A default export that has a name keeps it, so no name is made from the path.
    auto named = parse_text("export default function foo() {}");
    ASSERT_TRUE(named->result);
    EXPECT_EQ(named->result->symbols[named->result->named_exports[0].second.ref.inner_index()].declared_name, "foo");

    // The check compares the exported names, not the local ones: `x` and `y` differ, but both go
    // out as `x`.
    auto quoted = parse_text("export { x }; export { y as \"x\" };");
    EXPECT_EQ(quoted->first_error(), "Multiple exports with the same name \"x\"");
}

TEST(ParserScopes, ImportsDeclareImportSymbolsAndRecords)
{
    auto parsed = parse_text("import d, { a as b } from './m'; import * as ns from 'n'; export * from 'x';");
    ASSERT_TRUE(parsed->result);
    ASSERT_EQ(parsed->result->import_records.size(), 3u);
    EXPECT_EQ(parsed->result->import_records[0].path, "./m");
    EXPECT_EQ(parsed->result->import_records[2].path, "x");
    // These are the local names. `a` is only the name on the other module's side and is not in the
    // list.
    for (std::string_view name : { "d", "b", "ns" }) {
        const Symbol* s = find_symbol(*parsed->result, name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->kind, uint8_t(SymbolKind::import)) << name;
    }
    // One entry for each local name `d`, `b` and `ns`. The `export *` has an import record, the
    // third one, but binds no name.
    EXPECT_EQ(parsed->result->named_imports.size(), 3u);
}

TEST(ParserScopes, StrictModeReservedWordsCarryTheirReason)
{
    // `static` is reserved only in strict mode, so the error depends on the directive having been
    // seen before the declaration is parsed.
    auto explicit_ = parse_text("'use strict'; let static;");
    EXPECT_EQ(explicit_->first_error(), "\"static\" is a reserved word and cannot be used in strict mode");
    ASSERT_FALSE(explicit_->log.messages.empty());
    // With a directive in the text the error needs no further explanation. The class below makes
    // its code strict without saying so, and there a note gives the reason.
    EXPECT_TRUE(explicit_->log.messages[0].notes.empty());

    auto in_class = parse_text("class A { m() { let package = 1; } }");
    ASSERT_FALSE(in_class->log.messages.empty());
    ASSERT_EQ(in_class->log.messages[0].notes.size(), 1u);
    EXPECT_EQ(in_class->log.messages[0].notes[0].text(), "All code inside a class is implicitly in strict mode");

    // In sloppy mode `let` is an ordinary name and can be declared with `var`.
    EXPECT_TRUE(parse_text("var let;")->result);
}

TEST(ParserOptions, LoaderSwitchesAndDigest)
{
    const JSXPragma jsx;
    struct Case {
        ast::Loader loader;
        bool ts, jsx;
    };
    // JSX parsing and TypeScript are set independently by the loader: `tsx` turns on both, `ts`
    // and `jsx` one each, and the others neither.
    for (const Case c : { Case { ast::Loader::tsx, true, true }, Case { ast::Loader::ts, true, false },
                          Case { ast::Loader::jsx, false, true }, Case { ast::Loader::js, false, false },
                          Case { ast::Loader::json, false, false }, Case { ast::Loader::html, false, false } }) {
        const ParserOptions options = ParserOptions::init(jsx, c.loader);
        EXPECT_EQ(options.ts, c.ts);
        EXPECT_EQ(options.jsx.parse, c.jsx);
    }

    // Seeds the hash with a constant, so two digests differ only through what the options feed
    // into it.
    auto digest = [](const ParserOptions& options, bool include_jsx) {
        Wyhash h = Wyhash::init(0);
        options.hash_for_runtime_cache(h, include_jsx);
        return h.final();
    };
    // Goes through `from_names`, so the tests below cover the digest and the way a set is built
    // from a list.
    auto with_flags = [&](std::vector<std::string_view> names) {
        ParserOptions options = ParserOptions::init(jsx, ast::Loader::js);
        options.features.feature_flags = FeatureFlagSet::from_names(names);
        return options;
    };
    // The order in which flags are given must not reach the digest, or equal settings would get
    // different digests. Adding a flag has to change it.
    EXPECT_EQ(digest(with_flags({ "B", "A" }), true), digest(with_flags({ "A", "B" }), true));
    EXPECT_NE(digest(with_flags({ "A" }), true), digest(with_flags({ "A", "B" }), true));
    // An empty list gives null rather than an empty set, so "no flags" is represented in one way.
    EXPECT_EQ(FeatureFlagSet::from_names({}), nullptr);

    // The digest starts "NO_JSX" when JSX is off and included.
    const ParserOptions js = ParserOptions::init(jsx, ast::Loader::js);
    // Rebuilds the digest by hand for a loader with neither JSX nor TypeScript. The hash depends
    // on the order of the updates: the JSX part, then the TypeScript part, then the features.
    Wyhash expected = Wyhash::init(0);
    expected.update("NO_JSX");
    expected.update("NO_TS");
    ParserFeatures defaults;
    defaults.hash(expected);
    EXPECT_EQ(digest(js, true), expected.final());

    // The copy does not take the feature flags over: `first` was built with one, and the set of
    // `second` is null.
    ParserOptions first = with_flags({ "X" });
    const ParserOptions second = ParserOptions::clone_for_reparse(first);
    EXPECT_EQ(second.features.feature_flags, nullptr);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserPrepare, ModuleKindStrictModeAndModuleLevelNames)
{
    // Without the option this text is an error. The same text is parsed again below with
    // `top_level_await` on, and then it also makes the file an ES module.
    EXPECT_EQ(parse_text("await x;")->first_error(), "\"await\" can only be used inside an \"async\" function");
    // Text, source and log are kept together in an object that outlives the parser. The parser
    // ends with the inner block, but the result and the log are read after it.
    auto tla = std::make_unique<testing::ParsedText>();
    tla->text = "await x;";
    tla->source = logger::Source("a.mjs", "file", tla->text);
    {
        ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
        options.features.top_level_await = true;
        Parser parser(tla->log, tla->source, std::move(options));
        tla->result = parser.parse();
    }
    ASSERT_TRUE(tla->result) << tla->first_error();
    EXPECT_TRUE(tla->result->is_esm);
    EXPECT_TRUE(tla->result->has_es_module_syntax);
    // Strict mode records why it applies. Here the `await` is the only sign of an ES module.
    EXPECT_EQ(tla->result->module_scope()->strict_mode, StrictModeKind::implicit_top_level_await);

    auto both = parse_text("import a from 'a'; export const b = 1; function f() { { } }");
    ASSERT_TRUE(both->result);
    // The file has an import and an export; the import is recorded as the reason for strict mode.
    EXPECT_EQ(both->result->module_scope()->strict_mode, StrictModeKind::implicit_import);
    // Strictness must reach the nested scopes as well, here those of `f` and the empty block
    // inside it, and not just the module scope.
    for (const auto& entry : both->result->scope_order_to_visit)
        EXPECT_TRUE(entry.scope->is_strict());

    // In a file that is not an ES module, `var exports` is the same variable as the module's own
    // `exports`, so the member keeps that ref instead of getting a second symbol.
    auto cjs = parse_text("var exports = {};");
    ASSERT_TRUE(cjs->result);
    const ParseResult& r = *cjs->result;
    EXPECT_EQ(r.module_scope()->find_member("exports")->ref, r.module_refs.exports);
    // `require` has a symbol even though the text never mentions it.
    EXPECT_EQ(r.symbols[r.module_refs.require.inner_index()].kind, uint8_t(SymbolKind::unbound));
    EXPECT_TRUE(r.module_refs.test_globals.empty());
    EXPECT_FALSE(r.is_esm);

    EXPECT_TRUE(parse_text("x = import.meta.url;")->result->uses_import_meta);
    EXPECT_FALSE(parse_text("x = 1;")->result->uses_import_meta);
    // A `return` outside any function parses without error and is noted on the result. One inside
    // a function does not set the flag.
    auto top_return = parse_text("return;");
    ASSERT_TRUE(top_return->result);
    EXPECT_TRUE(top_return->result->has_top_level_return);
    EXPECT_FALSE(parse_text("function f() { return; }")->result->has_top_level_return);

    // The counterpart of the CommonJS case above: the import makes this an ES module, where
    // `exports` has no special meaning, so the variable gets a symbol of its own.
    auto esm = parse_text("import 'x'; var exports = {};");
    ASSERT_TRUE(esm->result);
    EXPECT_NE(esm->result->module_scope()->find_member("exports")->ref, esm->result->module_refs.exports);
}

TEST(ParserPrepare, JsxPragmasOverrideTheSettings)
{
    // One package name sets both import paths: `preact` becomes `preact/jsx-runtime` and
    // `preact/jsx-dev-runtime`.
    auto source = parse_text("/** @jsxImportSource preact */\nx = <a/>;", ast::Loader::jsx, "a.jsx");
    ASSERT_TRUE(source->result) << source->first_error();
    EXPECT_EQ(source->result->jsx.runtime_import_path.text, "preact/jsx-runtime");
    EXPECT_EQ(source->result->jsx.dev_runtime_import_path.text, "preact/jsx-dev-runtime");

    auto classic = parse_text("/** @jsxRuntime classic */\n/** @jsx h */\nx = <a/>;", ast::Loader::jsx, "a.jsx");
    ASSERT_TRUE(classic->result);
    EXPECT_EQ(classic->result->jsx.runtime, JSXRuntime::classic);
    ASSERT_EQ(classic->result->jsx.factory.size(), 1u);
    EXPECT_EQ(classic->result->jsx.factory[0].text, "h");

    // An unknown runtime is only a warning: the file still parses and gives a result, so the value
    // must not be treated as a failure.
    auto bad = parse_text("/** @jsxRuntime preserve */\nx = <a/>;", ast::Loader::jsx, "a.jsx");
    ASSERT_TRUE(bad->result);
    ASSERT_EQ(bad->log.warnings, 1u);
    EXPECT_EQ(bad->log.messages[0].data.text(), "Unsupported JSX runtime: \"preserve\"");
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserScopes, FunctionsDeclareTheirArguments)
{
    // The function never mentions `arguments`, yet the symbol is declared and its ref is stored on
    // the function.
    auto plain = parse_text("function f(a) {}");
    ASSERT_TRUE(plain->result);
    const ast::Stmt fn = plain->result->stmts[0];
    const Ref arguments = fn.as<ast::SFunction>()->func.arguments_ref;
    ASSERT_EQ(arguments.tag(), Ref::Tag::symbol);
    EXPECT_EQ(plain->result->symbols[arguments.inner_index()].kind, uint8_t(SymbolKind::arguments));

    // A parameter with that name takes the place of the implicit object, and the function's ref is
    // then null. Code that reads `arguments_ref` has to allow for this.
    auto named = parse_text("function f(arguments) {}");
    ASSERT_TRUE(named->result);
    EXPECT_TRUE(named->result->stmts[0].as<ast::SFunction>()->func.arguments_ref.is_null());

    // "var arguments" keeps the implicit object; "let arguments" replaces it.
    auto var = parse_text("function f() { var arguments; }");
    ASSERT_TRUE(var->result);
    const ast::FunctionDef& def = var->result->stmts[0].as<ast::SFunction>()->func;
    // Module, then the arguments scope of `f`, then its body; the variable has to be looked up in
    // the last.
    const Scope* body = var->result->module_scope()->children[0]->children[0];
    EXPECT_EQ(const_cast<Scope*>(body)->find_member("arguments")->ref, def.arguments_ref);
    EXPECT_TRUE(parse_text("function f() { let arguments; }")->result);

    // Arrows have none of their own.
    auto arrow = parse_text("x => arguments");
    ASSERT_TRUE(arrow->result);
    // Checks the whole symbol table, so it would also notice an arguments symbol attached to some
    // other scope.
    for (const Symbol& s : arrow->result->symbols)
        EXPECT_NE(s.kind, uint8_t(SymbolKind::arguments));
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserImports, StatementsGetRecordsNamespacesAndItemMaps)
{
    auto parsed = parse_text("import './polyfill.js';\nimport x from './components/index.js';\nimport * as ns from 'm';\n"
                             "import { a, a as b } from 'n';\nimport defer * as lazy from 'd';\n"
                             "import data from './db.sqlite' with { type: 'sqlite' };");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    const ParseResult& r = *parsed->result;
    ASSERT_EQ(r.import_records.size(), 6u);
    // Records and their details are parallel lists: the same index describes the same import in
    // both.
    ASSERT_EQ(r.import_record_details.size(), 6u);
    EXPECT_TRUE(r.import_record_details[0].flags & ImportRecordDetails::is_bare_import);
    // The range starts at the opening quote: `import ` takes 7 bytes, and `./polyfill.js` is 13
    // bytes plus two quotes, which gives 15.
    EXPECT_EQ(r.import_record_details[0].range.start, 7);
    EXPECT_EQ(r.import_record_details[0].range.length, 15); // the path with its quotes
    EXPECT_TRUE(r.import_record_details[4].flags & ImportRecordDetails::is_deferred);
    EXPECT_EQ(r.import_record_details[5].loader, ast::Loader::sqlite);

    // Looks up the symbol behind a statement's namespace. A statement has one even if the source
    // never names it, as with the bare import.
    auto namespace_name = [&](size_t statement) {
        const Ref ns = r.stmts[uint32_t(statement)].as<ast::SImport>()->namespace_ref;
        return r.symbols[ns.inner_index()].declared_name;
    };
    // A generated name comes from the path: `./polyfill.js` gives `import_polyfill`, and for
    // `./components/index.js` the folder replaces `index`. A namespace that the source names keeps
    // that name.
    EXPECT_EQ(namespace_name(0), "import_polyfill");
    EXPECT_EQ(namespace_name(1), "import_components");
    EXPECT_EQ(namespace_name(2), "ns");
    EXPECT_EQ(namespace_name(4), "lazy");

    // Both names of "{ a, a as b }" are declared; the item map keeps the alias "a" once.
    const ast::SImport* both = r.stmts[3].as<ast::SImport>();
    EXPECT_EQ(both->items.len, 2u);
    const ImportItemMap& map = r.namespace_import_items.at(both->namespace_ref.key());
    ASSERT_EQ(map.entries.size(), 1u);
    // Both items are filed under the imported name `a`, and the later one wins, so the entry
    // refers to `b`, which is item 1.
    EXPECT_EQ(map.get("a")->ref, both->items[1].name.ref);
}

TEST(ParserImports, TypeScriptTypeOnlyImportsLeaveNoStatement)
{
    // The six imports cover a type-only default, list and namespace, a list whose one item is a
    // type, a mixed list, and a default import that is simply called `type`.
    auto parsed = parse_text("import type A from 'a'; import type { B } from 'b'; import type * as C from 'c';"
                             "import { type D } from 'd'; import { type E, F } from 'e'; import type from 'f';",
                             ast::Loader::ts, "a.ts");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    // Only the imports from 'e' and 'f' remain. The one from 'd' goes too: once its type item is
    // dropped, nothing is left to import.
    ASSERT_EQ(parsed->result->stmts.len, 2u);
    EXPECT_EQ(parsed->result->stmts[0].as<ast::SImport>()->items.len, 1u);     // F
    // A location of 0 or more shows that the default name is present, so `type` was read as a name
    // and not as the keyword.
    EXPECT_GE(parsed->result->stmts[1].as<ast::SImport>()->default_name.loc, 0); // "type" is the default name
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// A parser that is started on empty text and never parses, so tests can call its helper methods
// directly. The member order matters: members are initialised as declared, and `parser` is built
// from `log` and `source`.
struct BareParser {
    logger::Log log;
    logger::Source source { "a.js", "file", "" };
    Parser parser;
    explicit BareParser(bool bundle = false, bool ts = false, bool minify = false)
        : parser(log, source, [&] {
            ParserOptions options = ParserOptions::init(JSXPragma {}, ts ? ast::Loader::ts : ast::Loader::js);
            options.bundle = bundle;
            options.features.minify_identifiers = minify;
            // On in each parser of this kind, so the tests below can use the require helper.
            options.features.polyfill_require = true;
            return options;
        }())
    {
        // The stores are reached through static calls and not through this parser, so building
        // another `BareParser` resets them too. Nodes made with an earlier one have to be read
        // before that; symbols are held by the parser itself.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        parser.start();
    }
    std::string_view name(Ref ref) { return parser.symbol(ref).declared_name; }
};

TEST(ParserGeneratedNames, HashedNamesTemporariesAndRuntimeHelpers)
{
    // Pins the exact text of a hashed name. The require helper further down is expected to have
    // this same name.
    EXPECT_EQ(hashed_name("__require"), "__require_gv7hsff9");

    BareParser plain;
    // Two calls to the same helper must share one symbol, with a use counted for each, or the
    // helper would be imported twice.
    const ast::Expr first = plain.parser.call_runtime(0, "__legacyMetadataTS", {});
    const ast::Expr second = plain.parser.call_runtime(5, "__legacyMetadataTS", {});
    const Ref ref = first.as<ast::ECall>()->target.ref();
    EXPECT_EQ(second.as<ast::ECall>()->target.ref(), ref);
    EXPECT_EQ(plain.parser.symbol(ref).use_count_estimate, 2u);
    EXPECT_EQ(plain.name(ref), hashed_name("__legacyMetadataTS"));
    EXPECT_TRUE(plain.parser.has_called_runtime());

    // In dead code the call is still built but adds no use, so the count stays at 2.
    plain.parser.in_dead_code = true;
    plain.parser.call_runtime(9, "__legacyMetadataTS", {});
    EXPECT_EQ(plain.parser.symbol(ref).use_count_estimate, 2u);
    plain.parser.in_dead_code = false;

    // Bundling leaves the helper its plain name; without it, the name gets the hashed ending seen
    // above.
    BareParser bundled(true);
    EXPECT_EQ(bundled.name(bundled.parser.runtime_import_ref("__privateAdd")), "__privateAdd");

    // Temporaries: numbered in hexadecimal unless bundling (or minifying) with a default name.
    Scope* scope = plain.parser.module_scope();
    // The default name `_a` is ignored here because this parser neither bundles nor minifies.
    EXPECT_EQ(plain.name(plain.parser.generate_temp_ref("_a", scope)), "__kiv_temp_ref_1$");
    // The loop uses up numbers 2 to 15, so the next one is 16, which is written as `10`.
    for (int i = 2; i < 16; ++i)
        plain.parser.generate_temp_ref(std::nullopt, scope);
    EXPECT_EQ(plain.name(plain.parser.generate_temp_ref(std::nullopt, scope)), "__kiv_temp_ref_10$");
    EXPECT_EQ(bundled.name(bundled.parser.generate_temp_ref("_a", bundled.parser.module_scope())), "_a");
    BareParser minified(false, false, true);
    EXPECT_EQ(minified.name(minified.parser.generate_temp_ref("_a", minified.parser.module_scope())), "_a");

    // A generated name over an existing member links to it and takes the name.
    const Ref existing = plain.parser.declare_symbol(SymbolKind::hoisted, 0, "x");
    const Ref generated = plain.parser.declare_generated_member(SymbolKind::other, "x");
    // The older symbol is not lost: the generated one links to it, while the scope's member now
    // leads to the generated one.
    EXPECT_EQ(plain.parser.symbol(generated).link, existing);
    EXPECT_EQ(plain.parser.module_scope()->find_member("x")->ref, generated);

    // The require helper always has the fixed hashed name; dropping a use never goes below 0.
    plain.parser.record_require_helper_use();
    // The slot is read without a check, so it has to hold a ref by now.
    const Ref require = *plain.parser.runtime_imports().slots[1];
    EXPECT_EQ(plain.name(require), "__require_gv7hsff9");
    EXPECT_EQ(plain.parser.symbol(require).use_count_estimate, 1u);
    // Two drops follow a single recorded use, taking the count from 1 to 0 and then leaving it
    // there. A plain decrement of an unsigned count would wrap around to a huge number.
    plain.parser.drop_require_helper_use();
    plain.parser.drop_require_helper_use();
    EXPECT_EQ(plain.parser.symbol(require).use_count_estimate, 0u);
}

TEST(ParserGeneratedNames, TypeScriptCountsUsesInDeadCode)
{
    BareParser ts(false, true);
    const Ref ref = ts.parser.new_symbol(SymbolKind::other, "x");
    // Three uses are recorded and one counts. The first falls in dead code and the second in a
    // revisit, where the same use would otherwise be counted again; only the last, with both
    // switches off, raises the count to 1.
    ts.parser.in_dead_code = true;
    ts.parser.record_usage(ref);
    EXPECT_EQ(ts.parser.symbol(ref).use_count_estimate, 0u);
    ts.parser.in_dead_code = false;
    ts.parser.revisiting = true;
    ts.parser.record_usage(ref);
    ts.parser.revisiting = false;
    ts.parser.record_usage(ref);
    EXPECT_EQ(ts.parser.symbol(ref).use_count_estimate, 1u);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserGeneratedImports, PartsForHelpersJsxAndRefresh)
{
    BareParser p;
    // Asks for both helpers first, so each has a symbol by the time the import that binds them is
    // built.
    p.parser.runtime_import_ref("__using");
    p.parser.runtime_import_ref("__callDispose");
    std::vector<FilePart> parts;
    // Number 21 is `__using` and 22 is `__callDispose`. The sort goes by name and not by number,
    // so this list is already in order and stays as it is.
    std::vector<uint8_t> helpers = { 22, 21 };
    sort_runtime_helpers(helpers);
    EXPECT_EQ(helpers, (std::vector<uint8_t> { 22, 21 })); // "__callDispose" sorts before "__using"
    // Passed in the opposite order on purpose: the items of the import follow the list as given,
    // which shows that sorting is left to the caller.
    helpers = { 21, 22 };
    p.parser.add_runtime_helper_import(parts, helpers);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].tag, FilePart::runtime_import);
    const ast::SImport* helper_import = parts[0].stmts[0].as<ast::SImport>();
    ASSERT_EQ(helper_import->items.len, 2u);
    EXPECT_EQ(helper_import->items[0].alias.view(), "__using");
    EXPECT_EQ(helper_import->items[1].alias.view(), "__callDispose");
    EXPECT_TRUE(helper_import->is_single_line);
    // The index stored on the statement is valid in both the records and their details.
    const uint32_t record = helper_import->import_record_index;
    EXPECT_EQ(p.parser.import_records()[record].path, "kiv:wrap");
    EXPECT_EQ(p.parser.import_records()[record].path_namespace, "runtime");
    EXPECT_TRUE(p.parser.import_record_details()[record].flags & ImportRecordDetails::is_internal);

    const Ref jsx = p.parser.new_symbol(SymbolKind::other, "jsxDEV");
    // The namespace is named after the last part of the path with the dashes made into
    // underscores: `jsx-dev-runtime` gives `jsx_dev_runtime`.
    const Ref ns = p.parser.add_named_import(parts, "react/jsx-dev-runtime", { "jsxDEV" }, { { "jsxDEV", jsx } });
    EXPECT_EQ(p.name(ns), "jsx_dev_runtime");
    ASSERT_NE(p.parser.import_binding(jsx), nullptr);
    EXPECT_EQ(p.parser.import_binding(jsx)->namespace_ref, ns);
    // An `index.js` takes the name of its folder. In the next line there is no folder to use, so
    // the file name itself remains.
    EXPECT_EQ(p.name(p.parser.add_named_import(parts, "lib/index.js", {}, {})), "lib");
    EXPECT_EQ(p.name(p.parser.add_named_import(parts, "index.js", {}, {})), "index");

    // The last field of a clause turns it on or off. The first one is off and the second on, so
    // the two calls below can tell skipped clauses from used ones.
    const RefreshClause clauses[2] = {
        { "register", p.parser.new_symbol(SymbolKind::other, "a"), false },
        { "createSignatureFunctionForTransform", p.parser.new_symbol(SymbolKind::other, "b"), true },
    };
    // The count of 1 hides the second clause, and the first is off, so nothing is imported by
    // name. The statement is still made.
    p.parser.add_refresh_import(parts, "react-refresh/runtime", clauses, 1, false);
    EXPECT_EQ(parts.back().stmts[0].as<ast::SImport>()->items.len, 0u); // the one clause is disabled
    // The last argument selects a `require` in place of an import statement: a declaration that
    // takes an object pattern apart. Of the two clauses only the enabled one becomes a property.
    p.parser.add_refresh_import(parts, "react-refresh/runtime", clauses, 2, true);
    const ast::Stmt require = parts.back().stmts[0];
    ASSERT_TRUE(require.is(ast::StmtTag::s_local));
    EXPECT_EQ(require.as<ast::SLocal>()->decls[0].binding.as<ast::BObject>()->properties.len, 1u);
    EXPECT_TRUE(require.as<ast::SLocal>()->decls[0].value.is(ast::ExprTag::e_require_string));
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserSetUp, PackageRequiresAreConvertedOnlyForListedModernPackages)
{
    struct Case {
        const char* path;
        const char* version;
        uint8_t output_format;
        bool expected;
    };
    // Each row after the second spoils one condition of the case that converts: the output format,
    // the package name or its presence in the list. The first row has the same path with an older
    // version. `@scope/react` does not match `react`, since the scope is part of a package's name.
    const Case cases[] = {
        { "/app/node_modules/react/index.js", "17.0.2", 0, false },
        { "/app/node_modules/react/index.js", "18.2.0", 0, true },
        { "/app/node_modules/react/index.js", "18.2.0", 2, false },
        { "/app/node_modules/@scope/react/index.js", "18.2.0", 0, false },
        { "/app/node_modules/other/index.js", "1.0.0", 0, false },
    };
    for (const Case& c : cases) {
        logger::Log log;
        logger::Source source(c.path, "file", "");
        ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
        options.bundle = true;
        options.output_format = c.output_format;
        options.package_version = c.version;
        // Only `react` is listed, so the last row fails on its name, whatever its version is.
        options.features.unwrap_packages = { "react" };
        Parser parser(log, source, std::move(options));
        // Asked right after construction, with neither `start` nor `parse` called, so the answer
        // depends on the options and the source path alone.
        EXPECT_EQ(parser.convert_package_requires(), c.expected) << c.path << " " << c.version;
    }
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// Runs only the import scan over a text. The result is returned whatever the outcome, so a caller
// that cares has to pass `code` or `log_out`; both may be null.
std::unique_ptr<ImportScanResult> scan(const char* text, ast::Loader loader, AnyErrorCode* code = nullptr,
                                       logger::Log* log_out = nullptr)
{
    auto result = std::make_unique<ImportScanResult>();
    logger::Log log;
    const std::string owned = text;
    logger::Source source("a", "file", owned);
    // Resetting the stores also ends the nodes of an earlier scan, so only the records of older
    // results are compared.
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    Parser parser(log, source, ParserOptions::init(JSXPragma {}, loader));
    const AnyErrorCode c = parser.scan_imports(*result);
    if (code)
        *code = c;
    // The log is moved out after the scan has finished, since the parser writes to it until then.
    if (log_out)
        *log_out = std::move(log);
    // Paths that point into the source text are not read once it is gone; arena copies stay valid.
    return result;
}

TEST(ParserImportScan, RecordsUsesAndJsxRuntime)
{
    // Starts at 1 so that the 0 expected below can only have been written by the scan.
    AnyErrorCode code = 1;
    auto plain = scan("import a from \"x\"; export * from \"y\";", ast::Loader::js, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(plain->import_records.size(), 2u);

    // `T` is used only as a type. The record is kept in the list and flagged as unused, so callers
    // have to look at the flag and not just at the number of records.
    auto type_only = scan("import { T } from 'x'; let v: T;", ast::Loader::ts);
    ASSERT_EQ(type_only->import_records.size(), 1u);
    EXPECT_TRUE(type_only->import_record_details[0].flags & ImportRecordDetails::is_unused);
    auto used = scan("import { f } from 'x'; f();", ast::Loader::ts);
    EXPECT_FALSE(used->import_record_details[0].flags & ImportRecordDetails::is_unused);
    // A re-export has no local use of the name but still needs the module, so it must not be
    // flagged.
    auto reexport = scan("export { a } from 'x';", ast::Loader::ts);
    EXPECT_FALSE(reexport->import_record_details[0].flags & ImportRecordDetails::is_unused);

    // The text has no import, yet the JSX element adds two records, the runtime first and then
    // `react`. The loader alone adds none, as the last check of this group shows.
    auto jsx = scan("x = <div/>;", ast::Loader::jsx);
    ASSERT_EQ(jsx->import_records.size(), 2u);
    EXPECT_EQ(jsx->import_records[0].kind, ImportKind::require_call);
    EXPECT_EQ(jsx->import_records[0].path, "react/jsx-dev-runtime");
    EXPECT_EQ(jsx->import_records[1].path, "react");
    EXPECT_TRUE(scan("x = 1;", ast::Loader::jsx)->import_records.empty());

    // A scan accepts top-level await; deep nesting is an error in the log with result 0.
    EXPECT_EQ((scan("await import('x');", ast::Loader::js, &code), code), 0);
    logger::Log log;
    // 200,000 open brackets nest far deeper than recursion can follow, so the parser has to stop
    // by itself with one logged error instead of overflowing the stack.
    const std::string deep(200000, '[');
    scan(deep.c_str(), ast::Loader::js, &code, &log);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(log.errors, 1u);
}

} // namespace
} // namespace kiv::parser


namespace kiv::parser {
namespace {

TEST(ParserStatementBuilders, ListsForGeneratedParts)
{
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    // Two declarations at different locations with different values, so a swapped or repeated
    // entry would be noticed.
    ast::Decl decls[2] = {
        { ast::Binding::init(ast::BindingTag::b_identifier, ast::BIdentifier { Ref::make(0, 1) }, 0), ast::Expr::number(1, 4) },
        { ast::Binding::init(ast::BindingTag::b_identifier, ast::BIdentifier { Ref::make(0, 2) }, 7), ast::Expr::number(2, 11) },
    };
    const ast::List<ast::Stmt> var = stmt_builders::var_from_decls(decls, 2);
    ASSERT_EQ(var.len, 1u);
    const ast::SLocal* local = var[0].as<ast::SLocal>();
    EXPECT_EQ(local->kind, ast::LocalKind::var);
    ASSERT_EQ(local->decls.len, 2u);
    EXPECT_EQ(local->decls[0].binding.as<ast::BIdentifier>()->ref, Ref::make(0, 1));
    EXPECT_EQ(local->decls[1].value.number_value(), 2);
    // The declarations are moved out of the caller's array: afterwards its bindings are missing
    // and its values absent, so the array must not be used again for its contents.
    EXPECT_EQ(decls[0].binding.tag, ast::BindingTag::b_missing);
    EXPECT_TRUE(decls[1].value.is_absent());

    const ast::List<ast::Stmt> empty = stmt_builders::alloc_empty(3);
    ASSERT_EQ(empty.len, 3u);
    for (const ast::Stmt& s : empty) {
        EXPECT_TRUE(s.is(ast::StmtTag::s_empty));
        // A location of -1 marks a statement that comes from no place in the source.
        EXPECT_EQ(s.loc, -1);
    }
    EXPECT_EQ(stmt_builders::alloc_empty_list(0).len, 0u);
    const ast::Stmt lazy = stmt_builders::lazy_export(ast::Expr::number(5, 0), 0);
    EXPECT_EQ(lazy.as<ast::SLazyExport>()->value.number_value(), 5);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserSetUp, PrebuiltPragma)
{
    struct Case {
        const char* text;
        bool skip_first_line;
        int flags; // -1: none
    };
    const Case cases[] = {
        { "// @kiv", false, 0 },
        { "// @kiv @bytecode @kiv-cjs", false, 3 },
        { "// @kiv @kiv-cjs", false, 1 },
        { "//@kiv", false, -1 },
        { "/* @kiv */", false, -1 },
        { "#!/usr/bin/env kiv\n// @kiv @bytecode", true, 2 },
        { "#!/usr/bin/env kiv\n// @kiv @bytecode", false, -1 },
        { "// @kiv @bytecode\n// @kiv-cjs", false, 2 },
        { "// @kiv @bytecod", false, 0 },
        { "// @kivx", false, 0 },
    };
    for (const Case& c : cases) {
        const auto flags = detect_prebuilt_pragma(c.text, c.skip_first_line);
        EXPECT_EQ(flags ? int(*flags) : -1, c.flags) << c.text;
    }
}

} // namespace
} // namespace kiv::parser


namespace kiv::parser {
namespace {

TEST(ParserModuleForm, DecisionRulesAndTheMixedModuleError)
{
    std::vector<ImportRecord> records(1);
    records[0].path = "fs";
    std::vector<ImportRecordDetails> details(1);
    // The range of the path with its quotes in the source below: `import fs from ` takes 15 bytes
    // and `"fs"` takes 4.
    details[0].range = { 15, 4 };

    ModuleFormFacts mixed;
    mixed.module_uses = 1;
    mixed.runtime_commonjs_wrapper = true;
    // One use of `module` beside an import makes the file CommonJS. With the runtime's wrapper on,
    // the import cannot stay, so the decision also names the record to blame, here index 0.
    ModuleFormDecision d = decide_module_form(mixed, records, details);
    EXPECT_EQ(d.form, ModuleForm::commonjs);
    EXPECT_TRUE(d.wrap);
    EXPECT_EQ(d.conflicting_import_record, 0);
    logger::Log log;
    const logger::Source source("a.js", "file", "import fs from \"fs\"; module.exports = fs;");
    // One error with two notes: the first suggests a `require` built from the record's path, the
    // second says which use made the file CommonJS.
    report_commonjs_conflict(log, source, mixed, records[0], details[0]);
    ASSERT_EQ(log.errors, 1u);
    EXPECT_EQ(log.messages[0].data.text(), "Cannot use import statement with CommonJS-only features");
    ASSERT_EQ(log.messages[0].notes.size(), 2u);
    EXPECT_EQ(log.messages[0].notes[0].text(), "Try require(\"fs\") instead");
    EXPECT_EQ(log.messages[0].notes[1].text(), "This file is CommonJS because 'module' was used");

    // The same facts without the wrapper give the same form, but there is no wrapping and no
    // conflict, which -1 stands for.
    mixed.runtime_commonjs_wrapper = false;
    d = decide_module_form(mixed, records, details);
    EXPECT_EQ(d.form, ModuleForm::commonjs);
    EXPECT_FALSE(d.wrap);
    EXPECT_EQ(d.conflicting_import_record, -1);

    // "use strict" alone: CommonJS when transpiling, ES module when bundling.
    ModuleFormFacts strict;
    strict.explicit_use_strict = true;
    EXPECT_EQ(decide_module_form(strict, {}, {}).form, ModuleForm::commonjs);
    strict.bundle = true;
    EXPECT_EQ(decide_module_form(strict, {}, {}).form, ModuleForm::esm);

    // An export comes before CommonJS features; a declared CommonJS file with ES syntax is an ES module.
    ModuleFormFacts both;
    both.has_export_keyword = true;
    both.module_uses = 1;
    EXPECT_EQ(decide_module_form(both, {}, {}).form, ModuleForm::esm);
    ModuleFormFacts declared;
    declared.declared_module_type = 1;
    declared.has_es_module_syntax = true;
    EXPECT_EQ(decide_module_form(declared, {}, {}).form, ModuleForm::esm);
    // With no facts at all, the import record by itself is enough to make the file an ES module.
    EXPECT_EQ(decide_module_form(ModuleFormFacts {}, records, details).form, ModuleForm::esm);

    // `typeof module` / `typeof exports` (UMD guards) beside an import: an ES module, as Node's
    // detection decides; any other use still makes the file CommonJS, and without an import the
    // guard alone is a use as before. When the runtime loads the file, or in a "type": "module"
    // package, the uses such a test guards (`if (typeof module === "object") module.exports = x`)
    // do not count either; the bundler still counts them.
    struct GuardCase {
        uint32_t module_uses, module_typeof_uses, exports_uses, exports_typeof_uses;
        bool imports;
        ModuleForm form;
        // The defaults let the rows that do not concern guarded uses leave out the last three
        // fields.
        uint32_t module_guarded_uses = 0;
        uint8_t declared_type = 0;
        bool runtime = true;
    };
    // The uses that count are the total less the `typeof` ones and, where allowed, the guarded
    // ones; beside an import, any left over make the file CommonJS. `{ 2, 1, ... 1, 2 }` leaves 2
    // - 1 - 1 = 0, an ES module, and 3 in place of 2 leaves 1, CommonJS. With type 0 and no
    // runtime the guarded use is not taken off, so 2 - 1 = 1 remains.
    const GuardCase guards[] = {
        { 1, 1, 0, 0, true, ModuleForm::esm },
        { 0, 0, 2, 2, true, ModuleForm::esm },
        { 2, 1, 0, 0, true, ModuleForm::commonjs },
        { 1, 1, 1, 0, true, ModuleForm::commonjs },
        { 1, 1, 0, 0, false, ModuleForm::commonjs },
        { 2, 1, 0, 0, true, ModuleForm::esm, 1, 2 },
        { 2, 1, 0, 0, true, ModuleForm::esm, 1, 0 },
        { 2, 1, 0, 0, true, ModuleForm::commonjs, 1, 0, false },
        { 2, 1, 0, 0, true, ModuleForm::esm, 1, 2, false },
        { 3, 1, 0, 0, true, ModuleForm::commonjs, 1, 2 },
        { 2, 1, 0, 0, false, ModuleForm::commonjs, 1, 2 },
    };
    for (const GuardCase& c : guards) {
        ModuleFormFacts guarded;
        guarded.module_uses = c.module_uses;
        guarded.module_typeof_uses = c.module_typeof_uses;
        guarded.exports_uses = c.exports_uses;
        guarded.exports_typeof_uses = c.exports_typeof_uses;
        guarded.module_guarded_uses = c.module_guarded_uses;
        guarded.declared_module_type = c.declared_type;
        guarded.runtime_commonjs_wrapper = c.runtime;
        // A row without imports gets empty lists, since the decision learns of imports from the
        // records and not from the facts.
        ModuleFormDecision decided = c.imports ? decide_module_form(guarded, records, details) : decide_module_form(guarded, {}, {});
        EXPECT_EQ(decided.form, c.form) << c.module_uses << " " << c.module_typeof_uses << " " << c.exports_uses << " " << c.imports << " "
                                        << c.module_guarded_uses << " " << int(c.declared_type) << " " << c.runtime;
    }
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserBookkeeping, IgnoredRootUsesAndNamespaceExports)
{
    BareParser p;
    const Ref a = p.parser.declare_symbol(SymbolKind::hoisted, 0, "a");
    // Two uses are recorded so that one can be dropped while the count still shows a wrong extra
    // drop.
    p.parser.record_usage(a);
    p.parser.record_usage(a);
    const ast::Expr root = ast::Expr::identifier(ast::ExprTag::e_identifier, a, 0);
    // Builds `a["b"].c`. A string index can be followed like a dot, so the walk from the outer
    // expression reaches `a` and takes one use away, from 2 to 1.
    ast::EIndex by_string { ast::append_string(ast::EString::from_utf8("b"), 0), root, ast::OptionalChain::none };
    ast::EDot dot;
    dot.name = ast::Text("c");
    dot.target = ast::append_index(by_string, 0);
    p.parser.ignore_usage_of_root(ast::append_dot(dot, 0));
    EXPECT_EQ(p.parser.symbol(a).use_count_estimate, 1u);
    // a[b].c: the index is not a string, nothing changes.
    ast::EIndex by_name { ast::Expr::identifier(ast::ExprTag::e_identifier, a, 0), root, ast::OptionalChain::none };
    ast::EDot dot2;
    dot2.target = ast::append_index(by_name, 0);
    p.parser.ignore_usage_of_root(ast::append_dot(dot2, 0));
    EXPECT_EQ(p.parser.symbol(a).use_count_estimate, 1u);
    // Given the bare name, the root is the expression itself. The count goes from 1 to 0, and the
    // second call leaves it at 0.
    p.parser.ignore_usage_of_root(root);
    p.parser.ignore_usage_of_root(root);
    EXPECT_EQ(p.parser.symbol(a).use_count_estimate, 0u);

    // The second half needs a real pattern, so it parses one. The stores are reset below, and the
    // expressions built above must not be used after that.
    auto parsed = std::make_unique<testing::ParsedText>();
    parsed->text = "const { x, y: [z] } = o;";
    parsed->source = logger::Source("a.js", "file", parsed->text);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    // The parser stays in scope after parsing, because the export marks are stored in it and are
    // asked for there.
    Parser parser(parsed->log, parsed->source, ParserOptions::init(JSXPragma {}, ast::Loader::js));
    parsed->result = parser.parse();
    ASSERT_TRUE(parsed->result);
    const ast::SLocal* local = parsed->result->stmts[0].as<ast::SLocal>();
    // Only serves as a value to compare with; no symbol with this index is looked up.
    const Ref ns = Ref::make(0, 77);
    // Has to go down through nested patterns: `x` is a direct property, while `z` sits in an array
    // inside the property `y`. `y` is only a key and binds nothing.
    parser.mark_exported_in_namespace(ns, local->decls);
    const ast::BObject* pattern = local->decls[0].binding.as<ast::BObject>();
    const Ref x = pattern->properties[0].value.as<ast::BIdentifier>()->ref;
    const Ref z = pattern->properties[1].value.as<ast::BArray>()->items[0].binding.as<ast::BIdentifier>()->ref;
    ASSERT_NE(parser.exported_in_namespace(x), nullptr);
    EXPECT_EQ(*parser.exported_in_namespace(z), ns);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserImports, HotReloadingGivesImportedNamesTheirNamespaceMember)
{
    auto parsed = std::make_unique<testing::ParsedText>();
    parsed->text = "import d, { a as b } from './m';";
    parsed->source = logger::Source("a.js", "file", parsed->text);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
    // The switch under test: with it, each imported name gets an alias that leads to a member of
    // the module's namespace.
    options.features.hot_module_reloading = true;
    Parser parser(parsed->log, parsed->source, std::move(options));
    parsed->result = parser.parse();
    ASSERT_TRUE(parsed->result);
    const ast::SImport* s = parsed->result->stmts[0].as<ast::SImport>();
    // Aliases are filed under the key of the local name's ref. A missing entry makes `at` throw,
    // which fails the test.
    const NamespaceAlias& default_alias = parsed->result->namespace_aliases.at(s->default_name.ref.key());
    EXPECT_EQ(default_alias.alias, "default");
    EXPECT_EQ(default_alias.namespace_ref, s->namespace_ref);
    // The alias holds the name on the other module's side, so `a as b` is found through `b` but
    // leads to `a`.
    EXPECT_EQ(parsed->result->namespace_aliases.at(s->items[0].name.ref.key()).alias, "a");
    // The alias and its statement share one import record, so the member can be traced back to the
    // right module.
    EXPECT_EQ(default_alias.import_record_index, s->import_record_index);
}

} // namespace
} // namespace kiv::parser
