#pragma once
// RSA-PSS keys (id-RSASSA-PSS, RFC 4055): an RSA key restricted to PSS signatures, optionally to one
// digest, one MGF1 digest and a minimum salt length. The library reads and writes only
// rsaEncryption keys, so the SubjectPublicKeyInfo and PKCS#8 forms are read and written here and
// the key itself is held as an ordinary RSA key. Engine-free.

#include <openssl/base.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::node_crypto {

struct RsaPssParams {
    bool restricted = false;  // the key carries RSASSA-PSS-params
    int digest_nid = 0;       // NID_sha1 by default (filled in by the readers)
    int mgf1_nid = 0;
    int salt_length = 20;
};

// The RSA key of an id-RSASSA-PSS SubjectPublicKeyInfo or unencrypted PrivateKeyInfo (an EVP_PKEY of
// type RSA), or null when the DER is no such structure.
EVP_PKEY* parse_rsa_pss_public(const uint8_t* data, size_t size, RsaPssParams& params);
EVP_PKEY* parse_rsa_pss_private(const uint8_t* data, size_t size, RsaPssParams& params);

// The same structures for an RSA key; false (nothing written) when the key is no RSA key.
bool write_rsa_pss_public(EVP_PKEY* key, const RsaPssParams& params, std::vector<uint8_t>& der);
bool write_rsa_pss_private(EVP_PKEY* key, const RsaPssParams& params, std::vector<uint8_t>& der);

// A digest's long name ("sha256"), its NID, and the digest of a NID (null when unknown).
const char* rsa_pss_digest_name(int nid);
int digest_nid(const EVP_MD* digest);
const EVP_MD* digest_of_nid(int nid);

// An RSA key of exactly `bits` bits (the library's generator rounds down to a multiple of 128).
EVP_PKEY* generate_rsa_key(uint32_t bits, uint64_t exponent);

}  // namespace kiv::node_crypto
