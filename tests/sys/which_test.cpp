// Executable search along a PATH built in a temporary directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/limits.h"
#include "sys/which.h"

using kiv::which;

namespace {

class Which : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-which-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : { "/a", "/b", "/c", "/work", "/work/bin" })
            ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
        make_file("/b/tool", 0755);
        make_file("/c/tool", 0755);
        make_file("/a/plain", 0644);  // not executable
        make_file("/c/plain", 0755);
        make_file("/work/tool", 0755);
        make_file("/work/bin/tool", 0755);
        ASSERT_EQ(mkdir((root_ + "/a/tool").c_str(), 0755), 0);  // a directory is not a command
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void make_file(const std::string& relative, mode_t mode)
    {
        const std::string file = root_ + relative;
        int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
        close(fd);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }

    std::string found(std::string_view search_path, std::string_view directory, std::string_view name)
    {
        auto result = which(buffer_, search_path, directory, name);
        if (!result)
            return "<none>";
        EXPECT_EQ(buffer_[result->size()], '\0');
        return std::string(*result);
    }

    std::string root_;
    std::vector<char> buffer_ = std::vector<char>(kiv::plat::path_max);
};

} // namespace

TEST_F(Which, SearchesThePathInOrder)
{
    const std::string path = "/nonexistent::" + root_ + "/a:" + root_ + "/b:" + root_ + "/c";
    EXPECT_EQ(found(path, "", "tool"), root_ + "/b/tool");      // the directory a/tool is skipped
    EXPECT_EQ(found(path, "", "plain"), root_ + "/c/plain");    // a/plain lacks the execute bit
    EXPECT_EQ(found(path, "", "missing"), "<none>");
    EXPECT_EQ(found("", "", "tool"), "<none>");
    EXPECT_EQ(found(root_ + "/b/", "", "tool"), root_ + "/b//tool");  // pieces are used as they are
    if (access("/bin/ls", X_OK) == 0) {
        EXPECT_EQ(found("/nonexistent::/bin", "", "ls"), "/bin/ls");
    }
}

TEST_F(Which, AbsoluteAndRelativeNames)
{
    EXPECT_EQ(found("", "", root_ + "/c/tool"), root_ + "/c/tool");
    EXPECT_EQ(found("", "", root_ + "/a/plain"), "<none>");
    // With a '/' inside, the name is taken relative to the directory; PATH is not used.
    EXPECT_EQ(found("", root_ + "/work/", "./tool"), root_ + "/work/tool");
    EXPECT_EQ(found("", root_ + "/work//", "bin/tool"), root_ + "/work/bin/tool");
    EXPECT_EQ(found(root_ + "/work", "", "bin/tool"), "<none>");
    EXPECT_EQ(found("", "", ""), "<none>");
}

TEST_F(Which, LengthLimits)
{
    // One byte under the limit is still tried (the candidate lands in the buffer); at the limit, none.
    std::string longest = "/" + std::string(kiv::plat::path_max - 2, 'x');
    EXPECT_EQ(found("", "", longest), "<none>");
    EXPECT_EQ(std::string(buffer_.data(), longest.size()), longest);
    EXPECT_EQ(buffer_[longest.size()], '\0');

    buffer_[0] = 'q';
    std::string too_long = "/" + std::string(kiv::plat::path_max - 1, 'x');
    EXPECT_EQ(found("", "", too_long), "<none>");
    EXPECT_EQ(buffer_[0], 'q');

    // A piece that does not fit is passed over, and the search goes on.
    std::string long_piece(kiv::plat::path_max, 'p');
    EXPECT_EQ(found(long_piece + ":" + root_ + "/c", "", "tool"), root_ + "/c/tool");
}
