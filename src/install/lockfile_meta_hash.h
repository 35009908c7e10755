#pragma once
// The lockfile's meta hash: SHA-512/256 of a canonical text listing every installed package
// (name@resolution, sorted) and the lifecycle scripts the lockfile records. It decides whether a
// lockfile must be saved again and is printed, in its text form, in the yarn.lock header.

#include <array>
#include <cstdint>
#include <string>

#include "install/lockfile.h"

namespace kiv::install {

using MetaHash = std::array<uint8_t, 32>;

// The digest over packages 1 to `package_count` - 1 (the root never counts); 32 zero bytes when
// there are none. The hashed text is written to `printed` when one is given.
MetaHash generate_meta_hash(const Lockfile& lockfile, size_t package_count, std::string* printed = nullptr);

// Computes the digest, stores it as the lockfile's and says whether it differs from the one before.
bool has_meta_hash_changed(Lockfile& lockfile, size_t package_count, std::string* printed = nullptr);

// Four groups of 16 hexadecimal digits joined by '-': upper case, lower, upper, lower.
std::string meta_hash_text(const MetaHash& hash);

} // namespace kiv::install
