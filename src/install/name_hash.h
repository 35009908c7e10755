#pragma once
// The name hash of the lockfile: every package, dependency, workspace, trusted and patched name is
// keyed by the earlier five-constant wyhash with seed 0. The values are stored in lockfiles, so
// this is a file format; `WyhashStream` gives the same value for bytes that arrive in pieces.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/wyhash.h"

namespace kiv::install {

inline uint64_t package_name_hash(std::string_view name) { return Wyhash::hash(name); }

// The trusted-dependency set keeps the low half of the name hash.
inline uint32_t truncated_name_hash(std::string_view name) { return static_cast<uint32_t>(package_name_hash(name)); }

class WyhashStream {
public:
    explicit WyhashStream(uint64_t seed = 0) : m_seed(seed) {}

    void update(std::string_view bytes);
    uint64_t final() const;

private:
    unsigned char m_block[32] = {};
    uint64_t m_seed;
    uint64_t m_msg_len = 0;
    uint64_t m_buf_len = 0;
};

} // namespace kiv::install
