/*
 * Checks the path functions as pure string operations, without touching the file system, and then
 * the splitting of specifiers for plugins. The joins write into a buffer supplied by the caller
 * and return a view of it, so a result lasts only as long as that buffer and until its next use.
 * Absolute joins, relative joins and cleaning treat a leading ".." differently, which the tables
 * set side by side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolver/resolve_path.h"
#include "sys/path_name.h"
#include "resolver/specifier_entry.h"

namespace kiv::path {
namespace {

std::string join_abs(std::string_view base, std::vector<std::string_view> parts)
{
    char buffer[1024];
    // The view points into the local buffer, so it has to be copied before returning.
    return std::string(join_abs_into(base, parts, buffer));
}

TEST(ResolverPaths, AbsoluteJoins)
{
    struct Case {
        const char* base;
        std::vector<std::string_view> parts;
        const char* expected;
    };
    // A later absolute part discards what came before it: "b", "/x", "y" gives /x/y. A drive path
    // counts as absolute too, and its backslashes become slashes. Surplus ".." stops at the root,
    // and a trailing slash survives when the last part has one.
    const Case cases[] = {
        {"/a/b", {"../c"}, "/a/c"},
        {"/a/b", {"../../../c"}, "/c"},
        {"/a", {"b/"}, "/a/b/"},
        {"/a", {"b", "/x", "y"}, "/x/y"},
        {"/a", {"C:\\dir", "f"}, "C:/dir/f"},
        {"/a", {"/"}, "/"},
        {"/a/", {"./b/./c"}, "/a/b/c"},
        {"/a", {}, "/a"},
        {"/a", {"", "b"}, "/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_abs(c.base, c.parts), c.expected) << c.base;
    char buffer[1024];
    const std::string_view posix_parts[] = {"C:\\x"};
    // The posix variant treats the drive as an ordinary name below /a, but still turns the
    // backslash into a slash.
    EXPECT_EQ(join_abs_into_posix("/a", posix_parts, buffer), "/a/C:/x");
}

TEST(ResolverPaths, RelativeJoinsCleaningAndNames)
{
    struct Case {
        std::vector<std::string_view> parts;
        const char* expected;
    };
    // With no root to stop at, leading ".." parts are kept. A path that cancels out becomes "."
    // or, with a trailing slash, "./".
    const Case cases[] = {
        {{"..", "x"}, "../x"}, {{"/", ".."}, "/"}, {{"a", ".."}, "."}, {{"a", "../"}, "./"}, {{"../..", "x"}, "../../x"},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        EXPECT_EQ(join_normalize_into(c.parts, buffer), c.expected);
    }
    char buffer[1024];
    EXPECT_EQ(clean_relative("./lib/../index.js", buffer), "index.js");
    // Here a leading ".." is dropped, whereas the relative join above keeps it.
    EXPECT_EQ(clean_relative("../x", buffer), "x");
    EXPECT_EQ(clean_relative("a\\b/./c/", buffer), "a/b/c/");
    EXPECT_EQ(basename_posix("/a/b/"), "b");
    EXPECT_EQ(basename_posix("///"), "");
    EXPECT_EQ(dirname("/a/b/"), "/a");
    EXPECT_EQ(dirname("/a"), "/");
    // A bare name gives an empty string, not the "." that POSIX dirname returns.
    EXPECT_EQ(dirname("a"), "");
    EXPECT_EQ(std::string_view(buffer, normalize_string_buf("a/./b/../c/", buffer)), "a/c/");
    // A name that merely begins with two dots is not a step to the parent.
    EXPECT_EQ(std::string_view(buffer, normalize_string_buf("a/..x", buffer)), "a/..x");
    EXPECT_EQ(join_abs_string("/a/b", "../c", buffer), "/a/c");
    EXPECT_EQ(join_abs_string("/a/b", "/x/y", buffer), "/x/y");
    const std::string_view drive[] = {"part"};
    EXPECT_EQ(join_abs_string_buf_z("C:\\dir", drive, buffer), "C:/dir/part");
    // "C:/dir/part" has 11 characters, so the terminator sits at index 11.
    EXPECT_EQ(buffer[11], '\0');
}

} // namespace
} // namespace kiv::path


namespace kiv::resolver {
namespace {

TEST(SpecifierEntry, PluginsNamespacesAndReferrers)
{
    struct Case {
        const char* specifier;
        bool offered;
        const char* ns;
        const char* path;
    };
    // A namespace needs text before the colon: "virtual:foo" is split, while ":odd" stays whole.
    // Without one, the extension decides: .ts and the non-ASCII one are offered, but the digit in
    // "./x.1" is not enough.
    const Case cases[] = {
        {"virtual:foo", true, "virtual", "foo"},
        {"./foo.ts", true, "", "./foo.ts"},
        {"/abs/path", false, "", "/abs/path"},
        {"/abs/path.js", true, "", "/abs/path.js"},
        {":odd", true, "", ":odd"},
        {"./x.1", false, "", "./x.1"},
        {"./caf\xc3\xa9.\xc3\xa9", true, "", "./caf\xc3\xa9.\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpecifierEntry::offered_to_plugins(c.specifier), c.offered) << c.specifier;
        auto [ns, path] = SpecifierEntry::plugin_namespace_and_path(c.specifier);
        EXPECT_EQ(ns, c.ns) << c.specifier;
        EXPECT_EQ(path, c.path) << c.specifier;
    }
    EXPECT_EQ(SpecifierEntry::referrer_path("file:///a/b.js"), "/a/b.js");
    EXPECT_EQ(SpecifierEntry::referrer_path("/a/b.js"), "/a/b.js");
    // The first flag selects the import statement, the second selects require.resolve, and with
    // neither set the failure is reported as a plain require call.
    EXPECT_EQ(SpecifierEntry::failure_import_kind(true, false), ImportKind::import_statement);
    EXPECT_EQ(SpecifierEntry::failure_import_kind(false, true), ImportKind::require_resolve);
    EXPECT_EQ(SpecifierEntry::failure_import_kind(false, false), ImportKind::require_call);
}

} // namespace
} // namespace kiv::resolver
