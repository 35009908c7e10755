// TLS over a script duplex stream: node:tls runs a TLSWrapper for a TLSSocket whose transport is a
// stream of script (a node:net socket given as `socket`, a stream.Duplex...). The script side feeds
// the stream's bytes in (`receive`), writes plaintext (`write`) and gets ciphertext, plaintext, the
// handshake report and the close through the callbacks it gave.

#include <arpa/inet.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "net/script_tls.h"
#include "io/tls/tls_certificate_stage.h"
#include "io/tls/tls_connection.h"
#include "io/tls/tls_wrapper.h"

namespace kiv::script_sockets {

namespace {

using JSC::JSValue;
using kiv::net::TLSWrapper;

// The values index both `callbacks` and `callback_names`, so the two orders must agree:
// `on_handshake` is 2 and `callback_names[2]` is "handshake". A new entry goes before
// `callback_count`, which sizes both arrays.
enum Callback : uint8_t { on_write, on_data, on_handshake, on_close, on_server_name, callback_count };
constexpr ASCIILiteral callback_names[callback_count] = { "write"_s, "data"_s, "handshake"_s, "close"_s, "serverName"_s };

// Native state behind one handle. upgradeDuplexToTLS allocates it, the wrapper's handlers and the
// name chooser carry it as a raw `user` pointer, and duplexRelease deletes it. It therefore has to
// outlive the wrapper.
struct DuplexTLS {
    JSC::JSGlobalObject* global = nullptr;
    // Null until upgradeDuplexToTLS has made the session and again after forget(), so the
    // script-facing methods test it before use.
    TLSWrapper* wrapper = nullptr;
    // The handle given to script, also the `this` of the callbacks. Being strong, it keeps the
    // handle from being collected, so the raw key in `records` stays valid until release().
    JSC::Strong<JSC::JSObject> object;
    // A slot stays empty when script gave nothing callable for it, and that event is then skipped.
    JSC::Strong<JSC::Unknown> callbacks[callback_count];
    // The first exception of a callback, thrown again by the call that ran it.
    JSC::Strong<JSC::Unknown> exception;
    // Filled in by script_tls_context. A client uses it twice: as the name sent in the handshake
    // and as the name the certificate must match.
    std::string server_name;
    // The contexts made for the serverName callback's answers (TLS options objects).
    std::vector<std::pair<JSC::Strong<JSC::JSObject>, SSL_CTX*>> chosen_contexts;
    bool is_server = false;
    bool reject_unauthorized = false;

    // Gives back the contexts made by chosen_context(). The wrapper is not released here, so
    // forget() must come first once there is one.
    ~DuplexTLS()
    {
        for (auto& entry : chosen_contexts)
            us_free_ssl_context(entry.second);
    }
};

// Each thread has its own map from handle object to record, null until the first handle is made on
// that thread.
thread_local std::unordered_map<JSC::JSObject*, DuplexTLS*>* records = nullptr;

std::unordered_map<JSC::JSObject*, DuplexTLS*>& all()
{
    if (!records)
        records = new std::unordered_map<JSC::JSObject*, DuplexTLS*>();
    return *records;
}

// Finds the record by object identity, without reading properties, so it cannot run script or
// throw. A foreign `this` or a released handle gives null, which the methods answer with a neutral
// value.
DuplexTLS* record_of(JSValue value)
{
    if (!value.isObject() || !records)
        return nullptr;
    auto found = records->find(JSC::asObject(value));
    return found == records->end() ? nullptr : found->second;
}

// Only leaves the exception pending; the caller still has to return an empty value at once.
void throw_message(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

// Runs a callback from inside the wrapper, where a pending exception must not travel through the
// TLS code. The thrown value is parked in the record and finish() throws it later. If `data`
// throws during receive(), further callbacks are skipped until finish() has cleared the slot, so
// script sees the first error.
void call(DuplexTLS* record, Callback which, std::initializer_list<JSValue> arguments)
{
    JSC::JSGlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    JSValue callback = record->callbacks[which].get();
    if (!callback || !callback.isCallable() || record->exception.get())
        return;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The collector can see this buffer, so the arguments survive a collection during the call.
    JSC::MarkedArgumentBuffer list;
    for (JSValue argument : arguments)
        list.append(argument);
    JSC::call(global, callback, JSC::getCallData(callback), record->object.get(), list);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination request stays pending, so that the engine goes on unwinding instead of
        // returning to script.
        if (vm.isTerminationException(exception))
            return;
        record->exception.set(vm, exception->value());
        scope.clearException();
    }
}

// The context for a serverName answer (TLS options), made once per options object; null when it
// cannot be made (the exception cleared).
SSL_CTX* chosen_context(DuplexTLS* record, JSC::JSObject* options)
{
    // Matched by object identity: passing the same options object again reuses its context, even
    // if its properties have changed since, while an equal but distinct object gets a new one.
    for (auto& [object, context] : record->chosen_contexts) {
        if (object.get() == options)
            return context;
    }
    JSC::JSGlobalObject* global = record->global;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    std::string ignored;
    SSL_CTX* context = script_tls_context(global, JSValue::encode(options), true, ignored, nullptr);
    if (!context) {
        // The handshake has no script caller to throw to here, so failure is reported by the null
        // alone.
        scope.clearException();
        return nullptr;
    }
    // The strong reference keeps the options object alive, so its address cannot be reused by
    // another object and match this entry wrongly. The record owns the context; callers only
    // borrow it.
    record->chosen_contexts.emplace_back(JSC::Strong<JSC::JSObject>(global->vm(), options), context);
    return context;
}

// serverName(name) inside the handshake: TLS options, null for the own context, false (or an
// alert number) to refuse, true to answer later (answerServerName).
SSL_CTX* choose_server_name(void* user, const char* name, int* refuse)
{
    auto* record = static_cast<DuplexTLS*>(user);
    JSC::JSGlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    JSValue callback = record->callbacks[on_server_name].get();
    // Null with `refuse` untouched means that the handshake goes on with the session's own
    // context.
    if (!callback || !callback.isCallable())
        return nullptr;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, bridge::string_from_utf8(name)));
    JSValue answer = JSC::call(global, callback, JSC::getCallData(callback), record->object.get(), arguments);
    // Unlike in call(), an exception is dropped rather than parked: the throw counts as a refusal
    // of the name.
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        *refuse = 1;
        return nullptr;
    }
    // True puts the answer off: -1 marks it as pending, and the handshake waits for
    // answerServerName().
    if (answer.isTrue()) {
        *refuse = -1;
        return nullptr;
    }
    // Any number refuses just as false does; its value is not passed on.
    if (answer.isFalse() || answer.isNumber()) {
        *refuse = 1;
        return nullptr;
    }
    // Null, undefined and strings end here and keep the own context.
    if (!answer.isObject())
        return nullptr;
    SSL_CTX* context = chosen_context(record, JSC::asObject(answer));
    // Options that give no context refuse the name instead of falling back to the own certificate.
    if (!context)
        *refuse = 1;
    return context;
}

JSValue bytes_value(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    return buffer::create_buffer(global, bytes, length);
}

// Takes ciphertext out of the session to the script's stream. An error thrown by the callback
// waits in the record for finish().
void wrapper_write(void* user, const uint8_t* bytes, size_t length)
{
    auto* record = static_cast<DuplexTLS*>(user);
    JSValue value = bytes_value(record->global, bytes, length);
    if (value)
        call(record, on_write, { value });
}

void wrapper_data(void* user, const uint8_t* bytes, size_t length)
{
    auto* record = static_cast<DuplexTLS*>(user);
    JSValue value = bytes_value(record->global, bytes, length);
    if (value)
        call(record, on_data, { value });
}

// Reports to script as (authorized, error, failed). When a client's handshake succeeds and the
// chain verifies but the certificate names another host, script gets false, the mismatch error and
// false: the session is up but not authorized. Nothing is closed here; that decision is left to
// script.
void wrapper_handshake(void* user, bool success, us_tls_verify_error error)
{
    auto* record = static_cast<DuplexTLS*>(user);
    JSC::JSGlobalObject* global = record->global;
    bool authorized = success && error.error_no == 0;
    // A client also checks that the certificate names the host it asked for.
    std::string mismatch;
    // Servers skip this check, and so do clients without a server name, for which the chain's
    // result alone decides.
    if (authorized && !record->is_server && !record->server_name.empty() && !us_tls_check_host(record->wrapper->ssl(), record->server_name.c_str())) {
        authorized = false;
        mismatch = "Hostname/IP does not match certificate's altnames: Host: " + record->server_name + ". is not in the cert's altnames";
    }
    JSValue verify_error = JSValue::decode(handshake_error(global, record->wrapper ? record->wrapper->ssl() : nullptr, success, error, mismatch));
    call(record, on_handshake, { JSC::jsBoolean(authorized), verify_error, JSC::jsBoolean(!success) });
}

// Clears the field before releasing, so code reached from within release() already finds no
// wrapper. A second call does nothing.
void forget(DuplexTLS* record)
{
    if (record->wrapper) {
        TLSWrapper* wrapper = record->wrapper;
        record->wrapper = nullptr;
        wrapper->release();
    }
}

// Only tells script. The wrapper and the record stay until script calls release().
void wrapper_close(void* user)
{
    auto* record = static_cast<DuplexTLS*>(user);
    call(record, on_close, {});
}

// Throws a callback's exception on the way out of the call that ran it.
JSC::EncodedJSValue finish(DuplexTLS* record, JSValue result)
{
    JSC::JSGlobalObject* global = record->global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (JSValue exception = record->exception.get()) {
        // Emptied before throwing, so the next call starts without the old error and callbacks run
        // again.
        record->exception.clear();
        JSC::throwException(global, scope, exception);
        return {};
    }
    return JSValue::encode(result);
}

// receive(chunk): ciphertext from the stream. A chunk that is not bytes means the stream decodes
// text or carries objects, which TLS cannot use.
JSC_DEFINE_HOST_FUNCTION(duplexReceive, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DuplexTLS* record = record_of(frame->thisValue());
    JSValue chunk = frame->argument(0);
    // A missing or null chunk is ignored, not treated as an error or as the end of the stream.
    if (!record || !record->wrapper || chunk.isUndefinedOrNull())
        return JSValue::encode(JSC::jsUndefined());
    // The bytes are held in a string of our own, because callbacks can run script that changes or
    // detaches the chunk's buffer while the wrapper still reads it.
    std::string bytes;
    if (!copy_view_bytes(JSValue::encode(chunk), bytes)) {
        JSC::JSObject* error = JSC::createError(global, "Stream has StringDecoder set or is in objectMode"_s);
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("ERR_STREAM_WRAP"_s)));
        JSC::throwException(global, scope, error);
        return {};
    }
    record->wrapper->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return finish(record, JSC::jsUndefined());
}

// write(chunk): plaintext; the number of bytes taken.
JSC_DEFINE_HOST_FUNCTION(duplexWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    if (!record || !record->wrapper)
        return JSValue::encode(JSC::jsNumber(0));
    std::string bytes;
    JSValue chunk = frame->argument(0);
    // Strings go out as UTF-8 and the result counts bytes, not characters: "é" is one character
    // but two bytes. Undefined writes zero bytes.
    if (chunk.isString()) {
        bytes = bridge::utf8_from_string(chunk.toWTFString(global));
    } else if (!chunk.isUndefined() && !copy_view_bytes(JSValue::encode(chunk), bytes)) {
        throw_message(global, "Expected a string or bytes to write");
        return {};
    }
    size_t taken = record->wrapper ? record->wrapper->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) : 0;
    return finish(record, JSC::jsNumber(double(taken)));
}

// Moves the session on without new bytes. upgradeDuplexToTLS leaves the first run to script, which
// holds the handle by then.
JSC_DEFINE_HOST_FUNCTION(duplexRun, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    if (!record || !record->wrapper)
        return JSValue::encode(JSC::jsUndefined());
    record->wrapper->run();
    return finish(record, JSC::jsUndefined());
}

// shutdown(fast)
JSC_DEFINE_HOST_FUNCTION(duplexShutdown, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    if (!record || !record->wrapper)
        return JSValue::encode(JSC::jsUndefined());
    // A missing argument reads as false; answerServerName passes true to drop a refused
    // connection.
    record->wrapper->shutdown(frame->argument(0).toBoolean(record->global));
    return finish(record, JSC::jsUndefined());
}

// release(): the TLS session goes; the handle answers as a closed one.
JSC_DEFINE_HOST_FUNCTION(duplexRelease, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    if (!record)
        return JSValue::encode(JSC::jsUndefined());
    // The wrapper goes first, while the record and its callbacks still exist, since the handlers
    // point at the record. The map entry goes next, because its key is read from `object`, which
    // is cleared afterwards.
    forget(record);
    all().erase(record->object.get());
    for (auto& callback : record->callbacks)
        callback.clear();
    record->object.clear();
    // The global and any parked exception are taken out before the delete. finish() cannot be used
    // here, as it reads the record.
    JSC::JSGlobalObject* global = record->global;
    JSValue exception = record->exception.get();
    delete record;
    if (exception) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::throwException(global, scope, exception);
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

// Gives an array with one buffer per certificate, empty when the handle is released. The argument
// is handed on to us_tls_certificates as a boolean.
JSC_DEFINE_HOST_FUNCTION(duplexCertificates, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DuplexTLS* record = record_of(frame->thisValue());
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    if (!record || !record->wrapper)
        return JSValue::encode(list);
    std::vector<std::string> chain = us_tls_certificates(record->wrapper->ssl(), frame->argument(0).toBoolean(global));
    for (size_t i = 0; i < chain.size(); ++i) {
        JSValue der = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(chain[i].data()), chain[i].size());
        RETURN_IF_EXCEPTION(scope, {});
        // Defines the element directly, so setters that script put on Array.prototype do not run.
        list->putDirectIndex(global, unsigned(i), der);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

// answerServerName(options | null | false): the serverName callback's later answer.
JSC_DEFINE_HOST_FUNCTION(duplexAnswerServerName, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    if (!record || !record->wrapper || record->wrapper->closed())
        return JSValue::encode(JSC::jsUndefined());
    JSValue value = frame->argument(0);
    SSL_CTX* context = nullptr;
    // Reads the answer as choose_server_name does: false or a number refuses, an object selects a
    // context, and null leaves `context` null, which keeps the own one.
    bool refuse = value.isFalse() || value.isNumber();
    if (value.isObject()) {
        context = chosen_context(record, JSC::asObject(value));
        refuse = !context;
    }
    SSL* ssl = record->wrapper->ssl();
    // An answer that comes twice, or when no name is pending, has no effect on the handshake.
    if (!kiv::net::certificate_stage::waiting(ssl))
        return JSValue::encode(JSC::jsUndefined());
    // As node's servers, a refused name closes the connection without an alert.
    if (refuse)
        record->wrapper->shutdown(true);
    else {
        kiv::net::certificate_stage::answer_context(ssl, context, false);
        // Resumes the paused handshake at once instead of waiting for the next receive().
        record->wrapper->run();
    }
    return finish(record, JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(duplexAuthorized, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    DuplexTLS* record = record_of(frame->thisValue());
    return JSValue::encode(JSC::jsBoolean(record && record->wrapper && record->wrapper->authorized()));
}

// Adds a method that Object.keys and for-in do not show. `length` is the function's script-visible
// argument count.
void put(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction function, unsigned length)
{
    object->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// upgradeDuplexToTLS({ isServer, tls, callbacks: { write, data, handshake, close } }): the handle.
JSC_DEFINE_HOST_FUNCTION(upgradeDuplexToTLS, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue options_value = frame->argument(0);
    if (!options_value.isObject()) {
        throw_message(global, "Expected options object");
        return {};
    }
    // Each property read can run a getter that throws, so each is checked before the next. These
    // reads come before the record is allocated and can simply return.
    JSC::JSObject* options = JSC::asObject(options_value);
    bool is_server = options->get(global, JSC::Identifier::fromString(vm, "isServer"_s)).toBoolean(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue tls = options->get(global, JSC::Identifier::fromString(vm, "tls"_s));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue callbacks = options->get(global, JSC::Identifier::fromString(vm, "callbacks"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!callbacks.isObject()) {
        throw_message(global, "Expected \"callbacks\" object");
        return {};
    }
    // From here to the end each early return has to delete the record, which is why
    // RETURN_IF_EXCEPTION is no longer used.
    auto* record = new DuplexTLS();
    record->global = global;
    record->is_server = is_server;
    for (unsigned i = 0; i < callback_count; ++i) {
        JSValue callback = JSC::asObject(callbacks)->get(global, JSC::Identifier::fromString(vm, callback_names[i]));
        if (scope.exception()) {
            delete record;
            return {};
        }
        if (callback.isCallable())
            record->callbacks[i].set(vm, callback);
    }
    std::string alpn;
    if (!script_tls_alpn(global, JSValue::encode(tls), alpn)) {
        delete record;
        return {};
    }
    std::string session;
    if (tls.isObject()) {
        JSValue value = JSC::asObject(tls)->get(global, JSC::Identifier::fromString(vm, "session"_s));
        if (scope.exception()) {
            delete record;
            return {};
        }
        if (!value.isUndefinedOrNull())
            copy_view_bytes(JSValue::encode(value), session);
    }
    bool reject = false;
    // Without `tls` options, true is passed in their place. The call also fills in `server_name`;
    // on failure its own exception is left to reach script.
    SSL_CTX* context = script_tls_context(global, JSValue::encode(tls.isUndefinedOrNull() ? JSC::jsBoolean(true) : tls), is_server, record->server_name, &reject);
    if (!context) {
        delete record;
        return {};
    }
    TLSWrapper::Handlers handlers;
    // The handlers get the bare record pointer, valid because duplexRelease lets go of the wrapper
    // before deleting the record.
    handlers.user = record;
    handlers.write = wrapper_write;
    handlers.on_data = wrapper_data;
    handlers.on_handshake = wrapper_handshake;
    handlers.on_close = wrapper_close;
    record->wrapper = TLSWrapper::create(context, !is_server, handlers);
    // Our reference is given back before the null check, so success and failure both drop it.
    us_free_ssl_context(context);
    if (!record->wrapper) {
        delete record;
        throw_message(global, "Failed to create the TLS session");
        return {};
    }
    // The settings below have to be in place before the first run() or receive(): a client's ALPN
    // list, resumed session and server name all travel in its first handshake message.
    SSL* ssl = record->wrapper->ssl();
    // Without a `serverName` callback no chooser is installed, and the session's own context
    // serves every name.
    if (is_server && record->callbacks[on_server_name].get())
        kiv::net::certificate_stage::set_name_chooser(ssl, choose_server_name, record);
    if (!alpn.empty())
        kiv::net::tls_connection::set_alpn_protocols(ssl, !is_server, alpn);
    if (!is_server && !session.empty())
        kiv::net::tls_connection::set_session(ssl, session);
    if (!is_server && !record->server_name.empty()) {
        // Sixteen bytes hold the larger of the two results, an IPv6 address; the parsed value
        // itself is not used.
        unsigned char probe[16];
        if (::inet_pton(AF_INET, record->server_name.c_str(), probe) != 1 && ::inet_pton(AF_INET6, record->server_name.c_str(), probe) != 1)
            record->wrapper->set_server_name(record->server_name.c_str());
    }
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    put(vm, global, object, "receive"_s, duplexReceive, 1);
    put(vm, global, object, "write"_s, duplexWrite, 1);
    put(vm, global, object, "run"_s, duplexRun, 0);
    put(vm, global, object, "shutdown"_s, duplexShutdown, 1);
    put(vm, global, object, "release"_s, duplexRelease, 0);
    put(vm, global, object, "certificates"_s, duplexCertificates, 1);
    put(vm, global, object, "isAuthorized"_s, duplexAuthorized, 0);
    put(vm, global, object, "answerServerName"_s, duplexAnswerServerName, 1);
    put_tls_methods(vm, global, object);
    // Callbacks get this object as `this`, so the session must not run before it is set. Adding it
    // to the map is what makes the methods find the record.
    record->object.set(vm, object);
    all()[object] = record;
    return JSValue::encode(object);
}

}  // namespace

// False means that the value is not a live handle of this kind; true with a null `ssl` means that
// its session is closed. `server_name` points into the record, so the view must not be kept past
// release().
bool duplex_tls_view(EncodedJSValue value, ScriptTLSView& out)
{
    DuplexTLS* record = record_of(JSValue::decode(value));
    if (!record)
        return false;
    out.ssl = record->wrapper && !record->wrapper->closed() ? record->wrapper->ssl() : nullptr;
    out.is_server = record->is_server;
    out.server_name = &record->server_name;
    return true;
}

// Gives the function itself, not a handle; each call of it from script makes a separate session.
EncodedJSValue create_upgrade_duplex_binding(JSC::JSGlobalObject* global)
{
    return JSValue::encode(JSC::JSFunction::create(global->vm(), global, 1, "upgradeDuplexToTLS"_s, upgradeDuplexToTLS, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::script_sockets
