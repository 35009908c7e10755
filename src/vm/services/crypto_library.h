#pragma once
// BoringSSL's libcrypto, opened on first use rather than linked, so a program that never needs it
// does not pay for loading it at start-up. Everything that calls into the library binds its
// functions here.

#include <cstddef>
#include <cstdint>

namespace kiv::crypto_library {

// The library's function `name`, opening the library on the first call (once per process, from any
// thread). The library is part of the installation: failing to open it, or a missing function, is
// fatal.
void* symbol(const char* name);

template<typename Function>
Function bind(const char* name)
{
    return reinterpret_cast<Function>(symbol(name));
}

// The library's text for a packed error code (`ERR_error_string_n`), NUL-terminated and cut to fit
// `size` bytes. Installed as the engine's crypto error text by `install_error_text`.
void error_text(uint32_t packed_error, char* buffer, size_t size);
void install_error_text();

}  // namespace kiv::crypto_library
