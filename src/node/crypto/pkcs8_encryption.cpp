/*
 * Encrypts and decrypts PKCS#8 private keys under PBES2, building and parsing the DER by hand.
 * Encryption derives a key from the passphrase with PBKDF2, runs the CBC cipher, then nests the
 * salt, iteration count, PRF, cipher OID and IV around the ciphertext, innermost element first.
 * Decryption walks the same structure from the outside in, checks each level before using it,
 * derives the key again and runs the cipher backwards. Both directions share the OID tables, so an
 * algorithm has to be in a table to be read, and a cipher has to be in one to be written.
 */
#include "node/crypto/pkcs8_encryption.h"

#include <openssl/cipher.h>
#include <openssl/err.h>
#include <openssl/pkcs8.h>

#include <cstring>

#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/der_reader.h"
#include "node/crypto/random_source.h"

namespace kiv::node_crypto {
namespace {

constexpr uint8_t pbes2_oid[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d };
constexpr uint8_t pbkdf2_oid[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c };

struct CipherScheme {
    int nid;
    // Nine bytes fit the longest OID listed. The DES-EDE3 one has eight, so its last array byte is
    // zero filler and `oid_size` must be used instead of the array's size.
    uint8_t oid[9];
    size_t oid_size;
    const EVP_CIPHER* (*cipher)();
};

const CipherScheme* cipher_schemes(size_t& count)
{
    const CipherBoring& c = cipher_boring();
    // Filled on the first call, since the function pointers come from the run-time table, and then
    // kept, so pointers to the entries stay valid.
    static const CipherScheme schemes[] = {
        { NID_aes_128_cbc, { 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02 }, 9, c.EVP_aes_128_cbc },
        { NID_aes_192_cbc, { 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16 }, 9, c.EVP_aes_192_cbc },
        { NID_aes_256_cbc, { 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a }, 9, c.EVP_aes_256_cbc },
        { NID_des_ede3_cbc, { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07 }, 8, c.EVP_des_ede3_cbc },
    };
    count = sizeof schemes / sizeof schemes[0];
    return schemes;
}

struct PrfScheme {
    // The accepted PRF OIDs differ only in this byte, which follows `prf_oid_prefix`.
    uint8_t last_oid_byte;  // of 1.2.840.113549.2.n
    const EVP_MD* (*digest)();
};

const PrfScheme* prf_schemes(size_t& count)
{
    const Boring& b = boring();
    static const PrfScheme schemes[] = {
        { 0x07, b.EVP_sha1 }, { 0x08, b.EVP_sha224 }, { 0x09, b.EVP_sha256 }, { 0x0a, b.EVP_sha384 }, { 0x0b, b.EVP_sha512 },
    };
    count = sizeof schemes / sizeof schemes[0];
    return schemes;
}

constexpr uint8_t prf_oid_prefix[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02 };

// DER writing: a tag and its contents.
void put_element(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& contents)
{
    // DER demands the shortest length form. 100 bytes of contents give the length 64, 200 give 81
    // c8, and 300 give 82 01 2c. Contents must stay below 2^24 bytes, as the longest form here
    // carries three length bytes.
    out.push_back(tag);
    const size_t size = contents.size();
    if (size < 0x80) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(size));
    } else if (size < 0x10000) {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    } else {
        out.push_back(0x83);
        out.push_back(static_cast<uint8_t>(size >> 16));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    }
    out.insert(out.end(), contents.begin(), contents.end());
}

std::vector<uint8_t> element(uint8_t tag, const std::vector<uint8_t>& contents)
{
    std::vector<uint8_t> out;
    put_element(out, tag, contents);
    return out;
}

std::vector<uint8_t> concatenated(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> small_integer(uint32_t value)
{
    std::vector<uint8_t> bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Leading zero bytes are skipped, but the last byte is written regardless, so 0 still gets
        // one contents byte. 2048 (0x800) becomes 02 02 08 00.
        if (!bytes.empty() || (value >> shift) & 0xff || shift == 0)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    // A DER INTEGER is signed, so a set top bit would read as negative. 128 is therefore written
    // as 02 02 00 80.
    if (bytes[0] & 0x80)
        bytes.insert(bytes.begin(), 0);
    return element(0x02, bytes);
}

// Runs `cipher` over `input`; false with the library's error queued (a wrong key shows as a bad
// final block on decryption).
bool run_cipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, bool encrypt, const uint8_t* input,
    size_t size, std::vector<uint8_t>& output)
{
    const CipherBoring& c = cipher_boring();
    EVP_CIPHER_CTX* context = c.EVP_CIPHER_CTX_new();
    if (!context)
        return false;
    // Padding can lengthen the data by up to one block on encryption, so there is room for one
    // more; 32 bytes of input under AES-CBC give 48 of output.
    output.assign(size + EVP_MAX_BLOCK_LENGTH, 0);
    int written = 0;
    int last = 0;
    // The final block goes directly after what the update wrote. Each step runs only if the one
    // before it succeeded, and the context is freed on either outcome.
    const bool ok = c.EVP_CipherInit_ex(context, cipher, nullptr, key, iv, encrypt ? 1 : 0)
        && c.EVP_CipherUpdate(context, output.data(), &written, input, static_cast<int>(size))
        && c.EVP_CipherFinal_ex(context, output.data() + written, &last);
    c.EVP_CIPHER_CTX_free(context);
    if (!ok) {
        // A failed decryption may already have written part of the plaintext here, so the buffer
        // is wiped before it is emptied.
        c.OPENSSL_cleanse(output.data(), output.size());
        output.clear();
        return false;
    }
    output.resize(static_cast<size_t>(written + last));
    return true;
}

// The passphrase as the key derivation takes it: never null, even when empty.
const char* passphrase_text(const uint8_t* passphrase, size_t length)
{
    static const char empty[1] = { 0 };
    return length ? reinterpret_cast<const char*>(passphrase) : empty;
}

// Holds the derived key and wipes it on every way out of the scope, early returns included. The
// array is as large as the library's longest key, so it fits each cipher in the table.
struct DerivedKey {
    uint8_t bytes[EVP_MAX_KEY_LENGTH] = {};
    ~DerivedKey() { cipher_boring().OPENSSL_cleanse(bytes, sizeof bytes); }
};

}  // namespace

// `encrypted` is assigned only at the very end, so a failure leaves the caller's vector as it was.
bool encrypt_private_key_info(const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, const uint8_t* passphrase,
    size_t passphrase_length, std::vector<uint8_t>& encrypted)
{
    const CipherBoring& c = cipher_boring();
    size_t count = 0;
    const CipherScheme* schemes = cipher_schemes(count);
    const CipherScheme* scheme = nullptr;
    for (size_t i = 0; i < count; i++) {
        // The caller's cipher is matched by NID because the table entry supplies the OID that has
        // to be written beside the ciphertext.
        if (schemes[i].nid == c.EVP_CIPHER_nid(cipher))
            scheme = &schemes[i];
    }
    if (!scheme) {
        c.ERR_put_error(ERR_LIB_PKCS8, 0, PKCS8_R_UNKNOWN_CIPHER, __FILE__, __LINE__);
        return false;
    }
    constexpr uint32_t iterations = 2048;
    // The salt and IV are drawn afresh on each call, so the same key and passphrase encrypt
    // differently every time. Both are stored in the clear, as decryption needs them.
    std::vector<uint8_t> salt(16), iv(c.EVP_CIPHER_iv_length(cipher));
    random_source::fill(salt.data(), salt.size());
    random_source::fill(iv.data(), iv.size());
    DerivedKey key;
    const size_t key_length = c.EVP_CIPHER_key_length(cipher);
    std::vector<uint8_t> sealed;
    if (!boring().PKCS5_PBKDF2_HMAC(passphrase_text(passphrase, passphrase_length), passphrase_length, salt.data(), salt.size(),
            iterations, boring().EVP_sha256(), key_length, key.bytes)
        || !run_cipher(cipher, key.bytes, iv.data(), true, der.data(), der.size(), sealed))
        return false;
    std::vector<uint8_t> prf_oid(prf_oid_prefix, prf_oid_prefix + sizeof prf_oid_prefix);
    // Names SHA-256, as in `prf_schemes`. It must agree with the digest given to PBKDF2 above, or
    // the output could not be decrypted.
    prf_oid.push_back(0x09);
    // Order matters: salt, iteration count, then PRF. The optional key length is left out. The
    // sizes are 18 + 4 + 14 = 36 bytes, 38 with the SEQUENCE header.
    std::vector<uint8_t> kdf_parameters = element(0x30, concatenated({ element(0x04, salt), small_integer(iterations),
        element(0x30, concatenated({ element(0x06, prf_oid), element(0x05, {}) })) }));
    std::vector<uint8_t> kdf = element(0x30,
        concatenated({ element(0x06, std::vector<uint8_t>(pbkdf2_oid, pbkdf2_oid + sizeof pbkdf2_oid)), kdf_parameters }));
    std::vector<uint8_t> encryption = element(0x30,
        concatenated({ element(0x06, std::vector<uint8_t>(scheme->oid, scheme->oid + scheme->oid_size)), element(0x04, iv) }));
    // The PBES2 parameters are the key derivation first and the cipher second, the order in which
    // decryption reads them.
    std::vector<uint8_t> algorithm = element(0x30, concatenated({ element(0x06, std::vector<uint8_t>(pbes2_oid, pbes2_oid + sizeof pbes2_oid)),
        element(0x30, concatenated({ kdf, encryption })) }));
    encrypted = element(0x30, concatenated({ algorithm, element(0x04, sealed) }));
    return true;
}

// Every failure before the final cipher run leaves `der` untouched; a failure in that run empties
// it.
bool decrypt_private_key_info(const uint8_t* data, size_t size, const uint8_t* passphrase, size_t passphrase_length,
    std::vector<uint8_t>& der)
{
    DerReader reader { data, size }, info, algorithm, parameters, kdf, kdf_parameters, salt, encryption, iv, sealed;
    // The `empty` checks here and below reject bytes left over at each level, so data after the
    // outer SEQUENCE or after the ciphertext makes the parse fail.
    if (!reader.read(0x30, info) || !reader.empty() || !info.read(0x30, algorithm) || !info.read(0x04, sealed) || !info.empty())
        return false;
    if (!algorithm.read_oid(pbes2_oid, sizeof pbes2_oid) || !algorithm.read(0x30, parameters) || !algorithm.empty())
        return false;
    if (!parameters.read(0x30, kdf) || !parameters.read(0x30, encryption) || !parameters.empty())
        return false;
    uint32_t iterations = 0;
    // Zero stands for "not given", and the check against the cipher's key length is then skipped.
    uint32_t key_length = 0;
    if (!kdf.read_oid(pbkdf2_oid, sizeof pbkdf2_oid) || !kdf.read(0x30, kdf_parameters) || !kdf.empty()
        || !kdf_parameters.read(0x04, salt) || !kdf_parameters.read_small_integer(iterations) || iterations == 0)
        return false;
    // The key length is optional, so it is read only if an INTEGER comes next. It cannot be
    // compared yet, because the cipher is parsed later.
    if (kdf_parameters.peek(0x02) && !kdf_parameters.read_small_integer(key_length))
        return false;
    // The PRF may be left out, and RFC 8018 then means HMAC-SHA-1. Encryption here writes SHA-256
    // explicitly for that reason.
    const EVP_MD* digest = boring().EVP_sha1();
    if (kdf_parameters.peek(0x30)) {
        DerReader prf, oid;
        // The size is tested first, so that both the `memcmp` and the later read of the last byte
        // stay inside the OID.
        if (!kdf_parameters.read(0x30, prf) || !prf.read(0x06, oid) || oid.size != sizeof prf_oid_prefix + 1
            || std::memcmp(oid.data, prf_oid_prefix, sizeof prf_oid_prefix) != 0)
            return false;
        // The default must not survive an explicit PRF: one that is not in the table leaves this
        // null and is refused below.
        digest = nullptr;
        size_t count = 0;
        const PrfScheme* schemes = prf_schemes(count);
        for (size_t i = 0; i < count; i++) {
            if (schemes[i].last_oid_byte == oid.data[sizeof prf_oid_prefix])
                digest = schemes[i].digest();
        }
        DerReader null_parameters;
        // The NULL parameter after the PRF's OID may be present or absent.
        if (!digest || (prf.peek(0x05) && !prf.read(0x05, null_parameters)) || !prf.empty())
            return false;
    }
    if (!kdf_parameters.empty())
        return false;
    size_t count = 0;
    const CipherScheme* schemes = cipher_schemes(count);
    const EVP_CIPHER* cipher = nullptr;
    // Stops at the first match, so that no further OID is tried against the IV that follows.
    // Trying the next entry relies on a failed `read_oid` leaving the reader in place.
    for (size_t i = 0; i < count && !cipher; i++) {
        if (encryption.read_oid(schemes[i].oid, schemes[i].oid_size))
            cipher = schemes[i].cipher();
    }
    const CipherBoring& c = cipher_boring();
    // `run_cipher` passes the IV as a bare pointer and the cipher reads its full IV length, so a
    // shorter one must be refused here.
    if (!cipher || !encryption.read(0x04, iv) || !encryption.empty() || iv.size != c.EVP_CIPHER_iv_length(cipher))
        return false;
    // A stated key length must be the cipher's own; AES-256 accepts 32 or none at all.
    if (key_length && key_length != c.EVP_CIPHER_key_length(cipher))
        return false;
    DerivedKey key;
    if (!boring().PKCS5_PBKDF2_HMAC(passphrase_text(passphrase, passphrase_length), passphrase_length, salt.data, salt.size,
            iterations, digest, c.EVP_CIPHER_key_length(cipher), key.bytes))
        return false;
    // A wrong passphrase still derives a key, and normally comes to light only when the last
    // block's padding does not check out.
    return run_cipher(cipher, key.bytes, iv.data, false, sealed.data, sealed.size, der);
}

}  // namespace kiv::node_crypto
