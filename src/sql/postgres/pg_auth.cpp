// MD5 and SCRAM-SHA-256 over BoringSSL.
#include "sql/postgres/pg_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <unistd.h>

#include "base/base64.h"
#include "sql/postgres/pg_decode.h"

namespace kiv::sql::postgres {

namespace {

// Writes exactly 2 * count characters and no terminating NUL, so the caller sizes `out`. The high
// half of a byte comes first: 0xAF becomes 'a' (0xAF >> 4 is 10) and then 'f' (0xAF & 15 is 15).
void hex_lower(const uint8_t* bytes, size_t count, char* out)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
}

// The string is sized by encoded_len and then cut to what encode wrote. With padding, 32 bytes
// give 44 characters, the length of the proof and the server signature below.
std::string base64_of(const uint8_t* bytes, size_t count, bool padding)
{
    const base64::EncoderConfig& config = padding ? base64::standard : base64::standard_no_pad;
    std::string out(base64::encoded_len(config, count), '\0');
    std::string_view written = base64::encode(config, std::span<char>(out.data(), out.size()),
                                              std::string_view(reinterpret_cast<const char*>(bytes), count));
    out.resize(written.size());
    return out;
}

bool hmac_sha256(std::string_view key, std::string_view data, uint8_t out[32])
{
    unsigned length = 32;
    return HMAC(EVP_sha256(), key.data(), key.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(), out, &length) != nullptr;
}

std::string_view as_text(const uint8_t* bytes, size_t count) { return { reinterpret_cast<const char*>(bytes), count }; }

} // namespace

// Hashes password then user, turns that digest into 32 hex characters, and hashes those
// characters, not the raw digest, followed by the salt. The result is "md5" plus 32 more hex
// characters, which is why it is resized to 35 and the second hex text starts at offset 3.
std::string md5_password_response(std::string_view user, std::string_view password, const uint8_t salt[4])
{
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, password.data(), password.size());
    MD5_Update(&context, user.data(), user.size());
    MD5_Final(digest, &context);
    char inner[32];
    hex_lower(digest, 16, inner);
    MD5_Init(&context);
    MD5_Update(&context, inner, sizeof inner);
    MD5_Update(&context, salt, 4);
    MD5_Final(digest, &context);
    std::string response = "md5";
    response.resize(35);
    hex_lower(digest, 16, response.data() + 3);
    OPENSSL_cleanse(inner, sizeof inner);
    return response;
}

ScramClient::~ScramClient() { reset(); }

// An empty nonce makes the next client_first() draw a new one, and an empty signature makes
// verify_server_final() refuse. The signature is zeroed before clear(), because clear() alone
// leaves the bytes in memory.
void ScramClient::reset()
{
    OPENSSL_cleanse(server_signature_.data(), server_signature_.size());
    nonce_.clear();
    server_signature_.clear();
    final_sent_ = false;
}

bool ScramClient::client_first(std::string& out)
{
    // A nonce already drawn is kept, so calling this twice in one exchange gives the same message.
    // 18 random bytes encode to 24 characters with no padding, and the base64 alphabet has no
    // comma, which would end the field.
    if (nonce_.empty()) {
        uint8_t random[18];
        if (getentropy(random, sizeof random) != 0)
            return false;
        nonce_ = base64_of(random, sizeof random, false);
    }
    out = "n,,n=*,r=";
    out += nonce_;
    return true;
}

bool ScramClient::parse_iterations(std::string_view text, uint32_t& out, ErrorKind& failure)
{
    uint32_t value = 0;
    if (!parse_uint32(text, value)) {
        failure = ErrorKind::InvalidCharacter;
        return false;
    }
    // The upper bound also limits how long the key derivation in client_final() can take, since
    // its work grows with the count. 4096 and 10000000 are both accepted.
    if (value < 4096 || value > 10000000) {
        failure = ErrorKind::InvalidMessage;
        return false;
    }
    out = value;
    return true;
}

// Splits the server's message at commas, checks nonce, count and salt, derives the salted
// password, and from it makes both the proof to send and the signature to expect later.
// client_first() must have run before, because nonce_ is compared and signed here. On false,
// `failure` names the step that stopped.
bool ScramClient::client_final(std::string_view password, std::string_view server_first, std::string& out, ErrorKind& failure)
{
    std::string_view server_nonce, salt_text, iteration_text;
    bool have_nonce = false, have_salt = false, have_iterations = false;
    size_t at = 0;
    // The `<=` lets the last field, which has no comma after it, run through the same body; `at`
    // then becomes size + 1 and ends the loop. A field needs at least three characters, so an
    // empty "r=" counts as missing.
    while (at <= server_first.size()) {
        size_t end = server_first.find(',', at);
        if (end == std::string_view::npos)
            end = server_first.size();
        std::string_view part = server_first.substr(at, end - at);
        if (part.size() >= 3) {
            if (part[0] == 'r')
                server_nonce = part.substr(2), have_nonce = true;
            else if (part[0] == 's')
                salt_text = part.substr(2), have_salt = true;
            else if (part[0] == 'i')
                iteration_text = part.substr(2), have_iterations = true;
        }
        at = end + 1;
    }
    failure = ErrorKind::InvalidMessage;
    if (!have_nonce || !have_salt || !have_iterations)
        return false;
    // The server extends the client's nonce with its own part, so its text must begin with ours;
    // otherwise the reply belongs to another exchange.
    if (server_nonce.size() < nonce_.size() || server_nonce.substr(0, nonce_.size()) != nonce_)
        return false;
    uint32_t iterations = 0;
    if (!parse_iterations(iteration_text, iterations, failure))
        return false;
    failure = ErrorKind::InvalidMessage;
    if (salt_text.empty() || salt_text.size() > 2048)
        return false;
    // 2048 base64 characters decode to at most 2048 / 4 * 3 = 1536 bytes, so a text that passed
    // the length check fits this array. The decoded salt is then held to 1 to 1024 bytes.
    uint8_t salt[1536];
    base64::DecodeIntoResult decoded = base64::decode_into(std::span<uint8_t>(salt, sizeof salt), salt_text);
    if (decoded.status != base64::status_ok) {
        failure = ErrorKind::SASL_SIGNATURE_INVALID_BASE64;
        return false;
    }
    if (!decoded.written || decoded.written > 1024)
        return false;

    uint8_t salted[32];
    if (!PKCS5_PBKDF2_HMAC(password.data(), password.size(), salt, decoded.written, iterations, EVP_sha256(), sizeof salted, salted)) {
        failure = ErrorKind::PBKDFD2;
        return false;
    }
    // Both sides sign this text, so it must match the server's byte for byte: the client-first
    // message without its "n,," prefix, the server's fields, and the final message without its
    // proof. The iteration count goes in as the text received, not as the parsed number.
    std::string auth_message = "n=*,r=";
    auth_message += nonce_;
    auth_message += ",r=";
    auth_message += server_nonce;
    auth_message += ",s=";
    auth_message += salt_text;
    auth_message += ",i=";
    auth_message += iteration_text;
    auth_message += ",c=biws,r=";
    auth_message += server_nonce;

    uint8_t server_key[32], server_signature[32], client_key[32], stored_key[32], client_signature[32], proof[32];
    std::string_view salted_key = as_text(salted, 32);
    if (!hmac_sha256(salted_key, "Server Key", server_key)) {
        failure = ErrorKind::InvalidServerKey;
        return false;
    }
    if (!hmac_sha256(as_text(server_key, 32), auth_message, server_signature)) {
        failure = ErrorKind::InvalidServerSignature;
        return false;
    }
    // Kept with padding because verify_server_final() compares base64 text and does not decode the
    // server's value.
    server_signature_ = base64_of(server_signature, 32, true);
    if (!hmac_sha256(salted_key, "Client Key", client_key)) {
        failure = ErrorKind::InvalidServerKey;
        return false;
    }
    SHA256(client_key, 32, stored_key);
    if (!hmac_sha256(as_text(stored_key, 32), auth_message, client_signature)) {
        failure = ErrorKind::InvalidServerSignature;
        return false;
    }
    // The server can undo this XOR with the client signature it computes itself, which gives it
    // the client key without that key being sent in the open.
    for (int i = 0; i < 32; i++)
        proof[i] = client_key[i] ^ client_signature[i];
    out = "c=biws,r=";
    out += server_nonce;
    out += ",p=";
    out += base64_of(proof, 32, true);
    for (uint8_t* secret : { salted, client_key, stored_key, proof })
        OPENSSL_cleanse(secret, 32);
    // From here on_authentication() takes the SASL final message and refuses a second continue.
    final_sent_ = true;
    return true;
}

// Skips the two characters before the signature and compares the rest, up to a comma, with the
// stored text. Without a completed client_final() computation the stored text is empty and the
// answer is false. The sizes are compared first because CRYPTO_memcmp reads the given length from
// both sides.
bool ScramClient::verify_server_final(std::string_view server_final) const
{
    if (server_final.size() < 2 || server_signature_.empty())
        return false;
    std::string_view signature = server_final.substr(2);
    // The server may add fields after the signature.
    if (size_t comma = signature.find(','); comma != std::string_view::npos)
        signature = signature.substr(0, comma);
    return signature.size() == server_signature_.size() && CRYPTO_memcmp(signature.data(), server_signature_.data(), signature.size()) == 0;
}

} // namespace kiv::sql::postgres
