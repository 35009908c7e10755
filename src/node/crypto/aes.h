#pragma once
// The AES modes of Web Crypto over BoringSSL: CBC with PKCS #7 padding, CTR with a counter of the
// given bit length in the last bits of the block (wrapping within them), GCM with a tag of 4 to 16
// bytes appended to the ciphertext, key wrap (RFC 3394) and CFB with an 8-bit segment. Engine-free.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv::node_crypto::aes {

enum class Mode : uint8_t { cbc = 0, ctr = 1, gcm = 2, kw = 3, cfb8 = 4 };

struct Request {
    Mode mode = Mode::cbc;
    bool encrypt = true;
    std::span<const uint8_t> key;   // 16, 24 or 32 bytes
    std::span<const uint8_t> iv;    // CBC, CFB-8: 16 bytes; CTR: the counter block; GCM: any length
    std::span<const uint8_t> data;
    std::span<const uint8_t> additional_data;  // GCM
    unsigned tag_length = 16;       // GCM, bytes
    unsigned counter_bits = 64;     // CTR
};

// The output, or nothing when the library refused (bad padding, a tag that does not match, a
// length key wrap cannot take).
std::optional<std::vector<uint8_t>> run(const Request& request);

}  // namespace kiv::node_crypto::aes
