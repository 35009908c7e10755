#pragma once
// HTTP/3 server over the QUIC core (io/quic), with nghttp3 for the framing and QPACK. Each request
// stream is an Exchange: the request's header set (pseudo-headers apart) and body chunks go to the
// Handler; the response (status, headers, body, trailers) is queued on the exchange and leaves as
// the stream's flow control and congestion allow. Body bytes stay queued until the peer
// acknowledges them, since a lost packet is sent again from them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/quic/quic.h"

struct nghttp3_conn;
struct nghttp3_settings;

namespace kiv::http3 {

struct Header {
    std::string_view name;
    std::string_view value;
};

class Exchange;
class Http3Connection;
struct Http3Callbacks;

// The server's user. Calls come on the loop's thread.
class Handler {
public:
    virtual ~Handler() = default;
    // A request's header set arrived; the response may be written now or later.
    virtual void on_request(Exchange& exchange) = 0;
    virtual void on_request_body(Exchange& exchange, const uint8_t* data, size_t length) { }
    // The request's body (and its trailers, if any) is complete.
    virtual void on_request_end(Exchange& exchange) { }
    // The response's queue fell below its mark after `write` answered false.
    virtual void on_writable(Exchange& exchange) { }
    // The stream went away before the response ended (a reset, a closed connection). The
    // exchange is freed after this call.
    virtual void on_aborted(Exchange& exchange) { }
};

// One request stream. It lives until the stream closes: after `end` (or on_aborted) the handler
// lets go of it.
class Exchange {
public:
    int64_t stream_id() const { return id; }
    std::string_view method() const { return field(method_at); }
    std::string_view path() const { return field(path_at); }
    std::string_view authority() const { return field(authority_at); }
    std::string_view scheme() const { return field(scheme_at); }
    // The regular headers (no pseudo-headers), then the trailers once the body ended.
    size_t header_count() const { return headers.size(); }
    Header header(size_t index) const;
    // The first header of that (lower-case) name, or empty.
    std::string_view header(std::string_view name) const;
    size_t trailer_count() const { return trailers.size(); }
    Header trailer(size_t index) const;
    // The peer's address, as the QUIC connection sees it.
    const sockaddr_storage& peer_address() const;

    // Sends the response head. `end` finishes the response with no body. False when the head was
    // already sent, the status is outside 100..999 or a header is not valid for HTTP/3.
    bool respond(int status, const Header* headers, size_t count, bool end = false);
    // Queues body bytes (copied). False when the queue is above its mark: more can still be
    // queued, but the handler should wait for on_writable.
    bool write(const uint8_t* data, size_t length);
    bool write(std::string_view text) { return write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    // Ends the body, with trailers when given.
    bool end(const Header* trailers = nullptr, size_t count = 0);
    // An interim "100" head before the response (the request expects 100-continue).
    bool send_continue();
    // A head put together piece by piece, as a server binding writes it: the status, then headers
    // as they come (copied), sent by send_head. The status is 200 when none was set.
    void set_status(int status) { pending_status = status; }
    int status() const { return pending_status; }
    void add_header(std::string_view name, std::string_view value);
    // The pending head names a content-length.
    bool declares_length() const { return length_declared; }
    bool send_head(bool end = false);
    // While paused, the request body's bytes are still handed on but not given back to the
    // peer's flow-control window, so it stops sending once the window is used up.
    void pause_reading(bool pause);
    // The request's stream ended (its body and trailers are all in).
    bool request_ended() const { return request_done; }
    // Abandons the stream with HTTP/3's request-cancelled error.
    void cancel();
    // Body bytes queued and not yet acknowledged by the peer.
    uint64_t queued() const { return queued_bytes; }
    bool response_started() const { return head_sent; }
    bool response_ended() const { return ended; }

    void* user = nullptr;

    // The high-water mark of the body queue.
    static constexpr uint64_t queue_mark = 1 << 20;

private:
    friend class Http3Connection;
    friend struct Http3Callbacks;
    struct Field {
        uint32_t name_at = 0, name_length = 0, value_at = 0, value_length = 0;
    };
    std::string_view field(const Field& f) const { return { fields.data() + f.value_at, f.value_length }; }
    // Back to a new exchange's state for another stream, its buffers keeping their room.
    void recycle();
    Header header_of(const Field& f) const;
    void add_field(std::vector<Field>* list, Field* pseudo, std::string_view name, std::string_view value);

    Http3Connection* connection = nullptr;
    Exchange* next_open = nullptr;
    Exchange* previous_open = nullptr;
    int64_t id = -1;
    // Names and values of the request, appended as they arrive; fields index it.
    std::string fields;
    Field method_at, path_at, authority_at, scheme_at;
    std::vector<Field> headers;
    std::vector<Field> trailers;
    bool in_trailers = false;
    // Body chunks from the first unacknowledged byte on; `unsent_chunk` and `unsent_offset` mark
    // the first byte not yet handed to nghttp3, `acked_offset` the acknowledged part of the front.
    std::deque<std::string> chunks;
    size_t unsent_chunk = 0;
    size_t unsent_offset = 0;
    size_t acked_offset = 0;
    uint64_t queued_bytes = 0;
    std::string head_bytes;
    std::vector<Field> head_fields;
    int pending_status = 0;
    bool length_declared = false;
    bool request_done = false;
    bool reading_paused = false;
    uint64_t unconsumed = 0;
    std::string trailer_text;
    std::vector<Header> trailer_block;
    bool head_sent = false;
    bool ended = false;
    bool waiting_writable = false;
    bool deferred = false;
    // QUIC closed the stream: nothing more is sent on it.
    bool stream_gone = false;
    // The response's FIN has gone out once.
    bool response_sent = false;
    // The client got this stream's place back before QUIC closed it (see Http3Connection).
    bool credited = false;
};

// What both sides of HTTP/3 do alike over a QUIC connection: stream bytes in to nghttp3, its
// frames out as the connection asks, acknowledgements, flow control and resets passed between
// the two libraries, and the control and QPACK streams opened once the handshake completed.
class Http3Session : public quic::Application {
public:
    explicit Http3Session(quic::Connection& connection) : quic(connection) { }
    ~Http3Session() override;
    bool ready() const { return h3 != nullptr; }

    bool on_handshake_completed(quic::Connection&) override;
    bool on_stream_data(quic::Connection&, int64_t stream_id, const uint8_t* data, size_t length, bool fin) override;
    bool on_stream_acked(quic::Connection&, int64_t stream_id, uint64_t length) override;
    bool on_stream_reset(quic::Connection&, int64_t stream_id, uint64_t error_code) override;
    bool on_stream_closed(quic::Connection&, int64_t stream_id, uint64_t error_code) override;
    bool on_stream_window(quic::Connection&, int64_t stream_id) override;
    int next_stream_data(quic::Connection&, int64_t& stream_id, bool& fin, ngtcp2_vec* vectors, size_t capacity) override;
    bool on_stream_data_sent(quic::Connection&, int64_t stream_id, size_t length) override;
    void on_stream_blocked(quic::Connection&, int64_t stream_id, bool write_side_shut) override;

protected:
    // nghttp3's callbacks that both sides give it alike; nghttp3's user pointer is the session.
    // The HTTP/3 settings both sides offer.
    static void default_settings(nghttp3_settings& settings);
    static int deferred_consume(nghttp3_conn*, int64_t stream_id, size_t consumed, void* user, void*);
    static int stop_sending(nghttp3_conn*, int64_t stream_id, uint64_t error_code, void* user, void*);
    static int reset_stream(nghttp3_conn*, int64_t stream_id, uint64_t error_code, void* user, void*);

    quic::Connection& quic;
    nghttp3_conn* h3 = nullptr;
};

class Http3Connection final : public Http3Session {
public:
    Http3Connection(quic::Connection& connection, Handler& handler);
    ~Http3Connection() override;
    bool on_stream_closed(quic::Connection&, int64_t stream_id, uint64_t error_code) override;
    void on_stream_fin_sent(quic::Connection&, int64_t stream_id) override;
    void on_peer_streams_extended(quic::Connection&, uint64_t max_streams) override;
    void on_connection_closed(quic::Connection&) override;

private:
    friend class Exchange;
    friend struct Http3Callbacks;
    void resume(Exchange& exchange);
    void acknowledge(Exchange& exchange, uint64_t length);

    Exchange* open_exchange();
    void close_exchange(Exchange* exchange);
    Exchange* find_open(int64_t stream_id) const;
    // A stream's place counts against the client until QUIC closes the stream, which waits for
    // the client's acknowledgement of the response. A stream whose request has all arrived and
    // whose response has all been sent once needs nothing more of the handler, so its place is
    // given back then: waiting for the acknowledgement left a client with many requests in
    // flight short of streams. At most max_client_streams places are lent that way at once;
    // past that a stream's place comes back when it closes, as before.
    void credit_early(Exchange& exchange);
    size_t early_credits = 0;

    Handler& handler;
    // The open exchanges, linked through themselves (nghttp3 keeps each one as its stream's user
    // data); closed ones wait in `spare` for the next streams, so a warm connection serves a
    // request without allocating.
    Exchange* open_head = nullptr;
    std::vector<Exchange*> spare;
    // The streams a client may have open at once.
    static constexpr size_t max_client_streams = 100;
};

class Server {
public:
    // A server on the loop answering with `handler`, which outlives it; null with `error`.
    static std::unique_ptr<Server> create(us_loop_t* loop, const quic::ServerOptions& options, Handler& handler, std::string& error);
    ~Server();
    // Binds a UDP endpoint; the local port, or -1 with `error`.
    int listen(const char* host, int port, std::string& error) { return context->listen(host, port, error); }
    // A certificate chosen by SNI (see quic::Context::add_server_name).
    bool add_server_name(std::string_view name, const us_ssl_context_options& tls, std::string& error)
    {
        return context->add_server_name(name, tls, error);
    }
    // No new connections; those open finish.
    void stop() { context->stop(); }
    size_t connection_count() const { return context->connection_count(); }

private:
    Server() = default;
    static std::unique_ptr<quic::Application> make_connection(quic::Connection& connection, void* user);
    Handler* handler = nullptr;
    quic::Context* context = nullptr;
};

}  // namespace kiv::http3
