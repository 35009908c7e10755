#pragma once
// The records of the HTTP client core shared by its files: http_client.cpp (connections, the pool,
// request writing, TLS and proxies, HTTP/2 and the socket callbacks), client_response.cpp
// (response heads and bodies, redirects and completions handed to the listener) and
// response_head.cpp (the status line and header fields). Everything runs on the thread of the
// loop. Internal to proto/client.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "io/tls/tls_wrapper.h"
#include "proto/client/alt_svc.h"
#include "proto/client/http2_client_session.h"
#include "proto/client/http_client.h"
#include "proto/h2/body_decoder.h"
#include "proto/http1/response_reader.h"

namespace kiv::quic {
class Context;
}

namespace kiv::http_client {

constexpr size_t max_head_size = 256 * 1024;
constexpr size_t max_header_count = 256;
constexpr unsigned idle_timeout_seconds = 300;
constexpr size_t drain_threshold = 256 * 1024;

struct Request;
// An HTTP/3 connection to one origin and the requests on it (http3_requests.cpp).
struct Http3Link;

struct Connection {
    us_socket_t* socket = nullptr;
    us_connecting_socket_t* connecting = nullptr;
    Request* request = nullptr;
    std::string pool_key;
    std::string output;        // bytes the socket did not take yet
    size_t output_offset = 0;
    bool is_tls = false;
    bool opened = false;
    bool closed = false;
    bool idle = false;
    bool tunnel_pending = false;  // a CONNECT reply is awaited
    bool tunnel_open = false;     // the proxy answered CONNECT: the target is at the other end
    // TLS to the target inside a TLS connection to the proxy; null otherwise.
    net::TLSWrapper* inner = nullptr;
    // The HTTP/2 session when ALPN chose h2. Its requests share it: those with a stream on it,
    // and those waiting for it to start or for a stream under the server's limit. `request` is
    // the one that opened the connection until the session starts.
    std::unique_ptr<Http2ClientSession> h2;
    std::vector<Request*> h2_requests;
    std::vector<Request*> h2_waiting;
    // Callbacks running on the connection: a close meanwhile defers the delete to their end.
    uint32_t in_use = 0;
    bool delete_pending = false;
};

enum class ResponseStage : uint8_t { head, body_length, body_chunked, body_until_close, done };

// A request in flight: what the caller gave, and the exchange's state.
struct Request : RequestSpec {
    uint32_t id = 0;
    uint32_t refs = 1;
    std::unique_ptr<RequestListener> listener;

    bool streamed_body = false;
    bool chunked_body = false;
    bool upload_ended = false;
    bool upload_started = false;   // the head went out; streamed bytes may follow
    std::string upload_pending;    // streamed bytes written before the head went out
    bool drain_wanted = false;
    std::string host_override;     // a Host header the caller gave
    SSL_CTX* tls_context = nullptr;

    // State.
    Connection* connection = nullptr;
    uint32_t h2_stream = 0;  // the request's stream on an HTTP/2 session
    Http3Link* h3 = nullptr; // the HTTP/3 connection the request is on
    // --experimental-http3-fetch: the request may go over HTTP/3 where its origin announced it
    // (`alt_svc_allowed`), and does (`via_alt_svc`, to `h3_port` on UDP).
    bool alt_svc_allowed = false;
    bool via_alt_svc = false;
    uint16_t h3_port = 0;
    bool reused_connection = false;
    bool retried = false;
    bool redirected = false;
    bool finished = false;
    bool head_delivered = false;
    bool holding = false;
    bool paused = false;
    bool redirect_pending = false;
    bool any_response_bytes = false;
    bool waiting_for_identity = false;  // the listener checks the server's certificate first
    std::string redirect_location;

    // Response.
    ResponseStage stage = ResponseStage::head;
    std::string head_buffer;
    int status = 0;
    std::string status_text;
    std::vector<std::pair<std::string, std::string>> response_headers;
    int64_t content_length = -1;
    uint64_t body_received = 0;
    bool keep_alive = true;
    http1::ChunkedBody chunked;
    Decoder decoder;
    std::string body_out;      // decoded bytes not handed to the listener yet
};

struct ThreadState {
    us_loop_t* loop = nullptr;     // set by use_loop, or the thread's socket loop on first use
    us_socket_group_t group {};
    bool group_ready = false;
    uint32_t next_id = 1;
    std::unordered_map<uint32_t, Request*> requests;
    // Idle connections by origin, the most recently used last (taken first: it is the least likely
    // to have been closed by the server's idle timeout).
    std::unordered_map<std::string, std::vector<Connection*>> idle;
    size_t idle_count = 0;
    std::unordered_map<std::string, SSL_CTX*> contexts;
    // The HTTP/2 connection each HTTP/2 pool key shares (connecting, busy or idle).
    std::unordered_map<std::string, Connection*> h2_sessions;
    // HTTP/3: the connection each origin (and TLS set-up) shares, and the QUIC client context of
    // each TLS set-up.
    std::unordered_map<std::string, Http3Link*> h3_links;
    std::unordered_map<std::string, quic::Context*> quic_contexts;
    // The HTTP/3 alternatives https origins announced (--experimental-http3-fetch).
    AltSvcTable alt_svc;
};

// Bare LF line ends and white space after a chunk size, which servers send and the client always
// took.
constexpr uint16_t response_lenience = http1::LENIENT_OPTIONAL_CR_BEFORE_LF | http1::LENIENT_SPACES_AFTER_CHUNK_SIZE;

struct ParsedHead {
    size_t length = 0;  // 0: incomplete
    bool malformed = false;
    int status = 0;
    bool http10 = false;
    std::string status_text;
};

ThreadState& state();

// http_client.cpp
char lower(char c);
bool equals_lower(std::string_view text, std::string_view lower_text);
std::string_view trim(std::string_view text);
bool has_token(std::string_view value, std::string_view token);
void set_hold(Request* request, bool want);
void release(Request* request);
void finish(Request* request);
void fail(Request* request, std::string_view name);
void close_connection(Connection* connection, bool abortive);
void send(Connection* connection, std::string_view bytes);
void arm_timeout(Request* request);
void append_chunk(std::string& out, const uint8_t* bytes, size_t length);
void print_head(std::string_view head, const char* marker);
bool start_http2(Connection* connection, Request* request, SSL* ssl);
// The request as HTTP/2 and HTTP/3 fields: pseudo-headers, then its headers in lower case
// without those the framing stands for, and the defaults it lacks.
HeaderPairs request_fields(Request* request);
std::string server_name_of(const Request* request);
// A stream's final response head and body bytes (HTTP/2 and HTTP/3), whose body ends with the
// stream; false when the request failed on them.
bool take_stream_head(Request* request, int status, HeaderPairs& headers, bool end_stream);
bool take_stream_body(Request* request, const uint8_t* bytes, size_t length, bool end_stream);

// http3_requests.cpp: the request goes out over HTTP/3 (it fails when it cannot); taking it off
// its HTTP/3 connection cancels its stream.
void start_http3(Request* request);
void detach_http3(Request* request);
void set_paused_http3(Request* request, bool paused);
// A streamed body's bytes on its HTTP/3 stream: as write_body answers (-1 when the stream takes no
// more), and its end.
int64_t write_body_http3(Request* request, std::string_view bytes);
void end_body_http3(Request* request);
// Takes the request off its connection: a stream of a shared HTTP/2 session is cancelled and the
// session lives on; any other connection is closed. `failure` names what went wrong with the
// connection, for the HTTP/2 requests that waited on it (empty: the request itself gave up).
void detach_from_connection(Request* request, std::string_view failure = {});
void start_sending(Request* request);
void start(Request* request);
void release_connection(Request* request, bool reusable);
void follow_redirect(Request* request);

// response_head.cpp: the status line and fields of a response head (at most max_header_count
// fields) once `text` holds all of it.
ParsedHead parse_response_head(std::string_view text, HeaderList& headers);

// client_response.cpp
bool take_body(Request* request, const uint8_t* bytes, size_t length);
// Adds received bytes to the head buffer; true once the head is whole (false when it is not yet,
// or when the request failed on it).
bool gather_head(Request* request, const uint8_t* bytes, size_t length, ParsedHead& parsed);
bool apply_head(Request* request);
void after_response_bytes(Request* request);
void on_response_bytes(Request* request, const uint8_t* bytes, size_t length);
void connection_lost(Request* request);

}  // namespace kiv::http_client
