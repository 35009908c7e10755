/*
 * Writes small files into a temporary tree and checks what FileReads reports for them: contents,
 * descriptors, error names, temporary names and stamps. A read takes a path plus optional
 * directory and reusable descriptors, with fd_none standing for "not given". The descriptor a read
 * hands back is then carried into a second read and closed through the result itself. Failures
 * arrive as error values, compared by name or code.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "resolver/file_reads.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

TEST(FileReads, ByteOrderMarksAndSizes)
{
    TempTree tree;
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // A little-endian UTF-16 mark causes conversion to UTF-8: AC 20 is read low byte first as
    // U+20AC, which becomes the three bytes E2 82 AC. A big-endian mark (FE FF) converts nothing
    // and stays in the contents. The explicit length 6 is needed because a bare literal would end
    // at the zero after 'h'.
    const Case cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFhello", "hello"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFF\xFE\xAC\x20", 4), "\xE2\x82\xAC"}, // the euro sign
        {std::string("\xFE\xFFhi", 4), std::string("\xFE\xFFhi", 4)},
        {std::string(16382, 'a'), std::string(16382, 'a')},
        {std::string(16383, 'b'), std::string(16383, 'b')},
        {std::string(100000, 'c'), std::string(100000, 'c')},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = "f" + std::to_string(i);
        tree.touch(name, "");
        std::FILE* file = std::fopen(tree.path(name).c_str(), "wb");
        std::fwrite(cases[i].bytes.data(), 1, cases[i].bytes.size(), file);
        std::fclose(file);
        auto read = FileReads::read_file_with_fd(tree.path(name), fd_none, false, fd_none);
        ASSERT_TRUE(read.has_value()) << i;
        EXPECT_EQ(read->contents, cases[i].expected) << i;
        EXPECT_EQ(read->fd, fd_none);
    }
}

TEST(FileReads, DirectoryRelativeKeptAndReusedDescriptors)
{
    TempTree tree;
    tree.touch("a.json", "{}");
    const int dir = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY);
    auto relative = FileReads::read_file_with_fd(tree.path("a.json"), dir, false, fd_none, true);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->contents, "{}");
    // Passing true as the last argument hands the open descriptor to the caller, who then has to
    // close it.
    ASSERT_NE(relative->fd, fd_none);
    // A kept descriptor is read again from its start.
    auto again = FileReads::read_file_with_fd(tree.path("a.json"), fd_none, true, relative->fd);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->contents, "{}");
    // Success here also shows that the second read left the borrowed descriptor open.
    EXPECT_TRUE(relative->close_fd().has_value());
    EXPECT_EQ(relative->fd, fd_none);
    ::close(dir);

    auto missing = FileReads::read_file_with_fd(tree.path("none"), fd_none, false, fd_none);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(AnyError::name(missing.error()), "ENOENT");
    auto directory = FileReads::read_file_with_fd(tree.path(), fd_none, false, fd_none);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(AnyError::name(directory.error()), "EISDIR");
}

TEST(FileReads, TemporaryNamesAndDirectory)
{
    char a[64], b[64];
    auto first = FileReads::temp_file_name("x.tgz", a, 0);
    // The same name and number are passed twice, so the difference must come from something other
    // than the arguments.
    auto second = FileReads::temp_file_name("x.tgz", b, 0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->starts_with("."));
    EXPECT_TRUE(first->ends_with(".x.tgz"));
    EXPECT_EQ(a[first->size()], '\0');
    // The ending ".x.tgz" and the terminator need 7 of these 8 bytes, which leaves a single byte
    // for the varying part.
    char tiny[8];
    EXPECT_EQ(FileReads::temp_file_name("x.tgz", tiny, 0).error(), AnyError::NoSpaceLeft);
    const std::string_view dir = FileReads::tmpdir_path();
    EXPECT_FALSE(dir.empty());
    // The root "/" is the one path allowed to end in a slash.
    EXPECT_TRUE(dir.size() == 1 || !dir.ends_with('/'));
}

TEST(FileReads, StampOfAnOpenFile)
{
    TempTree tree;
    tree.touch("s", "12345");
    const int fd = ::open(tree.path("s").c_str(), O_RDONLY);
    auto stamp = FileReads::stat_stamp(fd);
    ::close(fd);
    if (!stamp) // a modification time ahead of the clock within the same second is unusable
        EXPECT_EQ(AnyError::name(stamp.error()), "Unusable");
    else
        EXPECT_EQ(stamp->size, 5);
}

} // namespace
} // namespace kiv::resolver
