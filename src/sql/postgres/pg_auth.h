#pragma once
// Password authentication of the PostgreSQL client: the MD5 response and the client side of
// SCRAM-SHA-256 without channel binding.

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/postgres/pg_error.h"

namespace kiv::sql::postgres {

// "md5" and the hex MD5 of (hex MD5 of password then user) then the salt: 35 characters.
std::string md5_password_response(std::string_view user, std::string_view password, const uint8_t salt[4]);

class ScramClient {
public:
    ~ScramClient();

    // "n,,n=*,r=<nonce>"; the nonce is made once per exchange. False when the system has no entropy.
    bool client_first(std::string& out);
    // Reads the server-first message and makes the client-final one; false with `failure`.
    bool client_final(std::string_view password, std::string_view server_first, std::string& out, ErrorKind& failure);
    // Whether the server-final message carries the signature this exchange expects.
    bool verify_server_final(std::string_view server_final) const;

    bool final_sent() const { return final_sent_; }
    bool has_nonce() const { return !nonce_.empty(); }
    void reset();

    // The iteration count text as the protocol allows it ("4_096" included); false for a bad one.
    static bool parse_iterations(std::string_view text, uint32_t& out, ErrorKind& failure);

private:
    std::string nonce_;
    std::string server_signature_; // base64
    bool final_sent_ = false;
};

} // namespace kiv::sql::postgres
