/*
 * Reads and writes RSA-PSS keys as SubjectPublicKeyInfo and PKCS#8 DER, and generates plain RSA
 * keys from two primes. Parsing splits off the algorithm identifier into an `RsaPssParams`, then
 * hands the inner RSA key to the library and wraps it as an EVP_PKEY. The PSS restrictions are not
 * stored in that EVP_PKEY, so the caller must keep the params beside it and pass them back when
 * writing. Library calls go through one table of function pointers that is bound on first use.
 */
#include "node/crypto/rsa_pss.h"

#include <cstring>
#include <memory>

#include <openssl/bn.h>
#include <openssl/mem.h>
#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/obj.h>
#include <openssl/rsa.h>


// The one list of library functions used here. It is expanded twice, to declare the pointers and
// to bind them, so a new call through the table needs only its name added.
#define KIV_RSA_PSS_FUNCTIONS(X) \
    X(CBS_init) X(CBS_len) X(CBS_data) X(CBS_get_asn1) X(CBS_peek_asn1_tag) X(CBS_get_optional_asn1) X(CBS_get_asn1_uint64) \
    X(CBS_get_u8) X(CBB_init) X(CBB_finish) X(CBB_cleanup) X(CBB_add_asn1) X(CBB_add_bytes) X(CBB_add_u8) X(CBB_add_asn1_uint64) \
    X(CBB_flush) X(OBJ_cbs2nid) X(OBJ_nid2cbb) X(OBJ_nid2ln) X(EVP_MD_type) X(EVP_get_digestbynid) X(OPENSSL_free) X(OPENSSL_cleanse) \
    X(RSA_parse_public_key) X(RSA_parse_private_key) X(RSA_marshal_public_key) X(RSA_marshal_private_key) X(RSA_free) X(RSA_new) \
    X(RSA_set0_key) X(RSA_set0_factors) X(RSA_set0_crt_params) X(RSA_check_key) \
    X(EVP_PKEY_new) X(EVP_PKEY_free) X(EVP_PKEY_assign_RSA) X(EVP_PKEY_get0_RSA) \
    X(BN_new) X(BN_free) X(BN_clear_free) X(BN_CTX_new) X(BN_CTX_free) X(BN_generate_prime_ex) X(BN_num_bits) X(BN_mul) \
    X(BN_sub) X(BN_copy) X(BN_set_word) X(BN_value_one) X(BN_mod_inverse) X(BN_div) X(BN_cmp) X(BN_gcd) X(BN_is_one)

namespace kiv::node_crypto {

namespace {

struct PssLibrary {
#define KIV_RSA_PSS_POINTER(name) decltype(&::name) name = nullptr;
    KIV_RSA_PSS_FUNCTIONS(KIV_RSA_PSS_POINTER)
#undef KIV_RSA_PSS_POINTER
};

const PssLibrary& library()
{
    // Bound once, on the first call; C++ makes the initialisation of a local static thread-safe.
    static const PssLibrary table = [] {
        PssLibrary bound;
#define KIV_RSA_PSS_BIND(name) bound.name = &::name;
        KIV_RSA_PSS_FUNCTIONS(KIV_RSA_PSS_BIND)
#undef KIV_RSA_PSS_BIND
        return bound;
    }();
    return table;
}

// The tag of an explicitly tagged field [number], as each of the PSS parameters has.
constexpr unsigned tag(unsigned number) { return CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | number; }

// A hash AlgorithmIdentifier (its parameters, absent or NULL, are not read).
bool read_hash_identifier(CBS* input, int& nid)
{
    const PssLibrary& l = library();
    CBS identifier, oid;
    if (!l.CBS_get_asn1(input, &identifier, CBS_ASN1_SEQUENCE) || !l.CBS_get_asn1(&identifier, &oid, CBS_ASN1_OBJECT))
        return false;
    // An OID the library does not know gives NID_undef and fails the parse. The input has by then
    // moved past the identifier, so callers can check for leftover bytes.
    nid = l.OBJ_cbs2nid(&oid);
    return nid != NID_undef;
}

// RSASSA-PSS-params, with RFC 4055's defaults for what is absent.
bool read_params(CBS* input, RsaPssParams& params)
{
    const PssLibrary& l = library();
    CBS sequence, field;
    int present = 0;
    // Set as soon as parameters exist at all: an empty SEQUENCE still restricts the key, namely to
    // the default values.
    params.restricted = true;
    if (!l.CBS_get_asn1(input, &sequence, CBS_ASN1_SEQUENCE))
        return false;
    // Each field is optional. An absent one succeeds with `present` at 0, and the value that
    // `read_identifier` put in `params` stands.
    if (!l.CBS_get_optional_asn1(&sequence, &field, &present, tag(0)))
        return false;
    if (present && (!read_hash_identifier(&field, params.digest_nid) || l.CBS_len(&field)))
        return false;
    if (!l.CBS_get_optional_asn1(&sequence, &field, &present, tag(1)))
        return false;
    // The field holds a SEQUENCE of the MGF1 OID and the identifier of the hash MGF1 uses; no
    // other mask function is accepted.
    if (present) {
        CBS mask, oid;
        if (!l.CBS_get_asn1(&field, &mask, CBS_ASN1_SEQUENCE) || !l.CBS_get_asn1(&mask, &oid, CBS_ASN1_OBJECT) || l.OBJ_cbs2nid(&oid) != NID_mgf1
            || !read_hash_identifier(&mask, params.mgf1_nid))
            return false;
    }
    if (!l.CBS_get_optional_asn1(&sequence, &field, &present, tag(2)))
        return false;
    if (present) {
        uint64_t salt = 0;
        // The limit is the largest 32-bit int, so the cast below keeps the value.
        if (!l.CBS_get_asn1_uint64(&field, &salt) || salt > 0x7fffffff)
            return false;
        params.salt_length = static_cast<int>(salt);
    }
    if (!l.CBS_get_optional_asn1(&sequence, &field, &present, tag(3)))
        return false;
    if (present) {
        uint64_t trailer = 0;
        // 1 is the only trailer field RFC 4055 defines, so it is checked and not stored.
        if (!l.CBS_get_asn1_uint64(&field, &trailer) || trailer != 1)
            return false;
    }
    // Fields have to come in tag order. One out of order or unknown is not consumed above and is
    // caught here as leftover data.
    return l.CBS_len(&sequence) == 0;
}

// The AlgorithmIdentifier of an RSA-PSS key: the OID, then the parameters when restricted.
bool read_identifier(CBS* input, RsaPssParams& params)
{
    const PssLibrary& l = library();
    CBS identifier, oid;
    // Starts from fresh values, so nothing from an earlier key remains, and sets the SHA-1
    // defaults before `read_params` overwrites what is present.
    params = RsaPssParams();
    params.digest_nid = NID_sha1;
    params.mgf1_nid = NID_sha1;
    if (!l.CBS_get_asn1(input, &identifier, CBS_ASN1_SEQUENCE) || !l.CBS_get_asn1(&identifier, &oid, CBS_ASN1_OBJECT)
        || l.OBJ_cbs2nid(&oid) != NID_rsassaPss)
        return false;
    // No parameters after the OID means a key without restrictions, which differs from an empty
    // parameter SEQUENCE.
    if (l.CBS_len(&identifier) == 0)
        return true;
    return read_params(&identifier, params) && l.CBS_len(&identifier) == 0;
}

bool write_hash_identifier(CBB* output, int nid)
{
    const PssLibrary& l = library();
    CBB identifier, null;
    // Opening the NULL child and adding nothing writes 05 00. The flush then fills in the pending
    // lengths and closes the children, which are locals and must not be in use after the return.
    return l.CBB_add_asn1(output, &identifier, CBS_ASN1_SEQUENCE) && l.OBJ_nid2cbb(&identifier, nid)
        && l.CBB_add_asn1(&identifier, &null, CBS_ASN1_NULL) && l.CBB_flush(output);
}

// As OpenSSL 3 writes it: defaults left out, hash identifiers with a NULL parameter.
bool write_identifier(CBB* output, const RsaPssParams& params)
{
    const PssLibrary& l = library();
    CBB identifier, sequence, field, mask;
    if (!l.CBB_add_asn1(output, &identifier, CBS_ASN1_SEQUENCE) || !l.OBJ_nid2cbb(&identifier, NID_rsassaPss))
        return false;
    // A restricted key with SHA-1 for both hashes and a 20-byte salt gets an empty SEQUENCE, which
    // reads back as restricted. Leaving out the SEQUENCE would lift the restriction.
    if (params.restricted) {
        if (!l.CBB_add_asn1(&identifier, &sequence, CBS_ASN1_SEQUENCE))
            return false;
        // The flush completes the field's length before `field` is used again for the next one.
        // The fields must be written in ascending tag order, as `read_params` expects them.
        if (params.digest_nid != NID_sha1
            && (!l.CBB_add_asn1(&sequence, &field, tag(0)) || !write_hash_identifier(&field, params.digest_nid) || !l.CBB_flush(&sequence)))
            return false;
        if (params.mgf1_nid != NID_sha1
            && (!l.CBB_add_asn1(&sequence, &field, tag(1)) || !l.CBB_add_asn1(&field, &mask, CBS_ASN1_SEQUENCE) || !l.OBJ_nid2cbb(&mask, NID_mgf1)
                || !write_hash_identifier(&mask, params.mgf1_nid) || !l.CBB_flush(&sequence)))
            return false;
        if (params.salt_length != 20
            && (!l.CBB_add_asn1(&sequence, &field, tag(2)) || !l.CBB_add_asn1_uint64(&field, static_cast<uint64_t>(params.salt_length))
                || !l.CBB_flush(&sequence)))
            return false;
    }
    return l.CBB_flush(output);
}

// Takes ownership of `rsa` on success and on failure. A null is passed through, so callers can
// hand over a parse result unchecked.
EVP_PKEY* wrap(RSA* rsa)
{
    const PssLibrary& l = library();
    if (!rsa)
        return nullptr;
    EVP_PKEY* key = l.EVP_PKEY_new();
    if (!key || !l.EVP_PKEY_assign_RSA(key, rsa)) {
        // The key did not take over `rsa`, so the two are freed separately.
        l.RSA_free(rsa);
        if (key)
            l.EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// Ends the builder on either path, so callers must not clean it up afterwards.
bool finish(CBB* cbb, std::vector<uint8_t>& der)
{
    const PssLibrary& l = library();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!l.CBB_finish(cbb, &bytes, &size)) {
        l.CBB_cleanup(cbb);
        return false;
    }
    der.assign(bytes, bytes + size);
    // The library's buffer may hold a private key, so it is wiped once copied and then freed.
    l.OPENSSL_cleanse(bytes, size);
    l.OPENSSL_free(bytes);
    return true;
}

}  // namespace

// Returns a key the caller owns, or null. `params` may have been overwritten even when the result
// is null, since the identifier is read before the key itself.
EVP_PKEY* parse_rsa_pss_public(const uint8_t* data, size_t size, RsaPssParams& params)
{
    const PssLibrary& l = library();
    CBS input, info, bits;
    uint8_t unused = 0;
    l.CBS_init(&input, data, size);
    // The first byte of a BIT STRING counts the unused bits at its end. DER fills whole bytes, so
    // it must be 0, and the RSA key starts right after it.
    if (!l.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || l.CBS_len(&input) || !read_identifier(&info, params)
        || !l.CBS_get_asn1(&info, &bits, CBS_ASN1_BITSTRING) || l.CBS_len(&info) || !l.CBS_get_u8(&bits, &unused) || unused)
        return nullptr;
    RSA* rsa = l.RSA_parse_public_key(&bits);
    // The key must fill the BIT STRING completely; otherwise the parsed RSA is released, as `wrap`
    // has not taken it yet.
    if (rsa && l.CBS_len(&bits)) {
        l.RSA_free(rsa);
        return nullptr;
    }
    return wrap(rsa);
}

EVP_PKEY* parse_rsa_pss_private(const uint8_t* data, size_t size, RsaPssParams& params)
{
    const PssLibrary& l = library();
    CBS input, info, octets;
    uint64_t version = 0;
    l.CBS_init(&input, data, size);
    // Only version 0 is accepted. `info` is not required to be empty after the OCTET STRING, which
    // is what lets attributes follow.
    if (!l.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || l.CBS_len(&input) || !l.CBS_get_asn1_uint64(&info, &version) || version != 0
        || !read_identifier(&info, params) || !l.CBS_get_asn1(&info, &octets, CBS_ASN1_OCTETSTRING))
        return nullptr;
    // Attributes may follow; they are not kept, as OpenSSL does not use them either.
    RSA* rsa = l.RSA_parse_private_key(&octets);
    if (rsa && l.CBS_len(&octets)) {
        l.RSA_free(rsa);
        return nullptr;
    }
    return wrap(rsa);
}

bool write_rsa_pss_public(EVP_PKEY* key, const RsaPssParams& params, std::vector<uint8_t>& der)
{
    const PssLibrary& l = library();
    RSA* rsa = l.EVP_PKEY_get0_RSA(key);
    CBB cbb, info, bits;
    if (!rsa || !l.CBB_init(&cbb, 0))
        return false;
    // The 0 is the count of unused bits that must precede the key in a BIT STRING;
    // `parse_rsa_pss_public` reads it back.
    if (!l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) || !write_identifier(&info, params) || !l.CBB_add_asn1(&info, &bits, CBS_ASN1_BITSTRING)
        || !l.CBB_add_u8(&bits, 0) || !l.RSA_marshal_public_key(&bits, rsa)) {
        // After a successful `CBB_init` the builder owns memory, so each failure before `finish`
        // has to release it here.
        l.CBB_cleanup(&cbb);
        return false;
    }
    return finish(&cbb, der);
}

bool write_rsa_pss_private(EVP_PKEY* key, const RsaPssParams& params, std::vector<uint8_t>& der)
{
    const PssLibrary& l = library();
    RSA* rsa = l.EVP_PKEY_get0_RSA(key);
    CBB cbb, info, octets;
    if (!rsa || !l.CBB_init(&cbb, 0))
        return false;
    // The version 0 comes before the identifier here, and the key sits in an OCTET STRING, which
    // has no count of unused bits.
    if (!l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) || !l.CBB_add_asn1_uint64(&info, 0) || !write_identifier(&info, params)
        || !l.CBB_add_asn1(&info, &octets, CBS_ASN1_OCTETSTRING) || !l.RSA_marshal_private_key(&octets, rsa)) {
        l.CBB_cleanup(&cbb);
        return false;
    }
    return finish(&cbb, der);
}

const char* rsa_pss_digest_name(int nid)
{
    const char* name = library().OBJ_nid2ln(nid);
    // An unknown NID gives an empty string, so the result can be used without a null check.
    return name ? name : "";
}

int digest_nid(const EVP_MD* digest)
{
    return library().EVP_MD_type(digest);
}

const EVP_MD* digest_of_nid(int nid)
{
    return library().EVP_get_digestbynid(nid);
}

// Returns a key the caller owns, or null when the library fails or no attempt yields suitable
// primes. A failed library call ends the function, while unsuitable primes only start another
// attempt.
EVP_PKEY* generate_rsa_key(uint32_t bits, uint64_t exponent)
{
    const PssLibrary& l = library();
    struct Free {
        // Wipes each number as it is freed, since the primes and private exponents pass through
        // these on every path.
        void operator()(BIGNUM* number) const { library().BN_clear_free(number); }
    };
    using Number = std::unique_ptr<BIGNUM, Free>;
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> context(l.BN_CTX_new(), l.BN_CTX_free);
    Number e(l.BN_new()), p(l.BN_new()), q(l.BN_new()), n(l.BN_new()), d(l.BN_new()), p1(l.BN_new()), q1(l.BN_new()), phi(l.BN_new());
    Number dp(l.BN_new()), dq(l.BN_new()), qi(l.BN_new()), gcd(l.BN_new());
    if (!context || !e || !p || !q || !n || !d || !p1 || !q1 || !phi || !dp || !dq || !qi || !gcd || !l.BN_set_word(e.get(), exponent))
        return nullptr;
    // An odd size gives `p` the extra bit: 2049 bits split into 1025 and 1024.
    const int p_bits = static_cast<int>((bits + 1) / 2);
    const int q_bits = static_cast<int>(bits) - p_bits;
    // Two primes whose product has exactly `bits` bits, each prime to e - 1's partner (gcd(e, p - 1) = 1).
    for (int attempt = 0; attempt < 1000; attempt++) {
        if (!l.BN_generate_prime_ex(p.get(), p_bits, 0, nullptr, nullptr, nullptr) || !l.BN_generate_prime_ex(q.get(), q_bits, 0, nullptr, nullptr, nullptr))
            return nullptr;
        // Equal primes would make the modulus a square, which is easily factored.
        if (!l.BN_cmp(p.get(), q.get()))
            continue;
        // Keeps `p` the larger prime, so that `q` is already below the modulus when `qi` is
        // computed as its inverse mod `p`.
        if (l.BN_cmp(p.get(), q.get()) < 0)
            std::swap(p, q);
        if (!l.BN_mul(n.get(), p.get(), q.get(), context.get()) || !l.BN_sub(p1.get(), p.get(), l.BN_value_one())
            || !l.BN_sub(q1.get(), q.get(), l.BN_value_one()) || !l.BN_mul(phi.get(), p1.get(), q1.get(), context.get()))
            return nullptr;
        // A product can fall one bit short of the sum of the sizes: of 5-bit primes, 17 * 19 = 323
        // has 9 bits and 23 * 29 = 667 has 10.
        if (l.BN_num_bits(n.get()) != static_cast<unsigned>(bits))
            continue;
        if (!l.BN_gcd(gcd.get(), e.get(), phi.get(), context.get()))
            return nullptr;
        // `e` has an inverse mod `phi` only if they share no factor. With e = 3, a prime of 7
        // fails, because p - 1 = 6 is divisible by 3.
        if (!l.BN_is_one(gcd.get()))
            continue;
        // With p = 11, q = 5 and e = 3, `phi` is 40 and `d` is 27, as 3 * 27 = 81 = 2 * 40 + 1.
        // Then `dp` = 27 mod 10 = 7, `dq` = 27 mod 4 = 3 and `qi` = 9, as 5 * 9 = 45 = 4 * 11 + 1.
        if (!l.BN_mod_inverse(d.get(), e.get(), phi.get(), context.get()) || !l.BN_div(nullptr, dp.get(), d.get(), p1.get(), context.get())
            || !l.BN_div(nullptr, dq.get(), d.get(), q1.get(), context.get()) || !l.BN_mod_inverse(qi.get(), q.get(), p.get(), context.get()))
            return nullptr;
        RSA* rsa = l.RSA_new();
        if (!rsa)
            return nullptr;
        // The RSA object takes over the released numbers, so `RSA_free` alone frees them from here
        // on. They are now null in this function, so the loop must not go round again; both ways
        // out below return.
        l.RSA_set0_key(rsa, n.release(), e.release(), d.release());
        l.RSA_set0_factors(rsa, p.release(), q.release());
        l.RSA_set0_crt_params(rsa, dp.release(), dq.release(), qi.release());
        if (!l.RSA_check_key(rsa)) {
            l.RSA_free(rsa);
            return nullptr;
        }
        return wrap(rsa);
    }
    return nullptr;
}

}  // namespace kiv::node_crypto
