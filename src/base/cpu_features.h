#pragma once
// The processor's instruction-set extensions, read on first use. The compiler's own
// __builtin_cpu_supports pulls in a start-up constructor that runs a dozen CPUID instructions in
// every process, each a trap to the hypervisor on a virtual machine, whether or not a vector
// kernel ever runs.

#include <cstdint>

namespace kiv::cpu {

enum Feature : uint32_t {
    sse2 = 1u << 0,
    sse3 = 1u << 1,
    ssse3 = 1u << 2,
    sse41 = 1u << 3,
    sse42 = 1u << 4,
    popcnt = 1u << 5,
    pclmul = 1u << 6,
    aes = 1u << 7,
    // The AVX group counts only when the kernel saves the wider registers (XGETBV).
    avx = 1u << 8,
    avx2 = 1u << 9,
    fma = 1u << 10,
    f16c = 1u << 11,
    bmi = 1u << 12,
    bmi2 = 1u << 13,
    lzcnt = 1u << 14,
    avx512f = 1u << 15,
    // 52-bit integer multiply-add on the AVX-512 registers.
    avx512ifma = 1u << 16,
};

uint32_t read_features();

inline uint32_t features()
{
    // Every thread that races here reads the same bits; bit 31 marks them read.
    static uint32_t cached = 0;
    uint32_t value = __atomic_load_n(&cached, __ATOMIC_RELAXED);
    if (!value) {
        value = read_features() | (1u << 31);
        __atomic_store_n(&cached, value, __ATOMIC_RELAXED);
    }
    return value;
}

inline bool has(uint32_t wanted) { return (features() & wanted) == wanted; }

}  // namespace kiv::cpu
