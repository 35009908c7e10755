// node:path's algorithms on bytes, posix and win32: the cases where a plain reading of the rules
// goes wrong (roots, "..", trailing separators, dots in names, UNC and device roots, drive-relative
// text), each checked against what node 20 gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/path_core.h"

namespace kiv {
namespace {

using node_path::WorkingDirectory;

WorkingDirectory posix_cwd() { return { "/home/u/w", 0 }; }
// Supplies no path and error 2, which resolve must hand back to its caller.
WorkingDirectory failing_cwd() { return { {}, 2 }; }

std::string normalized(bool win32, std::string_view path)
{
    std::string out;
    node_path::normalize(win32, path, out);
    return out;
}

std::string joined(bool win32, std::vector<std::string_view> parts)
{
    std::string out;
    node_path::join(win32, parts, out);
    return out;
}

// Checks that no error came back before returning the text, so callers compare only the path.
std::string resolved(bool win32, std::vector<std::string_view> parts)
{
    std::string out;
    EXPECT_EQ(node_path::resolve(win32, parts, posix_cwd, out), 0);
    return out;
}

// relative needs a second buffer besides the output; both are fresh here, so no call sees text
// from an earlier one.
std::string relative_path(bool win32, std::string_view from, std::string_view to)
{
    std::string out, scratch;
    EXPECT_EQ(node_path::relative(win32, from, to, posix_cwd, out, scratch), 0);
    return out;
}

// Shared by the normalize and extname tables, which both map one input to one output on a given
// platform.
struct Case {
    bool win32;
    std::string_view input;
    std::string_view expected;
};

TEST(PathCore, Normalize)
{
    // In "a/../.." the first ".." cancels "a" and the second survives, whereas above a root ".."
    // is dropped. "c:a\..\.." has a drive but no root, so it keeps its "..". "ab:" gains a leading
    // ".\" so that the result cannot be taken for a drive or stream name.
    const Case cases[] = {
        { false, "", "." }, { false, "./", "./" }, { false, "a/../..", ".." }, { false, "/../a", "/a" },
        { false, "a//b/", "a/b/" }, { false, "//a", "/a" }, { false, "/..", "/" }, { false, "a/..", "." },
        { false, "../../a/./b/..", "../../a" }, { false, "...", "..." },
        { true, "/", "\\" }, { true, "\\\\server\\share", "\\\\server\\share\\" },
        { true, "//server/share/a/../b", "\\\\server\\share\\b" }, { true, "C:", "C:." }, { true, "C:/a/../..", "C:\\" },
        { true, "c:a\\..\\..", "c:.." }, { true, "ab:", ".\\ab:" }, { true, "x\\y:\\z", ".\\x\\y:\\z" },
        { true, "//?/x.js", "\\\\?\\x.js" }, { true, "//./drive/..", "\\\\.\\" }, { true, "a/b\\c/", "a\\b\\c\\" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized(c.win32, c.input), c.expected) << (c.win32 ? "win32 " : "posix ") << c.input;
}

TEST(PathCore, JoinAndResolve)
{
    EXPECT_EQ(joined(false, {}), ".");
    EXPECT_EQ(joined(false, { "", "" }), ".");
    EXPECT_EQ(joined(false, { "/a", "", "b/", "../c" }), "/a/c");
    // Joining must not create a UNC root out of pieces that were not one: here the leading
    // separators collapse to a single one. In the next case the first part already begins with a
    // UNC server, so both backslashes stay.
    EXPECT_EQ(joined(true, { "//", "server", "share" }), "\\server\\share");
    EXPECT_EQ(joined(true, { "\\\\server", "share" }), "\\\\server\\share\\");
    EXPECT_EQ(joined(true, { "C:", "a" }), "C:\\a");

    EXPECT_EQ(resolved(false, {}), "/home/u/w");
    // An absolute part makes everything before it irrelevant, so "a" and the working directory
    // have no effect.
    EXPECT_EQ(resolved(false, { "a", "/b", "c" }), "/b/c");
    // The three ".." use up exactly the three names of /home/u/w, leaving the root.
    EXPECT_EQ(resolved(false, { "../../../x" }), "/x");
    EXPECT_EQ(resolved(true, { "C:\\x", "y" }), "C:\\x\\y");
    EXPECT_EQ(resolved(true, { "D:\\a", "C:b" }), "C:\\home\\u\\w\\b");  // the working directory stands in for C:'s
    // "C:\x" is absolute, so "c:/ignore" is discarded; ".." then removes "x". The drive letters
    // match regardless of case.
    EXPECT_EQ(resolved(true, { "c:/ignore", "C:\\x", "..", "y" }), "C:\\y");
    EXPECT_EQ(resolved(true, { "a" }), "\\home\\u\\w\\a");
    // Server and share together form the root, and ".." cannot climb above it.
    EXPECT_EQ(resolved(true, { "//server/share", "..", "x" }), "\\\\server\\share\\x");
    EXPECT_EQ(resolved(true, { "//?/x.js" }), "\\\\?\\x.js");

    std::string out;
    std::string_view relative_one = "a";
    // A relative part needs the working directory, so the callback's error becomes the result.
    EXPECT_EQ(node_path::resolve(false, std::span(&relative_one, 1), failing_cwd, out), 2);
    // A server name of 40000 bytes makes the device part alone too long, which is reported as an
    // error rather than cut short.
    std::string device = "\\\\" + std::string(40000, 's') + "\\share";
    std::string_view long_unc = device;
    EXPECT_EQ(node_path::resolve(true, std::span(&long_unc, 1), posix_cwd, out), ENAMETOOLONG);
}

TEST(PathCore, Relative)
{
    EXPECT_EQ(relative_path(false, "/a/b", "/a/c"), "../c");
    EXPECT_EQ(relative_path(false, "/a", "/a/b"), "b");
    EXPECT_EQ(relative_path(false, "/a/b", "/"), "../..");
    EXPECT_EQ(relative_path(false, "/", "/a"), "a");
    // The common text "/a" ends in the middle of the name "ab", so it is not a shared directory;
    // names count only up to a separator.
    EXPECT_EQ(relative_path(false, "/ab", "/a"), "../a");
    EXPECT_EQ(relative_path(false, "x", "x"), "");
    // On win32 the comparison ignores case, while the differing part of the target in the results
    // below keeps its own spelling.
    EXPECT_EQ(relative_path(true, "C:\\Foo\\Bar", "c:\\foo\\bar"), "");
    EXPECT_EQ(relative_path(true, "C:\\a\\b", "C:\\a\\x\\y"), "..\\x\\y");
    // No relative path leads from one drive to another, so the absolute target is returned.
    EXPECT_EQ(relative_path(true, "C:\\a", "D:\\b"), "D:\\b");
    EXPECT_EQ(relative_path(true, "C:\\", "C:\\a"), "a");
    EXPECT_EQ(relative_path(true, "\\\\s\\h\\a", "\\\\s\\h\\b"), "..\\b");
}

TEST(PathCore, NamesAndParts)
{
    EXPECT_EQ(node_path::dirname(false, ""), ".");
    EXPECT_EQ(node_path::dirname(false, "//a"), "//");
    EXPECT_EQ(node_path::dirname(false, "/a/b/"), "/a");
    EXPECT_EQ(node_path::dirname(false, "a"), ".");
    // A bare UNC root has no parent and is its own dirname, just as "C:\" is below.
    EXPECT_EQ(node_path::dirname(true, "\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(node_path::dirname(true, "C:a\\b"), "C:a");
    EXPECT_EQ(node_path::dirname(true, "C:\\"), "C:\\");

    // The trailing separator is skipped before the suffix is compared, so ".js" is still removed.
    EXPECT_EQ(node_path::basename(false, "/a/b.js/", ".js", true), "b");
    EXPECT_EQ(node_path::basename(false, "b.js", "b.js", true), "");
    // The suffix "a/b" matches the end of the whole path but reaches past the last separator, so
    // nothing is removed from the name "b".
    EXPECT_EQ(node_path::basename(false, "/aaa/b", "a/b", true), "b");
    EXPECT_EQ(node_path::basename(true, "C:file", "", false), "file");
    EXPECT_EQ(node_path::basename(true, "a\\b/c", "", false), "c");

    // A dot at the start of a name does not begin an extension, so ".only" has none, while in
    // "..a" the second dot does. "C:.x" has none either, because the name starts after the drive.
    const Case extensions[] = {
        { false, ".only", "" }, { false, "a.b.c", ".c" }, { false, "a.", "." }, { false, "..", "" },
        { false, "...", "." }, { false, "..a", ".a" }, { false, "a/.b/", "" }, { true, "C:.x", "" }, { true, "a\\b.c\\", ".c" },
    };
    for (const Case& c : extensions)
        EXPECT_EQ(node_path::extname(c.win32, c.input), c.expected) << c.input;

    node_path::ParsedPath root_dots = node_path::parse(false, "/..");
    EXPECT_EQ(root_dots.dir, "/");
    EXPECT_EQ(root_dots.base, "..");
    // extname gives no extension for ".." alone, but parse with a root in front reports one. The
    // difference has to be kept to match node.
    EXPECT_EQ(root_dots.ext, ".");  // node's own reading
    node_path::ParsedPath unc = node_path::parse(true, "\\\\server\\share\\dir\\f.txt");
    // The root includes its closing backslash, while dir stops before the separator that precedes
    // the name.
    EXPECT_EQ(unc.root, "\\\\server\\share\\");
    EXPECT_EQ(unc.dir, "\\\\server\\share\\dir");
    EXPECT_EQ(unc.name, "f");
    node_path::ParsedPath drive = node_path::parse(true, "C:");
    EXPECT_EQ(drive.root, "C:");
    EXPECT_EQ(drive.dir, "C:");

    EXPECT_TRUE(node_path::is_absolute(true, "C:/x"));
    // A drive without a separator is relative to that drive's current directory, so it is not
    // absolute.
    EXPECT_FALSE(node_path::is_absolute(true, "C:x"));
    EXPECT_FALSE(node_path::is_absolute(false, "C:/x"));
}

TEST(PathCore, FormatAndNamespacedPaths)
{
    std::string out;
    node_path::format(false, { "/", "", "x", "", "" }, out);
    EXPECT_EQ(out, "/x");
    // The fields are root, dir, base, name and ext. With no base the name and extension are used,
    // and a missing dot is put before "e".
    node_path::format(false, { "", "a", "", "n", "e" }, out);
    EXPECT_EQ(out, "a/n.e");
    // When dir equals root no further separator is added; otherwise this would give "//n.e".
    node_path::format(false, { "/", "/", "", "n", ".e" }, out);
    EXPECT_EQ(out, "/n.e");
    node_path::format(true, { "", "C:\\d", "b", "", "" }, out);
    EXPECT_EQ(out, "C:\\d\\b");

    bool unchanged = false;
    EXPECT_EQ(node_path::to_namespaced_path("C:\\a", posix_cwd, out, unchanged), 0);
    EXPECT_EQ(out, "\\\\?\\C:\\a");
    // A UNC path loses its two leading backslashes and gets the UNC form of the prefix instead.
    EXPECT_EQ(node_path::to_namespaced_path("\\\\s\\h\\x", posix_cwd, out, unchanged), 0);
    EXPECT_EQ(out, "\\\\?\\UNC\\s\\h\\x");
    EXPECT_EQ(node_path::to_namespaced_path("/xy", posix_cwd, out, unchanged), 0);
    EXPECT_EQ(out, "\\xy");  // resolved: no drive to name
    // Two characters after resolving are too short to be prefixed, so the path is reported as
    // unchanged. "C:" below is equally short as given, but resolves to a longer path on the drive,
    // so the flag must go back to false.
    EXPECT_EQ(node_path::to_namespaced_path("/x", posix_cwd, out, unchanged), 0);
    EXPECT_TRUE(unchanged);
    EXPECT_EQ(node_path::to_namespaced_path("C:", posix_cwd, out, unchanged), 0);
    EXPECT_FALSE(unchanged);

    // The result is normalized as well as joined: the doubled separator goes here, and "." and
    // ".." go in the last case.
    EXPECT_EQ(node_path::join_directory_and_name("/a/b/", "noop.js"), "/a/b/noop.js");
    EXPECT_EQ(node_path::join_directory_and_name("", ""), ".");
    EXPECT_EQ(node_path::join_directory_and_name("/a/./c/..", ""), "/a");
}

}  // namespace
}  // namespace kiv
