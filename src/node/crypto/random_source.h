#pragma once
// Random bytes for node:crypto and the global `crypto`: BoringSSL's generator, with a per-thread
// cache so that small requests (UUIDs, randomInt) do not each call into the library. Engine-free.

#include <cstddef>
#include <cstdint>

namespace kiv::random_source {

void fill(uint8_t* bytes, size_t length);
// A version-4 UUID as 36 characters of lower-case text (no terminator).
void uuid_v4(char* text);

}  // namespace kiv::random_source
