// Descriptions of failed system calls and the line that reports one.
#include <gtest/gtest.h>

#include <cerrno>

#include "install/error_description.h"

namespace kiv::install {
namespace {

TEST(ErrorDescription, ByName)
{
    EXPECT_EQ(errno_description("ENOENT"), "No such file or directory");
    EXPECT_EQ(errno_description("EAGAIN"), "non-blocking and interrupt i/o. Resource temporarily unavailable");
    EXPECT_EQ(errno_description("ENOTSUP"), errno_description("EOPNOTSUPP"));
    EXPECT_EQ(errno_description("EQFULL"), "Interface output queue is full");
    EXPECT_EQ(errno_description("E2BIG"), "Argument list too long");
    for (const char* unknown : {"enoent", "ENOENT ", "", "EWHATEVER"})
        EXPECT_FALSE(errno_description(unknown)) << '"' << unknown << '"';
}

TEST(ErrorDescription, Line)
{
    EXPECT_EQ(system_error_line(ENOENT, "open", "package.json", false),
        "ENOENT: No such file or directory: package.json (open)");
    EXPECT_EQ(system_error_line(EACCES, "", "/root/x", false), "EACCES: Permission denied: /root/x (unknown)");
    EXPECT_EQ(system_error_line(0, "read", "x", false), "UNKNOWN: x (read)");
    EXPECT_EQ(system_error_line(ENOENT, "open", "p", true),
        "\x1b[31mENOENT\x1b[0m\x1b[2m:\x1b[0m No such file or directory: p \x1b[2m(open)\x1b[0m");
}

} // namespace
} // namespace kiv::install
