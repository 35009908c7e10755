// Scrambles and the RSA-encrypted password over BoringSSL.
#include "sql/mysql/mysql_auth.h"

#include <openssl/bio.h>
#include <openssl/mem.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>

namespace kiv::sql::mysql {

namespace {

// Indexed by the value of `AuthMethod`, so the order must follow the enumerators. None is 0xFF,
// outside the table, which is why `auth_method_name` gives an empty view for it.
constexpr std::string_view method_names[] = { "mysql_native_password", "caching_sha2_password", "sha256_password" };
constexpr size_t nonce_length = 20;

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Zeroes the digests of the password when they go out of scope.
template<size_t N>
struct SecretBytes {
    uint8_t bytes[N] = {};
    // A plain memset before the end of a lifetime may be dropped by the optimizer; OPENSSL_cleanse
    // is made not to be.
    ~SecretBytes() { OPENSSL_cleanse(bytes, N); }
};

} // namespace

AuthMethod auth_method_from_name(std::string_view name)
{
    for (size_t i = 0; i < std::size(method_names); i++)
        if (method_names[i] == name)
            return AuthMethod(i);
    return AuthMethod::None;
}

std::string_view auth_method_name(AuthMethod method)
{
    size_t index = size_t(method);
    return index < std::size(method_names) ? method_names[index] : std::string_view();
}

// An empty password returns before the scramble is looked at, so a missing scramble is no error
// then. The server knows the double hash of the password: it computes the same mask from that and
// the nonce, XORs it off and hashes the result once more to compare.
ErrorKind auth_response(AuthMethod method, std::string_view password, std::string_view scramble, std::string& out)
{
    out.clear();
    if (password.empty())
        return ErrorKind::None;
    switch (method) {
    case AuthMethod::NativePassword: {
        // SHA1(password) XOR SHA1(nonce + SHA1(SHA1(password)))
        if (scramble.size() < nonce_length)
            return ErrorKind::MissingAuthData;
        SecretBytes<SHA_DIGEST_LENGTH> once, twice, mixed;
        SHA1(bytes_of(password), password.size(), once.bytes);
        SHA1(once.bytes, sizeof once.bytes, twice.bytes);
        SHA_CTX context;
        SHA1_Init(&context);
        // Just the first 20 bytes take part; a scramble that arrives with a trailing NUL has 21,
        // and hashing that byte would give a response the server rejects.
        SHA1_Update(&context, scramble.data(), nonce_length);
        SHA1_Update(&context, twice.bytes, sizeof twice.bytes);
        SHA1_Final(mixed.bytes, &context);
        out.resize(SHA_DIGEST_LENGTH);
        for (size_t i = 0; i < SHA_DIGEST_LENGTH; i++)
            out[i] = char(once.bytes[i] ^ mixed.bytes[i]);
        return ErrorKind::None;
    }
    case AuthMethod::CachingSha2Password:
    case AuthMethod::Sha256Password: {
        // SHA256(password) XOR SHA256(SHA256(SHA256(password)) + nonce)
        if (scramble.empty())
            return ErrorKind::MissingAuthData;
        // A shorter scramble is used whole here, where the native method refuses it.
        size_t nonce = scramble.size() < nonce_length ? scramble.size() : nonce_length;
        SecretBytes<SHA256_DIGEST_LENGTH> once, twice, mixed;
        SHA256(bytes_of(password), password.size(), once.bytes);
        SHA256(once.bytes, sizeof once.bytes, twice.bytes);
        SHA256_CTX context;
        SHA256_Init(&context);
        SHA256_Update(&context, twice.bytes, sizeof twice.bytes);
        SHA256_Update(&context, scramble.data(), nonce);
        SHA256_Final(mixed.bytes, &context);
        out.resize(SHA256_DIGEST_LENGTH);
        for (size_t i = 0; i < SHA256_DIGEST_LENGTH; i++)
            out[i] = char(once.bytes[i] ^ mixed.bytes[i]);
        return ErrorKind::None;
    }
    case AuthMethod::None:
        break;
    }
    return ErrorKind::None;
}

// Returns with `out` empty on every error. An empty password is still encrypted, as its single NUL
// byte.
ErrorKind encrypt_password(std::string_view password, std::string_view scramble, std::string_view public_key_pem, std::string& out)
{
    out.clear();
    if (scramble.empty())
        return ErrorKind::MissingAuthData;
    if (public_key_pem.empty())
        return ErrorKind::InvalidPublicKey;
    BIO* memory = BIO_new_mem_buf(public_key_pem.data(), public_key_pem.size());
    if (!memory)
        return ErrorKind::OutOfMemory;
    RSA* key = PEM_read_bio_RSA_PUBKEY(memory, nullptr, nullptr, nullptr);
    // The key doesn't refer to the BIO once it is parsed, so the BIO is freed before the result is
    // checked and no path leaks it.
    BIO_free(memory);
    if (!key)
        return ErrorKind::InvalidPublicKey;
    size_t nonce = scramble.size() < nonce_length ? scramble.size() : nonce_length;
    std::string mixed(password);
    mixed.push_back('\0');
    // With a 20-byte nonce, byte 20 of the password is XORed with scramble byte 0 again. The empty
    // check above keeps the divisor from being zero.
    for (size_t i = 0; i < mixed.size(); i++)
        mixed[i] = char(mixed[i] ^ scramble[i % nonce]);
    // RSA writes up to the modulus size, 256 bytes for a 2048-bit key, so the buffer must have
    // that size beforehand.
    out.resize(RSA_size(key));
    int written = RSA_public_encrypt(mixed.size(), bytes_of(mixed), reinterpret_cast<uint8_t*>(out.data()), key, RSA_PKCS1_OAEP_PADDING);
    OPENSSL_cleanse(mixed.data(), mixed.size());
    RSA_free(key);
    // OAEP padding takes part of the modulus, so a password too long for the key ends here.
    if (written <= 0) {
        out.clear();
        return ErrorKind::FailedToEncryptPassword;
    }
    out.resize(size_t(written));
    return ErrorKind::None;
}

} // namespace kiv::sql::mysql
