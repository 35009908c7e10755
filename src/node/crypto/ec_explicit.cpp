/*
 * Reads and writes EC keys as DER for curves or parameter forms that need handling outside the
 * library's own parsers and writers. Parsers walk the input with CBS, obtain a group from
 * read_parameters, build an EC_KEY under it and hand that to wrap, which turns it into an
 * EVP_PKEY. Writers nest CBB children under one root and pass the outcome to finish, which yields
 * the bytes or cleans up. Library calls go through a table bound on first use, and secp256k1 is a
 * single group built once and shared by creation, recognition and parsing.
 */
#include "node/crypto/ec_explicit.h"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/obj.h>
#include <openssl/pem.h>


// The one list of library functions this code may call through the table. It is expanded twice,
// once to declare a pointer member for each name and once to bind it, so a function missing here
// fails to compile when used as a member of library().
#define KIV_EC_EXPLICIT_FUNCTIONS(X) \
    X(CBB_init) X(CBB_finish) X(CBB_cleanup) X(CBB_add_asn1) X(CBB_add_bytes) X(CBB_add_u8) X(CBB_add_asn1_uint64) X(CBB_flush) \
    X(OBJ_nid2cbb) X(OPENSSL_free) X(OPENSSL_cleanse) X(BN_new) X(BN_free) X(BN_num_bytes) X(BN_bn2bin_padded) X(BN_marshal_asn1) \
    X(EVP_PKEY_get0_EC_KEY) X(EC_KEY_get0_group) X(EC_KEY_get0_public_key) X(EC_KEY_get0_private_key) X(EC_KEY_marshal_private_key) \
    X(EC_GROUP_get_curve_GFp) X(EC_GROUP_get0_generator) X(EC_GROUP_get0_order) X(EC_GROUP_get_cofactor) X(EC_POINT_point2cbb) \
    X(PEM_ASN1_write_bio) X(CBS_init) X(CBS_len) X(CBS_data) X(CBS_get_asn1) X(CBS_get_u8) X(OBJ_cbs2nid) X(EC_KEY_parse_parameters) \
    X(EC_KEY_new) X(EC_KEY_free) X(EC_KEY_set_group) X(EC_KEY_set_public_key) X(EC_KEY_check_key) X(EC_GROUP_free) X(EC_POINT_new) \
    X(EC_POINT_free) X(EC_POINT_oct2point) X(EVP_PKEY_new) X(EVP_PKEY_free) X(EVP_PKEY_assign_EC_KEY) X(EC_GROUP_new_curve_GFp) \
    X(EC_GROUP_set_generator) X(EC_GROUP_cmp) X(EC_GROUP_get_curve_name) X(EC_GROUP_new_by_curve_name) X(EC_GROUP_dup) \
    X(EC_KEY_new_by_curve_name) X(EC_POINT_set_affine_coordinates_GFp) X(BN_bin2bn) X(BN_clear_free) X(BN_value_one) X(EC_POINT_mul) \
    X(EC_KEY_set_private_key) X(EC_KEY_parse_private_key) X(CBS_peek_asn1_tag) X(CBS_get_asn1_uint64) X(CBS_get_optional_asn1)

namespace kiv::node_crypto {

namespace {

// Each member takes its exact signature from the library header through decltype. The leading ::
// picks the library's function, not the member of the same name being declared.
struct ExplicitLibrary {
#define KIV_EC_EXPLICIT_POINTER(name) decltype(&::name) name = nullptr;
    KIV_EC_EXPLICIT_FUNCTIONS(KIV_EC_EXPLICIT_POINTER)
#undef KIV_EC_EXPLICIT_POINTER
};

// Returns the bound table. The function-local static is filled by the lambda on the first call,
// under the language's guard against concurrent initialisation, and is const from then on.
const ExplicitLibrary& library()
{
    static const ExplicitLibrary table = [] {
        ExplicitLibrary bound;
#define KIV_EC_EXPLICIT_BIND(name) bound.name = &::name;
        KIV_EC_EXPLICIT_FUNCTIONS(KIV_EC_EXPLICIT_BIND)
#undef KIV_EC_EXPLICIT_BIND
        return bound;
    }();
    return table;
}

// Deleter that lets unique_ptr release a BIGNUM through the table, so the early returns in
// write_parameters and make_secp256k1 need no cleanup of their own.
struct NumberFree {
    void operator()(BIGNUM* number) const { library().BN_free(number); }
};
using Number = std::unique_ptr<BIGNUM, NumberFree>;

// Appends an OCTET STRING of exactly `width` bytes, with leading zeros where the number is
// shorter: 7 at width 32 becomes 31 zero bytes and then 07. A number too large for the width
// fails. The flush closes the child before the local `octets` goes out of scope, since the parent
// refers to it while it is open.
bool add_padded(CBB* output, const BIGNUM* number, size_t width)
{
    const ExplicitLibrary& l = library();
    CBB octets;
    std::vector<uint8_t> buffer(width);
    return l.BN_bn2bin_padded(buffer.data(), width, number) && l.CBB_add_asn1(output, &octets, CBS_ASN1_OCTETSTRING)
        && l.CBB_add_bytes(&octets, buffer.data(), width) && l.CBB_flush(output);
}

// SEC 1's ECParameters for a prime-field curve (no seed).
bool write_parameters(CBB* output, const EC_GROUP* group)
{
    const ExplicitLibrary& l = library();
    Number p(l.BN_new()), a(l.BN_new()), b(l.BN_new()), cofactor(l.BN_new());
    // The curve getter fills numbers that already exist, so all four allocations must succeed
    // before it runs.
    if (!p || !a || !b || !cofactor || !l.EC_GROUP_get_curve_GFp(group, p.get(), a.get(), b.get(), nullptr)
        || !l.EC_GROUP_get_cofactor(group, cofactor.get(), nullptr))
        return false;
    // Both coefficients are padded to the byte length of the prime, as field elements have a fixed
    // width. For secp256k1, where a is 0, that still writes 32 bytes.
    const size_t width = l.BN_num_bytes(p.get());
    CBB parameters, field, curve, base;
    // The order of these calls is the order of the fields in the output: version 1, field, curve,
    // base point, order, cofactor. Adding to `parameters` again closes the child opened before it,
    // so `field`, `curve` and `base` need no flush of their own; the last flush closes
    // `parameters` itself before the locals end.
    return l.CBB_add_asn1(output, &parameters, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&parameters, 1)
        && l.CBB_add_asn1(&parameters, &field, CBS_ASN1_SEQUENCE) && l.OBJ_nid2cbb(&field, NID_X9_62_prime_field)
        && l.BN_marshal_asn1(&field, p.get()) && l.CBB_add_asn1(&parameters, &curve, CBS_ASN1_SEQUENCE) && add_padded(&curve, a.get(), width)
        && add_padded(&curve, b.get(), width) && l.CBB_add_asn1(&parameters, &base, CBS_ASN1_OCTETSTRING)
        && l.EC_POINT_point2cbb(&base, group, l.EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED, nullptr)
        && l.BN_marshal_asn1(&parameters, l.EC_GROUP_get0_order(group)) && l.BN_marshal_asn1(&parameters, cofactor.get())
        && l.CBB_flush(output);
}

// The curve's name when it has one (and explicit parameters are not asked for), else its parameters.
bool write_curve(CBB* output, const EC_GROUP* group, bool explicit_parameters)
{
    const ExplicitLibrary& l = library();
    const int nid = curve_nid_of(group);
    // A group that curve_nid_of cannot name gets explicit parameters even when they were not asked
    // for, as there is no identifier to write.
    if (explicit_parameters || nid == NID_undef)
        return write_parameters(output, group);
    return l.OBJ_nid2cbb(output, nid) && l.CBB_flush(output);
}

// Writes the algorithm identifier shared by the public and PKCS#8 forms: a SEQUENCE of the EC
// public key OID and then the curve. The final flush closes `identifier` while it still exists.
bool write_identifier(CBB* output, const EC_GROUP* group, bool explicit_parameters)
{
    const ExplicitLibrary& l = library();
    CBB identifier;
    return l.CBB_add_asn1(output, &identifier, CBS_ASN1_SEQUENCE) && l.OBJ_nid2cbb(&identifier, NID_X9_62_id_ecPublicKey)
        && write_curve(&identifier, group, explicit_parameters) && l.CBB_flush(output);
}

// Ends each writer, whether or not its chain of calls succeeded, so the builder's memory is
// released on both paths. `der` is replaced on success and left untouched on failure.
bool finish(CBB* cbb, bool written, std::vector<uint8_t>& der)
{
    const ExplicitLibrary& l = library();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!written || !l.CBB_finish(cbb, &bytes, &size)) {
        l.CBB_cleanup(cbb);
        return false;
    }
    der.assign(bytes, bytes + size);
    // CBB_finish hands the buffer to the caller, and it may hold a private key, so it is wiped
    // before it is freed.
    l.OPENSSL_cleanse(bytes, size);
    l.OPENSSL_free(bytes);
    return true;
}

// The DER the PEM writer asks for: the bytes prepared before the call.
int copy_der(const void* object, unsigned char** out)
{
    // The object is the vector that write_traditional_pem passes through the PEM writer. The
    // function follows the library's i2d convention: a null `out` asks for the length alone,
    // otherwise the bytes are written at *out and the pointer is moved past them.
    const auto* der = static_cast<const std::vector<uint8_t>*>(object);
    if (out) {
        // In the i2d convention a null *out asks for an allocation; that mode is not offered here
        // and answers -1.
        if (!*out)
            return -1;
        std::copy(der->begin(), der->end(), *out);
        *out += der->size();
    }
    return static_cast<int>(der->size());
}

// secp256k1 (SEC 2, 2.4.1), which the library does not name: a group of our own.
EC_GROUP* make_secp256k1()
{
    const ExplicitLibrary& l = library();
    static const uint8_t p[] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xfc, 0x2f };
    static const uint8_t gx[] = { 0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0, 0x62, 0x95, 0xce, 0x87, 0x0b, 0x07, 0x02, 0x9b,
        0xfc, 0xdb, 0x2d, 0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98 };
    static const uint8_t gy[] = { 0x48, 0x3a, 0xda, 0x77, 0x26, 0xa3, 0xc4, 0x65, 0x5d, 0xa4, 0xfb, 0xfc, 0x0e, 0x11, 0x08, 0xa8, 0xfd, 0x17,
        0xb4, 0x48, 0xa6, 0x85, 0x54, 0x19, 0x9c, 0x47, 0xd0, 0x8f, 0xfb, 0x10, 0xd4, 0xb8 };
    static const uint8_t n[] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae,
        0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41 };
    static const uint8_t b7 = 7;
    // `ba` comes from BN_new and so is zero, and `bb` is 7, which gives the curve y² = x³ + 7.
    Number bp(l.BN_bin2bn(p, sizeof p, nullptr)), ba(l.BN_new()), bb(l.BN_bin2bn(&b7, 1, nullptr));
    Number bx(l.BN_bin2bn(gx, sizeof gx, nullptr)), by(l.BN_bin2bn(gy, sizeof gy, nullptr)), bn(l.BN_bin2bn(n, sizeof n, nullptr));
    if (!bp || !ba || !bb || !bx || !by || !bn)
        return nullptr;
    EC_GROUP* group = l.EC_GROUP_new_curve_GFp(bp.get(), ba.get(), bb.get(), nullptr);
    if (!group)
        return nullptr;
    // The generator is a point on the group, so the group has to exist first; setting the
    // generator then completes it with the order n and cofactor 1. The local point is freed on
    // either outcome, while the group is freed only when a step failed.
    EC_POINT* generator = l.EC_POINT_new(group);
    const bool ok = generator && l.EC_POINT_set_affine_coordinates_GFp(group, generator, bx.get(), by.get(), nullptr)
        && l.EC_GROUP_set_generator(group, generator, bn.get(), l.BN_value_one());
    if (generator)
        l.EC_POINT_free(generator);
    if (!ok) {
        l.EC_GROUP_free(group);
        return nullptr;
    }
    return group;
}

// The shared group, built on first use and kept for the life of the process. A failed build is
// remembered as null too, so callers test for it. Callers must not free the result; those that
// hand out a group duplicate it.
const EC_GROUP* secp256k1()
{
    static EC_GROUP* const group = make_secp256k1();
    return group;
}

// Recognises the curve by its parameters, since a group built here has no library name. A group
// the library can name is ruled out before the comparison, and EC_GROUP_cmp answers 0 for equal
// groups.
bool is_secp256k1(const EC_GROUP* group)
{
    const ExplicitLibrary& l = library();
    return group && secp256k1() && l.EC_GROUP_get_curve_name(group) == NID_undef && l.EC_GROUP_cmp(group, secp256k1(), nullptr) == 0;
}

// The named-curve parameters of a curve of our own, or the group of explicit ones the library
// knows; null for anything else.
EC_GROUP* read_parameters(CBS* input)
{
    const ExplicitLibrary& l = library();
    // An OBJECT IDENTIFIER here means a named curve, and only secp256k1 is accepted in that form.
    // A curve such as P-256 given by name therefore yields null.
    if (l.CBS_peek_asn1_tag(input, CBS_ASN1_OBJECT)) {
        CBS oid;
        if (!l.CBS_get_asn1(input, &oid, CBS_ASN1_OBJECT) || l.OBJ_cbs2nid(&oid) != NID_secp256k1 || !secp256k1())
            return nullptr;
        // A duplicate, so that the caller owns the result and frees it the same way in both
        // branches.
        return l.EC_GROUP_dup(secp256k1());
    }
    return l.EC_KEY_parse_parameters(input);
}

// Takes ownership of `ec` in every case: the new EVP_PKEY holds it on success, and it is freed on
// failure. A null `ec` gives null, so callers can pass on the result of a failed read without
// testing it.
EVP_PKEY* wrap(EC_KEY* ec)
{
    const ExplicitLibrary& l = library();
    EVP_PKEY* key = ec ? l.EVP_PKEY_new() : nullptr;
    if (key && l.EVP_PKEY_assign_EC_KEY(key, ec))
        return key;
    if (key)
        l.EVP_PKEY_free(key);
    if (ec)
        l.EC_KEY_free(ec);
    return nullptr;
}

// An ECPrivateKey under `group` (its own parameters, if any, must name the same curve).
EC_KEY* read_private_key(CBS* input, const EC_GROUP* group)
{
    const ExplicitLibrary& l = library();
    CBS sequence, octets, field;
    uint64_t version = 0;
    int present = 0;
    // Requires version 1 and the secret's octets, then looks for the optional [0] field with the
    // curve. `present` tells whether that field was there; anything after it in the sequence is
    // left unread.
    if (!l.CBS_get_asn1(input, &sequence, CBS_ASN1_SEQUENCE) || !l.CBS_get_asn1_uint64(&sequence, &version) || version != 1
        || !l.CBS_get_asn1(&sequence, &octets, CBS_ASN1_OCTETSTRING)
        || !l.CBS_get_optional_asn1(&sequence, &field, &present, CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 0))
        return nullptr;
    EC_GROUP* own = nullptr;
    if (present) {
        own = read_parameters(&field);
        if (!own)
            return nullptr;
        // When the caller already has a group, as with PKCS#8, inner parameters may repeat the
        // curve but not change it. Without a caller's group, the inner ones are the only source,
        // and a key lacking both ends as null below.
        if (group && l.EC_GROUP_cmp(own, group, nullptr) != 0) {
            l.EC_GROUP_free(own);
            return nullptr;
        }
        group = own;
    }
    EC_KEY* ec = group ? l.EC_KEY_new() : nullptr;
    EC_POINT* point = ec ? l.EC_POINT_new(group) : nullptr;
    BIGNUM* secret = l.BN_bin2bn(l.CBS_data(&octets), l.CBS_len(&octets), nullptr);
    // The public point is made from the secret rather than read.
    const bool ok = point && secret && l.EC_KEY_set_group(ec, group) && l.EC_KEY_set_private_key(ec, secret)
        && l.EC_POINT_mul(group, point, secret, nullptr, nullptr, nullptr) && l.EC_KEY_set_public_key(ec, point) && l.EC_KEY_check_key(ec);
    // The secret is wiped as it is freed. The point and `own` are released on success as well,
    // because the key keeps its own hold on what was set.
    if (secret)
        l.BN_clear_free(secret);
    if (point)
        l.EC_POINT_free(point);
    if (own)
        l.EC_GROUP_free(own);
    if (!ok && ec) {
        l.EC_KEY_free(ec);
        ec = nullptr;
    }
    return ec;
}

}  // namespace

// The new key has its curve but neither a public nor a private half. The caller owns it.
EC_KEY* new_curve_key(int nid)
{
    const ExplicitLibrary& l = library();
    if (nid != NID_secp256k1)
        return l.EC_KEY_new_by_curve_name(nid);
    EC_KEY* ec = secp256k1() ? l.EC_KEY_new() : nullptr;
    if (ec && !l.EC_KEY_set_group(ec, secp256k1())) {
        l.EC_KEY_free(ec);
        return nullptr;
    }
    return ec;
}

// Hands out a duplicate of the shared secp256k1 group, so the caller can free the result whichever
// curve it asked for.
EC_GROUP* new_curve_group(int nid)
{
    const ExplicitLibrary& l = library();
    if (nid != NID_secp256k1)
        return l.EC_GROUP_new_by_curve_name(nid);
    return secp256k1() ? l.EC_GROUP_dup(secp256k1()) : nullptr;
}

// The parameter comparison runs only when the library has no name for the group, so named curves
// are answered at once.
int curve_nid_of(const EC_GROUP* group)
{
    const int nid = library().EC_GROUP_get_curve_name(group);
    return nid == NID_undef && is_secp256k1(group) ? NID_secp256k1 : nid;
}

bool library_writes_curve(const EC_GROUP* group)
{
    return !is_secp256k1(group);
}

// For SEC 1 the input is the ECPrivateKey itself, which must carry its curve. For PKCS#8 the curve
// comes from the algorithm identifier and the ECPrivateKey sits inside an OCTET STRING.
EVP_PKEY* parse_own_ec_private(const uint8_t* data, size_t size, bool pkcs8)
{
    const ExplicitLibrary& l = library();
    CBS input, info, identifier, oid, octets;
    uint64_t version = 0;
    l.CBS_init(&input, data, size);
    if (!pkcs8) {
        EC_KEY* ec = read_private_key(&input, nullptr);
        // Bytes left after the key refuse the input, so a valid key followed by other data is not
        // accepted.
        if (ec && l.CBS_len(&input)) {
            l.EC_KEY_free(ec);
            return nullptr;
        }
        return wrap(ec);
    }
    // The outer sequence must cover the whole input. The version must be 0 here, unlike the 1 of
    // the inner ECPrivateKey, and the algorithm must be the plain EC public key OID.
    if (!l.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || l.CBS_len(&input) || !l.CBS_get_asn1_uint64(&info, &version) || version != 0
        || !l.CBS_get_asn1(&info, &identifier, CBS_ASN1_SEQUENCE) || !l.CBS_get_asn1(&identifier, &oid, CBS_ASN1_OBJECT)
        || l.OBJ_cbs2nid(&oid) != NID_X9_62_id_ecPublicKey)
        return nullptr;
    EC_GROUP* group = read_parameters(&identifier);
    if (!group)
        return nullptr;
    EC_KEY* ec = l.CBS_get_asn1(&info, &octets, CBS_ASN1_OCTETSTRING) ? read_private_key(&octets, group) : nullptr;
    // The group can go before the key is wrapped, since the EC_KEY holds its own reference or
    // copy.
    l.EC_GROUP_free(group);
    return wrap(ec);
}

// Carries over only the group and public point, so the new key has no private half. The source key
// is not changed, and a key of another type gives null.
EVP_PKEY* ec_public_copy(EVP_PKEY* key)
{
    const ExplicitLibrary& l = library();
    const EC_KEY* ec = l.EVP_PKEY_get0_EC_KEY(key);
    EC_KEY* copy = ec ? l.EC_KEY_new() : nullptr;
    if (copy && l.EC_KEY_set_group(copy, l.EC_KEY_get0_group(ec)) && l.EC_KEY_set_public_key(copy, l.EC_KEY_get0_public_key(ec)))
        return wrap(copy);
    if (copy)
        l.EC_KEY_free(copy);
    return nullptr;
}

EVP_PKEY* parse_explicit_ec_public(const uint8_t* data, size_t size, bool& explicit_parameters)
{
    const ExplicitLibrary& l = library();
    CBS input, info, identifier, oid, bits;
    uint8_t unused = 0;
    l.CBS_init(&input, data, size);
    if (!l.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || l.CBS_len(&input) || !l.CBS_get_asn1(&info, &identifier, CBS_ASN1_SEQUENCE)
        || !l.CBS_get_asn1(&identifier, &oid, CBS_ASN1_OBJECT) || l.OBJ_cbs2nid(&oid) != NID_X9_62_id_ecPublicKey)
        return nullptr;
    // Set once the algorithm is known to be EC and before the parameters are read, so it can be
    // set even if null is returned later. Earlier failures leave the caller's value alone.
    explicit_parameters = !l.CBS_peek_asn1_tag(&identifier, CBS_ASN1_OBJECT);
    EC_GROUP* group = read_parameters(&identifier);
    if (!group)
        return nullptr;
    EC_KEY* ec = l.EC_KEY_new();
    EC_POINT* point = l.EC_POINT_new(group);
    // Nothing may follow the parameters or the BIT STRING. The first byte of a BIT STRING counts
    // its unused bits and must be 0; the rest is the point. For an uncompressed secp256k1 point
    // the content is 66 bytes: 00, 04, then 32 each for x and y.
    bool ok = ec && point && !l.CBS_len(&identifier) && l.CBS_get_asn1(&info, &bits, CBS_ASN1_BITSTRING) && !l.CBS_len(&info)
        && l.CBS_get_u8(&bits, &unused) && !unused && l.EC_KEY_set_group(ec, group)
        && l.EC_POINT_oct2point(group, point, l.CBS_data(&bits), l.CBS_len(&bits), nullptr) && l.EC_KEY_set_public_key(ec, point)
        && l.EC_KEY_check_key(ec);
    if (point)
        l.EC_POINT_free(point);
    l.EC_GROUP_free(group);
    if (!ok) {
        if (ec)
            l.EC_KEY_free(ec);
        return nullptr;
    }
    return wrap(ec);
}

bool write_own_ec_public(EVP_PKEY* key, bool explicit_parameters, std::vector<uint8_t>& der)
{
    const ExplicitLibrary& l = library();
    const EC_KEY* ec = l.EVP_PKEY_get0_EC_KEY(key);
    CBB cbb, info, bits;
    if (!ec || !l.CBB_init(&cbb, 0))
        return false;
    const EC_GROUP* group = l.EC_KEY_get0_group(ec);
    // The zero byte is the BIT STRING's count of unused bits, ahead of the point. The children
    // still open at the end are closed by CBB_finish inside finish.
    const bool written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && write_identifier(&info, group, explicit_parameters)
        && l.CBB_add_asn1(&info, &bits, CBS_ASN1_BITSTRING) && l.CBB_add_u8(&bits, 0)
        && l.EC_POINT_point2cbb(&bits, group, l.EC_KEY_get0_public_key(ec), POINT_CONVERSION_UNCOMPRESSED, nullptr);
    return finish(&cbb, written, der);
}

bool write_own_ec_private(EVP_PKEY* key, bool pkcs8, bool explicit_parameters, std::vector<uint8_t>& der)
{
    const ExplicitLibrary& l = library();
    const EC_KEY* ec = l.EVP_PKEY_get0_EC_KEY(key);
    CBB cbb, info, octets, tagged, bits;
    // The builder is initialised last, so returning here leaves nothing to clean up.
    if (!ec || !l.EC_KEY_get0_private_key(ec) || !l.CBB_init(&cbb, 0))
        return false;
    const EC_GROUP* group = l.EC_KEY_get0_group(ec);
    bool written;
    if (pkcs8) {
        // The parameters sit in the algorithm identifier; the inner key leaves them out.
        written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&info, 0) && write_identifier(&info, group, explicit_parameters)
            && l.CBB_add_asn1(&info, &octets, CBS_ASN1_OCTETSTRING) && l.EC_KEY_marshal_private_key(&octets, ec, EC_PKEY_NO_PARAMETERS);
    } else {
        // SEC 1 sizes the secret by the curve's order, not by the secret's own length, so a
        // 256-bit order gives 32 bytes even when the secret starts with zeros.
        const size_t width = l.BN_num_bytes(l.EC_GROUP_get0_order(group));
        const unsigned constructed = CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED;
        // `tagged` serves first for [0], the curve, and then for [1], the public key. The flush of
        // `info` between them closes the first use before the same CBB is opened again.
        written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&info, 1)
            && add_padded(&info, l.EC_KEY_get0_private_key(ec), width) && l.CBB_add_asn1(&info, &tagged, constructed | 0)
            && write_curve(&tagged, group, explicit_parameters) && l.CBB_flush(&info) && l.CBB_add_asn1(&info, &tagged, constructed | 1)
            && l.CBB_add_asn1(&tagged, &bits, CBS_ASN1_BITSTRING) && l.CBB_add_u8(&bits, 0)
            && l.EC_POINT_point2cbb(&bits, group, l.EC_KEY_get0_public_key(ec), POINT_CONVERSION_UNCOMPRESSED, nullptr);
    }
    return finish(&cbb, written, der);
}

int write_traditional_pem(BIO* bio, const char* label, const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, uint8_t* passphrase,
    int passphrase_size)
{
    // The PEM writer calls copy_der with the vector as its object. The const_cast only satisfies
    // the parameter type, as copy_der reads the vector and does not alter it.
    return library().PEM_ASN1_write_bio(copy_der, label, bio, const_cast<std::vector<uint8_t>*>(&der), cipher, passphrase, passphrase_size,
        nullptr, nullptr);
}

}  // namespace kiv::node_crypto
