/*
 * Gives the engine a way to turn packed libcrypto error codes into text, by registering a function
 * with `Host`.
 */
#include "vm/services/crypto_library.h"

#include <openssl/err.h>

#include "engine/error_builders.h"

namespace kiv::crypto_library {

void error_text(uint32_t packed_error, char* buffer, size_t size)
{
    ERR_error_string_n(packed_error, buffer, size);
}

void install_error_text()
{
    Host::set_crypto_library_error_text(error_text);
}

}  // namespace kiv::crypto_library
