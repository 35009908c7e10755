#pragma once
// The HTTP/1.1 server core: the response record of every connection, the response writer, the
// HTTP context (the socket group with its router and hooks) and the App that listens.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proto/http1/request_parser.h"
#include "proto/server/http_router.h"
#include "proto/server/loop_data.h"
#include "io/tls/tls.h"
#include "io/socket/usockets.h"

namespace uWS {

// The server core's socket kinds, served by their groups' tables; registered on first use.
struct ServerSocketKinds {
    uint8_t http = 0;
    uint8_t https = 0;
    uint8_t websocket = 0;
    uint8_t secure_websocket = 0;
};
const ServerSocketKinds& server_socket_kinds();

// Response state bits.
enum : uint8_t {
    HTTP_STATUS_CALLED = 0x01,
    HTTP_WRITE_CALLED = 0x02,
    HTTP_END_CALLED = 0x04,
    HTTP_RESPONSE_PENDING = 0x08,
    HTTP_CONNECTION_CLOSE = 0x10,
    HTTP_WROTE_CONTENT_LENGTH_HEADER = 0x20,
    HTTP_WROTE_DATE_HEADER = 0x40,
    HTTP_WROTE_TRANSFER_ENCODING_HEADER = 0x80,
};

struct HttpResponse;

// What the parser refused: its error code, the read it failed in, and the bytes of the same head
// read before (a head split across reads). `in_body`: the read began inside a request's body, so
// the head the error belongs to may lie before `before`.
struct ClientError {
    uint8_t code = 0;
    std::string_view chunk;
    std::string_view before;
    bool in_body = false;
    // A response of the connection ended during this read (node's is still in flight then).
    bool answered_in_read = false;
};

// Keeps the thread's event loop running while a pipelined request waits, unparsed, for the answer
// before it (HttpParser::held): the server may have stopped listening meanwhile.
struct PipelineHold {
    kiv::SocketLoop* loop = nullptr;
    void take(kiv::SocketLoop* on);
    void release();
    PipelineHold() = default;
    PipelineHold(const PipelineHold&) = delete;
    PipelineHold& operator=(const PipelineHold&) = delete;
    ~PipelineHold() { release(); }
};

struct HttpResponseData {
    BackPressure backpressure;
    uint8_t completed = 0;
    uint8_t authorized = 0;
    HttpParser parser;
    PipelineHold pipeline_hold;
    void* userData = nullptr;
    void* rawOwner = nullptr;
    bool (*onWritable)(HttpResponse*, uint64_t offset, void* user) = nullptr;
    void (*onAborted)(HttpResponse*, void* user) = nullptr;
    void (*onData)(HttpResponse*, const char* data, size_t length, bool last, void* user) = nullptr;
    void (*onTimeout)(HttpResponse*, void* user) = nullptr;
    uint64_t offset = 0;
    uint32_t received = 0;
    uint8_t state = 0;
    uint8_t idleTimeout = 10;
    uint8_t ancient = 0;
    uint8_t tunnel = 0;
    // The number a node:http server knows this connection by (one socket object for all its
    // requests), given with its first request; 0 until then.
    uint32_t connection_number = 0;
    // Requests routed behind the one being answered (App::set_pipelined); their owner lowers it
    // as each takes the response over.
    uint8_t pipelined = 0;
    // The client ended its side with answers due (App::set_half_open): the last one closes.
    uint8_t peer_ended = 0;
    // A response on this connection has completed (node:http's idle connections are those).
    uint8_t answered = 0;
    // Every byte read, and whether each read goes to the owner's onRawRead too (node:http's
    // socket 'data' listeners and bytesRead).
    uint64_t bytes_read = 0;
    uint8_t reports_reads = 0;
    // When the request being read began, or the connection opened (steady clock, ms; 0 between
    // requests): node:http's headersTimeout and requestTimeout are counted from there.
    uint64_t request_started_ms = 0;
    // Why the connection is closing (the socket layer's code: an errno such as ECONNRESET, 0 for
    // an orderly close), for the close handlers.
    int32_t close_code = 0;
};

// A connection seen as the response in progress: the socket itself.
struct HttpResponse {
    us_socket_t* socket() { return reinterpret_cast<us_socket_t*>(this); }
    HttpResponseData* data() { return static_cast<HttpResponseData*>(us_socket_ext(socket())); }
    static HttpResponse* of(us_socket_t* socket) { return reinterpret_cast<HttpResponse*>(socket); }

    HttpResponse* writeStatus(std::string_view status);
    HttpResponse* writeHeader(std::string_view name, std::string_view value);
    HttpResponse* writeHeaderInt(std::string_view name, uint64_t value);
    // The status line and header lines (each ending in CRLF) as the caller put them together.
    HttpResponse* writeRenderedHead(std::string_view head);
    bool write(const char* data, uint64_t length, uint64_t* written = nullptr);
    bool internalEnd(const char* data, uint64_t length, uint64_t total_size, bool optional, bool write_content_length,
                     bool close_connection, bool keep_corked);
    void end(std::string_view body = {}, bool close_connection = false)
    {
        internalEnd(body.data(), body.size(), body.size(), false, !(data()->state & HTTP_WROTE_CONTENT_LENGTH_HEADER), close_connection, false);
    }
    bool tryEnd(std::string_view body, uint64_t total_size, bool close_connection = false)
    {
        return internalEnd(body.data(), body.size(), total_size, true, true, close_connection, false);
    }
    void endStream(bool close_connection = false);
    // Ends a response whose head says its length (or that has none): no body bytes follow.
    void end_without_body(bool close_connection = false)
    {
        data()->state |= HTTP_WROTE_CONTENT_LENGTH_HEADER;
        internalEnd(nullptr, 0, 0, false, false, close_connection, false);
    }
    void flushHeaders(bool uncork);
    HttpResponse* cork(const std::function<void()>& handler);
    uint8_t getState() { return data()->state; }
    // Whether the connection closes after this response (the request or the server asked so).
    bool closes_connection() { return (data()->state & HTTP_CONNECTION_CLOSE) != 0; }
    void mark_wrote_content_length() { data()->state |= HTTP_WROTE_CONTENT_LENGTH_HEADER; }
    uint64_t write_offset() { return data()->offset; }

    // The owner's handlers, each called with `user` (one user pointer for all of them).
    void set_user_data(void* user) { data()->userData = user; }
    void on_writable(bool (*handler)(HttpResponse*, uint64_t offset, void* user), void* user)
    {
        data()->onWritable = handler;
        data()->userData = user;
    }
    void on_aborted(void (*handler)(HttpResponse*, void* user), void* user)
    {
        data()->onAborted = handler;
        data()->userData = user;
    }
    void on_data(void (*handler)(HttpResponse*, const char* bytes, size_t length, bool last, void* user), void* user)
    {
        data()->onData = handler;
        data()->userData = user;
    }
    void on_timeout(void (*handler)(HttpResponse*, void* user), void* user)
    {
        data()->onTimeout = handler;
        data()->userData = user;
    }
    void set_idle_timeout(uint8_t seconds)
    {
        data()->idleTimeout = seconds;
        rearm_timeout();
    }
    // The owner of the connection's socket-level hooks (tunnels, upgrades).
    void set_raw_owner(void* raw_owner) { data()->rawOwner = raw_owner; }
    bool is_tunnel() { return data()->tunnel != 0; }
    void pause() { us_socket_pause(socket()); }
    void resume() { us_socket_resume(socket()); }
    void close() { AsyncSocket::close(socket()); }
    // Sends what this turn of the loop left corked (back-pressure stays as it is).
    void send_corked()
    {
        if (AsyncSocket::cork_slot(socket()) >= 0)
            AsyncSocket::uncork(socket());
    }
    // A response whose head and body framing the caller writes itself: bytes go out as they are
    // (false when some wait in the back-pressure buffer), and the end only completes the response.
    // With `body_follows` the request's body still goes to its reader (and its end to the abort
    // handler) after the answer, as a node:http server reads a body its handler left unread.
    bool write_raw(const char* bytes, size_t length);
    void end_raw(bool close_connection, bool body_follows = false);
    bool isTls() { return socket()->ssl != nullptr || socket()->kind == server_socket_kinds().https; }

    void rearm_timeout();
    void write_default_status();
    void end_head(bool chunked_allowed);
    void mark_complete();
    void close_after_response();
    // Writes raw bytes through the cork (the server core's internal writes).
    AsyncSocket::WriteResult raw_write(const char* bytes, size_t length, bool optional = false);
};

class HttpContext;

// Adds `handler` for `method` ("*": every method, or the "*" node itself with strict methods) and
// `pattern` to `router`, replacing the route of that method, pattern and priority; a null handler
// removes it. The handler gets the router's first user pointer and the request, its parameters set;
// it declines by setting the request's yield flag. Every transport routes through this.
using RequestRouteHandler = std::function<void(void* user, HttpRequest*)>;
void add_request_route(HttpRouter* router, bool strict_methods, std::string_view method, std::string_view pattern,
                       RequestRouteHandler handler, bool upgrade = false);

struct HttpContextData {
    us_socket_group_t group;
    std::vector<std::function<void(us_socket_t*, int)>> filters;
    std::function<void(std::string_view)> missing_server_name;
    HttpRouter* current_router = nullptr;
    HttpRouter default_router;
    us_socket_t* upgradedWebSocket = nullptr;
    void (*onSocketClosed)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
    void (*onSocketDrain)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
    void (*onSocketData)(void* raw_owner, int ssl, us_socket_t*, const char*, size_t, bool) = nullptr;
    void (*onSocketUpgraded)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
    // A read of a connection with reports_reads, as it came, once it is parsed (node's parser
    // hears a read before the socket's other 'data' listeners).
    void (*onRawRead)(void* owner, uint32_t connection_number, const char* data, size_t length) = nullptr;
    void* raw_read_owner = nullptr;
    // A client of a node:http connection ended its side with an answer due, the server keeping no
    // half-open connection: the owner (raw_read_owner) tells which answers still go out (those it
    // had made already, as node reads that end after them) and ends the connection after them.
    void (*onPeerEnd)(void* owner, uint32_t connection_number) = nullptr;
    // A request the parser refused; true when the owner answers and closes the connection itself
    // (the core then only stops reading it).
    std::function<bool(us_socket_t*, const ClientError&)> onClientError;
    // Set by the WebSocket layer: whether an upgraded socket is already closing.
    bool (*websocket_is_closing)(us_socket_t*) = nullptr;
    uint64_t maxHeaderSize = 0;
    // node:http's limit of a head as node counts it (HttpParser::counted_limit); 0: the core's rules.
    uint64_t node_head_limit = 0;
    // node's lenient parser (llhttp's lenient switches, HttpParser::lenient) for every connection.
    uint16_t node_lenient = 0;
    uint8_t flags = 0x08;
    bool ssl = false;
    SocketKindCallbacks callbacks;
};

enum : uint8_t {
    HTTP_CONTEXT_PARSING = 0x01,
    HTTP_CONTEXT_REJECT_UNAUTHORIZED = 0x02,
    HTTP_CONTEXT_MANUAL_CONTINUE = 0x04,
    HTTP_CONTEXT_REQUIRE_HOST = 0x08,
    HTTP_CONTEXT_PIPELINED = 0x10,
    HTTP_CONTEXT_STRICT_METHODS = 0x20,
    HTTP_CONTEXT_HALF_OPEN = 0x40,
};

// The steady clock in milliseconds (what request_started_ms counts in).
uint64_t steady_milliseconds();

// Requests without a body that a server with in-order answers (App::set_pipelined) takes while
// the answer before them is under way; past these the connection waits unread as usual.
inline constexpr uint8_t http_pipelined_limit = 16;

class HttpContext {
public:
    static HttpContext* create(us_loop_t* loop, bool ssl, bool request_cert, bool reject_unauthorized);
    void destroy();
    HttpContextData* data() { return &context_data; }
    us_socket_group_t* group() { return &context_data.group; }
    using RouteHandler = std::function<void(HttpResponse*, HttpRequest*)>;
    void onHttp(std::string_view method, std::string_view pattern, RouteHandler handler, bool upgrade = false);

private:
    HttpContextData context_data;
};

struct WebSocketContextBase;
struct TopicTree;

class App {
public:
    static App* create(bool ssl, const us_ssl_context_options& options);
    ~App();
    bool ok() const { return http_context != nullptr; }
    bool ssl() const { return is_ssl; }
    bool addServerName(std::string_view pattern, const us_ssl_context_options& options);
    void listen(const char* host, int port, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler);
    void listenUnix(const char* path, size_t length, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler);
    // Listens on a descriptor that listens already (another process's listener, handed over).
    void listenFd(int fd, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler);
    // Serves a connection another process accepted, as if this App's listener had (plain HTTP
    // only); false, the descriptor left open, when it is no connected stream socket.
    bool adopt(int fd);
    void clearRoutes();
    HttpContext* httpContext() { return http_context; }
    // Routes `method` requests matching `pattern` to `handler` (nothing when the App serves no HTTP).
    void route(std::string_view method, std::string_view pattern, HttpContext::RouteHandler handler);
    // Requests without a Host header get 400 (`require_host`); unknown methods get 501 (`strict_methods`).
    void set_request_rules(bool require_host, bool strict_methods);
    // The handler answers `Expect: 100-continue` itself instead of the core.
    void set_manual_continue(bool manual);
    // The handler answers a connection's requests in order itself (node:http): a pipelined request
    // without a body is routed while the answer before it is under way, the response's handlers
    // staying those of the first (HttpResponseData::pipelined counts the others).
    void set_pipelined(bool pipelined);
    // With set_pipelined: a client that ends its side still gets the answers due (node:http's
    // httpAllowHalfOpen); without, its end closes the connection at once.
    void set_half_open(bool half_open);
    void set_max_header_size(uint64_t size) { http_context->data()->maxHeaderSize = size; }
    // node:http's head rules for the connections opened from now on: every line within `limit`
    // bytes counted as node counts them (0: the core's own rules).
    void set_node_head_limit(uint64_t limit) { http_context->data()->node_head_limit = limit; }
    void set_node_lenient(uint16_t lenient) { http_context->data()->node_lenient = lenient; }
    using ClientErrorHandler = std::function<bool(us_socket_t*, const ClientError&)>;
    void on_client_error(ClientErrorHandler handler) { http_context->data()->onClientError = std::move(handler); }
    // The hooks of connections that left HTTP (tunnels, upgrades), called with their raw owner.
    struct SocketHooks {
        void (*closed)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
        void (*drain)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
        void (*data)(void* raw_owner, int ssl, us_socket_t*, const char* bytes, size_t length, bool last) = nullptr;
        void (*upgraded)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
    };
    void set_socket_hooks(const SocketHooks& hooks);
    // Closes every connection and the listening sockets of the App's HTTP context.
    void close();
    // How many sockets of the App are subscribed to the topic.
    unsigned subscriber_count(std::string_view topic);

    HttpContext* http_context = nullptr;
    SSL_CTX* ssl_context = nullptr;
    struct ServerName {
        std::string pattern;
        SSL_CTX* context;
        std::unique_ptr<HttpRouter> router;
    };
    std::vector<ServerName> server_names;
    std::vector<std::function<void()>> websocket_context_deleters;
    std::vector<WebSocketContextBase*> websocket_contexts;
    TopicTree* topic_tree = nullptr;
    bool is_ssl = false;
    std::vector<us_listen_socket_t*> listen_sockets;
};

}  // namespace uWS
