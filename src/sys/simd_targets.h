#pragma once
// The vector targets the string kernels are compiled for; included before any highway header by every
// translation unit that compiles kernels, so all of them build and dispatch over the same set.
// AVX2 and SSE4 cover the x86-64 processors we ship to; the scalar target is the baseline fallback
// that every processor runs (highway 1.0 has no SSE2 target), so the scalar target is compiled too.
// AVX-512 is left out: the kernels are load-bound at 32 bytes per step.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL | HWY_SSSE3)
#endif
