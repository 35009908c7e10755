/*
 * Checks four independent resolver helpers: picking a loader for a path, naming a file after its
 * stamp, turning an ignore line into a pattern, and detaching a shared buffer. The loader and
 * ignore tests run tables of input and expected result, so a new rule is best added as a row. The
 * other two compare results before and after one field or buffer changes. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include "resolver/build_helpers.h"

namespace kiv::resolver {
namespace {

TEST(LoaderChoice, NamespaceTableNamesAndJsonWithComments)
{
    // The table maps .jsonc to text on purpose: a row expecting jsonc must then come from a rule
    // on the file name, not from the extension.
    ExtensionLoaders table = {{".json", ast::Loader::json}, {".jsonc", ast::Loader::text}, {".ts", ast::Loader::ts}};
    struct Case {
        const char* path;
        const char* ns;
        ast::Loader expected;
    };
    // The namespace must match in full, so "dataurl2" falls through to the extension. Names such
    // as package.json and kiv.lock beat the table, but "mytsconfig.json" does not begin with
    // tsconfig and stays json. The table lacks .tsx, which still gets its loader.
    const Case cases[] = {
        {"/a/image.png", "dataurl", ast::Loader::dataurl},
        {"/a/x.json", "dataurl2", ast::Loader::json},
        {"/a/tsconfig.base.json", "file", ast::Loader::jsonc},
        {"/a/data.json", "file", ast::Loader::json},
        {"/a/a.jsonc", "file", ast::Loader::text},
        {"/a/kiv.lock", "file", ast::Loader::jsonc},
        {"x/kiv.lock", "file", ast::Loader::jsonc},
        {"/a/Makefile", "file", ast::Loader::none},
        {"/a/jsconfig.app.json", "file", ast::Loader::jsonc},
        {"/a/mytsconfig.json", "file", ast::Loader::json},
        {"/a/package.json", "file", ast::Loader::jsonc},
        {"/a/main.ts", "file", ast::Loader::ts},
        {"/a/view.tsx", "file", ast::Loader::tsx},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoaderChoice::for_path(c.path, c.ns, table), c.expected) << c.path;
    EXPECT_EQ(LoaderChoice::for_path("/a/.jsonc", "file", {}), ast::Loader::jsonc);
}

TEST(VersionedName, HashOfSizeAndTimeOnly)
{
    StatStamp a {1700000000123456789, 1, 42, 0644};
    StatStamp b = a;
    // The inode and mode differ but size and time agree, so both names must come out the same;
    // changing the size below must change the name.
    b.inode = 99;
    b.mode = 0600;
    char one[64], two[64];
    auto first = VersionedName::of(a, "runtime.js", one);
    auto second = VersionedName::of(b, "runtime.js", two);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_TRUE(first->starts_with("runtime.js-"));
    StatStamp c = a;
    c.size = 43;
    char three[64];
    EXPECT_NE(*VersionedName::of(c, "runtime.js", three), *first);

    // 1023 characters would fit the buffer alone, but not with the dash and hash behind them. The
    // result is an error, not a shortened name.
    std::string long_name(1023, 'n');
    char buffer[1024];
    EXPECT_EQ(VersionedName::of(a, long_name, buffer).error(), AnyError::NoSpaceLeft);
    EXPECT_EQ(VersionedName::of(a, std::string(1024, 'n'), buffer).error(), AnyError::NoSpaceLeft);
}

TEST(IgnorePattern, LinesToPatterns)
{
    struct Case {
        const char* line;
        const char* text; // null: no pattern
        uint8_t flags;
    };
    const Case cases[] = {
        {"node_modules", "node_modules", 0}, {"dist/", "dist", 2}, {"/dist", "dist", 1}, {"/dist/", "dist", 3},
        {"src/generated", "src/generated", 1}, {"**/test", "test", 4}, {"**/a/b", "a/b", 5},
        {"!keep.js", "!keep.js", 8}, {"!!keep.js", "!keep.js", 8}, {"!", nullptr, 0}, {"!!", nullptr, 0},
        {"**/", nullptr, 0}, {"!**/", nullptr, 0}, {"/", nullptr, 0}, {"//", nullptr, 0}, {"", nullptr, 0},
        {"a//", "a/", 2}, {"/**/x", "**/x", 1}, {"a\rb", "a\rb", 0},
    };
    for (const Case& c : cases) {
        auto pattern = IgnorePattern::parse(c.line);
        if (!c.text) {
            EXPECT_FALSE(pattern.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(pattern.has_value()) << c.line;
        EXPECT_EQ(pattern->text, c.text) << c.line;
        EXPECT_EQ(pattern->flags, c.flags) << c.line;
    }
}

TEST(SharedBuffers, ResetDetachesOneBufferOnly)
{
    SharedBuffers buffers;
    buffers.first.append("printed module");
    buffers.second.append("other");
    buffers.current = 1;
    // The same address after the reset shows that the storage was handed over, not copied.
    const char* storage = buffers.first.data();
    ByteList former = resetSharedBuffer(buffers, buffers.first);
    EXPECT_EQ(former.view(), "printed module");
    EXPECT_EQ(former.data(), storage);
    EXPECT_EQ(buffers.first.size(), 0u);
    EXPECT_EQ(buffers.first.capacity(), 0u);
    EXPECT_EQ(buffers.second.view(), "other");
    EXPECT_EQ(buffers.current, 1);
    // The argument must be one of the two members of buffers; another list ends the process.
    // EXPECT_DEATH runs the call in a child process, so the test itself goes on.
    ByteList stranger;
    EXPECT_DEATH(resetSharedBuffer(buffers, stranger), "resetSharedBuffer: invalid buffer");
}

} // namespace
} // namespace kiv::resolver
