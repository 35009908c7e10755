#pragma once
// Large byte arrays native code makes for scripts (TextEncoder's results, Buffers made from
// strings), in kept memory (sys/kept_mappings.h) instead of the engine's large allocations: a
// fresh mapping takes huge pages (the first 10 MB result of a process in about a third of the
// time), and the memory of results the collector frees is reused whatever their sizes, where the
// engine's took fresh pages about every other time.
// Engine-facing (needs engine_pch.h).

#include <cstddef>

#include <JavaScriptCore/JSTypedArrays.h>

namespace kiv::kept_byte_arrays {

// From this many bytes on, a result is made in kept memory. Below it the engine's allocator,
// which reuses freed memory of one size well, is faster: huge pages start at 2 MiB.
inline constexpr size_t minimum = size_t(2) << 20;

// A Uint8Array of `length` uninitialised bytes and structure `structure` (a Uint8Array's or a
// subclass's) over kept memory; null with the engine's out-of-memory error pending when it cannot
// be had.
JSC::JSUint8Array* create(JSC::JSGlobalObject* global, JSC::Structure* structure, size_t length);

// With nothing kept and `collect_after` bytes of results handed out on this thread since the last
// time (with `after_last`, as much as the last result when that is smaller: a loop of one-shot
// decodings asks for its next output while the last is still uncollected), a collection first: fresh pages cost about 1 ms a MiB on this kind of virtual machine
// (the host backs them anew), a collection of a small heap a few ms, and it gives back every
// dropped result but the last (which the calling frame still holds until the call returns). A
// full one, unless the heap's cells are over half what was handed out (then a young one, which
// takes back what died young). create() does this itself; a producer that maps its results
// apart (zlib's decoders) asks before it makes one and notes each one it hands out.
inline constexpr size_t collect_after = size_t(16) << 20;
void collect_if_worthwhile(JSC::VM& vm, bool after_last = false);
void note_handed_out(size_t length);

}  // namespace kiv::kept_byte_arrays
