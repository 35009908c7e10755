#pragma once
// The vector targets the string kernels are compiled for; included before any highway header by every
// translation unit that compiles kernels, so all of them build and dispatch over the same set.
// AVX2 and SSE4 cover the x86-64 processors we ship to; the scalar target is the baseline fallback
// that every processor runs (highway 1.0 has no SSE2 target), so the scalar target is compiled too.
// AVX-512 is left out: the kernels are load-bound at 32 bytes per step.
//
// Highway is used for its headers only: its own dispatch lives in libhwy.so, whose load-time
// initialiser alone costs milliseconds on every process start. The kernels dispatch through the
// tables below instead, indexed by a slot chosen once from the processor's features.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL | HWY_SSSE3)
#endif

#include <atomic>
#include <cstdint>

namespace kiv::simd_kernels::dispatch {

// Table slots in rising order of preference; slot 0 means "not chosen yet".
enum Slot : uint8_t { unchosen_slot = 0, fallback_slot = 1, sse4_slot = 2, avx2_slot = 3, slot_count = 4 };

extern std::atomic<uint8_t> chosen_slot;
// Detects the processor (and any target restriction of a test), records the slot and returns it.
// Racing first calls all compute and store the same slot.
uint8_t choose_slot();

inline uint8_t slot()
{
    const uint8_t s = chosen_slot.load(std::memory_order_relaxed);
    return s != unchosen_slot ? s : choose_slot();
}

} // namespace kiv::simd_kernels::dispatch

// In the HWY_ONCE part: one constant table of the kernel's per-target versions (no initialiser runs),
// then calls through the chosen slot. Slots of targets not compiled hold null and are never chosen.
#define KIV_SIMD_EXPORT(FUNC)                                                                        \
    static decltype(&HWY_STATIC_DISPATCH(FUNC)) const                                                \
        kiv_simd_table_##FUNC[::kiv::simd_kernels::dispatch::slot_count] = {                         \
            nullptr, HWY_CHOOSE_FALLBACK(FUNC), HWY_CHOOSE_SSE4(FUNC), HWY_CHOOSE_AVX2(FUNC)}
#define KIV_SIMD_DISPATCH(FUNC) (*kiv_simd_table_##FUNC[::kiv::simd_kernels::dispatch::slot()])
