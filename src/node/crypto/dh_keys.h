#pragma once
// Diffie-Hellman key objects ('dh'). This BoringSSL has no DH key type behind EVP_PKEY, so the
// keys are bare DH values: their SubjectPublicKeyInfo and PKCS#8 forms (the dhKeyAgreement
// algorithm with PKCS #3 parameters, as OpenSSL writes them) are read and written here, and key
// agreement uses DH's own functions. The library's PKCS#8 encryption works on EVP_PKEYs only, so
// these keys are read and written unencrypted. Engine-free; any thread.

#include <openssl/dh.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::node_crypto {

struct DhDeleter {
    void operator()(DH* dh) const;
};
using DhPointer = std::unique_ptr<DH, DhDeleter>;

// A key from DER: null when the bytes are no DH key of that form (nothing is queued then).
DhPointer parse_dh_public_key(const uint8_t* data, size_t size);
// An unencrypted PKCS#8 PrivateKeyInfo; the public value is computed from the private one.
DhPointer parse_dh_private_key(const uint8_t* data, size_t size);

// The DER forms; false when the key lacks a part.
bool write_dh_public_key(const DH* dh, std::vector<uint8_t>& der);
bool write_dh_private_key(const DH* dh, std::vector<uint8_t>& der);

// One more owner of `dh`.
DhPointer dh_reference(DH* dh);
// A new key holding the parameters and public value of `dh`.
DhPointer dh_public_copy(const DH* dh);
// A private key made from a prime and a generator (a fresh private value); null on failure with
// the library's error queued.
DhPointer generate_dh_key(const uint8_t* prime, size_t prime_size, uint32_t generator);
// A key over new parameters: a safe prime of that many bits (slow for large sizes).
DhPointer generate_dh_key(int prime_bits, uint32_t generator);
// New parameters as OpenSSL 3's DH_generate_parameters_ex makes them (a safe prime p of that many
// bits, with p = 23 mod 24 for generator 2, p = 59 mod 60 for 5 and p = 11 mod 12 for any other,
// so that the generator makes the subgroup of order (p-1)/2 where it can) and accepted by the
// library's own primality rounds, but searched with a sieve over both p and (p-1)/2 and a cheap first test, so
// the library's costly rounds run only on the few candidates that are almost surely safe primes.
// Null on failure with the library's error queued.
DhPointer generate_dh_parameters(int prime_bits, int generator);

// DH_generate_key, but a key over one of the RFC 3526 groups (its prime with generator 2) gets a
// private value of the group's length, uniform below 2^length, as OpenSSL 3 makes it: a
// full-length one costs up to 20 times more in every exponentiation and is no stronger than the
// group. A key that has a private value keeps it. False with the library's error queued.
bool dh_generate_key(DH* dh);

bool dh_same_parameters(const DH* a, const DH* b);
// Same parameters and public value.
bool dh_keys_equal(const DH* a, const DH* b);
unsigned dh_prime_bits(const DH* dh);

// verifyError's flags as node's OpenSSL 3 gives them: DH_check's, without its residue test of
// generators 2 and 5 and its "unable to check" for others (OpenSSL 3 has neither: a generator is
// unsuitable only at or below 1 or at or above p-1), with DH_MODULUS_TOO_SMALL under 512 bits.
// -1 when the check failed (the library's error queued).
int dh_check_flags(const DH* dh);

// The shared secret, left-padded to the prime's size. False with the library's error queued:
// EVP's DIFFERENT_PARAMETERS for keys of other groups, DH's own for a bad public value.
bool dh_shared_secret(const DH* mine, const DH* theirs, std::vector<uint8_t>& secret);

}  // namespace kiv::node_crypto
