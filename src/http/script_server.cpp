#include "http/script_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/text/StringCommon.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "http/entity_tags.h"
#include "http/http3_listener.h"
#include "proto/http1/request_parser.h"
#include "proto/server/http_request_target.h"
#include "web/mime_type.h"
#include "proto/server/http_server.h"
#include "io/tls/tls.h"
#include "net/script_socket.h"
#include "io/socket/usockets.h"
#include "io/socket/send_offload.h"
#include "sys/output.h"
#include "vm/event_loop.h"
#include "vm/loop/managed_task.h"
#include "web/blob.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::http_server {

namespace {

using JSC::JSValue;

constexpr unsigned binding_slot = lazy_value::server_binding;
// The route index of the fetch handler and of a node:http server's requests, which script reads from
// the binding; the indices of the routes table's handlers are from 0.
enum SpecialRoute : int32_t { node_route = -3, fetch_route };
// A request id is its slot plus its generation times this (exact in a double up to 2^32 generations).
constexpr double generation_scale = 2097152.0;
constexpr uint32_t max_slots = 2097152;
// Body bytes kept for a handler that has not asked for them yet before the socket is paused.
constexpr size_t unread_body_limit = 1u << 20;

WebSocketHooks websocket_hooks;

// A short text and its script string, made once and handed out while the text stays the same.
struct CachedText {
    std::string text;
    JSC::Strong<JSC::JSString> string;
};

struct CachedHeader {
    std::string name;
    JSC::Strong<JSC::JSString> string;
    CachedText value;
};

struct ThreadState {
    std::vector<std::unique_ptr<RequestRecord>> requests;
    std::vector<uint32_t> free_slots;
    std::vector<ServerRecord*> servers;
    // Method names as script strings, made once per thread (the 36 of the parser's table).
    JSC::Strong<JSC::JSString> methods[36];
    // The header names seen first (lower case, as the parser gives them), kept as script strings
    // so requests do not make them again; the list stops growing at its capacity. Each keeps its
    // last short value too: a client sends the same Host, User-Agent and Accept on every request.
    std::vector<CachedHeader> header_names;
    // The last request target, for clients that ask for the same path again and again.
    CachedText last_target;
    // The last request URL made from "http(s)://" + Host + target, keyed by that text.
    CachedText last_url;
    // The last header lines handed to a fetch handler and their array: script only reads it, so
    // the next request with the very same line strings gets the same array.
    JSC::Strong<JSC::JSArray> last_lines;
    std::vector<JSC::EncodedJSValue> last_line_values;
    // The VM the cached strings belong to.
    JSC::VM* strings_vm = nullptr;
};

// The caches of script strings are for one VM: a thread that runs another one starts them again,
// leaving the old handles to their VM (releasing them after it is gone would touch freed memory).
void check_string_cache(ThreadState& s, JSC::VM& vm)
{
    if (s.strings_vm == &vm)
        return;
    if (s.strings_vm) {
        // Strong handles have no move: swapping hands each slot over without touching the old heap.
        new std::vector<CachedHeader>(std::move(s.header_names));
        (new CachedText())->string.swap(s.last_target.string);
        (new CachedText())->string.swap(s.last_url.string);
        (new JSC::Strong<JSC::JSArray>())->swap(s.last_lines);
        s.last_line_values.clear();
        auto* old = new JSC::Strong<JSC::JSString>[36];
        for (size_t i = 0; i < 36; ++i)
            old[i].swap(s.methods[i]);
        s.header_names.clear();
        s.last_target.text.clear();
        s.last_url.text.clear();
    }
    s.strings_vm = &vm;
}
thread_local ThreadState* thread_state = nullptr;

ThreadState& state()
{
    if (!thread_state)
        thread_state = new ThreadState();
    return *thread_state;
}

// A connection holding a pipelined request that waits for the answer before it (parsed once that
// answer went out) has a request to come.
bool holds_pipelined_request(const ServerRecord& server)
{
    auto* app = server.app;
    if (!app || !app->http_context)
        return false;
    for (us_socket_t* socket = app->http_context->group()->sockets_head; socket; socket = socket->next) {
        if (!us_socket_is_closed(socket) && !static_cast<uWS::HttpResponseData*>(us_socket_ext(socket))->parser.held.empty())
            return true;
    }
    return false;
}

// A node:http server is closed once its last connection is: node keeps one that has brought no
// request yet, or one partly read, open on close().
bool holds_node_connection(const ServerRecord& server)
{
    return server.node_connections && server.app && server.app->http_context && server.app->http_context->group()->sockets_head;
}

bool server_idle(const ServerRecord& server)
{
    return server.stopped && !server.listen_socket && !server.pending_requests && !(websocket_hooks.pending && websocket_hooks.pending(const_cast<ServerRecord&>(server)))
        && !holds_pipelined_request(server) && !holds_node_connection(server);
}

void call_script(ServerRecord* server, ScriptCallback which, const JSC::ArgList& arguments);
uint32_t connection_number(ServerRecord* server, AnyResponse response);
const char* remote_address_text(AnyResponse response, char* text, size_t capacity, int& port);

void on_aborted(uWS::HttpResponse*, void* user);
void abort_waiting(RequestRecord* record);

// Closes the HTTP/3 side and its connections; their requests still open are aborted first, since
// their exchanges go with the connections.
void close_http3(ServerRecord* server)
{
    if (!server->http3)
        return;
    for (auto& record : state().requests) {
        if (record->in_use && record->server == server && record->response.is_http3())
            on_aborted(nullptr, record.get());
    }
    server->http3.reset();
}

// The queued end of an idle server. A request on a kept-alive connection may have come in since
// it was queued: then the record stays and the next idle moment queues it again.
HandlerResult free_idle_server(void* context)
{
    auto* server = static_cast<ServerRecord*>(context);
    server->free_queued = false;
    if (!server_idle(*server))
        return HandlerResult::success;
    VirtualMachine* machine = server->global->virtualMachine();
    if (machine && !machine->is_shutting_down)
        call_script(server, callback_idle, JSC::MarkedArgumentBuffer());
    if (!server_idle(*server) || server->free_queued)
        return HandlerResult::success;
    ThreadState& s = state();
    if (server->id < s.servers.size() && s.servers[server->id] == server)
        s.servers[server->id] = nullptr;
    if (websocket_hooks.release)
        websocket_hooks.release(*server);
    // Closes the connections still open (idle keep-alives) with the app's socket groups.
    close_http3(server);
    delete server->app;
    server->app = nullptr;
    delete server;
    return HandlerResult::success;
}

double id_of(const RequestRecord& record) { return double(record.index) + double(record.generation) * generation_scale; }

RequestRecord* request_of(JSValue value)
{
    if (!value.isNumber())
        return nullptr;
    double number = value.asNumber();
    if (!(number >= 0))
        return nullptr;
    uint64_t whole = uint64_t(number);
    uint32_t index = uint32_t(whole % max_slots);
    uint32_t generation = uint32_t(whole / max_slots);
    ThreadState& s = state();
    if (index >= s.requests.size())
        return nullptr;
    RequestRecord* record = s.requests[index].get();
    if (!record->in_use || record->generation != generation)
        return nullptr;
    return record;
}

ServerRecord* server_of(JSValue value)
{
    if (!value.isNumber())
        return nullptr;
    double number = value.asNumber();
    ThreadState& s = state();
    if (!(number >= 0) || number >= double(s.servers.size()))
        return nullptr;
    return s.servers[size_t(number)];
}

RequestRecord* acquire_request(ServerRecord* server, AnyResponse response)
{
    ThreadState& s = state();
    RequestRecord* record;
    if (!s.free_slots.empty()) {
        record = s.requests[s.free_slots.back()].get();
        s.free_slots.pop_back();
    } else {
        if (s.requests.size() >= max_slots)
            return nullptr;
        s.requests.push_back(std::make_unique<RequestRecord>());
        record = s.requests.back().get();
        record->index = uint32_t(s.requests.size() - 1);
    }
    // Field by field (a whole new record would build and move its strings each time); the
    // strings keep their capacity for the next request of the slot.
    record->aborted = false;
    record->head_request = false;
    record->has_body = false;
    record->body_done = false;
    record->reading = false;
    record->paused = false;
    record->waiting_writable = false;
    record->part_open = false;
    record->head_written = false;
    record->upgraded = false;
    record->custom_timeout = false;
    record->answered = false;
    record->tunnel = false;
    record->tunnel_ending = false;
    record->tunnel_peer_ended = false;
    record->tunnel_skip = 0;
    record->next_in_line = nullptr;
    record->body_received = 0;
    record->body.clear();
    record->file.reset();
    record->websocket_key.clear();
    record->websocket_protocol.clear();
    record->websocket_extensions.clear();
    record->in_use = true;
    record->response = response;
    record->server = server;
    record->ssl = server->ssl;
    server->pending_requests++;
    return record;
}

// The request is over for the native side; its id no longer resolves.
void release_request(RequestRecord* record)
{
    if (!record->in_use)
        return;
    if (record->response) {
        record->response.set_user_data(nullptr);
        // The connection's later reads and its close find no owner.
        if (record->tunnel && record->response.http1())
            record->response.http1()->set_raw_owner(nullptr);
        record->response = nullptr;
    }
    record->in_use = false;
    record->generation++;
    record->file.reset();
    if (record->body.capacity() > 65536)
        std::string().swap(record->body);
    ServerRecord* server = record->server;
    if (server && server->pending_requests)
        server->pending_requests--;
    record->server = nullptr;
    state().free_slots.push_back(record->index);
    if (server)
        deinit_if_done(*server);
}

}  // namespace

void deinit_if_done(ServerRecord& server)
{
    if (server.free_queued || !server_idle(server))
        return;
    VirtualMachine* machine = server.global->virtualMachine();
    if (!machine || machine->is_shutting_down || !machine->event_loop)
        return;
    server.free_queued = true;
    machine->event_loop->enqueue_task(ManagedTask::create(&server, free_idle_server)->task());
}

namespace {

// The hold on the event loop: a referenced listening server keeps the process running.
void update_hold(ServerRecord* server)
{
    // An HTTP/3-only server listens on its UDP endpoint alone.
    bool listening = server->listen_socket || (server->adopting && !server->stopped)
                     || (server->http3 && server->http3->port() >= 0 && !server->stopped);
    bool want = server->ref_wanted && listening;
    if (server->holding == want)
        return;
    VirtualMachine* machine = server->global->virtualMachine();
    SocketLoop* loop = machine ? machine->event_loop_handle : nullptr;
    server->holding = want;
    if (!loop)
        return;
    if (want) {
        loop->num_polls++;
        loop->ref();
    } else {
        if (loop->num_polls)
            loop->num_polls--;
        loop->unref();
    }
}

JSC::Identifier name_of(JSC::VM& vm, const char* text) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text)); }

JSC::JSString* latin1_string(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size())));
}

JSC::JSString* utf8_string(JSC::VM& vm, std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return JSC::jsString(vm, bridge::string_from_utf8(text));
    }
    return latin1_string(vm, text);
}

// Calls a script callback of the server inside the event loop's entry bracket; an exception goes to
// the uncaught-exception path.
void call_script(ServerRecord* server, ScriptCallback which, const JSC::ArgList& arguments)
{
    Host::GlobalObject* global = server->global;
    JSValue callback = server->callbacks[which].get();
    if (!callback || !callback.isCallable())
        return;
    JSC::VM& vm = global->vm();
    VirtualMachine* machine = global->virtualMachine();
    if (!machine)
        return;
    EventLoop* loop = machine->loop();
    loop->enter();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue self = server->callback_this.get();
    JSC::call(global, callback, JSC::getCallData(callback), self ? self : JSC::jsUndefined(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception)) {
            JSValue error = exception->value();
            scope.clearException();
            machine->uncaught_exception(global, JSValue::encode(error), false);
        }
    }
    loop->exit();
}

// The status line text of a code: the table's, else the code followed by " HM".
std::string_view status_text(unsigned code, char (&buffer)[16])
{
    switch (code) {
    case 100: return "100 Continue";
    case 101: return "101 Switching protocols";
    case 102: return "102 Processing";
    case 103: return "103 Early Hints";
    case 200: return "200 OK";
    case 201: return "201 Created";
    case 202: return "202 Accepted";
    case 203: return "203 Non-Authoritative Information";
    case 204: return "204 No Content";
    case 205: return "205 Reset Content";
    case 206: return "206 Partial Content";
    case 207: return "207 Multi-Status";
    case 208: return "208 Already Reported";
    case 226: return "226 IM Used";
    case 300: return "300 Multiple Choices";
    case 301: return "301 Moved Permanently";
    case 302: return "302 Found";
    case 303: return "303 See Other";
    case 304: return "304 Not Modified";
    case 305: return "305 Use Proxy";
    case 306: return "306 Switch Proxy";
    case 307: return "307 Temporary Redirect";
    case 308: return "308 Permanent Redirect";
    case 400: return "400 Bad Request";
    case 401: return "401 Unauthorized";
    case 402: return "402 Payment Required";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 406: return "406 Not Acceptable";
    case 407: return "407 Proxy Authentication Required";
    case 408: return "408 Request Timeout";
    case 409: return "409 Conflict";
    case 410: return "410 Gone";
    case 411: return "411 Length Required";
    case 412: return "412 Precondition Failed";
    case 413: return "413 Payload Too Large";
    case 414: return "414 URI Too Long";
    case 415: return "415 Unsupported Media Type";
    case 416: return "416 Range Not Satisfiable";
    case 417: return "417 Expectation Failed";
    case 418: return "418 I'm a Teapot";
    case 421: return "421 Misdirected Request";
    case 422: return "422 Unprocessable Entity";
    case 423: return "423 Locked";
    case 424: return "424 Failed Dependency";
    case 425: return "425 Too Early";
    case 426: return "426 Upgrade Required";
    case 428: return "428 Precondition Required";
    case 429: return "429 Too Many Requests";
    case 431: return "431 Request Header Fields Too Large";
    case 451: return "451 Unavailable For Legal Reasons";
    case 500: return "500 Internal Server Error";
    case 501: return "501 Not Implemented";
    case 502: return "502 Bad Gateway";
    case 503: return "503 Service Unavailable";
    case 504: return "504 Gateway Timeout";
    case 505: return "505 HTTP Version Not Supported";
    case 506: return "506 Variant Also Negotiates";
    case 507: return "507 Insufficient Storage";
    case 508: return "508 Loop Detected";
    case 510: return "510 Not Extended";
    case 511: return "511 Network Authentication Required";
    }
    auto end = std::to_chars(buffer, buffer + 12, code).ptr;
    std::memcpy(end, " HM", 3);
    return { buffer, size_t(end - buffer + 3) };
}

// Bytes of a script value (string as UTF-8, ArrayBuffer or view), kept for the duration of a write.
// Every user copies them into the socket's buffers before any script can run, so a view's bytes
// are read in place without pinning its buffer (pinning made a large view build an ArrayBuffer).
struct BodyBytes {
    std::string_view view;
    WTF::CString utf8;
    JSValue pinned;
    bool ok = true;

    BodyBytes(JSC::JSGlobalObject* global, JSValue value)
    {
        if (value.isUndefinedOrNull())
            return;
        if (value.isString()) {
            WTF::String text = value.toWTFString(global);
            if (text.is8Bit() && WTF::charactersAreAllASCII(text.span8())) {
                auto span = text.span8();
                view = { reinterpret_cast<const char*>(span.data()), span.size() };
                return;
            }
            utf8 = text.utf8();
            view = { utf8.data(), utf8.length() };
            return;
        }
        if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
            if (view->isDetached()) {
                ok = false;
                return;
            }
            view_bytes(static_cast<const char*>(view->vector()), view->byteLength());
            return;
        }
        uint8_t* bytes = nullptr;
        size_t length = 0;
        BorrowedBytes borrowed = JSValue__peekBytes(JSValue::encode(value), &bytes, &length);
        if (borrowed == BorrowedBytes::None) {
            ok = false;
            return;
        }
        view = { reinterpret_cast<const char*>(bytes), length };
        if (borrowed == BorrowedBytes::Pinned)
            pinned = value;
    }
    ~BodyBytes()
    {
        if (pinned)
            JSValue__unpinArrayBuffer(JSValue::encode(pinned));
    }

    void view_bytes(const char* data, size_t length) { view = length ? std::string_view(data, length) : std::string_view(); }
};

// A string's UTF-8 bytes, borrowed when it is 8-bit ASCII (the common case of header text).
struct TextBytes {
    WTF::String text;
    WTF::CString utf8;
    std::string_view view;

    explicit TextBytes(WTF::String given)
        : text(WTFMove(given))
    {
        if (text.is8Bit() && WTF::charactersAreAllASCII(text.span8())) {
            auto span = text.span8();
            view = { reinterpret_cast<const char*>(span.data()), span.size() };
            return;
        }
        utf8 = text.utf8();
        view = { utf8.data(), utf8.length() };
    }
};

// The header lines of the answers whose only header is the content type the server adds; script
// passes their number instead of an array.
constexpr std::string_view shared_header_lines[] = {
    {},
    "content-type: text/plain;charset=utf-8\r\n",
    "content-type: application/json;charset=utf-8\r\n",
};

// Writes the status line and the script's headers ([name, value, ...], names lower case, or the
// number of shared lines), put together first and written with one copy; the server owns
// content-length and transfer-encoding, so those are left out.
void write_head(JSC::JSGlobalObject* global, RequestRecord* record, unsigned status, JSValue headers)
{
    // Reused by every answer of the thread (nothing here runs script).
    thread_local std::string head;
    head.clear();
    AnyResponse response = record->response;
    if (!response.status_written()) {
        char buffer[16];
        head.append("HTTP/1.1 ", 9);
        head.append(status_text(status, buffer));
        head.append("\r\n", 2);
    }
    record->head_written = true;
    if (headers.isInt32()) {
        int32_t index = headers.asInt32();
        if (index > 0 && size_t(index) < std::size(shared_header_lines))
            head.append(shared_header_lines[index]);
    } else if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(headers)) {
        unsigned length = array->length();
        for (unsigned i = 0; i + 1 < length; i += 2) {
            JSValue name = array->getIndexQuickly(i);
            JSValue value = array->getIndexQuickly(i + 1);
            if (!name.isString() || !value.isString())
                continue;
            WTF::String name_text = name.toWTFString(global);
            if (name_text == "content-length"_s || name_text == "transfer-encoding"_s)
                continue;
            TextBytes name_bytes(name_text);
            TextBytes value_bytes(value.toWTFString(global));
            head.append(name_bytes.view);
            head.append(": ", 2);
            head.append(value_bytes.view);
            head.append("\r\n", 2);
        }
    }
    // TLS servers that listen for HTTP/3 too say so on their HTTP/1 answers.
    if (!record->server->alt_svc.empty() && response.http1()) {
        head.append("alt-svc: ", 9);
        head.append(record->server->alt_svc);
        head.append("\r\n", 2);
    }
    if (!head.empty())
        response.write_rendered_head(head);
    if (head.capacity() > 65536)
        std::string().swap(head);
}

// The request's own "Connection: close" ends the connection with the response.
bool close_wanted(RequestRecord* record) { return record->response.closes_connection(); }

// 1xx, 204 and 304 answers carry no body and no length.
bool bodiless_status(unsigned status) { return status < 200 || status == 204 || status == 304; }

void end_request(RequestRecord* record, std::string_view body, unsigned status)
{
    bool close = close_wanted(record);
    if (bodiless_status(status)) {
        record->response.end_without_body(close);
    } else if (record->head_request) {
        record->response.write_header_int({ "content-length", 14 }, body.size());
        record->response.end_without_body(close);
    } else {
        record->response.end({ body.data(), body.size() }, close);
    }
    release_request(record);
}

// Socket-layer callbacks ---------------------------------------------------------------------

// The pipelined requests waiting behind `record` are aborted (the connection goes), first to last.
void abort_waiting(RequestRecord* record)
{
    RequestRecord* waiting = std::exchange(record->next_in_line, nullptr);
    while (waiting) {
        RequestRecord* next = std::exchange(waiting->next_in_line, nullptr);
        if (waiting->in_use) {
            ServerRecord* server = waiting->server;
            double id = id_of(*waiting);
            waiting->aborted = true;
            waiting->response = nullptr;
            release_request(waiting);
            if (server) {
                JSC::MarkedArgumentBuffer arguments;
                arguments.append(JSC::jsNumber(id));
                call_script(server, callback_abort, arguments);
            }
        }
        waiting = next;
    }
}

void on_aborted(uWS::HttpResponse*, void* user)
{
    auto* record = static_cast<RequestRecord*>(user);
    if (!record || !record->in_use)
        return;
    abort_waiting(record);
    record->aborted = true;
    record->response = nullptr;
    ServerRecord* server = record->server;
    double id = id_of(*record);
    // The id stops resolving first, so calls the abort callback makes find nothing to write to.
    release_request(record);
    if (!server)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(id));
    call_script(server, callback_abort, arguments);
}

void deliver_body(RequestRecord* record, const char* data, size_t length, bool last)
{
    ServerRecord* server = record->server;
    JSC::VM& vm = server->global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(id_of(*record)));
    arguments.append(length ? JSValue(buffer::create_buffer(server->global, reinterpret_cast<const uint8_t*>(data), length)) : JSC::jsUndefined());
    arguments.append(JSC::jsBoolean(last));
    (void)vm;
    call_script(server, callback_body, arguments);
}

void answer_too_large(RequestRecord* record)
{
    record->response.write_status({ "413 Request Entity Too Large", 28 });
    record->response.end({}, true);
    record->response.close();
}

void on_data(uWS::HttpResponse*, const char* data, size_t length, bool last, void* user)
{
    auto* record = static_cast<RequestRecord*>(user);
    if (!record || !record->in_use)
        return;
    record->body_received += length;
    if (record->body_received > record->server->max_request_body_size) {
        // A chunked body (no declared length) that grew past the limit.
        ServerRecord* server = record->server;
        double id = id_of(*record);
        AnyResponse response = record->response;
        record->response = nullptr;
        release_request(record);
        response.write_status({ "413 Request Entity Too Large", 28 });
        response.end({}, true);
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::jsNumber(id));
        call_script(server, callback_abort, arguments);
        return;
    }
    if (last)
        record->body_done = true;
    if (record->reading) {
        deliver_body(record, data, length, last);
        if (last && record->answered && record->in_use)
            release_request(record);
        return;
    }
    record->body.append(data, length);
    if (!last && record->body.size() >= unread_body_limit && !record->paused) {
        record->paused = true;
        record->response.pause();
    }
}

void pump_file(RequestRecord* record);

// A tunnel that script ended: once what it wrote is out, its write side shuts (and the connection
// closes when the peer had ended too). Until then on_writable comes back here.
void finish_tunnel_end(RequestRecord* record)
{
    uWS::HttpResponse* http1 = record->response.http1();
    if (!http1)
        return;
    http1->send_corked();
    if (us_socket_is_closed(http1->socket()) || http1->data()->backpressure.length())
        return;
    record->tunnel_ending = false;
    if (record->tunnel_peer_ended)
        http1->close();
    else
        uWS::AsyncSocket::shutdown(http1->socket());
}

// A tunnel's reads (node:http's upgraded or CONNECT connection), and its peer's end (`last`).
void on_tunnel_data(void* owner, int, us_socket_t*, const char* bytes, size_t length, bool last)
{
    auto* record = static_cast<RequestRecord*>(owner);
    if (!record || !record->in_use || !record->tunnel || !record->server)
        return;
    if (record->tunnel_skip) {
        size_t skipped = size_t(std::min<uint64_t>(record->tunnel_skip, length));
        bytes += skipped;
        length -= skipped;
        record->tunnel_skip -= skipped;
    }
    if (last) {
        if (record->tunnel_peer_ended)
            return;
        record->tunnel_peer_ended = true;
    } else if (length == 0) {
        return;
    }
    deliver_body(record, bytes, length, last);
}

bool on_writable(uWS::HttpResponse*, uint64_t, void* user)
{
    auto* record = static_cast<RequestRecord*>(user);
    if (record && record->in_use && record->tunnel_ending) {
        bool waiting = record->waiting_writable;
        finish_tunnel_end(record);
        if (!record->in_use || !waiting)
            return true;
    }
    if (record && record->in_use && record->file) {
        pump_file(record);
        return true;
    }
    if (!record || !record->in_use || !record->waiting_writable)
        return true;
    record->waiting_writable = false;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(id_of(*record)));
    call_script(record->server, callback_writable, arguments);
    return true;
}

// Byte ranges --------------------------------------------------------------------------------

struct ByteRange {
    enum Kind : uint8_t { open_ended, closed, invalid, suffix } kind = invalid;
    uint64_t start = 0;
    uint64_t end = 0;  // closed: last byte; suffix: length
};

std::string_view strip_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal with "_" between digits and an optional sign ("-" only before 0).
bool range_number(std::string_view text, uint64_t& out)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return false;
    uint64_t value = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        digits = true;
    }
    if (!digits || (negative && value != 0))
        return false;
    out = value;
    return true;
}

ByteRange parse_range(std::string_view value)
{
    ByteRange range;
    if (value.size() < 5)
        return range;
    for (size_t i = 0; i < 5; ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != "bytes"[i])
            return range;
    }
    std::string_view rest = strip_blanks(value.substr(5));
    if (rest.size() < 2 || rest[0] != '=')
        return range;
    rest.remove_prefix(1);
    if (rest.find(',') != std::string_view::npos)
        return range;
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos)
        return range;
    std::string_view start = strip_blanks(rest.substr(0, dash));
    std::string_view end = strip_blanks(rest.substr(dash + 1));
    if (start.empty()) {
        if (!range_number(end, range.end))
            return range;
        range.kind = ByteRange::suffix;
        return range;
    }
    if (!range_number(start, range.start))
        return range;
    if (end.empty()) {
        range.kind = ByteRange::open_ended;
        return range;
    }
    if (!range_number(end, range.end))
        return range;
    range.kind = ByteRange::closed;
    return range;
}

// 0 ignore, 1 window [first, last], 2 unsatisfiable.
int resolve_range(const ByteRange& range, uint64_t size, uint64_t& first, uint64_t& last)
{
    switch (range.kind) {
    case ByteRange::invalid:
        return 0;
    case ByteRange::suffix:
        if (range.end == 0)
            return 2;
        if (size == 0)
            return 0;
        first = range.end >= size ? 0 : size - range.end;
        last = size - 1;
        return 1;
    case ByteRange::open_ended:
    case ByteRange::closed: {
        if (range.start >= size)
            return 2;
        uint64_t end = range.kind == ByteRange::open_ended ? size - 1 : range.end;
        if (end < range.start)
            return 0;
        first = range.start;
        last = std::min(end, size - 1);
        return 1;
    }
    }
    return 0;
}

// File bodies ----------------------------------------------------------------------------------

void finish_file(RequestRecord* record, bool complete)
{
    AnyResponse response = record->response;
    record->file.reset();
    if (!response)
        return;
    if (complete) {
        response.end_without_body(close_wanted(record));
        release_request(record);
    } else {
        release_request(record);
        response.close();
    }
}

// Below this a file body is read and written through the cork: the head and a small body leave in
// one send, where sendfile would need two.
constexpr uint64_t sendfile_threshold = 1u << 20;

void pump_file(RequestRecord* record)
{
    FileTransfer* file = record->file.get();
    AnyResponse response = record->response;
    if (!file || !response)
        return;
    if (file->store) {
        // What the socket layer still holds goes first; its drain calls back here.
        if (response.backpressured())
            return;
        std::string_view rest(reinterpret_cast<const char*>(file->store->bytes.data()) + file->offset, size_t(file->remaining));
        size_t went = response.write_available(rest, 0);
        file->offset += went;
        file->remaining -= went;
        response.rearm_timeout();
        if (!file->remaining)
            finish_file(record, true);
        return;
    }
    static thread_local std::vector<char> buffer;
    while (file->remaining > 0 || !file->regular) {
        // What the socket layer still holds goes first; its drain calls back here.
        if (response.backpressured())
            return;
        if (file->use_sendfile) {
            us_socket_t* socket = response.http1()->socket();
            // Bytes a writer thread still sends go before the file's; the drain calls back here.
            if (socket->offload && kiv::sockets::offload::hold_writes(socket))
                return;
            off_t offset = off_t(file->offset);
            size_t piece = size_t(std::min<uint64_t>(file->remaining, 1u << 21));
            ssize_t sent = ::sendfile(us_socket_fd(socket), file->fd, &offset, piece);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                us_poll_change(&socket->poll, socket->group->loop, LIBUS_SOCKET_READABLE | LIBUS_SOCKET_WRITABLE);
                return;
            }
            if (sent <= 0) {
                // An error, or the file shrank below the length already promised.
                finish_file(record, false);
                return;
            }
            file->offset += uint64_t(sent);
            file->remaining -= uint64_t(sent);
            response.rearm_timeout();
            continue;
        }
        if (buffer.size() < 65536)
            buffer.resize(65536);
        size_t piece = file->regular ? size_t(std::min<uint64_t>(file->remaining, buffer.size())) : buffer.size();
        ssize_t n = file->regular ? ::pread(file->fd, buffer.data(), piece, off_t(file->offset)) : ::read(file->fd, buffer.data(), piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !file->regular && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe with nothing yet: look again shortly (the write side wakes the loop).
            return;
        }
        if (n < 0 || (n == 0 && file->regular)) {
            finish_file(record, false);
            return;
        }
        if (n == 0) {
            finish_file(record, true);
            return;
        }
        file->offset += uint64_t(n);
        if (file->regular)
            file->remaining -= uint64_t(n);
        record->response.write(buffer.data(), size_t(n));
        if (!record->in_use || !record->response)
            return;
    }
    finish_file(record, true);
}

// From this size on an answer's unchanging bytes go out from their store as the socket drains;
// smaller ones are written whole (the socket layer copies what it cannot send at once).
constexpr size_t stored_body_threshold = 65536;

// Starts sending `length` bytes of `store` from `offset` as the body of the record's answer, whose
// status line and headers are written: the length, the end of the head, then the bytes as they go.
void send_stored_body(RequestRecord* record, RefPtr<web::BlobStore> store, size_t offset, size_t length)
{
    auto transfer = std::make_unique<FileTransfer>();
    transfer->store = WTFMove(store);
    transfer->offset = offset;
    transfer->remaining = length;
    record->response.write_header_int({ "content-length", 14 }, length);
    record->response.mark_wrote_content_length();
    // The head stays in the cork so that it goes out with the first bytes of the body.
    record->response.flush_headers(false);
    record->file = std::move(transfer);
    pump_file(record);
}

// The socket layer is about to close a connection whose request waited too long. Development
// servers on the default limit say so once per process.
void on_timeout(uWS::HttpResponse*, void* user)
{
    auto* record = static_cast<RequestRecord*>(user);
    if (!record || !record->in_use || !record->server)
        return;
    static bool warned = false;
    ServerRecord* server = record->server;
    if (server->development && !server->idle_timeout_set && !record->custom_timeout && !warned) {
        warned = true;
        std::fputs(Output::stderr_colors ? "\x1b[33mwarn\x1b[0m\x1b[2m:\x1b[0m" : "warn:", stderr);
        std::fputs(" Kiv.serve() timed out a request after 10 seconds. Pass `idleTimeout` to configure.\n", stderr);
    }
}

// The record's handlers on its response: HTTP/1's callbacks, or the HTTP/3 exchange's user
// pointer, through which the HTTP/3 side finds the record (http3_listener.cpp).
void attach(AnyResponse response, RequestRecord* record)
{
    response.set_user_data(record);
    if (uWS::HttpResponse* http1 = response.http1()) {
        http1->on_aborted(on_aborted, record);
        http1->on_writable(on_writable, record);
        http1->on_timeout(on_timeout, record);
    }
}

// TLS servers that listen for HTTP/3 too say so on their HTTP/1 answers.
void advertise_http3(const ServerRecord* server, AnyResponse response)
{
    if (!server->alt_svc.empty() && response.http1())
        response.write_header({ "alt-svc", 7 }, server->alt_svc);
}

constexpr size_t header_name_capacity = 48;

// Values this long or shorter are kept for the next request.
constexpr size_t cached_text_limit = 256;

JSC::JSString* cached_string(JSC::VM& vm, CachedText& cache, std::string_view text)
{
    if (cache.string && cache.text == text)
        return cache.string.get();
    JSC::JSString* made = utf8_string(vm, text);
    if (text.size() <= cached_text_limit) {
        cache.text.assign(text.data(), text.size());
        cache.string.set(vm, made);
    }
    return made;
}

// The name and value strings of a request header line.
std::pair<JSC::JSString*, JSC::JSString*> header_strings(JSC::VM& vm, std::string_view name, std::string_view value)
{
    ThreadState& s = state();
    check_string_cache(s, vm);
    auto& names = s.header_names;
    for (auto& header : names) {
        if (header.name == name)
            return { header.string.get(), cached_string(vm, header.value, value) };
    }
    JSC::JSString* made = latin1_string(vm, name);
    if (names.size() < header_name_capacity && name.size() <= 40) {
        // Reserved once: growing would copy the strong handles.
        if (names.capacity() < header_name_capacity)
            names.reserve(header_name_capacity);
        names.emplace_back();
        names.back().name.assign(name.data(), name.size());
        names.back().string.set(vm, made);
        return { made, cached_string(vm, names.back().value, value) };
    }
    return { made, utf8_string(vm, value) };
}

// A header name as it came (node:http's rawHeaders): the parser lowered it, noting the letters it
// changed among the first 64 (past those a name stays lowered). `buffer` holds up to 256 letters;
// a longer name is given as the parser left it.
std::string_view original_case(const uWS::HttpRequest::Header& header, char (&buffer)[256])
{
    size_t length = header.key.size();
    if (length > sizeof buffer)
        return header.key;
    std::memcpy(buffer, header.key.data(), length);
    for (size_t i = 0; i < length && i < 64; ++i) {
        if ((header.upper >> i) & 1)
            buffer[i] = char(buffer[i] - 32);
    }
    return { buffer, length };
}

JSC::JSString* method_string(JSC::VM& vm, std::string_view method)
{
    int index = uWS::http_method_index(method.data(), method.size());
    if (index < 0)
        return latin1_string(vm, method);
    check_string_cache(state(), vm);
    auto& slot = state().methods[index];
    if (!slot)
        slot.set(vm, latin1_string(vm, uWS::http_method_names[index]));
    return slot.get();
}

// The array of the last request's header lines when this request's line strings are the same ones.
JSC::JSArray* shared_lines(JSC::VM& vm, const JSC::EncodedJSValue* lines, unsigned count)
{
    ThreadState& s = state();
    check_string_cache(s, vm);
    if (!s.last_lines || s.last_line_values.size() != count)
        return nullptr;
    if (count && std::memcmp(s.last_line_values.data(), lines, count * sizeof(JSC::EncodedJSValue)))
        return nullptr;
    return s.last_lines.get();
}

void remember_lines(JSC::VM& vm, JSC::JSArray* array, const JSC::EncodedJSValue* lines, unsigned count)
{
    ThreadState& s = state();
    s.last_line_values.assign(lines, lines + count);
    s.last_lines.set(vm, array);
}

constexpr size_t cached_url_limit = 2048;

// The request's URL from its target and Host (net/http_request_target.h: the path always comes from
// the target, Host gives only the authority, and the parser has checked both), made once while
// clients ask for the same one; null for non-ASCII text and for a request without Host that needs
// one (HTTP/1.0), which script completes.
JSC::JSString* request_url(JSC::VM& vm, int ssl, std::string_view host, std::string_view target, bool connect)
{
    uWS::RequestUrlParts parts;
    if (!uWS::http_request_url_parts(ssl, host, target, connect, parts))
        return nullptr;
    ThreadState& s = state();
    CachedText& cache = s.last_url;
    size_t length = parts.scheme.size() + parts.authority.size() + parts.path.size();
    if (cache.string && cache.text.size() == length && std::string_view(cache.text).starts_with(parts.scheme)
        && std::string_view(cache.text).substr(parts.scheme.size(), parts.authority.size()) == parts.authority
        && std::string_view(cache.text).substr(parts.scheme.size() + parts.authority.size()) == parts.path)
        return cache.string.get();
    for (std::string_view piece : { parts.authority, parts.path }) {
        for (unsigned char c : piece) {
            if (c >= 0x80)
                return nullptr;
        }
    }
    std::span<LChar> characters;
    WTF::String text = WTF::String::createUninitialized(unsigned(length), characters);
    size_t at = 0;
    for (std::string_view piece : { parts.scheme, parts.authority, parts.path }) {
        std::memcpy(characters.data() + at, piece.data(), piece.size());
        at += piece.size();
    }
    JSC::JSString* made = JSC::jsString(vm, WTFMove(text));
    if (length <= cached_url_limit) {
        cache.text.assign(parts.scheme);
        cache.text.append(parts.authority);
        cache.text.append(parts.path);
        cache.string.set(vm, made);
    }
    return made;
}

// Whether `value`, a comma-separated list, holds `token` (letters in any case).
bool has_token(std::string_view value, std::string_view token)
{
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (uWS::http_equals_nocase(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// As node's parser tells an upgrade: CONNECT, or an Upgrade field with "upgrade" in Connection.
bool asks_upgrade(uWS::HttpRequest* request, std::string_view method)
{
    if (method == "CONNECT")
        return true;
    return !request->getHeader("upgrade").empty() && has_token(request->getHeader("connection"), "upgrade");
}

void on_request(AnyResponse response, uWS::HttpRequest* request, void* user)
{
    auto* route = static_cast<RouteEntry*>(user);
    ServerRecord* server = route->server;
    std::string_view method = request->getMethod();
    bool head = method == "HEAD";
    bool node = route->script_index == node_route;
    if (!node) {
        // 100-continue is the only expectation there is (RFC 9110 10.1.1); node:http's script
        // answers its own.
        std::string_view expect = request->getHeader("expect");
        if (!expect.empty() && !uWS::http_equals_nocase(expect, "100-continue")) {
            response.write_status({ "417 Expectation Failed", 22 });
            response.end({}, false);
            return;
        }
    }
    if (route->rendered_route) {
        // The head as rendered when the route was made; the core adds Date and the length.
        AnyResponse answer = response;
        bool close = response.closes_connection();
        if (!route->etag.empty() && (head || method == "GET" || method == "get")) {
            std::string_view wanted = request->getHeader("if-none-match");
            if (!wanted.empty() && if_none_match(route->etag, wanted)) {
                answer.write_rendered_head(route->not_modified_head);
                advertise_http3(server, answer);
                response.end_without_body(close);
                return;
            }
        }
        answer.write_rendered_head(route->rendered_head);
        advertise_http3(server, answer);
        size_t size = route->body_size();
        if (head) {
            response.write_header_int({ "content-length", 14 }, size);
            response.end_without_body(close);
            return;
        }
        RequestRecord* record = size >= stored_body_threshold ? acquire_request(server, response) : nullptr;
        if (!record) {
            response.end({ size ? reinterpret_cast<const char*>(route->rendered_body->bytes.data()) : nullptr, size }, close);
            return;
        }
        attach(response, record);
        response.set_idle_timeout(server->idle_timeout);
        record->body_done = true;
        send_stored_body(record, route->rendered_body, 0, size);
        return;
    }

    std::string_view content_length = request->getHeader("content-length");
    uint64_t declared = 0;
    if (!content_length.empty())
        std::from_chars(content_length.data(), content_length.data() + content_length.size(), declared);
    if (declared > server->max_request_body_size) {
        response.write_status({ "413 Request Entity Too Large", 28 });
        response.end({}, true);
        return;
    }
    RequestRecord* record = acquire_request(server, response);
    if (!record) {
        response.write_status({ "503 Service Unavailable", 23 });
        response.end({}, true);
        return;
    }
    record->head_request = head;
    // An HTTP/3 body needs no length: the end of its stream ends it (GET and HEAD have none).
    bool chunked = !request->getHeader("transfer-encoding").empty()
        || (response.is_http3() && !declared && method != "GET" && method != "HEAD");
    record->has_body = declared > 0 || chunked;
    // A body that came whole with the head goes to script as its bytes: no body stream is made.
    bool whole_body = declared > 0 && !chunked && declared <= request->rest_length;
    // Routed behind the answer under way (node:http's pipelined requests, App::set_pipelined): in
    // line after the connection's last request, it takes the response over when that one ends.
    uWS::HttpResponse* answering = node ? response.http1() : nullptr;
    if (answering && answering->data()->userData) {
        auto* last = static_cast<RequestRecord*>(answering->data()->userData);
        while (last->next_in_line)
            last = last->next_in_line;
        last->next_in_line = record;
        record->body_done = true;
    } else {
        attach(response, record);
        // The socket layer stops the idle timer for the handler; the server's own limit runs again so
        // a request nobody answers is cut off (0: none). A node:http answer has no limit while it is
        // under way (node's servers have none by default); its end sets the keep-alive limit.
        response.set_idle_timeout(node ? 0 : server->idle_timeout);
        if (record->has_body && !whole_body) {
            if (auto* http1 = response.http1())
                http1->on_data(on_data, record);
        } else {
            record->body_done = true;
        }
    }
    std::string_view websocket_key = request->getHeader("sec-websocket-key");
    if (!websocket_key.empty()) {
        record->websocket_key = websocket_key;
        record->websocket_protocol = request->getHeader("sec-websocket-protocol");
        record->websocket_extensions = request->getHeader("sec-websocket-extensions");
    }

    Host::GlobalObject* global = server->global;
    JSC::VM& vm = global->vm();
    // On the stack, so the collector's stack scan keeps the strings alive until the array has them;
    // encoded values, so that the 400 slots are not each set on entry.
    JSC::EncodedJSValue lines[2 * uWS::HTTP_MAX_HEADERS];
    unsigned line_count = 0;
    std::string_view host;
    bool has_host = false;
    for (size_t i = 1; i < uWS::HTTP_MAX_HEADERS && request->headers[i].key.data(); ++i) {
        if (!has_host && request->headers[i].key == "host") {
            host = request->headers[i].value;
            has_host = true;
        }
        const auto& header = request->headers[i];
        char restored[256];
        std::string_view key = node && header.upper ? original_case(header, restored) : header.key;
        auto [name, value] = header_strings(vm, key, header.value);
        lines[line_count++] = JSValue::encode(name);
        lines[line_count++] = JSValue::encode(value);
    }
    static_assert(sizeof(JSValue) == sizeof(JSC::EncodedJSValue));
    JSC::JSArray* header_array = node ? nullptr : shared_lines(vm, lines, line_count);
    if (request->extra_count) {
        // Lines past the table (node:http's heads): the whole list goes through a marked buffer.
        JSC::MarkedArgumentBuffer all;
        for (unsigned i = 0; i < line_count; ++i)
            all.append(JSValue::decode(lines[i]));
        for (size_t i = 0; i < request->extra_count; ++i) {
            const auto& header = request->extra[i];
            char restored[256];
            std::string_view key = header.upper ? original_case(header, restored) : header.key;
            auto [name, value] = header_strings(vm, key, header.value);
            all.append(name);
            all.append(value);
        }
        header_array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), all);
    }
    if (!header_array) {
        header_array = JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous),
                                           reinterpret_cast<const JSValue*>(lines), line_count);
        if (!node && header_array)
            remember_lines(vm, header_array, lines, line_count);
    }
    // A request takes up to ten arguments: kept inline, so that no request allocates a buffer that
    // the collector must also be told of.
    JSC::MarkedArgumentBufferWithSize<12> arguments;
    arguments.append(JSC::jsNumber(route->script_index));
    arguments.append(JSC::jsNumber(id_of(*record)));
    arguments.append(method_string(vm, method));
    check_string_cache(state(), vm);
    JSC::JSString* url = node ? nullptr : request_url(vm, server->ssl, host, request->getFullUrl(), method == "CONNECT");
    arguments.append(url ? url : cached_string(vm, state().last_target, request->getFullUrl()));
    arguments.append(header_array);
    if (whole_body) {
        JSC::JSUint8Array* bytes = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), size_t(declared));
        if (!bytes) {
            release_request(record);
            response.write_status({ "503 Service Unavailable", 23 });
            response.end({}, true);
            return;
        }
        record->body_received = declared;
        std::memcpy(bytes->typedVector(), request->rest, size_t(declared));
        arguments.append(bytes);
    } else {
        arguments.append(JSC::jsBoolean(record->has_body));
    }
    if (request->parameter_names && !request->parameter_names->empty()) {
        JSC::JSObject* params = JSC::constructEmptyObject(global);
        for (auto& [name, index] : *request->parameter_names) {
            std::string_view value = request->getParameter(unsigned(index));
            params->putDirect(vm, JSC::Identifier::fromString(vm, bridge::string_from_utf8(name)), utf8_string(vm, value));
        }
        arguments.append(params);
    } else {
        arguments.append(JSC::jsUndefined());
    }
    // HTTP/1.0 (node:http requests answer in the request's own version).
    // Another version (node's lenient parser) as major * 10 + minor.
    if (request->version_major == 1 && request->version_minor <= 1)
        arguments.append(JSC::jsBoolean(request->isAncient()));
    else
        arguments.append(JSC::jsNumber(request->version_major * 10 + request->version_minor));
    // A node:http upgrade or CONNECT: the bytes read past its head, which script may take with the
    // connection (requestTunnel).
    bool upgrade = node && response.http1() && asks_upgrade(request, method);
    if (node) {
        arguments.append(JSC::jsNumber(connection_number(server, response)));
        if (upgrade) {
            JSC::JSUint8Array* head_bytes = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), request->rest_length);
            if (head_bytes && request->rest_length)
                std::memcpy(head_bytes->typedVector(), request->rest, request->rest_length);
            arguments.append(head_bytes ? JSValue(head_bytes) : JSC::jsUndefined());
        }
    }
    uint32_t generation = record->generation;
    call_script(server, callback_request, arguments);
    if (upgrade && record->in_use && record->generation == generation && record->tunnel)
        record->tunnel_skip = request->rest_length;
}

// The number node:http's script knows the request's connection by, given at its first request.
uint32_t connection_number(ServerRecord* server, AnyResponse response)
{
    uWS::HttpResponse* http1 = response.http1();
    if (!http1)
        return 0;
    uWS::HttpResponseData* data = http1->data();
    if (!data->connection_number) {
        if (++server->last_connection_number == 0)
            ++server->last_connection_number;
        data->connection_number = server->last_connection_number;
    }
    return data->connection_number;
}

// The opened connection's number and remote address to script: (number, address, family, port).
void report_connection_open(ServerRecord* server, us_socket_t* socket)
{
    VirtualMachine* machine = server->global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return;
    uint32_t number = connection_number(server, AnyResponse(uWS::HttpResponse::of(socket)));
    JSC::VM& vm = server->global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(number));
    char text[64];
    int port = 0;
    const char* family = remote_address_text(AnyResponse(uWS::HttpResponse::of(socket)), text, sizeof text, port);
    if (family) {
        arguments.append(latin1_string(vm, text));
        arguments.append(latin1_string(vm, family));
        arguments.append(JSC::jsNumber(port));
    }
    call_script(server, callback_connection_open, arguments);
}

// A node:http server's connection opened (it gets its number and socket object now, as node's
// 'connection' comes before any request), or one that brought node:http requests closed.
void on_connection_event(ServerRecord* server, us_socket_t* socket, int event)
{
    if (event > 0) {
        if (server->node_no_delay == 0)
            us_socket_nodelay(socket, 0);
        if (server->node_keep_alive > 0)
            us_socket_keepalive(socket, 1, server->node_keep_alive_delay);
        if (server->node_connections)
            report_connection_open(server, socket);
        return;
    }
    auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
    uint32_t number = data->connection_number;
    if (!number)
        return;
    data->connection_number = 0;
    VirtualMachine* machine = server->global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(number));
    // A reset or a failed write (an errno; 1 is the socket layer's unnamed error): node's socket
    // reports it as an error.
    arguments.append(JSC::jsNumber(data->close_code > 1 ? data->close_code : 0));
    call_script(server, callback_connection_close, arguments);
    // A stopped node:http server waits for its last connection.
    if (server->node_connections)
        deinit_if_done(*server);
}

// A node:http connection's request the parser refused: script answers it as node does (its
// 'clientError' listeners, else a short answer) through the connection's number. Script gets
// (number, code, chunk, before, inBody, answeredInRead): the read that failed, the part of its head
// read before, and whether an answer ended during that read.
bool report_client_error(ServerRecord* server, us_socket_t* socket, const uWS::ClientError& error)
{
    VirtualMachine* machine = server->global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return false;
    Host::GlobalObject* global = server->global;
    auto bytes = [&](std::string_view text) -> JSValue {
        JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), text.size());
        if (!array)
            return JSC::jsUndefined();
        if (!text.empty())
            std::memcpy(array->typedVector(), text.data(), text.size());
        return array;
    };
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(connection_number(server, AnyResponse(uWS::HttpResponse::of(socket)))));
    arguments.append(JSC::jsNumber(error.code));
    arguments.append(bytes(error.chunk));
    arguments.append(error.before.empty() ? JSC::jsUndefined() : bytes(error.before));
    arguments.append(JSC::jsBoolean(error.in_body));
    arguments.append(JSC::jsBoolean(error.answered_in_read));
    call_script(server, callback_client_error, arguments);
    return true;
}

// A read of a node:http connection whose socket has 'data' listeners: (number, bytes), once the
// core parsed it.
void report_raw_read(void* owner, uint32_t number, const char* data, size_t length)
{
    auto* record = static_cast<ServerRecord*>(owner);
    if (!record || !number)
        return;
    VirtualMachine* machine = record->global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return;
    Host::GlobalObject* global = record->global;
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), length);
    if (!array)
        return;
    if (length)
        std::memcpy(array->typedVector(), data, length);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(number));
    arguments.append(array);
    call_script(record, callback_raw_read, arguments);
}

// A node:http connection's client ended its side with answers due: (number).
void report_peer_end(void* owner, uint32_t number)
{
    auto* record = static_cast<ServerRecord*>(owner);
    if (!record || !number)
        return;
    VirtualMachine* machine = record->global->virtualMachine();
    if (!machine || machine->is_shutting_down)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(number));
    call_script(record, callback_peer_end, arguments);
}

// The route on every transport of the server.
void add_route(ServerRecord* server, std::string_view method, std::string_view pattern, RouteEntry* route)
{
    server->app->route(method, pattern, [route](uWS::HttpResponse* response, uWS::HttpRequest* request) { on_request(response, request, route); });
    if (server->http3)
        server->http3->route(method, pattern, route);
}

// Binding functions --------------------------------------------------------------------------

void throw_error(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

// tlsConfigured(options): the TLS options' member types checked; null when they set nothing, else
// the server name they give ("" for none).
JSC_DEFINE_HOST_FUNCTION(serverTLSConfigured, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue options = frame->argument(0);
    int configured = script_sockets::tls_options_configured(global, options);
    if (configured < 0)
        return {};
    if (!configured)
        return JSValue::encode(JSC::jsNull());
    JSValue name = JSC::asObject(options)->get(global, name_of(vm, "serverName"));
    RETURN_IF_EXCEPTION(scope, {});
    if (name.isUndefined())
        name = JSC::asObject(options)->get(global, name_of(vm, "servername"));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(name.isString() ? name : JSC::jsEmptyString(vm));
}

// create(ssl, tlsOptions, callbacks[6], maxRequestBodySize, idleTimeout, idleTimeoutSet, development, this, http3)
JSC_DEFINE_HOST_FUNCTION(serverCreate, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    int ssl = frame->argument(0).toBoolean(global) ? 1 : 0;
    script_sockets::TLSContextMaterial material;
    if (ssl) {
        if (frame->argument(1).isObject() && !script_sockets::read_tls_material(global, frame->argument(1), true, material))
            return {};
    }
    uWS::App* app = uWS::App::create(ssl != 0, material.options);
    std::unique_ptr<Http3Listener> http3;
    std::string http3_error;
    uint8_t idle_timeout = frame->argument(4).isNumber() ? uint8_t(frame->argument(4).asNumber()) : 10;
    if (ssl && app->ok() && frame->argument(8).toBoolean(global))
        http3 = Http3Listener::create(uWS::Loop::get(), material.options, idle_timeout, http3_error);
    material.texts.wipe();
    if (!app->ok()) {
        delete app;
        throw_error(global, ssl ? "Failed to create the TLS context (invalid key or certificate)" : "Failed to create the server");
        return {};
    }
    if (frame->argument(8).toBoolean(global) && !http3) {
        delete app;
        throw_error(global, "Failed to create HTTP/3 server");
        return {};
    }
    auto* server = new ServerRecord();
    server->http3 = std::move(http3);
    server->global = global;
    server->app = app;
    server->ssl = ssl;
    JSC::JSObject* callbacks = frame->argument(2).getObject();
    for (unsigned i = 0; callbacks && i < callback_count; ++i)
        server->callbacks[i].set(vm, callbacks->getIndex(global, i));
    server->callback_this.set(vm, frame->argument(7));
    if (uWS::HttpContext* context = app->httpContext())
        context->data()->filters.push_back([server](us_socket_t* socket, int event) { on_connection_event(server, socket, event); });
    double max_body = frame->argument(3).isNumber() ? frame->argument(3).asNumber() : 0;
    if (max_body > 0)
        server->max_request_body_size = max_body >= 1.8e19 ? UINT64_MAX : uint64_t(max_body);
    server->idle_timeout = idle_timeout;
    server->idle_timeout_set = frame->argument(5).toBoolean(global);
    server->development = frame->argument(6).toBoolean(global);
    ThreadState& s = state();
    server->id = uint32_t(s.servers.size());
    s.servers.push_back(server);
    return JSValue::encode(JSC::jsNumber(server->id));
}

// addServerName(server, name, tlsOptions): a TLS configuration chosen by SNI.
JSC_DEFINE_HOST_FUNCTION(serverAddServerName, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !server->ssl)
        return JSValue::encode(JSC::jsBoolean(false));
    WTF::CString name = frame->argument(1).toWTFString(global).utf8();
    script_sockets::TLSContextMaterial material;
    if (!script_sockets::read_tls_material(global, frame->argument(2), true, material))
        return {};
    bool added = server->app->addServerName(name.data(), material.options);
    std::string http3_error;
    if (added && server->http3)
        added = server->http3->add_server_name({ name.data(), name.length() }, material.options, http3_error);
    material.texts.wipe();
    if (!added) {
        throw_error(global, "Failed to add serverName: " + std::string(name.data(), name.length()));
        return {};
    }
    return JSValue::encode(JSC::jsBoolean(true));
}

// listen(server, hostname, port, unixPath, reusePort, ipv6Only, http1) -> port, or throws. With
// http1 false (an HTTP/3 server) only the UDP port listens.
JSC_DEFINE_HOST_FUNCTION(serverListen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    std::string hostname;
    if (frame->argument(1).isString())
        hostname = frame->argument(1).toWTFString(global).utf8().data();
    int port = frame->argument(2).isNumber() ? int(frame->argument(2).asNumber()) : 0;
    std::string unix_path;
    if (frame->argument(3).isString()) {
        // Whole, not as a C string: an abstract socket's name starts with a NUL byte.
        WTF::CString path = frame->argument(3).toWTFString(global).utf8();
        unix_path.assign(path.data(), path.length());
    }
    uint32_t flags = 0;
    if (frame->argument(4).toBoolean(global))
        flags |= LIBUS_LISTEN_REUSE_PORT;
    if (frame->argument(5).toBoolean(global))
        flags |= LIBUS_SOCKET_IPV6_ONLY;
    us_listen_socket_t* result = nullptr;
    auto handler = [&result](us_listen_socket_t* listen_socket) { result = listen_socket; };
    bool http3_only = server->http3 && unix_path.empty() && frame->argument(6).isFalse();
    std::string http3_error;
    // A descriptor to listen on (a copy of it: the caller keeps its own), or -1 for a server that
    // listens nowhere and serves the connections handed to it (adoptConnection).
    int descriptor = frame->argument(7).isNumber() ? int(frame->argument(7).asNumber()) : -2;
    if (descriptor == -1 && !server->http3) {
        server->adopting = true;
        server->port = 0;
        update_hold(server);
        return JSValue::encode(JSC::jsNumber(0));
    }
    if (descriptor >= 0 && !server->http3) {
        int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0) {
            server->app->listenFd(copy, flags, handler);
            if (!result)
                ::close(copy);
        }
    } else if (http3_only) {
        int bound = server->http3->listen(hostname.empty() ? nullptr : hostname.c_str(), port, http3_error);
        if (bound >= 0) {
            server->port = bound;
            update_hold(server);
            return JSValue::encode(JSC::jsNumber(bound));
        }
    } else if (!unix_path.empty())
        server->app->listenUnix(unix_path.data(), unix_path.size(), flags, handler);
    else
        server->app->listen(hostname.empty() ? nullptr : hostname.c_str(), port, flags, handler);
    // HTTP/3 takes the TCP port's number on UDP; with port 0 a pair free on both is looked for.
    if (result && server->http3 && unix_path.empty()) {
        for (int attempt = 0;; ++attempt) {
            int tcp_port = us_listen_socket_port(result);
            if (server->http3->listen(hostname.empty() ? nullptr : hostname.c_str(), tcp_port, http3_error) >= 0)
                break;
            us_listen_socket_close(result);
            result = nullptr;
            if (port != 0 || attempt == 2)
                break;
            server->app->listen(hostname.empty() ? nullptr : hostname.c_str(), 0, flags, handler);
            if (!result)
                break;
        }
        if (result)
            server->alt_svc = "h3=\":" + std::to_string(server->http3->port()) + "\"; ma=86400";
    } else if (server->http3 && !unix_path.empty()) {
        std::fputs(Output::stderr_colors ? "\x1b[33mwarn\x1b[0m\x1b[2m:\x1b[0m" : "warn:", stderr);
        std::fputs(" http3: true with a unix socket \u2014 HTTP/3 listener skipped\n", stderr);
        server->http3.reset();
    }
    if (!result) {
        std::string message = descriptor >= 0 ? "Failed to listen on descriptor " + std::to_string(descriptor)
                              : unix_path.empty() ? "Failed to start server. Is port " + std::to_string(port) + " in use?"
                                                : "Failed to listen on unix socket " + unix_path;
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
        JSC::VM& vm = global->vm();
        error->putDirect(vm, name_of(vm, "code"), latin1_string(vm, descriptor >= 0 ? "EINVAL" : unix_path.empty() ? "EADDRINUSE" : "EACCES"));
        error->putDirect(vm, name_of(vm, "syscall"), latin1_string(vm, "listen"));
        // The server never served: nothing can reach its record any more.
        state().servers[server->id] = nullptr;
        delete server->app;
        delete server;
        JSC::throwException(global, scope, error);
        return {};
    }
    server->listen_socket = result;
    server->unix_path = unix_path;
    server->port = unix_path.empty() ? us_listen_socket_port(result) : 0;
    update_hold(server);
    if (const InspectorEventHooks* hooks = inspector_event_hooks()) {
        if (VirtualMachine* vm = VirtualMachine::get()) {
            std::string url = unix_path.empty() ? std::string(server->ssl ? "https://" : "http://") + (hostname.empty() ? "localhost" : hostname) + ":" + std::to_string(server->port) + "/"
                                                : "unix://" + unix_path;
            server->inspector_id = hooks->server_listening(*vm, url);
        }
    }
    return JSValue::encode(JSC::jsNumber(server->port));
}

// route(server, method, pattern, scriptIndex): "*" is every method.
JSC_DEFINE_HOST_FUNCTION(serverRoute, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    WTF::CString method = frame->argument(1).toWTFString(global).utf8();
    WTF::CString pattern = frame->argument(2).toWTFString(global).utf8();
    auto entry = std::make_unique<RouteEntry>();
    entry->server = server;
    entry->script_index = int32_t(frame->argument(3).toInt32(global));
    add_route(server, method.data(), pattern.data(), entry.get());
    server->routes.push_back(std::move(entry));
    return JSValue::encode(JSC::jsUndefined());
}

// staticRoute(server, method or [methods], pattern, status, headers, body): answered without
// script code; the body is a string, bytes or a Blob over a whole store of bytes.
JSC_DEFINE_HOST_FUNCTION(serverStaticRoute, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    WTF::CString pattern = frame->argument(2).toWTFString(global).utf8();
    char buffer[16];
    unsigned status_code = unsigned(frame->argument(3).toUInt32(global));
    std::string_view status = status_text(status_code, buffer);
    std::string head = "HTTP/1.1 ";
    head.append(status);
    head.append("\r\n", 2);
    size_t header_lines = head.size();
    std::string etag;
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(4))) {
        for (unsigned i = 0; i + 1 < array->length(); i += 2) {
            WTF::String name = array->getIndexQuickly(i).toWTFString(global);
            if (name == "content-length"_s || name == "transfer-encoding"_s)
                continue;
            WTF::CString name_utf8 = name.utf8();
            WTF::CString value_utf8 = array->getIndexQuickly(i + 1).toWTFString(global).utf8();
            if (name == "etag"_s)
                etag.assign(value_utf8.data(), value_utf8.length());
            head.append(name_utf8.data(), name_utf8.length());
            head.append(": ", 2);
            head.append(value_utf8.data(), value_utf8.length());
            head.append("\r\n", 2);
        }
    }
    // One copy of the script's bytes, taken now: the script may change or detach its buffer later.
    // A Response's large bytes are already in a store no script writes: the route shares it.
    web::Blob* blob = web::blob_of(JSValue::encode(frame->argument(5)));
    BodyBytes body(global, blob ? JSC::jsUndefined() : frame->argument(5));
    RefPtr<web::BlobStore> store;
    if (blob && blob->store && !blob->store->is_file() && blob->offset == 0 && blob->size == blob->store->bytes.size())
        store = blob->store;
    else if (blob && !blob->view().empty()) {
        store = adoptRef(*new web::BlobStore());
        store->bytes.assign(blob->view().begin(), blob->view().end());
    }
    if (blob)
        body.view = store ? std::string_view(reinterpret_cast<const char*>(store->bytes.data()), store->bytes.size()) : std::string_view();
    else if (!body.view.empty()) {
        store = adoptRef(*new web::BlobStore());
        store->bytes.assign(body.view.begin(), body.view.end());
    }
    // A 200 body without a tag of the script's gets one of its own, so clients can revalidate.
    if (status_code == 200 && etag.empty()) {
        etag = tag_text(entity_tag(body.view));
        head.append("etag: ", 6);
        head.append(etag);
        head.append("\r\n", 2);
    }
    // The route's methods (one name or a list) share the head and the body.
    JSValue methods = frame->argument(1);
    auto* method_list = JSC::jsDynamicCast<JSC::JSArray*>(methods);
    unsigned method_count = method_list ? method_list->length() : 1;
    for (unsigned i = 0; i < method_count; ++i) {
        WTF::CString method = (method_list ? method_list->getIndex(global, i) : methods).toWTFString(global).utf8();
        auto entry = std::make_unique<RouteEntry>();
        if (status_code == 200) {
            entry->etag = etag;
            entry->not_modified_head = "HTTP/1.1 304 Not Modified\r\n";
            entry->not_modified_head.append(head, header_lines);
        }
        entry->server = server;
        entry->rendered_head = head;
        entry->rendered_body = store;
        entry->rendered_route = true;
        add_route(server, method.data(), pattern.data(), entry.get());
        server->routes.push_back(std::move(entry));
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(serverClearRoutes, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    server->app->clearRoutes();
    if (server->http3)
        server->http3->clear_routes();
    // Route entries stay allocated: requests in flight may still point at them.
    return JSValue::encode(JSC::jsUndefined());
}

// stop(server, closeActive): no new connections; with closeActive every open one is closed too.
JSC_DEFINE_HOST_FUNCTION(serverStop, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    bool close_active = frame->argument(1).toBoolean(global);
    if (server->listen_socket) {
        us_listen_socket_close(server->listen_socket);
        server->listen_socket = nullptr;
        // Only a path that is still a socket is removed (something else may have replaced it).
        struct stat info;
        if (!server->unix_path.empty() && ::lstat(server->unix_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            ::unlink(server->unix_path.c_str());
    }
    if (server->inspector_id && !server->stopped) {
        if (const InspectorEventHooks* hooks = inspector_event_hooks(); hooks && VirtualMachine::get())
            hooks->server_closed(*VirtualMachine::get(), server->inspector_id);
    }
    server->stopped = true;
    if (websocket_hooks.stop)
        websocket_hooks.stop(*server, close_active);
    if (close_active) {
        server->app->close();
        close_http3(server);
    } else if (server->http3) {
        server->http3->stop();
    }
    update_hold(server);
    deinit_if_done(*server);
    return JSValue::encode(JSC::jsUndefined());
}

// closeIdleConnections(server): closes the connections that wait for their next request.
// Closes a connection waiting for its next request (false when it is not waiting). An answer
// still in the cork or the back-pressure buffer goes out first: the connection closes once it is
// written.
bool close_waiting_connection(us_socket_t* socket)
{
    auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
    if (us_socket_is_closed(socket) || (data->state & uWS::HTTP_RESPONSE_PENDING) || data->tunnel || !data->parser.held.empty())
        return false;
    if (uWS::AsyncSocket::cork_slot(socket) >= 0 || data->backpressure.length()) {
        data->state |= uWS::HTTP_CONNECTION_CLOSE;
        return true;
    }
    if (socket->ssl)
        us_socket_close_tls(socket, 0, nullptr);
    else
        us_socket_close(socket, 0, nullptr);
    return true;
}

JSC_DEFINE_HOST_FUNCTION(serverCloseIdle, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    auto* app = server->app;
    if (!app->http_context)
        return JSValue::encode(JSC::jsUndefined());
    for (us_socket_t* socket = app->http_context->group()->sockets_head; socket;) {
        us_socket_t* next = socket->next;
        // node:http's idle connections are those between requests: not one that has brought none
        // yet, nor one with a request partly read.
        auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
        if (!server->node_connections || (data->answered && data->parser.fallback.empty() && data->parser.remaining == 0))
            close_waiting_connection(socket);
        socket = next;
    }
    return JSValue::encode(JSC::jsUndefined());
}

// closeConnection(server, number): closes the node:http connection of that number if it waits for
// its next request (a connection with a request under way closes through the request).
JSC_DEFINE_HOST_FUNCTION(serverCloseConnection, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !server->app->http_context || !frame->argument(1).isNumber())
        return JSValue::encode(JSC::jsBoolean(false));
    uint32_t number = uint32_t(frame->argument(1).asNumber());
    for (us_socket_t* socket = server->app->http_context->group()->sockets_head; socket; socket = socket->next) {
        auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
        if (number && data->connection_number == number)
            return JSValue::encode(JSC::jsBoolean(close_waiting_connection(socket)));
    }
    return JSValue::encode(JSC::jsBoolean(false));
}

// The open connection of a node:http server by its number, or null.
us_socket_t* node_connection(ServerRecord* server, JSValue number_value)
{
    if (!server || !server->app->http_context || !number_value.isNumber())
        return nullptr;
    uint32_t number = uint32_t(number_value.asNumber());
    for (us_socket_t* socket = server->app->http_context->group()->sockets_head; socket; socket = socket->next) {
        auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
        if (number && data->connection_number == number)
            return us_socket_is_closed(socket) ? nullptr : socket;
    }
    return nullptr;
}

// writeConnection(server, number, chunk) -> 0 gone, 1 written, 2 buffered: bytes written on a
// node:http connection with no request under way (an answer to a request the parser refused).
JSC_DEFINE_HOST_FUNCTION(serverWriteConnection, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    us_socket_t* socket = node_connection(server_of(frame->argument(0)), frame->argument(1));
    if (!socket || us_socket_is_shut_down(socket))
        return JSValue::encode(JSC::jsNumber(0));
    BodyBytes bytes(global, frame->argument(2));
    uWS::AsyncSocket::WriteResult result = uWS::AsyncSocket::write(socket, bytes.view.data(), bytes.view.size());
    if (uWS::AsyncSocket::cork_slot(socket) >= 0)
        result = uWS::AsyncSocket::uncork(socket);
    if (result.failed)
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(JSC::jsNumber(uWS::AsyncSocket::backpressure(socket).length() ? 2 : 1));
}

// endConnection(server, number, graceful, reset): ends a node:http connection whatever it is
// doing: gracefully after what is buffered, at once, or with a reset that drops what is not sent.
JSC_DEFINE_HOST_FUNCTION(serverEndConnection, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    us_socket_t* socket = node_connection(server_of(frame->argument(0)), frame->argument(1));
    if (!socket)
        return JSValue::encode(JSC::jsBoolean(false));
    // The peer sees the reset at once (socket.resetAndDestroy()): no close_notify, no waiting for
    // the cork, the back-pressure buffer or a writer thread's held bytes.
    if (frame->argument(3).toBoolean(global)) {
        us_socket_close(socket, 1, nullptr);
        return JSValue::encode(JSC::jsBoolean(true));
    }
    auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
    if (frame->argument(2).toBoolean(global) && (uWS::AsyncSocket::cork_slot(socket) >= 0 || data->backpressure.length())) {
        data->state = uint8_t((data->state | uWS::HTTP_CONNECTION_CLOSE) & ~uWS::HTTP_RESPONSE_PENDING);
        return JSValue::encode(JSC::jsBoolean(true));
    }
    if (frame->argument(2).toBoolean(global))
        uWS::AsyncSocket::shutdown(socket);
    if (socket->ssl)
        us_socket_close_tls(socket, 0, nullptr);
    else
        us_socket_close(socket, 0, nullptr);
    return JSValue::encode(JSC::jsBoolean(true));
}

// connectionDescriptor(server, number) -> the descriptor of the node:http connection of that
// number (-1 when it is gone): what child_process sends of a socket handed to another process.
// The channel holds the descriptor back until a writer thread sent what it held of it (a fence).
JSC_DEFINE_HOST_FUNCTION(serverConnectionDescriptor, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    us_socket_t* socket = node_connection(server_of(frame->argument(0)), frame->argument(1));
    if (!socket || socket->ssl)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(us_socket_fd(socket)));
}

// expiredConnections(server, headersTimeout, requestTimeout) -> the numbers of the node:http
// connections whose request has been read for too long: its head for more than headersTimeout, or
// the whole for more than requestTimeout (0: no limit), counted from the end of the request before
// or the connection's opening, as node's connection list finds them.
JSC_DEFINE_HOST_FUNCTION(serverExpiredConnections, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    JSC::MarkedArgumentBuffer numbers;
    double headers_timeout = frame->argument(1).isNumber() ? frame->argument(1).asNumber() : 0;
    double request_timeout = frame->argument(2).isNumber() ? frame->argument(2).asNumber() : 0;
    if (server && server->node_connections && server->app->http_context) {
        uint64_t now = uWS::steady_milliseconds();
        for (us_socket_t* socket = server->app->http_context->group()->sockets_head; socket; socket = socket->next) {
            auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
            if (!data->request_started_ms || !data->connection_number || us_socket_is_closed(socket))
                continue;
            double elapsed = double(now - data->request_started_ms);
            // Until a head is whole (a connection that sent nothing yet included), both limits apply.
            bool in_head = data->parser.remaining == 0;
            if ((in_head && headers_timeout > 0 && elapsed > headers_timeout) || (request_timeout > 0 && elapsed > request_timeout))
                numbers.append(JSC::jsNumber(data->connection_number));
        }
    }
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), numbers));
}

// connectionReads(server, number, report) -> the bytes the connection has read; with `report`
// true or false its reads go to script (its socket's 'data' listeners) from now on, or no more.
JSC_DEFINE_HOST_FUNCTION(serverConnectionReads, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    us_socket_t* socket = node_connection(server_of(frame->argument(0)), frame->argument(1));
    if (!socket)
        return JSValue::encode(JSC::jsUndefined());
    auto* data = static_cast<uWS::HttpResponseData*>(us_socket_ext(socket));
    if (frame->argument(2).isBoolean())
        data->reports_reads = frame->argument(2).toBoolean(global) ? 1 : 0;
    return JSValue::encode(JSC::jsNumber(double(data->bytes_read)));
}

// pauseConnection(server, number, paused): stops or restarts the reads of a node:http connection
// that waits for a request (node:net's pauseOnConnect, the socket's pause() and resume()).
JSC_DEFINE_HOST_FUNCTION(serverPauseConnection, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    us_socket_t* socket = node_connection(server_of(frame->argument(0)), frame->argument(1));
    if (!socket)
        return JSValue::encode(JSC::jsBoolean(false));
    if (frame->argument(2).toBoolean(global))
        us_socket_pause(socket);
    else
        us_socket_resume(socket);
    return JSValue::encode(JSC::jsBoolean(true));
}

// adoptConnection(server, fd) -> whether the server took the connection: one another process
// accepted (a cluster's primary), served from a copy of the descriptor (the caller closes its own).
JSC_DEFINE_HOST_FUNCTION(serverAdoptConnection, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || server->stopped || !frame->argument(1).isNumber())
        return JSValue::encode(JSC::jsBoolean(false));
    int copy = ::fcntl(int(frame->argument(1).asNumber()), F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return JSValue::encode(JSC::jsBoolean(false));
    if (!server->app->adopt(copy)) {
        ::close(copy);
        return JSValue::encode(JSC::jsBoolean(false));
    }
    return JSValue::encode(JSC::jsBoolean(true));
}

// releaseListener(server, keep) -> a descriptor of the listener, or -1: the server stops listening
// but stays open for its connections (node:http's listen(otherServer._handle) moves the listener
// to another server). With `keep` the caller gets a copy of the listening descriptor and the
// socket file stays; without, the listener is closed as stop() closes it.
JSC_DEFINE_HOST_FUNCTION(serverReleaseListener, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !server->listen_socket)
        return JSValue::encode(JSC::jsNumber(-1));
    bool keep = frame->argument(1).toBoolean(global);
    int copy = -1;
    if (keep) {
        copy = ::fcntl(us_socket_fd(&server->listen_socket->s), F_DUPFD_CLOEXEC, 3);
        if (copy < 0)
            return JSValue::encode(JSC::jsNumber(-1));
    }
    us_listen_socket_close(server->listen_socket);
    server->listen_socket = nullptr;
    struct stat info;
    if (!keep && !server->unix_path.empty() && ::lstat(server->unix_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(server->unix_path.c_str());
    // The file is the new holder's to remove now.
    if (keep)
        server->unix_path.clear();
    update_hold(server);
    return JSValue::encode(JSC::jsNumber(copy));
}

// listenerDescriptor(server) -> the listening descriptor, or -1 when the server listens on none.
JSC_DEFINE_HOST_FUNCTION(serverListenerDescriptor, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !server->listen_socket)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(us_socket_fd(&server->listen_socket->s)));
}

// setSocketOptions(server, number, noDelay, keepAlive, keepAliveSeconds): node:http's
// setNoDelay() and setKeepAlive() on the connection of that number, or with number 0 what each
// connection accepted from now on gets; an option that is no boolean is left as it is.
JSC_DEFINE_HOST_FUNCTION(serverSetSocketOptions, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsBoolean(false));
    JSValue no_delay = frame->argument(2);
    JSValue keep_alive = frame->argument(3);
    double delay = frame->argument(4).isNumber() ? frame->argument(4).asNumber() : 0;
    unsigned seconds = std::isfinite(delay) && delay > 0 ? unsigned(std::min(delay, 2147483.0)) : 0;
    if (frame->argument(1).isNumber() && frame->argument(1).asNumber() == 0) {
        if (no_delay.isBoolean())
            server->node_no_delay = no_delay.asBoolean() ? 1 : 0;
        if (keep_alive.isBoolean()) {
            server->node_keep_alive = keep_alive.asBoolean() ? 1 : 0;
            server->node_keep_alive_delay = seconds;
        }
        return JSValue::encode(JSC::jsBoolean(true));
    }
    us_socket_t* socket = node_connection(server, frame->argument(1));
    if (!socket)
        return JSValue::encode(JSC::jsBoolean(false));
    if (no_delay.isBoolean())
        us_socket_nodelay(socket, no_delay.asBoolean());
    if (keep_alive.isBoolean())
        us_socket_keepalive(socket, keep_alive.asBoolean(), seconds);
    return JSValue::encode(JSC::jsBoolean(true));
}

// setHalfOpen(server, halfOpen): node:http's httpAllowHalfOpen, the answers due after the client's end.
JSC_DEFINE_HOST_FUNCTION(serverSetHalfOpen, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    if (ServerRecord* server = server_of(frame->argument(0)))
        server->app->set_half_open(frame->argument(1).toBoolean(global));
    return JSValue::encode(JSC::jsUndefined());
}

// setNodeRules(server, node, maxHeaderSize, lenient): with `node` (node:http's server) the script answers
// Expect itself and takes Host as node does: unchecked, and a missing one answered by its
// requireHostHeader; a head takes every line within maxHeaderSize bytes as node counts them.
JSC_DEFINE_HOST_FUNCTION(serverSetNodeRules, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    bool node = frame->argument(1).toBoolean(global);
    double head_limit = frame->argument(2).isNumber() ? frame->argument(2).asNumber() : 0;
    server->app->set_node_head_limit(node ? (head_limit >= 1 ? uint64_t(std::min(head_limit, 9.0e15)) : uWS::http_default_max_head_size) : 0);
    // node's lenient parser: every lenient switch, as node:http sets them (kLenientAll).
    server->app->set_node_lenient(node && frame->argument(3).toBoolean(global) ? 0x3ff : 0);
    server->app->set_manual_continue(node);
    server->app->set_request_rules(!node, false);
    server->app->set_pipelined(node);
    server->node_connections = node;
    if (node) {
        server->app->on_client_error([server](us_socket_t* socket, const uWS::ClientError& error) { return report_client_error(server, socket, error); });
        server->app->httpContext()->data()->onRawRead = report_raw_read;
        server->app->httpContext()->data()->raw_read_owner = server;
        server->app->httpContext()->data()->onPeerEnd = report_peer_end;
        uWS::App::SocketHooks hooks;
        hooks.data = on_tunnel_data;
        server->app->set_socket_hooks(hooks);
    }
    else
        server->app->on_client_error(nullptr);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(serverSetRef, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsUndefined());
    server->ref_wanted = frame->argument(1).toBoolean(global);
    update_hold(server);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(serverPending, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server)
        return JSValue::encode(JSC::jsNumber(0));
    if (frame->argument(1).isTrue())
        return JSValue::encode(JSC::jsNumber(websocket_hooks.pending ? websocket_hooks.pending(*server) : 0));
    // A pipelined request held until the answer before it went out is one to come.
    return JSValue::encode(JSC::jsNumber(server->pending_requests + (server->stopped && (holds_pipelined_request(*server) || holds_node_connection(*server)) ? 1 : 0)));
}

// inspectorId(server): the id the inspector's HTTPServer domain gave the server at its listen; 0
// when no front end had the domain enabled then. Its development server reports under it.
JSC_DEFINE_HOST_FUNCTION(serverInspectorId, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    return JSValue::encode(JSC::jsNumber(server ? server->inspector_id : 0));
}

// hotServers(): under --hot, the map of running servers by id that outlives the global object a
// reload replaces, so that serve() of the reloaded entry takes over the server already listening;
// undefined in every other mode. Kept for the thread's life (only the main thread reloads).
JSC_DEFINE_HOST_FUNCTION(serverHotServers, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    static JSC::Strong<JSC::JSMap>* servers = nullptr;
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine || !machine->is_main_thread || machine->reload_mode != ReloadMode::hot)
        return JSValue::encode(JSC::jsUndefined());
    if (!servers) {
        JSC::VM& vm = global->vm();
        servers = new JSC::Strong<JSC::JSMap>(vm, JSC::JSMap::create(vm, global->mapStructure()));
    }
    return JSValue::encode(servers->get());
}

// reportRoutes(server, routes): the server's inspector hears its route table, given as a flat list
// of (routeId, path, type, filePath) from the script that installed it.
JSC_DEFINE_HOST_FUNCTION(serverReportRoutes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ServerRecord* server = server_of(frame->argument(0));
    const InspectorEventHooks* hooks = inspector_event_hooks();
    VirtualMachine* machine = VirtualMachine::get();
    auto* flat = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1));
    if (!server || !server->inspector_id || !hooks || !hooks->routes_updated || !machine || !flat)
        return JSValue::encode(JSC::jsUndefined());
    std::vector<InspectorRoute> routes;
    unsigned length = flat->length();
    routes.reserve(length / 4);
    for (unsigned i = 0; i + 3 < length; i += 4) {
        InspectorRoute route;
        route.route_id = flat->getIndex(global, i).toUInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        route.path = flat->getIndex(global, i + 1).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, {});
        route.type = flat->getIndex(global, i + 2).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, {});
        JSValue file = flat->getIndex(global, i + 3);
        RETURN_IF_EXCEPTION(scope, {});
        if (file.isString())
            route.file_path = file.toWTFString(global).utf8().toStdString();
        routes.push_back(std::move(route));
    }
    hooks->routes_updated(*machine, server->inspector_id, routes);
    return JSValue::encode(JSC::jsUndefined());
}

// Runs `write` corked when called outside the socket's own callbacks.
template<typename Write>
void corked(RequestRecord* record, Write&& write)
{
    record->response.cork(write);
}

// respond(request, status, headers, body): the whole answer at once.
JSC_DEFINE_HOST_FUNCTION(requestRespond, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(false));
    // The status first: nothing may run script once the body's bytes are borrowed.
    unsigned status = frame->argument(1).toUInt32(global);
    BodyBytes body(global, frame->argument(3));
    JSValue headers = frame->argument(2);
    corked(record, [&] {
        write_head(global, record, status, headers);
        end_request(record, body.view, status);
    });
    return JSValue::encode(JSC::jsBoolean(true));
}

// writeHead(request, status, headers, length): starts a body written in pieces; a length below 0
// means chunked.
JSC_DEFINE_HOST_FUNCTION(requestWriteHead, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(false));
    unsigned status = frame->argument(1).toUInt32(global);
    JSValue headers = frame->argument(2);
    double length = frame->argument(3).isNumber() ? frame->argument(3).asNumber() : -1;
    corked(record, [&] {
        write_head(global, record, status, headers);
        if (length >= 0) {
            record->response.write_header_int({ "content-length", 14 }, uint64_t(length));
            record->response.mark_wrote_content_length();
        }
        if (record->head_request)
            return;
        record->response.flush_headers(false);
    });
    return JSValue::encode(JSC::jsBoolean(true));
}

// What a write tells script: 0 the request is gone, 1 written, 2 written with back-pressure (the
// writable callback follows once the socket drained).
JSC::EncodedJSValue write_result(RequestRecord* record, bool ok)
{
    if (!record->in_use || !record->response)
        return JSValue::encode(JSC::jsNumber(0));
    if (!ok) {
        record->waiting_writable = true;
        return JSValue::encode(JSC::jsNumber(2));
    }
    return JSValue::encode(JSC::jsNumber(1));
}

// write(request, chunk) -> 0 gone, 1 written, 2 written with back-pressure (the writable callback
// follows once the socket drained).
JSC_DEFINE_HOST_FUNCTION(requestWrite, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsNumber(0));
    if (record->head_request)
        return JSValue::encode(JSC::jsNumber(1));
    BodyBytes body(global, frame->argument(1));
    bool ok = true;
    corked(record, [&] { ok = record->response.write(body.view.data(), body.view.size()); });
    return write_result(record, ok);
}

// A part's bytes fit its offset, else the request is closed: the bytes shrank under a body already
// begun (a detached buffer), and the client must not take what came for the whole body.
bool part_fits(RequestRecord* record, const BodyBytes& body, double start)
{
    if (body.ok && start >= 0 && start <= double(body.view.size()))
        return true;
    AnyResponse response = record->response;
    release_request(record);
    response.close();
    return false;
}

// The offset a part reached, or -1 when the request went away meanwhile.
JSC::EncodedJSValue part_result(RequestRecord* record, size_t offset, size_t length)
{
    if (!record->in_use || !record->response)
        return JSValue::encode(JSC::jsNumber(-1));
    if (offset < length)
        record->waiting_writable = true;
    return JSValue::encode(JSC::jsNumber(double(offset)));
}

// writePart(request, bytes, offset) -> the offset reached (bytes.byteLength once all went), or -1
// when the request is gone. Only what the socket takes now is written: script waits for the
// writable callback and goes on from the returned offset, so a large body never piles up in the
// back-pressure buffer (whose draining copies the unsent rest). In a chunked body the bytes are
// one chunk; its size line goes with the first part and its end with the last.
JSC_DEFINE_HOST_FUNCTION(requestWritePart, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsNumber(-1));
    double start = frame->argument(2).isNumber() ? frame->argument(2).asNumber() : 0;
    BodyBytes body(global, frame->argument(1));
    size_t length = body.view.size();
    if (record->head_request)
        return JSValue::encode(JSC::jsNumber(double(length)));
    if (!part_fits(record, body, start))
        return JSValue::encode(JSC::jsNumber(-1));
    size_t offset = size_t(start);
    corked(record, [&] { offset = record->response.write_part(body.view, offset, record->part_open); });
    return part_result(record, offset, length);
}

// writeRawPart(request, bytes, offset) -> as writePart, for a response whose head and framing
// script formats itself (node:http): the bytes go out as they are.
JSC_DEFINE_HOST_FUNCTION(requestWriteRawPart, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsNumber(-1));
    // node:http's servers answer over HTTP/1 only.
    if (!record->response.http1())
        return JSValue::encode(JSC::jsNumber(-1));
    double start = frame->argument(2).isNumber() ? frame->argument(2).asNumber() : 0;
    BodyBytes body(global, frame->argument(1));
    if (!part_fits(record, body, start))
        return JSValue::encode(JSC::jsNumber(-1));
    size_t offset = size_t(start);
    corked(record, [&] {
        AnyResponse response = record->response;
        response.http1()->data()->state |= uWS::HTTP_STATUS_CALLED | uWS::HTTP_WRITE_CALLED | uWS::HTTP_WROTE_CONTENT_LENGTH_HEADER | uWS::HTTP_WROTE_DATE_HEADER;
        offset = response.write_available(body.view, offset);
    });
    return part_result(record, offset, body.view.size());
}

// end(request): ends a body written in pieces.
JSC_DEFINE_HOST_FUNCTION(requestEnd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(false));
    corked(record, [&] {
        bool close = close_wanted(record);
        if (record->head_request)
            record->response.end_without_body(close);
        else
            record->response.end_stream(close);
        release_request(record);
    });
    return JSValue::encode(JSC::jsBoolean(true));
}

// writeRaw(request, chunk) -> 0 gone, 1 written, 2 written with back-pressure (the writable
// callback follows): bytes of a response whose head and framing script formats itself (node:http).
JSC_DEFINE_HOST_FUNCTION(requestWriteRaw, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response.http1())
        return JSValue::encode(JSC::jsNumber(0));
    BodyBytes bytes(global, frame->argument(1));
    bool ok = true;
    corked(record, [&] { ok = record->response.http1()->write_raw(bytes.view.data(), bytes.view.size()); });
    return write_result(record, ok);
}

// writeRawMany(request, chunks) -> as writeRaw, for an array of chunks written in order in one
// crossing: node:http's corked writes (head, chunk framing, body) go out without being joined
// into one string in script first.
JSC_DEFINE_HOST_FUNCTION(requestWriteRawMany, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response.http1())
        return JSValue::encode(JSC::jsNumber(0));
    auto* chunks = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1));
    if (!chunks)
        return JSValue::encode(JSC::jsNumber(0));
    unsigned count = chunks->length();
    bool ok = true;
    corked(record, [&] {
        for (unsigned i = 0; i < count; i++) {
            BodyBytes bytes(global, chunks->getIndex(global, i));
            ok &= record->response.http1()->write_raw(bytes.view.data(), bytes.view.size());
        }
    });
    return write_result(record, ok);
}

// endRaw(request, close, keepAliveSeconds): the raw response is complete; the connection takes its
// next request within keepAliveSeconds, or closes (after what is still buffered) when `close` or
// the request asked for it. With `bodyFollows` a body still coming goes on to the body callback
// (2 tells it does).
JSC_DEFINE_HOST_FUNCTION(requestEndRaw, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response.http1())
        return JSValue::encode(JSC::jsBoolean(false));
    bool close = frame->argument(1).toBoolean(global);
    if (record->paused) {
        record->paused = false;
        record->response.resume();
    }
    bool closing = close || close_wanted(record);
    RequestRecord* next = std::exchange(record->next_in_line, nullptr);
    if (!next && record->response.http1()->data()->peer_ended)
        closing = true;
    if (next && !closing) {
        // The next pipelined request takes the response over; it stays under way, without a limit.
        AnyResponse response = record->response;
        release_request(record);
        attach(response, next);
        response.http1()->data()->pipelined--;
        return JSValue::encode(JSC::jsBoolean(true));
    }
    record->next_in_line = next;
    double keep_alive = frame->argument(2).isNumber() ? frame->argument(2).asNumber() : 10;
    record->response.set_idle_timeout(uint8_t(keep_alive >= 255 ? 255 : keep_alive > 0 ? keep_alive : 0));
    // A body still coming to its reader keeps the record until it ended (or the client left).
    bool body_follows = !closing && frame->argument(3).toBoolean(global) && record->reading && !record->body_done;
    corked(record, [&] {
        record->response.http1()->end_raw(closing, body_follows);
        // The connection closes after this answer: the requests behind it go unanswered.
        abort_waiting(record);
        if (body_follows)
            record->answered = true;
        else
            release_request(record);
    });
    return JSValue::encode(body_follows ? JSC::jsNumber(2) : JSC::jsBoolean(true));
}

// tunnel(request) -> true when the request's connection left HTTP for script (a node:http upgrade
// or CONNECT): its reads go to the body callback (`last` at the peer's end), writes go out as they
// are through writeRaw, and the record lives until the connection closes (the abort callback).
// False for a request that waits behind another one's answer.
JSC_DEFINE_HOST_FUNCTION(requestTunnel, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response.http1() || record->tunnel)
        return JSValue::encode(JSC::jsBoolean(false));
    uWS::HttpResponse* http1 = record->response.http1();
    uWS::HttpResponseData* data = http1->data();
    if (data->userData != record)
        return JSValue::encode(JSC::jsBoolean(false));
    record->tunnel = true;
    record->body_done = true;
    record->reading = true;
    record->body.clear();
    data->tunnel = 1;
    http1->set_raw_owner(record);
    data->onData = nullptr;
    data->reports_reads = 0;
    data->request_started_ms = 0;
    data->state |= uWS::HTTP_STATUS_CALLED | uWS::HTTP_WRITE_CALLED | uWS::HTTP_WROTE_CONTENT_LENGTH_HEADER | uWS::HTTP_WROTE_DATE_HEADER;
    // A tunnel has no idle limit but the one script sets on its socket.
    http1->set_idle_timeout(0);
    return JSValue::encode(JSC::jsBoolean(true));
}

// endTunnel(request): script ended its side of a tunnel (see finish_tunnel_end).
JSC_DEFINE_HOST_FUNCTION(requestEndTunnel, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->tunnel || !record->response.http1())
        return JSValue::encode(JSC::jsBoolean(false));
    record->tunnel_ending = true;
    finish_tunnel_end(record);
    return JSValue::encode(JSC::jsBoolean(true));
}

// close(request): drops the connection (a stream body that failed after its head went out).
JSC_DEFINE_HOST_FUNCTION(requestClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsUndefined());
    AnyResponse response = record->response;
    abort_waiting(record);
    release_request(record);
    // A write the script was already told was done goes out before the connection is dropped.
    if (auto* http1 = response.http1())
        http1->send_corked();
    response.close();
    return JSValue::encode(JSC::jsUndefined());
}

// readBody(request): body chunks go to the body callback from now on, starting with what came so far.
JSC_DEFINE_HOST_FUNCTION(requestReadBody, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record)
        return JSValue::encode(JSC::jsBoolean(false));
    if (!record->reading) {
        record->reading = true;
        std::string buffered = std::move(record->body);
        record->body.clear();
        if (!buffered.empty() || record->body_done)
            deliver_body(record, buffered.data(), buffered.size(), record->body_done);
    }
    if (record->in_use && record->paused && record->response) {
        record->paused = false;
        record->response.resume();
    }
    return JSValue::encode(JSC::jsBoolean(true));
}

// pauseBody(request, paused): back-pressure from the reader of the body.
JSC_DEFINE_HOST_FUNCTION(requestPauseBody, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsUndefined());
    bool pause = frame->argument(1).toBoolean(global);
    if (pause != record->paused && (!record->body_done || record->tunnel)) {
        record->paused = pause;
        if (pause)
            record->response.pause();
        else
            record->response.resume();
    }
    return JSValue::encode(JSC::jsUndefined());
}

// The peer's address as text and its family ("IPv4", "IPv6"), or null when it has none.
const char* remote_address_text(AnyResponse response, char* text, size_t capacity, int& port)
{
    char buffer[64];
    int length = response.remote_address(buffer, sizeof buffer, port);
    if (length == 4 && inet_ntop(AF_INET, buffer, text, socklen_t(capacity)))
        return "IPv4";
    if (length == 16 && inet_ntop(AF_INET6, buffer, text, socklen_t(capacity)))
        return "IPv6";
    return nullptr;
}

// requestIP(request) -> [address, family, port] or null.
JSC_DEFINE_HOST_FUNCTION(requestAddress, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsNull());
    char text[64];
    int port = 0;
    const char* family = remote_address_text(record->response, text, sizeof text, port);
    if (!family)
        return JSValue::encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer values;
    values.append(latin1_string(vm, text));
    values.append(latin1_string(vm, family));
    values.append(JSC::jsNumber(port));
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values));
}

// setTimeout(request, seconds): the idle timeout of this request's connection (0 none).
JSC_DEFINE_HOST_FUNCTION(requestSetTimeout, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(false));
    uint32_t seconds = frame->argument(1).toUInt32(global);
    record->response.set_idle_timeout(uint8_t(seconds > 255 ? 255 : seconds));
    record->custom_timeout = true;
    return JSValue::encode(JSC::jsBoolean(true));
}

// sendFile(request, status, headers, path, offset, size, rangeHeader, rangeAllowed): a file body.
// Answers true when the response is under way or done, or [errno, syscall] before anything was
// written, or "directory".
JSC_DEFINE_HOST_FUNCTION(requestSendFile, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(true));
    JSC::VM& vm = global->vm();
    unsigned status = frame->argument(1).toUInt32(global);
    JSValue headers = frame->argument(2);
    WTF::CString path = frame->argument(3).toWTFString(global).utf8();
    double offset_number = frame->argument(4).isNumber() ? frame->argument(4).asNumber() : 0;
    double size_number = frame->argument(5).isNumber() ? frame->argument(5).asNumber() : -1;
    auto failure = [&](int error, const char* syscall) {
        JSC::MarkedArgumentBuffer values;
        values.append(JSC::jsNumber(error));
        values.append(latin1_string(vm, syscall));
        return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values));
    };
    int fd = ::open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failure(errno, "open");
    struct stat info;
    int result;
    do {
        result = ::fstat(fd, &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        ::close(fd);
        return failure(error, "fstat");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return JSValue::encode(latin1_string(vm, "directory"));
    }
    auto file = std::make_unique<FileTransfer>();
    file->fd = fd;
    file->regular = S_ISREG(info.st_mode);
    uint64_t file_size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    uint64_t offset = offset_number > 0 ? uint64_t(offset_number) : 0;
    uint64_t size = size_number >= 0 ? uint64_t(size_number) : UINT64_MAX;
    uint64_t start = std::min(file_size, offset);
    uint64_t end = std::min(file_size, std::max(start, size == UINT64_MAX ? file_size : offset + size));
    uint64_t length = end - start;
    uint64_t total = 0;
    bool whole = offset == 0 && (size == UINT64_MAX || size == file_size);
    if (file->regular && whole && status == 200 && frame->argument(7).toBoolean(global) && frame->argument(6).isString()) {
        WTF::CString text = frame->argument(6).toWTFString(global).utf8();
        uint64_t first = 0, last = 0;
        int resolved = resolve_range(parse_range({ text.data(), text.length() }), file_size, first, last);
        if (resolved == 2) {
            corked(record, [&] {
                write_head(global, record, 416, headers);
                std::string value = "bytes */" + std::to_string(file_size);
                record->response.write_header({ "content-range", 13 }, { value.data(), value.size() });
                record->response.write_header({ "accept-ranges", 13 }, { "bytes", 5 });
                record->response.end({}, close_wanted(record));
                release_request(record);
            });
            return JSValue::encode(JSC::jsBoolean(true));
        }
        if (resolved == 1) {
            start = first;
            length = last - first + 1;
            total = file_size;
            status = 206;
        }
    }
    bool bodyless = record->head_request || (file->regular && length == 0);
    file->offset = start;
    file->remaining = length;
    file->use_sendfile = !record->ssl && file->regular && length >= sendfile_threshold;
    corked(record, [&] {
        write_head(global, record, status, headers);
        if (file->regular) {
            record->response.write_header_int({ "content-length", 14 }, length);
            record->response.mark_wrote_content_length();
        }
        if (total) {
            std::string value = "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(total);
            record->response.write_header({ "content-range", 13 }, { value.data(), value.size() });
            record->response.write_header({ "accept-ranges", 13 }, { "bytes", 5 });
        }
        if (bodyless) {
            record->response.end_without_body(close_wanted(record));
            release_request(record);
            return;
        }
        if (file->use_sendfile) {
            record->response.flush_headers(true);
            return;
        }
        // The head stays in the cork so that it goes out with the first bytes of the body.
        record->response.flush_headers(false);
        record->file = std::move(file);
        pump_file(record);
    });
    if (bodyless || !record->in_use || !file)
        return JSValue::encode(JSC::jsBoolean(true));
    record->file = std::move(file);
    pump_file(record);
    return JSValue::encode(JSC::jsBoolean(true));
}

// sendBlob(request, status, headers, blob) -> true when the answer went to the native side: an
// in-memory Blob's bytes leave from its store, which every answer sending that Blob shares (a
// store never changes). False for a file or an empty Blob, which the script answers otherwise.
JSC_DEFINE_HOST_FUNCTION(requestSendBlob, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    web::Blob* blob = web::blob_of(JSValue::encode(frame->argument(3)));
    if (!blob || !blob->store || blob->store->is_file() || blob->size == 0 || blob->offset + blob->size > blob->store->bytes.size())
        return JSValue::encode(JSC::jsBoolean(false));
    RequestRecord* record = request_of(frame->argument(0));
    if (!record || !record->response)
        return JSValue::encode(JSC::jsBoolean(true));
    unsigned status = frame->argument(1).toUInt32(global);
    JSValue headers = frame->argument(2);
    RefPtr<web::BlobStore> store = blob->store;
    size_t offset = blob->offset;
    size_t size = blob->size;
    corked(record, [&] {
        write_head(global, record, status, headers);
        if (record->head_request || bodiless_status(status)) {
            if (!bodiless_status(status))
                record->response.write_header_int({ "content-length", 14 }, size);
            record->response.end_without_body(close_wanted(record));
            release_request(record);
            return;
        }
        send_stored_body(record, WTFMove(store), offset, size);
    });
    return JSValue::encode(JSC::jsBoolean(true));
}

// upgrade(server, request, data, headers) -> true when the WebSocket side took the request.
JSC_DEFINE_HOST_FUNCTION(requestUpgrade, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    RequestRecord* record = request_of(frame->argument(1));
    if (!server || !record || !record->response || record->server != server || !websocket_hooks.upgrade || record->websocket_key.empty())
        return JSValue::encode(JSC::jsBoolean(false));
    bool done = websocket_hooks.upgrade(global, *server, *record, frame->argument(2), frame->argument(3));
    if (done && record->in_use) {
        record->upgraded = true;
        record->response = nullptr;
        release_request(record);
    }
    return JSValue::encode(JSC::jsBoolean(done));
}

JSC_DEFINE_HOST_FUNCTION(serverConfigureWebSocket, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !websocket_hooks.configure)
        return JSValue::encode(JSC::jsBoolean(false));
    return JSValue::encode(JSC::jsBoolean(websocket_hooks.configure(global, *server, frame->argument(1))));
}

JSC_DEFINE_HOST_FUNCTION(serverPublish, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !websocket_hooks.publish)
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(websocket_hooks.publish(global, *server, frame->argument(1), frame->argument(2), frame->argument(3)));
}

JSC_DEFINE_HOST_FUNCTION(serverSubscriberCount, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    ServerRecord* server = server_of(frame->argument(0));
    if (!server || !websocket_hooks.subscriber_count)
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(websocket_hooks.subscriber_count(global, *server, frame->argument(1)));
}

// fileOf(blob) -> [path, offset, size or -1] for a file-backed Blob, else null.
JSC_DEFINE_HOST_FUNCTION(blobFile, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    web::Blob* blob = web::blob_of(JSValue::encode(frame->argument(0)));
    if (!blob || !blob->store || !blob->store->is_path())
        return JSValue::encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer values;
    values.append(utf8_string(vm, blob->store->path));
    values.append(JSC::jsNumber(double(blob->offset)));
    values.append(JSC::jsNumber(blob->size >= web::Blob::to_end ? -1.0 : double(blob->size)));
    return JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values));
}

// untypedBlobType(blob) -> the type an answer gives a Blob that has none: an image type its
// in-memory bytes announce, else text when they are all ASCII, else application/octet-stream.
// fileModified(path): the file's modification time now, in milliseconds, or -1 when it cannot be
// read; a file route's Last-Modified follows the file, not the time its route was made.
JSC_DEFINE_HOST_FUNCTION(fileModified, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    WTF::CString path = frame->argument(0).toWTFString(global).utf8();
    struct stat info;
    int result;
    do {
        result = ::stat(path.data(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec / 1000000)));
}

JSC_DEFINE_HOST_FUNCTION(blobUntypedType, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    web::Blob* blob = web::blob_of(JSValue::encode(frame->argument(0)));
    std::string_view type = mime::other_type.value;
    if (blob && blob->store && !blob->store->is_file()) {
        const std::vector<uint8_t>& bytes = blob->store->bytes;
        size_t offset = std::min(blob->offset, bytes.size());
        std::span<const uint8_t> window(bytes.data() + offset, std::min(blob->size, bytes.size() - offset));
        if (auto sniffed = mime::sniff(window))
            type = sniffed->value;
        else if (WTF::charactersAreAllASCII(window))
            type = mime::text_type.value;
    }
    return JSValue::encode(latin1_string(global->vm(), type));
}

JSC::JSCell* create_binding(Host::GlobalObject* global, JSC::VM& vm)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](const char* name, JSC::NativeFunction function, unsigned length) {
        object->putDirect(vm, name_of(vm, name),
                          JSC::JSFunction::create(vm, global, length, WTF::String::fromLatin1(name), function, JSC::ImplementationVisibility::Public));
    };
    put("create", serverCreate, 9);
    put("tlsConfigured", serverTLSConfigured, 1);
    put("listen", serverListen, 8);
    put("adoptConnection", serverAdoptConnection, 2);
    put("releaseListener", serverReleaseListener, 2);
    put("listenerDescriptor", serverListenerDescriptor, 1);
    put("addServerName", serverAddServerName, 3);
    put("route", serverRoute, 4);
    put("staticRoute", serverStaticRoute, 6);
    put("clearRoutes", serverClearRoutes, 1);
    put("stop", serverStop, 2);
    put("setRef", serverSetRef, 2);
    put("setNodeRules", serverSetNodeRules, 4);
    put("setHalfOpen", serverSetHalfOpen, 2);
    put("setSocketOptions", serverSetSocketOptions, 5);
    put("closeIdleConnections", serverCloseIdle, 1);
    put("closeConnection", serverCloseConnection, 2);
    put("writeConnection", serverWriteConnection, 3);
    put("endConnection", serverEndConnection, 4);
    put("connectionDescriptor", serverConnectionDescriptor, 2);
    put("expiredConnections", serverExpiredConnections, 3);
    put("connectionReads", serverConnectionReads, 3);
    put("pauseConnection", serverPauseConnection, 3);
    put("pending", serverPending, 2);
    put("inspectorId", serverInspectorId, 1);
    put("hotServers", serverHotServers, 0);
    put("reportRoutes", serverReportRoutes, 2);
    put("respond", requestRespond, 4);
    put("writeHead", requestWriteHead, 4);
    put("write", requestWrite, 2);
    put("writePart", requestWritePart, 3);
    put("end", requestEnd, 1);
    put("close", requestClose, 1);
    put("tunnel", requestTunnel, 1);
    put("endTunnel", requestEndTunnel, 1);
    put("writeRaw", requestWriteRaw, 2);
    put("writeRawMany", requestWriteRawMany, 2);
    put("writeRawPart", requestWriteRawPart, 3);
    put("endRaw", requestEndRaw, 4);
    put("readBody", requestReadBody, 1);
    put("pauseBody", requestPauseBody, 2);
    put("address", requestAddress, 1);
    put("setTimeout", requestSetTimeout, 2);
    put("upgrade", requestUpgrade, 4);
    put("sendFile", requestSendFile, 8);
    put("sendBlob", requestSendBlob, 4);
    put("fileOf", blobFile, 1);
    put("fileModified", fileModified, 1);
    put("untypedBlobType", blobUntypedType, 1);
    put("configureWebSocket", serverConfigureWebSocket, 2);
    put("publish", serverPublish, 4);
    put("subscriberCount", serverSubscriberCount, 2);
    object->putDirect(vm, name_of(vm, "fetchRoute"), JSC::jsNumber(fetch_route));
    object->putDirect(vm, name_of(vm, "nodeRoute"), JSC::jsNumber(node_route));
    return object;
}

}  // namespace

void serve_request(AnyResponse response, uWS::HttpRequest* request, RouteEntry* route) { on_request(response, request, route); }

void request_body(RequestRecord* record, const char* data, size_t length, bool last) { on_data(nullptr, data, length, last, record); }

void request_writable(RequestRecord* record) { on_writable(nullptr, 0, record); }

void request_aborted(RequestRecord* record) { on_aborted(nullptr, record); }

FileTransfer::~FileTransfer()
{
    if (fd > 2)
        ::close(fd);
}

void set_websocket_hooks(const WebSocketHooks& hooks) { websocket_hooks = hooks; }

void register_script_server() { Host::register_lazy_value(binding_slot, create_binding); }

}  // namespace kiv::http_server
