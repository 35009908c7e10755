/*
 * Checks that running out of memory ends the process with a message and SIGTRAP instead of
 * returning to the caller. Each child prints a marker after the failing call, and the parent
 * requires that marker to be absent.
 */
#include "base/allocator.h"
#include "base/panic.h"
#include "child_process.h"
#include "startup/crash_handler.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace kiv {
namespace {

TEST(OutOfMemory, EndsInACrashReportWithNothingFromTheCaller)
{
    auto result = testing::run_in_child([] {
        setenv("KIV_ENABLE_CRASH_REPORTING", "0", 1);
        unsetenv("KIV_CRASH_REPORT_URL");
        crash_handler::disable_core_dumps();
        crash_handler::init();
        Output::init(1, 2);
        Output::stderr_colors = false;
        // An allocation without an error path that fails.
        void* memory = default_allocator().alloc(SIZE_MAX / 2);
        // SIZE_MAX / 2 is 2^63 - 1 bytes on a 64-bit system, which no address space can hold, so
        // the null branch is taken.
        if (!memory)
            out_of_memory();
        Output::write_str(false, "caller went on\n");
        Output::flush();
    });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_NE(result.out.find("oh no: Kiv has run out of memory."), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("caller went on"), std::string::npos);
}

TEST(OutOfMemory, ZlibAllocationFailureIsUnreachable)
{
    auto result = testing::run_in_child([] {
        setenv("KIV_ENABLE_CRASH_REPORTING", "0", 1);
        unsetenv("KIV_CRASH_REPORT_URL");
        crash_handler::disable_core_dumps();
        crash_handler::init();
        Output::init(1, 2);
        Output::stderr_colors = false;
        // mimalloc refuses requests beyond its own maximum object size (a 32-bit product cannot
        // reach that), so the failure is forced with a soft address-space limit.
        struct rlimit limit { 64 << 20, 64 << 20 };
        // The limit is 64 << 20 = 67108864 bytes, while the request is 0x10000 * 0xFFFF =
        // 4294901760. It is set after the handler and output are ready, because it also restricts
        // every later mapping in this child. Mappings that already exist stay valid.
        setrlimit(RLIMIT_AS, &limit);
        // The result is ignored on purpose: a null return would let the marker below be printed
        // and fail the test.
        zlib_alloc(nullptr, 0x10000, 0xFFFF);
        Output::write_str(false, "caller went on\n");
        Output::flush();
    });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP)) << result.out;
    EXPECT_NE(result.out.find("panic: internal error: entered unreachable code"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("caller went on"), std::string::npos);
}

}
}
