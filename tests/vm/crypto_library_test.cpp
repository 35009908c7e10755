/*
 * Turns packed BoringSSL error codes into script exceptions and checks the class, code and message
 * each one carries. The table feeds every code to a helper that throws, catches and flattens the
 * error into one string, so a single comparison covers all three parts.
 */
#include <gtest/gtest.h>

#include <string>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/error_builders.h"
#include "vm/services/crypto_library.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

class CryptoLibraryErrorTest : public vm_test::ScriptVmTest {
protected:
    // The thrown error's class, code and message, cleared.
    std::string thrown_by(uint32_t packed)
    {
        JSC::VM& engine = global->vm();
        {
            // This scope sits in its own block so that it has ended before the catch scope below
            // opens on the same VM.
            auto scope = DECLARE_THROW_SCOPE(engine);
            EXPECT_EQ(Host::throwCryptoLibraryError(scope, global, packed), JSC::EncodedJSValue());
        }
        auto scope = DECLARE_CATCH_SCOPE(engine);
        JSC::Exception* exception = scope.exception();
        EXPECT_TRUE(exception);
        if (!exception)
            return {};
        JSC::JSValue error = exception->value();
        // Cleared before the property reads, which can run script and must not start with an
        // exception pending.
        scope.clearException();
        JSC::JSObject* object = error.getObject();
        std::string kind = object && object->inherits<JSC::ErrorInstance>() ? "Error" : "not an error";
        std::string code = object->get(global, JSC::Identifier::fromString(engine, "code"_s)).toWTFString(global).utf8().data();
        std::string message = object->get(global, engine.propertyNames->message).toWTFString(global).utf8().data();
        scope.clearException();
        return kind + " " + code + " " + message;
    }
};

// BoringSSL's own texts for packed codes (library 6 is public keys, 30 ciphers).
TEST_F(CryptoLibraryErrorTest, TheLibrarysTextForEachCode)
{
    crypto_library::install_error_text();
    struct Row {
        uint32_t packed;
        const char* expected;
    };
    // The top byte is the library and the low bits the reason. 0xff000fff has neither name, so
    // both print as numbers: 0xff is 255 and 0xfff is 4095.
    const Row rows[] = {
        {0x06000066, "Error ERR_CRYPTO_INVALID_STATE error:06000066:public key routines:OPENSSL_internal:DECODE_ERROR"},
        {0x1e000065, "Error ERR_CRYPTO_INVALID_STATE error:1e000065:Cipher functions:OPENSSL_internal:BAD_DECRYPT"},
        {0xff000fff, "Error ERR_CRYPTO_INVALID_STATE error:ff000fff:lib(255):OPENSSL_internal:reason(4095)"},
        {0, "Error ERR_CRYPTO_INVALID_STATE error:00000000:invalid library (0):OPENSSL_internal:invalid library (0)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thrown_by(row.packed), row.expected) << row.packed;
}

}  // namespace
}  // namespace kiv
