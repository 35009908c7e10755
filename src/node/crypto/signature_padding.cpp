/*
 * Builds and checks the padding of RSA signatures; the RSA operation itself is left to the caller.
 * digest_info_prefix serves PKCS#1 v1.5, while pss_encode and pss_verify mirror each other for PSS
 * and share pss_hash and mask_with_mgf1. Both derive the same layout from the modulus bits and the
 * hash size: masked block, hash, trailer byte. Hashing goes through digest_once, which picks
 * between BoringSSL and own_digest.
 */
#include "node/crypto/signature_padding.h"

#include <cstring>

#include <openssl/nid.h>

#include "node/crypto/boring.h"
#include "node/crypto/rsa_pss.h"

namespace kiv::node_crypto {

namespace {

// DigestInfo ::= SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING hash }, up to the hash.
constexpr uint8_t nist_prefix(uint8_t hash_size) { return static_cast<uint8_t>(0x11 + hash_size); }
// The outer length covers 15 bytes of algorithm identifier, 2 bytes of OCTET STRING header and the
// hash, hence 0x11 + size: a 32-byte hash gives 0x31.
#define KIV_NIST_DIGEST_INFO(arc, size) \
    { 0x30, nist_prefix(size), 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, arc, 0x05, 0x00, 0x04, size }
constexpr uint8_t sha512_224_info[] = KIV_NIST_DIGEST_INFO(0x05, 28);
constexpr uint8_t sha512_256_info[] = KIV_NIST_DIGEST_INFO(0x06, 32);
constexpr uint8_t sha3_224_info[] = KIV_NIST_DIGEST_INFO(0x07, 28);
constexpr uint8_t sha3_256_info[] = KIV_NIST_DIGEST_INFO(0x08, 32);
constexpr uint8_t sha3_384_info[] = KIV_NIST_DIGEST_INFO(0x09, 48);
constexpr uint8_t sha3_512_info[] = KIV_NIST_DIGEST_INFO(0x0a, 64);
#undef KIV_NIST_DIGEST_INFO
// RIPEMD-160 is 1.3.36.3.2.1.
constexpr uint8_t ripemd160_info[] = { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14 };

constexpr size_t largest_digest = 64;

// MGF1 (RFC 8017 B.2.1) XORed into `out`.
void mask_with_mgf1(const DigestChoice& digest, const uint8_t* seed, size_t seed_size, uint8_t* out, size_t length)
{
    uint8_t input[largest_digest + 4];
    uint8_t block[largest_digest];
    const size_t block_size = digest.size();
    std::memcpy(input, seed, seed_size);
    // A 223-byte block with a 32-byte digest takes seven rounds, of which the last uses 31 bytes.
    // XOR is its own inverse, so the same call masks in pss_encode and unmasks in pss_verify.
    for (uint32_t counter = 0, done = 0; done < length; counter++) {
        input[seed_size] = static_cast<uint8_t>(counter >> 24);
        input[seed_size + 1] = static_cast<uint8_t>(counter >> 16);
        input[seed_size + 2] = static_cast<uint8_t>(counter >> 8);
        input[seed_size + 3] = static_cast<uint8_t>(counter);
        digest_once(digest, input, seed_size + 4, block);
        for (size_t i = 0; i < block_size && done < length; i++)
            out[done++] ^= block[i];
    }
}

// H = Hash(0x00 * 8 || mHash || salt).
void pss_hash(const DigestChoice& digest, const uint8_t* hash, size_t hash_size, const uint8_t* salt, size_t salt_size, uint8_t* out)
{
    std::vector<uint8_t> message(8 + hash_size + salt_size, 0);
    std::memcpy(message.data() + 8, hash, hash_size);
    if (salt_size)
        std::memcpy(message.data() + 8 + hash_size, salt, salt_size);
    digest_once(digest, message.data(), message.size(), out);
}

}  // namespace

void digest_once(const DigestChoice& digest, const uint8_t* bytes, size_t length, uint8_t* out)
{
    // One of the two pointers has to be set: without evp, own must point to a digest kind.
    if (digest.evp) {
        unsigned size = 0;
        boring().EVP_Digest(bytes, length, out, &size, digest.evp, nullptr);
        return;
    }
    own_digest::Hasher hasher(*digest.own);
    hasher.update(bytes, length);
    hasher.final(out, own_digest::natural_size(*digest.own));
}

std::span<const uint8_t> digest_info_prefix(const DigestChoice& digest)
{
    // SHA-512/256 is the one library digest with a table here; any other, SHA-256 included, gives
    // an empty span.
    if (digest.evp)
        return digest_nid(digest.evp) == NID_sha512_256 ? std::span<const uint8_t>(sha512_256_info) : std::span<const uint8_t>();
    using own_digest::Kind;
    switch (*digest.own) {
    case Kind::sha3_224: return sha3_224_info;
    case Kind::sha3_256: return sha3_256_info;
    case Kind::sha3_384: return sha3_384_info;
    case Kind::sha3_512: return sha3_512_info;
    case Kind::ripemd160: return ripemd160_info;
    case Kind::sha512_224: return sha512_224_info;
    default: return {};
    }
}

bool pss_encode(const DigestChoice& digest, const uint8_t* hash, size_t hash_size, size_t modulus_bits, size_t salt_length,
    std::vector<uint8_t>& encoded)
{
    const size_t encoded_bits = modulus_bits - 1;
    const size_t encoded_size = (encoded_bits + 7) / 8;
    const size_t modulus_size = (modulus_bits + 7) / 8;
    // The 2 stands for the 0x01 separator and the 0xbc trailer. A 1024-bit modulus has 128 bytes,
    // so a 64-byte hash leaves room for at most 62 salt bytes.
    if (hash_size > largest_digest || encoded_size < hash_size + salt_length + 2)
        return false;
    std::vector<uint8_t> salt(salt_length);
    if (salt_length && boring().RAND_bytes(salt.data(), salt_length) != 1)
        return false;
    // The zeros serve as PS and, when modulus_bits is 8n + 1, as the extra leading byte: 1025 bits
    // give a modulus of 129 bytes and an encoding of 128.
    encoded.assign(modulus_size, 0);
    uint8_t* em = encoded.data() + (modulus_size - encoded_size);
    const size_t block_size = encoded_size - hash_size - 1;
    uint8_t* h = em + block_size;
    pss_hash(digest, hash, hash_size, salt.data(), salt_length, h);
    // DB = PS || 0x01 || salt, masked by MGF1(H).
    em[block_size - salt_length - 1] = 0x01;
    if (salt_length)
        std::memcpy(em + block_size - salt_length, salt.data(), salt_length);
    mask_with_mgf1(digest, h, hash_size, em, block_size);
    // Clears the bits above encoded_bits so that the number stays below the modulus. For 2048
    // bits, 2047 remain and the mask is 0x7f.
    em[0] &= static_cast<uint8_t>(0xff >> (8 * encoded_size - encoded_bits));
    em[encoded_size - 1] = 0xbc;
    return true;
}

bool pss_verify(const DigestChoice& digest, const uint8_t* hash, size_t hash_size, size_t modulus_bits, int salt_length,
    std::span<const uint8_t> encoded)
{
    const size_t encoded_bits = modulus_bits - 1;
    const size_t encoded_size = (encoded_bits + 7) / 8;
    const size_t modulus_size = (modulus_bits + 7) / 8;
    if (encoded.size() != modulus_size || hash_size > largest_digest || encoded_size < hash_size + 2)
        return false;
    if (modulus_size > encoded_size && encoded[0] != 0)
        return false;
    std::vector<uint8_t> em(encoded.end() - encoded_size, encoded.end());
    const uint8_t top_mask = static_cast<uint8_t>(0xff >> (8 * encoded_size - encoded_bits));
    if (em[encoded_size - 1] != 0xbc || (em[0] & ~top_mask))
        return false;
    const size_t block_size = encoded_size - hash_size - 1;
    const uint8_t* h = em.data() + block_size;
    mask_with_mgf1(digest, h, hash_size, em.data(), block_size);
    // The mask covered these bits too, but pss_encode cleared them afterwards, so they are noise
    // here and would spoil the search for 0x01.
    em[0] &= top_mask;
    size_t one = 0;
    while (one < block_size && em[one] == 0)
        one++;
    if (one == block_size || em[one] != 0x01)
        return false;
    // The salt is whatever follows the separator: with a block of 223 bytes and 0x01 at index 190,
    // it is 32 bytes long.
    const size_t salt_size = block_size - one - 1;
    if (salt_length >= 0 && salt_size != static_cast<size_t>(salt_length))
        return false;
    uint8_t expected[largest_digest];
    pss_hash(digest, hash, hash_size, em.data() + one + 1, salt_size, expected);
    return std::memcmp(expected, h, hash_size) == 0;
}

}  // namespace kiv::node_crypto
