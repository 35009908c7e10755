// The host functions of `@lazy(node_http_client)`: a fetch request read from script, and its
// abort, write, end, pause and resume.
#include "http/fetch_client.h"
#include "http/fetch_request.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "sys/build_facts.h"
#include "sys/process_settings.h"

namespace kiv::http_client {

namespace {

std::string text_of(JSC::JSGlobalObject* global, JSValue value)
{
    return bridge::utf8_from_string(value.toWTFString(global));
}

// Bytes of a string (UTF-8) or of a buffer or view.
bool bytes_of(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    if (value.isString()) {
        out = text_of(global, value);
        return true;
    }
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(value), global, &record)) {
        out.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
        return true;
    }
    return false;
}

void read_pairs(JSC::JSGlobalObject* global, JSValue value, std::vector<std::pair<std::string, std::string>>& out)
{
    if (!value.isObject())
        return;
    JSC::JSObject* array = JSC::asObject(value);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, void());
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        JSValue name = array->get(global, uint32_t(i));
        RETURN_IF_EXCEPTION(scope, void());
        JSValue item = array->get(global, uint32_t(i + 1));
        RETURN_IF_EXCEPTION(scope, void());
        std::string name_text = text_of(global, name);
        RETURN_IF_EXCEPTION(scope, void());
        std::string value_text = text_of(global, item);
        RETURN_IF_EXCEPTION(scope, void());
        out.emplace_back(std::move(name_text), std::move(value_text));
    }
}

void read_texts(JSC::JSGlobalObject* global, JSValue value, std::vector<std::string>& out)
{
    if (value.isUndefinedOrNull())
        return;
    std::string bytes;
    if (bytes_of(global, value, bytes)) {
        out.push_back(std::move(bytes));
        return;
    }
    if (!value.isObject())
        return;
    JSC::JSObject* array = JSC::asObject(value);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!JSC::isArray(global, array))
        return;
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, void());
    for (uint64_t i = 0; i < length; i++) {
        JSValue item = array->get(global, uint32_t(i));
        RETURN_IF_EXCEPTION(scope, void());
        if (bytes_of(global, item, bytes))
            out.push_back(std::move(bytes));
        RETURN_IF_EXCEPTION(scope, void());
    }
}

std::shared_ptr<TlsSettings> read_tls(JSC::JSGlobalObject* global, JSValue value)
{
    if (!value.isObject())
        return nullptr;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(value);
    auto settings = std::make_shared<TlsSettings>();
    auto get = [&](const char* name) { return object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name))); };
    read_texts(global, get("ca"), settings->ca);
    RETURN_IF_EXCEPTION(scope, nullptr);
    read_texts(global, get("cert"), settings->cert);
    RETURN_IF_EXCEPTION(scope, nullptr);
    read_texts(global, get("key"), settings->key);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSValue item = get("passphrase");
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (item.isString())
        settings->passphrase = text_of(global, item);
    item = get("ciphers");
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (item.isString())
        settings->ciphers = text_of(global, item);
    item = get("serverName");
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (item.isString())
        settings->server_name = text_of(global, item);
    return settings;
}

Request* request_by_id(JSValue value)
{
    if (!value.isNumber())
        return nullptr;
    ThreadState& s = state();
    auto found = s.requests.find(uint32_t(value.toUInt32(nullptr)));
    return found == s.requests.end() ? nullptr : found->second;
}

std::string default_user_agent()
{
    if (auto agent = process_settings::default_user_agent())
        return *agent;
    return "Kiv/" + std::string(build_facts::version);
}

// request(method, url, headers, body, flags, redirectLimit, proxyUrl, proxyHeaders, tls, unixPath,
// callback) -> id. `headers` and `proxyHeaders` are flat name/value arrays; `body` a string or
// bytes (or null; a streamed body follows through write/end). Invalid targets return 0.
JSC_DEFINE_HOST_FUNCTION(clientRequest, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto request = std::make_unique<Request>();
    request->global = global;
    request->method = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String url_text = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    request->url = WTF::URL(url_text);
    if (!target_from_url(request->url, request->target))
        return JSValue::encode(JSC::jsNumber(0));
    read_pairs(global, frame->argument(2), request->headers);
    RETURN_IF_EXCEPTION(scope, {});
    for (auto& [name, value] : request->headers) {
        if (equals_lower(name, "host"))
            request->host_override = value;
    }
    JSValue body = frame->argument(3);
    if (!body.isUndefinedOrNull()) {
        bytes_of(global, body, request->body);
        RETURN_IF_EXCEPTION(scope, {});
    }
    request->flags = frame->argument(4).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    request->streamed_body = request->flags & flag_streamed_body;
    // HTTP/2 frames a streamed body itself.
    request->chunked_body = (request->flags & flag_chunked_body) && !(request->flags & flag_http2);
    JSValue limit = frame->argument(5);
    if (limit.isNumber())
        request->redirects_left = limit.toInt32(global);
    JSValue proxy = frame->argument(6);
    if (proxy.isString()) {
        WTF::URL proxy_url(proxy.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, {});
        if (!target_from_url(proxy_url, request->proxy))
            return JSValue::encode(JSC::jsNumber(-1));
        request->has_proxy = true;
        read_pairs(global, frame->argument(7), request->proxy_headers);
        RETURN_IF_EXCEPTION(scope, {});
    }
    request->tls = read_tls(global, frame->argument(8));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue unix_path = frame->argument(9);
    if (unix_path.isString()) {
        request->unix_path = text_of(global, unix_path);
        RETURN_IF_EXCEPTION(scope, {});
    }
    request->callback.set(vm, frame->argument(10));
    request->user_agent = default_user_agent();

    ThreadState& s = state();
    Request* raw = request.release();
    raw->id = s.next_id++;
    if (!s.next_id)
        s.next_id = 1;
    s.requests.emplace(raw->id, raw);
    set_hold(raw, true);
    uint32_t id = raw->id;
    raw->refs++;
    start(raw);
    release(raw);
    return JSValue::encode(JSC::jsNumber(id));
}

// abort(id): closes the request's connection; no further events.
JSC_DEFINE_HOST_FUNCTION(clientAbort, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Request* request = request_by_id(frame->argument(0));
    if (!request)
        return JSValue::encode(JSC::jsUndefined());
    detach_from_connection(request);
    finish(request);
    return JSValue::encode(JSC::jsUndefined());
}

// write(id, bytes) -> bytes still buffered (the script waits for a drain event when large), or -1.
JSC_DEFINE_HOST_FUNCTION(clientWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Request* request = request_by_id(frame->argument(0));
    if (!request || !request->streamed_body || request->upload_ended)
        return JSValue::encode(JSC::jsNumber(-1));
    std::string bytes;
    if (!bytes_of(global, frame->argument(1), bytes) || bytes.empty())
        return JSValue::encode(JSC::jsNumber(0));
    Connection* h2_connection = request->connection;
    if (request->upload_started && h2_connection && h2_connection->h2) {
        h2_connection->h2->send_body(request->h2_stream, bytes, false);
        size_t waiting = h2_connection->h2->queued(request->h2_stream) + h2_connection->output.size() - h2_connection->output_offset;
        if (waiting > drain_threshold)
            request->drain_wanted = true;
        return JSValue::encode(JSC::jsNumber(double(waiting > drain_threshold ? waiting : 0)));
    }
    std::string framed;
    if (request->chunked_body)
        append_chunk(framed, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else
        framed = std::move(bytes);
    Connection* connection = request->connection;
    size_t buffered = 0;
    if (request->upload_started && connection && !connection->closed) {
        send(connection, framed);
        buffered = connection->output.size() - connection->output_offset;
    } else {
        request->upload_pending += framed;
        buffered = request->upload_pending.size();
    }
    if (buffered > drain_threshold)
        request->drain_wanted = true;
    return JSValue::encode(JSC::jsNumber(double(buffered > drain_threshold ? buffered : 0)));
}

// end(id): the streamed body is complete.
JSC_DEFINE_HOST_FUNCTION(clientEnd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Request* request = request_by_id(frame->argument(0));
    if (!request || !request->streamed_body || request->upload_ended)
        return JSValue::encode(JSC::jsUndefined());
    request->upload_ended = true;
    if (request->upload_started && request->connection && request->connection->h2) {
        request->connection->h2->send_body(request->h2_stream, {}, true);
        return JSValue::encode(JSC::jsUndefined());
    }
    if (!request->chunked_body)
        return JSValue::encode(JSC::jsUndefined());
    Connection* connection = request->connection;
    if (request->upload_started && connection && !connection->closed)
        send(connection, "0\r\n\r\n");
    else
        request->upload_pending += "0\r\n\r\n";
    return JSValue::encode(JSC::jsUndefined());
}

// resume(id): the script's server-identity check passed; the request goes out.
JSC_DEFINE_HOST_FUNCTION(clientResume, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Request* request = request_by_id(frame->argument(0));
    if (!request || !request->waiting_for_identity)
        return JSValue::encode(JSC::jsUndefined());
    request->waiting_for_identity = false;
    Connection* connection = request->connection;
    if (connection && (request->flags & flag_http2) && !connection->h2 && connection->socket &&
        !start_http2(connection, request, connection->socket->ssl))
        return JSValue::encode(JSC::jsUndefined());
    start_sending(request);
    return JSValue::encode(JSC::jsUndefined());
}

// pause(id, paused): stops or restarts reading the response while script does not take it.
JSC_DEFINE_HOST_FUNCTION(clientPause, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Request* request = request_by_id(frame->argument(0));
    if (!request)
        return JSValue::encode(JSC::jsUndefined());
    bool paused = frame->argument(1).toBoolean(nullptr);
    if (request->paused == paused)
        return JSValue::encode(JSC::jsUndefined());
    request->paused = paused;
    // A body nobody reads does not keep the process alive.
    set_hold(request, !paused);
    if (Connection* connection = request->connection; connection && connection->h2) {
        // The session's other streams go on: only this stream's window waits for its reader.
        connection->h2->set_paused(request->h2_stream, paused);
    } else if (connection) {
        if (connection->socket && !us_socket_is_closed(connection->socket)) {
            if (paused)
                us_socket_pause(connection->socket);
            else
                us_socket_resume(connection->socket);
        }
    }
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

JSC::JSValue create_fetch_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    const auto put = [&](const char* name, JSC::NativeFunction function, unsigned length) {
        WTF::String text = WTF::String::fromLatin1(name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, text), JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public));
    };
    put("request", clientRequest, 11);
    put("abort", clientAbort, 1);
    put("write", clientWrite, 2);
    put("end", clientEnd, 1);
    put("pause", clientPause, 2);
    put("resume", clientResume, 1);
    return object;
}

}  // namespace kiv::http_client
