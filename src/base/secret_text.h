#pragma once
// Bytes that may be a secret (a password, a stored credential): zeroed before their memory goes.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace kiv {

struct SecretText {
    std::string bytes;
    ~SecretText() { wipe(); }
    void wipe()
    {
        if (!bytes.empty())
            std::memset(bytes.data(), 0, bytes.size());
        bytes.clear();
    }
    std::span<const uint8_t> span() const { return { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() }; }
};

}  // namespace kiv
