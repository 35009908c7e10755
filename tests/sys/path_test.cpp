// Path buffers, normalisation, joins, relative paths and path components.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/limits.h"
#include "sys/path.h"
#include "sys/path_buffer.h"
#include "sys/path_name.h"
#include "sys/relative_path.h"

using namespace kiv;

namespace {

using Normalizer = Maybe<size_t> (*)(std::string_view, std::span<char>);

// Gives the normaliser a buffer of the platform limit and cuts the result to the length it
// reports. On an error the marker text makes the caller's comparison fail too.
std::string run(Normalizer normalize, std::string_view input)
{
    std::vector<char> out(plat::path_max);
    auto length = normalize(input, out);
    EXPECT_TRUE(length.has_value()) << input;
    return length ? std::string(out.data(), *length) : std::string("<error>");
}

// These wrappers fix the separator, because the table of cases holds plain function pointers of
// two parameters.
Maybe<size_t> components_posix(std::string_view in, std::span<char> out) { return path::normalize_components(in, out, '/'); }
Maybe<size_t> above_root_posix(std::string_view in, std::span<char> out) { return path::normalize_components_above_root(in, out, '/'); }
Maybe<size_t> components_windows(std::string_view in, std::span<char> out) { return path::normalize_components(in, out, '\\'); }

// The result is copied into a string before out goes away, since the join may return a view into
// that buffer.
std::string join(std::string_view base, std::vector<std::string_view> parts)
{
    std::vector<char> out(plat::path_max);
    auto result = path_join_into_buf(base, out, parts);
    EXPECT_TRUE(result.has_value());
    return result ? std::string(*result) : std::string("<error>");
}

std::string join_normalize(std::vector<std::string_view> parts)
{
    std::vector<char> out(plat::path_max);
    auto result = path_join_normalize(out, parts);
    EXPECT_TRUE(result.has_value());
    return result ? std::string(*result) : std::string("<error>");
}

} // namespace

TEST(PathBuffer, PoolKeepsFourAndHandsThemBackLastInFirstOut)
{
    // A fresh thread starts with an empty pool.
    std::thread([] {
        std::vector<PathBuffer> taken;
        for (int i = 0; i < 5; ++i)
            taken.push_back(PathBuffer::take_from_pool());
        // Returning a buffer empties its holder, so the addresses have to be noted beforehand.
        std::vector<char*> order;
        for (auto& buffer : taken)
            order.push_back(buffer.data());
        for (auto& buffer : taken)
            PathBuffer::return_to_pool(std::move(buffer));
        EXPECT_EQ(PathBuffer::idle_count_for_testing(), 4u);
        for (auto& buffer : taken)
            EXPECT_TRUE(buffer.empty());
        // The fifth return was freed; the four kept come back newest first: returns 4, 3, 2, 1.
        for (int i = 3; i >= 0; --i) {
            PathBuffer again = PathBuffer::acquire();
            EXPECT_EQ(again.data(), order[i]);
            again = PathBuffer();  // releasing by assignment hands it back, so the next take gets it again
            PathBuffer keep = PathBuffer::take_from_pool();
            EXPECT_EQ(keep.data(), order[i]);
            // Holding on to the buffer keeps it out of the pool; dropped here, it would come back
            // as the newest and the next round would see the same address again.
            taken[i] = std::move(keep);
        }
        EXPECT_EQ(PathBuffer::idle_count_for_testing(), 0u);
        PathBuffer fifth = PathBuffer::take_from_pool();
        EXPECT_FALSE(fifth.empty());
        EXPECT_EQ(PathBuffer::size(), plat::path_max);
        PathBuffer holder;
        PathBuffer::release(holder);  // an empty holder is left alone
        EXPECT_EQ(PathBuffer::idle_count_for_testing(), 0u);
    }).join();
}

TEST(PathBuilder, AppendRules)
{
    // Separators at the joints collapse, a leading "./" and empty components add nothing, and '\'
    // becomes '/'. So "a/" and "//b//" give "a/b". Slashes at the start survive, as a single one,
    // only in the first component.
    struct Case {
        std::vector<std::string_view> components;
        std::string_view expected;
    } cases[] = {
        { { "/p", "./node_modules/" }, "/p/node_modules" },
        { { "/p", "a\\b" }, "/p/a/b" },
        { { "///" }, "/" },
        { { "///", "a" }, "/a" },
        { { "a/", "//b//" }, "a/b" },
        { { "a", "", "/", "./" }, "a" },
        { { "", "x" }, "x" },
        { { "/p/", "q" }, "/p/q" },
    };
    for (const auto& c : cases) {
        PathBuilder builder;
        for (auto component : c.components)
            ASSERT_TRUE(builder.append(component).has_value());
        EXPECT_EQ(builder.text(), c.expected);
    }
}

TEST(PathBuilder, RefusesToReachThePathLimitAndFinishesIntoPathList)
{
    PathBuilder builder;
    ASSERT_TRUE(builder.append(std::string(plat::path_max - 2, 'a')).has_value());
    // A separator plus two bytes would make path_max + 1. The unchanged length below shows that a
    // refused append leaves the builder as it was.
    auto too_long = builder.append("bc");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().errnum, ENAMETOOLONG);
    EXPECT_EQ(builder.length(), plat::path_max - 2);

    std::string list;
    PathBuilder first;
    ASSERT_TRUE(first.append("/usr/bin").has_value());
    PathBuilder::finish_into_path_list(list, std::move(first));
    // An empty builder must add neither text nor ':', because an empty entry in such a list stands
    // for the current directory.
    PathBuilder::finish_into_path_list(list, PathBuilder());
    PathBuilder second;
    ASSERT_TRUE(second.append("/bin").has_value());
    PathBuilder::finish_into_path_list(list, std::move(second));
    EXPECT_EQ(list, "/usr/bin:/bin");
}

TEST(PathNormalize, Variants)
{
    // The variants differ at the edges. Plain drops leading and trailing separators, the component
    // ones keep one that follows a last component, and those named above_root also keep a ".."
    // that has nothing left to remove: in "a/../../b" the first ".." cancels "a", and the rest
    // gives "b" plainly but "../b" above the root. In '\' mode a drive letter becomes upper case,
    // and "c:a" stays relative to its drive, with no separator added.
    struct Case {
        Normalizer normalize;
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        { components_posix, "a/./b//c/", "a/b/c/" },
        { path::normalize_plain, "a/./b//c/", "a/b/c" },
        { path::normalize_posix_above_root, "a/./b//c/", "a/b/c/" },
        { path::normalize_plain_above_root, "../a/..", ".." },
        { path::normalize_plain_above_root, "a/../../b", "../b" },
        { above_root_posix, "../../x/../y/", "../../y/" },
        { path::normalize_plain, "../a/..", "" },
        { path::normalize_plain, "a/../../b", "b" },
        { path::normalize_plain, "/a/b/../../..", "" },
        { path::normalize_plain, "...", "..." },
        { path::normalize_plain, ".hidden/./x.y.z", ".hidden/x.y.z" },
        { path::normalize_plain, "", "" },
        { path::normalize_plain, ".", "" },
        { path::normalize_plain, "./", "" },
        { path::normalize_plain, "//a///b", "a/b" },
        { path::normalize_plain, "a\\b\\..\\c", "a/c" },  // '\' ends components on input
        { components_posix, "a/b\\", "a/b" },              // a trailing '\' in '/' mode does not count
        { components_posix, "/", "" },
        { components_windows, "c:/x/../y", "C:\\y" },
        { components_windows, "c:", "C:." },
        { components_windows, "c:a\\..\\b", "C:b" },
        { components_windows, "//server/share/a/../b", "\\\\server\\share\\b" },
        { components_windows, "\\a\\..\\..\\b\\", "\\b\\" },
        { components_windows, "//srv", "\\\\srv\\" },  // a server without a share name
        { components_windows, "//ab", "\\ab" },           // under five bytes: a single leading separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.normalize, c.input), c.expected) << "input: " << c.input;
}

TEST(PathNormalize, OverflowIsNameTooLong)
{
    char small[4];
    auto result = path::normalize_components("abcde", small, '/');
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().errnum, ENAMETOOLONG);

    // The plain variants stop at the platform limit whatever the buffer.
    std::vector<char> big(plat::path_max * 2);
    std::string long_path(plat::path_max, 'a');
    auto plain = path::normalize_plain(long_path, big);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().errnum, ENAMETOOLONG);
    EXPECT_TRUE(path::normalize_plain(std::string(plat::path_max - 1, 'a'), big).has_value());
}

TEST(PathJoin, OntoAbsoluteBase)
{
    // An absolute part throws away what came before it: "/b" discards "/x/a", and only "c" is
    // added after.
    EXPECT_EQ(join("/x", { "a", "/b", "c" }), "/b/c");
    EXPECT_EQ(join("/x", { "..", "..", ".." }), "/");
    EXPECT_EQ(join("/x", { "a/" }), "/x/a/");
    EXPECT_EQ(join("/x", { "/" }), "/");
    EXPECT_EQ(join("/x/", { "", "a", "", "./b//c" }), "/x/a/b/c");
    EXPECT_EQ(join("/x", { "" }), "/x");
    EXPECT_EQ(join("/x", { "a\\..\\b" }), "/x/b");

    // No parts: the base itself, not copied and not normalised.
    std::string_view base = "/x/./y/";
    char out[16];
    auto same = path_join_into_buf(base, out, {});
    ASSERT_TRUE(same.has_value());
    // Equal pointers mean the view refers to base, so it lives as long as the base text and has
    // nothing to do with out.
    EXPECT_EQ(same->data(), base.data());

    std::vector<char> zbuf(plat::path_max);
    std::string_view parts[] = { "a", "b" };
    auto z = path_join_into_buf_z("/r", zbuf, parts);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(*z, "/r/a/b");
    EXPECT_EQ(zbuf[z->size()], '\0');
}

TEST(PathJoin, LimitsAndLongInputs)
{
    std::vector<char> out(plat::path_max);
    // Over the pool buffer size the scratch comes from the heap; the result still normalises.
    std::string climbing;
    for (int i = 0; i < 1000; ++i)
        climbing += "ab/../";
    std::string_view climbing_parts[] = { climbing, "c" };
    auto back = path_join_into_buf("/x", out, climbing_parts);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "/x/c");
    // A component that cannot fit the output is refused even if a later ".." would remove it.
    std::string long_part(plat::path_max + 100, 'a');
    long_part += "/..";
    std::string_view parts[] = { long_part };
    auto refused = path_join_into_buf("/x", out, parts);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().errnum, ENAMETOOLONG);

    // A result of path_max bytes or more is ENAMETOOLONG; one byte less fits.
    std::string fits(plat::path_max - 4, 'f');  // "/x/" + fits = path_max - 1 bytes
    std::string_view fits_parts[] = { fits };
    EXPECT_TRUE(path_join_into_buf("/x", out, fits_parts).has_value());
    // One byte more makes exactly path_max, the first length refused.
    std::string over = fits + "g";
    std::string_view over_parts[] = { over };
    auto failed = path_join_into_buf("/x", out, over_parts);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().errnum, ENAMETOOLONG);
}

TEST(PathJoin, DriveAwareAndWindows)
{
    std::vector<char> out(plat::path_max);
    auto drive = [&](std::string_view base, std::vector<std::string_view> parts) {
        auto r = path_join_into_buf_drive_aware(base, out, parts);
        return r ? std::string(*r) : std::string("<error>");
    };
    EXPECT_EQ(drive("/x", { "a", "b" }), "/x/a/b");
    // A part with a drive letter replaces the base, and the output is written with '/' and an
    // upper-case letter.
    EXPECT_EQ(drive("/x", { "c:\\y", "z" }), "C:/y/z");
    EXPECT_EQ(drive("/x", { "\\y" }), "/y");

    auto windows = [&](std::string_view base, std::string_view part) {
        std::string_view parts[] = { part };
        auto r = path_join_into_buf_windows(base, out, parts);
        return r ? std::string(*r) : std::string("<error>");
    };
    EXPECT_EQ(windows("C:\\a", "b\\..\\c"), "C:\\a\\c");
    EXPECT_EQ(windows("C:\\a", "d:\\e"), "D:\\e");
    EXPECT_EQ(windows("C:\\a", "\\e"), "C:\\e");
    // A drive without a separator is relative: on the base's own drive, compared without case, it
    // is appended, while in the next line another drive's part is dropped and the base returned.
    EXPECT_EQ(windows("C:\\a", "c:rel"), "C:\\a\\rel");
    EXPECT_EQ(windows("C:\\a", "d:rel"), "C:\\a");
    EXPECT_EQ(windows("\\\\srv\\share\\a", "\\x"), "\\\\srv\\share\\x");
}

TEST(PathJoin, PosixJoinNormalize)
{
    // Parts are joined with '/' and then normalised, and "." stands for an empty result. "a/",
    // ".." and "/" cancel to nothing but end in a separator, which gives "./". Above the top, ".."
    // disappears in an absolute path and stays in a relative one, as "/b" and "../b" show.
    struct Case {
        std::vector<std::string_view> parts;
        std::string_view expected;
    } cases[] = {
        { {}, "." },
        { { "", "" }, "." },
        { { "a", ".." }, "." },
        { { "a/", "..", "/" }, "./" },
        { { "/", ".." }, "/" },
        { { "a", "", "b" }, "a/b" },
        { { "/a/" }, "/a/" },
        { { "/a/../../b" }, "/b" },
        { { "a/../../b" }, "../b" },
        { { "..", "..", "x/" }, "../../x/" },
        { { "/" }, "/" },
        { { "a\\b", ".." }, "." },  // only '/' separates in node:path's POSIX join
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_normalize(c.parts), c.expected);

    auto owned = path::join_two_owned("a/b", "../c");
    ASSERT_TRUE(owned.has_value());
    EXPECT_EQ(*owned, "a/c");
    auto owned_z = path::join_two_owned_z("/a", "b");
    ASSERT_TRUE(owned_z.has_value());
    // Here the terminator is part of the string, five bytes in all, so the expected value needs an
    // explicit length; built from the bare literal it would stop after four.
    EXPECT_EQ(*owned_z, std::string("/a/b\0", 5));

    // Long joins use a heap scratch and still work; results that do not fit the output fail cleanly.
    std::string climbing;
    for (int i = 0; i < 1000; ++i)
        climbing += "q/../";
    auto long_join = path::join_two_owned(climbing, "z");
    ASSERT_TRUE(long_join.has_value());
    EXPECT_EQ(*long_join, "z");
    // Nothing cancels here, so 5,002 bytes would have to fit. The length before normalising is not
    // what counts, as the 5,000-byte climbing input above shows.
    auto overflow = path::join_two_owned(std::string(5000, 'q'), "x");
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().errnum, ENAMETOOLONG);
}

class RelativePath : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The working directory these cases assume: a relative path is resolved against /w, so ""
        // to "/w/q" gives "q" and "/w/a" to "a" gives nothing. It is set once, before the first
        // test of the suite.
        FileSystem::publish_instance("/w");
        FileSystem::instance().replace_top_level_dir("/w");
    }
};

TEST_F(RelativePath, Cases)
{
    // Each component left in from after the shared start costs one "..", then the rest of to
    // follows: "/a/b/c" and "/a/x" share "/a", so "b" and "c" give "../../x". Only whole
    // components are shared, which is why "/a/b" to "/a/bc" is "../bc". In "/a/../../b" the
    // surplus ".." stays and counts as a component, hence two steps up.
    struct Case {
        std::string_view from, to, expected;
    } cases[] = {
        { "a/b", "a/c", "../c" },
        { "/a", "/a/b", "b" },
        { "/a/b", "/a", ".." },
        { "/a/b/c", "/a/x", "../../x" },
        { "/", "/a", "a" },
        { "/a", "/", ".." },
        { "/a/b", "/a/bc", "../bc" },
        { "x", "x", "" },
        { "", "/w/q", "q" },
        { "/a", "/a/b/", "b/" },
        { "/a/x", "/a/b/", "../b" },
        { "/w/a", "a", "" },
        { "../up", "/w", "../w" },
        { "/a/../../b", "/b", "../../b" },  // absolute inputs keep ".." above the root
        { "a\\b", "a/c", "../c" },
    };
    for (const auto& c : cases) {
        auto result = path::relative(c.from, c.to);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected) << c.from << " -> " << c.to;
        auto owned = path::relative_owned(c.from, c.to);
        ASSERT_TRUE(owned.has_value());
        EXPECT_EQ(*owned, c.expected);
    }
    char z[32];
    auto in_z = path::relative_into_z(z, "/a/b", "/a/c/d");
    ASSERT_TRUE(in_z.has_value());
    EXPECT_EQ(*in_z, "../c/d");
    EXPECT_EQ(z[in_z->size()], '\0');

    char tiny[4];
    // "../c/d" needs six bytes and a terminator, seven in all, against four.
    auto too_small = path::relative_into_z(tiny, "/a/b", "/a/c/d");
    ASSERT_FALSE(too_small.has_value());
    EXPECT_EQ(too_small.error().errnum, ENAMETOOLONG);

    std::string huge(plat::path_max, 'h');
    auto too_long = path::relative("/" + huge, "/a");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().errnum, ENAMETOOLONG);
}

TEST(CommonDirectory, PairsAndLists)
{
    // The answer ends in a separator, and a path equal to the directory itself counts as being in
    // it.
    EXPECT_EQ(path::common_directory("/app/public/index.js", "/app/public"), "/app/public/");
    EXPECT_EQ(path::common_directory("/app/a", "/app/b"), "/app/");
    EXPECT_EQ(path::common_directory("/x", "y"), "/");
    EXPECT_EQ(path::common_directory("", "/a"), "/");
    EXPECT_EQ(path::common_directory("/a\\b", "/a\\c"), "/");
    EXPECT_EQ(path::common_directory_any_separator("/a\\b", "/a/c"), "/a\\");

    std::string_view list[] = { "/app/public/x", "/app/publicity" };
    EXPECT_EQ(path::common_directory_of(list), "/app/");
    // The paths share the bytes "/app/public", yet one call answers "/app/" and the other
    // "/app/public/", so the two cannot be swapped freely.
    EXPECT_EQ(path::common_directory_of_if_any(list), std::optional<std::string_view>("/app/public/"));

    std::string_view three[] = { "/a/b/c", "/a/b/d", "/a/bz" };
    EXPECT_EQ(path::common_directory_of(three), "/a/");
    // A single path comes back as it is, neither cut to its folder nor given a separator.
    std::string_view one[] = { "/only" };
    EXPECT_EQ(path::common_directory_of(one), "/only");
    EXPECT_EQ(path::common_directory_of({}), "");
    std::string_view with_empty[] = { "/a", "" };
    EXPECT_EQ(path::common_directory_of(with_empty), "/");

    std::string_view unrelated[] = { "a/x", "b/y" };
    EXPECT_EQ(path::common_directory_of(unrelated), "/");
    // Both calls accept paths with nothing in common, but only this form lets a caller tell that
    // from a real "/".
    EXPECT_EQ(path::common_directory_of_if_any(unrelated), std::nullopt);
    std::string_view same_prefix[] = { "abc", "abcd" };
    EXPECT_EQ(path::common_directory_of_if_any(same_prefix), std::optional<std::string_view>("."));
}

TEST(RelationToDirectory, Cases)
{
    // The directory comes first, the path second. Letter case and a trailing separator do not
    // matter, but the match must end at a component, so "/a/bc" is not in "/a/b".
    EXPECT_EQ(path::relation_to_directory("/A/b/", "/a/B/c"), PathRelation::inside);
    EXPECT_EQ(path::relation_to_directory("/a/b", "/a/bc"), PathRelation::unrelated);
    EXPECT_EQ(path::relation_to_directory("/a/b", "/a/b"), PathRelation::same);
    // The root is the exception: compared with itself it is inside, not same.
    EXPECT_EQ(path::relation_to_directory("/", "/"), PathRelation::inside);
    EXPECT_EQ(path::relation_to_directory("/a/b", "/a"), PathRelation::unrelated);
    EXPECT_EQ(path::relation_to_directory("c:\\x\\", "C:\\X\\y"), PathRelation::inside);

    EXPECT_TRUE(path::is_inside_node_modules("/p/node_modules/pkg/index.js"));
    // A file directly in node_modules belongs to no package folder and does not count; there has
    // to be a folder in between.
    EXPECT_FALSE(path::is_inside_node_modules("/p/node_modules/index.js"));
    EXPECT_FALSE(path::is_inside_node_modules("/p/src/node_modules"));
}

TEST(TemporaryName, FormatCounterAndSpace)
{
    char out[64];
    auto first = FileSystem::temporary_name("js", out, 0);
    ASSERT_TRUE(first.has_value());
    // A dot, 16 hex digits, a dash, 8 counter digits and ".js" make 1 + 16 + 1 + 8 + 3 = 29, so
    // the terminator sits at index 29.
    ASSERT_EQ(first->size(), 29u);
    EXPECT_EQ(out[29], '\0');
    const std::string a(*first);
    EXPECT_EQ(a[0], '.');
    EXPECT_EQ(a[17], '-');
    EXPECT_EQ(a.substr(26), ".js");
    for (char c : a.substr(1, 16))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));

    // The same hash with every bit set pins the time part, so only the counter can tell them apart.
    auto x = FileSystem::temporary_name("js", out, ~0ULL);
    ASSERT_TRUE(x.has_value());
    const std::string b(*x);
    auto y = FileSystem::temporary_name("js", out, ~0ULL);
    ASSERT_TRUE(y.has_value());
    EXPECT_EQ(b.substr(1, 16), "ffffffffffffffff");
    EXPECT_NE(b, std::string(*y));
    // Characters 18 to 25 hold the counter, the one part that changes between two calls here.
    EXPECT_NE(b.substr(18, 8), std::string(*y).substr(18, 8));

    // 29 bytes hold the name but not its terminator, so 30 is the smallest size that works.
    char exact[29];
    auto no_room = FileSystem::temporary_name("js", exact, 0);
    ASSERT_FALSE(no_room.has_value());
    EXPECT_EQ(no_room.error(), AnyError::NoSpaceLeft);
    char room[30];
    EXPECT_TRUE(FileSystem::temporary_name("js", room, 0).has_value());
}

TEST(PathName, Init)
{
    // Only '/' separates, so "c:\x\y.js" is one name with no dir. The extension starts at the last
    // dot, giving "b.tar" and ".gz", and a name like ".env" is all extension with an empty base.
    // filename keeps a trailing slash that base drops: "a/b/" gives "b/" and "b".
    struct Case {
        std::string_view path, dir, base, ext, filename;
    } cases[] = {
        { "/a/b.txt", "/a", "b", ".txt", "b.txt" },
        { "/a", "", "a", "", "/a" },
        { "a/b/", "a", "b", "", "b/" },
        { ".env", "", "", ".env", ".env" },
        { "c:/x/y.js", "c:/x", "y", ".js", "y.js" },
        { "c:\\x\\y.js", "", "c:\\x\\y", ".js", "c:\\x\\y.js" },
        { "a/b.tar.gz", "a", "b.tar", ".gz", "b.tar.gz" },
        { "", "", "", "", "" },
        { "ab/", "", "ab", "", "ab/" },
    };
    for (const auto& c : cases) {
        PathName name = PathName::init(c.path);
        EXPECT_EQ(name.dir, c.dir) << c.path;
        EXPECT_EQ(name.base, c.base) << c.path;
        EXPECT_EQ(name.ext, c.ext) << c.path;
        EXPECT_EQ(name.filename, c.filename) << c.path;
    }
    // A file called index takes the name of its folder, unless it has no folder, as in the next
    // line.
    EXPECT_EQ(PathName::non_index_base(PathName::init("src/button/index")), "button");
    EXPECT_EQ(PathName::non_index_base(PathName::init("index")), "index");
    EXPECT_EQ(PathName::non_index_base(PathName::init("src/main.ts")), "main");
}

TEST(PathName, Components)
{
    EXPECT_EQ(path_dirname("a/b/"), "a");
    EXPECT_EQ(path_dirname("/"), "/");
    EXPECT_EQ(path_dirname("//"), "/");
    EXPECT_EQ(path_dirname("a"), "");
    EXPECT_EQ(path_dirname("a//b"), "a/");
    EXPECT_EQ(path_dirname("/a"), "/");

    EXPECT_EQ(path::basename("a/b//"), "b");
    EXPECT_EQ(path::basename("///"), "/");
    EXPECT_EQ(path::basename("a\\b"), "b");
    EXPECT_EQ(path::basename(""), "");
    EXPECT_EQ(path::basename_posix("a/b//"), "b");
    EXPECT_EQ(path::basename_posix("///"), "");
    EXPECT_EQ(path::basename_posix("a\\b"), "a\\b");

    EXPECT_EQ(path::extension("a/b.tar.gz"), ".gz");
    EXPECT_EQ(path::extension("a.b/"), ".b");
    // A leading dot does not start an extension here, unlike in PathName::init, where ".env" is
    // all extension.
    EXPECT_EQ(path::extension("a/.bashrc"), "");
    EXPECT_EQ(path::extension("a.."), ".");
    EXPECT_EQ(path::extension("noext"), "");

    // A lone separator is the root and must not be trimmed away; trimming from the front has no
    // such exception.
    EXPECT_EQ(path::trim_trailing_separators("/"), "/");
    EXPECT_EQ(path::trim_trailing_separators("\\"), "\\");
    EXPECT_EQ(path::trim_trailing_separators("a//"), "a");
    EXPECT_EQ(path::trim_trailing_separators("a/\\"), "a");
    EXPECT_EQ(path::trim_leading_separators("//a/"), "a/");
    EXPECT_EQ(path::trim_leading_separators("///"), "");

    EXPECT_EQ(path::to_directory_path("a//b\\"), "a/b/");
    EXPECT_EQ(path::to_directory_path("/"), "/");
    EXPECT_EQ(path::to_directory_path("//x//y"), "/x/y/");
    EXPECT_EQ(path::to_directory_path("a\\b"), "a\\b/");
    EXPECT_EQ(path::to_directory_path("x").c_str()[2], '\0');

    // Separators at a joint merge into one, the empty part adds none, and the one ending the last
    // part is kept.
    std::string_view parts[] = { "a/", "/b", "c", "", "d/" };
    EXPECT_EQ(path::join_with_single_separators(parts), "a/b/c/d/");

    // The root includes its separator when there is one: "C:\" for an absolute path, but "c:" for
    // one relative to the drive. A network root covers server and share. The four bytes of "\\ab"
    // are too short for a server, so just the first separator counts, while the five of "\\srv"
    // are taken whole.
    struct Root {
        std::string_view path, root;
    } roots[] = {
        { "", "" },
        { "/", "/" },
        { "a", "" },
        { "C:", "C:" },
        { "C:\\x", "C:\\" },
        { "c:x", "c:" },
        { "\\\\.\\pipe", "\\\\.\\" },
        { "\\\\\\abc", "\\" },
        { "\\\\srv\\share\\x", "\\\\srv\\share\\" },
        { "\\\\srv\\share", "\\\\srv\\share" },
        { "\\\\srv", "\\\\srv" },
        { "\\\\ab", "\\" },
        { "/usr/bin", "/" },
        { "rel/x", "" },
    };
    for (const auto& r : roots)
        EXPECT_EQ(path::windows_root_prefix(r.path), r.root) << r.path;
}
