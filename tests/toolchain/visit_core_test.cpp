// The visit pass's core: which identifiers resolve to which symbols, labels and jumps, the errors that
// need scopes, top-level `this`, known globals, nested top-level vars, deep nesting, and real code.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "toolchain/known_globals.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"

#include "lexer_token_walk.h"
#include "parser_test_support.h"
#include "visit_tree_walk.h"

namespace kiv::parser {
namespace {

using testing::NameSites;
using testing::ParsedText;

// The offset of the n-th occurrence of `word` as a whole word.
int32_t occurrence(const std::string& text, std::string_view word, int n)
{
    auto is_word = [](char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '$'; };
    // `n` counts from 0, and -1 comes back when there are fewer matches. In "let a; function f(a)
    // { use(a); }" the name `a` stands at 4, 18 and 27, so n = 2 gives 27.
    size_t at = 0;
    for (int seen = 0;; ++at) {
        at = text.find(word, at);
        if (at == std::string::npos)
            return -1;
        const bool starts = at == 0 || !is_word(text[at - 1]);
        const bool ends = at + word.size() >= text.size() || !is_word(text[at + word.size()]);
        // The order of the conditions matters: `seen` goes up only when both ends are word
        // boundaries. A hit inside a longer name, such as the `f` in `function`, is therefore
        // passed over without being counted, and the search resumes one character later.
        if (starts && ends && seen++ == n)
            return int32_t(at);
    }
}

// Keeps the parse result together with the name positions collected from it. The refs in `sites`
// are only indices into the result's symbols, so they mean nothing without `parsed`, and both are
// kept in one object for that reason.
struct Visited {
    std::unique_ptr<ParsedText> parsed;
    NameSites sites;

    // Requires a successful parse, since it reads through `result`. It looks at the inner index
    // alone, which is enough because a test has a single file, and it does not follow links: a
    // merged symbol is returned as it stands.
    const Symbol& symbol(Ref ref) const { return parsed->result->symbols.at(ref.inner_index()); }
};

Visited visit(std::string text, ast::Loader loader = ast::Loader::js)
{
    Visited v;
    v.parsed = testing::parse_text(std::move(text), loader, loader == ast::Loader::ts ? "input.ts" : "input.js");
    // A rejected file has no statements to walk. The sites then stay empty and `result` stays
    // unset, which is why callers assert on `result` before they look up any position.
    if (v.parsed->result)
        v.sites.stmts(v.parsed->result->stmts);
    return v;
}

// Joins the error messages, one per line, for use in failure output. Warnings are left out, so a
// file that only has warnings gives an empty string.
std::string errors_of(const ParsedText& parsed)
{
    std::string out;
    for (const logger::Msg& m : parsed.log.messages)
        if (m.kind == logger::Kind::error)
            out += std::string(m.data.text()) + "\n";
    return out;
}

// ---- resolution ----

struct ResolveCase {
    const char* source;
    const char* name;
    int use;  // occurrence of the name that is a use
    int decl; // occurrence that declares the symbol it must resolve to; -1: an undeclared global
};

TEST(VisitResolve, IdentifiersBindToTheSymbolsTheirScopesDeclare)
{
    const ResolveCase cases[] = {
        // shadowing
        {"let x = 1; { let x = 2; use(x); } use(x);", "x", 2, 1},
        {"let x = 1; { let x = 2; use(x); } use(x);", "x", 3, 0},
        {"let a; function f(a) { use(a); }", "a", 2, 1},
        {"let e; try {} catch (e) { use(e); } use(e);", "e", 2, 1},
        {"let e; try {} catch (e) { use(e); } use(e);", "e", 3, 0},
        {"let i = 9; for (let i = 0; i < 1; i++) { use(i); } use(i);", "i", 4, 1},
        {"let i = 9; for (let i = 0; i < 1; i++) { use(i); } use(i);", "i", 5, 0},
        // hoisting of var and function declarations
        {"use(x); var x = 1;", "x", 0, 1},
        {"function f() { { var y = 1; } return y; }", "y", 1, 0},
        {"f(); function f() {}", "f", 0, 1},
        {"function outer() { g(); function g() {} }", "g", 0, 1},
        {"{ function h() {} } h();", "h", 1, 0},
        // let and const: a use before the declaration in the same scope is that binding (TDZ), not an outer one
        {"let x = 1; { use(x); let x = 2; }", "x", 1, 2},
        {"function f() { return c; } const c = 1;", "c", 0, 1},
        {"const k = 1; function f() { use(k); const k = 2; }", "k", 1, 2},
        // names of function and class expressions are seen only inside
        {"const f = function g() { return g; }; use(g);", "g", 1, 0},
        {"const f = function g() { return g; }; use(g);", "g", 2, -1},
        {"const C = class K { m() { return K; } }; use(K);", "K", 1, 0},
        {"const C = class K { m() { return K; } }; use(K);", "K", 2, -1},
        // undeclared names are one global symbol
        {"function f() { use(zz); } use(zz);", "zz", 0, -1},
        {"use(a => b)", "b", 0, -1},
        {"use(a => a)", "a", 1, 0},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string text = c.source;
        Visited v = visit(text);
        ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
        EXPECT_EQ(v.sites.unbound_names, 0u);
        const int32_t use_at = occurrence(text, c.name, c.use);
        // Asserted before the lookup because operator[] on a map adds an empty entry for a missing
        // key, and the test would then go on with a Ref that no one recorded.
        ASSERT_TRUE(v.sites.uses.count(use_at)) << "no use at " << use_at;
        const Ref used = v.sites.uses[use_at];
        if (c.decl < 0) {
            EXPECT_EQ(SymbolKind(v.symbol(used).kind), SymbolKind::unbound);
            // Every use of an undeclared name shares one symbol.
            for (int n = 0; occurrence(text, c.name, n) >= 0; ++n)
                if (v.sites.uses.count(occurrence(text, c.name, n))
                    && SymbolKind(v.symbol(v.sites.uses[occurrence(text, c.name, n)]).kind) == SymbolKind::unbound)
                    EXPECT_EQ(v.sites.uses[occurrence(text, c.name, n)], used);
        } else {
            // For the first case, `x` stands at 4, 17, 28 and 38. Its row asks for use 2 and
            // declaration 1, so the ref recorded at 28 must lead to the symbol declared at 17. The
            // next row pairs 38 with 4, because the inner block has ended by then.
            const int32_t decl_at = occurrence(text, c.name, c.decl);
            ASSERT_TRUE(v.sites.declared.count(decl_at)) << "no declaration at " << decl_at;
            Ref declared = v.sites.declared[decl_at];
            // Hoisting may link a block-level declaration to the symbol that stands for it.
            while (!v.symbol(declared).link.is_null() && v.symbol(declared).link.tag() == Ref::Tag::symbol)
                declared = v.symbol(declared).link;
            // The use may also name a symbol that was linked away, so both sides are taken to the
            // end of their chains before they are compared. The tag test is needed as well as the
            // null test: a symbol that was never merged has a link with the invalid tag, which is
            // not null.
            Ref resolved = used;
            while (!v.symbol(resolved).link.is_null() && v.symbol(resolved).link.tag() == Ref::Tag::symbol)
                resolved = v.symbol(resolved).link;
            EXPECT_EQ(resolved, declared) << v.symbol(used).declared_name;
        }
    }
}

TEST(VisitResolve, ArgumentsIsTheEnclosingFunctionsOwn)
{
    const std::string text
        = "function f() { use(arguments); const g = () => arguments; function h() { use(arguments); } } use(arguments);";
    Visited v = visit(text);
    ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
    const Ref in_f = v.sites.uses.at(occurrence(text, "arguments", 0));
    const Ref in_arrow = v.sites.uses.at(occurrence(text, "arguments", 1));
    const Ref in_h = v.sites.uses.at(occurrence(text, "arguments", 2));
    const Ref top = v.sites.uses.at(occurrence(text, "arguments", 3));
    EXPECT_EQ(SymbolKind(v.symbol(in_f).kind), SymbolKind::arguments);
    EXPECT_EQ(in_arrow, in_f) << "an arrow has no arguments of its own";
    EXPECT_EQ(SymbolKind(v.symbol(in_h).kind), SymbolKind::arguments);
    EXPECT_NE(in_h, in_f);
    // No function encloses the last use, so nothing declares the name and it is treated like any
    // undeclared global.
    EXPECT_EQ(SymbolKind(v.symbol(top).kind), SymbolKind::unbound);
}

TEST(VisitResolve, UseCountsCountLiveReads)
{
    // The two calls and the return each read `a`, which makes 3. The declaration with its initial
    // value is not counted as a use.
    const std::string text = "let a = 1; use(a); use(a); function f() { return a; }";
    Visited v = visit(text);
    ASSERT_TRUE(v.parsed->result);
    EXPECT_EQ(v.symbol(v.sites.declared.at(occurrence(text, "a", 0))).use_count_estimate, 3u);
}

TEST(VisitResolve, DirectEvalKeepsTheNamesItCanReach)
{
    // Only a plain call of the name `eval` runs its text in the local scope, where it could
    // mention `a` by name. Calls through a comma expression, a property or `?.` are indirect and
    // see no locals. In the last row the eval is direct, but it sits in a function that cannot
    // reach the other function's `a`.
    struct Case {
        const char* source;
        bool keeps; // whether `a` must keep its name
    } cases[] = {
        {"function f() { let a = 1; eval('a'); }", true},
        {"function f() { let a = 1; { eval('a'); } }", true},
        {"let a = 1; function f() { eval('a'); }", true},
        {"function f() { let a = 1; (0, eval)('a'); }", false},
        {"function f() { let a = 1; o.eval('a'); }", false},
        {"function f() { let a = 1; eval?.('a'); }", false},
        {"function f() { let a = 1; } function g() { eval('x'); }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string text = c.source;
        Visited v = visit(text);
        ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
        const Ref a = v.sites.declared.at(occurrence(text, "a", 0));
        // The module scope is never left, so its mark is the scope's flag.
        const bool kept = v.symbol(a).must_keep_name
            || (v.parsed->result->module_scope()->contains_direct_eval && v.parsed->result->module_scope()->find_member("a"));
        EXPECT_EQ(kept, c.keeps);
    }
}

TEST(VisitResolve, WithBodiesKeepNamesAndFlagTheirReferences)
{
    const std::string text = "let x = 1; with (o) { use(x); } use(x);";
    Visited v = visit(text);
    ASSERT_TRUE(v.parsed->result);
    // Inside the body, `x` may turn out to be a property of `o`, which is looked up by name at run
    // time. Renaming the outer variable would change which of the two is found, so the declaration
    // has to keep its name.
    EXPECT_TRUE(v.symbol(v.sites.declared.at(occurrence(text, "x", 0))).must_keep_name);
    // The flag bit on the reference inside the body.
    const ast::Stmt with = v.parsed->result->stmts[1];
    // Statement 0 is the `let`, so the `with` is statement 1. The steps below go through its block
    // to the first call's argument, the `x` whose meaning depends on `o`.
    const ast::Stmt body = with.as<ast::SWith>()->body;
    const ast::Expr inner = body.as<ast::SBlock>()->stmts[0].as<ast::SExpr>()->value.as<ast::ECall>()->args[0];
    EXPECT_NE(inner.ref().bits & (uint64_t(1) << 28), 0u);
}

// ---- labels and jumps ----

TEST(VisitLabels, JumpsFindTheirLabelsAndReportMisplacedOnes)
{
    // A switch accepts `break` but not `continue`, unless a loop surrounds it. A function or arrow
    // body starts afresh: the loop around it is no target for a jump inside, which is why the last
    // two rows are errors.
    struct Case {
        const char* source;
        const char* error; // empty: none
    } cases[] = {
        {"a: while (x) { continue a; }", ""},
        {"a: { break a; }", ""},
        {"a: for (;;) { b: for (;;) { break a; } }", ""},
        {"switch (x) { case 1: break; }", ""},
        {"while (x) { switch (y) { case 1: continue; } }", ""},
        {"break;", "Cannot use \"break\" here"},
        {"continue;", "Cannot use \"continue\" here"},
        {"switch (x) { case 1: continue; }", "Cannot use \"continue\" here"},
        {"while (x) { function f() { break; } }", "Cannot use \"break\" here"},
        {"for (;;) { const f = () => { continue; }; }", "Cannot use \"continue\" here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = testing::parse_text(c.source);
        if (*c.error == 0) {
            EXPECT_TRUE(parsed->result) << errors_of(*parsed);
        } else {
            EXPECT_FALSE(parsed->result);
            EXPECT_EQ(parsed->first_error(), c.error);
        }
    }
    // Each label is one symbol shared by its declaration and the jumps that name it. `break inner`
    // comes after `continue outer` and can never run, yet it must still be bound to its label.
    const std::string text = "outer: for (;;) { inner: while (x) { continue outer; break inner; } }";
    Visited v = visit(text);
    ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
    const Ref outer = v.sites.labels.at(occurrence(text, "outer", 0));
    const Ref inner = v.sites.labels.at(occurrence(text, "inner", 0));
    EXPECT_EQ(v.sites.labels.at(occurrence(text, "outer", 1)), outer);
    EXPECT_EQ(v.sites.labels.at(occurrence(text, "inner", 1)), inner);
    EXPECT_EQ(SymbolKind(v.symbol(outer).kind), SymbolKind::label);
    EXPECT_NE(outer, inner);
}

// ---- errors that need the scopes ----

TEST(VisitErrors, ScopeDependentErrorsUseTheirMessages)
{
    // An empty `error` marks a source that must parse. In the second row the directive comes after
    // the parameters it affects, so a repeated name cannot be judged until the start of the body
    // has been read.
    struct Case {
        const char* source;
        const char* error;
        ast::Loader loader = ast::Loader::js;
    } cases[] = {
        // Parameters are unique in strict code, in non-simple lists, in arrows and in methods.
        {"'use strict'; function f(a, a) {}", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"function f(a, a) { 'use strict'; }", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"function f(a, [a]) {}", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"const f = (a, [b, a]) => 0;", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"const f = (a, a) => 0;", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"({ m(a, a) {} });", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"class C { m(a, a) {} }", "\"a\" cannot be bound multiple times in the same parameter list"},
        // Long lists, the repeat found among the first names and past them.
        {"const f = (a, b, c, d, e, f, g, h, i, j, k, a) => 0;", "\"a\" cannot be bound multiple times in the same parameter list"},
        {"const f = (a, b, c, d, e, f, g, h, i, j, k, k) => 0;", "\"k\" cannot be bound multiple times in the same parameter list"},
        {"const f = (a, b, c, d, e, f, g, h, i, j, k, l) => 0;", ""},
        {"function f(a = 1) { 'use strict'; }", "Cannot use a \"use strict\" directive in a function with a non-simple parameter list"},
        {"export const x = 1; return;", "Top-level return cannot be used inside an ECMAScript module"},
        {"'use strict'; interface;", "\"interface\" is a reserved word and cannot be used in strict mode"},
        {"export {}; let x = static_ + let_;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = testing::parse_text(c.source, c.loader);
        if (*c.error == 0) {
            EXPECT_TRUE(parsed->result) << errors_of(*parsed);
            continue;
        }
        EXPECT_FALSE(parsed->result);
        // Compares the first error alone, so a case may log further errors after it without
        // failing.
        EXPECT_EQ(parsed->first_error(), c.error) << errors_of(*parsed);
    }
    // No error for the harmless neighbours of those cases.
    for (const char* ok : {"let a = 1; a = 2;", "function f(a, b) {}", "function f(a) { 'use strict'; }",
                           "function f(a, a) { return a; }", "function* g(a, a) {}", "async function h(a, a) {}",
                           "import x from 'm'; x.y = 1;", "return;", "eval = 1; arguments = 2;"}) {
        // Several of these differ from a rejected source only in strictness. Repeated names in a
        // simple parameter list are legal in sloppy functions, generators and async functions
        // included, and so is assigning to `eval` or `arguments`.
        SCOPED_TRACE(ok);
        auto parsed = testing::parse_text(ok);
        EXPECT_TRUE(parsed->result) << errors_of(*parsed);
    }
}

// Assignments to constants and imports are valid code that throws its TypeError when it runs: a
// warning, refused only where the constant is inlined or the file bundled (the assignment would no
// longer throw).
TEST(VisitErrors, AssignmentsThatThrowAreWarningsUnlessInlinedOrBundled)
{
    struct Case {
        const char* source;
        const char* message;
        bool inline_or_bundle; // inline_constants for constants, bundle for imports
        logger::Kind kind;
    } cases[] = {
        {"const a = 1; a = 2;", "This assignment will throw because \"a\" is a constant", false, logger::Kind::warn},
        {"const a = f(); a++;", "This assignment will throw because \"a\" is a constant", false, logger::Kind::warn},
        {"for (const x of [1]) x++;", "This assignment will throw because \"x\" is a constant", false, logger::Kind::warn},
        {"const c = 0; [c] = [1];", "This assignment will throw because \"c\" is a constant", false, logger::Kind::warn},
        {"const a = 1; a = 2;", "Cannot assign to \"a\" because it is a constant", true, logger::Kind::error},
        {"const a = f(); a = 2;", "This assignment will throw because \"a\" is a constant", true, logger::Kind::warn},
        {"import x from 'm'; x = 1;", "Cannot assign to import \"x\"", false, logger::Kind::warn},
        {"import * as ns from 'm'; ns[k] = 1;", "Cannot assign to property on import \"ns\"", false, logger::Kind::warn},
        {"import x from 'm'; x = 1;", "Cannot assign to import \"x\"", true, logger::Kind::error},
        {"import * as ns from 'm'; ns[k] = 1;", "Cannot assign to property on import \"ns\"", true, logger::Kind::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.inline_or_bundle ? " (inlined or bundled)" : ""));
        ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
        // The option to switch on is chosen from the expected message: a text with the word
        // "constant" gets inlining, and the others, which speak of imports, get bundling.
        // Rewording a message in the table can therefore change which option its case runs with.
        const bool constant = std::string_view(c.message).find("constant") != std::string_view::npos;
        if (c.inline_or_bundle && constant)
            options.features.inline_constants = true;
        else if (c.inline_or_bundle)
            options.bundle = true;
        auto parsed = testing::parse_with_options(c.source, std::move(options), "input.js");
        // Only an error costs the file its result. `const a = f()` stays a warning even with
        // inlining on, because the value of a call is not known beforehand and the constant cannot
        // be replaced by it.
        EXPECT_EQ(parsed->result.has_value(), c.kind != logger::Kind::error) << errors_of(*parsed);
        // Exactly one message is allowed, so a case also fails when the same assignment is
        // reported twice.
        ASSERT_EQ(parsed->log.messages.size(), 1u) << errors_of(*parsed);
        EXPECT_EQ(parsed->log.messages[0].kind, c.kind);
        EXPECT_EQ(parsed->log.messages[0].data.text(), c.message);
    }
}

TEST(VisitErrors, AssignmentToAConstantNotesTheDeclaration)
{
    const std::string text = "const a = f();\na = 2;";
    auto parsed = testing::parse_text(text);
    ASSERT_TRUE(parsed->result);
    ASSERT_EQ(parsed->log.messages.size(), 1u);
    const logger::Msg& m = parsed->log.messages[0];
    // The message points at the assignment and its note at the declaration. In this text the
    // second `a` is at offset 15, just after the line break, and the first is at 6.
    EXPECT_EQ(m.data.location()->offset, uint32_t(occurrence(text, "a", 1)));
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0].text(), "The symbol \"a\" was declared a constant here:");
    EXPECT_EQ(m.notes[0].location()->offset, uint32_t(occurrence(text, "a", 0)));
}

// ---- rewrites of the core visitor ----

TEST(VisitRewrites, TopLevelThisDependsOnTheModuleKind)
{
    {
        // CommonJS: `this` stays (it is module.exports, which `exports = ...` does not change), and
        // counts as a use of exports.
        Visited v = visit("x = this;");
        ASSERT_TRUE(v.parsed->result);
        const ast::Expr value = v.parsed->result->stmts[0].as<ast::SExpr>()->value.as<ast::EBinary>()->right;
        EXPECT_TRUE(value.is(ast::ExprTag::e_this));
        EXPECT_GT(v.parsed->result->symbols.at(v.parsed->result->module_refs.exports.inner_index()).use_count_estimate, 0u);
    }
    {
        // A bundle's module closure is no method call: there it reads the exports parameter.
        ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
        options.bundle = true;
        auto parsed = testing::parse_with_options("x = this;", std::move(options), "input.js");
        ASSERT_TRUE(parsed->result);
        const ast::Expr value = parsed->result->stmts[0].as<ast::SExpr>()->value.as<ast::EBinary>()->right;
        ASSERT_TRUE(value.is(ast::ExprTag::e_identifier));
        EXPECT_EQ(NameSites::bare(value.ref()), parsed->result->module_refs.exports);
    }
    {
        // `export {}` makes the file an ECMAScript module, where top-level `this` is undefined. It
        // remains as statement 0, so the assignment is read from index 1.
        Visited v = visit("export {}; x = this;");
        ASSERT_TRUE(v.parsed->result);
        const ast::Expr value = v.parsed->result->stmts[1].as<ast::SExpr>()->value.as<ast::EBinary>()->right;
        EXPECT_TRUE(value.is(ast::ExprTag::e_undefined));
    }
    {
        Visited v = visit("function f() { return this; } const g = () => this;");
        ASSERT_TRUE(v.parsed->result);
        const ast::FunctionDef& f = v.parsed->result->stmts[0].as<ast::SFunction>()->func;
        // A normal function gets its own `this` when it is called, so the module kind has no say
        // in it and the expression stays.
        EXPECT_TRUE(f.body[0].as<ast::SReturn>()->value.is(ast::ExprTag::e_this));
        const ast::Expr arrow = v.parsed->result->stmts[1].as<ast::SLocal>()->decls[0].value;
        const ast::Expr arrow_this = arrow.as<ast::EArrow>()->body[0].as<ast::SReturn>()->value;
        EXPECT_TRUE(arrow_this.is(ast::ExprTag::e_this)) << "an arrow's top-level this is the module's";
    }
}

TEST(VisitRewrites, KnownGlobalsAndTheirConstants)
{
    // The second statement declares its own `undefined`. The name must be resolved before it is
    // treated as a known global, or the local variable's value 1 would be lost.
    Visited v = visit("use(NaN, Infinity, undefined, Math, mystery); { let undefined = 1; use(undefined); }");
    ASSERT_TRUE(v.parsed->result);
    const auto& stmts = v.parsed->result->stmts;
    ASSERT_EQ(stmts.len, 2u);
    const ast::ECall* call = stmts[0].as<ast::SExpr>()->value.as<ast::ECall>();
    ASSERT_EQ(call->args.len, 5u);
    auto value = [&](uint32_t i) { return call->args[i]; };
    ASSERT_TRUE(value(0).is(ast::ExprTag::e_number));
    EXPECT_TRUE(std::isnan(value(0).number_value()));
    ASSERT_TRUE(value(1).is(ast::ExprTag::e_number));
    EXPECT_TRUE(std::isinf(value(1).number_value()));
    EXPECT_TRUE(value(2).is(ast::ExprTag::e_undefined));
    // Bit 29 of a reference marks a read that may be dropped when its value is unused. `Math` is a
    // known global and has it. `mystery` must not, because reading an undeclared name can throw,
    // and removing the read would remove the error.
    const uint64_t removable = uint64_t(1) << 29;
    EXPECT_NE(value(3).ref().bits & removable, 0u) << "reading Math has no side effects";
    EXPECT_EQ(value(4).ref().bits & removable, 0u);
    const ast::Expr shadowed = stmts[1].as<ast::SBlock>()->stmts[1].as<ast::SExpr>()->value.as<ast::ECall>()->args[0];
    EXPECT_TRUE(shadowed.is(ast::ExprTag::e_identifier));
    // Pins the size of the table of known globals, so adding or removing an entry there means
    // changing this number too.
    EXPECT_EQ(known_global_count(), 644u);
}

TEST(VisitRewrites, NestedTopLevelVarsBecomeAssignmentsDeclaredOnce)
{
    // Four names are hoisted out of the nested statements: a, b, c and k. `b` has no initial
    // value, so it leaves no assignment behind and appears only in the final declaration. `z`
    // belongs to `f` and is not hoisted to the top level.
    const std::string text = "if (x) { var a = 1, b, c = 2; } for (var k in o) {} function f() { { var z = 1; } }";
    Visited v = visit(text);
    ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
    const auto& stmts = v.parsed->result->stmts;
    ASSERT_EQ(stmts.len, 4u);
    // if (x) { a = 1, c = 2; }
    const ast::Stmt yes = stmts[0].as<ast::SIf>()->yes;
    const ast::Stmt assigned = yes.as<ast::SBlock>()->stmts[0];
    ASSERT_TRUE(assigned.is(ast::StmtTag::s_expr));
    // Both assignments end up in one statement, joined by a comma operator, which keeps them in
    // their written order.
    EXPECT_EQ(assigned.as<ast::SExpr>()->value.as<ast::EBinary>()->op, ast::OpCode::bin_comma);
    // for (k in o)
    EXPECT_TRUE(stmts[1].as<ast::SForIn>()->init.is(ast::StmtTag::s_expr));
    // A function's own block var stays a declaration.
    const ast::FunctionDef& f = stmts[2].as<ast::SFunction>()->func;
    EXPECT_TRUE(f.body[0].as<ast::SBlock>()->stmts[0].is(ast::StmtTag::s_local));
    // var a, b, c, k; after the statements
    ASSERT_TRUE(stmts[3].is(ast::StmtTag::s_local));
    EXPECT_EQ(stmts[3].as<ast::SLocal>()->decls.len, 4u);
}

TEST(VisitRewrites, StrictBlockFunctionsBecomeLetBindings)
{
    Visited v = visit("'use strict'; { function f() { return 2; } f(); }");
    ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
    const auto& stmts = v.parsed->result->stmts;
    ASSERT_GE(stmts.len, 1u);
    // Takes the last statement instead of a fixed index, so the test holds whether or not the
    // directive occupies a statement of its own.
    ASSERT_TRUE(stmts[stmts.len - 1].is(ast::StmtTag::s_block));
    const ast::SBlock* block = stmts[stmts.len - 1].as<ast::SBlock>();
    ASSERT_TRUE(block->stmts[0].is(ast::StmtTag::s_local));
    const ast::SLocal* local = block->stmts[0].as<ast::SLocal>();
    EXPECT_EQ(local->kind, ast::LocalKind::let);
    ASSERT_EQ(local->decls.len, 1u);
    ASSERT_TRUE(local->decls[0].value.is(ast::ExprTag::e_function));
    // The body moves along with the function: its return value is still 2 after the declaration
    // has become a `let` with a function expression.
    const ast::Expr returned = local->decls[0].value.as<ast::EFunction>()->func.body[0].as<ast::SReturn>()->value;
    EXPECT_EQ(returned.number_value(), 2);
}

TEST(VisitRewrites, SloppyBlockFunctionsStayDeclarations)
{
    // Without a var twin the block function is also the enclosing scope's binding: a `let` would
    // hide it outside the block.
    for (const char* source : { "{ function f() { return 1; } function f() { return 2; } f(); } f();",
                                "l: function f() {} f();", "if (x) function f() {} f();" }) {
        Visited v = visit(source);
        ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
        int functions = 0, lets = 0;
        // Counts declarations through nested blocks, labels and the `yes` branch of an `if`, the
        // three places where these sources put a function. The lambda is handed itself as `self`,
        // since a generic lambda stored in `auto` cannot call itself by name. `lets` goes up for a
        // variable declaration of any kind.
        auto count = [&](const ast::Stmt& s, auto& self) -> void {
            if (s.is(ast::StmtTag::s_function))
                ++functions;
            if (s.is(ast::StmtTag::s_local))
                ++lets;
            if (s.is(ast::StmtTag::s_block))
                for (const ast::Stmt& inner : s.as<ast::SBlock>()->stmts)
                    self(inner, self);
            if (s.is(ast::StmtTag::s_label))
                self(s.as<ast::SLabel>()->stmt, self);
            if (s.is(ast::StmtTag::s_if))
                self(s.as<ast::SIf>()->yes, self);
        };
        for (const ast::Stmt& s : v.parsed->result->stmts)
            count(s, count);
        // At least one, not an exact number: the first source declares `f` twice in one block, and
        // the test does not fix how many of the two remain.
        EXPECT_GE(functions, 1) << source;
        EXPECT_EQ(lets, 0) << source;
    }
}

TEST(VisitRewrites, TypeofOfKnownKinds)
{
    Visited v = visit("use(typeof 1, typeof null, typeof (() => 1), typeof 'a', typeof x, typeof require);");
    ASSERT_TRUE(v.parsed->result);
    // The null entry stands for `typeof x`, which must stay an expression because the type of an
    // undeclared name is known only at run time. The other five become string literals, `typeof
    // require` among them.
    const char* expected[] = {"number", "object", "function", "string", nullptr, "function"};
    const ast::ECall* call = v.parsed->result->stmts[0].as<ast::SExpr>()->value.as<ast::ECall>();
    ASSERT_EQ(call->args.len, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const ast::Expr value = call->args[i];
        if (!expected[i]) {
            EXPECT_TRUE(value.is(ast::ExprTag::e_unary));
            continue;
        }
        ASSERT_TRUE(value.is(ast::ExprTag::e_string)) << i;
        EXPECT_EQ(value.as<ast::EString>()->bytes(), expected[i]);
    }
}

// A parse with syntax minification (and dead-code elimination, on by default).
std::unique_ptr<ParsedText> parse_minified(std::string text)
{
    auto parsed = std::make_unique<ParsedText>();
    parsed->text = std::move(text);
    parsed->source = logger::Source("input.js", "file", parsed->text);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    JSXPragma jsx;
    ParserOptions options = ParserOptions::init(jsx, ast::Loader::js);
    // The one option changed from the defaults, so what differs from an ordinary parse of the same
    // text comes from this switch.
    options.features.minify_syntax = true;
    Parser parser(parsed->log, parsed->source, std::move(options));
    parsed->result = parser.parse();
    return parsed;
}

TEST(VisitMinify, MemberAccessAndIndexingFoldUnderSyntaxMinification)
{
    // A key folds to dot access only if it is a valid identifier, so 'b-c' keeps its brackets. For
    // a string, index 1 of 'abc' gives "b", while 5 is past the end and 1.5 is no position, so
    // both stay as they are. A spread hides what the first element is, hence `[...x][0]` is left
    // alone.
    struct Case {
        const char* source;
        ast::ExprTag tag; // of the statement's expression after the visit
        const char* text = nullptr; // the string's bytes, for string results
    } cases[] = {
        {"use(a['b']);", ast::ExprTag::e_dot},
        {"use(a['b-c']);", ast::ExprTag::e_index},
        {"use('abc'[1]);", ast::ExprTag::e_string, "b"},
        {"use('abc'[5]);", ast::ExprTag::e_index},
        {"use('abc'[1.5]);", ast::ExprTag::e_index},
        {"use([x][0]);", ast::ExprTag::e_identifier},
        {"use([...x][0]);", ast::ExprTag::e_index},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = parse_minified(c.source);
        ASSERT_TRUE(parsed->result) << errors_of(*parsed);
        ASSERT_EQ(parsed->result->stmts.len, 1u);
        const ast::Expr value = parsed->result->stmts[0].as<ast::SExpr>()->value.as<ast::ECall>()->args[0];
        EXPECT_EQ(value.tag, c.tag);
        // Only the string result has a text to compare; the other rows leave `text` null.
        if (c.text)
            EXPECT_EQ(value.as<ast::EString>()->bytes(), c.text);
    }
}

TEST(VisitMinify, StatementListsDropAndMergeUnderSyntaxMinification)
{
    // A value used once may move to its use, so `let x = g(); return x.y;` shrinks to the return.
    // With `h()` in between it may not, because g and h would run in a different order. A block
    // around `let` stays, while one around `var` can go. Code after a return is dropped, except a
    // `var`, whose name is visible in the whole function.
    struct Case {
        const char* body;            // the body of `function f() { ... }`
        std::vector<ast::StmtTag> tags; // of the visited body
    } cases[] = {
        {"{} f();", {ast::StmtTag::s_expr}},
        {"{ g(); }", {ast::StmtTag::s_expr}},
        {"{ let x = 1; }", {ast::StmtTag::s_block}},
        {"{ var x = g(); }", {ast::StmtTag::s_local}},
        {"1; 'x'; g();", {ast::StmtTag::s_expr}},
        {"var a; a = g(); return a;", {ast::StmtTag::s_local, ast::StmtTag::s_return}},
        {"let a = g(); let b = g(); return a + b;", {ast::StmtTag::s_local, ast::StmtTag::s_return}},
        {"const unused = 1; return 2;", {ast::StmtTag::s_return}},
        {"const used = 1; return used + used;", {ast::StmtTag::s_local, ast::StmtTag::s_return}},
        {"const once = 1; return once;", {ast::StmtTag::s_return}},
        {"super_(); this.x = 1;", {ast::StmtTag::s_expr, ast::StmtTag::s_expr}},
        {"let x = g(); return x.y;", {ast::StmtTag::s_return}},
        {"const x = g(); h(); return x;", {ast::StmtTag::s_local, ast::StmtTag::s_expr, ast::StmtTag::s_return}},
        {"let x = g(); return x + x;", {ast::StmtTag::s_local, ast::StmtTag::s_return}},
        {"return 1; g();", {ast::StmtTag::s_return}},
        {"return 1; var v = g();", {ast::StmtTag::s_return, ast::StmtTag::s_local}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The wrapper makes the names local to a function and the final `return` legal, and it
        // puts the body under test at statement 0.
        auto parsed = parse_minified(std::string("function f() { ") + c.body + " }");
        ASSERT_TRUE(parsed->result) << errors_of(*parsed);
        const ast::List<ast::Stmt>& body = parsed->result->stmts[0].as<ast::SFunction>()->func.body;
        std::vector<ast::StmtTag> tags;
        for (const ast::Stmt& s : body)
            tags.push_back(s.tag);
        EXPECT_EQ(tags, c.tags);
    }
    // `var a; a = g();` became one declaration with the value.
    auto parsed = parse_minified("function f() { var a; a = g(); return a; }");
    const ast::Stmt first = parsed->result->stmts[0].as<ast::SFunction>()->func.body[0];
    EXPECT_TRUE(first.as<ast::SLocal>()->decls[0].value.is(ast::ExprTag::e_call));
}

TEST(VisitRewrites, ReturnOfUndefinedLosesItsValue)
{
    // A return without a value gives undefined as well, so the visited statement holds no
    // expression at all.
    Visited v = visit("function f() { return undefined; }");
    ASSERT_TRUE(v.parsed->result);
    EXPECT_TRUE(v.parsed->result->stmts[0].as<ast::SFunction>()->func.body[0].as<ast::SReturn>()->value.is_absent());
}

TEST(VisitRewrites, StaticRequireImportAndResolveBecomeImportRecords)
{
    Visited v = visit("const a = require('a'); use(require(x ? 'b' : 'c')); use(require.resolve('d')); use(import('e'));"
                      " use(require(name)); if (false) { require('dead'); }");
    ASSERT_TRUE(v.parsed->result) << errors_of(*v.parsed);
    std::vector<std::string> paths;
    for (const ImportRecord& record : v.parsed->result->import_records)
        paths.emplace_back(record.path);
    // Records follow source order. The conditional gives two, one for each branch, which puts 'd'
    // at index 3 and 'e' at 4. `require(name)` has no path to record, and the call under `if
    // (false)` leaves nothing.
    EXPECT_EQ(paths, (std::vector<std::string> { "a", "b", "c", "d", "e" }));
    const auto& records = v.parsed->result->import_records;
    EXPECT_EQ(records[0].kind, ImportKind::require_call);
    EXPECT_EQ(records[3].kind, ImportKind::require_resolve);
    EXPECT_EQ(records[4].kind, ImportKind::dynamic_import);
    const ast::Expr first = v.parsed->result->stmts[0].as<ast::SLocal>()->decls[0].value;
    EXPECT_TRUE(first.is(ast::ExprTag::e_require_string));
}

// The printed form of a visited file (names as declared).
std::string printed(const std::string& text, ast::Loader loader = ast::Loader::js)
{
    // On failure the returned text holds the errors in angle brackets, so an expectation that
    // prints the text also shows why the source was rejected.
    Visited v = visit(text, loader);
    if (!v.parsed->result)
        return "<error: " + errors_of(*v.parsed) + ">";
    // The renamer and the printer are given the address of this map, so it has to be filled before
    // printing starts and must outlive them both.
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = v.parsed->result->symbols;
    NoOpRenamer renamer { &symbols, &v.parsed->source };
    printer::PrintWriter writer;
    printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols,
                             v.parsed->result->import_records);
    printer.print_stmts(v.parsed->result->stmts);
    // Ends the output before the text is read; the result is copied out because the writer is
    // local.
    writer.finish();
    return std::string(writer.text());
}

TEST(VisitRewrites, NamespaceExportsBecomeMembersAndOverwrittenFunctionsGo)
{
    // An exported variable becomes a property assignment only where it has a value, so `a` gives
    // `N.a = 1;` and `b` gives nothing. The function and the class keep their declarations and are
    // then assigned to the namespace.
    const std::string ns = printed("namespace N { export let a = 1, b; export function f() {} export class C {} }",
                                   ast::Loader::ts);
    EXPECT_NE(ns.find("N.a = 1;"), std::string::npos) << ns;
    EXPECT_EQ(ns.find("N.b"), std::string::npos) << ns;
    EXPECT_NE(ns.find("N.f = f;"), std::string::npos) << ns;
    EXPECT_NE(ns.find("N.C = C;"), std::string::npos) << ns;
    EXPECT_EQ(ns.find("export"), std::string::npos) << ns;

    // The later of two functions with the same name wins before any code runs, so the first body
    // can go. A plain `var g;` assigns nothing, so in the next source the function is still the
    // value of `g` and its body must stay.
    const std::string twice = printed("function f() { return 1; } function f() { return 2; } use(f);");
    EXPECT_EQ(twice.find("return 1"), std::string::npos) << twice;
    EXPECT_NE(twice.find("return 2"), std::string::npos) << twice;
    const std::string with_var = printed("function g() { return 1; } var g; use(g);");
    EXPECT_NE(with_var.find("return 1"), std::string::npos) << with_var;

    const std::string blocks = printed("namespace G { export const o = 1; } namespace G { use(o); }", ast::Loader::ts);
    EXPECT_NE(blocks.find("use(G.o)"), std::string::npos) << "a later block reads the first block's export: " << blocks;

    // Matches only up to the value, so the test does not depend on what the printer puts after the
    // 7.
    const std::string inlined = printed("enum E { A = 7 } use(E.A);", ast::Loader::ts);
    EXPECT_NE(inlined.find("use(7"), std::string::npos) << inlined;
}

TEST(VisitRewrites, RequireInDeadCodeLeavesAValidExpression)
{
    // Nothing is recorded for these, and the code around each call must still parse.
    struct Case {
        // `null` takes the place of each call because it is valid wherever a call is: as an
        // initial value, before `.c`, or as an argument. Leaving nothing there would break the
        // syntax around it. A conditional argument keeps its shape, with null in both branches.
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        { "if (false) { const x = require('a'); use(x); }", "const x = null;" },
        { "if (false) { use(require('b').c); }", "use(null.c);" },
        { "if (false) { f(require('z'), 1); }", "f(null, 1);" },
        { "if (false) { use(require(c ? 's' : 't')); }", "use(c ? null : null);" },
    };
    for (const Case& c : cases) {
        const std::string text = printed(c.source);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.source << " printed " << text;
        Visited v = visit(c.source);
        ASSERT_TRUE(v.parsed->result);
        EXPECT_TRUE(v.parsed->result->import_records.empty()) << c.source;
    }
}

// ---- deep nesting ----

// Runs `work` on a thread with a stack of `bytes`, so that the stack limit is reached at a depth the
// tests can afford.
void run_with_stack(size_t bytes, std::function<void()> work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // pthread_create wants a plain function pointer, which a lambda converts to only if it
    // captures nothing. The work is therefore passed as the thread's argument and cast back here.
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    // Passes the address of a local variable. That holds because the join below waits for the
    // thread to finish before this function returns and `work` is destroyed.
    ASSERT_EQ(pthread_create(&thread, &attr, entry, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Deep input is reported once as "Maximum call stack size exceeded" or visited; it never crashes.
TEST(VisitDeepNesting, IsReportedOnceAndNeverCrashes)
{
    // A case is `start`, then `open` repeated, then "c", then `close` repeated, then `end`. With
    // "[" and depth 2 that gives `x = [[c]]`. Shapes that are statements set an empty `start`,
    // since they cannot follow `x = `, and the array pattern adds ` = b` to become an assignment.
    struct Shape {
        const char* open;
        const char* close;
        const char* start = "x = ";
        const char* end = "";
    } shapes[] = {
        {"(", ")"}, {"[", "]"}, {"{a:", "}"}, {"() => ", ""}, {"function f() {", "}", ""}, {"if (x) {", "}", ""},
        {"a: {", "}", ""}, {"!", ""}, {"x ? y : ", "z"}, {"f(", ")"}, {"a.b[", "]"}, {"`${", "}`"},
        {"[a, ...", "]", "", " = b"}, {"try {", "} finally {}", ""}, {"class A { static {", "} }", ""},
    };
    for (const Shape& shape : shapes) {
        for (int depth : {500, 5000, 50000}) {
            SCOPED_TRACE(std::string(shape.open) + " x " + std::to_string(depth));
            std::string text = shape.start;
            for (int i = 0; i < depth; ++i)
                text += shape.open;
            text += "c";
            for (int i = 0; i < depth; ++i)
                text += shape.close;
            text += shape.end;
            // The parse and its heaps live and die on the worker thread.
            bool parsed_ok = false;
            size_t overflow_messages = 0;
            std::string errors;
            // The results are written through references on the worker and read only after
            // run_with_stack has joined it, so they need no lock. The stack is 1 << 20 bytes, one
            // MiB.
            run_with_stack(1 << 20, [&] {
                auto parsed = testing::parse_text(text);
                parsed_ok = parsed->result.has_value();
                for (const logger::Msg& m : parsed->log.messages)
                    if (m.data.text() == "Maximum call stack size exceeded")
                        ++overflow_messages;
                errors = errors_of(*parsed);
            });
            // Ties both outcomes together: a parse that succeeds must log no overflow, and one
            // that fails must log exactly one. A failure for any other reason counts 0 where 1 is
            // expected and is caught too.
            EXPECT_EQ(overflow_messages, parsed_ok ? 0u : 1u) << errors;
        }
    }
}

// ---- real code ----

bool is_script_file(const std::filesystem::path& path)
{
    // Only the last extension counts, so a name such as x.d.ts gives ".ts" and declaration files
    // are included.
    const std::string ext = path.extension().string();
    return ext == ".js" || ext == ".mjs" || ext == ".cjs" || ext == ".ts" || ext == ".tsx" || ext == ".mts"
        || ext == ".cts";
}

// Every file of the fixture packages that parses is visited without errors, and afterwards no
// identifier is left holding a bare name.
TEST(VisitPackages, EveryParsedFileOfRealPackagesVisitsAndBindsEveryName)
{
    namespace fs = std::filesystem;
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    // Missing packages fail the test with a hint instead of skipping it, so it cannot pass without
    // having read a file. `missing` takes the error code, which keeps is_directory from throwing.
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed: run scripts/setup";
    size_t files = 0, visited = 0, unbound = 0, failures = 0, nodes = 0;
    std::string report;
    std::error_code ec;
    // Uses the forms that report through `ec` instead of throwing. An error while moving to the
    // next entry ends the walk early with the files seen so far.
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || !is_script_file(it->path()))
            continue;
        ++files;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string path = it->path().string();
        std::string text = buffer.str();
        // Files the parse pass itself rejects are its own test's business.
        {
            // A first parse without the visit, with its own log, filters out files that the parser
            // rejects. What fails in the second parse below is then down to the visit. Filtered
            // files count in `files` but not in `failures`.
            ExprStore::create_or_reset();
            StmtStore::create_or_reset();
            logger::Log log;
            logger::Source source(path, "file", text);
            JSXPragma jsx;
            Parser parser(log, source, ParserOptions::init(jsx, testing::loader_for_path(path)));
            if (!parser.parse_without_visit())
                continue;
        }
        auto parsed = testing::parse_text(text, testing::loader_for_path(path), path);
        if (!parsed->result) {
            // The counter goes up before it is compared, so it keeps the full total while the
            // report lists only the first 20 files.
            if (++failures <= 20)
                report += path + ": " + errors_of(*parsed);
            continue;
        }
        ++visited;
        NameSites sites;
        sites.stmts(parsed->result->stmts);
        nodes += sites.nodes;
        // The first condition guards the increment: `unbound` counts files with at least one bare
        // name left, not the names themselves.
        if (sites.unbound_names != 0 && ++unbound <= 20)
            report += path + ": " + std::to_string(sites.unbound_names) + " names left unbound\n";
    }
    std::printf("visited %zu of %zu files, %zu nodes walked\n", visited, files, nodes);
    // Guards against an empty success: if the walk stopped early or nearly every file was filtered
    // out, the two zero counts below would prove nothing.
    EXPECT_GT(visited, 1000u);
    EXPECT_EQ(failures, 0u) << report;
    EXPECT_EQ(unbound, 0u) << report;
}

} // namespace
} // namespace kiv::parser
