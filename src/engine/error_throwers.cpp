// Throwers with one fixed code each (cryptography, options, receivers) and the receiver error of the
// generated class bindings.

#include "engine/error_builders.h"

#include "engine/value_descriptions.h"

namespace kiv::Host {

using JSC::JSValue;
using WTF::String;

namespace {

JSC::EncodedJSValue raise(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ErrorCode code, const String& message)
{
    return throwErrorWithCode(global, scope, code, message);
}

}  // namespace

JSValue throwThisTypeError(JSC::JSGlobalObject* global, JSValue receiver, ASCIILiteral class_name)
{
    WTF::StringBuilder builder;
    builder.append("Expected this to be instanceof "_s, class_name);
    if (receiver && !receiver.isUndefined()) {
        builder.append(", but received "_s);
        describeTypeForError(global->vm(), global, builder, receiver);
    }
    return createError(global, ErrorCode::ERR_INVALID_THIS, builder.toString());
}

JSC::EncodedJSValue throwCryptoInvalidCurve(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_CURVE, "Invalid EC curve name"_s); }
JSC::EncodedJSValue throwCryptoInvalidKeyType(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_KEYTYPE, text); }
JSC::EncodedJSValue throwCryptoUnknownCipher(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_UNKNOWN_CIPHER, "Unknown cipher"_s); }
JSC::EncodedJSValue throwCryptoInvalidAuthTag(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& message) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_AUTH_TAG, message); }
JSC::EncodedJSValue throwCryptoInvalidIv(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_IV, "Invalid initialization vector"_s); }
JSC::EncodedJSValue throwCryptoUnsupportedOperation(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_UNSUPPORTED_OPERATION, "Unsupported crypto operation"_s); }
JSC::EncodedJSValue throwCryptoInvalidKeyLength(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_KEYLEN, "Invalid key length"_s); }
JSC::EncodedJSValue throwCryptoInvalidState(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_STATE, text); }
JSC::EncodedJSValue throwCryptoInvalidMessageLength(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_MESSAGELEN, "Invalid message length"_s); }
JSC::EncodedJSValue throwMissingArgs(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_MISSING_ARGS, text); }
JSC::EncodedJSValue throwCryptoOperationFailedWithMessage(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, text); }
JSC::EncodedJSValue throwCryptoInvalidKeyPair(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_KEYPAIR, "Invalid key pair"_s); }
JSC::EncodedJSValue throwCryptoEcdhInvalidPublicKey(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY, "Public key is not valid for specified curve"_s); }
JSC::EncodedJSValue throwCryptoEcdhInvalidFormat(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& format) { return raise(scope, global, ErrorCode::ERR_CRYPTO_ECDH_INVALID_FORMAT, makeString("Invalid ECDH format: "_s, format)); }

JSC::EncodedJSValue throwCryptoJwkUnsupportedCurve(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text, const char* curve)
{
    WTF::StringBuilder builder;
    builder.append(text);
    if (curve)
        builder.append(String::fromLatin1(curve));
    builder.append('.');
    return raise(scope, global, ErrorCode::ERR_CRYPTO_JWK_UNSUPPORTED_CURVE, builder.toString());
}

JSC::EncodedJSValue throwCryptoJwkUnsupportedKeyType(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE, "Unsupported JWK Key Type."_s); }
JSC::EncodedJSValue throwCryptoInvalidJwk(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_JWK, "Invalid JWK data"_s); }
JSC::EncodedJSValue throwCryptoInvalidJwkWithMessage(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_JWK, text); }
JSC::EncodedJSValue throwCryptoSignKeyRequired(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_SIGN_KEY_REQUIRED, "No key provided to sign"_s); }

JSC::EncodedJSValue throwCryptoInvalidKeyObjectType(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, int actual, ASCIILiteral expected)
{
    ASCIILiteral word = actual == 0 ? "public"_s : actual == 1 ? "private"_s : actual == 2 ? "secret"_s : ""_s;
    return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, makeString("Invalid key object type "_s, word, ", expected "_s, expected, '.'));
}

JSC::EncodedJSValue throwCryptoIncompatibleKeyOptions(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, StringView encoding, const String& reason)
{
    return raise(scope, global, ErrorCode::ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS, makeString("The selected key encoding "_s, encoding, ' ', reason, '.'));
}

JSC::EncodedJSValue throwCryptoInvalidDigest(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, StringView name) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_DIGEST, makeString("Invalid digest: "_s, name)); }
JSC::EncodedJSValue throwCryptoInvalidDigestWithPrefix(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text, StringView name) { return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_DIGEST, makeString(text, name)); }
JSC::EncodedJSValue throwCryptoHashFinalized(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_HASH_FINALIZED, "Digest already called"_s); }
JSC::EncodedJSValue throwCryptoHashUpdateFailed(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_HASH_UPDATE_FAILED, "Hash update failed"_s); }
JSC::EncodedJSValue throwCryptoUnknownDhGroup(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_CRYPTO_UNKNOWN_DH_GROUP, "Unknown DH group"_s); }
JSC::EncodedJSValue throwOsslEvpInvalidDigest(JSC::ThrowScope& scope, JSC::JSGlobalObject* global) { return raise(scope, global, ErrorCode::ERR_OSSL_EVP_INVALID_DIGEST, "Invalid digest used"_s); }
JSC::EncodedJSValue throwMissingPassphrase(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_MISSING_PASSPHRASE, text); }

JSC::EncodedJSValue throwIncompatibleOptionPair(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral first, ASCIILiteral second)
{
    return raise(scope, global, ErrorCode::ERR_INCOMPATIBLE_OPTION_PAIR, makeString("Option \""_s, first, "\" cannot be used in combination with option \""_s, second, '"'));
}

JSC::EncodedJSValue throwMissingOption(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_MISSING_OPTION, makeString(text, " is required"_s)); }

JSC::EncodedJSValue throwInvalidMimeSyntax(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& production, const String& input, int32_t position)
{
    WTF::StringBuilder builder;
    builder.append("The MIME syntax for a "_s, production, " in "_s, input, " is invalid"_s);
    if (position != -1)
        builder.append(" at "_s, position);
    return raise(scope, global, ErrorCode::ERR_INVALID_MIME_SYNTAX, builder.toString());
}

JSC::EncodedJSValue throwIncompatibleThisError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral class_name)
{
    return raise(scope, global, ErrorCode::ERR_INVALID_THIS, makeString("Value of \"this\" must be of type "_s, class_name));
}

JSC::EncodedJSValue throwDlopenDisabled(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral text) { return raise(scope, global, ErrorCode::ERR_DLOPEN_DISABLED, text); }

}  // namespace kiv::Host
