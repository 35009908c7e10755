// The compiled code of a cache file is read at any offset: mapped where the offset is a multiple of
// the page size, read into pages of its own elsewhere.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "module/mapped_code.h"

namespace kiv::module_loader {
namespace {

TEST(MappedCode, ReadsTheBytesAtAnyOffset)
{
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    std::string contents;
    for (uint64_t i = 0; i < 3 * page + 123; ++i)
        contents.push_back(char('a' + i % 26));
    char path[] = "/tmp/mapped_code_testXXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), ssize_t(contents.size()));

    struct Case {
        const char* name;
        uint64_t offset;
        uint64_t length;
        bool found;
    } cases[] = {
        {"start of the file", 0, 100, true},
        {"a page in", page, page + 123, true},
        {"offset off a page (4 KB alignment on bigger pages)", 4096 % page ? 4096 : 100, 200, true},
        {"odd offset, up to the end", 7, 3 * page + 116, true},
        // Callers check the length against the file's size before mapping; a read checks it itself.
        {"read past the end", 3 * page + 1, page, false},
        {"empty", 5, 0, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<MappedCode> code = MappedCode::map(fd, c.offset, c.length);
        ASSERT_EQ(code != nullptr, c.found) << c.name;
        if (!code)
            continue;
        std::span<const uint8_t> bytes = code->bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), contents.substr(c.offset, c.length)) << c.name;
        // The engine takes the pages over and unmaps them itself.
        std::span<uint8_t> taken = code->release();
        EXPECT_EQ(taken.size(), c.length) << c.name;
        EXPECT_TRUE(code->bytes().empty()) << c.name;
        EXPECT_EQ(::munmap(taken.data(), taken.size()), 0) << c.name;
    }
    ::close(fd);
    ::unlink(path);
}

TEST(MappedCode, AFileThatCannotBeReadGivesNoCode)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    EXPECT_EQ(MappedCode::map(ends[0], 0, 64), nullptr);
    ::close(ends[0]);
}

} // namespace
} // namespace kiv::module_loader
