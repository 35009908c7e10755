#pragma once
// The native halves of node:crypto's Cipheriv/Decipheriv, DiffieHellman, DiffieHellmanGroup and
// ECDH, and of getCiphers, getCipherInfo, getCurves, checkPrime and generatePrime, added to the
// digest binding (`@lazy(crypto_digest_binding)`). Each object's native state is a handle (a native cell without
// prototype) that node:crypto's script classes keep and pass back; the script checks argument
// types and converts strings, these functions take checked values and throw node's state and
// library errors. Engine-facing.

#include <cstdint>
#include <memory>
#include <span>

#include <JavaScriptCore/JSDestructibleObject.h>

namespace kiv::node_crypto {

class HandlePayload {
public:
    enum class Kind : uint8_t { cipher, diffie_hellman, ecdh };
    explicit HandlePayload(Kind kind)
        : kind(kind)
    {
    }
    virtual ~HandlePayload() = default;
    // Bytes this payload holds in the library's heap, an estimate the collector counts (read
    // while marking, so it only reads fields).
    virtual size_t native_bytes() const = 0;
    const Kind kind;
};

class CryptoHandle final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static CryptoHandle* create(JSC::JSGlobalObject* global, std::unique_ptr<HandlePayload> payload);
    static void destroy(JSC::JSCell* cell) { static_cast<CryptoHandle*>(cell)->CryptoHandle::~CryptoHandle(); }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    HandlePayload* payload() const { return payload_.get(); }

private:
    CryptoHandle(JSC::VM& vm, JSC::Structure* structure, std::unique_ptr<HandlePayload> payload)
        : Base(vm, structure)
        , payload_(std::move(payload))
    {
    }

    std::unique_ptr<HandlePayload> payload_;
};

// The payload of a handle of that kind, or null (with a TypeError thrown) for any other value.
HandlePayload* handle_payload(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue value, HandlePayload::Kind kind);

// The bytes of a view or ArrayBuffer (empty for a detached one or any other value).
std::span<const uint8_t> bytes_of(JSC::JSValue value);

// A Buffer holding a copy of the bytes.
JSC::JSValue buffer_of(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes);

void add_cipher_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding);
void add_key_agreement_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding);
void add_prime_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding);

}  // namespace kiv::node_crypto
