/*
 * Compares the text helpers of the CPU profile summary with tables of expected output.
 */
#include <gtest/gtest.h>

#include <string>

#include "vm/services/cpu_profiler.h"

namespace kiv {
namespace {

TEST(CpuProfileSummary, TimesArePrintedTruncated)
{
    // Truncation shows at the edges: 61'999'999 gives 61.99s, not 62.00s, and 999'999 stays
    // 999.9ms.
    const std::pair<double, const char*> cases[] = {
        { 1'234'567, "1.23s" }, { 1'050'000, "1.05s" }, { 1'000'000, "1.00s" }, { 61'999'999, "61.99s" },
        { 1000, "1.0ms" }, { 12'345, "12.3ms" }, { 999'999, "999.9ms" },
        { 999.9, "999us" }, { 0, "0us" },
    };
    for (auto [micros, text] : cases)
        EXPECT_EQ(CPUProfiler::format_time(micros), text) << micros;
}

TEST(CpuProfileSummary, SharesAreTruncatedAndCapped)
{
    EXPECT_EQ(CPUProfiler::format_percent(1, 3), "33.3%");
    EXPECT_EQ(CPUProfiler::format_percent(2, 3), "66.6%");
    // A part larger than the total is capped, and a total of zero gives 0.0% instead of a division
    // by zero.
    EXPECT_EQ(CPUProfiler::format_percent(5, 3), "100.0%");
    EXPECT_EQ(CPUProfiler::format_percent(3, 3), "100.0%");
    EXPECT_EQ(CPUProfiler::format_percent(0, 7), "0.0%");
    EXPECT_EQ(CPUProfiler::format_percent(1, 0), "0.0%");
}

TEST(CpuProfileSummary, CodeSpansSurviveBarsAndBackticks)
{
    // The fence is one backtick longer than the longest run inside, a leading backtick needs
    // padding spaces, and bars are escaped for table cells.
    const std::pair<const char*, const char*> cases[] = {
        { "fib", "`fib`" },
        { "", "``" },
        { "a|b", "`a\\|b`" },
        { "a`b", "``a`b``" },
        { "`x", "`` `x ``" },
        { "a``b|c", "```a``b\\|c```" },
    };
    for (auto [text, span] : cases)
        EXPECT_EQ(CPUProfiler::markdown_code(text), span) << text;
}

}  // namespace
}  // namespace kiv
