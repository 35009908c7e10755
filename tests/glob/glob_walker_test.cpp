// The glob engine: how patterns split and classify, which entries the components accept, and walks
// over a small tree (compared with bash where bash's rules are the same), hostile patterns, link
// loops and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "glob/glob_walker.h"
#include "sys/delete_tree.h"

namespace kiv::glob {
namespace {

using Kind = ComponentKind;

// Switches for one walk, which walk() below hands to GlobWalker::init in the order they are
// declared here. Everything defaults to off, so a call site that passes {} asks for the plain
// walk.
struct Options {
    bool dot = false;
    bool absolute = false;
    bool follow = false;
    bool broken_fails = false;
    bool only_files = false;
};

// Makes a result comparable with one string: the order in which a directory lists its entries
// drops out, and a path found twice still shows up twice. An empty list gives "", which is how the
// tables below say that nothing matched. The separator is a space, so names in the test tree must
// not contain one.
std::string sorted_list(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const std::string& path : paths)
        out += (out.empty() ? "" : " ") + path;
    return out;
}

TEST(GlobComponents, SplitClassifyAndLiteralPrefix)
{
    struct Case {
        std::string_view pattern;
        std::vector<Kind> kinds;
        std::string_view last_text;
        bool trailing;
        uint32_t prefix_end;
        uint32_t prefix_index;
    };
    const Case cases[] = {
        { "src/**/*.ts", { Kind::literal, Kind::double_star, Kind::star_ext }, "*.ts", false, 4, 0 },
        { "*", { Kind::star }, "*", false, 0, 0 },
        { "*/", { Kind::pattern }, "*", true, 0, 0 },
        { "**/x/", { Kind::double_star, Kind::literal }, "x", true, 0, 0 },
        { "./a/../b", { Kind::dot, Kind::literal, Kind::dot_dot, Kind::literal }, "b", false, 0, 0 },
        { "*.{ts,js}", { Kind::pattern }, "*.{ts,js}", false, 0, 0 },
        { "*.d.ts", { Kind::star_ext }, "*.d.ts", false, 0, 0 },
        { "*.", { Kind::pattern }, "*.", false, 0, 0 },
        { "a!b", { Kind::pattern }, "a!b", false, 0, 0 },
        { "a//b", { Kind::literal, Kind::literal }, "b", false, 4, 1 },
        { "/usr/lib/*.so", { Kind::literal, Kind::literal, Kind::star_ext }, "*.so", false, 9, 1 },
        { "/usr/lib", { Kind::literal, Kind::literal }, "lib", false, 8, 1 },
        { "/usr/lib/", { Kind::literal, Kind::literal }, "lib", true, 9, 2 },
        { "/", {}, "", false, 0, 0 },
        { "", {}, "", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Only the split pattern is inspected here and no walk is started, so the start directory
        // "/" is never listed.
        GlobWalker walker = GlobWalker::init(c.pattern, "/", false, false, false, false, false);
        std::vector<Kind> kinds;
        for (const Component& component : walker.components())
            kinds.push_back(component.kind);
        EXPECT_EQ(kinds, c.kinds);
        // "/" and "" split into no components at all, and back() on an empty list is undefined, so
        // only the kinds and the prefix are checked for them.
        if (!walker.components().empty()) {
            EXPECT_EQ(walker.component_text(walker.components().back()), c.last_text);
            EXPECT_EQ(walker.components().back().trailing_separator, c.trailing);
        }
        EXPECT_EQ(walker.literal_prefix_end(), c.prefix_end);
        EXPECT_EQ(walker.literal_prefix_index(), c.prefix_index);
    }
}

TEST(GlobComponents, EntryRules)
{
    // (pattern, dot, name, directory?, expected: reported / descended-into or matched as a file)
    struct Case {
        std::string_view pattern;
        bool dot;
        std::string_view name;
        bool complete;
        bool descend;
        bool file;
    };
    const Case cases[] = {
        { "**/*.ts", false, "a.ts", true, true, true },
        { "**/*.ts", false, "lib", false, true, false },
        { "**/*.ts", false, ".hid", false, false, false },
        { "**/*.ts", true, ".ts", true, true, true },
        { "a/**", false, "a", false, true, false },
        { "*/", false, "a", true, false, false },
        { "**/x/", false, "x", true, true, false },
        { ".env", false, ".env", false, false, false },
        { ".env*", false, ".envrc", false, false, false },
        { "*", true, ".env", true, false, true },
        { "[ab]*", false, "bc", true, false, true },
        { "!a", false, "b", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::string(c.name));
        GlobWalker walker = GlobWalker::init(c.pattern, "/", c.dot, false, false, false, false);
        // The set holds the indexes of the components that may match next. It is sized from the
        // pattern, and index 0 alone is the state at the top of a walk, before any name has been
        // consumed.
        ComponentSet start(static_cast<uint32_t>(walker.components().size()));
        start.add(0);
        DirectoryVerdict verdict = walker.eval_dir(start, c.name);
        EXPECT_EQ(verdict.complete, c.complete);
        EXPECT_EQ(!verdict.child.empty(), c.descend);
        EXPECT_EQ(walker.matches_file(start, c.name), c.file);
    }
}

TEST(GlobComponents, SetsStayInlineUpTo127Components)
{
    EXPECT_TRUE(ComponentSet(127).is_inline());
    EXPECT_FALSE(ComponentSet(128).is_inline());
    // Indexes go in out of order and must come back ascending. The copy is what gets read, so
    // copying a set too big to be inline has to carry its members along.
    ComponentSet large(300);
    large.add(299);
    large.add(3);
    ComponentSet copy = large;
    std::vector<uint32_t> seen;
    copy.for_each([&](uint32_t index) { seen.push_back(index); });
    EXPECT_EQ(seen, (std::vector<uint32_t> { 3, 299 }));
    EXPECT_EQ(copy.count(), 2u);
}

// Gives each test its own tree in a new temporary directory. The tree holds the awkward cases on
// purpose: a directory named like a source file (lib.ts), a file name made of glob characters
// (e/[x].ts), hidden entries, a link to a directory and a link to nothing.
class GlobWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, and root
        // may be copied from it only after the call.
        char pattern[] = "/tmp/kiv-glob-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // mkdir creates one level at a time, so a parent has to stand before its children in this
        // list.
        for (const char* name : { "a", "a/b", "a/b/deep", "a/.hid", "c", "lib.ts", "e" })
            ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0);
        for (const char* name : { "x.ts", "y.js", ".env", "a/z.ts", "a/b/w.ts", "a/b/deep/v.ts", "a/.hid/h.ts", "c/v.ts", "lib.ts/inner.ts", "e/[x].ts" })
            touch(name);
        // A relative link target is resolved from the directory that holds the link, so this one
        // leads to root/c wherever the test runs.
        ASSERT_EQ(::symlink("c", (root + "/link").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (root + "/broken.ts").c_str()), 0);
    }
    void TearDown() override { sys::delete_tree_absolute(root); }

    void touch(const std::string& name) { ::close(::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644)); }

    // Runs one pattern from root with a new walker and returns what was collected, even when the
    // walk failed. If error is given it becomes "" on success, or the error name and its path,
    // such as "ENOENT broken.ts".
    std::vector<std::string> walk(std::string_view pattern, Options o, std::string* error = nullptr)
    {
        GlobWalker walker = GlobWalker::init(pattern, root, o.dot, o.absolute, o.follow, o.broken_fails, o.only_files);
        std::vector<std::string> results;
        Maybe<void> done = walker.walk_collect(results);
        if (error)
            *error = done ? "" : std::string(done.error().name()) + " " + done.error().path;
        // Checked on every walk in this fixture: the collected list and the walker's own record of
        // matches must have the same size.
        EXPECT_EQ(results.size(), walker.matched().count());
        return results;
    }

    std::string root;
};

TEST_F(GlobWalkTest, Patterns)
{
    const Options none;
    Options files;
    files.only_files = true;
    Options dot;
    dot.dot = true;
    Options follow;
    follow.follow = true;
    follow.only_files = true;
    struct Case {
        std::string_view pattern;
        Options options;
        std::string_view expected;
    };
    const Case cases[] = {
        { "*.ts", none, "broken.ts lib.ts x.ts" },
        { "*.ts", files, "x.ts" },
        { "**/*.ts", files, "a/b/deep/v.ts a/b/w.ts a/z.ts c/v.ts e/[x].ts lib.ts/inner.ts x.ts" },
        { "**/*.ts", none, "a/b/deep/v.ts a/b/w.ts a/z.ts broken.ts c/v.ts e/[x].ts lib.ts lib.ts/inner.ts x.ts" },
        { "**/*.ts", dot, "a/.hid/h.ts a/b/deep/v.ts a/b/w.ts a/z.ts broken.ts c/v.ts e/[x].ts lib.ts lib.ts/inner.ts x.ts" },
        { "**/*.ts", follow, "a/b/deep/v.ts a/b/w.ts a/z.ts c/v.ts e/[x].ts lib.ts/inner.ts link/v.ts x.ts" },
        { "a/**", none, "a/b a/b/deep a/b/deep/v.ts a/b/w.ts a/z.ts" },
        { "a/**/", none, "a/b" },
        { "*/", none, "a c e lib.ts" },
        { "**/deep/", none, "a/b/deep" },
        { "a/*/w.ts", none, "a/b/w.ts" },
        { "{a,c}/*.ts", none, "a/z.ts c/v.ts" },
        { "[xy].*", none, "x.ts y.js" },
        { "e/\\[x\\].ts", none, "e/[x].ts" },
        { "e/[[]x].ts", none, "e/[x].ts" },
        { "?.ts", none, "x.ts" },
        { "./a/*.ts", none, "./a/z.ts" },
        { "a/../c/*", none, "a/../c/v.ts" },
        { ".env", none, ".env" },
        { ".env*", none, "" },
        { ".env*", dot, ".env" },
        { "a/.hid/*", none, "" },
        { "c/v.ts", none, "c/v.ts" },
        { "c/missing", none, "" },
        { "nope/*", none, "" },
        { "link/*", none, "" },
        { "link/*", follow, "link/v.ts" },
        { ".", none, "" },
        { "..", none, "" },
        { "", none, "" },
        { "**", files, "a/b/deep/v.ts a/b/w.ts a/z.ts c/v.ts e/[x].ts lib.ts/inner.ts x.ts y.js" },
        { "**/**/**/w.ts", none, "a/b/w.ts" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string error;
        EXPECT_EQ(sorted_list(walk(c.pattern, c.options, &error)), c.expected);
        EXPECT_EQ(error, "");
    }
}

TEST_F(GlobWalkTest, AbsolutePatternsAndAbsoluteResults)
{
    Options absolute;
    absolute.absolute = true;
    // With the absolute option "." and ".." are resolved away, while Patterns expects the same two
    // patterns to keep them in relative results. The patterns further down that start with root
    // give absolute paths without the option.
    EXPECT_EQ(sorted_list(walk("./a/*.ts", absolute)), root + "/a/z.ts");
    EXPECT_EQ(sorted_list(walk("a/../c/*", absolute)), root + "/c/v.ts");
    EXPECT_EQ(sorted_list(walk(root + "/a/*.ts", {})), root + "/a/z.ts");
    EXPECT_EQ(sorted_list(walk(root + "/a/b", {})), root + "/a/b");
    EXPECT_EQ(sorted_list(walk(root + "/x.ts", {})), root + "/x.ts");
    EXPECT_EQ(sorted_list(walk(root + "/no/such/path", {})), "");
    EXPECT_EQ(sorted_list(walk(root + "/**/w.ts", {})), root + "/a/b/w.ts");
    EXPECT_EQ(sorted_list(walk("/", {})), "");
}

TEST_F(GlobWalkTest, OneDirectoryBeforeItsSubdirectories)
{
    // The start directory's own matches come first, in the order the directory lists them.
    std::vector<std::string> found = walk("**", {});
    // Index of the first path with a slash in it, which is the first match from below the start
    // directory. From there on no top-level name may appear.
    size_t first_nested = 0;
    while (first_nested < found.size() && found[first_nested].find('/') == std::string::npos)
        ++first_nested;
    for (size_t i = first_nested; i < found.size(); ++i)
        EXPECT_NE(found[i].find('/'), std::string::npos) << found[i];
    // Keeps the test from passing on nothing, since the loop above proves little if no top-level
    // match came first. The tree has eight visible top-level entries: a, c, e, lib.ts, link,
    // broken.ts, x.ts and y.js.
    EXPECT_GT(first_nested, 5u);
}

TEST_F(GlobWalkTest, AgreesWithBashWithoutGlobstar)
{
    // bash lists hidden names for an explicit leading '.', follows links in the middle of a pattern,
    // adds a '/' for a trailing one and reads "**" as "*"; the patterns here avoid those differences.
    const std::string_view patterns[] = { "*", "*.ts", "[a-e]/*", "[ace]/*.ts", "a/*/*", "?.??", "[a-c]*", "[!a-c]*",
        "{x,y}.*", "*.{ts,js}", "a/b/*/v.ts", "e/*", "*/z*", "nothing*", "x.ts", "*s" };
    for (std::string_view pattern : patterns) {
        SCOPED_TRACE(pattern);
        // popen runs the command through sh, so the script is in single quotes to reach bash with
        // the pattern unexpanded; a pattern added above must not contain a single quote. Inside
        // the script the pattern stands unquoted so that bash expands it, braces included.
        // nullglob makes a pattern without matches, such as "nothing*", print no line instead of
        // itself.
        std::string command = "cd '" + root + "' && bash -c 'shopt -s nullglob; for f in " + std::string(pattern) + "; do printf \"%s\\n\" \"$f\"; done'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<std::string> expected;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string path(line);
            // fgets keeps the newline that printf put after each name, so the last character is
            // removed.
            path.pop_back();
            // bash leaves a pattern without glob syntax as it is when nothing has that name
            if (has_glob_syntax(pattern) || ::access((root + "/" + path).c_str(), F_OK) == 0 || path == "broken.ts")
                expected.push_back(path);
        }
        ::pclose(pipe);
        // Both sides are sorted here, because bash orders names by the locale and the walker by
        // the directory.
        EXPECT_EQ(sorted_list(walk(pattern, {})), sorted_list(expected));
    }
}

TEST_F(GlobWalkTest, SpecialFilesAreNeverReported)
{
    // The name fits "*.ts", so only the type of the entry can keep it out. The expected list is
    // the one Patterns has for the same tree without the pipe.
    ASSERT_EQ(::mkfifo((root + "/pipe.ts").c_str(), 0644), 0);
    EXPECT_EQ(sorted_list(walk("*.ts", {})), "broken.ts lib.ts x.ts");
}

TEST_F(GlobWalkTest, LinksAndLoops)
{
    ASSERT_EQ(::mkdir((root + "/loop").c_str(), 0755), 0);
    touch("loop/f.ts");
    // "self" and "again" lead to loop itself and "up" leads to root, so a walk that entered them
    // would meet loop/f.ts again under ever longer paths.
    for (const char* link : { "loop/self", "loop/again", "loop/up" })
        ASSERT_EQ(::symlink(std::string_view(link) == "loop/up" ? ".." : ".", (root + "/" + link).c_str()), 0);
    // The target is the link's own name, so resolving it never ends and the system answers ELOOP.
    ASSERT_EQ(::symlink("circle", (root + "/loop/circle").c_str()), 0);
    Options follow;
    follow.follow = true;
    // Links back into an ancestor are reported, not walked again; a link to itself is broken.
    EXPECT_EQ(sorted_list(walk("loop/**", follow)), "loop/again loop/circle loop/f.ts loop/self loop/up");
    std::vector<std::string> everything = walk("**/f.ts", follow);
    EXPECT_EQ(sorted_list(everything), "loop/f.ts");
    // Turns a link that cannot be resolved from an ordinary match into the error that ends the
    // walk.
    follow.broken_fails = true;
    std::string error;
    walk("loop/*", follow, &error);
    EXPECT_EQ(error, "ELOOP loop/circle");
    EXPECT_EQ(sorted_list(walk("loop/*", {})), "loop/again loop/circle loop/f.ts loop/self loop/up");
}

TEST_F(GlobWalkTest, LinkedTwiceIsReportedOncePerPath)
{
    // a/b is not an ancestor of b2, so this is no loop and the directory is walked by both routes.
    // Matches are told apart by path, not by the file they lead to.
    ASSERT_EQ(::symlink("a/b", (root + "/b2").c_str()), 0);
    Options follow;
    follow.follow = true;
    EXPECT_EQ(sorted_list(walk("**/w.ts", follow)), "a/b/w.ts b2/w.ts");
}

TEST_F(GlobWalkTest, Failures)
{
    std::string error;
    // Built directly because walk() always starts at root. A missing start directory is an error,
    // unlike a missing directory named in the pattern, which just matches nothing.
    GlobWalker missing = GlobWalker::init("*", root + "/nowhere", false, false, false, false, false);
    Maybe<void> done = missing.walk();
    ASSERT_FALSE(done);
    EXPECT_EQ(std::string(done.error().name()), "ENOENT");
    EXPECT_EQ(done.error().path, root + "/nowhere");

    // One name of 1100 bytes is longer than common file systems allow. That error must come
    // through instead of counting as "no match". Only the 12 letters of its name are compared, as
    // the path after it is long.
    walk("/" + std::string(1100, 'a') + "/*", {}, &error);
    EXPECT_EQ(error.substr(0, 12), "ENAMETOOLONG");
    Options broken;
    broken.follow = true;
    broken.broken_fails = true;
    walk("*.ts", broken, &error);
    EXPECT_EQ(error, "ENOENT broken.ts");
}

TEST_F(GlobWalkTest, HostilePatternsFinish)
{
    // Each of these is matched against every entry; none may take more than a moment.
    const std::string patterns[] = {
        std::string(100000, '*'),
        std::string(100000, '{'),
        std::string(100000, '}'),
        std::string(100000, '['),
        [] { std::string p; for (int i = 0; i < 100000; ++i) p += "{a,"; return p; }(),
        [] { std::string p; for (int i = 0; i < 50000; ++i) p += "{,}"; return p; }(),
        [] { std::string p; for (int i = 0; i < 50000; ++i) p += "**/"; return p + "w.ts"; }(),
        [] { std::string p; for (int i = 0; i < 50000; ++i) p += "*/"; return p; }(),
        [] { std::string p; for (int i = 0; i < 20000; ++i) p += "a*"; return p + "b"; }(),
    };
    for (const std::string& pattern : patterns) {
        // The patterns run to hundreds of thousands of characters, so a failure message shows just
        // the start.
        SCOPED_TRACE(pattern.substr(0, 12));
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        std::vector<std::string> found = walk(pattern, {}, &error);
        // The bound is wide enough for a slow machine, yet matching that doubles its work with
        // each repeated piece would go far past it. It is checked after the walk returns, so it
        // does not interrupt one that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        if (pattern.ends_with("w.ts")) {
            EXPECT_EQ(sorted_list(found), "a/b/w.ts");
        }
    }
}

TEST_F(GlobWalkTest, ManyComponentsGiveTheSameAnswerInlineOrNot)
{
    // 126 pieces and the final "w.ts" make 127 components, the largest set that is still inline.
    // The next two patterns step over that limit, and the change of storage must not change the
    // answer.
    std::string run;
    for (int i = 0; i < 126; ++i)
        run += "**/";
    EXPECT_EQ(sorted_list(walk(run + "w.ts", {})), "a/b/w.ts");        // 127 components
    EXPECT_EQ(sorted_list(walk(run + "**/w.ts", {})), "a/b/w.ts");     // 128
    EXPECT_EQ(sorted_list(walk(run + "**/**/w.ts", {})), "a/b/w.ts");  // 129
}

} // namespace
} // namespace kiv::glob
