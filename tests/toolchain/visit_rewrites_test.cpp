// Visit-pass rewrites checked through printed output: enum initialisers folded to constants, `using`
// declarations in for-of heads and switch cases, defines that drop calls and `debugger`
// statements, and the JSX comment pragmas.

#include <gtest/gtest.h>

#include <string>

#include "parser_access.h"
#include "toolchain/ast_stores.h"
#include "toolchain/defines.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"

namespace kiv::parser {
namespace {

using namespace ast;

// Defaults give a bundled TypeScript parse with the automatic JSX runtime and no defines. A test
// changes the fields it exercises, and visit_and_print copies each field into the parser's
// options.
struct RewriteSetup {
    Loader loader = Loader::ts;
    bool minify_syntax = false;
    // Borrowed, not owned: the table has to outlive the visit_and_print call that uses it. Null
    // leaves the parse without defines, as in the plain setups whose console.log call and debugger
    // statement print unchanged.
    const DefineTable* defines = nullptr;
    JSXRuntime jsx_runtime = JSXRuntime::automatic;
    bool bundle = true; // temporaries and runtime helpers keep their plain names
    bool react_fast_refresh = false;
    bool remove_commonjs_wrapper = false;
};

// When the parse yields no result, code stays empty and messages is what tells why, so the
// assertions print it next to the code.
struct Printed {
    std::string code;
    std::string messages; // every message, one a line
};

// Runs one source through the parser and its visit pass, then prints the resulting statements with
// default print options. Names come out as the symbols hold them, since the renamer used here
// changes none, so expected texts can spell __stack or _s directly. A failed parse is returned as
// empty code plus messages, not raised as a test failure.
Printed visit_and_print(std::string input, RewriteSetup setup = {})
{
    logger::Log log;
    // The name is input.tsx whatever loader the setup picks. It reaches the output in the fast
    // refresh tests, where App is registered as "input.tsx:App".
    logger::Source source("input.tsx", "file", input);
    // Both node stores are set up before the parser runs. Printed carries nothing but strings out
    // of this function, so a test may hold an earlier result while a later call resets the stores.
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    JSXPragma jsx;
    jsx.runtime = setup.jsx_runtime;
    jsx.development = false;
    ParserOptions options = ParserOptions::init(jsx, setup.loader);
    options.bundle = setup.bundle;
    options.features.top_level_await = true;
    options.features.minify_syntax = setup.minify_syntax;
    options.define = setup.defines;
    options.features.react_fast_refresh = setup.react_fast_refresh;
    options.features.remove_commonjs_wrapper = setup.remove_commonjs_wrapper;
    // The options are moved into the parser, so each feature flag has to be set above this line.
    Parser parser(log, source, std::move(options));
    std::optional<ParseResult> result = parser.parse();
    Printed out;
    // Messages are gathered before the check for a missing result, so a failed parse still reports
    // them. Each gets a newline, which exact comparisons of messages must include.
    for (const logger::Msg& m : log.messages)
        out.messages += std::string(m.data.text()) + "\n";
    if (!result)
        return out;
    // One source is parsed, so the map has a single slot, and the parser's symbols go into index 0
    // before the renamer and printer look names up through it.
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = result->symbols;
    // Symbols that share a name stay identical in the output with this renamer. The test of nested
    // signatures therefore builds its own pipeline with a NumberRenamer.
    NoOpRenamer renamer { &symbols, &source };
    printer::PrintWriter writer;
    printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, result->import_records);
    printer.print_stmts(result->stmts);
    writer.finish();
    out.code = std::string(writer.text());
    return out;
}

// The expected text is matched as a substring, including its line breaks and indentation. Leading
// spaces in a row thus pin the nesting depth at which a statement is printed.
struct Case {
    const char* name;
    const char* source;
    const char* expected; // a part of the printed output
};

// Runs each row through a fresh parse with the same setup; N is deduced from the array. A mismatch
// is non-fatal, so later rows still run. A substring match proves that text is present, not that
// other text is gone, so removals are checked separately with exact comparisons or a search for
// npos.
template <size_t N>
void expect_all(const Case (&cases)[N], RewriteSetup setup = {})
{
    for (const Case& c : cases) {
        const Printed p = visit_and_print(c.source, setup);
        EXPECT_NE(p.code.find(c.expected), std::string::npos) << c.name << "\n" << p.code << p.messages;
    }
}

// ---- enum initialisers ----

TEST(EnumFolding, ConstantInitialisersKeepNumberingAndInline)
{
    // Automatic members continue from the last folded number: 1 << 0 is 1, 1 << 1 is 2, so C is 3;
    // A | B is 1 | 2 = 3, so Next is 4; ~0 is -1, so the member after it is 0. Numeric members get
    // a reverse mapping, F[F["C"] = 3] = "C", while string members get the plain assignment S["B"]
    // = "ab".
    const Case cases[] = {
        { "shift, then automatic numbering", "enum F { A = 1 << 0, B = 1 << 1, C }",
          "F[F[\"A\"] = 1] = \"A\";\n  F[F[\"B\"] = 2] = \"B\";\n  F[F[\"C\"] = 3] = \"C\";" },
        { "earlier members combined", "enum F { A = 1, B = 2, AB = A | B, Next }",
          "F[F[\"AB\"] = 3] = \"AB\";\n  F[F[\"Next\"] = 4] = \"Next\";" },
        { "member plus one", "enum E { A = 5, B = A + 1 }", "E[E[\"B\"] = 6] = \"B\";" },
        { "through the enum's own name", "enum E { A = 5, B = E.A * 2 }", "E[E[\"B\"] = 10] = \"B\";" },
        { "negative and complement", "enum E { A = -1, B = ~0, C }", "E[E[\"C\"] = 0] = \"C\";" },
        { "string concatenation", "enum S { A = \"a\", B = A + \"b\", C = `${B}c` }",
          "S[\"B\"] = \"ab\";\n  S[\"C\"] = \"abc\";" },
        { "combined member inlined outside", "enum F { A = 1, B = 2, AB = A | B } x = F.AB;", "x = 3 /* AB */;" },
        { "index with a string key inlined", "enum E { A = 1 << 3 } x = E[\"A\"];", "x = 8 /* A */;" },
        { "string member inlined", "enum S { A = \"a\" + \"b\" } x = S.A;", "x = \"ab\" /* A */;" },
        { "a literal constant declared before the enum", "const K = 2, S = \"s\"; enum E { A = K, B, C = S + K }",
          "E[E[\"A\"] = 2] = \"A\";\n  E[E[\"B\"] = 3] = \"B\";\n  E[\"C\"] = \"s2\";" },
        { "a negative literal constant", "const N = -4; enum E { A = N, B }", "E[E[\"B\"] = -3] = \"B\";" },
        // A constant declared after the enum is not initialised when the enum runs.
        { "a constant declared after the enum", "enum E { A = K, B } const K = 2;", "E[E[\"A\"] = K] = \"A\";" },
        // Not constant: numbering stops, and the member reads the enum object.
        { "call stops numbering", "enum M { A = f() + 1, B }", "M[M[\"B\"] = undefined] = \"B\";" },
    };
    expect_all(cases);
}

TEST(EnumFolding, NamespaceMemberChainsInline)
{
    // A chain is replaced when it is a read that ends at a member with a known value: X is 1 << 4,
    // so NS.E.X prints as 16 with the member name in a comment. C.A + 1 folds to 5 and numbering
    // goes on to 6. An assignment target has to stay a reference, since a literal cannot be
    // assigned to.
    const Case cases[] = {
        { "enum inside a namespace", "namespace NS { export enum E { X = 1 << 4 } } x = NS.E.X;", "x = 16 /* X */;" },
        { "two namespaces deep", "namespace A { export namespace B { export enum F { Y = \"y\" } } } x = A.B.F.Y;",
          "x = \"y\" /* Y */;" },
        { "other enums' members in an initialiser", "const enum C { A = 4 } enum D { A = C.A + 1, B }",
          "D[D[\"A\"] = 5] = \"A\";\n  D[D[\"B\"] = 6] = \"B\";" },
        // Not plain reads, or not known: the chain stays.
        { "the enum object itself", "namespace NS { export enum E { X } } x = NS.E;", "x = NS.E;" },
        { "an assignment", "namespace NS { export enum E { X } } NS.E.X = 2;", "NS.E.X = 2;" },
        { "a namespace variable", "namespace A.B { export const c = 1 } y = A.B.c;", "y = A.B.c;" },
    };
    expect_all(cases);
}

// ---- module members ----

TEST(ModuleMembers, ModuleRequireIsARequireCall)
{
    // These cases use the JavaScript loader instead of the TypeScript default. In the last one the
    // parameter called module shadows the module object, so its member call must not become a
    // plain require.
    RewriteSetup js;
    js.loader = Loader::js;
    const Case cases[] = {
        { "a call with a path", "const a = module.require(\"./a\");", "var a = require(\"./a\");" },
        { "a call with any argument", "module.require(x);", "require(x);" },
        { "not called: the member stays", "const r = module.require;", "var r = module.require;" },
        { "a local named module", "function f(module) { return module.require(\"./a\"); }", "return module.require(\"./a\");" },
    };
    expect_all(cases, js);
}

// ---- using in loop heads and switch cases ----

TEST(UsingLowering, ForOfHeadsAndSwitchCases)
{
    // The last argument of __using is 0 for using and 1 for await using. A for-of resource belongs
    // to one iteration, so its try block sits in the body; a plain for head runs once, so its
    // declaration moves out in front of the loop. Switch cases share one scope, so the try
    // surrounds the whole switch. The label must stay directly on the loop, because continue outer
    // is valid only for a label on a loop.
    const Case cases[] = {
        { "block body keeps its statements after the resource", "for (using r of list) { a(r); b(); }",
          "    const r = __using(__stack, r, 0);\n    a(r);\n    b();\n" },
        { "await using in a for-await head", "async function f() { for await (await using r of list) use(r); }",
          "const r = __using(__stack, r, 1);" },
        { "await using disposes through a promise", "async function f() { for (await using r of list) use(r); }",
          "var _promise = __callDispose(__stack, _err, _hasErr);\n" },
        { "switch case: the whole switch is wrapped", "switch (k) { case 1: using a = f(); g(a); break; default: h(); }",
          "let __stack = [];\ntry {\n  switch (k) {\n    case 1:\n      const a = __using(__stack, f(), 0);\n" },
        { "a plain for head: the resources last for the whole loop", "for (using a = f(); t(); u()) h(a);",
          "{\n  let __stack = [];\n  try {\n    const a = __using(__stack, f(), 0);\n    for (; t(); u())\n      h(a);\n" },
        { "a label stays on the loop", "outer: for (using c = f(); ; ) { continue outer; }",
          "    const c = __using(__stack, f(), 0);\n    outer:\n      for (; ; ) {\n        continue outer;\n      }\n" },
        { "switch without using stays", "switch (k) { case 1: f(); }", "switch (k) {\n  case 1:\n    f();\n}\n" },
    };
    expect_all(cases);
    // The loop binds a temporary of its own; the body declares the resource from it.
    RewriteSetup unbundled;
    // Without bundling, temporaries get numbered names and the helpers' names carry a suffix. The
    // expected text is cut right after __using_ and __callDispose_ so that the suffix is not
    // pinned.
    unbundled.bundle = false;
    const std::string loop = visit_and_print("for (using r of list) use(r);", unbundled).code;
    // The temporaries are, by number: 1 the loop variable, 2 the resource stack, 3 the caught
    // error, 4 the saved error and 5 the flag that one was thrown. Numbers 4 and 5 are declared
    // with var inside the catch block so that the finally block can read them; when nothing was
    // thrown they are undefined there.
    for (const char* part : { "for (const __kiv_temp_ref_1$ of list) {\n  let __kiv_temp_ref_2$ = [];\n  try {\n"
                              "    const r = __using_",
                              "(__kiv_temp_ref_2$, __kiv_temp_ref_1$, 0);\n    use(r);\n  } catch (__kiv_temp_ref_3$) {\n"
                              "    var __kiv_temp_ref_4$ = __kiv_temp_ref_3$, __kiv_temp_ref_5$ = 1;\n  } finally {\n    __callDispose_",
                              "(__kiv_temp_ref_2$, __kiv_temp_ref_4$, __kiv_temp_ref_5$);\n  }\n}\n" })
        EXPECT_NE(loop.find(part), std::string::npos) << part << "\n" << loop;
    // No `using` survives into the output.
    for (const char* source : { "for (using r of list) use(r);", "switch (k) { case 1: using a = f(); }",
                                "x: for (using a = f(); ; ) break x;",
                                "async function f() { for (await using r of list) use(r); }" }) {
        const Printed p = visit_and_print(source);
        // The trailing space in the search text matters: the helper call __using( is expected in
        // the output and must not match.
        EXPECT_EQ(p.code.find("using "), std::string::npos) << source << "\n" << p.code;
        // A failed parse would give empty code, which also contains no using. Requiring that there
        // be no messages guards against passing that way.
        EXPECT_TRUE(p.messages.empty()) << source << "\n" << p.messages;
    }
}

// ---- defines that remove code ----

TEST(DefineFlags, DroppedCallsAndDebuggerStatements)
{
    DefineTable table;
    DefineData drop;
    // The two flags work together: a call through the name becomes undefined, while a plain read
    // has no replacement value and stays, as x = console.log shows.
    drop.flags = DefineData::valueless | DefineData::method_call_must_be_replaced_with_undefined;
    table.insert("console", drop);
    // A dotted name matches that exact member, so assert.equal is untouched, whereas the bare
    // console entry covers calls of its members such as log and error.
    table.insert("assert.ok", drop);
    table.drop_debugger = true;
    RewriteSetup setup;
    setup.loader = Loader::js;
    setup.defines = &table;
    const Case cases[] = {
        { "a call of a member of a dropped name", "console.log(f()); g();", "g();" },
        { "the value is kept without a call", "x = console.log;", "x = console.log;" },
        { "a dotted define drops only its own call", "assert.ok(1); assert.equal(1, 1);", "assert.equal(1, 1);" },
        { "a declared name of that name stays", "function f(console) { console.log(1); }", "console.log(1);" },
        { "debugger statements go", "a(); debugger; b();", "a();\nb();\n" },
    };
    expect_all(cases, setup);
    // Compares the complete output, which shows that the argument f() disappears together with the
    // call and that no empty statement is left behind.
    EXPECT_EQ(visit_and_print("console.log(f()); console.error(1);", setup).code, "");
    EXPECT_EQ(visit_and_print("assert.ok(x);", setup).code, "");
    // The dropped call's arguments are not evaluated, so they count as dead.
    EXPECT_EQ(visit_and_print("x = [console.log(y++)];", setup).code, "x = [undefined];\n");
    // Counterpart without a define table: the same kinds of statement print unchanged, so the
    // removals above come from the table.
    RewriteSetup plain;
    plain.loader = Loader::js;
    EXPECT_EQ(visit_and_print("console.log(1); debugger;", plain).code, "console.log(1);\ndebugger;\n");
}

TEST(DefineFlags, ValueTextsThatOnlyLookLikeNumbers)
{
    struct TextCase {
        const char* text;
        DefineValue::Kind kind;
    };
    // An exponent letter needs digits before it to belong to a number, so e1 and E2.x are read as
    // identifiers. A leading dot or minus sign is accepted when digits follow.
    const TextCase cases[] = {
        { "e1", DefineValue::Kind::identifier_chain }, { "E2.x", DefineValue::Kind::identifier_chain },
        { "1e3", DefineValue::Kind::number },          { ".5", DefineValue::Kind::number },
        { "-2", DefineValue::Kind::number },
    };
    for (const TextCase& c : cases) {
        const std::optional<DefineValue> value = DefineValue::from_text(c.text);
        // Fatal on purpose, because the next line dereferences the optional.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind, c.kind) << c.text;
    }
    // Neither text fits a kind: 1e has an exponent without digits, and -e1 has a minus sign that
    // can start neither an identifier nor, without digits, a number. Both give an empty optional.
    EXPECT_FALSE(DefineValue::from_text("1e"));
    EXPECT_FALSE(DefineValue::from_text("-e1"));
}

// ---- React Fast Refresh ----

// The key of the first signature call in the printed output.
std::string first_signature_key(const std::string& code)
{
    // Starting at the $RefreshSig$ declaration skips the quotes of the import above it. The first
    // _s( found is the call inside the function body, and the next quote opens the key as long as
    // the body holds no double-quoted string, so test inputs must avoid those.
    const size_t at = code.find("_s(", code.find("$RefreshSig$();"));
    const size_t quote = code.find('"', at);
    // Returns the 12 characters after the quote, or an empty string when there is no signature. If
    // the declaration is missing, the searches start from npos and also return npos.
    return at == std::string::npos || quote == std::string::npos ? "" : code.substr(quote + 1, 12);
}

TEST(FastRefresh, SignaturesAndRegistrations)
{
    RewriteSetup refresh;
    refresh.loader = Loader::jsx;
    refresh.react_fast_refresh = true;
    // A declaration keeps its form and is passed to _s afterwards by name, whereas an arrow is
    // wrapped in place. A default-exported arrow has no name to register, so it is first bound to
    // default_export. The body call _s() comes before the hooks in each form, and custom hooks are
    // handed over in a function returning a list, with duplicates removed.
    const Case cases[] = {
        { "the runtime's two functions are imported",
          "function App() { useState(0); }",
          "import {\n  register as $RefreshReg$,\n  createSignatureFunctionForTransform as $RefreshSig$\n} from \"react-refresh/runtime\";\n"
          "var _s = $RefreshSig$();\n" },
        { "a declared component: signature call first in its body, then after it with its registration",
          "function App() { useState(0); }", "function App() {\n  _s();\n  useState(0);\n}\n_s(App, \"" },
        { "registered under the file and the name", "function App() { useState(0); }", "$RefreshReg$(App, \"input.tsx:App\");" },
        { "custom hooks listed once, member hooks not at all",
          "function App() { useThing(); useThing(); obj.useOther(); }", "\", false, () => [\n  useThing\n]);" },
        { "an arrow component is wrapped", "const Button = () => { useState(1); };", "var Button = _s(() => {\n  _s();\n" },
        { "a component without hooks is still registered", "const Plain = () => 1;", "$RefreshReg$(Plain, \"input.tsx:Plain\");" },
        { "a default export registers as default", "export default function Page() { useState(2); }",
          "$RefreshReg$(Page, \"input.tsx:default\");" },
        { "a default-exported arrow is named and registered as default", "export default () => { useState(); };",
          "const default_export = _s(() => {\n  _s();\n  useState();\n}, \"" },
        { "a default-exported arrow without hooks", "export default () => 1;",
          "const default_export = () => 1;\n$RefreshReg$(default_export, \"input.tsx:default\");\nexport default default_export;" },
        { "a method keeps its form", "class K { m() { useState(); } }", "class K {\n  m() {\n    _s();\n    useState();\n  }\n}" },
    };
    expect_all(cases, refresh);
    // Not registered: lower-case names and components of inner scopes.
    for (const char* source : { "const lower = () => { useState(); };", "function f() { const Inner = () => 1; }" }) {
        // The opening parenthesis limits the search to registration calls, since the bare name
        // also occurs in the import.
        const std::string code = visit_and_print(source, refresh).code;
        EXPECT_EQ(code.find("$RefreshReg$("), std::string::npos) << source << "\n" << code;
    }
    // Without hooks nothing of the signatures appears; without the option nothing at all.
    EXPECT_EQ(visit_and_print("const Plain = () => 1;", refresh).code.find("$RefreshSig$"), std::string::npos);
    RewriteSetup plain;
    plain.loader = Loader::jsx;
    EXPECT_EQ(visit_and_print("function App() { useState(0); }", plain).code, "function App() {\n  useState(0);\n}\n");

    // The key follows the hook calls: their order and useState's initial value count, locations do not.
    const std::string key = first_signature_key(visit_and_print("function A() { useState(0); useEffect(f); }", refresh).code);
    // Two missing signatures would both give an empty key and compare equal, so the length is
    // checked before the comparisons that rely on this key.
    ASSERT_EQ(key.size(), 12u);
    // Line breaks, spacing and the callback passed to useEffect, f here and g there, leave the key
    // unchanged. The following two checks swap the hooks and change the initial value from 0 to 1,
    // and each must give a different key.
    EXPECT_EQ(key, first_signature_key(visit_and_print("function A() {\n  useState(0);   useEffect(g);\n}", refresh).code));
    EXPECT_NE(key, first_signature_key(visit_and_print("function A() { useEffect(f); useState(0); }", refresh).code));
    EXPECT_NE(key, first_signature_key(visit_and_print("function A() { useState(1); useEffect(f); }", refresh).code));
    // The pattern a hook call initialises counts by its shape, not by the names chosen.
    const std::string pair = first_signature_key(visit_and_print("function A() { const [a, setA] = useState(0); }", refresh).code);
    EXPECT_EQ(pair, first_signature_key(visit_and_print("function A() { const [b, setB] = useState(0); }", refresh).code));
    // Dropping the second element changes the pattern's shape, and the check after it drops the
    // pattern altogether; both must change the key although the hook call itself is the same.
    EXPECT_NE(pair, first_signature_key(visit_and_print("function A() { const [a] = useState(0); }", refresh).code));
    EXPECT_NE(pair, first_signature_key(visit_and_print("function A() { useState(0); }", refresh).code));
}

TEST(FastRefresh, SignaturesOfNestedComponentsGetTheirOwnNames)
{
    // Every signature is declared at the start of the file, so a renamer must keep them apart.
    const std::string input = "function f() { const A = () => { useState(); }; } function g() { const B = () => { useState(); }; }";
    // The pipeline is written out here because visit_and_print uses a renamer that leaves names
    // alone, and this test is about two symbols that both want to be called _s.
    logger::Log log;
    logger::Source source("input.jsx", "file", input);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    JSXPragma jsx;
    ParserOptions options = ParserOptions::init(jsx, Loader::jsx);
    options.bundle = true;
    options.features.react_fast_refresh = true;
    Parser parser(log, source, std::move(options));
    std::optional<ParseResult> result = parser.parse();
    ASSERT_TRUE(result);
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = result->symbols;
    // Reserved names are gathered, first for the output format and then for the module scope,
    // before the renamer receives them, so that they are in place when names are assigned.
    ReservedNames reserved = compute_initial_reserved_names(OutputFormat::esm);
    compute_reserved_names_for_scope(*result->module_scope(), symbols, reserved);
    NumberRenamer renamer(symbols, reserved);
    std::vector<uint32_t> scratch;
    // Module-level members and generated symbols are named before the child scopes are walked. The
    // children are given the root as their parent scope, so its names have to be settled first.
    for (const auto& [name, member] : result->module_scope()->members)
        renamer.assign_name(renamer.root(), member.ref);
    for (Ref ref : result->module_scope()->generated)
        renamer.assign_name(renamer.root(), ref);
    for (Scope* child : result->module_scope()->children)
        renamer.assign_names_recursive(&renamer.root(), *child, 0, scratch);
    printer::PrintWriter writer;
    printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, result->import_records);
    printer.print_stmts(result->stmts);
    writer.finish();
    const std::string code(writer.text());
    // The two declarations stand next to each other at the top, and the second is numbered _s2.
    // The checks below make sure that the wrapper and the call inside the body agree: A uses _s in
    // both places and B uses _s2.
    EXPECT_NE(code.find("var _s = $RefreshSig$();\nvar _s2 = $RefreshSig$();\n"), std::string::npos) << code;
    EXPECT_NE(code.find("const A = _s(() => {\n    _s();"), std::string::npos) << code;
    EXPECT_NE(code.find("const B = _s2(() => {\n    _s2();"), std::string::npos) << code;
}

// ---- values of expression statements ----

TEST(ExpressionStatements, AnEntryPrintedWithoutItsWrapperKeepsTopLevelValues)
{
    // The two setups differ in remove_commonjs_wrapper alone, so a difference in output between
    // them comes from that option.
    RewriteSetup entry;
    entry.loader = Loader::js;
    entry.remove_commonjs_wrapper = true;
    RewriteSetup plain;
    plain.loader = Loader::js;
    // The last value is what `--print` shows; inside functions unused values still go.
    EXPECT_EQ(visit_and_print("({ a: 1 });", entry).code, "({ a: 1 });\n");
    EXPECT_EQ(visit_and_print("let y = 1; y;", entry).code, "var y = 1;\ny;\n");
    // The option protects top-level values; the unused 2 inside the function body is still
    // removed.
    EXPECT_EQ(visit_and_print("function f() { 2; }", entry).code, "function f() {}\n");
    // With the option off, both the object literal and the final y are dropped, leaving just the
    // declaration.
    EXPECT_EQ(visit_and_print("({ a: 1 }); var y = 1; y;", plain).code, "var y = 1;\n");
}

// ---- JSX comment pragmas ----

TEST(JsxPragmas, FactoryRuntimeAndImportSource)
{
    RewriteSetup jsx;
    jsx.loader = Loader::jsx;
    const Case cases[] = {
        // A factory alone does not change the runtime.
        { "factory alone keeps the automatic runtime", "/** @jsx h */\nx = <a/>;", "from \"react/jsx-runtime\"" },
        { "factory with the classic runtime", "/** @jsxRuntime classic */\n/** @jsx h */\nx = <a b=\"1\"/>;",
          "x = h(\"a\", {\n  b: \"1\"\n});" },
        { "fragment factory", "/** @jsxRuntime classic @jsx h @jsxFrag F */\nx = <>t</>;", "x = h(F, null, \"t\");" },
        { "import source", "/** @jsxImportSource preact */\nx = <a/>;", "from \"preact/jsx-runtime\"" },
        { "automatic runtime pragma turns development on", "/** @jsxRuntime automatic */\nx = <a/>;",
          "from \"react/jsx-dev-runtime\"" },
    };
    expect_all(cases, jsx);
    // Copies the loader and changes the runtime. The source that ignored its factory under the
    // automatic runtime now calls h, with null standing for the absent props.
    RewriteSetup classic = jsx;
    classic.jsx_runtime = JSXRuntime::classic;
    EXPECT_NE(visit_and_print("/** @jsx h */\nx = <a/>;", classic).code.find("x = h(\"a\", null);"), std::string::npos);
    EXPECT_NE(visit_and_print("// @jsxRuntime react\nx = <a/>;", jsx).code.find("React.createElement(\"a\", null)"),
              std::string::npos);
    // An unknown runtime is reported but does not stop the parse: the configured automatic runtime
    // stays in force, and the import is still react/jsx-runtime, not the development one.
    const Printed unsupported = visit_and_print("/** @jsxRuntime preserve */\nx = <a/>;", jsx);
    EXPECT_EQ(unsupported.messages, "Unsupported JSX runtime: \"preserve\"\n");
    EXPECT_NE(unsupported.code.find("react/jsx-runtime"), std::string::npos);
}

} // namespace
} // namespace kiv::parser
