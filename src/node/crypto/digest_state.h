#pragma once
// One streaming digest or MAC of node:crypto: a BoringSSL digest or HMAC context, or one of the
// runtime's own hashers (own_digests.h) with an HMAC built over it. Engine-free.

#include <cstdint>
#include <memory>
#include <optional>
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

class DigestState {
public:
    enum class Kind : uint8_t { digest, own_digest, hmac, own_hmac };

    // Null when the library could not make or initialise the context.
    static std::unique_ptr<DigestState> for_hash(const DigestChoice& choice, uint32_t output_length);
    static std::unique_ptr<DigestState> for_hmac(const DigestChoice& choice, const uint8_t* key, size_t key_length);
    // An independent copy of a hash's running state (not of its finished digest); null on failure.
    std::unique_ptr<DigestState> copy(uint32_t output_length) const;

    ~DigestState();
    DigestState(const DigestState&) = delete;
    DigestState& operator=(const DigestState&) = delete;

    Kind kind() const { return kind_; }
    bool is_hmac() const { return kind_ == Kind::hmac || kind_ == Kind::own_hmac; }
    void update(const uint8_t* bytes, size_t length);
    // The digest, computed on the first call and kept (so `digest(x, false)` can be read again);
    // null when the library failed.
    const std::vector<uint8_t>* finish();

    bool finalized = false;
    uint32_t output_length = 0;

private:
    DigestState() = default;

    Kind kind_ = Kind::digest;
    EVP_MD_CTX* md_ = nullptr;
    HMAC_CTX* hmac_ = nullptr;
    std::optional<own_digest::Hasher> own_;
    std::optional<OwnHmac> own_hmac_;
    std::vector<uint8_t> digest_;
    bool digested_ = false;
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
