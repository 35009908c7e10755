/*
 * Fills a table of BoringSSL function pointers once and finds digests through it. A lookup
 * lowercases the name, matches it against name_rows to get a Method, and calls that Method's
 * getter in the table. The names handed out for listing are a separate array, so a change to one
 * does not alter the other.
 */
#include "node/crypto/boring.h"

#include <string>


namespace kiv::node_crypto {

namespace {

Boring bind_all()
{
    // The list macro expands to one assignment per function, such as table.SHA1 = &::SHA1, so the
    // same list declares the members and fills them, and none stays null.
    Boring table;
#define KIV_NODE_CRYPTO_BIND(name) table.name = &::name;
    KIV_NODE_CRYPTO_FUNCTIONS(KIV_NODE_CRYPTO_BIND)
#undef KIV_NODE_CRYPTO_BIND
    return table;
}

enum class Method : uint8_t { md4, blake2b256, md5, sha1, sha224, sha256, sha384, sha512, sha512_256, md5_sha1 };

struct NameRow {
    // Only the query is lowercased, so a row with a capital letter could not match.
    std::string_view name;  // lower case
    Method method;
};

// Node's spellings of the digests BoringSSL has (OpenSSL's names, matched without case).
// md4 and blake2b256 are the namespace hashers'; node does not list them.
constexpr NameRow name_rows[] = {
    { "md4", Method::md4 }, { "blake2b256", Method::blake2b256 },
    { "md5", Method::md5 }, { "rsa-md5", Method::md5 }, { "md5withrsaencryption", Method::md5 }, { "ssl3-md5", Method::md5 },
    { "sha1", Method::sha1 }, { "rsa-sha1", Method::sha1 }, { "rsa-sha1-2", Method::sha1 }, { "sha1withrsaencryption", Method::sha1 },
    { "ssl3-sha1", Method::sha1 }, { "sha-1", Method::sha1 },
    { "sha224", Method::sha224 }, { "rsa-sha224", Method::sha224 }, { "sha224withrsaencryption", Method::sha224 }, { "sha-224", Method::sha224 },
    { "sha256", Method::sha256 }, { "rsa-sha256", Method::sha256 }, { "sha256withrsaencryption", Method::sha256 }, { "sha-256", Method::sha256 },
    { "sha384", Method::sha384 }, { "rsa-sha384", Method::sha384 }, { "sha384withrsaencryption", Method::sha384 }, { "sha-384", Method::sha384 },
    { "sha512", Method::sha512 }, { "rsa-sha512", Method::sha512 }, { "sha512withrsaencryption", Method::sha512 }, { "sha-512", Method::sha512 },
    { "sha512-256", Method::sha512_256 }, { "rsa-sha512/256", Method::sha512_256 }, { "sha512-256withrsaencryption", Method::sha512_256 },
    { "sha-512/256", Method::sha512_256 },
    { "md5-sha1", Method::md5_sha1 },
};

// Handed out as it stands by hash_names, so both the order and the capitals here are visible to
// callers.
constexpr std::string_view listed_names[] = {
    "RSA-MD5", "RSA-RIPEMD160", "RSA-SHA1", "RSA-SHA1-2", "RSA-SHA224", "RSA-SHA256", "RSA-SHA3-224",
    "RSA-SHA3-256", "RSA-SHA3-384", "RSA-SHA3-512", "RSA-SHA384", "RSA-SHA512", "RSA-SHA512/224", "RSA-SHA512/256",
    "blake2b512", "blake2s256", "id-rsassa-pkcs1-v1_5-with-sha3-224", "id-rsassa-pkcs1-v1_5-with-sha3-256",
    "id-rsassa-pkcs1-v1_5-with-sha3-384", "id-rsassa-pkcs1-v1_5-with-sha3-512", "md5", "md5-sha1",
    "md5WithRSAEncryption", "ripemd", "ripemd160", "ripemd160WithRSA", "rmd160", "sha1", "sha1WithRSAEncryption",
    "sha224", "sha224WithRSAEncryption", "sha256", "sha256WithRSAEncryption", "sha3-224", "sha3-256", "sha3-384",
    "sha3-512", "sha384", "sha384WithRSAEncryption", "sha512", "sha512-224", "sha512-224WithRSAEncryption",
    "sha512-256", "sha512-256WithRSAEncryption", "sha512WithRSAEncryption", "shake128", "shake256", "ssl3-md5",
    "ssl3-sha1", "whirlpool",
};

const EVP_MD* method_digest(Method method)
{
    const Boring& b = boring();
    switch (method) {
    case Method::md4: return b.EVP_md4();
    case Method::blake2b256: return b.EVP_blake2b256();
    case Method::md5: return b.EVP_md5();
    case Method::sha1: return b.EVP_sha1();
    case Method::sha224: return b.EVP_sha224();
    case Method::sha256: return b.EVP_sha256();
    case Method::sha384: return b.EVP_sha384();
    case Method::sha512: return b.EVP_sha512();
    case Method::sha512_256: return b.EVP_sha512_256();
    case Method::md5_sha1: return b.EVP_md5_sha1();
    }
    // Reached only for a value outside the enum, as the switch has a case for each Method.
    return nullptr;
}

}  // namespace

const Boring& boring()
{
    // A local static is initialised once even when threads race to the first call, so the table
    // needs no lock and is read-only afterwards.
    static const Boring table = bind_all();
    return table;
}

const EVP_MD* digest_by_name(std::string_view name)
{
    // Keeps the loop below within `lower`. The longest row, "sha512-256withrsaencryption", has 27
    // characters, so no known name is turned away.
    if (name.size() > 40)
        return nullptr;
    char lower[40];
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        // Folds ASCII letters only, whatever the locale: "RSA-SHA256" becomes "rsa-sha256".
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The length is given because `lower` has no terminator. An empty name equals no row and ends
    // in null.
    std::string_view key(lower, name.size());
    for (const NameRow& row : name_rows) {
        if (row.name == key)
            return method_digest(row.method);
    }
    return nullptr;
}

const std::string_view* hash_names(size_t& count)
{
    count = std::size(listed_names);
    return listed_names;
}

}  // namespace kiv::node_crypto
