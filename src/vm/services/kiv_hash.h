#pragma once
// `Kiv.hash`: a function that hashes its argument with wyhash, carrying one function per algorithm
// (wyhash, adler32, crc32, cityHash32, cityHash64, xxHash32, xxHash64, xxHash3, murmur32v2,
// murmur32v3, murmur64v2, rapidhash), each `(data, seed)`.

namespace kiv::kiv_hash {

// Registers the lazy `Kiv.hash` member; once, at start-up, before the namespace is registered.
void register_namespace_member();

}  // namespace kiv::kiv_hash
