#pragma once
// The digests the bundled BoringSSL lacks but node:crypto offers: SHA-3 (224 to 512), SHAKE128 and
// SHAKE256 (extendable output), BLAKE2b-512, BLAKE2s-256, Whirlpool, RIPEMD-160 and SHA-512/224. Plain copyable state records, so a
// hash is copied by assignment. Engine-free.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::own_digest {

enum class Kind : uint8_t { sha3_224, sha3_256, sha3_384, sha3_512, shake128, shake256, blake2b512, blake2s256, whirlpool, ripemd160, sha512_224 };

// Node's names (exact, lower case) and its "RSA-" and upper-case spellings of the SHA-3 family.
std::optional<Kind> from_name(std::string_view name);
// Bytes `final` writes when asked for the natural length (SHAKE: 16 and 32, as node's default).
size_t natural_size(Kind kind);
// The input block length, for HMAC.
size_t block_size(Kind kind);
constexpr bool is_extendable(Kind kind) { return kind == Kind::shake128 || kind == Kind::shake256; }

class Hasher {
public:
    explicit Hasher(Kind kind);
    // Unkeyed BLAKE2b with an output length of 1 to 64 bytes (its parameter block says the length).
    static Hasher blake2b(size_t output_length);
    Kind kind() const { return kind_; }
    void update(const uint8_t* bytes, size_t length);
    // Writes `length` bytes: any length for SHAKE, at most the natural size for the others. The
    // state is spent afterwards.
    void final(uint8_t* out, size_t length);

private:
    void keccak_absorb(const uint8_t* bytes, size_t length);
    void whirlpool_compress();
    void ripemd160_compress();
    void sha512_compress();

    Kind kind_;
    uint32_t position_ = 0;  // bytes in the current block
    uint32_t rate_ = 0;      // Keccak: the sponge's rate in bytes
    union {
        uint64_t keccak[25];
        struct {
            uint64_t h[8];
            uint64_t t[2];
            uint8_t block[128];
        } b2b;
        struct {
            uint32_t h[8];
            uint32_t t[2];
            uint8_t block[64];
        } b2s;
        struct {
            uint64_t h[8];
            uint64_t bytes;  // message length so far
            uint8_t block[64];
        } wp;
        struct {
            uint32_t h[5];
            uint64_t bytes;
            uint8_t block[64];
        } rmd;
        struct {
            uint64_t h[8];
            uint64_t bytes;
            uint8_t block[128];
        } sha;
    } s_;
};

}  // namespace kiv::own_digest
