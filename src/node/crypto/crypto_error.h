#pragma once
// The error node:crypto makes from a BoringSSL error code: the library's one-line text as the
// message (the given one only when there is no code), `library`, `function`, `reason`,
// `code` ("ERR_OSSL_", the library's name where OpenSSL has that library, and the reason in
// capitals, as node names them) and `opensslErrorStack` for the rest of the
// thread's error queue, which it empties. Engine-facing.

#include <cstdint>

namespace kiv::node_crypto {

// Null with an exception pending when one was pending or an assignment threw.
JSC::JSObject* create_crypto_error(JSC::JSGlobalObject* global, uint32_t code, const char* message);
// For a callback: the error, or what an assignment threw while building it (a termination
// stays pending and gives undefined).
JSC::JSValue crypto_error_or_thrown(JSC::JSGlobalObject* global, uint32_t code, const char* message);
JSC::EncodedJSValue throw_crypto_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, uint32_t code, const char* message);

// Library errors of an attempt that may fail are dropped on leaving; earlier ones stay.
class ErrorQueueMark {
public:
    ErrorQueueMark();
    ~ErrorQueueMark();
};

// The thread's error queue is empty on entry and again on leaving.
class ErrorQueueClear {
public:
    ErrorQueueClear();
    ~ErrorQueueClear();
};

}  // namespace kiv::node_crypto
