/*
 * Signs and verifies with DSA, EC, RSA, RSA-PSS and Ed25519 keys, and also runs RSA encryption and
 * key agreement. The entry points take either data, which they hash first, or a finished hash, and
 * each of them picks one of two routes. The library's generic interface is used where it can sign
 * with that key and digest; otherwise sign_hash_here and verify_hash_here build or check the
 * signature over the hash with lower-level calls. RSA-PSS restrictions are checked before either
 * route, because the lower one does not look at the key's minimum salt or MGF1 digest.
 * Verification keeps two results apart: the return value says whether the check could be made, and
 * valid says whether the signature matched.
 */
#include "node/crypto/sign.h"

#include <cstring>
#include <memory>

#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/boring_keys.h"
#include "node/crypto/signature_padding.h"

namespace kiv::node_crypto {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed EVP_MD_CTX_new needs
// nothing beyond the null test its callers make.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { boring_keys().EVP_MD_CTX_free(context); }
};
struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { boring_keys().EVP_PKEY_CTX_free(context); }
};
using DigestContextPointer = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;
using KeyContextPointer = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;

// An id-RSASSA-PSS key read by rsa_pss.h is held as an ordinary RSA key, so its id alone does not
// reveal it. That is what options.pss_key is for; this test only separates the RSA family from the
// rest.
bool is_rsa(int id)
{
    return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS;
}

// The byte width of one of r and s of an (EC)DSA key's signatures.
size_t signature_half_width(EVP_PKEY* key)
{
    const BoringKeys& k = boring_keys();
    // The width comes from the group order, not from the curve's name: an order of 521 bits gives
    // 66 bytes, so r || s takes 132, and a 256-bit order gives 32 and 64.
    if (const EC_KEY* ec = k.EVP_PKEY_get0_EC_KEY(key))
        return k.BN_num_bytes(k.EC_GROUP_get0_order(k.EC_KEY_get0_group(ec)));
    if (const DSA* dsa = k.EVP_PKEY_get0_DSA(key)) {
        const BIGNUM* q = nullptr;
        k.DSA_get0_pqg(dsa, nullptr, &q, nullptr);
        return q ? k.BN_num_bytes(q) : 0;
    }
    // Zero marks a key that is neither EC nor DSA. p1363_to_der relies on it to reject such a key.
    return 0;
}

// Returning false lets callers write "return refuse(...)" or put it after ||. The queued file and
// line are this helper's own, so the reason is what tells one refusal from another.
bool refuse(int reason)
{
    cipher_boring().ERR_put_error(ERR_LIB_USER, 0, reason, __FILE__, __LINE__);
    return false;
}

// The digest an RSA-PSS key allows (its own when none is named), or null with the refusal queued.
bool check_pss_digest(const SignatureOptions& options, const EVP_MD*& digest)
{
    // A key without restrictions leaves digest untouched, even when it is null; default_digest
    // fills that in later for sign_bytes and verify_bytes.
    if (!options.pss_key || !options.pss.restricted)
        return true;
    // digest is a reference so that the key's own digest reaches the caller. This has to happen
    // before default_digest runs, or a key restricted to SHA-384 would be given SHA-256 when the
    // caller named none.
    if (!digest) {
        digest = digest_of_nid(options.pss.digest_nid);
        return digest != nullptr;
    }
    return digest_nid(digest) == options.pss.digest_nid || refuse(pss_digest_not_allowed);
}

// An explicit padding is returned as it is, even one an RSA-PSS key may not use; set_rsa_options
// and rsa_scheme_here refuse it afterwards.
int rsa_padding(int id, const SignatureOptions& options)
{
    return options.padding >= 0 ? options.padding : (options.pss_key || id == EVP_PKEY_RSA_PSS ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
}

// Padding and salt length; an RSA-PSS key signs with PSS only, with its MGF1 digest and at least
// its salt length. The default salt length is the largest when signing (the key's own when it has
// one) and any when verifying.
bool set_rsa_options(EVP_PKEY_CTX* context, int id, const SignatureOptions& options, bool signing)
{
    const BoringKeys& k = boring_keys();
    // Key types without RSA settings pass straight through, which lets the signing functions call
    // this for every key.
    if (!is_rsa(id))
        return true;
    const int padding = rsa_padding(id, options);
    if (options.pss_key && padding != RSA_PKCS1_PSS_PADDING)
        return refuse(pss_padding_refused);
    if (k.EVP_PKEY_CTX_set_rsa_padding(context, padding) != 1)
        return false;
    if (padding == RSA_PKCS1_PSS_PADDING) {
        const bool restricted = options.pss_key && options.pss.restricted;
        int salt = options.salt_length;
        // INT32_MIN means that the caller chose nothing. With a key whose minimum is 32, signing
        // then uses 32, while verifying passes -2 so that the salt length is recovered from the
        // signature.
        if (salt == INT32_MIN)
            salt = restricted && signing ? options.pss.salt_length : -2;
        else if (restricted && salt >= 0 && salt < options.pss.salt_length)
            return refuse(pss_salt_too_small);
        // The padding must already be set to PSS at this point, since the library rejects a salt
        // length under another padding.
        if (k.EVP_PKEY_CTX_set_rsa_pss_saltlen(context, salt) != 1)
            return false;
        // Without this the library would use the signature digest for MGF1 too, which is wrong for
        // a key that names a different one.
        if (restricted) {
            const EVP_MD* mgf1 = digest_of_nid(options.pss.mgf1_nid);
            if (!mgf1 || k.EVP_PKEY_CTX_set_rsa_mgf1_md(context, mgf1) != 1)
                return false;
        }
    }
    return true;
}

// Ed25519 hashes internally and must be initialised with a null digest, so null is kept for it.
// Other key types fall back to SHA-256.
const EVP_MD* default_digest(int id, const EVP_MD* digest)
{
    if (digest || id == EVP_PKEY_ED25519)
        return digest;
    return boring().EVP_sha256();
}

bool digest_of(const EVP_MD* digest, const std::vector<uint8_t>& data, uint8_t* out, unsigned& size)
{
    return boring().EVP_Digest(data.data(), data.size(), out, &size, digest, nullptr) == 1;
}

// DSA keys have no signing method in the library's generic interface: the digest is signed
// directly.
bool dsa_sign(EVP_PKEY* key, const uint8_t* hash, size_t hash_size, const SignatureOptions& options, std::vector<uint8_t>& signature)
{
    const BoringKeys& k = boring_keys();
    // The result is owned here and freed once at the end, on the success and failure paths alike.
    // A null result returns at once, with the library's error still queued.
    DSA_SIG* sig = k.DSA_do_sign(hash, hash_size, k.EVP_PKEY_get0_DSA(key));
    if (!sig)
        return false;
    bool ok = false;
    if (options.p1363) {
        size_t width = signature_half_width(key);
        // Both halves have a fixed width, and BN_bn2bin_padded fills short numbers with leading
        // zeros. With a 32-byte q, an r of 31 bytes is written as one zero byte and then its 31
        // bytes.
        signature.assign(2 * width, 0);
        ok = k.BN_bn2bin_padded(signature.data(), width, sig->r) && k.BN_bn2bin_padded(signature.data() + width, width, sig->s);
    } else {
        CBB cbb;
        uint8_t* der = nullptr;
        size_t der_size = 0;
        // CBB_finish hands the buffer over to der, which is why success frees der and failure
        // cleans up the builder instead.
        ok = k.CBB_init(&cbb, 0) && k.DSA_SIG_marshal(&cbb, sig) && k.CBB_finish(&cbb, &der, &der_size);
        if (ok) {
            signature.assign(der, der + der_size);
            k.OPENSSL_free(der);
        } else {
            k.CBB_cleanup(&cbb);
        }
    }
    k.DSA_SIG_free(sig);
    return ok;
}

bool dsa_verify(EVP_PKEY* key, const uint8_t* hash, size_t hash_size, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    const BoringKeys& k = boring_keys();
    valid = false;
    DSA_SIG* sig = nullptr;
    if (options.p1363) {
        size_t width = signature_half_width(key);
        // A signature of the wrong length is a completed check with a negative answer, so this
        // returns true and leaves valid false.
        if (signature.size() != 2 * width)
            return true;
        sig = k.DSA_SIG_new();
        sig->r = k.BN_bin2bn(signature.data(), width, nullptr);
        sig->s = k.BN_bin2bn(signature.data() + width, width, nullptr);
    } else {
        CBS cbs;
        k.CBS_init(&cbs, signature.data(), signature.size());
        sig = k.DSA_SIG_parse(&cbs);
        // Bytes left after the parsed structure make the signature invalid, even when the
        // structure itself is well formed.
        if (!sig || k.CBS_len(&cbs) != 0) {
            if (sig)
                k.DSA_SIG_free(sig);
            boring().ERR_clear_error();
            return true;
        }
    }
    valid = k.DSA_do_verify(hash, hash_size, sig, k.EVP_PKEY_get0_DSA(key)) == 1;
    k.DSA_SIG_free(sig);
    // A mismatch may leave errors in the queue. They are cleared because a queued error tells the
    // caller that the operation failed, which a plain negative answer is not.
    boring().ERR_clear_error();
    return true;
}

// r || s to DER, or false when the length does not fit the key.
bool p1363_to_der(EVP_PKEY* key, const std::vector<uint8_t>& raw, std::vector<uint8_t>& der)
{
    const BoringKeys& k = boring_keys();
    size_t width = signature_half_width(key);
    // The length must match exactly: a key with 32-byte halves takes 64 bytes and nothing else.
    // The zero test keeps an empty signature from passing for a key without a half width.
    if (!width || raw.size() != 2 * width)
        return false;
    ECDSA_SIG* sig = k.ECDSA_SIG_new();
    BIGNUM* r = k.BN_bin2bn(raw.data(), width, nullptr);
    BIGNUM* s = k.BN_bin2bn(raw.data() + width, width, nullptr);
    bool ok = sig && r && s && k.ECDSA_SIG_set0(sig, r, s);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. They are freed here just
    // for the failed case; after success ECDSA_SIG_free releases them, and freeing them here too
    // would be a double free.
    if (!ok) {
        if (r)
            k.BN_free(r);
        if (s)
            k.BN_free(s);
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ok = ok && k.ECDSA_SIG_to_bytes(&bytes, &size, sig);
    if (ok) {
        der.assign(bytes, bytes + size);
        k.OPENSSL_free(bytes);
    }
    if (sig)
        k.ECDSA_SIG_free(sig);
    return ok;
}

// Rewrites a DER signature in place as r || s. The new bytes are built in a separate vector and
// moved in only when both numbers fit their half, so a failure leaves the argument as it was.
bool der_to_p1363(EVP_PKEY* key, std::vector<uint8_t>& signature)
{
    const BoringKeys& k = boring_keys();
    size_t width = signature_half_width(key);
    ECDSA_SIG* sig = k.ECDSA_SIG_from_bytes(signature.data(), signature.size());
    if (!sig)
        return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    k.ECDSA_SIG_get0(sig, &r, &s);
    std::vector<uint8_t> raw(2 * width);
    bool ok = k.BN_bn2bin_padded(raw.data(), width, r) && k.BN_bn2bin_padded(raw.data() + width, width, s);
    k.ECDSA_SIG_free(sig);
    if (ok)
        signature = std::move(raw);
    return ok;
}

// The library's ECDSA takes only SHA-1 and SHA-2 digests, and its PKCS#1 v1.5 signing knows no
// DigestInfo for SHA-512/256 nor for the runtime's own digests; node signs with all of them, so
// those are signed here over the hash.
bool library_signs(int id, const EVP_MD* digest, const SignatureOptions& options)
{
    // No digest means nothing to rule out, as with Ed25519, and the test also keeps digest_nid
    // from being called with null.
    if (!digest)
        return true;
    const int nid = digest_nid(digest);
    if (id == EVP_PKEY_EC)
        return nid == NID_sha1 || nid == NID_sha224 || nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
    if (is_rsa(id))
        return nid != NID_sha512_256 || rsa_padding(id, options) != RSA_PKCS1_PADDING;
    return true;
}

// Queues a reason under one of the library's own error codes, for failures that should look as if
// the library had reported them; refuse covers the RSA-PSS reasons under ERR_LIB_USER.
bool refuse_library(int library, int reason)
{
    cipher_boring().ERR_put_error(library, 0, reason, __FILE__, __LINE__);
    return false;
}

// Wraps an EVP digest in the type that the routines below share with the runtime's own digests.
// The overloads taking own_digest::Kind set the own member instead.
DigestChoice choice_of(const EVP_MD* digest)
{
    DigestChoice choice;
    choice.evp = digest;
    return choice;
}

// An own digest cannot be the one digest a restricted RSA-PSS key names.
bool check_own_pss_digest(const SignatureOptions& options)
{
    return !options.pss_key || !options.pss.restricted || refuse(pss_digest_not_allowed);
}

// The salt length a PSS signature is made with (-1 the digest's length, -2 and the default the
// largest that fits), or -1 with the refusal queued.
long pss_sign_salt(const SignatureOptions& options, size_t hash_size, size_t modulus_bits)
{
    // The encoded block covers one bit less than the modulus, rounded up to bytes, hence the + 6.
    // For 2048 bits and a 32-byte hash this is 256 - 32 - 2 = 222. For 1025 bits the block is 128
    // bytes although the modulus takes 129. Signed arithmetic lets a key that is too small show up
    // as a negative number.
    const long largest = static_cast<long>((modulus_bits + 6) / 8) - static_cast<long>(hash_size) - 2;
    const int salt = options.salt_length;
    if (salt == INT32_MIN || salt == -2)
        return largest >= 0 ? largest : (refuse_library(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE), -1);
    if (salt == -1)
        return static_cast<long>(hash_size);
    if (salt < 0)
        return refuse(pss_salt_too_small), -1;
    // An explicit length is not compared with the largest here; the caller depends on pss_encode
    // to report one that does not fit.
    return salt;
}

// The salt length a PSS signature must have, negative for any (the default when verifying).
int pss_verify_salt(const SignatureOptions& options, size_t hash_size)
{
    if (options.salt_length == -1)
        return static_cast<int>(hash_size);
    return options.salt_length >= 0 ? options.salt_length : -1;
}

// The DigestInfo prefix and the padding of an RSA signature made here over a digest the library
// will not sign with, or the refusal node gives.
bool rsa_scheme_here(int id, const DigestChoice& digest, const SignatureOptions& options, std::span<const uint8_t>& prefix, int& padding)
{
    if (!is_rsa(id))
        return refuse_library(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    // The prefix is looked up before the padding is known, so a digest without one is refused for
    // PSS as well, although only PKCS#1 v1.5 puts the prefix into the block.
    prefix = digest_info_prefix(digest);
    if (prefix.empty())
        return refuse(pss_digest_not_allowed);
    padding = rsa_padding(id, options);
    if (options.pss_key && padding != RSA_PKCS1_PSS_PADDING)
        return refuse(pss_padding_refused);
    return true;
}

// Signs a finished hash by key type: DSA and EC through their own calls, RSA by building the block
// here and applying the raw private-key operation. DSA and EC use only the hash bytes, while RSA
// also needs the digest's identity for the prefix or the PSS encoding.
bool sign_hash_here(EVP_PKEY* key, const DigestChoice& digest, const uint8_t* hash, size_t hash_size, const SignatureOptions& options,
    std::vector<uint8_t>& signature)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    if (id == EVP_PKEY_DSA)
        return dsa_sign(key, hash, hash_size, options, signature);
    if (id == EVP_PKEY_EC) {
        const EC_KEY* ec = k.EVP_PKEY_get0_EC_KEY(key);
        // ECDSA_size is an upper bound on the DER length, so the buffer is cut to the real size
        // afterwards. The cut must come before der_to_p1363, which parses the whole vector.
        signature.resize(k.ECDSA_size(ec));
        unsigned size = 0;
        if (!k.ECDSA_sign(0, hash, hash_size, signature.data(), &size, ec))
            return false;
        signature.resize(size);
        return !options.p1363 || der_to_p1363(key, signature);
    }
    std::span<const uint8_t> prefix;
    int padding = 0;
    if (!rsa_scheme_here(id, digest, options, prefix, padding))
        return false;
    RSA* rsa = k.EVP_PKEY_get0_RSA(key);
    const size_t modulus_size = k.RSA_size(rsa);
    std::vector<uint8_t> block;
    int raw_padding = RSA_NO_PADDING;
    if (padding == RSA_PKCS1_PADDING) {
        // PKCS#1 v1.5 adds at least 11 bytes around the DigestInfo. A 19-byte prefix with a
        // 32-byte hash therefore needs a modulus of at least 62 bytes.
        if (prefix.size() + hash_size + 11 > modulus_size)
            return refuse_library(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
        block.assign(prefix.begin(), prefix.end());
        block.insert(block.end(), hash, hash + hash_size);
        raw_padding = RSA_PKCS1_PADDING;
    } else if (padding == RSA_PKCS1_PSS_PADDING) {
        // Only the runtime's own digests get here, and check_own_pss_digest has already turned
        // away restricted keys, so no minimum salt length has to be applied.
        const long salt = pss_sign_salt(options, hash_size, k.RSA_bits(rsa));
        if (salt < 0)
            return false;
        if (!pss_encode(digest, hash, hash_size, k.RSA_bits(rsa), static_cast<size_t>(salt), block))
            return refuse_library(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
    } else {
        return refuse(pss_padding_refused);
    }
    signature.resize(modulus_size);
    size_t size = 0;
    // With PKCS#1 v1.5 the library adds the padding around the DigestInfo. A PSS block is already
    // fully encoded, so it goes in with RSA_NO_PADDING, which demands input exactly as long as the
    // modulus.
    if (!k.RSA_sign_raw(rsa, &size, signature.data(), signature.size(), block.data(), block.size(), raw_padding))
        return false;
    signature.resize(size);
    return true;
}

// The counterpart of sign_hash_here. Malformed or mismatching signatures return true with valid
// false; false is kept for a key, digest or padding that cannot be used.
bool verify_hash_here(EVP_PKEY* key, const DigestChoice& digest, const uint8_t* hash, size_t hash_size, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    valid = false;
    if (id == EVP_PKEY_DSA)
        return dsa_verify(key, hash, hash_size, options, signature, valid);
    if (id == EVP_PKEY_EC) {
        const std::vector<uint8_t>* checked = &signature;
        std::vector<uint8_t> der;
        if (options.p1363) {
            // An r || s of the wrong length cannot match, so the check ends here with valid still
            // false.
            if (!p1363_to_der(key, signature, der))
                return true;
            checked = &der;
        }
        valid = k.ECDSA_verify(0, hash, hash_size, checked->data(), checked->size(), k.EVP_PKEY_get0_EC_KEY(key)) == 1;
        boring().ERR_clear_error();
        return true;
    }
    std::span<const uint8_t> prefix;
    int padding = 0;
    if (!rsa_scheme_here(id, digest, options, prefix, padding))
        return false;
    if (padding != RSA_PKCS1_PADDING && padding != RSA_PKCS1_PSS_PADDING)
        return refuse(pss_padding_refused);
    RSA* rsa = k.EVP_PKEY_get0_RSA(key);
    std::vector<uint8_t> recovered(k.RSA_size(rsa));
    size_t size = 0;
    const bool pss = padding == RSA_PKCS1_PSS_PADDING;
    // For PKCS#1 v1.5 the library strips the padding and leaves the DigestInfo; for PSS the whole
    // block comes back for pss_verify to decode. A failure here counts as an invalid signature,
    // not as an error.
    if (!k.RSA_verify_raw(rsa, &size, recovered.data(), recovered.size(), signature.data(), signature.size(), pss ? RSA_NO_PADDING : RSA_PKCS1_PADDING)) {
        boring().ERR_clear_error();
        return true;
    }
    if (pss) {
        valid = pss_verify(digest, hash, hash_size, k.RSA_bits(rsa), pss_verify_salt(options, hash_size), { recovered.data(), size });
    } else {
        // The length is compared first, so both memcmp calls stay within the recovered bytes and
        // nothing may follow the hash.
        valid = size == prefix.size() + hash_size && std::memcmp(recovered.data(), prefix.data(), prefix.size()) == 0
            && std::memcmp(recovered.data() + prefix.size(), hash, hash_size) == 0;
    }
    return true;
}

}  // namespace

bool sign_bytes(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& data, const SignatureOptions& options, std::vector<uint8_t>& signature)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    // The order matters: the key's own digest is filled in first, then the general default, and
    // only then can library_signs judge the final choice.
    if (!check_pss_digest(options, digest))
        return false;
    digest = default_digest(id, digest);
    if (id == EVP_PKEY_DSA || !library_signs(id, digest, options)) {
        uint8_t hash[EVP_MAX_MD_SIZE];
        unsigned hash_size = 0;
        return digest_of(digest, data, hash, hash_size) && sign_hash_here(key, choice_of(digest), hash, hash_size, options, signature);
    }
    DigestContextPointer context(k.EVP_MD_CTX_new());
    // The digest context owns key_context, so it is not freed separately and must not be used
    // after context is gone.
    EVP_PKEY_CTX* key_context = nullptr;
    if (!context || k.EVP_DigestSignInit(context.get(), &key_context, digest, nullptr, key) != 1)
        return false;
    if (!set_rsa_options(key_context, id, options, true))
        return false;
    size_t size = 0;
    // The call without a buffer reports the largest possible size. The second call writes the
    // signature and sets the true size, which can be smaller for DER, so the vector is resized
    // twice.
    if (k.EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()) != 1)
        return false;
    signature.resize(size);
    if (k.EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()) != 1)
        return false;
    signature.resize(size);
    if (id == EVP_PKEY_EC && options.p1363)
        return der_to_p1363(key, signature);
    return true;
}

bool verify_bytes(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& data, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    valid = false;
    if (!check_pss_digest(options, digest))
        return false;
    digest = default_digest(id, digest);
    // This test must match the one in sign_bytes, so that a signature is checked by the same route
    // that made it.
    if (id == EVP_PKEY_DSA || !library_signs(id, digest, options)) {
        uint8_t hash[EVP_MAX_MD_SIZE];
        unsigned hash_size = 0;
        return digest_of(digest, data, hash, hash_size) && verify_hash_here(key, choice_of(digest), hash, hash_size, options, signature, valid);
    }
    const std::vector<uint8_t>* checked = &signature;
    std::vector<uint8_t> der;
    // The library verifies EC signatures in DER only, so r || s is converted first. checked points
    // at whichever form is to be used, and der must outlive it.
    if (id == EVP_PKEY_EC && options.p1363) {
        if (!p1363_to_der(key, signature, der))
            return true;
        checked = &der;
    }
    DigestContextPointer context(k.EVP_MD_CTX_new());
    EVP_PKEY_CTX* key_context = nullptr;
    if (!context || k.EVP_DigestVerifyInit(context.get(), &key_context, digest, nullptr, key) != 1)
        return false;
    if (!set_rsa_options(key_context, id, options, false))
        return false;
    // Any result but 1 counts as an invalid signature, and the errors behind it are dropped.
    valid = k.EVP_DigestVerify(context.get(), checked->data(), checked->size(), data.data(), data.size()) == 1;
    boring().ERR_clear_error();
    return true;
}

bool sign_digest(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& hash, const SignatureOptions& options, std::vector<uint8_t>& signature)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    // DSA signs the hash bytes as they are, so the digest plays no part and the RSA-PSS check is
    // not needed.
    if (id == EVP_PKEY_DSA)
        return dsa_sign(key, hash.data(), hash.size(), options, signature);
    if (!check_pss_digest(options, digest))
        return false;
    if (!library_signs(id, digest, options))
        return sign_hash_here(key, choice_of(digest), hash.data(), hash.size(), options, signature);
    KeyContextPointer context(k.EVP_PKEY_CTX_new(key, nullptr));
    size_t size = 0;
    // The steps depend on their order: the operation is initialised first, then the digest and RSA
    // options are set, and only then is the size asked for. The short circuit stops at the first
    // step that fails.
    if (!context || k.EVP_PKEY_sign_init(context.get()) != 1 || k.EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1
        || !set_rsa_options(context.get(), id, options, true) || k.EVP_PKEY_sign(context.get(), nullptr, &size, hash.data(), hash.size()) != 1)
        return false;
    signature.resize(size);
    if (k.EVP_PKEY_sign(context.get(), signature.data(), &size, hash.data(), hash.size()) != 1)
        return false;
    signature.resize(size);
    if (id == EVP_PKEY_EC && options.p1363)
        return der_to_p1363(key, signature);
    return true;
}

bool verify_digest(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& hash, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    const BoringKeys& k = boring_keys();
    const int id = k.EVP_PKEY_id(key);
    valid = false;
    if (id == EVP_PKEY_DSA)
        return dsa_verify(key, hash.data(), hash.size(), options, signature, valid);
    if (!check_pss_digest(options, digest))
        return false;
    if (!library_signs(id, digest, options))
        return verify_hash_here(key, choice_of(digest), hash.data(), hash.size(), options, signature, valid);
    const std::vector<uint8_t>* checked = &signature;
    std::vector<uint8_t> der;
    if (id == EVP_PKEY_EC && options.p1363) {
        if (!p1363_to_der(key, signature, der))
            return true;
        checked = &der;
    }
    KeyContextPointer context(k.EVP_PKEY_CTX_new(key, nullptr));
    if (!context || k.EVP_PKEY_verify_init(context.get()) != 1 || k.EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1
        || !set_rsa_options(context.get(), id, options, false))
        return false;
    valid = k.EVP_PKEY_verify(context.get(), checked->data(), checked->size(), hash.data(), hash.size()) == 1;
    boring().ERR_clear_error();
    return true;
}

// Hashes in one go and always takes the route over the hash, since the library has no EVP_MD for
// these digests. A restricted RSA-PSS key is refused before anything is signed.
bool sign_bytes(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& data, const SignatureOptions& options, std::vector<uint8_t>& signature)
{
    DigestChoice choice;
    choice.own = digest;
    uint8_t hash[64];
    digest_once(choice, data.data(), data.size(), hash);
    return check_own_pss_digest(options) && sign_hash_here(key, choice, hash, choice.size(), options, signature);
}

bool verify_bytes(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& data, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    DigestChoice choice;
    choice.own = digest;
    uint8_t hash[64];
    digest_once(choice, data.data(), data.size(), hash);
    // Set before the restriction check, because a refusal skips verify_hash_here, which would
    // otherwise clear it.
    valid = false;
    return check_own_pss_digest(options) && verify_hash_here(key, choice, hash, choice.size(), options, signature, valid);
}

bool sign_digest(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& hash, const SignatureOptions& options, std::vector<uint8_t>& signature)
{
    DigestChoice choice;
    choice.own = digest;
    // The length comes from the caller's hash rather than from choice.size(), so the hash must be
    // the complete output of this digest.
    return check_own_pss_digest(options) && sign_hash_here(key, choice, hash.data(), hash.size(), options, signature);
}

bool verify_digest(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& hash, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid)
{
    DigestChoice choice;
    choice.own = digest;
    valid = false;
    return check_own_pss_digest(options) && verify_hash_here(key, choice, hash.data(), hash.size(), options, signature, valid);
}

bool rsa_cipher(EVP_PKEY* key, const RsaCipherInput& input, const std::vector<uint8_t>& data, std::vector<uint8_t>& output)
{
    const BoringKeys& k = boring_keys();
    RSA* rsa = k.EVP_PKEY_get0_RSA(key);
    if (!rsa)
        return false;
    // Operations 2 and 3 use the RSA calls directly, with the padding passed along; the OAEP
    // digest and label are not read for them. These calls return a length or a negative number, so
    // the sign is tested before the buffer is cut.
    if (input.operation >= 2) {
        output.resize(k.RSA_size(rsa));
        int size = input.operation == 2 ? k.RSA_private_encrypt(data.size(), data.data(), output.data(), rsa, input.padding)
                                        : k.RSA_public_decrypt(data.size(), data.data(), output.data(), rsa, input.padding);
        if (size < 0)
            return false;
        output.resize(size);
        return true;
    }
    KeyContextPointer context(k.EVP_PKEY_CTX_new(key, nullptr));
    if (!context)
        return false;
    const bool encrypt = input.operation == 0;
    if ((encrypt ? k.EVP_PKEY_encrypt_init(context.get()) : k.EVP_PKEY_decrypt_init(context.get())) != 1)
        return false;
    if (k.EVP_PKEY_CTX_set_rsa_padding(context.get(), input.padding) != 1)
        return false;
    if (input.padding == RSA_PKCS1_OAEP_PADDING) {
        // One digest serves both the OAEP hash and MGF1, so the other side has to use the same one
        // for both.
        const EVP_MD* digest = input.oaep_digest ? input.oaep_digest : boring().EVP_sha1();
        if (k.EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), digest) != 1 || k.EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), digest) != 1)
            return false;
        if (!input.label.empty()) {
            // EVP_PKEY_CTX_set0_rsa_oaep_label takes ownership when it succeeds and later releases
            // the label with the library's allocator. The copy must therefore come from
            // OPENSSL_malloc, and it is freed here only when the call fails.
            auto* label = static_cast<uint8_t*>(k.OPENSSL_malloc(input.label.size()));
            if (!label)
                return false;
            std::memcpy(label, input.label.data(), input.label.size());
            if (k.EVP_PKEY_CTX_set0_rsa_oaep_label(context.get(), label, input.label.size()) != 1) {
                k.OPENSSL_free(label);
                return false;
            }
        }
    }
    size_t size = 0;
    auto run = encrypt ? k.EVP_PKEY_encrypt : k.EVP_PKEY_decrypt;
    // The first run only reports an upper bound. Decrypting with a 2048-bit key may ask for 256
    // bytes and then yield 5, so the second resize is what gives the plaintext its true length.
    if (run(context.get(), nullptr, &size, data.data(), data.size()) != 1)
        return false;
    output.resize(size);
    if (run(context.get(), output.data(), &size, data.data(), data.size()) != 1)
        return false;
    output.resize(size);
    return true;
}

// own supplies the private key and peer the public one. The peer is set after the derive operation
// is initialised, and the library refuses a peer that does not fit the key, for instance one on
// another curve. The result is the raw shared secret, with no key derivation function applied.
bool derive_shared_secret(EVP_PKEY* own, EVP_PKEY* peer, std::vector<uint8_t>& secret)
{
    const BoringKeys& k = boring_keys();
    KeyContextPointer context(k.EVP_PKEY_CTX_new(own, nullptr));
    size_t size = 0;
    if (!context || k.EVP_PKEY_derive_init(context.get()) != 1 || k.EVP_PKEY_derive_set_peer(context.get(), peer) != 1
        || k.EVP_PKEY_derive(context.get(), nullptr, &size) != 1)
        return false;
    secret.resize(size);
    if (k.EVP_PKEY_derive(context.get(), secret.data(), &size) != 1)
        return false;
    secret.resize(size);
    return true;
}

}  // namespace kiv::node_crypto
