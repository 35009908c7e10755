// The client's connections: the pool, request writing, TLS and proxies, HTTP/2 sessions, the
// socket callbacks, and the calls of http_client.h.
#include "proto/client/client_records.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text_helpers.h"
#include "io/loop/socket_loop.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "io/tls/tls_connection.h"
#include "io/tls/tls_wrapper.h"
#include "proto/server/loop_data.h"

namespace kiv::http_client {

// Text helpers ----------------------------------------------------------------------------------

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Only `text` is folded to lower case, so `lower_text` must already be lower case: "Host" matches
// "host", but "host" never matches "Host". Folding covers the ASCII letters and leaves other bytes
// alone.
bool equals_lower(std::string_view text, std::string_view lower_text)
{
    if (text.size() != lower_text.size())
        return false;
    // The sizes are equal by now, so one index is in range for both views.
    for (size_t i = 0; i < text.size(); i++) {
        if (lower(text[i]) != lower_text[i])
            return false;
    }
    return true;
}

// Strips spaces and tabs from both ends and nothing else; a CR or LF stays. The result is a view
// into the caller's text, so it lives no longer than that text. A value of blanks alone gives an
// empty view.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value holds `token` (compared without case).
bool has_token(std::string_view value, std::string_view token)
{
    // Each round takes the part before the next comma. For the value "keep-alive, Upgrade" and the
    // token "upgrade", the first part fails, the second is trimmed to "Upgrade" and matches. The
    // token itself has to be given in lower case.
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view part = trim(value.substr(0, comma));
        if (equals_lower(part, token))
            return true;
        // Without a comma this was the last part; going on would compute npos + 1 and look at the
        // same part again.
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Tells addresses from names, since a server name (SNI) is sent for names only. An IPv6 address
// counts in its bare form: "::1" is a literal, "[::1]" is not, because inet_pton takes no
// brackets.
bool is_ip_literal(const std::string& host)
{
    // Large enough for the 16 bytes of an IPv6 address; the parsed bytes themselves are not used.
    unsigned char probe[16];
    return ::inet_pton(AF_INET, host.c_str(), probe) == 1 || ::inet_pton(AF_INET6, host.c_str(), probe) == 1;
}

// Standard base64 with padding, used for the Basic credentials. Three bytes make one 24-bit number
// that is cut into four 6-bit digits: "Man" becomes "TWFu".
std::string base64(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended into the
        // other two. Since n stays below 2^24, n >> 18 is below 64 and needs no mask.
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    // One or two bytes can be left over. One gives two digits and "==", so "M" becomes "TQ=="; two
    // give three digits and "=", so "Ma" becomes "TWE=".
    if (i + 1 == bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// TLS settings of a request, and the client contexts made from them (one per distinct setting).
thread_local ThreadState* thread_state = nullptr;

// Creates the calling thread's state on first use. The pools, sessions, contexts and request table
// in it belong to that thread alone, which is why they are used without locks; a handle means
// something only on the thread that submitted it.
ThreadState& state()
{
    if (!thread_state)
        thread_state = new ThreadState();
    return *thread_state;
}

// Declared ahead because client_group() needs its address while the table can be filled only after
// the callbacks at the end. A namespace-scope const has internal linkage by default, so `extern`
// is also what makes declaration and definition the same object.
extern const SocketKindCallbacks client_callbacks;

// The socket group that the client's connections on this thread are opened in, made on the first
// call. The loop is chosen once: the one given through use_loop, else the thread's socket loop,
// else the server core's. The group stays on that loop afterwards.
us_socket_group_t* client_group()
{
    ThreadState& s = state();
    if (!s.group_ready) {
        if (!s.loop)
            s.loop = us_loop_of_socket_loop(SocketLoop::thread_loop());
        // The server core's loop (with its per-loop data), so a later server shares it.
        if (!s.loop)
            s.loop = uWS::Loop::get();
        // The table's address is handed over, not a copy made here, so client_callbacks has to be
        // a static object.
        us_socket_group_init(&s.group, s.loop, &client_callbacks, nullptr);
        s.group_ready = true;
    }
    return &s.group;
}

// A socket's extension area holds a single Connection pointer. It is returned by reference so that
// callers can also clear it: a null there tells the callbacks that the connection has let go of
// the socket. The second overload does the same for a socket that is still connecting.
Connection*& connection_of(us_socket_t* socket) { return *static_cast<Connection**>(us_socket_ext(socket)); }
Connection*& connection_of(us_connecting_socket_t* socket) { return *static_cast<Connection**>(us_connecting_socket_ext(socket)); }

// A request in flight keeps the process running; idle pooled connections do not.
void set_hold(Request* request, bool want)
{
    // The listener hears of changes only, so its hold and release calls stay paired even though
    // pausing, resuming and finishing may ask for the same state twice.
    if (request->holding == want)
        return;
    request->holding = want;
    request->listener->hold_loop(want);
}

// Gives back one reference and deletes the request with the last. Code that calls a listener or
// anything that may fail the request takes a reference first and releases it last; after this call
// the pointer must not be used unless another reference is known to exist.
void release(Request* request)
{
    if (--request->refs)
        return;
    delete request;
}

// Ends the request for good: no further events reach the listener.
void finish(Request* request)
{
    // A second call is a no-op, which matters because the table's reference may be dropped only
    // once.
    if (request->finished)
        return;
    // Set before the listener is called, so a listener that comes back into fail() or finish()
    // finds the request already ended. Erasing the id next makes its handle resolve to nothing.
    request->finished = true;
    ThreadState& s = state();
    s.requests.erase(request->id);
    set_hold(request, false);
    request->listener->on_finished();
    release(request);  // the table's reference
}

// An HTTP/3 attempt that an Alt-Svc entry made and that failed before any answer: the entry is
// dropped and the request goes out again over TCP, as if the origin had never announced HTTP/3.
bool fall_back_from_alt_svc(Request* request)
{
    // Only an attempt without any response bytes may be repeated; after the first ones the
    // listener could see parts of two answers.
    if (!request->via_alt_svc || request->any_response_bytes)
        return false;
    // The old attempt is taken down while request->h3 still names its link. The changes below then
    // make the retry final: with alt_svc_allowed off, start() does not ask for an HTTP/3 port
    // again, and with via_alt_svc off, the next failure goes through to the listener.
    detach_from_connection(request, {});
    state().alt_svc.mark_broken(request->target.origin, std::chrono::steady_clock::now());
    request->via_alt_svc = false;
    request->alt_svc_allowed = false;
    request->h3_port = 0;
    request->flags &= ~uint32_t(flag_http3);
    start(request);
    return true;
}

// The one way a request ends with an error. It first tries the fall-back from an announced HTTP/3,
// in which case the request is still alive on return. Otherwise it leaves its connection, reports
// `name` with the current URL and finishes. Callers that touch the request afterwards must hold a
// reference of their own.
void fail(Request* request, std::string_view name)
{
    if (request->finished)
        return;
    if (fall_back_from_alt_svc(request))
        return;
    // Done before the listener hears of the error, so anything the listener starts meets a pool
    // and sessions that no longer count this request. The name goes along because requests waiting
    // on a connection that never opened fail for the same reason.
    detach_from_connection(request, name);
    // finish() drops the table's reference, which may be the last one; this one keeps the request
    // valid until the end of the function.
    request->refs++;
    request->listener->on_error(name, request->target.href);
    finish(request);
    release(request);
}

// Sockets ---------------------------------------------------------------------------------------

// Takes a pooled connection out of the idle lists.
void unidle(Connection* connection)
{
    // Connections that are not pooled return here, so idle_count drops once for each connection
    // that was counted in.
    if (!connection->idle)
        return;
    ThreadState& s = state();
    auto found = s.idle.find(connection->pool_key);
    if (found != s.idle.end()) {
        std::erase(found->second, connection);
        // An emptied list goes with its key; otherwise the map would keep an entry for every
        // origin ever used.
        if (found->second.empty())
            s.idle.erase(found);
    }
    s.idle_count--;
    connection->idle = false;
}

// Removes the origin's session entry only when it still names this connection. A newer connection
// may have taken the same key, and closing the older one must not hide it from requests that want
// to join.
void forget_h2_session(Connection* connection)
{
    ThreadState& s = state();
    auto found = s.h2_sessions.find(connection->pool_key);
    if (found != s.h2_sessions.end() && found->second == connection)
        s.h2_sessions.erase(found);
}

// Deletes now, or leaves it to the last ConnectionUse when callbacks of this connection are still
// running further up the stack. A caller without a ConnectionUse of its own must treat the pointer
// as gone.
void delete_connection(Connection* connection)
{
    if (connection->in_use) {
        connection->delete_pending = true;
        return;
    }
    delete connection;
}

// Holds a connection while its callbacks run, so that a close inside them cannot free it.
struct ConnectionUse {
    Connection* connection;
    // A count rather than a flag, because uses nest: on_data holds one while a stream failure
    // inside it reaches detach_from_connection, which takes another. Only the outermost destructor
    // deletes.
    explicit ConnectionUse(Connection* c) : connection(c) { connection->in_use++; }
    ~ConnectionUse()
    {
        if (--connection->in_use == 0 && connection->delete_pending)
            delete connection;
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;
};

// Takes a connection out of every table, closes its socket in whichever state it is and deletes
// it. It tells no request anything: callers detach or fail the requests themselves. `abortive`
// passes close code 1 to the socket layer instead of 0.
void close_connection(Connection* connection, bool abortive)
{
    if (connection->closed)
        return;
    // Set first, so that a callback caused by the steps below cannot start a second close.
    connection->closed = true;
    forget_h2_session(connection);
    if (net::TLSWrapper* inner = connection->inner) {
        // Cleared before release, so code reached from there finds no inner session and cannot
        // release it twice.
        connection->inner = nullptr;
        inner->release();
    }
    unidle(connection);
    if (connection->connecting) {
        us_connecting_socket_t* connecting = connection->connecting;
        connection->connecting = nullptr;
        // The back pointer is cut before the close: callbacks for this socket then find no
        // connection and return at once, instead of using one that is about to be deleted.
        connection_of(connecting) = nullptr;
        us_connecting_socket_close(connecting);
        delete_connection(connection);
        return;
    }
    if (us_socket_t* socket = connection->socket) {
        connection->socket = nullptr;
        // Same order as above, for an open socket: on_close runs peer_gone, which returns when the
        // back pointer is null. Otherwise a deliberate close would be reported as a lost
        // connection.
        connection_of(socket) = nullptr;
        if (!us_socket_is_closed(socket)) {
            if (socket->ssl)
                us_socket_close_tls(socket, abortive ? 1 : 0, nullptr);
            else
                us_socket_close(socket, abortive ? 1 : 0, nullptr);
        }
    }
    delete_connection(connection);
}

// One write to the socket, through its TLS layer if it has one. The result may be less than
// `length`, zero when there is no open socket, or negative; callers keep the remainder themselves.
int write_raw(Connection* connection, const char* bytes, size_t length)
{
    us_socket_t* socket = connection->socket;
    if (!socket || us_socket_is_closed(socket) || !length)
        return 0;
    // The socket calls take an int, so a larger buffer is offered in part and the rest counts as
    // unwritten.
    int chunk = length > INT32_MAX ? INT32_MAX : int(length);
    return socket->ssl ? us_socket_tls_write(socket, bytes, chunk) : us_socket_write(socket, bytes, chunk);
}

// Writes what is buffered; true when the buffer is empty afterwards.
bool flush(Connection* connection)
{
    // Sent bytes are skipped by the offset rather than erased, which avoids moving the rest after
    // each partial write. While output is held back, the real backlog is therefore output.size() -
    // output_offset.
    while (connection->output_offset < connection->output.size()) {
        int written = write_raw(connection, connection->output.data() + connection->output_offset, connection->output.size() - connection->output_offset);
        // The socket takes no more for now. The offset stays where it is and on_writable calls
        // again.
        if (written <= 0)
            return false;
        connection->output_offset += size_t(written);
    }
    connection->output.clear();
    connection->output_offset = 0;
    return true;
}

// Bytes for the socket itself (ciphertext of an inner TLS session, or everything without one).
void send_outer(Connection* connection, std::string_view bytes)
{
    // A direct write is allowed only with nothing buffered; otherwise new bytes would overtake
    // older ones and break the TLS records or frames. If 1000 bytes are given and 600 are taken,
    // the last 400 are buffered, and later calls append behind them.
    if (connection->output.empty()) {
        int written = write_raw(connection, bytes.data(), bytes.size());
        // A failed write counts as nothing written: the bytes stay buffered, and the loss of the
        // connection is reported by the socket's own callbacks.
        if (written < 0)
            written = 0;
        if (size_t(written) == bytes.size())
            return;
        bytes.remove_prefix(size_t(written));
    }
    connection->output.append(bytes);
}

// Request bytes: through the inner TLS session when there is one (it takes everything once its
// handshake is done, which is when requests are written).
void send(Connection* connection, std::string_view bytes)
{
    if (connection->inner) {
        connection->inner->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return;
    }
    send_outer(connection, bytes);
}

// Restarts the socket's idle timer, called when a request starts or stream data arrives. Without a
// socket, while still connecting or for a request on HTTP/3, it does nothing. On an HTTP/2
// connection the timer is shared by the streams, so the latest call sets it.
void arm_timeout(Request* request)
{
    Connection* connection = request->connection;
    if (!connection || !connection->socket)
        return;
    // Zero turns the timer off; it has to be written because the socket may still carry a time set
    // earlier.
    if (request->flags & flag_no_timeout)
        us_socket_timeout(connection->socket, 0);
    else
        us_socket_timeout(connection->socket, idle_timeout_seconds);
}

// A plain http target through a proxy is asked of the proxy itself, with the full URL in the
// request line. An https target goes through a CONNECT tunnel and is then written as if there were
// no proxy.
bool via_plain_proxy(const Request* request) { return request->has_proxy && !request->target.tls; }

// Frames bytes as one HTTP/1.1 chunk, with the size in hexadecimal: 26 bytes give "1a\r\n", the
// bytes and "\r\n". `length` must not be zero, since that would produce "0\r\n\r\n", the mark that
// ends the body.
void append_chunk(std::string& out, const uint8_t* bytes, size_t length)
{
    char size[24];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", length);
    out.append(size, size_t(n));
    out.append(reinterpret_cast<const char*>(bytes), length);
    out.append("\r\n");
}

// Writes straight to descriptor 2 and goes on after partial writes and interrupted calls. Any
// other error ends the output quietly, so verbose printing cannot fail a request.
void write_stderr(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(2, text.data() + done, text.size() - done);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            return;
        }
        done += size_t(written);
    }
}

// A head line as the verbose output shows it: credentials and cookies are replaced, so that the
// printed request does not carry them in the clear.
std::string shown_line(std::string_view line)
{
    static constexpr std::string_view secret_headers[] = { "authorization", "proxy-authorization", "cookie", "set-cookie" };
    // A line without a colon, such as "GET /a HTTP/1.1", is shown as it is. A pseudo-header like
    // ":path: /a" has its first colon at position 0, so its name is empty here, matches nothing
    // and is shown whole.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::string(line);
    std::string_view name = line.substr(0, colon);
    for (std::string_view secret : secret_headers) {
        if (name.size() != secret.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; i++)
            same = char(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) == secret[i];
        // The name keeps the spelling it was sent with; only the value is replaced.
        if (same)
            return std::string(name) + ": [redacted]";
    }
    return std::string(line);
}

// The URL without its user name and password.
std::string shown_url(std::string_view href)
{
    size_t scheme = href.find("://");
    if (scheme == std::string_view::npos)
        return std::string(href);
    size_t host = scheme + 3;
    size_t end = href.find_first_of("/?#", host);
    size_t at = href.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < host)
        return std::string(href);
    return std::string(href.substr(0, host)) + "[redacted]@" + std::string(href.substr(at + 1));
}

// The lines of a head, each after `marker` ("> " sent, "< " received), as the verbose option prints.
void print_head(std::string_view head, const char* marker)
{
    std::string out;
    while (!head.empty()) {
        size_t end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        // The empty line ends the head, so a body behind it would not be printed.
        if (line.empty())
            break;
        out += marker;
        out += shown_line(line);
        out += '\n';
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 2);
    }
    // A blank line separates this head from whatever is printed next.
    out += '\n';
    write_stderr(out);
}

// Wraps text in single quotes for a POSIX shell. A quote cannot be escaped inside them, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The request as a curl command line, for the "curl" verbose mode.
void print_curl(const Request* request, std::string_view head)
{
    std::string out = "curl";
    if (request->method != "GET")
        out += " -X " + request->method;
    out += " " + shell_quoted(shown_url(request->target.href));
    // The request line is dropped, since the method and the URL were already given in curl's own
    // form. Without a line end nothing is left to go through.
    size_t first = head.find("\r\n");
    head.remove_prefix(first == std::string_view::npos ? head.size() : first + 2);
    while (!head.empty()) {
        size_t end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        if (line.empty())
            break;
        out += " -H " + shell_quoted(shown_line(line));
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 2);
    }
    // A streamed body is not known at this point and is left out of the command.
    if (!request->streamed_body && !request->body.empty())
        out += " --data-raw " + shell_quoted(request->body);
    out += '\n';
    write_stderr(out);
}

// Builds and sends an HTTP/1.1 request: request line, the caller's headers, then a default for
// each standard header the caller did not give. A complete body goes out in the same write as the
// head; a streamed one follows through write_body, which looks at upload_started to know whether
// the head is out.
void write_request_head(Request* request)
{
    Connection* connection = request->connection;
    std::string head;
    head.reserve(256 + request->body.size());
    head += request->method;
    head += ' ';
    if (via_plain_proxy(request))
        head += request->target.href;
    else
        head += request->target.path;
    head += " HTTP/1.1\r\n";
    // Noted in a pass of their own before anything is appended, because Host is written ahead of
    // the caller's headers and must be left out when the caller has one.
    bool has_host = false, has_connection = false, has_agent = false, has_accept = false, has_encoding = false, has_length = false, has_transfer = false, has_authorization = false;
    for (auto& [name, value] : request->headers) {
        if (equals_lower(name, "host"))
            has_host = true;
        else if (equals_lower(name, "connection"))
            has_connection = true;
        else if (equals_lower(name, "user-agent"))
            has_agent = true;
        else if (equals_lower(name, "accept"))
            has_accept = true;
        else if (equals_lower(name, "accept-encoding"))
            has_encoding = true;
        else if (equals_lower(name, "content-length"))
            has_length = true;
        else if (equals_lower(name, "transfer-encoding"))
            has_transfer = true;
        else if (equals_lower(name, "authorization"))
            has_authorization = true;
    }
    if (!has_host)
        head += "Host: " + (request->unix_path.empty() ? request->target.host_header : std::string("localhost")) + "\r\n";
    for (auto& [name, value] : request->headers)
        head += name + ": " + value + "\r\n";
    if (!has_connection)
        head += (request->flags & flag_no_keepalive) ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    if (!has_agent)
        head += "User-Agent: " + request->user_agent + "\r\n";
    if (!has_accept)
        head += "Accept: */*\r\n";
    // Not offered when the caller turned decompression off, since the answer is then handed on as
    // it arrives.
    if (!has_encoding && !(request->flags & flag_no_decompress))
        head += "Accept-Encoding: gzip, deflate, br, zstd\r\n";
    if (!has_authorization && (!request->target.username.empty() || !request->target.password.empty()))
        head += "Authorization: Basic " + base64(request->target.username + ":" + request->target.password) + "\r\n";
    if (via_plain_proxy(request)) {
        bool has_proxy_authorization = false;
        for (auto& [name, value] : request->proxy_headers) {
            if (equals_lower(name, "proxy-authorization"))
                has_proxy_authorization = true;
            head += name + ": " + value + "\r\n";
        }
        if (!has_proxy_authorization && (!request->proxy.username.empty() || !request->proxy.password.empty()))
            head += "Proxy-Authorization: Basic " + base64(request->proxy.username + ":" + request->proxy.password) + "\r\n";
    }
    // The caller's own Content-Length or Transfer-Encoding wins over the defaults here, so the
    // head never gets a second framing header from this code.
    if (request->streamed_body) {
        if (request->chunked_body && !has_transfer && !has_length)
            head += "Transfer-Encoding: chunked\r\n";
    } else if (!has_length && !has_transfer) {
        // These methods announce an empty body too: a POST without one sends "Content-Length: 0",
        // while a GET without one sends no length at all.
        bool body_method = request->method == "POST" || request->method == "PUT" || request->method == "PATCH";
        if (!request->body.empty() || body_method)
            head += "Content-Length: " + std::to_string(request->body.size()) + "\r\n";
    }
    head += "\r\n";
    // Printed before the body is appended, so that the printed text is the head alone.
    if (request->flags & flag_verbose_curl)
        print_curl(request, head);
    else if (request->flags & flag_verbose_headers)
        print_head(head, "> ");
    if (!request->streamed_body)
        head += request->body;
    // With little or nothing buffered, the head and a short body leave in a single write instead
    // of two.
    send(connection, head);
    request->upload_started = true;
    if (request->streamed_body && !request->upload_pending.empty()) {
        // Body bytes written before the head went out follow it now. The string is cleared
        // explicitly because a moved-from string has no promised content.
        std::string pending = std::move(request->upload_pending);
        request->upload_pending.clear();
        send(connection, pending);
    }
}

// Asks the proxy for a tunnel to the target. The proxy headers go here and not on the inner
// request, so the target does not receive them.
void write_connect(Request* request)
{
    Connection* connection = request->connection;
    // An IPv6 host gets brackets, or its colons could not be told from the port's: host "::1" with
    // port 443 gives "[::1]:443".
    std::string authority = (request->target.host.find(':') != std::string::npos ? "[" + request->target.host + "]" : request->target.host) + ":" + std::to_string(request->target.port);
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    bool has_proxy_authorization = false;
    for (auto& [name, value] : request->proxy_headers) {
        if (equals_lower(name, "proxy-authorization"))
            has_proxy_authorization = true;
        head += name + ": " + value + "\r\n";
    }
    if (!has_proxy_authorization && (!request->proxy.username.empty() || !request->proxy.password.empty()))
        head += "Proxy-Authorization: Basic " + base64(request->proxy.username + ":" + request->proxy.password) + "\r\n";
    head += "Proxy-Connection: keep-alive\r\n\r\n";
    // From here on the received bytes are the proxy's answer, and on_data passes them to
    // on_tunnel_reply until a 2xx clears the flag.
    connection->tunnel_pending = true;
    send(connection, head);
}

// Whether the request can go on the socket now (opened, past the TLS handshake).

// The request as HTTP/2 fields: the pseudo-headers, then the given and default headers in lower
// case, without the ones HTTP/2 leaves to the framing.
HeaderPairs request_fields(Request* request)
{
    // The pseudo-headers must precede all others in HTTP/2 and HTTP/3. A Host header of the caller
    // arrives here as host_override and becomes ":authority", which is why the loop below leaves
    // "host" out.
    HeaderPairs fields;
    fields.emplace_back(":method", request->method);
    fields.emplace_back(":scheme", "https");
    fields.emplace_back(":authority", request->host_override.empty() ? request->target.host_header : request->host_override);
    fields.emplace_back(":path", request->target.path);
    bool has_agent = false, has_accept = false, has_encoding = false, has_length = false, has_authorization = false;
    for (auto& [name, value] : request->headers) {
        // HTTP/2 field names must be lower case; a name with capitals makes the message malformed.
        std::string lower_name;
        for (char c : name)
            lower_name += lower(c);
        // Connection-level headers have no place in HTTP/2: streams have their own framing and
        // their own end, so keep-alive, upgrade and chunked coding do not apply.
        if (lower_name == "host" || lower_name == "connection" || lower_name == "keep-alive" || lower_name == "proxy-connection" ||
            lower_name == "transfer-encoding" || lower_name == "upgrade")
            continue;
        has_agent |= lower_name == "user-agent";
        has_accept |= lower_name == "accept";
        has_encoding |= lower_name == "accept-encoding";
        has_length |= lower_name == "content-length";
        has_authorization |= lower_name == "authorization";
        fields.emplace_back(std::move(lower_name), value);
    }
    if (!has_agent)
        fields.emplace_back("user-agent", request->user_agent);
    if (!has_accept)
        fields.emplace_back("accept", "*/*");
    if (!has_encoding && !(request->flags & flag_no_decompress))
        fields.emplace_back("accept-encoding", "gzip, deflate, br, zstd");
    if (!has_authorization && (!request->target.username.empty() || !request->target.password.empty()))
        fields.emplace_back("authorization", "Basic " + base64(request->target.username + ":" + request->target.password));
    bool body_method = request->method == "POST" || request->method == "PUT" || request->method == "PATCH";
    // The same rule as for HTTP/1.1: a non-empty body or one of the three methods gets a length. A
    // streamed body gets none, as its size is unknown and the end of the stream marks its end.
    if (!request->streamed_body && !has_length && (!request->body.empty() || body_method))
        fields.emplace_back("content-length", std::to_string(request->body.size()));
    if (request->flags & (flag_verbose_headers | flag_verbose_curl)) {
        std::string head;
        for (auto& [name, value] : fields)
            head += name + ": " + value + "\r\n";
        print_head(head, "> ");
    }
    return fields;
}

// Opens a stream for the request on the connection's session and sends what is there of the body.
// The connection must already have its session, and the caller must hold a reference, because an
// unencodable field fails the request in here.
void write_request_h2(Request* request)
{
    Connection* connection = request->connection;
    HeaderPairs fields = request_fields(request);
    // Without a body the HEADERS frame itself ends the stream, and no DATA frame follows.
    bool no_body = !request->streamed_body && request->body.empty();
    // Listed before the stream is opened, so that if open_stream fails, the detach inside fail()
    // finds the request and removes it.
    if (std::find(connection->h2_requests.begin(), connection->h2_requests.end(), request) == connection->h2_requests.end())
        connection->h2_requests.push_back(request);
    uint32_t stream = connection->h2->open_stream(request, fields, no_body);
    if (!stream) {
        fail(request, "RequestHeadersTooLarge");
        return;
    }
    request->h2_stream = stream;
    request->upload_started = true;
    // The session learns of a pause that was asked for while the request had no stream yet.
    if (request->paused)
        connection->h2->set_paused(stream, true);
    if (request->streamed_body) {
        std::string pending = std::move(request->upload_pending);
        request->upload_pending.clear();
        // The end flag goes along when end_body came before the stream existed; otherwise
        // write_body and end_body continue it.
        connection->h2->send_body(stream, pending, request->upload_ended);
    } else if (!no_body) {
        connection->h2->send_body(stream, request->body, true);
    }
}

// Requests waiting on a session get their streams while the server's limit allows.
void start_waiting_streams(Connection* connection)
{
    // A request that fails in the loop can settle and close this connection; the hold keeps it
    // readable for the loop condition.
    ConnectionUse use(connection);
    while (!connection->closed && connection->h2 && connection->h2->can_open() && !connection->h2_waiting.empty()) {
        Request* request = connection->h2_waiting.front();
        // Taken off the queue before it starts, since a failure inside detaches it and can enter
        // this function again for the next in line. The queue is served in order of arrival.
        connection->h2_waiting.erase(connection->h2_waiting.begin());
        request->refs++;
        arm_timeout(request);
        write_request_h2(request);
        release(request);
    }
}

// Every request on a connection, taken off it (the one that opened it, those with streams and
// those waiting), each with a reference the caller releases.
std::vector<Request*> detach_all(Connection* connection)
{
    std::vector<Request*> all;
    auto take = [&](Request* request) {
        // A request can be reached through more than one of the three places, but must be returned
        // and referenced once, or its caller would fail it twice and leak a reference.
        if (!request || std::find(all.begin(), all.end(), request) != all.end())
            return;
        // With the link cut, a later fail() or connection_lost() on the request cannot reach into
        // a connection that the caller has closed in the meantime.
        request->connection = nullptr;
        request->h2_stream = 0;
        request->refs++;
        all.push_back(request);
    };
    take(connection->request);
    connection->request = nullptr;
    for (Request* request : connection->h2_requests)
        take(request);
    for (Request* request : connection->h2_waiting)
        take(request);
    connection->h2_requests.clear();
    connection->h2_waiting.clear();
    return all;
}

// A shared session left without requests waits in the pool, or closes when it cannot serve more.
void settle_h2_session(Connection* connection)
{
    // A no-op unless the session is really without work, so callers may use it after any step that
    // could have removed the last request.
    if (connection->closed || !connection->h2 || !connection->h2_requests.empty() || !connection->h2_waiting.empty() || connection->request)
        return;
    ThreadState& s = state();
    // Unsent output rules pooling out as well: the session may only rest once its frames are on
    // the wire.
    bool usable = connection->h2->reusable() && connection->socket && !us_socket_is_closed(connection->socket) &&
        !us_socket_is_shut_down(connection->socket) && connection->output.empty();
    // The limit of 256 counts the idle connections of this thread over all origins together,
    // HTTP/1.1 and HTTP/2 alike.
    if (!usable || s.idle_count >= 256) {
        close_connection(connection, false);
        return;
    }
    if (connection->idle)
        return;
    connection->idle = true;
    // The request timer is off while the connection rests, and the long timer takes over; joining
    // or taking the connection switches the long one off again.
    us_socket_timeout(connection->socket, 0);
    us_socket_long_timeout(connection->socket, 5);
    s.idle[connection->pool_key].push_back(connection);
    s.idle_count++;
}

// Takes a request off whatever carries it. HTTP/1.1 connections are closed, because the rest of
// the exchange could not be told from the next one. On an HTTP/2 session only the request's stream
// is cancelled. `failure` is empty when the request merely gives up, and then a waiting request
// may inherit a connection that is still opening.
void detach_from_connection(Request* request, std::string_view failure)
{
    if (request->h3) {
        detach_http3(request);
        return;
    }
    Connection* connection = request->connection;
    if (!connection)
        return;
    request->connection = nullptr;
    // Shared means that a session runs on the connection or that this request was queued on one
    // still opening. The request that opened the connection is not in the queue and is treated
    // below.
    bool shared = connection->h2 || std::find(connection->h2_waiting.begin(), connection->h2_waiting.end(), request) != connection->h2_waiting.end();
    if (!shared || connection->request == request) {
        if (connection->request == request && !connection->h2) {
            connection->request = nullptr;
            if (failure.empty() && !request->waiting_for_identity && !connection->h2_waiting.empty()) {
                // The request that opened it gave up: the next waiting one carries the connection on.
                connection->request = connection->h2_waiting.front();
                // The heir moves from the queue to the opener's place, and the handshake callbacks
                // will act for it. Its own `connection` pointer is already right from joining.
                connection->h2_waiting.erase(connection->h2_waiting.begin());
                return;
            }
            // The connection never became a session: the requests waiting on it share its fate.
            std::vector<Request*> waiting = detach_all(connection);
            // The others are off the connection before it closes, and they fail only afterwards.
            // Each holds a reference from detach_all until its turn.
            close_connection(connection, true);
            for (Request* other : waiting) {
                fail(other, failure.empty() ? std::string_view("ConnectionClosed") : failure);
                release(other);
            }
            return;
        }
        if (!shared) {
            connection->request = nullptr;
            close_connection(connection, true);
            return;
        }
        connection->request = nullptr;
    }
    // Both calls at the end may close the connection, the first through a failing request and the
    // second directly; the hold delays the deletion until they have returned.
    ConnectionUse use(connection);
    std::erase(connection->h2_waiting, request);
    std::erase(connection->h2_requests, request);
    // h2_stream is zero when the stream has already ended on both the response and the session
    // side, and then nothing is cancelled. Zeroing it first keeps a nested call from cancelling
    // twice.
    if (uint32_t stream = std::exchange(request->h2_stream, 0); stream && connection->h2)
        connection->h2->cancel_stream(stream);
    // The cancelled stream may have been the one that held the session at the server's limit, so
    // the queue is tried before the session is judged idle.
    start_waiting_streams(connection);
    settle_h2_session(connection);
}

// Frames go to the socket directly. HTTP/2 is refused for requests with a proxy, so there is no
// inner TLS session they would have to pass through.
void h2_write(void* user, std::string_view bytes)
{
    send_outer(static_cast<Connection*>(user), bytes);
}

// Takes a final response head from HTTP/2 or HTTP/3 into the request, as the HTTP/1.1 parser would
// have left it, and runs the common apply_head. False means that the caller must stop with this
// response. `headers` is moved from.
bool take_stream_head(Request* request, int status, HeaderPairs& headers, bool end_stream)
{
    request->any_response_bytes = true;
    request->status = status;
    request->status_text.clear();
    // Moved, so the caller's list is not to be read afterwards.
    request->response_headers = std::move(headers);
    if (request->flags & (flag_verbose_headers | flag_verbose_curl)) {
        std::string head = ":status: " + std::to_string(status) + "\r\n";
        for (auto& [name, value] : request->response_headers)
            head += name + ": " + value + "\r\n";
        print_head(head, "< ");
    }
    if (!apply_head(request))
        return false;
    // The stream's end ends the body, whatever the length header says.
    if (end_stream)
        request->stage = ResponseStage::done;
    else if (request->stage != ResponseStage::done)
        request->stage = ResponseStage::body_until_close;
    // The stream carries the end of the message, so the response never asks for the connection to
    // be closed, whatever apply_head concluded from the headers.
    request->keep_alive = true;
    return true;
}

// Body bytes from an HTTP/2 or HTTP/3 stream. False means that the request has been failed here,
// and the caller only releases its reference.
bool take_stream_body(Request* request, const uint8_t* bytes, size_t length, bool end_stream)
{
    arm_timeout(request);
    // Bytes that come when no body is expected, for example after the stage is already done, are
    // dropped without an error.
    if (request->stage != ResponseStage::body_until_close)
        return true;
    if (!take_body(request, bytes, length)) {
        fail(request, "DecompressionError");
        return false;
    }
    if (end_stream)
        request->stage = ResponseStage::done;
    return true;
}

// A response head, an informational one or trailers for one stream. Status 0 marks trailers; heads
// from 100 to 199 are not stored, so a 103 followed by a 200 leaves the 200 as the request's
// status.
void h2_headers(void*, void* stream, int status, HeaderPairs& headers, bool end_stream)
{
    auto* request = static_cast<Request*>(stream);
    if (request->finished)
        return;
    // The session has no stream to cancel any more once the server ended it; a zero id keeps the
    // later detach from trying.
    if (end_stream)
        request->h2_stream = 0;
    request->refs++;
    if (status == 0) {
        // Trailers: the response ends with them.
        if (end_stream)
            request->stage = ResponseStage::done;
    } else if (status >= 200 && !take_stream_head(request, status, headers, end_stream)) {
        release(request);
        return;
    }
    after_response_bytes(request);
    release(request);
}

// Body bytes for one stream. As with the headers, the id is dropped at the stream's end before the
// request is completed, since completing it detaches it from the session.
void h2_data(void*, void* stream, const uint8_t* bytes, size_t length, bool end_stream)
{
    auto* request = static_cast<Request*>(stream);
    if (request->finished)
        return;
    if (end_stream)
        request->h2_stream = 0;
    request->refs++;
    if (!take_stream_body(request, bytes, length, end_stream)) {
        release(request);
        return;
    }
    after_response_bytes(request);
    release(request);
}

// The session gave this stream up. With the id cleared, the detach in fail() removes the request
// from the lists but sends no cancel for a stream that no longer exists.
void h2_failure(void*, void* stream, const char* name)
{
    auto* request = static_cast<Request*>(stream);
    // The session dropped the stream already.
    request->h2_stream = 0;
    request->refs++;
    fail(request, name);
    release(request);
}

// ALPN chose h2 (or the request needed it and it did not): the session starts on the connection.
bool start_http2(Connection* connection, Request* request, SSL* ssl)
{
    // Speaking HTTP/2 to a server that did not choose it would only give it bytes it cannot parse,
    // so the request fails before the preface is written.
    if (net::tls_connection::alpn_selected(ssl) != "h2") {
        fail(request, "HTTP2Unsupported");
        return false;
    }
    Http2ClientSession::Events events;
    // The session hands this pointer back for its writes, and the owner pointer given to
    // open_stream for its stream events; that is why h2_write sees a Connection and the other
    // three callbacks a Request.
    events.user = connection;
    events.write = h2_write;
    events.on_headers = h2_headers;
    events.on_data = h2_data;
    events.on_failure = h2_failure;
    connection->h2 = std::make_unique<Http2ClientSession>(events);
    if (!connection->h2->start()) {
        fail(request, "OutOfMemory");
        return false;
    }
    return true;
}

// The connection is ready, past any tunnel and handshake: the request goes out as HTTP/1.1, or as
// a stream when the connection has a session. Callers hold a reference, as the request can fail or
// finish in here.
void start_sending(Request* request)
{
    Connection* connection = request->connection;
    if (!connection || connection->closed)
        return;
    // The release comes first, because finish() may free the request it reads from.
    if (request->flags & flag_preconnect) {
        // Only the connection was wanted: it waits in the pool for the first request to its origin.
        release_connection(request, true);
        finish(request);
        return;
    }
    arm_timeout(request);
    if (connection->h2) {
        // The opener's place is given up so that it does not count twice: the session is idle only
        // when both lists are empty and no opener is left.
        if (connection->request == request)
            connection->request = nullptr;  // from here on one of the session's requests
        write_request_h2(request);
        // Requests that joined while the connection was opening get their streams right behind the
        // opener's.
        start_waiting_streams(connection);
    } else {
        write_request_head(request);
    }
}

// The text that decides which requests may share a connection: equal keys mean the same peer,
// protocol and TLS set-up. For a direct https request it is the origin, then " h2" if wanted, then
// " ctx" with the context's pointer, " strict" or " lax", and the server name if TLS settings were
// given.
std::string pool_key_of(const Request* request)
{
    std::string key;
    if (request->has_proxy) {
        key = "proxy " + request->proxy.origin;
        if (request->proxy.tls)
            key += " tls";
        // A tunnel leads to one target, so the target belongs to the key. Plain requests through a
        // proxy leave it out, and one proxy connection serves any number of http origins.
        if (request->target.tls)
            key += " tunnel " + request->target.origin;
        // Proxy headers such as credentials were sent when the tunnel was opened, so requests with
        // other ones must not travel in it.
        for (auto& [name, value] : request->proxy_headers)
            key += " " + name + ":" + value;
    } else {
        key = request->target.origin;
    }
    if (request->flags & flag_http2)
        key += " h2";
    if (request->target.tls || (request->has_proxy && request->proxy.tls)) {
        char pointer[32];
        // Contexts are cached by their settings, so requests with equal settings have the same
        // pointer here.
        std::snprintf(pointer, sizeof pointer, " ctx %p", static_cast<void*>(request->tls_context));
        key += pointer;
        key += (request->flags & flag_reject_unauthorized) ? " strict" : " lax";
        if (request->tls)
            key += " sni " + request->tls->server_name;
    }
    return key;
}

// An HTTP/2 request joins its origin's session when there is one (opening or open): one
// connection carries all of them.
bool join_h2_session(Request* request)
{
    ThreadState& s = state();
    // The key includes " h2" only when flag_http2 is set, so callers set the flag before they come
    // here.
    auto found = s.h2_sessions.find(pool_key_of(request));
    if (found == s.h2_sessions.end())
        return false;
    Connection* connection = found->second;
    // A session that takes no new streams leaves the table but not the connection: the streams on
    // it run to their end, and the caller opens a new connection.
    if (connection->closed || (connection->h2 && !connection->h2->reusable())) {
        s.h2_sessions.erase(found);
        return false;
    }
    unidle(connection);
    request->connection = connection;
    // While the connection is still opening there is no session, and the request counts as being
    // on a new connection.
    request->reused_connection = connection->h2 != nullptr;
    // The queue must be empty as well: a newcomer does not pass those who wait already.
    if (connection->h2 && connection->h2->can_open() && connection->h2_waiting.empty()) {
        // The session may have rested in the pool, so its long timer is switched off before the
        // request's own timer is set.
        if (connection->socket)
            us_socket_long_timeout(connection->socket, 0);
        start_sending(request);
    } else {
        connection->h2_waiting.push_back(request);
    }
    return true;
}

// The server chose h2 for a request that offered it: the connection becomes the origin's
// HTTP/2 session (later offered requests join it) and the request one of its streams.
void become_http2(Connection* connection, Request* request)
{
    request->flags |= flag_http2;
    request->chunked_body = false;
    // The connection was opened under the key without " h2". With the flag set, the key is
    // computed again, so that the session is found, pooled and forgotten under the name later
    // requests look for.
    connection->pool_key = pool_key_of(request);
    state().h2_sessions[connection->pool_key] = connection;
}

// The TLS context for the request's settings, or null when it cannot be made. Contexts are made
// once per distinct settings; a failure is not stored, so the next request tries again.
SSL_CTX* context_for(Request* request)
{
    ThreadState& s = state();
    static const TlsSettings defaults;
    const TlsSettings& settings = request->tls ? *request->tls : defaults;
    std::string key = settings.cache_key();
    auto found = s.contexts.find(key);
    if (found != s.contexts.end())
        return found->second;
    uint32_t error = 0;
    SSL_CTX* context = us_create_client_ssl_context(settings.ca, settings.cert, settings.key, settings.passphrase, settings.ciphers, &error);
    if (context)
        s.contexts.emplace(key, context);
    return context;
}

// The name that the certificate is checked against and that goes into SNI: the TLS settings' name
// first, then the Host header's without its port, then the target's host.
std::string server_name_of(const Request* request)
{
    if (request->tls && !request->tls->server_name.empty())
        return request->tls->server_name;
    if (!request->host_override.empty()) {
        std::string_view host = request->host_override;
        if (host.starts_with('[')) {
            size_t end = host.rfind(']');
            // "[::1]:8443" gives "::1": the closing bracket is at index 4, so three characters are
            // taken from index 1. Without a closing bracket the rest of the text is used.
            return std::string(host.substr(1, end == std::string_view::npos ? host.size() : end - 1));
        }
        size_t colon = host.rfind(':');
        // "example.com:8443" gives "example.com"; a value without a colon is used whole.
        return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
    }
    return request->target.host;
}

// Makes the request the connection's single one, with a pointer in each direction. Neither side
// takes a reference, so both have to be cleared when they part.
void attach(Request* request, Connection* connection)
{
    request->connection = connection;
    connection->request = request;
}

// Opens a connection for the request, to the proxy if there is one and else to the target. Both
// sides are linked before the connect starts, so that each failure below can go through fail(),
// which closes the half-made connection.
void connect_new(Request* request)
{
    us_socket_group_t* group = client_group();
    auto* connection = new Connection();
    attach(request, connection);
    connection->pool_key = pool_key_of(request);
    // Entered before the connection is open, so that HTTP/2 requests to the same origin submitted
    // meanwhile wait for this one instead of each opening their own.
    if (request->flags & flag_http2)
        state().h2_sessions[connection->pool_key] = connection;
    const Target& peer = request->has_proxy ? request->proxy : request->target;
    // TLS at this point concerns the direct peer. For an https target behind a plain proxy, the
    // socket starts without TLS and is upgraded after CONNECT.
    bool tls_now = peer.tls;
    connection->is_tls = tls_now;
    SSL_CTX* context = tls_now ? request->tls_context : nullptr;
    // Room for the one Connection pointer that connection_of reads.
    constexpr int extension = sizeof(void*);
    if (!request->unix_path.empty()) {
        us_socket_t* socket = us_socket_group_connect_unix(group, kiv::sockets::group_kind, context, request->unix_path.data(), request->unix_path.size(), 0, extension);
        if (!socket) {
            fail(request, "ConnectionRefused");
            return;
        }
        connection->socket = socket;
        connection_of(socket) = connection;
        return;
    }
    int connected = 0;
    void* result = us_socket_group_connect(group, kiv::sockets::group_kind, context, peer.host.c_str(), peer.port, 0, extension, &connected);
    if (!result) {
        fail(request, "ConnectionRefused");
        return;
    }
    // The result is one of two types: a real socket when `connected` is set, or else a connecting
    // one. The latter is replaced by a socket in on_open, which clears `connecting`.
    if (connected) {
        connection->socket = static_cast<us_socket_t*>(result);
        connection_of(connection->socket) = connection;
    } else {
        connection->connecting = static_cast<us_connecting_socket_t*>(result);
        connection_of(connection->connecting) = connection;
    }
}

// Takes the connection pooled last for this key, which is the least likely to have been closed by
// its server, or gives null. Dead ones met on the way are closed. The connection returned is no
// longer counted as idle, but its long timer still runs, and the caller switches it off.
Connection* take_idle(const std::string& key)
{
    ThreadState& s = state();
    auto found = s.idle.find(key);
    while (found != s.idle.end() && !found->second.empty()) {
        Connection* connection = found->second.back();
        found->second.pop_back();
        s.idle_count--;
        // Cleared before a possible close, so that unidle() there does nothing and idle_count is
        // not lowered a second time.
        connection->idle = false;
        if (connection->socket && !us_socket_is_closed(connection->socket) && !us_socket_is_shut_down(connection->socket)) {
            if (found->second.empty())
                s.idle.erase(found);
            return connection;
        }
        close_connection(connection, true);
        // Looked up again, because the close ran other code and the iterator is not relied on
        // across it.
        found = s.idle.find(key);
    }
    if (found != s.idle.end())
        s.idle.erase(found);
    return nullptr;
}

// Puts a request on its way, the first time, after a redirect or after a fall-back from HTTP/3. In
// order it tries HTTP/3, a running HTTP/2 session, a pooled connection and last a new one. The
// request may have failed or even finished on return, so callers hold a reference if they go on
// using it.
void start(Request* request)
{
    // Everything the previous exchange left is reset, since the same object serves each step of a
    // redirect chain.
    request->stage = ResponseStage::head;
    request->head_buffer.clear();
    request->response_headers.clear();
    request->status = 0;
    request->status_text.clear();
    request->content_length = -1;
    request->body_received = 0;
    request->keep_alive = true;
    request->any_response_bytes = false;
    request->redirect_pending = false;
    request->upload_started = false;
    if (request->target.tls || (request->has_proxy && request->proxy.tls)) {
        // Kept if already set. follow_redirect clears it, so that it is chosen again when the next
        // target needs one.
        if (!request->tls_context)
            request->tls_context = context_for(request);
        if (!request->tls_context) {
            fail(request, "TLSUnavailable");
            return;
        }
    }
    if (request->alt_svc_allowed) {
        // Decided again for each origin a redirect leads to.
        uint16_t port = request->target.tls ? state().alt_svc.port_for(request->target.origin, std::chrono::steady_clock::now()) : 0;
        if (port) {
            request->flags |= flag_http3;
            request->via_alt_svc = true;
            request->h3_port = port;
        } else if (request->via_alt_svc) {
            request->flags &= ~uint32_t(flag_http3);
            request->via_alt_svc = false;
            request->h3_port = 0;
        }
    }
    if (request->flags & flag_http3) {
        start_http3(request);
        return;
    }
    if ((request->flags & flag_http2) && (!request->target.tls || request->has_proxy || !request->unix_path.empty())) {
        // HTTP/2 is negotiated by ALPN on a direct TLS connection only.
        fail(request, "HTTP2Unsupported");
        return;
    }
    request->reused_connection = false;
    request->h2_stream = 0;
    // A request that wants no keep-alive, or only a connection, does not join a shared session.
    if ((request->flags & flag_http2) && !(request->flags & flag_no_keepalive) && !(request->flags & flag_preconnect) && join_h2_session(request))
        return;
    // The flag is set for the lookup, because the session's key contains " h2". If there is no
    // session to join, it is removed again, and ALPN decides on a new connection.
    if ((request->flags & flag_http2_offered) && !(request->flags & flag_no_keepalive)) {
        // A server that took h2 before serves this one on its session too.
        request->flags |= flag_http2;
        if (join_h2_session(request)) {
            request->chunked_body = false;
            return;
        }
        request->flags &= ~flag_http2;
    }
    if (request->unix_path.empty() && !(request->flags & flag_no_keepalive)) {
        // Requests over a unix socket never use the pool; their key would name the URL's origin
        // and not the socket's path.
        if (Connection* connection = take_idle(pool_key_of(request))) {
            attach(request, connection);
            request->reused_connection = true;
            us_socket_long_timeout(connection->socket, 0);
            start_sending(request);
            return;
        }
    }
    connect_new(request);
}

// Returns a finished exchange's connection to the pool, or closes it.
void release_connection(Request* request, bool reusable)
{
    // HTTP/3 links are not kept in this pool; the request only leaves its link.
    if (request->h3) {
        detach_http3(request);
        return;
    }
    Connection* connection = request->connection;
    if (!connection)
        return;
    if (connection->h2) {
        // A stream still open (a redirect's unread body) is cancelled; the session stays.
        detach_from_connection(request);
        return;
    }
    request->connection = nullptr;
    connection->request = nullptr;
    // Each condition guards the next user of the connection: the response ended cleanly and allows
    // reuse, no TLS session to a single target runs inside, the socket is open in both directions,
    // and the request was sent to its last byte. Otherwise the next request would be written into
    // the middle of this one.
    bool pool = reusable && !connection->inner && (!connection->h2 || connection->h2->reusable()) && request->keep_alive && !(request->flags & flag_no_keepalive) && request->unix_path.empty() && connection->socket &&
        !us_socket_is_closed(connection->socket) && !us_socket_is_shut_down(connection->socket) && connection->output.empty() &&
        (!request->streamed_body || request->upload_ended);
    ThreadState& s = state();
    if (pool && s.idle_count < 256) {
        connection->idle = true;
        us_socket_timeout(connection->socket, 0);
        us_socket_long_timeout(connection->socket, 5);
        // A paused socket reads nothing, so without this the pool would not notice the server
        // closing it, and the next request would wait for an answer in vain.
        if (request->paused)
            us_socket_resume(connection->socket);
        s.idle[connection->pool_key].push_back(connection);
        s.idle_count++;
        return;
    }
    close_connection(connection, false);
}

// Redirects -------------------------------------------------------------------------------------

void follow_redirect(Request* request)
{
    // Done first, while the request still describes the old exchange. The connection is kept only
    // if the redirect's own body was read to its end; what is left of it would otherwise be taken
    // for the next response.
    release_connection(request, request->stage == ResponseStage::done);
    // With one redirect left, the first is followed and a second fails.
    if (request->redirects_left <= 0) {
        fail(request, "TooManyRedirects");
        return;
    }
    Target target;
    if (!request->listener->resolve_location(request->target.href, request->redirect_location, target)) {
        fail(request, "RedirectURLInvalid");
        return;
    }
    request->redirects_left--;
    int status = request->status;
    // 303 turns every method but HEAD into GET; 301 and 302 do so for POST only; other statuses
    // keep method and body. So a PUT answered with 303 becomes a GET, and one answered with 307 is
    // sent again as a PUT.
    bool to_get = status == 303 ? request->method != "HEAD" : ((status == 301 || status == 302) && request->method == "POST");
    // The bytes of a streamed body are gone once written, so they cannot be sent to the new
    // target.
    if (!to_get && request->streamed_body) {
        fail(request, "RequestBodyNotReusable");
        return;
    }
    bool cross_origin = target.origin != request->target.origin;
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& header : request->headers) {
        const std::string& name = header.first;
        // With the body gone, the headers that described it go too.
        if (to_get && (equals_lower(name, "content-type") || equals_lower(name, "content-length") || equals_lower(name, "content-encoding") ||
                          equals_lower(name, "content-language") || equals_lower(name, "content-location") || equals_lower(name, "transfer-encoding")))
            continue;
        // Credentials and the Host name stay with the origin they were given for.
        if (cross_origin && (equals_lower(name, "authorization") || equals_lower(name, "proxy-authorization") || equals_lower(name, "cookie") || equals_lower(name, "host")))
            continue;
        kept.push_back(std::move(header));
    }
    request->headers = std::move(kept);
    // This copy of the Host header feeds ":authority" and the TLS server name, so it has to go
    // together with the header dropped above.
    if (cross_origin)
        request->host_override.clear();
    if (to_get) {
        request->method = "GET";
        request->body.clear();
        request->streamed_body = false;
        request->chunked_body = false;
    }
    request->target = std::move(target);
    request->redirected = true;
    // The Location names a network target, so the unix socket used for the first one no longer
    // applies.
    request->unix_path.clear();
    request->tls_context = nullptr;
    start(request);
}

// Socket callbacks ------------------------------------------------------------------------------

Request* request_of(us_socket_t* socket)
{
    Connection* connection = connection_of(socket);
    return connection ? connection->request : nullptr;
}

// The socket is connected. A plain one sends at once, and a TLS one only gets its ALPN list and
// server name here, with the request following from on_handshake. A https target behind a plain
// proxy starts with CONNECT.
kiv::sockets::Socket* on_open(kiv::sockets::Socket* socket, int32_t, const uint8_t*, int32_t)
{
    Connection* connection = connection_of(socket);
    if (!connection)
        return socket;
    // The connecting socket has become a real one, so exactly one of the two pointers is set from
    // here on.
    connection->socket = socket;
    connection->connecting = nullptr;
    connection->opened = true;
    Request* request = connection->request;
    if (!request) {
        connection->closed = false;
        close_connection(connection, true);
        return socket;
    }
    // The socket layer turned off Nagle's delay when it started the connect.
    arm_timeout(request);
    if (request->has_proxy && request->target.tls && !socket->ssl) {
        write_connect(request);
        return socket;
    }
    if (socket->ssl) {
        // The ALPN list holds each name behind its length byte: "h2" takes 1 + 2 = 3 bytes, and
        // with "http/1.1" it is 3 + 1 + 8 = 12. A request that requires HTTP/2 offers nothing
        // else; one that merely allows it offers both, with h2 first.
        if (request->flags & flag_http2)
            net::tls_connection::set_alpn_protocols(socket->ssl, true, std::string_view("\x02h2", 3));
        else if (request->flags & flag_http2_offered)
            net::tls_connection::set_alpn_protocols(socket->ssl, true, std::string_view("\x02h2\x08http/1.1", 12));
        // This first handshake is with the proxy when there is one; the target's name is sent
        // later, inside the tunnel.
        std::string name = request->has_proxy ? request->proxy.host : server_name_of(request);
        // SNI carries host names only, so none is set for an address.
        if (!name.empty() && !is_ip_literal(name))
            us_socket_tls_set_server_name(socket, name.c_str());
        return socket;
    }
    start_sending(request);
    return socket;
}

// A finished TLS handshake of `ssl` (the socket's, or the inner session's): the chain, the name and
// the listener's identity check decide whether the request goes on.
void handshake_finished(Connection* connection, Request* request, bool success, us_tls_verify_error error, SSL* ssl)
{
    // Through a proxy reached over TLS, the first handshake is the proxy's.
    bool proxy_peer = request->has_proxy && request->proxy.tls && !connection->tunnel_open;
    if (!success) {
        fail(request, error.error_no && error.code ? error.code : "ConnectionRefused");
        return;
    }
    // Without this flag neither the chain nor the name decides anything, and the request goes
    // straight on.
    if (request->flags & flag_reject_unauthorized) {
        if (error.error_no) {
            fail(request, error.code ? error.code : "UNKNOWN_CERTIFICATE_VERIFICATION_ERROR");
            return;
        }
        std::string name = proxy_peer ? request->proxy.host : server_name_of(request);
        if ((request->flags & flag_check_identity) && !request->has_proxy) {
            // The listener decides (fetch: the script's checkServerIdentity); the request waits for its answer.
            std::vector<std::string> chain = us_tls_certificates(ssl, 1);
            if (chain.empty()) {
                fail(request, "ERR_TLS_CERT_ALTNAME_INVALID");
                return;
            }
            // Set before the call, because the listener may answer from within it, and
            // identity_checked ignores requests that are not waiting. The request stays on its
            // connection, with nothing sent, until the answer comes.
            request->waiting_for_identity = true;
            request->refs++;
            request->listener->on_certificate(chain.front(), name);
            release(request);
            return;
        }
        if (!us_tls_check_host(ssl, name.c_str())) {
            fail(request, "ERR_TLS_CERT_ALTNAME_INVALID");
            return;
        }
    }
    // That was the proxy's handshake. CONNECT goes out over it, and this function runs a second
    // time for the target's handshake, when tunnel_open makes proxy_peer false.
    if (proxy_peer && request->target.tls) {
        write_connect(request);
        return;
    }
    // Must come before start_http2, which needs flag_http2 and the connection's new key in place.
    // If the server chose http/1.1, both conditions fail and the request goes out as HTTP/1.1.
    if ((request->flags & flag_http2_offered) && !(request->flags & flag_http2) && !connection->h2
        && net::tls_connection::alpn_selected(ssl) == "h2")
        become_http2(connection, request);
    if ((request->flags & flag_http2) && !connection->h2 && !start_http2(connection, request, ssl))
        return;
    start_sending(request);
}

kiv::sockets::Socket* on_handshake(kiv::sockets::Socket* socket, int32_t success, us_tls_verify_error error, void*)
{
    Connection* connection = connection_of(socket);
    Request* request = connection ? connection->request : nullptr;
    if (!request)
        return socket;
    // A failed check ends the request within the call; the reference keeps it valid until the
    // release below.
    request->refs++;
    handshake_finished(connection, request, success, error, socket->ssl);
    release(request);
    return socket;
}

// The inner TLS session's callbacks (the target inside a TLS connection to a proxy).
void inner_handshake(void* user, bool success, us_tls_verify_error error)
{
    auto* connection = static_cast<Connection*>(user);
    if (Request* request = connection->request) {
        request->refs++;
        // The inner session's TLS object is passed, not the socket's: the certificate to check is
        // the target's, while the socket's belongs to the proxy.
        handshake_finished(connection, request, success, error, connection->inner ? connection->inner->ssl() : nullptr);
        release(request);
    }
}

// The inner session's ciphertext goes to the socket directly. Sending it with send() would hand it
// back to the inner session to be encrypted again.
void inner_write(void* user, const uint8_t* bytes, size_t length)
{
    send_outer(static_cast<Connection*>(user), std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// Decrypted bytes from the target. Only HTTP/1.1 runs inside a tunnel, so they go straight to the
// response parser; without a request they are dropped.
void inner_data(void* user, const uint8_t* bytes, size_t length)
{
    auto* connection = static_cast<Connection*>(user);
    if (Request* request = connection->request) {
        request->refs++;
        on_response_bytes(request, bytes, length);
        release(request);
    }
}

void inner_close(void* user)
{
    auto* connection = static_cast<Connection*>(user);
    // The session ended: what was under it ends too.
    if (net::TLSWrapper* inner = connection->inner) {
        // Cleared before release, so the close_connection that may follow does not release the
        // session a second time.
        connection->inner = nullptr;
        inner->release();
    }
    if (Request* request = connection->request) {
        request->refs++;
        connection_lost(request);
        release(request);
    } else {
        close_connection(connection, true);
    }
}

// The proxy's answer to CONNECT: a 2xx opens the tunnel, anything else fails the request.
void on_tunnel_reply(Connection* connection, Request* request, const uint8_t* bytes, size_t length)
{
    ParsedHead parsed;
    if (!gather_head(request, bytes, length, parsed))
        return;
    // The buffer held the proxy's head; the target's response is gathered in the same buffer and
    // has to start empty. The status and headers are reset below for the same reason.
    request->head_buffer.clear();
    if (request->status < 200 || request->status >= 300) {
        fail(request, request->status == 407 ? "ProxyAuthenticationRequired" : "ProxyTunnelFailed");
        return;
    }
    connection->tunnel_pending = false;
    connection->tunnel_open = true;
    request->status = 0;
    request->response_headers.clear();
    std::string name = server_name_of(request);
    // Two ways to TLS with the target: over a TLS proxy a second session is run inside the first,
    // and over a plain proxy the socket itself is upgraded.
    if (connection->socket->ssl) {
        // TLS to the target inside the TLS connection to the proxy.
        net::TLSWrapper::Handlers handlers;
        handlers.user = connection;
        handlers.on_handshake = inner_handshake;
        handlers.write = inner_write;
        handlers.on_data = inner_data;
        handlers.on_close = inner_close;
        connection->inner = net::TLSWrapper::create(request->tls_context, true, handlers);
        if (!connection->inner) {
            fail(request, "TLSUnavailable");
            return;
        }
        if (!name.empty() && !is_ip_literal(name))
            connection->inner->set_server_name(name.c_str());
        // Starts the inner handshake, after the server name is set, since the name travels in its
        // first message. inner_handshake continues from there.
        connection->inner->run();
        return;
    }
    us_socket_t* moved = us_socket_upgrade_to_tls(connection->socket, client_group(), kiv::sockets::group_kind, request->tls_context, nullptr, sizeof(void*), sizeof(void*));
    if (!moved) {
        // The old socket must not be used after a failed upgrade; without the pointer, the close
        // inside fail() leaves it alone.
        connection->socket = nullptr;
        fail(request, "ConnectionClosed");
        return;
    }
    // The upgrade returns the socket to use from now on, so both the connection's pointer and the
    // extension's back pointer are set again before the handshake can call back.
    connection->socket = moved;
    connection->is_tls = true;
    connection_of(moved) = connection;
    if (!name.empty() && !is_ip_literal(name))
        us_socket_tls_set_server_name(moved, name.c_str());
    us_socket_tls_trigger_handshake(moved);
}

// Sorts received bytes by what the connection is doing: frames of a session, the proxy's answer to
// CONNECT, ciphertext of an inner TLS session, or a plain HTTP/1.1 response. The session comes
// first because it can receive frames without any request.
kiv::sockets::Socket* on_data(kiv::sockets::Socket* socket, const uint8_t* bytes, int32_t length)
{
    Connection* connection = connection_of(socket);
    if (!connection)
        return socket;
    if (connection->h2 && !connection->tunnel_pending && !connection->inner) {
        // Frames for any of the session's streams, or for the session itself (an idle one still
        // hears settings, pings and window updates). A broken session has failed its streams.
        ConnectionUse use(connection);
        if (!connection->h2->receive(bytes, size_t(length)))
            close_connection(connection, true);
        else
            settle_h2_session(connection);
        return socket;
    }
    Request* request = connection->request;
    if (!request) {
        // Bytes on an idle HTTP/1.1 connection make it unusable.
        close_connection(connection, true);
        return socket;
    }
    // The response may complete in this call and take the request with it.
    request->refs++;
    if (connection->tunnel_pending) {
        on_tunnel_reply(connection, request, bytes, size_t(length));
    } else if (net::TLSWrapper* inner = connection->inner) {
        if (inner->receive(bytes, size_t(length)))
            inner->run();
    } else if (connection->h2) {
        if (!connection->h2->receive(bytes, size_t(length)) && !request->finished)
            fail(request, "HTTP2ProtocolError");
    } else {
        on_response_bytes(request, bytes, size_t(length));
    }
    release(request);
    return socket;
}

// The socket takes bytes again. The buffer is emptied first, and writers are told to go on only
// when nothing is left in it, so they do not add to a backlog.
kiv::sockets::Socket* on_writable(kiv::sockets::Socket* socket)
{
    Connection* connection = connection_of(socket);
    if (!connection)
        return socket;
    if (!flush(connection))
        return socket;
    if (connection->h2) {
        ConnectionUse use(connection);
        // Collected first and called afterwards, because on_drain can write, abort or finish
        // requests and so change h2_requests during a loop over it.
        std::vector<Request*> draining;
        for (Request* request : connection->h2_requests)
            if (request->drain_wanted && request->streamed_body && connection->h2->queued(request->h2_stream) <= drain_threshold)
                draining.push_back(request);
        // All references are taken before the first call: one listener may end another request of
        // this list, which must stay valid until its turn.
        for (Request* request : draining)
            request->refs++;
        for (Request* request : draining) {
            // Each wish for a drain is answered once; write_body sets it again when the buffers
            // fill up again.
            request->drain_wanted = false;
            if (!request->finished)
                request->listener->on_drain();
            release(request);
        }
        return socket;
    }
    Request* request = connection->request;
    if (request && request->drain_wanted && request->streamed_body) {
        request->drain_wanted = false;
        request->refs++;
        if (!request->finished)
            request->listener->on_drain();
        release(request);
    }
    return socket;
}

// The peer closed (`closed`: the socket is gone already) or ended its side.
kiv::sockets::Socket* peer_gone(kiv::sockets::Socket* socket, bool closed)
{
    Connection* connection = connection_of(socket);
    if (!connection)
        return socket;
    // The socket is already gone here, so both pointers are cut, and close_connection will not
    // touch it. After a mere end of the peer's side it still exists and is closed below.
    if (closed) {
        connection_of(socket) = nullptr;
        connection->socket = nullptr;
    }
    if (connection->h2 || !connection->h2_waiting.empty()) {
        // Every request of the session lost it.
        std::vector<Request*> all = detach_all(connection);
        // All requests are detached before the close and told afterwards. connection_lost may then
        // start something new for a request without finding the dead connection on it.
        close_connection(connection, true);
        for (Request* request : all) {
            connection_lost(request);
            release(request);
        }
        return socket;
    }
    Request* request = connection->request;
    if (!request) {
        close_connection(connection, true);
        return socket;
    }
    request->refs++;
    connection_lost(request);
    release(request);
    return socket;
}

// A peer that ends only its sending side is treated like a full close: nothing more can be
// received, so each request's fate is decided now.
kiv::sockets::Socket* on_close(kiv::sockets::Socket* socket, int32_t, void*) { return peer_gone(socket, true); }
kiv::sockets::Socket* on_end(kiv::sockets::Socket* socket) { return peer_gone(socket, false); }

// Serves both the request timer and the pool's long timer. A pooled connection is simply closed; a
// request that allows timeouts fails.
kiv::sockets::Socket* on_timeout(kiv::sockets::Socket* socket)
{
    Connection* connection = connection_of(socket);
    if (!connection)
        return socket;
    if (connection->h2 || !connection->h2_waiting.empty()) {
        // No opener, no streams and nobody waiting: the long timer of a pooled session ran out,
        // and it is closed in the normal way rather than aborted.
        bool idle = !connection->request && connection->h2_requests.empty() && connection->h2_waiting.empty();
        bool timed = connection->request && !(connection->request->flags & flag_no_timeout);
        for (auto* list : { &connection->h2_requests, &connection->h2_waiting })
            for (Request* request : *list)
                timed |= !(request->flags & flag_no_timeout);
        // Nobody on the session has a timeout: it waits on.
        if (!idle && !timed)
            return socket;
        std::vector<Request*> all = detach_all(connection);
        close_connection(connection, !idle);
        for (Request* request : all) {
            fail(request, "Timeout");
            release(request);
        }
        return socket;
    }
    Request* request = connection->request;
    if (!request) {
        // A pooled HTTP/1.1 connection has no request, so its expiry is nobody's failure.
        close_connection(connection, false);
        return socket;
    }
    if (request->flags & flag_no_timeout)
        return socket;
    request->refs++;
    fail(request, "Timeout");
    release(request);
    return socket;
}

// The connection could not be made: its requests (more than one when HTTP/2 ones waited on it) fail.
void refuse_connection(Connection* connection)
{
    std::vector<Request*> all = detach_all(connection);
    // The steps of close_connection that apply are done by hand: the callers have already cleared
    // the socket pointers, and a connection that never opened is not in the idle lists.
    connection->closed = true;
    forget_h2_session(connection);
    delete_connection(connection);
    // The requests fail only after the connection has left the session table; a listener that
    // submits again from on_error then gets a new connection and does not join this one.
    for (Request* request : all) {
        fail(request, "ConnectionRefused");
        release(request);
    }
}

kiv::sockets::Socket* on_connect_error(kiv::sockets::Socket* socket, int32_t)
{
    Connection* connection = connection_of(socket);
    // Cleared before the close, so that the on_close it may cause finds no connection and does not
    // report the failure a second time.
    connection_of(socket) = nullptr;
    us_socket_close(socket, 0, nullptr);
    if (!connection)
        return socket;
    connection->socket = nullptr;
    refuse_connection(connection);
    return socket;
}

// The same failure for a connection that had not yet become a socket. Its back pointer is cut and
// its requests fail; the connecting object itself is returned to the socket layer as it is.
kiv::sockets::ConnectingSocket* on_connecting_error(kiv::sockets::ConnectingSocket* connecting, int32_t)
{
    Connection* connection = connection_of(connecting);
    connection_of(connecting) = nullptr;
    if (!connection)
        return connecting;
    connection->connecting = nullptr;
    refuse_connection(connection);
    return connecting;
}

// Filled by a function that runs once when the program starts, so the table can be const. Both
// timers lead to on_timeout, which tells them apart by whether the connection has requests.
const SocketKindCallbacks client_callbacks = [] {
    SocketKindCallbacks callbacks;
    callbacks.on_open = on_open;
    callbacks.on_data = on_data;
    callbacks.on_writable = on_writable;
    callbacks.on_close = on_close;
    callbacks.on_timeout = on_timeout;
    callbacks.on_long_timeout = on_timeout;
    callbacks.on_end = on_end;
    callbacks.on_connect_error = on_connect_error;
    callbacks.on_connecting_error = on_connecting_error;
    callbacks.on_handshake = on_handshake;
    return callbacks;
}();

// The calls of http_client.h -------------------------------------------------------------------

std::string TlsSettings::cache_key() const
{
    std::string out;
    // Every list and text is preceded by its length, so different settings cannot run together
    // into one key: the list "ab", "c" gives "2:2:ab1:c", and "a", "bc" gives "2:1:a2:bc".
    for (auto* list : { &ca, &cert, &key }) {
        out += std::to_string(list->size()) + ":";
        for (auto& text : *list)
            out += std::to_string(text.size()) + ":" + text;
    }
    out += std::to_string(ciphers.size()) + ":" + ciphers;
    return out;
}

// Has to come before the thread's first connection: client_group() builds its group on the loop
// found then and does not move it later.
void use_loop(us_loop_t* loop) { state().loop = loop; }

// The public calls name requests by handle, and finish() removes the entry. A late call on an
// ended request thus finds null and does nothing, instead of reaching a deleted object.
Request* request_by_handle(uint32_t handle)
{
    ThreadState& s = state();
    auto found = s.requests.find(handle);
    return found == s.requests.end() ? nullptr : found->second;
}

std::atomic<bool> offer_http2 { false };

// One switch for the whole process, read by submit on any thread. Relaxed order is enough, as no
// other data is published with it; requests already submitted keep what was decided for them.
void set_offer_http2(bool offer) { offer_http2.store(offer, std::memory_order_relaxed); }

// Takes over the spec and the listener, decides which protocols may be tried, enters the request
// in the table and starts it. The listener may be called before this returns, and even the end of
// the request may have been reported by then.
uint32_t submit(RequestSpec&& spec, std::unique_ptr<RequestListener> listener)
{
    auto* request = new Request();
    // Only the RequestSpec part is assigned; the request's own bookkeeping keeps its initial
    // values.
    static_cast<RequestSpec&>(*request) = std::move(spec);
    request->listener = std::move(listener);
    for (auto& [name, value] : request->headers) {
        // A copy beside the headers: HTTP/2 and HTTP/3 need it as ":authority" and TLS needs it as
        // the server name. With several Host headers the last one counts.
        if (equals_lower(name, "host"))
            request->host_override = value;
    }
    // Offered only where ALPN decides alone: a direct TLS connection whose identity the client
    // checks itself, for a request that asked for no protocol.
    constexpr uint32_t decided = flag_http1 | flag_http2 | flag_http3 | flag_preconnect | flag_check_identity;
    if (offer_http2.load(std::memory_order_relaxed) && request->target.tls && !request->has_proxy
        && request->unix_path.empty() && !(request->flags & decided))
        request->flags |= flag_http2_offered;
    // HTTP/3 carries no proxy; a streamed body is not taken there by an announcement, since a
    // fall-back to TCP after a failed handshake could not send its bytes again.
    if (follow_alt_svc() && !request->has_proxy && request->unix_path.empty() && !(request->flags & (decided | flag_streamed_body)))
        request->alt_svc_allowed = true;
    request->streamed_body = request->flags & flag_streamed_body;
    // HTTP/2 and HTTP/3 frame a streamed body themselves.
    request->chunked_body = (request->flags & flag_chunked_body) && !(request->flags & (flag_http2 | flag_http3));
    ThreadState& s = state();
    request->id = s.next_id++;
    // Zero is never given out as a handle: when the counter wraps, it goes on at 1.
    if (!s.next_id)
        s.next_id = 1;
    s.requests.emplace(request->id, request);
    set_hold(request, true);
    // Read now, because the request may be deleted by the release below if it has already
    // finished.
    uint32_t id = request->id;
    request->refs++;
    start(request);
    release(request);
    return id;
}

// Ends a request at the caller's wish: the listener gets on_finished but no on_error. An unknown
// or finished handle is ignored.
void abort(uint32_t handle)
{
    Request* request = request_by_handle(handle);
    if (!request)
        return;
    // No failure name is passed, so a connection that is still opening can go to the next request
    // waiting on it.
    detach_from_connection(request);
    finish(request);
}

// Takes body bytes of a streamed upload. -1 means that they were refused, 0 that more may follow,
// and a positive number that they were taken but so many are now held back; the writer should then
// wait for on_drain.
int64_t write_body(uint32_t handle, std::string_view bytes)
{
    Request* request = request_by_handle(handle);
    if (!request || !request->streamed_body || request->upload_ended)
        return -1;
    // An empty write must not reach append_chunk: a chunk of size zero would end the body.
    if (bytes.empty())
        return 0;
    if (request->h3)
        return write_body_http3(request, bytes);
    Connection* connection = request->connection;
    if (request->upload_started && connection && connection->h2) {
        connection->h2->send_body(request->h2_stream, bytes, false);
        // Two places can hold bytes back: the session's queue for the stream, while the peer's
        // window is closed, and the socket's output, which all streams share. The writer is slowed
        // by their sum.
        size_t waiting = connection->h2->queued(request->h2_stream) + connection->output.size() - connection->output_offset;
        if (waiting > drain_threshold)
            request->drain_wanted = true;
        return waiting > drain_threshold ? int64_t(waiting) : 0;
    }
    std::string framed;
    if (request->chunked_body)
        append_chunk(framed, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else
        framed = bytes;
    size_t buffered = 0;
    if (request->upload_started && connection && !connection->closed) {
        send(connection, framed);
        buffered = connection->output.size() - connection->output_offset;
    } else {
        // Until the head has been sent the bytes wait with the request, already in the form they
        // will have on the wire.
        request->upload_pending += framed;
        buffered = request->upload_pending.size();
    }
    if (buffered > drain_threshold)
        request->drain_wanted = true;
    return buffered > drain_threshold ? int64_t(buffered) : 0;
}

// Marks the upload as complete and sends what ends it in the protocol at hand. A second call, or
// one for a body that was not streamed, does nothing.
void end_body(uint32_t handle)
{
    Request* request = request_by_handle(handle);
    if (!request || !request->streamed_body || request->upload_ended)
        return;
    // Set before the branches: a request whose stream is not open yet reads it when it starts, and
    // release_connection pools a connection only once it is set.
    request->upload_ended = true;
    if (request->h3) {
        end_body_http3(request);
        return;
    }
    if (request->upload_started && request->connection && request->connection->h2) {
        // No bytes, only the end of the stream.
        request->connection->h2->send_body(request->h2_stream, {}, true);
        return;
    }
    // Without chunked coding nothing marks the end on the wire; the body was bounded by the length
    // the caller declared.
    if (!request->chunked_body)
        return;
    Connection* connection = request->connection;
    if (request->upload_started && connection && !connection->closed)
        send(connection, "0\r\n\r\n");
    else
        request->upload_pending += "0\r\n\r\n";
}

// The listener accepted the certificate it got through on_certificate, and the request goes on
// where handshake_finished left it. Calls without a pending question are ignored, so a request is
// not sent twice.
void identity_checked(uint32_t handle)
{
    Request* request = request_by_handle(handle);
    if (!request || !request->waiting_for_identity)
        return;
    request->waiting_for_identity = false;
    Connection* connection = request->connection;
    // handshake_finished returned before it made the session, so that is made up for here, on the
    // same TLS connection and its ALPN result.
    if (connection && (request->flags & flag_http2) && !connection->h2 && connection->socket && !start_http2(connection, request, connection->socket->ssl))
        return;
    start_sending(request);
}

// Stops or resumes reading the response. Repeating the present state does nothing, which keeps the
// hold on the loop and the socket's pause in step with the flag.
void set_paused(uint32_t handle, bool paused)
{
    Request* request = request_by_handle(handle);
    if (!request || request->paused == paused)
        return;
    request->paused = paused;
    // A body nobody reads does not keep the loop running.
    set_hold(request, !paused);
    if (request->h3) {
        set_paused_http3(request, paused);
    } else if (Connection* connection = request->connection; connection && connection->h2) {
        // The session's other streams go on: only this stream's window waits for its reader.
        connection->h2->set_paused(request->h2_stream, paused);
    } else if (connection) {
        // On HTTP/1.1 the socket serves this one request, so the whole socket is paused and TCP
        // itself slows the server down. While there is no socket yet, only the flag is kept.
        if (connection->socket && !us_socket_is_closed(connection->socket)) {
            if (paused)
                us_socket_pause(connection->socket);
            else
                us_socket_resume(connection->socket);
        }
    }
}

// Counts the calling thread's requests from submit to finish, including those that are paused or
// waiting for a stream; pooled connections do not count.
size_t requests_in_flight() { return state().requests.size(); }

}  // namespace kiv::http_client
