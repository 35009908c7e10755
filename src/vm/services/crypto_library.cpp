#include "vm/services/crypto_library.h"

#include <dlfcn.h>

#include <string>

#include "engine/error_builders.h"
#include "sys/panic.h"

namespace kiv::crypto_library {

namespace {

void* open_library()
{
    void* library = ::dlopen(KIV_BORINGSSL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::string message = "BoringSSL's libcrypto could not be loaded: ";
        const char* reason = ::dlerror();
        message += reason ? reason : KIV_BORINGSSL_LIBRARY;
        panic_with_message(message.c_str());
    }
    return library;
}

}  // namespace

void* symbol(const char* name)
{
    static void* const library = open_library();
    void* function = ::dlsym(library, name);
    if (!function) {
        std::string message = "BoringSSL's libcrypto has no ";
        message += name;
        panic_with_message(message.c_str());
    }
    return function;
}

void error_text(uint32_t packed_error, char* buffer, size_t size)
{
    using ErrorStringN = void (*)(uint32_t, char*, size_t);
    static const ErrorStringN error_string_n = bind<ErrorStringN>("ERR_error_string_n");
    error_string_n(packed_error, buffer, size);
}

void install_error_text()
{
    Host::set_crypto_library_error_text(error_text);
}

}  // namespace kiv::crypto_library
