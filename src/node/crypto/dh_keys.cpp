/*
 * Reads and writes Diffie-Hellman keys as DER, makes parameters and keys, compares and checks
 * them, and computes shared secrets. Library calls go through the table that dh_functions()
 * returns. New numbers sit in a BignumOwner until a DH_set0_* call succeeds; the DH owns them from
 * then on and the owner has to let go, so an early return frees just what was not handed over. The
 * parsers share read_algorithm, and the writers share write_algorithm and finish, which keeps the
 * public and private forms in step. Parameter generation sieves a window of candidates, then
 * applies a Fermat test, then the library's rounds.
 */
#include "node/crypto/dh_keys.h"

#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/mem.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "node/crypto/modp_groups.h"

// One list drives both the member declarations and the binding below, so a library function has to
// be named here before it can be called through the table.
#define KIV_NODE_DH_KEY_FUNCTIONS(X) \
    X(DH_new) X(DH_free) X(DH_set0_pqg) X(DH_get0_pqg) X(DH_get0_key) X(DH_set0_key) X(DH_generate_key) \
    X(DH_compute_key_padded) X(DH_size) X(DH_up_ref) X(DH_generate_parameters_ex) X(DH_check) \
    X(BN_new) X(BN_free) X(BN_dup) X(BN_cmp) X(BN_bin2bn) X(BN_set_word) X(BN_num_bits) X(BN_is_zero) \
    X(BN_get_word) X(BN_hex2bn) X(BN_rand) X(BN_mod_word) X(BN_add_word) X(BN_sub_word) X(BN_copy) X(BN_lshift1) \
    X(BN_is_odd) X(BN_is_one) X(BN_mod_exp_mont_word) X(BN_primality_test) X(BN_CTX_new) X(BN_CTX_free) \
    X(BN_parse_asn1_unsigned) X(BN_marshal_asn1) \
    X(CBS_init) X(CBS_len) X(CBS_get_asn1) X(CBS_get_u8) X(CBS_mem_equal) X(CBS_get_asn1_uint64) \
    X(CBB_init) X(CBB_finish) X(CBB_cleanup) X(CBB_add_asn1) X(CBB_add_bytes) X(CBB_add_u8) X(CBB_flush) \
    X(CBB_add_asn1_uint64) X(OPENSSL_free) X(ERR_put_error)

namespace kiv::node_crypto {

namespace {

// An entry becomes a pointer with the type of the library's own declaration: X(BN_new) gives
// `decltype(&::BN_new) BN_new = nullptr;`, so a changed signature shows up at compile time.
struct DhFunctions {
#define KIV_NODE_DH_POINTER(name) decltype(&::name) name = nullptr;
    KIV_NODE_DH_KEY_FUNCTIONS(KIV_NODE_DH_POINTER)
#undef KIV_NODE_DH_POINTER
};

// Built on the first call. A function-local static is initialised once even when several threads
// arrive together, and the table is const afterwards.
const DhFunctions& dh_functions()
{
    static const DhFunctions table = [] {
        DhFunctions bound;
#define KIV_NODE_DH_BIND(name) bound.name = &::name;
        KIV_NODE_DH_KEY_FUNCTIONS(KIV_NODE_DH_BIND)
#undef KIV_NODE_DH_BIND
        return bound;
    }();
    return table;
}

// Frees its number at scope exit unless release() took it away first. It must not be copied, as
// two owners would free the same number.
struct BignumOwner {
    BIGNUM* number = nullptr;
    ~BignumOwner()
    {
        if (number)
            dh_functions().BN_free(number);
    }
    // Called right after a DH_set0_* call succeeds, when the DH has become the owner; without it
    // the number would be freed twice.
    BIGNUM* release()
    {
        BIGNUM* held = number;
        number = nullptr;
        return held;
    }
};

// 1.2.840.113549.1.3.1, dhKeyAgreement.
constexpr uint8_t dh_key_agreement[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01 };

// AlgorithmIdentifier { dhKeyAgreement, DHParameter { p, g, [privateValueLength] } } into a
// new DH holding p and g; null when the algorithm is another one or the parameters are malformed.
DhPointer read_algorithm(CBS* algorithm)
{
    const DhFunctions& f = dh_functions();
    CBS oid, parameters;
    if (!f.CBS_get_asn1(algorithm, &oid, CBS_ASN1_OBJECT) || !f.CBS_mem_equal(&oid, dh_key_agreement, sizeof dh_key_agreement))
        return nullptr;
    // `algorithm` is already the inside of the outer SEQUENCE, so nothing may be left in it after
    // the OID and the parameters.
    if (!f.CBS_get_asn1(algorithm, &parameters, CBS_ASN1_SEQUENCE) || f.CBS_len(algorithm) != 0)
        return nullptr;
    BignumOwner p, g;
    p.number = f.BN_new();
    g.number = f.BN_new();
    if (!p.number || !g.number || !f.BN_parse_asn1_unsigned(&parameters, p.number) || !f.BN_parse_asn1_unsigned(&parameters, g.number))
        return nullptr;
    // The optional length is checked for form and then dropped; it does not reach the DH.
    uint64_t private_length = 0;
    if (f.CBS_len(&parameters) && !f.CBS_get_asn1_uint64(&parameters, &private_length))
        return nullptr;
    // Bytes after the optional length, or a p of zero, count as malformed.
    if (f.CBS_len(&parameters) || f.BN_is_zero(p.number))
        return nullptr;
    DhPointer dh(f.DH_new());
    if (!dh || !f.DH_set0_pqg(dh.get(), p.number, nullptr, g.number))
        return nullptr;
    p.release();
    g.release();
    return dh;
}

// Writes the structure read_algorithm reads, without the optional private length. A DH lacking p
// or g gives false before anything is added to `out`.
bool write_algorithm(CBB* out, const DH* dh)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* p = nullptr;
    const BIGNUM* g = nullptr;
    f.DH_get0_pqg(dh, &p, nullptr, &g);
    CBB algorithm, oid, parameters;
    // The order of the && chain is the byte order of the DER. The child builders are locals that
    // `out` refers to while they are open, so CBB_flush has to close them, and fill in their
    // lengths, before this returns.
    return p && g && f.CBB_add_asn1(out, &algorithm, CBS_ASN1_SEQUENCE) && f.CBB_add_asn1(&algorithm, &oid, CBS_ASN1_OBJECT)
        && f.CBB_add_bytes(&oid, dh_key_agreement, sizeof dh_key_agreement) && f.CBB_add_asn1(&algorithm, &parameters, CBS_ASN1_SEQUENCE)
        && f.BN_marshal_asn1(&parameters, p) && f.BN_marshal_asn1(&parameters, g) && f.CBB_flush(out);
}

// A finished CBB into `der`.
bool finish(CBB* cbb, std::vector<uint8_t>& der)
{
    // CBB_finish hands over an allocated buffer that has to go back through OPENSSL_free. On
    // failure the builder is cleaned up here, so callers return this result directly and do no
    // cleanup of their own.
    const DhFunctions& f = dh_functions();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!f.CBB_finish(cbb, &bytes, &size)) {
        f.CBB_cleanup(cbb);
        return false;
    }
    der.assign(bytes, bytes + size);
    std::memset(bytes, 0, size);
    f.OPENSSL_free(bytes);
    return true;
}

}  // namespace

// A DH is reference counted, so this drops one reference and the object goes away with the last
// one.
void DhDeleter::operator()(DH* dh) const
{
    dh_functions().DH_free(dh);
}

// Walks SEQUENCE { algorithm, BIT STRING { INTEGER y } } and refuses bytes left over after the
// outer SEQUENCE, after the bit string or after the integer.
DhPointer parse_dh_public_key(const uint8_t* data, size_t size)
{
    const DhFunctions& f = dh_functions();
    CBS input, spki, algorithm, bits, value;
    f.CBS_init(&input, data, size);
    uint8_t unused_bits = 0;
    if (!f.CBS_get_asn1(&input, &spki, CBS_ASN1_SEQUENCE) || f.CBS_len(&input) != 0 || !f.CBS_get_asn1(&spki, &algorithm, CBS_ASN1_SEQUENCE))
        return nullptr;
    DhPointer dh = read_algorithm(&algorithm);
    // The first content byte of a BIT STRING counts its unused bits and must be 0 for whole bytes:
    // contents 00 02 01 05 are a count of 0 followed by the INTEGER 5.
    if (!dh || !f.CBS_get_asn1(&spki, &bits, CBS_ASN1_BITSTRING) || f.CBS_len(&spki) != 0 || !f.CBS_get_u8(&bits, &unused_bits) || unused_bits)
        return nullptr;
    BignumOwner y;
    y.number = f.BN_new();
    value = bits;
    if (!y.number || !f.BN_parse_asn1_unsigned(&value, y.number) || f.CBS_len(&value) != 0)
        return nullptr;
    if (!f.DH_set0_key(dh.get(), y.number, nullptr))
        return nullptr;
    y.release();
    return dh;
}

// Reads the version, the algorithm and an OCTET STRING that wraps the INTEGER x. The public value
// is not taken from the input but derived at the end, so a key returned from here has both halves.
DhPointer parse_dh_private_key(const uint8_t* data, size_t size)
{
    const DhFunctions& f = dh_functions();
    CBS input, info, algorithm, octets;
    f.CBS_init(&input, data, size);
    uint64_t version = 0;
    if (!f.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || f.CBS_len(&input) != 0 || !f.CBS_get_asn1_uint64(&info, &version) || version != 0
        || !f.CBS_get_asn1(&info, &algorithm, CBS_ASN1_SEQUENCE))
        return nullptr;
    DhPointer dh = read_algorithm(&algorithm);
    // Attributes after the key are allowed and ignored.
    if (!dh || !f.CBS_get_asn1(&info, &octets, CBS_ASN1_OCTETSTRING))
        return nullptr;
    BignumOwner x;
    x.number = f.BN_new();
    // A zero x is refused, since its public value would be g^0 = 1 in any group.
    if (!x.number || !f.BN_parse_asn1_unsigned(&octets, x.number) || f.CBS_len(&octets) != 0 || f.BN_is_zero(x.number))
        return nullptr;
    if (!f.DH_set0_key(dh.get(), nullptr, x.number))
        return nullptr;
    x.release();
    // With a private value already set, generation computes only the public one.
    if (!f.DH_generate_key(dh.get()))
        return nullptr;
    return dh;
}

bool write_dh_public_key(const DH* dh, std::vector<uint8_t>& der)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* y = nullptr;
    f.DH_get0_key(dh, &y, nullptr);
    CBB cbb, spki, bits;
    // y is tested before CBB_init, so this return has no builder to clean up; later failures do.
    if (!y || !f.CBB_init(&cbb, 0))
        return false;
    // The 0 byte is the bit string's count of unused bits, which parse_dh_public_key checks; the
    // INTEGER y follows it.
    if (!f.CBB_add_asn1(&cbb, &spki, CBS_ASN1_SEQUENCE) || !write_algorithm(&spki, dh) || !f.CBB_add_asn1(&spki, &bits, CBS_ASN1_BITSTRING)
        || !f.CBB_add_u8(&bits, 0) || !f.BN_marshal_asn1(&bits, y)) {
        f.CBB_cleanup(&cbb);
        return false;
    }
    return finish(&cbb, der);
}

bool write_dh_private_key(const DH* dh, std::vector<uint8_t>& der)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* x = nullptr;
    f.DH_get0_key(dh, nullptr, &x);
    CBB cbb, info, octets;
    if (!x || !f.CBB_init(&cbb, 0))
        return false;
    // Version 0, the algorithm, then x as an INTEGER inside the OCTET STRING, in the order
    // parse_dh_private_key reads them. The octet string can be opened because write_algorithm has
    // already flushed its own children.
    if (!f.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) || !f.CBB_add_asn1_uint64(&info, 0) || !write_algorithm(&info, dh)
        || !f.CBB_add_asn1(&info, &octets, CBS_ASN1_OCTETSTRING) || !f.BN_marshal_asn1(&octets, x)) {
        f.CBB_cleanup(&cbb);
        return false;
    }
    return finish(&cbb, der);
}

// The result shares the object instead of copying it, so a private value set through one owner is
// seen through the other. For an independent key use dh_public_copy.
DhPointer dh_reference(DH* dh)
{
    dh_functions().DH_up_ref(dh);
    return DhPointer(dh);
}

// The numbers are duplicated, so the copy does not depend on the lifetime of `dh`, and the private
// value is left behind. Null when p, g or the public value is absent.
DhPointer dh_public_copy(const DH* dh)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* p = nullptr;
    const BIGNUM* g = nullptr;
    const BIGNUM* y = nullptr;
    f.DH_get0_pqg(dh, &p, nullptr, &g);
    f.DH_get0_key(dh, &y, nullptr);
    if (!p || !g || !y)
        return nullptr;
    DhPointer copy(f.DH_new());
    BignumOwner p2, g2, y2;
    p2.number = f.BN_dup(p);
    g2.number = f.BN_dup(g);
    y2.number = f.BN_dup(y);
    if (!copy || !p2.number || !g2.number || !y2.number || !f.DH_set0_pqg(copy.get(), p2.number, nullptr, g2.number))
        return nullptr;
    // p2 and g2 are let go before DH_set0_key is tried: if that fails, the copy frees them and y2
    // alone is still held here.
    p2.release();
    g2.release();
    if (!f.DH_set0_key(copy.get(), y2.number, nullptr))
        return nullptr;
    y2.release();
    return copy;
}

namespace {

// The named group's private length for these parameters, or 0.
unsigned group_private_bits(const DH* dh)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    f.DH_get0_pqg(dh, &p, &q, &g);
    // A DH with a q of its own, or a generator other than 2, is not taken for a named group.
    if (!p || q || !g || f.BN_get_word(g) != 2)
        return 0;
    const size_t bits = f.BN_num_bits(p);
    for (const ModpGroup& group : modp_groups) {
        // The groups differ in size, so one comparison decides.
        if (!group.private_bits || group.prime_hex.size() * 4 != bits)
            continue;
        BignumOwner prime;
        // BN_hex2bn reads a terminated C string, and allocates the number itself because `prime`
        // starts out null.
        const std::string hex(group.prime_hex);
        // Equal size is not enough: a different 2048-bit prime fails the comparison and gives 0,
        // which leaves the length to the library.
        return f.BN_hex2bn(&prime.number, hex.c_str()) && f.BN_cmp(prime.number, p) == 0 ? group.private_bits : 0;
    }
    return 0;
}

}  // namespace

// For a named group the private value is drawn here; DH_generate_key then finds it set and
// computes the matching public value. In the other cases bits is 0, the block is skipped and the
// library does the whole job.
bool dh_generate_key(DH* dh)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* private_key = nullptr;
    f.DH_get0_key(dh, nullptr, &private_key);
    if (const unsigned bits = private_key ? 0 : group_private_bits(dh)) {
        BignumOwner value;
        value.number = f.BN_new();
        // With the top and bottom bits left free, the draw is uniform below 2^bits. Zero is drawn
        // again because it would make the public value 1.
        do {
            if (!value.number || !f.BN_rand(value.number, bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY))
                return false;
        } while (f.BN_is_zero(value.number));
        if (!f.DH_set0_key(dh, nullptr, value.number))
            return false;
        value.release();
    }
    return f.DH_generate_key(dh);
}

// `prime` is big-endian. The key is made by dh_generate_key, not the library's function, so that
// the prime of a named group gets its shorter private value.
DhPointer generate_dh_key(const uint8_t* prime, size_t prime_size, uint32_t generator)
{
    const DhFunctions& f = dh_functions();
    DhPointer dh(f.DH_new());
    BignumOwner p, g;
    p.number = f.BN_bin2bn(prime, prime_size, nullptr);
    g.number = f.BN_new();
    if (!dh || !p.number || !g.number || !f.BN_set_word(g.number, generator) || !f.DH_set0_pqg(dh.get(), p.number, nullptr, g.number))
        return nullptr;
    p.release();
    g.release();
    if (!dh_generate_key(dh.get()))
        return nullptr;
    return dh;
}

namespace {

// The odd primes below 2^16, the sieve's divisors.
const std::vector<uint32_t>& sieve_primes()
{
    static const std::vector<uint32_t> primes = [] {
        constexpr uint32_t limit = 1 << 16;
        std::vector<bool> composite(limit);
        std::vector<uint32_t> found;
        for (uint32_t n = 3; n < limit; n += 2) {
            if (composite[n])
                continue;
            found.push_back(n);
            // Smaller multiples were struck by smaller primes, and a step of 2n skips the even
            // ones: for 3 this strikes 9, 15, 21. n * n cannot overflow, as 65535 squared is
            // 4294836225, just below 2^32.
            for (uint32_t multiple = n * n; multiple < limit; multiple += 2 * n)
                composite[multiple] = true;
        }
        return found;
    }();
    return primes;
}

// `prime` must be a prime that does not divide `value`. For 12 and 7, base starts at 5 and the
// exponent is 5; result goes from 1 to 5, then to 5 * 2 mod 7 = 3, and indeed 12 * 3 = 36 = 1 mod
// 7. The sieve's primes are below 2^16, so the products fit in 64 bits.
uint32_t inverse_mod(uint32_t value, uint32_t prime)
{
    // Fermat: value^(prime-2).
    uint64_t result = 1, base = value % prime;
    for (uint32_t exponent = prime - 2; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = result * base % prime;
        base = base * base % prime;
    }
    return static_cast<uint32_t>(result);
}

// 2^(n-1) = 1 mod n: almost every composite fails it at the cost of one plain exponentiation,
// where the library's blinded rounds cost many.
bool passes_fermat(const BIGNUM* n, BIGNUM* scratch, BN_CTX* ctx)
{
    const DhFunctions& f = dh_functions();
    BignumOwner exponent;
    // The exponent n-1 is made in a copy because n is still needed as the modulus. Montgomery
    // exponentiation requires an odd modulus, which the candidates q and p = 2q+1 are.
    exponent.number = f.BN_dup(n);
    return exponent.number && f.BN_sub_word(exponent.number, 1) && f.BN_mod_exp_mont_word(scratch, 2, exponent.number, n, ctx, nullptr)
        && f.BN_is_one(scratch);
}

// 1 prime, 0 composite, -1 failure: the rounds BN_generate_prime_ex runs on a safe prime
// (a round on each in turn, the size's count of rounds).
int passes_library_rounds(const BIGNUM* p, const BIGNUM* q, BN_CTX* ctx)
{
    const DhFunctions& f = dh_functions();
    const int bits = f.BN_num_bits(p);
    // A 2048-bit p gets 4 rounds, so at most 8 single-round tests. As p and q alternate, a
    // composite q can be found after one round on p instead of after all 4.
    const int rounds = bits >= 3747 ? 3 : bits >= 1345 ? 4 : bits >= 476 ? 5 : bits >= 400 ? 6 : bits >= 347 ? 7 : bits >= 308 ? 8 : 27;
    for (int round = 0; round < rounds; round++) {
        for (const BIGNUM* n : { p, q }) {
            int prime = 0;
            // The 0 turns trial division off: the sieve has already removed candidates with small
            // factors.
            if (!f.BN_primality_test(&prime, n, 1, ctx, 0, nullptr))
                return -1;
            if (!prime)
                return 0;
        }
    }
    return 1;
}

// Below this the library's own search is quick, and a candidate could be one of the sieve's primes.
constexpr int smallest_sieved_bits = 256;

}  // namespace

// Looks at q = base + k*q_step for k below 65536, from a random base, with p = 2q+1. The sieve
// marks the hopeless k, the survivors are tested in rising order, and a window without a hit is
// followed by a new base. The loop therefore ends on a hit or on a library failure.
DhPointer generate_dh_parameters(int prime_bits, int generator)
{
    const DhFunctions& f = dh_functions();
    DhPointer dh(f.DH_new());
    if (!dh)
        return nullptr;
    if (prime_bits < smallest_sieved_bits || generator <= 1) {
        if (!f.DH_generate_parameters_ex(dh.get(), prime_bits, generator, nullptr))
            return nullptr;
        return dh;
    }
    // q = (p-1)/2 runs through q_rem mod q_step: p = 23 mod 24 for 2, 59 mod 60 for 5, 11 mod 12
    // otherwise, as OpenSSL 3 (2 and 5 are then squares mod p).
    const uint32_t q_step = generator == DH_GENERATOR_2 ? 12 : generator == DH_GENERATOR_5 ? 30 : 6;
    // These remainders are odd and 2 mod 3, so neither q nor 2q+1 is a multiple of 3: q = 11 gives
    // p = 23. 29 is also 4 mod 5, so for generator 5 neither is a multiple of 5, as with q = 29
    // and p = 59. The steps are even, so q stays odd.
    const uint32_t q_rem = generator == DH_GENERATOR_2 ? 11 : generator == DH_GENERATOR_5 ? 29 : 5;
    constexpr uint32_t window = 1 << 16;
    const std::vector<uint32_t>& primes = sieve_primes();
    std::vector<bool> rejected(window);
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx(f.BN_CTX_new(), f.BN_CTX_free);
    BignumOwner base, q, p, scratch, g;
    base.number = f.BN_new();
    q.number = f.BN_new();
    p.number = f.BN_new();
    scratch.number = f.BN_new();
    g.number = f.BN_new();
    if (!ctx || !base.number || !q.number || !p.number || !scratch.number || !g.number || !f.BN_set_word(g.number, generator))
        return nullptr;
    for (;;) {
        // q is drawn one bit shorter than p, since doubling it adds that bit back.
        if (!f.BN_rand(base.number, prime_bits - 1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD))
            return nullptr;
        // Moves the start to the wanted remainder: with step 12, a base that is 7 mod 12 loses 7
        // and gains 11. BN_mod_word reports failure as a word of all ones.
        const BN_ULONG off = f.BN_mod_word(base.number, q_step);
        if (off == static_cast<BN_ULONG>(-1) || !f.BN_sub_word(base.number, off) || !f.BN_add_word(base.number, q_rem))
            return nullptr;
        // Strike every k where q = base + k*q_step, or p = 2q+1, has a small factor: q = 0 or
        // q = (r-1)/2 mod r.
        std::fill(rejected.begin(), rejected.end(), false);
        bool window_dead = false;
        if (q_step % 2 == 1) {
            // q's parity alternates: strike the even ones.
            const uint32_t first = f.BN_is_odd(base.number) ? 1 : 0;
            for (uint32_t k = first; k < window; k += 2)
                rejected[k] = true;
        }
        for (uint32_t prime : primes) {
            const BN_ULONG residue = f.BN_mod_word(base.number, prime);
            if (residue == static_cast<BN_ULONG>(-1))
                return nullptr;
            // The formula below needs an inverse of q_step, and there is none modulo a prime that
            // divides it: 3, and also 5 when the step is 30.
            if (q_step % prime == 0) {
                // The residue never moves: all or nothing.
                if (residue == 0 || residue == (prime - 1) / 2) {
                    window_dead = true;
                    break;
                }
                continue;
            }
            const uint64_t inverse = inverse_mod(q_step, prime);
            for (uint32_t target : { 0u, (prime - 1) / 2 }) {
                // Solves residue + k*q_step = target for the smallest k. With step 12, prime 7 and
                // residue 4 the inverse is 3: target 0 gives k = 2 (4 + 24 = 28), and target 3
                // gives k = 4 (4 + 48 = 52, so 2*52+1 = 105 = 7*15). Adding prime first keeps the
                // unsigned subtraction from wrapping.
                const uint32_t first = static_cast<uint32_t>((target + prime - residue) % prime * inverse % prime);
                for (uint32_t k = first; k < window; k += prime)
                    rejected[k] = true;
            }
        }
        if (window_dead)
            continue;
        for (uint32_t k = 0; k < window; k++) {
            if (rejected[k])
                continue;
            if (!f.BN_copy(q.number, base.number) || !f.BN_add_word(q.number, BN_ULONG(k) * q_step) || !f.BN_lshift1(p.number, q.number)
                || !f.BN_add_word(p.number, 1))
                return nullptr;
            // Moving the base or adding k*q_step can push p across a power of two. Leaving this
            // loop then draws a new base, so the size asked for is exact.
            if (static_cast<int>(f.BN_num_bits(p.number)) != prime_bits)
                break;
            // q is tried after p has passed, so a composite p costs one exponentiation.
            if (!passes_fermat(p.number, scratch.number, ctx.get()) || !passes_fermat(q.number, scratch.number, ctx.get()))
                continue;
            const int verdict = passes_library_rounds(p.number, q.number, ctx.get());
            if (verdict < 0)
                return nullptr;
            if (!verdict)
                continue;
            // The DH takes p and g; base, q and scratch stay with their owners and are freed on
            // return. q is not stored, so a later DH_get0_pqg reports none.
            if (!f.DH_set0_pqg(dh.get(), p.number, nullptr, g.number))
                return nullptr;
            p.release();
            g.release();
            return dh;
        }
    }
}

// New parameters are not looked up among the named groups: the library's generation is called
// directly and picks the private length.
DhPointer generate_dh_key(int prime_bits, uint32_t generator)
{
    const DhFunctions& f = dh_functions();
    DhPointer dh = generate_dh_parameters(prime_bits, static_cast<int>(generator));
    if (!dh || !f.DH_generate_key(dh.get()))
        return nullptr;
    return dh;
}

// A p or g missing on either side counts as different, even when both sides lack it. q is not
// compared.
bool dh_same_parameters(const DH* a, const DH* b)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM *pa = nullptr, *ga = nullptr, *pb = nullptr, *gb = nullptr;
    f.DH_get0_pqg(a, &pa, nullptr, &ga);
    f.DH_get0_pqg(b, &pb, nullptr, &gb);
    return pa && pb && ga && gb && f.BN_cmp(pa, pb) == 0 && f.BN_cmp(ga, gb) == 0;
}

// Private values are not compared, so a private key equals its own public half. A key without a
// public value equals nothing, itself included.
bool dh_keys_equal(const DH* a, const DH* b)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* ya = nullptr;
    const BIGNUM* yb = nullptr;
    f.DH_get0_key(a, &ya, nullptr);
    f.DH_get0_key(b, &yb, nullptr);
    return dh_same_parameters(a, b) && ya && yb && f.BN_cmp(ya, yb) == 0;
}

unsigned dh_prime_bits(const DH* dh)
{
    const DhFunctions& f = dh_functions();
    const BIGNUM* p = nullptr;
    f.DH_get0_pqg(dh, &p, nullptr, nullptr);
    return p ? f.BN_num_bits(p) : 0;
}

int dh_check_flags(const DH* dh)
{
    constexpr int not_suitable_generator = 0x08, unable_to_check_generator = 0x04, modulus_too_small = 0x80;
    const DhFunctions& f = dh_functions();
    int flags = 0;
    if (!f.DH_check(dh, &flags))
        return -1;
    const BIGNUM* p = nullptr;
    const BIGNUM* q = nullptr;
    const BIGNUM* g = nullptr;
    f.DH_get0_pqg(dh, &p, &q, &g);
    // When q is present the library's flags are returned as they are; the tests below replace its
    // answer for keys with p and g alone.
    if (q || !p || !g)
        return flags;
    // Both bits are cleared because the library may have set them by its own tests; the first is
    // decided again below.
    flags &= ~(not_suitable_generator | unable_to_check_generator);
    std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> below_p(f.BN_dup(p), f.BN_free);
    if (!below_p || !f.BN_sub_word(below_p.get(), 1))
        return -1;
    // With p = 23 the limit is 22: generators 2 to 21 pass, while 0, 1, 22 and above are flagged.
    // 0 and 1 are the numbers of at most one bit.
    if (f.BN_num_bits(g) <= 1 || f.BN_cmp(g, below_p.get()) >= 0)
        flags |= not_suitable_generator;
    if (f.BN_num_bits(p) < 512)
        flags |= modulus_too_small;
    return flags;
}

// `mine` supplies the private value and `theirs` the public one. The parameters are compared
// first, since a public value means nothing in another group.
bool dh_shared_secret(const DH* mine, const DH* theirs, std::vector<uint8_t>& secret)
{
    const DhFunctions& f = dh_functions();
    if (!dh_same_parameters(mine, theirs)) {
        f.ERR_put_error(ERR_LIB_EVP, 0, EVP_R_DIFFERENT_PARAMETERS, __FILE__, __LINE__);
        return false;
    }
    const BIGNUM* peer = nullptr;
    f.DH_get0_key(theirs, &peer, nullptr);
    if (!peer)
        return false;
    // The padded form keeps leading zeros and fills the prime's size, so a 2048-bit group gives
    // 256 bytes whatever the secret's value.
    secret.assign(static_cast<size_t>(f.DH_size(mine)), 0);
    const int written = f.DH_compute_key_padded(secret.data(), peer, const_cast<DH*>(mine));
    // On failure the caller gets an empty vector, not a buffer of zeros that could pass for a
    // secret.
    if (written <= 0) {
        secret.clear();
        return false;
    }
    secret.resize(static_cast<size_t>(written));
    return true;
}

}  // namespace kiv::node_crypto
