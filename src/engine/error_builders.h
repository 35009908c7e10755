#pragma once
// Node-style error builders of the bindings: argument type, range and value errors, the receiver
// error, and the throwers of the cryptography classes and a few others. Engine-facing (needs
// engine_pch.h).
//
// Each throwing builder composes its message, creates the error by code (error_code_cache.h) and
// throws it through the caller's scope, returning the empty value. An exception raised while the
// message is composed (a conversion, a description) stays pending and nothing is thrown over it.

#include <span>

#include "engine/error_code_cache.h"

namespace JSC {
class JSArray;
}

namespace kiv::Host {

// ERR_INVALID_ARG_TYPE.
JSC::EncodedJSValue throwInvalidArgTypeError(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& name, const WTF::String& expected_type, JSC::JSValue value);
JSC::EncodedJSValue throwInvalidArgTypeErrorForValueName(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, const WTF::String& expected_type, JSC::JSValue value);
JSC::EncodedJSValue throwInvalidArgTypeOrInstanceError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name, WTF::ASCIILiteral type, WTF::ASCIILiteral class_name, JSC::JSValue value);
JSC::EncodedJSValue throwInvalidArgInstanceError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name, WTF::ASCIILiteral class_name, JSC::JSValue value);
JSC::EncodedJSValue throwInvalidArgInstanceErrorWithLabel(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& name, const WTF::String& class_name, JSC::JSValue value);
JSC::EncodedJSValue throwInvalidArgTypeErrorWithMessage(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral message);
// The message of throwInvalidArgTypeError, not thrown; null when an exception is pending.
WTF::String invalidArgTypeMessage(JSC::JSGlobalObject*, WTF::StringView name, WTF::StringView expected_type, JSC::JSValue value);
WTF::String invalidArgTypeMessageFromValues(JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue expected_type, JSC::JSValue value);

// The messages of ERR_INVALID_ARG_TYPE ("The <label> must be of type <expected>. Received ...") and
// ERR_INVALID_ARG_VALUE ("The argument|property '<name>' <reason>. Received ..."), appended to the
// builder. An exception raised by a description stays pending.
void compose_invalid_arg_type(JSC::VM&, JSC::JSGlobalObject*, WTF::StringBuilder& builder, WTF::StringView name, WTF::StringView expected, JSC::JSValue value);
void compose_invalid_arg_value(JSC::JSGlobalObject*, WTF::StringBuilder& builder, WTF::StringView name, JSC::JSValue value, WTF::StringView reason);

// ERR_OUT_OF_RANGE; the received value by its plain description.
JSC::EncodedJSValue throwOutOfRangeErrorWithBounds(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& name, JSC::JSValue value, double lower, double upper);
JSC::EncodedJSValue throwOutOfRangeErrorWithBoundsForValueName(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue value, double lower, double upper);
JSC::EncodedJSValue throwOutOfRangeErrorWithBound(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, bool upper, JSC::JSValue value, double bound);
JSC::EncodedJSValue throwOutOfRangeErrorWithText(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& name, const WTF::String& range, JSC::JSValue value);
JSC::EncodedJSValue throwOutOfRangeErrorWithTextForValueName(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, const WTF::String& range, JSC::JSValue value);
JSC::EncodedJSValue throwOutOfRangeErrorWithMessage(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral message);
WTF::String outOfRangeMessageFromValues(JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue range, JSC::JSValue value);

// ERR_INVALID_ARG_VALUE; the received value by its plain description with quoted strings.
JSC::EncodedJSValue throwInvalidArgValueError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name, JSC::JSValue value, const WTF::String& reason);
JSC::EncodedJSValue throwInvalidArgValueErrorWithString(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& name, JSC::JSValue value, const WTF::String& reason);
// A RangeError with a prototype of its own and an own `cause` of undefined, made in `global` itself.
JSC::EncodedJSValue throwInvalidArgValueRangeError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name, JSC::JSValue value, const WTF::String& reason);
JSC::EncodedJSValue throwInvalidArgValueErrorForValueName(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue value, const WTF::String& reason);
// `reason` carries its own trailing blank ("must be one of: ").
JSC::EncodedJSValue throwInvalidArgValueOneOfError(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue value, WTF::ASCIILiteral reason, JSC::JSArray* allowed);
JSC::EncodedJSValue throwInvalidArgValueOneOfIntegersError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name, WTF::ASCIILiteral reason, JSC::JSValue value, std::span<const int32_t> allowed);

// ERR_INVALID_THIS: "Expected this to be instanceof <class>[, but received <type description>]".
// Returns the error; the caller throws it.
JSC::JSValue throwThisTypeError(JSC::JSGlobalObject*, JSC::JSValue receiver, WTF::ASCIILiteral class_name);

// Cryptography, options and receivers: one fixed code each.
JSC::EncodedJSValue throwCryptoInvalidCurve(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidKeyType(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwCryptoUnknownCipher(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidAuthTag(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& message);
JSC::EncodedJSValue throwCryptoInvalidIv(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoUnsupportedOperation(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidKeyLength(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidState(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwCryptoInvalidMessageLength(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwMissingArgs(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwCryptoOperationFailedWithMessage(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwCryptoInvalidKeyPair(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoEcdhInvalidPublicKey(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoEcdhInvalidFormat(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& format);
// `curve` may be null (the crypto library has no short name for it).
JSC::EncodedJSValue throwCryptoJwkUnsupportedCurve(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text, const char* curve);
JSC::EncodedJSValue throwCryptoJwkUnsupportedKeyType(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidJwk(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoInvalidJwkWithMessage(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwCryptoSignKeyRequired(JSC::ThrowScope&, JSC::JSGlobalObject*);
// `actual`: the key object's type number (0 public, 1 private, 2 secret).
JSC::EncodedJSValue throwCryptoInvalidKeyObjectType(JSC::ThrowScope&, JSC::JSGlobalObject*, int actual, WTF::ASCIILiteral expected);
JSC::EncodedJSValue throwCryptoIncompatibleKeyOptions(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::StringView encoding, const WTF::String& reason);
JSC::EncodedJSValue throwCryptoInvalidDigest(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::StringView name);
JSC::EncodedJSValue throwCryptoInvalidDigestWithPrefix(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text, WTF::StringView name);
JSC::EncodedJSValue throwCryptoHashFinalized(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoHashUpdateFailed(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwCryptoUnknownDhGroup(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwOsslEvpInvalidDigest(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwMissingPassphrase(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
JSC::EncodedJSValue throwIncompatibleOptionPair(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral first, WTF::ASCIILiteral second);
JSC::EncodedJSValue throwMissingOption(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);
// `position` -1: no position clause.
JSC::EncodedJSValue throwInvalidMimeSyntax(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& production, const WTF::String& input, int32_t position);
JSC::EncodedJSValue throwIncompatibleThisError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral class_name);
JSC::EncodedJSValue throwDlopenDisabled(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral text);

}  // namespace kiv::Host

namespace kiv::Host {

// Fixed Node-style errors of URLs, encodings, buffers, signals, ports, process capture and
// assertions. Each throws through the caller's scope and returns the empty value.
JSC::EncodedJSValue throwInvalidURLSchemeError(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& scheme);
JSC::EncodedJSValue throwInvalidFileURLHostError(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& platform);
JSC::EncodedJSValue throwInvalidFileURLPathError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral reason);
JSC::EncodedJSValue throwUnknownEncodingError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::StringView encoding);
// A non-string encoding is named by its console text ("[utf9]" for an array).
JSC::EncodedJSValue throwUnknownEncodingError(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue encoding);
JSC::EncodedJSValue throwInvalidStateError(JSC::ThrowScope&, JSC::JSGlobalObject*, const WTF::String& message);
JSC::EncodedJSValue throwStringTooLongError(JSC::ThrowScope&, JSC::JSGlobalObject*);
// An empty name gives the fixed "Attempt to access memory outside buffer bounds".
JSC::EncodedJSValue throwBufferOutOfBoundsError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral name);
JSC::EncodedJSValue throwUnknownSignalError(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue signal, bool capital_letters_hint);
JSC::EncodedJSValue throwSocketBadPortError(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue name, JSC::JSValue port, bool zero_allowed);
JSC::EncodedJSValue throwUncaughtExceptionCaptureAlreadySetError(JSC::ThrowScope&, JSC::JSGlobalObject*);
JSC::EncodedJSValue throwAssertionError(JSC::ThrowScope&, JSC::JSGlobalObject*, JSC::JSValue message);
JSC::EncodedJSValue throwAssertionError(JSC::ThrowScope&, JSC::JSGlobalObject*, WTF::ASCIILiteral message);
JSC::EncodedJSValue throwCryptoOperationFailedError(JSC::ThrowScope&, JSC::JSGlobalObject*);
// ERR_CRYPTO_INVALID_STATE with the crypto library's text for one of its packed error codes (cut to
// 255 bytes).
JSC::EncodedJSValue throwCryptoLibraryError(JSC::ThrowScope&, JSC::JSGlobalObject*, uint32_t packed_error);

// The crypto library's text for a packed error code, NUL-terminated within `size` bytes. The layer
// that opens the library installs it; the engine never loads the library itself. Until then the
// text is "error:" and the code in 8 hexadecimal digits.
using CryptoLibraryErrorText = void (*)(uint32_t packed_error, char* buffer, size_t size);
void set_crypto_library_error_text(CryptoLibraryErrorText text);

}  // namespace kiv::Host
