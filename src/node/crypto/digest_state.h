#pragma once
// One streaming digest or MAC of node:crypto: a BoringSSL digest or HMAC context, or one of the
// runtime's own hashers (own_digests.h) with an HMAC built over it. Engine-free.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "node/crypto/boring.h"
#include "node/crypto/own_digests.h"

namespace kiv::node_crypto {

// The digest a name selects: BoringSSL's or the runtime's own.
struct DigestChoice {
    const EVP_MD* evp = nullptr;
    std::optional<own_digest::Kind> own;

    static DigestChoice by_name(std::string_view name);
    bool found() const { return evp || own; }
    size_t size() const;
    size_t block_size() const;
    bool extendable() const { return own && own_digest::is_extendable(*own); }
};

// HMAC over one of the runtime's own hashers (RFC 2104); copyable.
class OwnHmac {
public:
    OwnHmac(own_digest::Kind kind, const uint8_t* key, size_t key_length);
    void update(const uint8_t* bytes, size_t length) { inner_.update(bytes, length); }
    // Writes the natural size of the digest.
    void final(uint8_t* out);

private:
    own_digest::Hasher inner_;
    own_digest::Hasher outer_;
};

// Held by value inside a Hash or Hmac handle and kept small: the running context lives in the
// library's (or our) heap blocks, which `native_bytes` reports to the collector, and is released as
// soon as the digest is made; only the result stays.
class DigestState {
public:
    enum class Kind : uint8_t { none, digest, own_digest, hmac, own_hmac };

    DigestState() = default;
    ~DigestState();
    DigestState(const DigestState&) = delete;
    DigestState& operator=(const DigestState&) = delete;

    // Each start works on a state of kind none; false when the library could not make or
    // initialise the context.
    bool start_hash(const DigestChoice& choice, uint32_t output_length);
    bool start_hmac(const DigestChoice& choice, const uint8_t* key, size_t key_length);
    // An independent copy of a hash's running state (not of its finished digest).
    bool start_copy(const DigestState& from, uint32_t output_length);

    // A started state on the heap, or null.
    static std::unique_ptr<DigestState> for_hmac(const DigestChoice& choice, const uint8_t* key, size_t key_length);

    Kind kind() const { return kind_; }
    bool is_hmac() const { return kind_ == Kind::hmac || kind_ == Kind::own_hmac; }
    void update(const uint8_t* bytes, size_t length);
    // The digest, computed on the first call and kept (so `digest(x, false)` can be read again);
    // false when the library failed. The running context is released either way.
    bool finish(std::span<const uint8_t>& digest);

    // Bytes held outside the object (the running context, a long result); an estimate for the
    // library's contexts, whose sizes it does not publish.
    size_t native_bytes() const;

    bool finalized = false;
    uint32_t output_length = 0;

private:
    uint8_t* digest_space(size_t length);
    void release_context();

    Kind kind_ = Kind::none;
    bool digested_ = false;
    bool has_context_ = false;
    uint32_t digest_length_ = 0;
    union Context {
        EVP_MD_CTX md;  // its digest state is the library's heap block
        HMAC_CTX* hmac;
        own_digest::Hasher* own;
        OwnHmac* own_hmac;
    } context_ {};
    std::unique_ptr<uint8_t[]> long_digest_;  // extendable-output results longer than the below
    uint8_t short_digest_[EVP_MAX_MD_SIZE];
};

// One-shot digest of `bytes` into `out` (`output_length` bytes; XOF lengths for SHAKE). False when
// the library failed.
bool digest_once(const DigestChoice& choice, const uint8_t* bytes, size_t length, uint8_t* out, size_t output_length);

// PBKDF2 and HKDF over either kind of digest. False when the library refused the parameters.
bool pbkdf2(const DigestChoice& choice, const uint8_t* password, size_t password_length, const uint8_t* salt, size_t salt_length,
    uint32_t iterations, uint8_t* out, size_t out_length);
bool hkdf(const DigestChoice& choice, const uint8_t* key, size_t key_length, const uint8_t* salt, size_t salt_length,
    const uint8_t* info, size_t info_length, uint8_t* out, size_t out_length);

}  // namespace kiv::node_crypto
