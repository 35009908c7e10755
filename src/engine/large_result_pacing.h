#pragma once
// Young collections paced by the large results native code makes for scripts (Buffers, strings of
// a few hundred KB to 2 MB), so that a loop of short-lived ones writes each into memory the last
// ones freed while it is still in the processor's caches.
// Engine-facing (needs engine_pch.h).

#include <cstddef>

namespace JSC {
class VM;
}

namespace kiv::large_result_pacing {

// From this many bytes on a result counts: smaller ones are reused from the caches anyway.
inline constexpr size_t minimum = size_t(256) << 10;

void note_slow(JSC::VM& vm, size_t bytes);

// A result of `bytes` was just made on this thread.
inline void note(JSC::VM& vm, size_t bytes)
{
    if (bytes >= minimum) [[unlikely]]
        note_slow(vm, bytes);
}

}  // namespace kiv::large_result_pacing
