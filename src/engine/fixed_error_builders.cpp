// Fixed Node-style errors with short messages of their own: URLs, encodings, buffers, signals,
// ports, process capture, assertions and the crypto library's failures.

#include "engine/error_builders.h"

#include <atomic>
#include <cstdio>

#include <wtf/text/MakeString.h>

#include "engine/value_descriptions.h"

namespace kiv::Host {

using JSC::JSValue;
using WTF::String;

namespace {

// The common end of the builders below. It hands back the encoded result of the throw, so a host
// function can return a builder's call directly.
JSC::EncodedJSValue raise(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ErrorCode code, const String& message)
{
    return throwErrorWithCode(global, scope, code, message);
}

// The engine's console text: strings quoted, arrays in brackets, BigInts with "n". Null when the
// conversion threw (the exception stays pending).
String console_text(JSC::JSGlobalObject* global, JSValue value)
{
    return value.toWTFStringForConsole(global);
}

}  // namespace

// `scheme` is the one that was expected, not the one received: "file" gives "The URL must be of
// scheme file".
JSC::EncodedJSValue throwInvalidURLSchemeError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& scheme)
{
    return raise(scope, global, ErrorCode::ERR_INVALID_URL_SCHEME, makeString("The URL must be of scheme "_s, scheme));
}

// `platform` ends the sentence, so "linux" gives a message closing with "or empty on linux".
JSC::EncodedJSValue throwInvalidFileURLHostError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& platform)
{
    return raise(scope, global, ErrorCode::ERR_INVALID_FILE_URL_HOST, makeString("File URL host must be \"localhost\" or empty on "_s, platform));
}

// `reason` must read as the rest of the sentence: "must be absolute" gives "File URL path must be
// absolute".
JSC::EncodedJSValue throwInvalidFileURLPathError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral reason)
{
    return raise(scope, global, ErrorCode::ERR_INVALID_FILE_URL_PATH, makeString("File URL path "_s, reason));
}

// For a name already held as native text. Nothing is converted from a JavaScript value, so there
// is no exception to check before raising.
JSC::EncodedJSValue throwUnknownEncodingError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, StringView encoding)
{
    return raise(scope, global, ErrorCode::ERR_UNKNOWN_ENCODING, makeString("Unknown encoding: "_s, encoding));
}

JSC::EncodedJSValue throwUnknownEncodingError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue encoding)
{
    String text;
    // A string is inserted without quotes, so 'utf9' gives "Unknown encoding: utf9". Other values
    // take their console form.
    if (encoding.isString()) {
        text = encoding.toWTFString(global);
    } else {
        text = console_text(global, encoding);
    }
    // Either conversion can throw. That exception is left as the result, because raising the
    // encoding error over a pending one would break the engine's exception rules.
    RETURN_IF_EXCEPTION(scope, {});
    return raise(scope, global, ErrorCode::ERR_UNKNOWN_ENCODING, makeString("Unknown encoding: "_s, text));
}

JSC::EncodedJSValue throwInvalidStateError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, const String& message)
{
    return raise(scope, global, ErrorCode::ERR_INVALID_STATE, makeString("Invalid state: "_s, message));
}

JSC::EncodedJSValue throwStringTooLongError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global)
{
    return raise(scope, global, ErrorCode::ERR_STRING_TOO_LONG, "Cannot create a string longer than 2147483647 characters"_s);
}

// A null or empty name selects the general message; "offset" gives "\"offset\" is outside of
// buffer bounds".
JSC::EncodedJSValue throwBufferOutOfBoundsError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral name)
{
    if (name.isNull() || !name.length())
        return raise(scope, global, ErrorCode::ERR_BUFFER_OUT_OF_BOUNDS, "Attempt to access memory outside buffer bounds"_s);
    return raise(scope, global, ErrorCode::ERR_BUFFER_OUT_OF_BOUNDS, makeString('"', name, "\" is outside of buffer bounds"_s));
}

// The caller decides whether the capital letters hint applies; the signal's spelling is not
// examined here.
JSC::EncodedJSValue throwUnknownSignalError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue signal, bool capital_letters_hint)
{
    WTF::StringBuilder builder;
    builder.append("Unknown signal: "_s);
    appendValueDescription(global, builder, signal, false);
    RETURN_IF_EXCEPTION(scope, {});
    if (capital_letters_hint)
        builder.append(" (signals must use all capital letters)"_s);
    return raise(scope, global, ErrorCode::ERR_UNKNOWN_SIGNAL, builder.toString());
}

// `zero_allowed` only changes the wording: true gives ">= 0 and < 65536", false gives "> 0 and <
// 65536". The range check itself belongs to the caller.
JSC::EncodedJSValue throwSocketBadPortError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, JSValue port, bool zero_allowed)
{
    WTF::StringBuilder builder;
    appendValueDescription(global, builder, name, false);
    // Checked before the port is described, since the second description must not start with an
    // exception pending.
    RETURN_IF_EXCEPTION(scope, {});
    builder.append(" should be "_s, zero_allowed ? ">="_s : ">"_s, " 0 and < 65536. Received "_s);
    // The port by its type, as node words it: "type number (-1)", "type string ('x')".
    describeTypeForError(global->vm(), global, builder, port);
    RETURN_IF_EXCEPTION(scope, {});
    builder.append('.');
    return raise(scope, global, ErrorCode::ERR_SOCKET_BAD_PORT, builder.toString());
}

JSC::EncodedJSValue throwUncaughtExceptionCaptureAlreadySetError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global)
{
    return raise(scope, global, ErrorCode::ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET, "`process.setupUncaughtExceptionCapture()` was called while a capture callback was already active"_s);
}

// A string message is used as it is; any other value is turned into its console text, and an
// exception from that conversion replaces the assertion error.
JSC::EncodedJSValue throwAssertionError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue message)
{
    String text = message.isString() ? message.toWTFString(global) : console_text(global, message);
    RETURN_IF_EXCEPTION(scope, {});
    return raise(scope, global, ErrorCode::ERR_ASSERTION, text);
}

JSC::EncodedJSValue throwAssertionError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, ASCIILiteral message)
{
    return raise(scope, global, ErrorCode::ERR_ASSERTION, message);
}

// Carries no detail about the cause; throwCryptoLibraryError is the variant that includes the
// library's error text.
JSC::EncodedJSValue throwCryptoOperationFailedError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global)
{
    return raise(scope, global, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, "Crypto operation failed"_s);
}

namespace {
// Null until a formatter is installed; until then errors are shown as a hexadecimal code.
std::atomic<CryptoLibraryErrorText> g_crypto_error_text {nullptr};
}

// The release store pairs with the acquire load in throwCryptoLibraryError, so a thread that sees
// the function also sees what was written before it was installed. Storing null brings back the
// hexadecimal form.
void set_crypto_library_error_text(CryptoLibraryErrorText text)
{
    g_crypto_error_text.store(text, std::memory_order_release);
}

// Without a formatter the code is padded to eight digits: 0x65 becomes "error:00000065".
JSC::EncodedJSValue throwCryptoLibraryError(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, uint32_t packed_error)
{
    char text[256] = {};
    if (CryptoLibraryErrorText library = g_crypto_error_text.load(std::memory_order_acquire))
        library(packed_error, text, sizeof(text));
    else
        std::snprintf(text, sizeof(text), "error:%08X", packed_error);
    // fromLatin1 reads up to the terminator, so the last byte is forced to zero whatever the
    // formatter wrote. A message therefore has at most 255 characters, and is empty if the
    // formatter wrote nothing.
    text[sizeof(text) - 1] = 0;
    return raise(scope, global, ErrorCode::ERR_CRYPTO_INVALID_STATE, String::fromLatin1(text));
}

}  // namespace kiv::Host
