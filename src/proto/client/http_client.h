#pragma once
// The HTTP client core: requests over the socket layer of one thread's loop, plain or TLS (the
// chain and host name checked, SNI, ALPN), through HTTP and HTTPS proxies (absolute-form requests,
// CONNECT tunnels for https targets), a keep-alive pool of idle connections per origin, redirects
// (follow, manual or error), idempotent retries on reused connections, decompression (gzip,
// deflate, br, zstd), streamed request and response bodies, HTTP/2 by ALPN when a request asks
// for it, and HTTP/3 over QUIC when it asks for that. Plain C++ records in, events out through a RequestListener; no engine. Every call runs
// on the thread whose loop the client uses. fetch's script half and native tools share it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct us_loop_t;

namespace kiv::http_client {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Bits of RequestSpec::flags (the values fetch's script half passes as they are).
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
    // HTTP/3 over QUIC, to the target's port on UDP (https only, no proxy).
    flag_http3 = 8192,
    // Set by the client (not by callers) on a request that offers h2 beside HTTP/1.1 in its ALPN.
    flag_http2_offered = 16384,
    // The caller asked for HTTP/1.1: h2 is not offered.
    flag_http1 = 32768,
};

// Where a request goes: an http or https URL in parts.
struct Target {
    bool tls = false;
    std::string host;         // without brackets
    std::string host_header;  // as the Host header and CONNECT write it
    uint16_t port = 80;
    std::string path;         // path and query, as sent
    std::string href;         // the URL without its fragment
    std::string origin;       // scheme, host and port
    std::string username;     // percent-decoded
    std::string password;
};

// Fills the target from URL parts; false unless the scheme is http or https and the host is
// not empty. `port` 0: the scheme's default. `path_and_query` empty: "/".
bool make_target(bool tls, std::string_view host, uint16_t port, std::string_view path_and_query, std::string_view href,
    std::string_view username, std::string_view password, Target& target);

// An absolute http(s) URL, or `reference` resolved against `base` (a Target's href), as a target.
// Hosts are taken as ASCII (no IDNA); Web callers that need the URL standard's every rule resolve
// through RequestListener::resolve_location.
bool parse_target(std::string_view url, Target& target);
bool resolve_target(std::string_view base, std::string_view reference, Target& target);

// The proxy the environment names for a target: http_proxy or HTTP_PROXY for http, https_proxy or
// HTTPS_PROXY for https (the lower-case name first), unless no_proxy/NO_PROXY excludes the host:
// "*", a host name that also covers its subdomains (a leading dot is ignored), or host:port.
// `lookup` reads a variable (empty: unset).
enum class EnvironmentProxy : uint8_t { none, found, invalid };
using EnvironmentLookup = std::string (*)(const char* name);
std::string process_environment(const char* name);
EnvironmentProxy proxy_from_environment(const Target& target, Target& proxy, EnvironmentLookup lookup = process_environment);

struct TlsSettings {
    std::vector<std::string> ca;    // PEM texts; none: the bundled and system roots
    std::vector<std::string> cert;
    std::vector<std::string> key;
    std::string passphrase;
    std::string ciphers;
    std::string server_name;        // SNI and the name checked; empty: the target's host

    std::string cache_key() const;
};

// What to send and how.
struct RequestSpec {
    std::string method = "GET";
    Target target;
    HeaderList headers;
    std::string body;               // the whole body, unless flag_streamed_body
    uint32_t flags = flag_reject_unauthorized;
    int redirects_left = 127;
    bool has_proxy = false;
    Target proxy;
    HeaderList proxy_headers;
    std::string unix_path;
    std::shared_ptr<TlsSettings> tls;
    std::string user_agent = "Kiv";
};

// The request's proxy from the process environment, when it names one for the request's target.
EnvironmentProxy use_environment_proxy(RequestSpec& spec);

// A response head as it reaches the listener.
struct ResponseHead {
    int status = 0;
    std::string_view status_text;
    const HeaderList* headers = nullptr;
    std::string_view url;           // the last URL, after redirects
    bool redirected = false;
};

struct Request;

// The events of one request, on the client's thread. After on_error, or on_end (or on_head with
// `complete`), no more events come; on_finished follows once.
class RequestListener {
public:
    virtual ~RequestListener() = default;
    // The head; `body` holds the bytes read with it, `complete` says the response ended with them.
    virtual void on_head(const ResponseHead& head, std::string_view body, bool complete) = 0;
    virtual void on_body(std::string_view bytes) = 0;
    virtual void on_end() = 0;
    // `name` names the failure (ConnectionRefused, Timeout, a certificate error code...); `url`
    // is where the request was going.
    virtual void on_error(std::string_view name, std::string_view url) = 0;
    // The streamed body buffered past the drain threshold went out.
    virtual void on_drain() {}
    // With flag_check_identity: the server's certificate (DER) and the name to check it against;
    // the request waits for identity_checked (or abort).
    virtual void on_certificate(std::string_view der, std::string_view name) {}
    // Whether the request wants the thread's loop kept running (in flight and not paused).
    virtual void hold_loop(bool want) {}
    // A redirect's Location against the current URL; the default resolves with resolve_target.
    virtual bool resolve_location(std::string_view base, std::string_view location, Target& target)
    {
        return resolve_target(base, location, target);
    }
    // The request is over; the client drops its listener after this.
    virtual void on_finished() {}
};

// The loop this thread's requests use, set before the first request (default: the thread's
// socket loop).
void use_loop(us_loop_t* loop);

// --experimental-http2-fetch: every direct TLS request offers h2 in its ALPN and goes over HTTP/2
// when the server picks it (HTTP/1.1 otherwise). Process-wide; set before requests start.
void set_offer_http2(bool offer);

// Starts a request; its handle (never 0) names it to the calls below until it finishes.
uint32_t submit(RequestSpec&& spec, std::unique_ptr<RequestListener> listener);
// Closes the request's connection (a shared HTTP/2 session stays): no further events.
void abort(uint32_t handle);
// Streamed body bytes; returns the bytes still buffered past the drain threshold (on_drain
// follows), 0 when the caller may go on, or -1 when the request takes no more body.
int64_t write_body(uint32_t handle, std::string_view bytes);
void end_body(uint32_t handle);
// Stops or restarts reading the response.
void set_paused(uint32_t handle, bool paused);
// The listener's certificate check (on_certificate) passed.
void identity_checked(uint32_t handle);
// Requests in flight on this thread.
size_t requests_in_flight();

}  // namespace kiv::http_client
