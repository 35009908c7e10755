/*
 * Gives script the TLS side of a socket: native methods that inspect or steer one connection,
 * functions that list root certificates and default ciphers, and the error object that describes a
 * handshake's outcome. `put_tls_methods` hangs the connection methods on a prototype, and a call
 * on an instance resolves its `this` to a `ScriptTLSView` before asking the `tls_connection` or
 * `certificate_stage` layer for the answer. Nothing is cached here, so a result reflects the
 * connection at the time of the call. A resolved view may still have a null `ssl`, which many
 * methods answer with undefined, null or false instead of an exception. The list functions use no
 * connection and are created singly by number, while `handshake_error` turns verification, name
 * and library failures into one node-style error.
 */
#include "net/script_tls.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "io/tls/root_certificates.h"
#include "io/tls/tls.h"
#include "io/tls/tls_certificate_stage.h"
#include "io/tls/tls_connection.h"

namespace kiv::script_sockets {

namespace {

using JSC::JSValue;
namespace connection = kiv::net::tls_connection;

// Leaves a plain Error pending and returns normally, so the caller has to return an empty value
// straight afterwards and must not run more script-visible work first.
void throw_message(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

JSC::JSString* string_of(JSC::VM& vm, std::string_view text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// Null and empty text differ here: a null pointer gives `otherwise`, while "" still gives an empty
// script string.
JSValue text_or(JSC::VM& vm, const char* text, JSValue otherwise) { return text ? JSValue(string_of(vm, text)) : otherwise; }

// Zero bytes and no value look the same to script: both come out as undefined, not as an empty
// Buffer. A method that must tell the two apart cannot use this helper, which is why
// `tlsGetOCSPResponse` builds its Buffer itself.
JSValue bytes_or_undefined(JSC::JSGlobalObject* global, const std::string& bytes)
{
    if (bytes.empty())
        return JSC::jsUndefined();
    return buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Resolves `this` afresh on each call, since script can call these methods on another object. True
// means only that a view was filled in; `view.ssl` is a separate question that the callers test
// for themselves.
bool view_of(JSC::CallFrame* frame, ScriptTLSView& view) { return script_tls_view(JSValue::encode(frame->thisValue()), view); }

// A string's UTF-8 or a byte view's bytes; false when the value is neither.
bool string_or_bytes(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    // Converting a String object can run a script-defined toString, which may throw. The function
    // still returns true in that case, so the result alone does not prove that `out` holds the
    // text: the exception scope has to be consulted too.
    if (value.isString() || value.inherits<JSC::StringObject>()) {
        out = bridge::utf8_from_string(value.toWTFString(global));
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__peekBytes(JSValue::encode(value), &bytes, &length);
    if (borrowed == BorrowedBytes::None)
        return false;
    // The bytes are copied before the buffer is unpinned, because the pointer is only borrowed.
    // After this `out` owns its data, and script may change or detach the buffer without affecting
    // it. The unpin belongs to the Pinned result alone; other kinds of borrow took no pin to give
    // back.
    out.assign(reinterpret_cast<const char*>(bytes), length);
    if (borrowed == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(JSValue::encode(value));
    return true;
}

// Accepts `new String("x")` as well as a primitive string, so a conversion that follows may run
// script and needs an exception check.
bool is_text(JSValue value) { return value.isString() || value.inherits<JSC::StringObject>(); }

// Builds the error without throwing it; the caller throws. The library's queued text wins,
// prefixed with "OpenSSL ", and `fallback` is used only when the queue gave no text. It should be
// called right after the failing operation, before other library calls can change the queue.
JSC::JSObject* error_from_queue(JSC::JSGlobalObject* global, const char* fallback)
{
    std::string text = connection::error_queue_text();
    std::string message = text.empty() ? std::string(fallback) : "OpenSSL " + text;
    return JSC::createError(global, bridge::string_from_utf8(message));
}

// Script sees false both when there is no TLS view and when the peers agreed on no protocol, as
// node's `alpnProtocol` does.
JSC_DEFINE_HOST_FUNCTION(getAlpnProtocol, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view))
        return JSValue::encode(JSC::jsBoolean(false));
    std::string selected = connection::alpn_selected(view.ssl);
    if (selected.empty())
        return JSValue::encode(JSC::jsBoolean(false));
    return JSValue::encode(string_of(global->vm(), selected));
}

JSC_DEFINE_HOST_FUNCTION(tlsGetSession, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(bytes_or_undefined(global, connection::session(view.ssl)));
}

// The argument is checked before `view.ssl`, so a value of the wrong type throws even when there
// is no connection to give the session to. A good value without a connection is dropped silently
// and returns undefined.
JSC_DEFINE_HOST_FUNCTION(tlsSetSession, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    if (!view_of(frame, view))
        return JSValue::encode(JSC::jsUndefined());
    std::string bytes;
    if (frame->argumentCount() < 1 || !string_or_bytes(global, frame->argument(0), bytes)) {
        // An exception already raised while reading the value is passed on as it is; the type
        // message is thrown only when nothing is pending.
        RETURN_IF_EXCEPTION(scope, {});
        throw_message(global, "Expected session to be a string, Buffer or TypedArray");
        return {};
    }
    // Needed although the read returned true: a String object's conversion can fail and still
    // report true.
    RETURN_IF_EXCEPTION(scope, {});
    if (!view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    // Only a negative result counts as failure here; zero and above return undefined to script.
    if (connection::set_session(view.ssl, bytes) < 0) {
        JSC::throwException(global, scope, error_from_queue(global, "SSL_set_session error"));
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

// setKeyCert(options): the certificate and key of a secure context's options for this connection's
// handshakes from now on.
JSC_DEFINE_HOST_FUNCTION(tlsSetKeyCert, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl || !frame->argument(0).isObject())
        return JSValue::encode(JSC::jsUndefined());
    std::string ignored;
    // The context is built for the connection's own role, taken from `view.is_server`. The text
    // returned through `ignored` has no use here. Two outcomes leave the connection's certificate
    // as it was: a pending exception, which goes on to script, and a null context without one,
    // which returns quietly.
    SSL_CTX* context = script_tls_context(global, JSValue::encode(frame->argument(0)), view.is_server, ignored, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    if (context)
        connection::use_certificate_context(view.ssl, context);
    return JSValue::encode(JSC::jsUndefined());
}

// The order of the `&&` matters: `view.ssl` is read only after `view_of` has filled the view.
JSC_DEFINE_HOST_FUNCTION(tlsIsSessionReused, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    return JSValue::encode(JSC::jsBoolean(view_of(frame, view) && connection::session_reused(view.ssl)));
}

JSC_DEFINE_HOST_FUNCTION(tlsGetTicket, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(bytes_or_undefined(global, connection::session_ticket(view.ssl)));
}

JSC_DEFINE_HOST_FUNCTION(tlsGetVersion, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsNull());
    std::string version = connection::version(view.ssl);
    return JSValue::encode(version.empty() ? JSC::jsNull() : JSValue(string_of(global->vm(), version)));
}

// A cipher text the library does not supply becomes null, so the object has its three properties
// whatever the connection's state.
JSC_DEFINE_HOST_FUNCTION(tlsGetCipher, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    connection::Cipher cipher = connection::cipher(view.ssl);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), text_or(vm, cipher.name, JSC::jsNull()));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "standardName"_s), text_or(vm, cipher.standard_name, JSC::jsNull()));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "version"_s), text_or(vm, cipher.version, JSC::jsNull()));
    return JSValue::encode(object);
}

// Tells three cases apart: null for a server or a missing connection, an empty object for a client
// whose connection reports no ephemeral key, and an object with type, name and size otherwise.
// `key.type` is the marker for the last case, so `name` and `size` are not read without it.
JSC_DEFINE_HOST_FUNCTION(tlsGetEphemeralKeyInfo, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl || view.is_server)
        return JSValue::encode(JSC::jsNull());
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    connection::EphemeralKey key = connection::ephemeral_key(view.ssl);
    if (key.type) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, "type"_s), string_of(vm, key.type));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), string_of(vm, key.name));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "size"_s), JSC::jsNumber(key.size));
    }
    return JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(tlsGetSharedSigalgs, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<std::string> names = kiv::net::certificate_stage::shared_signature_algorithms(view.ssl);
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    // Storing an element can allocate and fail, so the scope is checked after each one and a
    // half-filled array is never returned.
    for (size_t i = 0; i < names.size(); ++i) {
        array->putDirectIndex(global, unsigned(i), string_of(vm, names[i]));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(array);
}

// The stapled OCSP response a client received, or null.
JSC_DEFINE_HOST_FUNCTION(tlsGetOCSPResponse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsNull());
    // The optional keeps "no response" apart from "an empty response": the first gives null, the
    // second a Buffer of length zero.
    std::optional<std::string> response = kiv::net::certificate_stage::stapled_status(view.ssl);
    if (!response)
        return JSValue::encode(JSC::jsNull());
    return JSValue::encode(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(response->data()), response->size()));
}

// A host function has a fixed signature with no room for an extra flag, so the side is a template
// argument: false asks for this side's Finished message, true for the peer's. Before there is one,
// the empty result becomes undefined.
template<bool peer>
JSC::EncodedJSValue finished_message(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(bytes_or_undefined(global, connection::finished(view.ssl, peer)));
}

JSC_DEFINE_HOST_FUNCTION(tlsGetFinished, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return finished_message<false>(g, f); }
JSC_DEFINE_HOST_FUNCTION(tlsGetPeerFinished, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return finished_message<true>(g, f); }

// Arguments are validated in order, length then label, before the connection is looked at, so
// wrong ones throw even when `ssl` is null. The context comes after that test, so without a
// connection it is never examined.
JSC_DEFINE_HOST_FUNCTION(tlsExportKeyingMaterial, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    if (!view_of(frame, view))
        return JSValue::encode(JSC::jsUndefined());
    if (frame->argumentCount() < 2) {
        throw_message(global, "Expected length and label to be provided");
        return {};
    }
    JSValue length_value = frame->argument(0);
    if (!length_value.isNumber()) {
        throw_message(global, "Expected length to be a number");
        return {};
    }
    // Fractions are cut and NaN becomes 0: 32.9 asks for 32 bytes. Zero passes the sign test
    // below, and a negative length throws.
    int32_t length = length_value.toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (length < 0) {
        throw_message(global, "Expected length to be a positive number");
        return {};
    }
    if (!is_text(frame->argument(1))) {
        throw_message(global, "Expected label to be a string");
        return {};
    }
    std::string label = bridge::utf8_from_string(frame->argument(1).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    if (!view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    std::string context;
    // Presence is decided by the argument count, not by the value, so an explicit undefined counts
    // as a context. The distinction reaches the library as a null pointer against a pointer to a
    // possibly empty view: in TLS 1.2 the exporter gives different bytes for no context and for an
    // empty one.
    bool has_context = frame->argumentCount() > 2;
    if (has_context && !string_or_bytes(global, frame->argument(2), context)) {
        RETURN_IF_EXCEPTION(scope, {});
        throw_message(global, "Expected context to be a string, Buffer or TypedArray");
        return {};
    }
    // This view points into `context`, so that string must stay alive and unchanged until the
    // export call returns.
    std::string_view context_view(context);
    auto material = connection::export_keying_material(view.ssl, size_t(length), label, has_context ? &context_view : nullptr);
    if (!material) {
        JSC::throwException(global, scope, error_from_queue(global, "Failed to export keying material"));
        return {};
    }
    return JSValue::encode(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(material->data()), material->size()));
}

// Argument errors come before the question of a connection: `setMaxSendFragment(0)` throws in any
// state, while a valid size without a connection just returns false.
JSC_DEFINE_HOST_FUNCTION(tlsSetMaxSendFragment, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    bool has_view = view_of(frame, view);
    if (frame->argumentCount() < 1 || !frame->argument(0).isNumber()) {
        throw_message(global, "Expected size to be a number");
        return {};
    }
    int32_t size = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Together with the next test this accepts 1 to 16384 inclusive, the upper end being the
    // largest plaintext a TLS record may carry. The value is already an integer here, so 0.5 has
    // become 0 and is refused.
    if (size < 1) {
        throw_message(global, "Expected size to be greater than 1");
        return {};
    }
    if (size >= 16385) {
        throw_message(global, "Expected size to be less than 16385");
        return {};
    }
    // False covers a missing view, a missing connection and a refusal by the library; script
    // cannot tell them apart.
    return JSValue::encode(JSC::jsBoolean(has_view && view.ssl && connection::set_max_send_fragment(view.ssl, size)));
}

JSC_DEFINE_HOST_FUNCTION(tlsGetServername, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    std::string name = connection::server_name(view.ssl);
    return JSValue::encode(name.empty() ? JSC::jsUndefined() : JSValue(string_of(global->vm(), name)));
}

// Works in two steps: the name is stored with the socket, then handed to the live connection if
// there is one. A server-side view is refused first, since in TLS the client is the one that names
// the server.
JSC_DEFINE_HOST_FUNCTION(tlsSetServername, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    if (!view_of(frame, view))
        return JSValue::encode(JSC::jsUndefined());
    if (view.is_server) {
        throw_message(global, "Cannot issue SNI from a TLS server-side socket");
        return {};
    }
    if (frame->argumentCount() < 1) {
        throw_message(global, "Expected 1 argument");
        return {};
    }
    if (!is_text(frame->argument(0))) {
        throw_message(global, "Expected \"serverName\" to be a string");
        return {};
    }
    std::string name = bridge::utf8_from_string(frame->argument(0).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    // The store comes before the handshake test, so the kept name changes even when the call then
    // throws "Already started.". An empty name is stored too, but is not passed on to the
    // connection.
    if (view.server_name)
        *view.server_name = name;
    if (!name.empty() && view.ssl) {
        // The server name travels in the ClientHello, so setting it after the handshake could have
        // no effect; throwing makes that visible to the caller.
        if (connection::handshake_finished(view.ssl)) {
            throw_message(global, "Already started.");
            return {};
        }
        connection::set_server_name(view.ssl, name.c_str());
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(tlsSetVerifyMode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (!view_of(frame, view))
        return JSValue::encode(JSC::jsUndefined());
    if (frame->argumentCount() < 2) {
        throw_message(global, "Expected requestCert and rejectUnauthorized arguments");
        return {};
    }
    JSValue request = frame->argument(0);
    JSValue reject = frame->argument(1);
    if (!request.isBoolean() || !reject.isBoolean()) {
        throw_message(global, "Expected requestCert and rejectUnauthorized arguments to be boolean");
        return {};
    }
    // On a server, (true, true) gives 3, (true, false) gives 1, and a false `request` gives 0
    // whatever `reject` says. In OpenSSL's flags 1 asks the peer for a certificate and the added 2
    // fails the handshake when none comes. A client-side view gets 0 for both arguments.
    int mode = 0;
    if (view.is_server && request.asBoolean())
        mode = reject.asBoolean() ? 3 : 1;
    connection::set_verify_mode(view.ssl, mode);
    return JSValue::encode(JSC::jsUndefined());
}

// Key log lines of the connection go to the handler set's keylog callback from now on.
JSC_DEFINE_HOST_FUNCTION(tlsEnableKeylog, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (view_of(frame, view))
        connection::enable_keylog(view.ssl);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(tlsDisableRenegotiation, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptTLSView view;
    if (view_of(frame, view))
        connection::disable_renegotiation(view.ssl);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(tlsRenegotiate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptTLSView view;
    if (!view_of(frame, view) || !view.ssl)
        return JSValue::encode(JSC::jsUndefined());
    if (!connection::renegotiate(view.ssl)) {
        // In node's words: TLS 1.3 has no renegotiation; this library starts none on TLS 1.2
        // either (a client only answers a server's request).
        connection::error_queue_text();
        // One test picks both the message and the `code` below, so the two cannot disagree.
        bool tls13 = connection::version(view.ssl) == "TLSv1.3";
        JSC::JSObject* error = JSC::createError(global, tls13 ? "error:0A00010A:SSL routines::wrong ssl version"_s : "error:0A000153:SSL routines::no renegotiation"_s);
        JSC::VM& vm = global->vm();
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), string_of(vm, tls13 ? "ERR_SSL_WRONG_SSL_VERSION" : "ERR_SSL_NO_RENEGOTIATION"));
        JSC::throwException(global, scope, error);
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

// The certificates as frozen arrays of PEM texts.
JSC::EncodedJSValue pem_list(JSC::JSGlobalObject* global, const std::vector<std::string>& certificates)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < certificates.size(); ++i) {
        // The stored certificates are DER, so each call encodes them to PEM again and script gets
        // a new array that shares nothing with earlier ones.
        list->putDirectIndex(global, unsigned(i), string_of(vm, kiv::root_certificates::pem_of_der(certificates[i])));
        RETURN_IF_EXCEPTION(scope, {});
    }
    // Freezing has to follow the filling loop. It is shallow, which is enough because the elements
    // are primitive strings.
    JSC::objectConstructorFreeze(global, list);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(list);
}

// The runtime carries no root list of its own: the bundled list is the system's (on Linux the
// distribution's copy of the same published list).
JSC_DEFINE_HOST_FUNCTION(getBundledRootCertificates, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return pem_list(global, kiv::root_certificates::system_roots());
}

// Returns the same roots as `getBundledRootCertificates`, in a separate array.
JSC_DEFINE_HOST_FUNCTION(getSystemCACertificates, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return pem_list(global, kiv::root_certificates::system_roots());
}

JSC_DEFINE_HOST_FUNCTION(getExtraCACertificates, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return pem_list(global, kiv::root_certificates::extra_roots());
}

// Used while no list was set; the TLS 1.3 suites are not named here (node:tls adds them).
constexpr const char* builtin_default_ciphers = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:"
    "DHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";

JSC_DEFINE_HOST_FUNCTION(getDefaultCiphers, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    std::string ciphers;
    // A false result means no list was set, and the built-in text stands in. A list given to
    // `setDefaultCiphers` is what makes this succeed.
    if (!us_default_ciphers(ciphers))
        ciphers = builtin_default_ciphers;
    return JSValue::encode(string_of(global->vm(), ciphers));
}

// Checks the type only: the cipher names are handed on without being parsed here. A call with no
// argument reads as undefined and so gets the same TypeError, with node's `ERR_INVALID_ARG_TYPE`
// code.
JSC_DEFINE_HOST_FUNCTION(setDefaultCiphers, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    if (!is_text(value)) {
        JSC::JSObject* error = JSC::createTypeError(global, "The \"ciphers\" argument must be of type string"_s);
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), string_of(vm, "ERR_INVALID_ARG_TYPE"));
        JSC::throwException(global, scope, error);
        return {};
    }
    std::string text = bridge::utf8_from_string(value.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    us_set_default_ciphers(text);
    return JSValue::encode(JSC::jsUndefined());
}

// DontEnum keeps the methods out of `for...in` and `Object.keys`, as with class methods. `length`
// is just what script reads from the function's `length` property; it enforces nothing, so the
// natives check their own argument counts.
void put(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction function, unsigned length)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

}  // namespace

// The numbers are a contract with the caller and must be changed on both sides together. They are
// not contiguous: 78, like any other unlisted number, gives undefined rather than an error.
EncodedJSValue create_tls_list_function(JSC::JSGlobalObject* global, unsigned which)
{
    JSC::VM& vm = global->vm();
    switch (which) {
    case 75:
        return JSValue::encode(JSC::JSFunction::create(vm, global, 0, "getBundledRootCertificates"_s, getBundledRootCertificates, JSC::ImplementationVisibility::Public));
    case 76:
        return JSValue::encode(JSC::JSFunction::create(vm, global, 1, "getExtraCACertificates"_s, getExtraCACertificates, JSC::ImplementationVisibility::Public));
    case 77:
        return JSValue::encode(JSC::JSFunction::create(vm, global, 1, "getSystemCACertificates"_s, getSystemCACertificates, JSC::ImplementationVisibility::Public));
    case 79:
        return JSValue::encode(JSC::JSFunction::create(vm, global, 0, "getDefaultCiphers"_s, getDefaultCiphers, JSC::ImplementationVisibility::Public));
    case 80:
        return JSValue::encode(JSC::JSFunction::create(vm, global, 1, "setDefaultCiphers"_s, setDefaultCiphers, JSC::ImplementationVisibility::Public));
    default:
        return JSValue::encode(JSC::jsUndefined());
    }
}

// Picks one cause when several may apply. For a failed handshake the library's own reason comes
// first; then a name mismatch, then the verification error, then a general ECONNRESET. A handshake
// that succeeded skips the first step, so only the mismatch and the verification error can speak
// for it.
EncodedJSValue handshake_error(JSC::JSGlobalObject* global, SSL* ssl, bool success, const us_tls_verify_error& error, const std::string& mismatch)
{
    JSC::VM& vm = global->vm();
    // Null means all three are good: the handshake succeeded, verification reported nothing and
    // the names matched. A successful handshake can therefore still produce an error object.
    if (!error.error_no && mismatch.empty() && success)
        return JSValue::encode(JSC::jsNull());
    auto make = [&](std::string_view message, std::string_view code) {
        JSC::JSObject* object = JSC::createError(global, bridge::string_from_utf8(message));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), string_of(vm, code));
        return object;
    };
    // A failed handshake's own reason comes first: its certificate was never checked.
    auto failure = success ? std::nullopt : connection::failure(ssl);
    // An empty reason is treated like no failure record, because both the message and the code
    // further down are built from that text.
    if (!failure || failure->reason.empty()) {
        if (!mismatch.empty())
            return JSValue::encode(make(mismatch, "ERR_TLS_CERT_ALTNAME_INVALID"));
        // The reason and the code fall back separately, so an error with just one of them keeps
        // the one it has.
        if (error.error_no)
            return JSValue::encode(make(error.reason ? error.reason : "TLS handshake failed", error.code ? error.code : "ECONNRESET"));
        return JSValue::encode(make("TLS handshake failed", "ECONNRESET"));
    }
    // As node words the library's errors: "error:<hex>:SSL routines:<where>:wrong version number".
    std::string reason = failure->reason;
    // The alerts TLS 1.3 added keep node's names.
    if (reason == "TLSV1_ALERT_CERTIFICATE_REQUIRED" || reason == "TLSV1_ALERT_MISSING_EXTENSION")
        reason.replace(0, 5, "TLSV13");
    // Reasons this library names its own way, under node's names (a version range that leaves no
    // protocol, as a maxVersion below the minimum).
    else if (reason == "NO_SUPPORTED_VERSIONS_ENABLED")
        reason = "NO_PROTOCOLS_AVAILABLE";
    // `reason` keeps its upper-case form for the code, and this copy becomes the readable text:
    // "WRONG_VERSION_NUMBER" turns into "wrong version number". The cast to unsigned char is
    // required because `std::tolower` is undefined for negative values.
    std::string spaced = reason;
    for (char& c : spaced)
        c = c == '_' ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    // Eight hex digits and the terminator. The value is padded with zeros, so 267 prints as
    // "0000010b".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", failure->packed);
    std::string message = std::string("error:") + hex + ":" + failure->library + ":OPENSSL_internal:" + spaced;
    // Uses the reason after the renaming above, so "TLSV1_ALERT_CERTIFICATE_REQUIRED" from "SSL
    // routines" becomes "ERR_SSL_TLSV13_ALERT_CERTIFICATE_REQUIRED". Reasons from the library's
    // other parts get the "ERR_OSSL_" prefix.
    std::string code = (failure->library == "SSL routines" ? "ERR_SSL_" : "ERR_OSSL_") + reason;
    JSC::JSObject* object = make(message, code);
    // `library` and `reason` are set on this path alone; the mismatch, verification and general
    // errors carry just a message and a code. `reason` is the spaced lower-case text, not the
    // constant used in `code`.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "library"_s), string_of(vm, failure->library));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "reason"_s), string_of(vm, spaced));
    return JSValue::encode(object);
}

// Installs the methods once on the shared prototype. None of them is bound to a socket, so the
// connection is found through `this` at call time.
void put_tls_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype)
{
    // An accessor rather than a stored value, because the protocol is known only after
    // negotiation. With no setter, assigning to it throws in strict mode and is ignored otherwise.
    auto* getter = JSC::JSFunction::create(vm, global, 0, "get alpnProtocol"_s, getAlpnProtocol, JSC::ImplementationVisibility::Public);
    prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, "alpnProtocol"_s), JSC::GetterSetter::create(vm, global, getter, nullptr),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum));
    put(vm, global, prototype, "getSession"_s, tlsGetSession, 0);
    put(vm, global, prototype, "setSession"_s, tlsSetSession, 1);
    put(vm, global, prototype, "setKeyCert"_s, tlsSetKeyCert, 1);
    put(vm, global, prototype, "isSessionReused"_s, tlsIsSessionReused, 0);
    put(vm, global, prototype, "getTLSTicket"_s, tlsGetTicket, 0);
    put(vm, global, prototype, "getTLSVersion"_s, tlsGetVersion, 0);
    put(vm, global, prototype, "getCipher"_s, tlsGetCipher, 0);
    put(vm, global, prototype, "getEphemeralKeyInfo"_s, tlsGetEphemeralKeyInfo, 0);
    put(vm, global, prototype, "getSharedSigalgs"_s, tlsGetSharedSigalgs, 0);
    put(vm, global, prototype, "getOCSPResponse"_s, tlsGetOCSPResponse, 0);
    put(vm, global, prototype, "getTLSFinishedMessage"_s, tlsGetFinished, 0);
    put(vm, global, prototype, "getTLSPeerFinishedMessage"_s, tlsGetPeerFinished, 0);
    put(vm, global, prototype, "exportKeyingMaterial"_s, tlsExportKeyingMaterial, 3);
    put(vm, global, prototype, "setMaxSendFragment"_s, tlsSetMaxSendFragment, 1);
    put(vm, global, prototype, "getServername"_s, tlsGetServername, 0);
    put(vm, global, prototype, "setServername"_s, tlsSetServername, 1);
    put(vm, global, prototype, "setVerifyMode"_s, tlsSetVerifyMode, 2);
    put(vm, global, prototype, "disableRenegotiation"_s, tlsDisableRenegotiation, 0);
    put(vm, global, prototype, "renegotiate"_s, tlsRenegotiate, 0);
    put(vm, global, prototype, "enableKeylog"_s, tlsEnableKeylog, 0);
}

}  // namespace kiv::script_sockets
