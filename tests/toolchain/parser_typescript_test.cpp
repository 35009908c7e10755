// TypeScript in the parse pass: types are skipped whole, declarations that only carry types leave
// no statement, and the statements that do carry values (enums, namespaces, import-equals) remain.

#include <gtest/gtest.h>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

using testing::parse_text;

// Feeds short TypeScript and decorator texts to the parser and checks what comes back: statement
// counts, class and symbol data, scopes, or the first logged error. Tests of the tree as written
// stop after the parse pass, while those made with a plain parse_text run the visit pass as well.
// Each parse first creates or resets the calling thread's expression and statement stores, and
// every test reads one tree through before it starts the next parse. The result is an optional,
// empty when parsing fails, so it is asserted before statements are indexed.
TEST(ParserTypeScript, TypesAreSkippedWhole)
{
    // Each text must parse into exactly the statements counted (type-only statements leave none).
    struct Case {
        const char* text;
        // Top-level statements left in the tree. A `let` with several declarators is one
        // statement, so the text declaring h, i and j expects 1.
        size_t statements;
    };
    // Line breaks matter in two of these. After `let x: any` the break ends the type, so
    // `<number>y` is a cast in a second statement. In the text ending `x = y as z\n(w);` the break
    // keeps `(w)` from being a call, which gives four statements: v, w, the assignment and `(w)`.
    const Case cases[] = {
        { "let x: any\n<number>y;", 2 },
        { "type T = { a: string\n['b']: number };", 0 },
        { "type T = | A | B; type U = & A & B;", 0 },
        { "let x = y as const;", 1 },
        { "type F = (a: string, b?: number) => void; type G = (A | B)[];", 0 },
        { "type H = (...rest: T[]) => R; type I = ({a, b}: P) => R; type J = ([, x]: P) => R;", 0 },
        { "type F = (a: (b: string) => void, c?: [(x) => y]) => (d) => e; type G = ((a)) | ((b) => c);", 0 },
        { "let h: ((x: number) => void)[], i: (() => void) | (string), j: ((a)[]) => b;", 1 },
        { "function f(x: unknown): asserts x is string {} function g(this: Foo): asserts this {}", 2 },
        { "let a: unique symbol; let b: abstract new () => T; let c: typeof import('fs'); let d: -1; let e: -1n;", 5 },
        { "let t: `a${B}c${D}`;", 1 },
        { "type K<T> = T extends [infer U extends string] ? U : never;", 0 },
        // In a conditional's extends clause the constraint stays and "?" is the outer conditional's.
        { "type K2<T> = T extends infer U extends string ? U : never; let k2: K2<1>;", 1 },
        { "type K3<T> = `${T extends infer U extends L ? X<U> : never}`;", 0 },
        { "type K4<T> = T extends [infer U extends X ? 1 : 0] ? U : never;", 0 },
        { "type M<T> = { [K in keyof T as Uppercase<K>]-?: T[K] }; type N = { readonly [key: string]: number };", 0 },
        { "type O = { m(): void; n<T>(x: T): T }; type P = { new (x: number): Foo };", 0 },
        { "let q: Array<Array<number>> = [];", 1 },
        { "let r: A.B.C<D>[] = [];", 1 },
        { "let s = f<string>(1), t = new C<T>(), u = a < b > c;", 1 },
        { "let v = x satisfies T; let w = (x as T).y; x = y as z\n(w);", 4 },
        { "abstract class A<in out T> { abstract m(): void; }", 1 },
        { "function over(a: string): void; function over(a: any) {}", 1 },
        { "declare const enum E {} declare function f(): void; declare class C {} declare global { interface W {} }", 0 },
        { "export type { A } from './a'; export type * from './b'; import type X from 'x';", 0 },
    };
    for (const Case& c : cases) {
        auto parsed = testing::parse_unvisited(c.text, ast::Loader::ts, "a.ts");
        // A failed parse ends the whole test here, because the next line reads through the
        // optional. A wrong count is only an EXPECT, so the remaining texts are still tried.
        ASSERT_TRUE(parsed->result.has_value()) << c.text << "\n" << parsed->first_error();
        EXPECT_EQ(parsed->result->stmts.len, c.statements) << c.text;
    }
}

// Each failed "infer X extends" attempt is remembered: nested attempts that fail at "?" would
// otherwise be made again by every enclosing attempt, twice the work per level.
TEST(ParserTypeScript, NestedInferConstraintAttemptsAreMadeOncePerPosition)
{
    std::string text = "type T<X> = X extends ";
    // At twice the work per level, 60 levels would need about 2^60 attempts. There is no timing
    // check: if failed attempts were no longer remembered, the test would simply not finish.
    const int depth = 60;
    for (int i = 0; i < depth; ++i)
        text += "[infer A" + std::to_string(i) + " extends ";
    text += "X";
    // Each level closes with its own conditional, so every inner `extends` meets a "?" and its
    // constraint attempt has to be given up. With a depth of 2 the text is `X extends [infer A0
    // extends [infer A1 extends X ? 1 : 0] ? 1 : 0] ? 1 : 0;`.
    for (int i = 0; i < depth; ++i)
        text += " ? 1 : 0]";
    text += " ? 1 : 0;";
    auto parsed = parse_text(text, ast::Loader::ts, "a.ts");
    ASSERT_TRUE(parsed->result.has_value()) << parsed->first_error();
}

// "a < b < c ..." tries type arguments at every "<"; a list that failed once from a position is not
// skipped again, so the chain costs linear time, and real type arguments still parse.
TEST(ParserTypeScript, ChainsOfLessThanAreNotReadAgainPerOperator)
{
    std::string chain = "x = ";
    for (int i = 0; i < 20000; ++i)
        chain += "a < ";
    // After the long chain come the cases that remembered failures must not spoil: nested type
    // arguments closed by `>>`, a comparison between two calls that both have type arguments, and
    // `a < b > c`, which stays two comparisons.
    chain += "b; y = f<A<B>>(1) < g<C>(2); z = a < b > c;";
    // The visit pass runs too, so the chain, a left-nested tree of 20000 comparisons, has to get
    // through both passes.
    auto parsed = parse_text(chain, ast::Loader::ts, "a.ts");
    ASSERT_TRUE(parsed->result.has_value()) << parsed->first_error();

    // Casts around parentheses try a generic arrow at every level; one scan answers for all of them.
    std::string casts = "x = ";
    // Two rounds would give `x = <T>(<T>(b))`. The opening and closing counts must stay equal,
    // 1000 each, or the text is a syntax error for a reason unrelated to this test.
    for (int i = 0; i < 1000; ++i)
        casts += "<T>(";
    casts += "b";
    casts += std::string(1000, ')');
    // These follow the nested casts to show that an answer found there is not applied elsewhere: y
    // is a real generic arrow, z is a cast around one, and w is a plain cast.
    casts += "; y = <T>(a: T): T => a; z = <T>(<U>(a) => a); w = <A>(b);";
    auto cast_parse = parse_text(casts, ast::Loader::ts, "a.ts");
    ASSERT_TRUE(cast_parse->result.has_value()) << cast_parse->first_error();
}

// On a class, `in` and `out` may each appear once, with `in` first; on a function neither is
// accepted. `const` is accepted on a class parameter.
TEST(ParserTypeScript, TypeParameterModifiers)
{
    struct Case {
        const char* text;
        const char* error; // empty: none
    };
    // `out` can also be the parameter's own name, and what follows decides. In `<out out>` and
    // `<out out, T>` the second word is the name, but in `<out out T>` another name follows, so it
    // is read as a repeated modifier and rejected. For a function even a lone `<out>` is an error.
    const Case cases[] = {
        { "class A<in T> {}", "" },
        { "class A<out T> {}", "" },
        { "class A<in out T> {}", "" },
        { "class A<out out> {}", "" },
        { "class A<out out, T> {}", "" },
        { "class A<const T> {}", "" },
        { "class A<in in T> {}", "The modifier \"in\" is not valid here" },
        { "class A<out in T> {}", "The modifier \"in\" is not valid here" },
        { "class A<out out T> {}", "The modifier \"out\" is not valid here" },
        { "function f<in T>() {}", "The modifier \"in\" is not valid here" },
        { "function f<out>() {}", "The modifier \"out\" is not valid here" },
    };
    for (const Case& c : cases) {
        auto parsed = parse_text(c.text, ast::Loader::ts, "a.ts");
        // first_error gives an empty string when no error was logged, so one comparison covers
        // both the accepted and the rejected texts.
        EXPECT_EQ(parsed->first_error(), c.error) << c.text;
    }
}

TEST(ParserTypeScript, ValueDeclarationsRemain)
{
    auto parsed = testing::parse_unvisited("enum E { A, B = 2 } namespace N { export const x = 1; } import F = N.x; import G = require('g');",
                             ast::Loader::ts, "a.ts");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    ASSERT_EQ(parsed->result->stmts.len, 4u);
    EXPECT_TRUE(parsed->result->stmts[0].is(ast::StmtTag::s_enum));
    EXPECT_EQ(parsed->result->stmts[0].as<ast::SEnum>()->values.len, 2u);
    EXPECT_TRUE(parsed->result->stmts[1].is(ast::StmtTag::s_namespace));
    // `import F = N.x` names a value rather than a module, so it becomes a local declaration, and
    // the flag is what tells it from a written `const` or `let`.
    EXPECT_TRUE(parsed->result->stmts[2].as<ast::SLocal>()->was_ts_import_equals);
    // Only `require('g')` adds an import record; the alias of N.x loads nothing.
    ASSERT_EQ(parsed->result->import_records.size(), 1u);
    EXPECT_EQ(parsed->result->import_records[0].path, "g");

    // Declaration merging: a namespace after a function keeps the function's symbol.
    EXPECT_TRUE(parse_text("function N() {} namespace N { }", ast::Loader::ts, "a.ts")->result);
    // In TypeScript the imported name may be just a type, so a class may take it over. The same
    // text read as JavaScript is a duplicate declaration and yields no result.
    EXPECT_TRUE(parse_text("import { a } from 'x'; class a {}", ast::Loader::ts, "a.ts")->result);
    EXPECT_FALSE(parse_text("import { a } from 'x'; class a {}", ast::Loader::js, "a.js")->result);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserTypeScript, EnumsAndNamespacesShareMemberTables)
{
    // The checks below go by statement index: 0 and 1 are the blocks of E, 2 is K, 3 and 4 are the
    // blocks of a, 5 and 6 those of outer. A declaration added in the middle shifts them.
    auto parsed = testing::parse_unvisited("enum E { A, B = A + 1, \"C-D\" = 3, \"F\" }\nenum E { G; H, }\n"
                                      "enum K { K = 1, L = K }\n"
                                      "namespace a { export let x = 1 }\nnamespace a { x }\n"
                                      "namespace outer { export namespace inner { export let y = 1 } }\n"
                                      "namespace outer { export namespace inner { y } }\n"
                                      "namespace types { type T = number }\n",
                                      ast::Loader::ts, "a.ts");
    ASSERT_TRUE(parsed->result) << parsed->first_error();
    const ParseResult& r = *parsed->result;
    ASSERT_EQ(r.stmts.len, 7u); // the types-only namespace leaves no statement
    // Throws for a symbol without an entry, since a gtest ASSERT cannot be used in a lambda that
    // returns a value; the exception fails the test instead of a null being dereferenced. The
    // reference points into the parse result, so it is good only while `parsed` lives.
    auto member_of = [&](Ref ref) -> const NamespaceMember& {
        const NamespaceMember* member = r.namespace_members_by_ref.get(ref);
        if (!member)
            throw std::out_of_range("no namespace member for the symbol");
        return *member;
    };

    const ast::SEnum* e = r.stmts[0].as<ast::SEnum>();
    ASSERT_EQ(e->values.len, 4u);
    // A member has a symbol when its text can be written as a bare name. The quoted "F" therefore
    // gets one just as A does.
    EXPECT_FALSE(e->values[0].ref.is_null());
    EXPECT_TRUE(e->values[2].ref.is_null()); // "C-D" is not an identifier
    EXPECT_FALSE(e->values[3].ref.is_null());
    // The two blocks of E share one table holding all six members.
    const NamespaceMember& e_member = member_of(e->name.ref);
    // Four members come from the first block (A, B, C-D, F) and two from the second (G, H).
    EXPECT_EQ(e_member.members->entries.size(), 6u);
    // Having no symbol does not keep "C-D" out of the table, which is looked up by the member's
    // text.
    EXPECT_EQ(e_member.members->get("C-D")->kind, NamespaceMember::enum_property);

    // An enum with a member named like itself gets the argument "_K".
    const ast::SEnum* k = r.stmts[2].as<ast::SEnum>();
    // Inside the block a member K and an argument K would be the same name, so the argument needs
    // another. The inner index of its ref selects the entry in this parse's symbols.
    EXPECT_EQ(r.symbols[k->arg.inner_index()].declared_name, "_K");

    const ast::SNamespace* a1 = r.stmts[3].as<ast::SNamespace>();
    const ast::SNamespace* a2 = r.stmts[4].as<ast::SNamespace>();
    const NamespaceMembers* table = member_of(a1->name.ref).members;
    // Compares addresses, not contents: both blocks must point at one table, so that the bare `x`
    // in the second block can be found as an export of the first.
    EXPECT_EQ(member_of(a2->name.ref).members, table);
    ASSERT_NE(table->get("x"), nullptr);
    EXPECT_EQ(table->get("x")->kind, NamespaceMember::property);

    // The exported nested namespace of the second "outer" takes the table of the first "inner".
    const NamespaceMembers* outer = member_of(r.stmts[5].as<ast::SNamespace>()->name.ref).members;
    ASSERT_NE(outer->get("inner"), nullptr);
    // The entry of a nested namespace carries a table of its own, so y is reached in two steps,
    // from outer to inner and then to y.
    EXPECT_NE(outer->get("inner")->members->get("y"), nullptr);
    EXPECT_FALSE(r.enum_scope_orders.empty());

    // Namespace exports are not module exports.
    EXPECT_TRUE(r.named_exports.empty());
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// The decorators of the first class member, or of the class itself when `member` is false.
ast::List<ast::Expr> decorators_of(const testing::ParsedText& parsed, bool member)
{
    // The caller must have asserted the result, and the first statement must be a class. With
    // `member` true the class also needs at least one property.
    const ast::ClassDef& def = parsed.result->stmts[0].as<ast::SClass>()->class_def;
    return member ? def.properties[0].ts_decorators : def.ts_decorators;
}

TEST(ParserDecorators, StandardAndExperimentalGrammars)
{
    auto parse_with = [](const char* text, ast::Loader loader, bool standard) {
        auto parsed = std::make_unique<testing::ParsedText>();
        parsed->text = text;
        // The source is made from the string already stored in `parsed`, not from the argument, so
        // text, source and result share one lifetime after the lambda returns.
        parsed->source = logger::Source("a.ts", "file", parsed->text);
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        ParserOptions options = ParserOptions::init(JSXPragma {}, loader);
        options.features.standard_decorators = standard;
        Parser parser(parsed->log, parsed->source, std::move(options));
        parsed->result = parser.parse_without_visit();
        return parsed;
    };
    auto standard = parse_with("@a.b.c(x) class X {}", ast::Loader::js, true);
    ASSERT_TRUE(standard->result) << standard->first_error();
    ASSERT_EQ(decorators_of(*standard, false).len, 1u);
    // The call is the outermost node: the whole path `a.b.c` is what gets called, and it all
    // counts as one decorator.
    EXPECT_TRUE(decorators_of(*standard, false)[0].is(ast::ExprTag::e_call));

    // Under the standard grammar an index access has to stand in parentheses, while a keyword such
    // as `class` is fine as a property name after a dot. Type arguments are accepted when the
    // loader is TypeScript.
    EXPECT_TRUE(parse_with("@(a[0]) @a.class class X {}", ast::Loader::js, true)->result);
    EXPECT_TRUE(parse_with("@a<T>.b<U>() class X {}", ast::Loader::ts, true)->result);
    auto optional = parse_with("@a?.b class X {}", ast::Loader::js, true);
    EXPECT_EQ(optional->first_error(), "Optional chaining is not allowed in decorator expressions");
    EXPECT_FALSE(parse_with("@1 class X {}", ast::Loader::js, true)->result);

    // Experimental: "[" after a decorator starts the member's computed key.
    auto experimental = parse_with("class X { @foo ['computed']() {} @a.b(c[0]) m() {} }", ast::Loader::ts, false);
    ASSERT_TRUE(experimental->result) << experimental->first_error();
    const ast::ClassDef& def = experimental->result->stmts[0].as<ast::SClass>()->class_def;
    // If `['computed']` were taken as an index on `foo`, the first member would lose its key. The
    // `c[0]` of the second decorator is inside the call's parentheses, where indexing works as
    // usual.
    ASSERT_EQ(def.properties.len, 2u);
    EXPECT_TRUE(def.properties[0].flags & ast::Property::is_computed);
    // The experimental grammar takes wider expressions than the standard one, here a `new`
    // expression without parentheses.
    EXPECT_TRUE(parse_with("@(x) @new Foo() class X {}", ast::Loader::ts, false)->result);

    // Plain JavaScript without standard decorators has none.
    EXPECT_FALSE(parse_with("@a class X {}", ast::Loader::js, false)->result);
    auto two = parse_with("@a @b class X {}", ast::Loader::ts, false);
    ASSERT_TRUE(two->result);
    EXPECT_EQ(decorators_of(*two, false).len, 2u);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

TEST(ParserDecoratorMetadata, TypeDescriptionsOfFieldAnnotations)
{
    struct Case {
        const char* type;
        uint8_t kind; // 0 none ... 11 object ... 16 identifier, 17 dot
    };
    // In a union null drops out, equal sides keep their kind and differing sides fall back to 11:
    // `string | null` is 10, `Foo | Foo` is 16, `string | number` is 11. A conditional type joins
    // its two branches in the same way. In an intersection `unknown` gives way to the other side,
    // while `never` wins over it.
    const Case cases[] = {
        { "string | null", 10 }, { "null | string", 10 }, { "string | number", 11 }, { "any | string", 11 },
        { "Foo | Foo", 16 }, { "Foo | Bar", 11 }, { "Object | Foo", 11 },
        { "unknown & string", 10 }, { "never & string", 1 }, { "string & number", 11 },
        { "T extends U ? string : string", 10 }, { "T extends U ? string : number", 11 },
        { "T extends U ? any : number", 11 },
        { "Array<string>", 16 }, { "a.b.C", 17 }, { "string[]", 8 }, { "[string, number]", 8 }, { "Foo['k']", 11 },
        { "keyof T", 11 }, { "typeof x", 11 }, { "{ a: string }", 11 }, { "() => void", 7 },
        { "new () => Foo", 7 }, { "(string)", 10 }, { "-1n", 13 }, { "-1", 12 }, { "true", 9 }, { "void", 4 },
        { "`a${B}`", 10 }, { "symbol", 14 }, { "undefined", 6 }, { "unknown", 2 }, { "never", 1 }, { "any", 3 },
    };
    for (const Case& c : cases) {
        const std::string text = "class A { @d x: " + std::string(c.type) + "; }";
        auto parsed = std::make_unique<testing::ParsedText>();
        parsed->text = text;
        parsed->source = logger::Source("a.ts", "file", parsed->text);
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::ts);
        options.features.emit_decorator_metadata = true;
        Parser parser(parsed->log, parsed->source, std::move(options));
        parsed->result = parser.parse_without_visit();
        ASSERT_TRUE(parsed->result) << c.type << ": " << parsed->first_error();
        const ast::Property& field = parsed->result->stmts[0].as<ast::SClass>()->class_def.properties[0];
        EXPECT_EQ(field.ts_metadata.kind, c.kind) << c.type;
        // A dotted name also keeps its parts, so `a.b.C` has three: a, b and C.
        if (c.kind == 17)
            EXPECT_EQ(field.ts_metadata.dots.len, 3u) << c.type;
    }
}


} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// Slots of the ordered scope list can be empty. They are passed over, so the kinds returned are
// those of the scopes still present, in list order.
std::vector<ScopeKind> present_scope_kinds(const ParseResult& r)
{
    std::vector<ScopeKind> kinds;
    for (const auto& entry : r.scopes_in_order)
        if (entry)
            kinds.push_back(entry->scope->kind);
    return kinds;
}

TEST(ParserTypeScript, TypeOnlyClassesAndMembersLeaveNoScopes)
{
    using S = ScopeKind;
    auto declared = testing::parse_unvisited("declare class C { x: number; m(): void }", ast::Loader::ts, "a.ts");
    ASSERT_TRUE(declared->result) << declared->first_error();
    EXPECT_EQ(present_scope_kinds(*declared->result), std::vector<ScopeKind> { S::entry });
    // The scope tree is checked apart from the ordered list, because a scope dropped from one
    // could still hang in the other.
    EXPECT_TRUE(declared->result->module_scope()->children.empty());

    auto overload = testing::parse_unvisited("class A { m(): void; m() {} }", ast::Loader::ts, "a.ts");
    ASSERT_TRUE(overload->result) << overload->first_error();
    EXPECT_EQ(overload->result->stmts[0].as<ast::SClass>()->class_def.properties.len, 1u);
    // One function_args and function_body pair, for the method with a body. Had the signature
    // `m(): void;` kept its scope, a further function_args would show up here.
    const std::vector<ScopeKind> expected = { S::entry, S::class_name, S::class_body, S::function_args, S::function_body };
    EXPECT_EQ(present_scope_kinds(*overload->result), expected);

    auto functions = testing::parse_unvisited("declare function f(): void; function g(a: string): void; function g(a: any) {}",
                                         ast::Loader::ts, "a.ts");
    ASSERT_TRUE(functions->result);
    // Of the three function declarations only the last has a body, so a single pair of function
    // scopes remains.
    const std::vector<ScopeKind> one_function = { S::entry, S::function_args, S::function_body };
    EXPECT_EQ(present_scope_kinds(*functions->result), one_function);

    // A class expression's name is not declared in the enclosing scope.
    auto expression = testing::parse_unvisited("x = class Y {};", ast::Loader::js);
    ASSERT_TRUE(expression->result);
    // The name Y of `x = class Y {}` is visible only inside the class itself, so a lookup in the
    // module scope has to find nothing.
    EXPECT_EQ(expression->result->module_scope()->find_member("Y"), nullptr);
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// The visit pass lowers a class by these flags: decorators on the class, a member or a parameter, and
// standard decorators (or auto-accessors) that need the standard lowering.
TEST(ParserDecorators, ClassFlagsTellWhatNeedsLowering)
{
    struct Case {
        const char* text;
        ast::Loader loader;
        bool standard;
        bool has_decorators;
        // Independent of has_decorators: under standard decorators an auto-accessor sets this flag
        // alone, and with experimental ones a decorated class sets only the other.
        bool lower_standard;
    };
    // A decorator counts wherever it sits: on the class, a method, a static private field, or a
    // parameter of a method or constructor.
    const Case cases[] = {
        { "@a class X {}", ast::Loader::ts, false, true, false },
        { "class X { @a m() {} }", ast::Loader::ts, false, true, false },
        { "class X { m(@a p) {} }", ast::Loader::ts, false, true, false },
        { "class X { constructor(@a p) {} }", ast::Loader::ts, false, true, false },
        { "class X { m() {} x = 1 }", ast::Loader::ts, false, false, false },
        // TypeScript has auto-accessors with its experimental decorators too; they are written out
        // in the class body then.
        { "class X { accessor x = 1 }", ast::Loader::ts, false, false, false },
        { "@a class X {}", ast::Loader::js, true, true, true },
        { "class X { @a static #p = 1 }", ast::Loader::js, true, true, true },
        { "class X { accessor x = 1 }", ast::Loader::js, true, false, true },
        { "x = class { @a m() {} }", ast::Loader::js, true, true, true },
        { "x = @a class {}", ast::Loader::js, true, true, true },
        { "x = class { m() {} }", ast::Loader::js, true, false, false },
    };
    for (const Case& c : cases) {
        ParserOptions options = ParserOptions::init(JSXPragma {}, c.loader);
        options.features.standard_decorators = c.standard;
        // The last argument leaves out the visit pass, so the flags are seen as the parse pass set
        // them.
        auto parsed = testing::parse_with_options(c.text, std::move(options), c.loader == ast::Loader::ts ? "a.ts" : "a.js",
                                                  false);
        ASSERT_TRUE(parsed->result) << c.text << ": " << parsed->first_error();
        const ast::Stmt first = parsed->result->stmts[0];
        // Each text is either a class statement or an assignment of a class to x. In the second
        // form the class is the right side of the assignment, and a text of any other shape would
        // break these casts.
        const ast::ClassDef& def = first.is(ast::StmtTag::s_class)
            ? first.as<ast::SClass>()->class_def
            : first.as<ast::SExpr>()->value.as<ast::EBinary>()->right.as<ast::EClass>()->class_def;
        EXPECT_EQ(def.has_decorators, c.has_decorators) << c.text;
        EXPECT_EQ(def.lower_standard_decorators, c.lower_standard) << c.text;
    }
}

} // namespace
} // namespace kiv::parser
