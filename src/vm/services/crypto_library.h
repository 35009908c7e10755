#pragma once
// BoringSSL's libcrypto, linked into the executable with prefixed names (cmake/BoringSSL.cmake).
// The engine area does not see the library: it reads the library's error texts through the
// function installed here.

#include <cstddef>
#include <cstdint>

namespace kiv::crypto_library {

// The library's text for a packed error code (`ERR_error_string_n`), NUL-terminated and cut to fit
// `size` bytes. Installed as the engine's crypto error text by `install_error_text`.
void error_text(uint32_t packed_error, char* buffer, size_t size);
void install_error_text();

}  // namespace kiv::crypto_library
