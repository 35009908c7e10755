#pragma once
// The records of the fetch client shared by its three files: fetch_client.cpp (connections, the
// pool, request writing, TLS and proxies, HTTP/2 and the socket callbacks), fetch_response.cpp
// (response heads and bodies, redirects' and completions' hand-off to script) and
// fetch_binding.cpp (the host functions script calls). Everything runs on the script thread that
// made the request. Engine-facing; internal to src/http.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/URL.h>

#include "proto/h2/body_decoder.h"
#include "http/http2_client_session.h"
#include "io/tls/tls.h"
#include "io/tls/tls_wrapper.h"
#include "io/socket/usockets.h"

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::http_client {

using JSC::JSValue;

// Events handed to a request's script callback (first argument).
enum Event : int32_t { event_head = 1, event_data = 2, event_end = 3, event_error = 4, event_drain = 5, event_certificate = 6 };

// Bits of the request flags the script passes.
enum : uint32_t {
    flag_redirect_manual = 1,
    flag_redirect_error = 2,
    flag_no_decompress = 4,
    flag_no_timeout = 8,
    flag_no_keepalive = 16,
    flag_reject_unauthorized = 32,
    flag_streamed_body = 64,
    flag_chunked_body = 128,
    flag_verbose_headers = 256,
    flag_verbose_curl = 512,
    flag_check_identity = 1024,
    flag_preconnect = 2048,
    flag_http2 = 4096,
};

constexpr size_t max_head_size = 256 * 1024;
constexpr size_t max_header_count = 256;
constexpr unsigned idle_timeout_seconds = 300;
constexpr size_t drain_threshold = 256 * 1024;

struct Target {
    bool tls = false;
    std::string host;      // without brackets
    std::string host_header;  // as the Host header and CONNECT write it
    uint16_t port = 80;
    std::string path;      // path and query, as sent
    std::string href;
    std::string origin;    // scheme, host and port
    std::string username;
    std::string password;
};

struct TlsSettings {
    std::vector<std::string> ca;
    std::vector<std::string> cert;
    std::vector<std::string> key;
    std::string passphrase;
    std::string ciphers;
    std::string server_name;

    std::string cache_key() const
    {
        std::string out;
        for (auto* list : { &ca, &cert, &key }) {
            out += std::to_string(list->size()) + ":";
            for (auto& text : *list)
                out += std::to_string(text.size()) + ":" + text;
        }
        out += std::to_string(ciphers.size()) + ":" + ciphers;
        return out;
    }
};

struct Request;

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
enum class ChunkStage : uint8_t { size, extension, size_line_end, data, data_cr, data_lf, trailer_line, trailer_line_lf, done };

struct Request {
    Host::GlobalObject* global = nullptr;
    uint32_t id = 0;
    uint32_t refs = 1;
    JSC::Strong<JSC::Unknown> callback;

    // What to send.
    std::string method;
    WTF::URL url;
    Target target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool streamed_body = false;
    bool chunked_body = false;
    bool upload_ended = false;
    bool upload_started = false;   // the head went out; streamed bytes may follow
    std::string upload_pending;    // streamed bytes written before the head went out
    bool drain_wanted = false;
    std::string user_agent;
    std::string host_override;     // a Host header the script gave

    // Options.
    uint32_t flags = 0;
    int redirects_left = 127;
    bool has_proxy = false;
    Target proxy;
    std::vector<std::pair<std::string, std::string>> proxy_headers;
    std::string unix_path;
    std::shared_ptr<TlsSettings> tls;
    SSL_CTX* tls_context = nullptr;

    // State.
    Connection* connection = nullptr;
    uint32_t h2_stream = 0;  // the request's stream on an HTTP/2 session
    bool reused_connection = false;
    bool retried = false;
    bool redirected = false;
    bool finished = false;
    bool head_delivered = false;
    bool holding = false;
    bool paused = false;
    bool redirect_pending = false;
    bool any_response_bytes = false;
    bool waiting_for_identity = false;  // script checks the server's certificate first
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
    ChunkStage chunk_stage = ChunkStage::size;
    uint64_t chunk_left = 0;
    Decoder decoder;
    std::string body_out;      // decoded bytes not handed to script yet
};

struct ThreadState {
    us_loop_t* loop = nullptr;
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
};

struct ParsedHead {
    size_t length = 0;  // 0: incomplete
    bool malformed = false;
};

ThreadState& state();

// fetch_client.cpp
char lower(char c);
bool equals_lower(std::string_view text, std::string_view lower_text);
std::string_view trim(std::string_view text);
bool has_token(std::string_view value, std::string_view token);
bool target_from_url(const WTF::URL& url, Target& target);
bool vm_running(Host::GlobalObject* global);
void set_hold(Request* request, bool want);
void release(Request* request);
void call_script(Request* request, std::initializer_list<JSValue> arguments);
JSC::JSString* string_of(JSC::VM& vm, std::string_view text);
void finish(Request* request);
void fail(Request* request, std::string_view name);
void close_connection(Connection* connection, bool abortive);
void send(Connection* connection, std::string_view bytes);
void arm_timeout(Request* request);
void append_chunk(std::string& out, const uint8_t* bytes, size_t length);
void print_head(std::string_view head, const char* marker);
bool start_http2(Connection* connection, Request* request, SSL* ssl);
// Takes the request off its connection: a stream of a shared HTTP/2 session is cancelled and the
// session lives on; any other connection is closed. `failure` names what went wrong with the
// connection, for the HTTP/2 requests that waited on it (empty: the request itself gave up).
void detach_from_connection(Request* request, std::string_view failure = {});
void start_sending(Request* request);
void start(Request* request);
void release_connection(Request* request, bool reusable);
void follow_redirect(Request* request);

// fetch_response.cpp
bool take_body(Request* request, const uint8_t* bytes, size_t length);
ParsedHead parse_head(Request* request, std::string_view text);
// Adds received bytes to the head buffer; true once the head is whole (false when it is not yet,
// or when the request failed on it).
bool gather_head(Request* request, const uint8_t* bytes, size_t length, ParsedHead& parsed);
bool apply_head(Request* request);
void after_response_bytes(Request* request);
void on_response_bytes(Request* request, const uint8_t* bytes, size_t length);
void connection_lost(Request* request);

}  // namespace kiv::http_client
