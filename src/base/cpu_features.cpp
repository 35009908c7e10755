/*
 * Asks CPUID which instruction sets the processor has and packs them into one bit mask, leaving
 * out the AVX group unless the operating system has enabled the registers it needs; other
 * architectures report 0.
 */
#include "base/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kiv::cpu {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Executes XGETBV, which faults unless OSXSAVE is set, so that bit must be tested first.
uint64_t enabled_register_state()
{
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

}  // namespace

uint32_t read_features()
{
    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint32_t bits = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    if (d & bit_SSE2)
        bits |= sse2;
    if (c & bit_SSE3)
        bits |= sse3;
    if (c & bit_SSSE3)
        bits |= ssse3;
    if (c & bit_SSE4_1)
        bits |= sse41;
    if (c & bit_SSE4_2)
        bits |= sse42;
    if (c & bit_POPCNT)
        bits |= popcnt;
    if (c & bit_PCLMUL)
        bits |= pclmul;
    if (c & bit_AES)
        bits |= aes;
    const bool os_saves_state = (c & bit_OSXSAVE) != 0;
    const uint64_t state = os_saves_state ? enabled_register_state() : 0;
    // XMM and YMM state; AVX-512 adds the opmask and both ZMM halves.
    const bool ymm = (state & 0x6) == 0x6;
    // A state of 0x7 passes the YMM test but not this one: 0x7 & 0xe6 is 0x6, with the three
    // AVX-512 bits clear.
    const bool zmm = (state & 0xe6) == 0xe6;
    if (ymm) {
        if (c & bit_AVX)
            bits |= avx;
        if (c & bit_FMA)
            bits |= fma;
        if (c & bit_F16C)
            bits |= f16c;
    }
    uint32_t max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf >= 7) {
        // Overwrites c and d, so the leaf 1 tests must come before it.
        __cpuid_count(7, 0, a, b, c, d);
        // BMI works on general registers and needs no saved vector state.
        if (b & bit_BMI)
            bits |= bmi;
        if (b & bit_BMI2)
            bits |= bmi2;
        if (ymm && (b & bit_AVX2))
            bits |= avx2;
        if (zmm && (b & bit_AVX512F))
            bits |= avx512f;
        if (zmm && (b & bit_AVX512F) && (b & bit_AVX512IFMA))
            bits |= avx512ifma;
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT))
        bits |= lzcnt;
    return bits;
}

#else

uint32_t read_features() { return 0; }

#endif

}  // namespace kiv::cpu
