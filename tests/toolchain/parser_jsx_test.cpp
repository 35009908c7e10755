// JSX elements as the parse pass leaves them: tags, attributes, shorthands, key handling, children.

#include <gtest/gtest.h>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

using testing::parse_text;

// The element of the single statement `x = <...>;`.
const ast::EJSXElement* element_of(const testing::ParsedText& parsed)
{
    // Null covers a failed parse, a statement count other than one and a right side that is no JSX
    // element. Callers assert on it before they read the element.
    if (!parsed.result || parsed.result->stmts.len != 1)
        return nullptr;
    const ast::Stmt stmt = parsed.result->stmts[0];
    // Only the last step tests a tag. The text must be a single assignment, as the statement and
    // its value are taken as SExpr and EBinary unchecked.
    const ast::Expr value = stmt.as<ast::SExpr>()->value;
    const ast::Expr right = value.as<ast::EBinary>()->right;
    return right.is(ast::ExprTag::e_jsx_element) ? right.as<ast::EJSXElement>() : nullptr;
}

TEST(ParserJsx, TagKinds)
{
    // A lower-case, dashed or namespaced name becomes a string, a capitalised one an identifier,
    // and a dotted path a member access even though it starts in lower case.
    struct Case {
        const char* text;
        ast::ExprTag tag; // none for a fragment
    };
    const Case cases[] = {
        { "x = <div></div>;", ast::ExprTag::e_string },
        { "x = <my-element/>;", ast::ExprTag::e_string },
        { "x = <svg:rect/>;", ast::ExprTag::e_string },
        { "x = <Foo/>;", ast::ExprTag::e_identifier },
        { "x = <a.b.c/>;", ast::ExprTag::e_dot },
        { "x = <></>;", ast::ExprTag::none },
    };
    for (const Case& c : cases) {
        auto parsed = testing::parse_unvisited(c.text, ast::Loader::jsx, "a.jsx");
        const ast::EJSXElement* e = element_of(*parsed);
        ASSERT_NE(e, nullptr) << c.text << " " << parsed->first_error();
        EXPECT_EQ(e->tag.tag, c.tag) << c.text;
    }
}

TEST(ParserJsx, AttributesKeysAndChildren)
{
    struct Case {
        const char* text;
        uint32_t properties;
        uint32_t children;
        // Position of the key among the properties, where a spread counts as one: 1 in `{...p}
        // key="1"`. It is -1 without a key; a key with no value is dropped with a warning, so it
        // leaves no property either.
        int32_t key_index;
        bool key_after_spread;
        // A key after a spread still parses and is only warned about, so these counts are checked
        // on successful results.
        uint32_t warnings;
    };
    const Case cases[] = {
        { "x = <a key=\"1\" {...p}/>;", 2, 0, 0, false, 0 },
        { "x = <a {...p} key=\"1\"/>;", 2, 0, 1, true, 1 },
        { "x = <a key/>;", 0, 0, -1, false, 1 },
        { "x = <a disabled {b} {x.y} {\"s\"}/>;", 4, 0, -1, false, 0 },
        { "x = <div>{}</div>;", 0, 0, -1, false, 0 },
        { "x = <div>{...xs}</div>;", 0, 1, -1, false, 0 },
        { "x = <>x</>;", 0, 1, -1, false, 0 },
        { "x = <div>a {b} <i/> &amp; c</div>;", 0, 5, -1, false, 0 }, // "a ", b, " ", i, " & c"
    };
    for (const Case& c : cases) {
        auto parsed = testing::parse_unvisited(c.text, ast::Loader::jsx, "a.jsx");
        const ast::EJSXElement* e = element_of(*parsed);
        ASSERT_NE(e, nullptr) << c.text << " " << parsed->first_error();
        EXPECT_EQ(e->properties.len, c.properties) << c.text;
        // An empty `{}` adds no child, while `{...xs}` is one child however many items it yields
        // later.
        EXPECT_EQ(e->children.len, c.children) << c.text;
        EXPECT_EQ(e->key_prop_index, c.key_index) << c.text;
        EXPECT_EQ((e->flags & ast::EJSXElement::is_key_after_spread) != 0, c.key_after_spread) << c.text;
        EXPECT_EQ(parsed->log.warnings, c.warnings) << c.text;
    }

    // {x.y} is the attribute y with the value x.y.
    auto shorthand = testing::parse_unvisited("x = <a {x.y}/>;", ast::Loader::jsx, "a.jsx");
    const ast::EJSXElement* e = element_of(*shorthand);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->properties[0].key.as<ast::EString>()->bytes(), "y");
    EXPECT_TRUE(e->properties[0].value.is(ast::ExprTag::e_dot));
}

TEST(ParserJsx, TypeArgumentsInTsxAndArrowsWithTypeParameters)
{
    // In the second text `>>` has to close both type argument lists instead of reading as a shift
    // operator, or the `/>` after it would not be reached as the tag's end.
    for (const char* text : { "x = <Foo<string> a=\"1\"/>;", "x = <Foo<Bar<T>>/>;" }) {
        auto parsed = testing::parse_unvisited(text, ast::Loader::tsx, "a.tsx");
        ASSERT_NE(element_of(*parsed), nullptr) << text << " " << parsed->first_error();
    }
    // In .tsx "<T,>" and "<T extends U>" start arrows; in .ts "<T>" does too.
    EXPECT_TRUE(parse_text("f = <T,>(x: T) => x;", ast::Loader::tsx, "a.tsx")->result);
    // The comma or `extends` after T is what tells an arrow from a tag in .tsx.
    EXPECT_TRUE(parse_text("f = <T extends U>(x: T) => x;", ast::Loader::tsx, "a.tsx")->result);
    EXPECT_TRUE(parse_text("f = <T>(x: T) => x;", ast::Loader::ts, "a.ts")->result);
    // With no parameter list and arrow after it, `<T>` applies to the value x.
    EXPECT_TRUE(parse_text("f = <T>x;", ast::Loader::ts, "a.ts")->result); // a type assertion
    // `<T>` opens a tag here, and no `</T>` follows to close it, so the same text that passes as
    // .ts has no result.
    EXPECT_FALSE(parse_text("f = <T>(x: T) => x;", ast::Loader::tsx, "a.tsx")->result); // an element
}

} // namespace
} // namespace kiv::parser
