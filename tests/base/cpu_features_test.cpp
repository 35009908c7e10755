/*
 * Compares the feature bits the program reads from the processor with the compiler's built-in
 * query on the same machine. The expected values therefore depend on where the test runs, and a
 * feature that is absent is checked as strictly as one that is present.
 */
#include <gtest/gtest.h>

#include "base/cpu_features.h"

namespace kiv::cpu {
namespace {

// The compiler's own reading of the processor is the reference (the product no longer links it).
TEST(CpuFeatures, AgreeWithTheCompilersReading)
{
    // Fills the feature table that the __builtin_cpu_supports calls below read from.
    __builtin_cpu_init();
    struct Row {
        Feature feature;
        // The built-in reports a present feature as some nonzero int, so the rows compare it with
        // 0 to get a bool.
        bool reference;
        const char* name;
    } rows[] = {
        {sse2, __builtin_cpu_supports("sse2") != 0, "sse2"},
        {sse3, __builtin_cpu_supports("sse3") != 0, "sse3"},
        {ssse3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
        {sse41, __builtin_cpu_supports("sse4.1") != 0, "sse4.1"},
        {sse42, __builtin_cpu_supports("sse4.2") != 0, "sse4.2"},
        {popcnt, __builtin_cpu_supports("popcnt") != 0, "popcnt"},
        {pclmul, __builtin_cpu_supports("pclmul") != 0, "pclmul"},
        {aes, __builtin_cpu_supports("aes") != 0, "aes"},
        {avx, __builtin_cpu_supports("avx") != 0, "avx"},
        {avx2, __builtin_cpu_supports("avx2") != 0, "avx2"},
        {fma, __builtin_cpu_supports("fma") != 0, "fma"},
        {f16c, __builtin_cpu_supports("f16c") != 0, "f16c"},
        {bmi, __builtin_cpu_supports("bmi") != 0, "bmi"},
        {bmi2, __builtin_cpu_supports("bmi2") != 0, "bmi2"},
        {lzcnt, __builtin_cpu_supports("lzcnt") != 0, "lzcnt"},
        {avx512f, __builtin_cpu_supports("avx512f") != 0, "avx512f"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(has(row.feature), row.reference) << row.name;
    // Read once: the same bits every time.
    EXPECT_EQ(features(), features());
    // Asking for no feature must succeed on whatever processor runs this.
    EXPECT_TRUE(has(0));
}

}  // namespace
}  // namespace kiv::cpu
