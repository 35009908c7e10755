#pragma once
// The authentication methods of the MySQL client: the scrambled first response of each, and the
// password encrypted with the server's RSA public key for caching_sha2_password's full
// authentication over plain TCP. Digests and RSA are BoringSSL's.

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/mysql/mysql_error.h"

namespace kiv::sql::mysql {

enum class AuthMethod : uint8_t { NativePassword = 0, CachingSha2Password = 1, Sha256Password = 2, None = 0xFF };

// By its exact name; None for any other.
AuthMethod auth_method_from_name(std::string_view name);
std::string_view auth_method_name(AuthMethod method);

// The response to the server's scramble: empty for an empty password; 20 bytes for the native
// method, 32 for the SHA-256 ones. The nonce is the scramble's first 20 bytes.
ErrorKind auth_response(AuthMethod method, std::string_view password, std::string_view scramble, std::string& out);

// The password and a NUL, XORed with the nonce repeating every 20 bytes, encrypted with RSA-OAEP
// under `public_key_pem` (a SubjectPublicKeyInfo). The ciphertext is the key's modulus size.
ErrorKind encrypt_password(std::string_view password, std::string_view scramble, std::string_view public_key_pem, std::string& out);

} // namespace kiv::sql::mysql
