/*
 * Turns packed error codes from the crypto library into JavaScript Error objects carrying node's
 * properties, and provides scope guards for the library's error queue. A code is first looked up
 * in a table of fixed OpenSSL texts; a code without a row gets texts built from the library's own
 * strings. Building an error also drains the queue into `opensslErrorStack`, so it consumes shared
 * library state. Script setters can throw while the properties are assigned, and the two wrappers
 * differ in how they pass that failure on: one hands back a value, the other leaves an exception
 * pending.
 */
#include "node/crypto/crypto_error.h"

#include <cstdio>
#include <string>
#include <vector>

#include <openssl/cipher.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <JavaScriptCore/JSArray.h>

#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/sign.h"

namespace kiv::node_crypto {

namespace {

// Node names a library error's code after the library for the libraries OpenSSL has
// ("ERR_OSSL_PEM_NO_START_LINE"); the library's digest and cipher errors are OpenSSL's EVP ones.
std::string code_prefix(int library)
{
    // A library not listed here yields an empty prefix, so its code becomes "ERR_OSSL_" followed
    // directly by the reason.
    switch (library) {
    case ERR_LIB_SYS: return "SYS_";
    case ERR_LIB_BN: return "BN_";
    case ERR_LIB_RSA: return "RSA_";
    case ERR_LIB_DH: return "DH_";
    case ERR_LIB_EVP:
    case ERR_LIB_DIGEST:
    case ERR_LIB_CIPHER: return "EVP_";
    case ERR_LIB_BUF: return "BUF_";
    case ERR_LIB_OBJ: return "OBJ_";
    case ERR_LIB_PEM: return "PEM_";
    case ERR_LIB_DSA: return "DSA_";
    case ERR_LIB_X509: return "X509_";
    case ERR_LIB_ASN1: return "ASN1_";
    case ERR_LIB_CONF: return "CONF_";
    case ERR_LIB_CRYPTO: return "CRYPTO_";
    case ERR_LIB_EC: return "EC_";
    case ERR_LIB_SSL: return "SSL_";
    case ERR_LIB_BIO: return "BIO_";
    case ERR_LIB_PKCS7: return "PKCS7_";
    case ERR_LIB_X509V3: return "X509V3_";
    case ERR_LIB_RAND: return "RAND_";
    case ERR_LIB_ECDSA: return "ECDSA_";
    case ERR_LIB_ECDH: return "ECDH_";
    case ERR_LIB_HMAC: return "HMAC_";
    default: return "";
    }
}

// The errors node's users match on, as the OpenSSL 1.1.1 that process.versions names reports
// them: its packed code, library, function and reason texts, and what it queues next.
struct OpensslForm {
    int library;
    int reason;
    uint32_t code;
    const char* library_text;
    const char* function;
    const char* reason_text;
    const char* node_code;
    const char* next;
};

// Rows are matched by `library` and `reason` alone; the packed `code` is only printed. The texts
// may therefore name another library than the key does, as in the ERR_LIB_EVP padding row that
// reports "rsa routines". The first match wins, so a second row with the same pair would never be
// reached.
constexpr OpensslForm openssl_forms[] = {
    { ERR_LIB_CIPHER, CIPHER_R_BAD_DECRYPT, 0x06065064, "digital envelope routines", "EVP_DecryptFinal_ex", "bad decrypt", "ERR_OSSL_EVP_BAD_DECRYPT", nullptr },
    { ERR_LIB_CIPHER, CIPHER_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH, 0x0607F08A, "digital envelope routines", "EVP_EncryptFinal_ex",
        "data not multiple of block length", "ERR_OSSL_EVP_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH", nullptr },
    { ERR_LIB_CIPHER, CIPHER_R_WRONG_FINAL_BLOCK_LENGTH, 0x0606506D, "digital envelope routines", "EVP_DecryptFinal_ex", "wrong final block length",
        "ERR_OSSL_EVP_WRONG_FINAL_BLOCK_LENGTH", nullptr },
    { ERR_LIB_EVP, EVP_R_DIFFERENT_PARAMETERS, 0x0609B099, "digital envelope routines", "EVP_PKEY_derive_set_peer", "different parameters",
        "ERR_OSSL_EVP_DIFFERENT_PARAMETERS", nullptr },
    { ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY, 0x04075070, "rsa routines", "RSA_sign", "digest too big for rsa key",
        "ERR_OSSL_RSA_DIGEST_TOO_BIG_FOR_RSA_KEY", nullptr },
    { ERR_LIB_EVP, EVP_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, 0x0408F090, "rsa routines", "pkey_rsa_ctrl", "illegal or unsupported padding mode",
        "ERR_OSSL_RSA_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE", "error:06089093:digital envelope routines:EVP_PKEY_CTX_ctrl:command not supported" },
    { ERR_LIB_USER, pss_padding_refused, 0x0408F090, "rsa routines", "pkey_rsa_ctrl", "illegal or unsupported padding mode",
        "ERR_OSSL_RSA_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE", "error:06089093:digital envelope routines:EVP_PKEY_CTX_ctrl:command not supported" },
    { ERR_LIB_USER, pss_digest_not_allowed, 0x0408F091, "rsa routines", "pkey_rsa_ctrl", "digest not allowed", "ERR_OSSL_RSA_DIGEST_NOT_ALLOWED",
        "error:06089093:digital envelope routines:EVP_PKEY_CTX_ctrl:command not supported" },
    { ERR_LIB_USER, pss_salt_too_small, 0x0408F0A4, "rsa routines", "pkey_rsa_ctrl", "pss saltlen too small", "ERR_OSSL_RSA_PSS_SALTLEN_TOO_SMALL",
        "error:06089093:digital envelope routines:EVP_PKEY_CTX_ctrl:command not supported" },
};

// Compares the unpacked library and reason, and returns null when the generic texts have to be
// used.
const OpensslForm* openssl_form(uint32_t code)
{
    for (const OpensslForm& form : openssl_forms) {
        if (form.library == ERR_GET_LIB(code) && form.reason == ERR_GET_REASON(code))
            return &form;
    }
    return nullptr;
}

std::string form_text(const OpensslForm& form)
{
    char text[160];
    // The bad decrypt row gives "error:06065064:digital envelope routines:EVP_DecryptFinal_ex:bad
    // decrypt"; %08X keeps the leading zero. A text too long for the buffer would be cut, not
    // overflow it.
    std::snprintf(text, sizeof text, "error:%08X:%s:%s:%s", form.code, form.library_text, form.function, form.reason_text);
    return text;
}

}  // namespace

// Returns null with an exception pending if one was already pending or a step here threw. A
// nonzero `code` overrides `message`; the caller's message is used only when `code` is 0, and if
// it is null too, the library formats code 0.
JSC::JSObject* create_crypto_error(JSC::JSGlobalObject* global, uint32_t code, const char* message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const Boring& b = boring();
    char text[128];
    const OpensslForm* form = code ? openssl_form(code) : nullptr;
    // Declared outside the branch because `message` points into it until the text is converted.
    std::string form_message;
    if (form) {
        form_message = form_text(*form);
        message = form_message.c_str();
    } else if (code || !message) {
        b.ERR_error_string_n(code, text, sizeof text);
        message = text;
    }
    if (scope.exception())
        return nullptr;
    const WTF::String message_text = WTF::String::fromUTF8(message);
    JSC::JSObject* error = JSC::createError(global, message_text);
    // Ordinary assignments, so setters a script put on Object.prototype run (and may throw).
    auto put = [&](ASCIILiteral name, JSC::JSValue value) {
        JSC::PutPropertySlot slot(error);
        error->methodTable()->put(error, global, JSC::Identifier::fromString(vm, name), value, slot);
        return !scope.exception();
    };
    if (!put("message"_s, JSC::jsString(vm, message_text)))
        return nullptr;
    std::vector<std::string> stack;
    // ERR_get_error removes the oldest entry each time, so the queue ends up empty and the stack
    // runs oldest first. `code` itself shows up here only if it is still queued.
    while (uint32_t queued = b.ERR_get_error()) {
        char entry[256];
        // Queued entries use the same table as the main error, but their `next` texts are not
        // added.
        if (const OpensslForm* queued_form = openssl_form(queued)) {
            stack.push_back(form_text(*queued_form));
            continue;
        }
        b.ERR_error_string_n(queued, entry, sizeof entry);
        stack.emplace_back(entry);
    }
    // Added after the drained entries, so such an error has a stack even when the queue was empty.
    if (form && form->next)
        stack.emplace_back(form->next);
    // With code 0 neither branch runs, and the error gets no library, function, reason or code.
    if (form) {
        if (!put("library"_s, JSC::jsString(vm, WTF::String::fromUTF8(form->library_text))))
            return nullptr;
        if (!put("function"_s, JSC::jsString(vm, WTF::String::fromUTF8(form->function))))
            return nullptr;
        if (!put("reason"_s, JSC::jsString(vm, WTF::String::fromUTF8(form->reason_text))))
            return nullptr;
        if (!put("code"_s, JSC::jsString(vm, WTF::String::fromUTF8(form->node_code))))
            return nullptr;
    } else if (code) {
        const uint32_t library_number = (code >> 24) & 0xFF;
        // The library number is the top byte of the code; from 35 up the name is not looked up and
        // "unknown library" is reported.
        const char* library = library_number >= 35 ? nullptr : b.ERR_lib_error_string(code);
        if (!put("library"_s, JSC::jsString(vm, WTF::String::fromUTF8(library ? library : "unknown library"))))
            return nullptr;
        if (!put("function"_s, JSC::jsString(vm, WTF::String("OPENSSL_internal"_s))))
            return nullptr;
        const char* reason = b.ERR_reason_error_string(code);
        // A null reason becomes an empty string, which leaves `code` ending at the library prefix.
        std::string reason_text = reason ? reason : "";
        if (!put("reason"_s, JSC::jsString(vm, WTF::String::fromUTF8(reason_text.c_str()))))
            return nullptr;
        std::string code_text = "ERR_OSSL_" + code_prefix(ERR_GET_LIB(code)) + reason_text;
        // Only ASCII letters are raised; a space in the reason text would stay in the code.
        for (char& c : code_text) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        if (!put("code"_s, JSC::jsString(vm, WTF::String::fromUTF8(code_text.c_str()))))
            return nullptr;
    }
    // The property is left off entirely when there is nothing to list.
    if (!stack.empty()) {
        JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, stack.size());
        RETURN_IF_EXCEPTION(scope, nullptr);
        // Elements are defined directly on the array, so indexed setters on the prototypes do not
        // run, unlike the named assignments above.
        for (size_t i = 0; i < stack.size(); i++)
            array->putDirectIndex(global, i, JSC::jsString(vm, WTF::String::fromUTF8(stack[i].c_str())));
        if (!put("opensslErrorStack"_s, array))
            return nullptr;
    }
    return error;
}

// For callers that need the error as a value instead of a throw. If a setter threw during
// creation, the thrown value takes the error's place and the exception is cleared.
JSC::JSValue crypto_error_or_thrown(JSC::JSGlobalObject* global, uint32_t code, const char* message)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSObject* error = create_crypto_error(global, code, message);
    if (error)
        return error;
    JSC::Exception* thrown = scope.exception();
    // A termination exception has to stay pending so that the script really stops; the caller then
    // gets undefined and must not take it for an error value.
    if (!thrown || global->vm().isTerminationException(thrown))
        return JSC::jsUndefined();
    scope.clearException();
    return thrown->value();
}

// The empty value returned tells the engine that an exception is pending. If creation failed, that
// is the exception from creation, which is left in place and not replaced.
JSC::EncodedJSValue throw_crypto_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, uint32_t code, const char* message)
{
    JSC::JSObject* error = create_crypto_error(global, code, message);
    if (!error || scope.exception())
        return {};
    JSC::throwException(global, scope, error);
    return {};
}

// Marks the current end of the queue. Errors queued before this guard survive it, so it suits a
// trial call inside a larger operation.
ErrorQueueMark::ErrorQueueMark()
{
    cipher_boring().ERR_set_mark();
}

// Drops what was queued since the mark, so an error worth reporting must be read before the scope
// ends. Nested guards unwind innermost first, matching the order of their marks.
ErrorQueueMark::~ErrorQueueMark()
{
    cipher_boring().ERR_pop_to_mark();
}

// Starts from an empty queue, so that an error read within the scope cannot be a leftover from
// earlier work. Unlike the mark, this also discards errors an outer caller had queued.
ErrorQueueClear::ErrorQueueClear()
{
    boring().ERR_clear_error();
}

// Keeps errors nobody read from turning up in the stack of a later, unrelated error.
ErrorQueueClear::~ErrorQueueClear()
{
    boring().ERR_clear_error();
}

}  // namespace kiv::node_crypto
