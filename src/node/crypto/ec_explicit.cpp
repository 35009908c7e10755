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

#include "vm/services/crypto_library.h"

#define KIV_EC_EXPLICIT_FUNCTIONS(X) \
    X(CBB_init) X(CBB_finish) X(CBB_cleanup) X(CBB_add_asn1) X(CBB_add_bytes) X(CBB_add_u8) X(CBB_add_asn1_uint64) X(CBB_flush) \
    X(OBJ_nid2cbb) X(OPENSSL_free) X(OPENSSL_cleanse) X(BN_new) X(BN_free) X(BN_num_bytes) X(BN_bn2bin_padded) X(BN_marshal_asn1) \
    X(EVP_PKEY_get0_EC_KEY) X(EC_KEY_get0_group) X(EC_KEY_get0_public_key) X(EC_KEY_get0_private_key) X(EC_KEY_marshal_private_key) \
    X(EC_GROUP_get_curve_GFp) X(EC_GROUP_get0_generator) X(EC_GROUP_get0_order) X(EC_GROUP_get_cofactor) X(EC_POINT_point2cbb) \
    X(PEM_ASN1_write_bio) X(CBS_init) X(CBS_len) X(CBS_data) X(CBS_get_asn1) X(CBS_get_u8) X(OBJ_cbs2nid) X(EC_KEY_parse_parameters) \
    X(EC_KEY_new) X(EC_KEY_free) X(EC_KEY_set_group) X(EC_KEY_set_public_key) X(EC_KEY_check_key) X(EC_GROUP_free) X(EC_POINT_new) \
    X(EC_POINT_free) X(EC_POINT_oct2point) X(EVP_PKEY_new) X(EVP_PKEY_free) X(EVP_PKEY_assign_EC_KEY)

namespace kiv::node_crypto {

namespace {

struct ExplicitLibrary {
#define KIV_EC_EXPLICIT_POINTER(name) decltype(&::name) name = nullptr;
    KIV_EC_EXPLICIT_FUNCTIONS(KIV_EC_EXPLICIT_POINTER)
#undef KIV_EC_EXPLICIT_POINTER
};

const ExplicitLibrary& library()
{
    static const ExplicitLibrary table = [] {
        ExplicitLibrary bound;
#define KIV_EC_EXPLICIT_BIND(name) bound.name = crypto_library::bind<decltype(&::name)>(#name);
        KIV_EC_EXPLICIT_FUNCTIONS(KIV_EC_EXPLICIT_BIND)
#undef KIV_EC_EXPLICIT_BIND
        return bound;
    }();
    return table;
}

struct NumberFree {
    void operator()(BIGNUM* number) const { library().BN_free(number); }
};
using Number = std::unique_ptr<BIGNUM, NumberFree>;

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
    if (!p || !a || !b || !cofactor || !l.EC_GROUP_get_curve_GFp(group, p.get(), a.get(), b.get(), nullptr)
        || !l.EC_GROUP_get_cofactor(group, cofactor.get(), nullptr))
        return false;
    const size_t width = l.BN_num_bytes(p.get());
    CBB parameters, field, curve, base;
    return l.CBB_add_asn1(output, &parameters, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&parameters, 1)
        && l.CBB_add_asn1(&parameters, &field, CBS_ASN1_SEQUENCE) && l.OBJ_nid2cbb(&field, NID_X9_62_prime_field)
        && l.BN_marshal_asn1(&field, p.get()) && l.CBB_add_asn1(&parameters, &curve, CBS_ASN1_SEQUENCE) && add_padded(&curve, a.get(), width)
        && add_padded(&curve, b.get(), width) && l.CBB_add_asn1(&parameters, &base, CBS_ASN1_OCTETSTRING)
        && l.EC_POINT_point2cbb(&base, group, l.EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED, nullptr)
        && l.BN_marshal_asn1(&parameters, l.EC_GROUP_get0_order(group)) && l.BN_marshal_asn1(&parameters, cofactor.get())
        && l.CBB_flush(output);
}

bool write_identifier(CBB* output, const EC_GROUP* group)
{
    const ExplicitLibrary& l = library();
    CBB identifier;
    return l.CBB_add_asn1(output, &identifier, CBS_ASN1_SEQUENCE) && l.OBJ_nid2cbb(&identifier, NID_X9_62_id_ecPublicKey)
        && write_parameters(&identifier, group) && l.CBB_flush(output);
}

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
    l.OPENSSL_cleanse(bytes, size);
    l.OPENSSL_free(bytes);
    return true;
}

// The DER the PEM writer asks for: the bytes prepared before the call.
int copy_der(const void* object, unsigned char** out)
{
    const auto* der = static_cast<const std::vector<uint8_t>*>(object);
    if (out) {
        if (!*out)
            return -1;
        std::copy(der->begin(), der->end(), *out);
        *out += der->size();
    }
    return static_cast<int>(der->size());
}

}  // namespace

EVP_PKEY* parse_explicit_ec_public(const uint8_t* data, size_t size)
{
    const ExplicitLibrary& l = library();
    CBS input, info, identifier, oid, bits;
    uint8_t unused = 0;
    l.CBS_init(&input, data, size);
    if (!l.CBS_get_asn1(&input, &info, CBS_ASN1_SEQUENCE) || l.CBS_len(&input) || !l.CBS_get_asn1(&info, &identifier, CBS_ASN1_SEQUENCE)
        || !l.CBS_get_asn1(&identifier, &oid, CBS_ASN1_OBJECT) || l.OBJ_cbs2nid(&oid) != NID_X9_62_id_ecPublicKey)
        return nullptr;
    EC_GROUP* group = l.EC_KEY_parse_parameters(&identifier);
    if (!group)
        return nullptr;
    EC_KEY* ec = l.EC_KEY_new();
    EC_POINT* point = l.EC_POINT_new(group);
    bool ok = ec && point && !l.CBS_len(&identifier) && l.CBS_get_asn1(&info, &bits, CBS_ASN1_BITSTRING) && !l.CBS_len(&info)
        && l.CBS_get_u8(&bits, &unused) && !unused && l.EC_KEY_set_group(ec, group)
        && l.EC_POINT_oct2point(group, point, l.CBS_data(&bits), l.CBS_len(&bits), nullptr) && l.EC_KEY_set_public_key(ec, point)
        && l.EC_KEY_check_key(ec);
    if (point)
        l.EC_POINT_free(point);
    l.EC_GROUP_free(group);
    EVP_PKEY* key = ok ? l.EVP_PKEY_new() : nullptr;
    if (key && l.EVP_PKEY_assign_EC_KEY(key, ec))
        return key;
    if (key)
        l.EVP_PKEY_free(key);
    if (ec)
        l.EC_KEY_free(ec);
    return nullptr;
}

bool write_explicit_ec_public(EVP_PKEY* key, std::vector<uint8_t>& der)
{
    const ExplicitLibrary& l = library();
    const EC_KEY* ec = l.EVP_PKEY_get0_EC_KEY(key);
    CBB cbb, info, bits;
    if (!ec || !l.CBB_init(&cbb, 0))
        return false;
    const EC_GROUP* group = l.EC_KEY_get0_group(ec);
    const bool written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && write_identifier(&info, group)
        && l.CBB_add_asn1(&info, &bits, CBS_ASN1_BITSTRING) && l.CBB_add_u8(&bits, 0)
        && l.EC_POINT_point2cbb(&bits, group, l.EC_KEY_get0_public_key(ec), POINT_CONVERSION_UNCOMPRESSED, nullptr);
    return finish(&cbb, written, der);
}

bool write_explicit_ec_private(EVP_PKEY* key, bool pkcs8, std::vector<uint8_t>& der)
{
    const ExplicitLibrary& l = library();
    const EC_KEY* ec = l.EVP_PKEY_get0_EC_KEY(key);
    CBB cbb, info, octets, tagged, bits;
    if (!ec || !l.EC_KEY_get0_private_key(ec) || !l.CBB_init(&cbb, 0))
        return false;
    const EC_GROUP* group = l.EC_KEY_get0_group(ec);
    bool written;
    if (pkcs8) {
        // The parameters sit in the algorithm identifier; the inner key leaves them out.
        written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&info, 0) && write_identifier(&info, group)
            && l.CBB_add_asn1(&info, &octets, CBS_ASN1_OCTETSTRING) && l.EC_KEY_marshal_private_key(&octets, ec, EC_PKEY_NO_PARAMETERS);
    } else {
        const size_t width = l.BN_num_bytes(l.EC_GROUP_get0_order(group));
        const unsigned constructed = CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED;
        written = l.CBB_add_asn1(&cbb, &info, CBS_ASN1_SEQUENCE) && l.CBB_add_asn1_uint64(&info, 1)
            && add_padded(&info, l.EC_KEY_get0_private_key(ec), width) && l.CBB_add_asn1(&info, &tagged, constructed | 0)
            && write_parameters(&tagged, group) && l.CBB_flush(&info) && l.CBB_add_asn1(&info, &tagged, constructed | 1)
            && l.CBB_add_asn1(&tagged, &bits, CBS_ASN1_BITSTRING) && l.CBB_add_u8(&bits, 0)
            && l.EC_POINT_point2cbb(&bits, group, l.EC_KEY_get0_public_key(ec), POINT_CONVERSION_UNCOMPRESSED, nullptr);
    }
    return finish(&cbb, written, der);
}

int write_traditional_pem(BIO* bio, const char* label, const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, uint8_t* passphrase,
    int passphrase_size)
{
    return library().PEM_ASN1_write_bio(copy_der, label, bio, const_cast<std::vector<uint8_t>*>(&der), cipher, passphrase, passphrase_size,
        nullptr, nullptr);
}

}  // namespace kiv::node_crypto
