#pragma once
// `--zero-fill-buffers`: Buffer.allocUnsafe, allocUnsafeSlow and SlowBuffer clear their bytes.
// Set once by the command line before the first script runs. Engine-free.

#include <atomic>

namespace kiv::buffer {

inline std::atomic<bool> zero_fill_allocations { false };

}  // namespace kiv::buffer
