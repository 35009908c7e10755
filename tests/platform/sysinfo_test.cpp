/*
 * Compares the build id the running program finds in its own memory with the one readelf prints
 * for its file. The first is raw bytes and the second is hex text, so the bytes are turned into
 * hex before the two are compared.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace kiv::plat {
namespace {

// The id read from the loaded program's notes is the one the linker wrote into the file.
TEST(ExecutableBuildId, IsTheLinkersIdOfTheRunningProgram)
{
    std::optional<std::string_view> program = executable_path();
    ASSERT_TRUE(program);
    std::string command = "readelf -n '" + std::string(*program) + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        listing.append(chunk, n);
    ::pclose(pipe);
    size_t at = listing.find("Build ID: ");
    if (at == std::string::npos)
        GTEST_SKIP() << "readelf is missing or the test program has no build id";
    // "Build ID: " is 10 characters long. With at = 5 and the newline at 55, the id starts at 15
    // and is 55 - 5 - 10 = 40 characters long.
    std::string expected = listing.substr(at + 10, listing.find('\n', at) - at - 10);

    std::string_view id = executable_build_id();
    std::string hex;
    for (unsigned char byte : id) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    EXPECT_EQ(hex, expected);
    // A second call must return a view of the same storage, not a new copy.
    EXPECT_EQ(executable_build_id().data(), id.data());
}

}  // namespace
}  // namespace kiv::plat
