#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "s3/s3_multipart.h"

namespace kiv {
namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

TEST(S3PartPlan, KnownTotalsFitTheLimitAtTheConfiguredSizeOrLarger)
{
    struct Case {
        uint64_t part_size;
        uint64_t total;
        uint32_t max_parts;
        uint64_t expected;
    } cases[] = {
        { 5 * MiB, 6 * GiB, s3_max_parts, 5 * MiB },                 // 1,229 parts
        { 5 * MiB, 10000 * 5 * MiB, s3_max_parts, 5 * MiB },         // exactly the limit
        { 5 * MiB, 10000 * 5 * MiB + 1, s3_max_parts, 5 * MiB + 1 }, // one byte more grows every part
        { 5 * MiB, 100 * GiB, s3_max_parts, 10737419 },              // ceil(100 GiB / 10,000)
        { 64 * MiB, 6 * GiB, s3_max_parts, 64 * MiB },
        { 5 * MiB, 100 * MiB, 10, 10 * MiB },                        // a small limit works alike
        { 5 * MiB, 100 * MiB + 1, 10, 10 * MiB + 1 },
        { 5 * MiB, 0, s3_max_parts, 5 * MiB },
        { 5 * MiB, 10000 * s3_max_part_size + 1, s3_max_parts, s3_max_part_size },
    };
    for (const Case& c : cases) {
        S3PartPlan plan { c.part_size, c.total, c.max_parts };
        uint64_t size = S3PartPlan__partSize(plan, 1);
        EXPECT_EQ(size, c.expected) << c.total;
        EXPECT_EQ(S3PartPlan__partSize(plan, c.max_parts), size) << "every part but the last is one size";
        EXPECT_EQ(S3PartPlan__partSize(plan, c.max_parts + 1), 0u);
        bool fits = c.total <= uint64_t(c.max_parts) * s3_max_part_size;
        EXPECT_EQ(S3PartPlan__fits(plan, c.total), fits) << c.total;
        if (fits)
            EXPECT_LE((c.total + size - 1) / size, c.max_parts) << c.total;
    }
}

TEST(S3PartPlan, UnknownTotalsGrowEachTenthSoTheLimitCarriesNearlyFiveTebibytes)
{
    S3PartPlan plan { 5 * MiB, std::nullopt, s3_max_parts };
    struct Case {
        uint32_t number;
        uint64_t expected;
    } cases[] = {
        { 0, 0 }, { 1, 5 * MiB }, { 1000, 5 * MiB }, { 1001, 10 * MiB }, { 2001, 20 * MiB },
        { 9001, 2560 * MiB }, { 10000, 2560 * MiB }, { 10001, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3PartPlan__partSize(plan, c.number), c.expected) << c.number;

    uint64_t carried = 0;
    for (uint32_t number = 1; number <= s3_max_parts; number++) {
        uint64_t size = S3PartPlan__partSize(plan, number);
        ASSERT_GE(size, 5 * MiB);
        ASSERT_LE(size, s3_max_part_size);
        carried += size;
    }
    EXPECT_GT(carried, 4800 * GiB);

    // A large configured size stops at the largest part the service takes.
    S3PartPlan large { 4 * GiB, std::nullopt, s3_max_parts };
    EXPECT_EQ(S3PartPlan__partSize(large, 1), 4 * GiB);
    EXPECT_EQ(S3PartPlan__partSize(large, 1001), s3_max_part_size);
    EXPECT_EQ(S3PartPlan__partSize(large, 10000), s3_max_part_size);

    // With a limit of 20 parts the size doubles every 2.
    S3PartPlan small { 5 * MiB, std::nullopt, 20 };
    EXPECT_EQ(S3PartPlan__partSize(small, 2), 5 * MiB);
    EXPECT_EQ(S3PartPlan__partSize(small, 3), 10 * MiB);
    EXPECT_EQ(S3PartPlan__partSize(small, 20), 5 * MiB << 9);
    EXPECT_EQ(S3PartPlan__partSize(small, 21), 0u);
}

}  // namespace
}  // namespace kiv
