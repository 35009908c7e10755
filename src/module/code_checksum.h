#pragma once
// The checksum of the engine's compiled code in a transpiler cache file. The engine decodes that code
// without bounds checks, so every byte of it is checked before the engine sees it, on every warm
// load; the code is most of an entry's bytes. The checksum reads eight 8-byte lanes per step (in
// vector registers where the processor has them), which a content hash that consumes one word after
// another cannot, and every lane keeps its words' sum as well as their mixed products, so no byte
// goes unseen. It guards against damage, not against a writer of the cache directory (who could
// write any code and its checksum).
//
// Engine-free.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv::module_loader {

// The checksum of `bytes`: the same value on every processor.
uint64_t code_checksum(std::span<const uint8_t> bytes);

// The same value computed one lane at a time, without vector instructions (the reference the vector
// forms are tested against).
uint64_t code_checksum_portable(std::span<const uint8_t> bytes);

// Each vector form this build has and the processor runs, for tests.
using CodeChecksumForm = uint64_t (*)(std::span<const uint8_t> bytes);
std::span<const CodeChecksumForm> code_checksum_vector_forms();

} // namespace kiv::module_loader
