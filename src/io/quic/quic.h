#pragma once
// QUIC connections over the socket loop's datagram sockets, on ngtcp2 with its BoringSSL crypto
// back end. A context serves (it accepts connections) or connects out (a client context); it
// holds the TLS context (TLS 1.3 only, the ALPN it accepts or offers),
// the transport settings, its endpoints and its connections by connection ID; it is what one
// engine of a QUIC library would be, since ngtcp2 keeps no state beyond a connection. Packets go
// in from the endpoint's receive batches and out in send batches; each connection's timers are
// one loop timer of the context armed at the earliest expiry. The protocol above QUIC is an
// Application per connection (HTTP/3 in proto/http3), which sees stream bytes in and offers
// stream bytes out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include "io/socket/usockets.h"

struct ssl_st;
struct ssl_ctx_st;
struct us_udp_socket_t;
struct us_udp_packet_buffer;
struct us_ssl_context_options;

namespace kiv {
struct SocketTimer;
}

namespace kiv::quic {

class Connection;
class Context;
struct ConnectionIds;

// The protocol above QUIC on one connection. Callbacks run on the loop's thread, inside the
// context's packet processing; a false answer closes the connection with an internal error.
class Application {
public:
    virtual ~Application() = default;
    virtual bool on_handshake_completed(Connection&) { return true; }
    // Stream bytes in order; `fin` comes with the last of them.
    virtual bool on_stream_data(Connection&, int64_t stream_id, const uint8_t* data, size_t length, bool fin) = 0;
    // `length` more bytes of what the stream sent reached the peer and may be dropped.
    virtual bool on_stream_acked(Connection&, int64_t stream_id, uint64_t length) { return true; }
    // The peer reset its side of the stream, or asked this side to stop sending.
    virtual bool on_stream_reset(Connection&, int64_t stream_id, uint64_t error_code) { return true; }
    // Both sides of the stream are done; `error_code` is 0 when the peer gave none.
    virtual bool on_stream_closed(Connection&, int64_t stream_id, uint64_t error_code) { return true; }
    // The peer raised the stream's flow-control limit: a blocked stream may be offered again.
    virtual bool on_stream_window(Connection&, int64_t stream_id) { return true; }
    // The peer may open `max_streams` bidirectional streams in all.
    virtual void on_peer_streams_extended(Connection&, uint64_t max_streams) { }
    // This side (a client) may open more bidirectional streams now.
    virtual void on_local_streams_extended(Connection&) { }
    // A batch of received packets has been read: what the application put off per packet
    // (handing body bytes on) is done once here, before the connection writes.
    virtual void on_packets_read(Connection&) { }
    // What to send next: sets `stream_id` (-1 for none), `fin`, and fills at most `capacity`
    // vectors; returns their count, or a negative number to close the connection.
    virtual int next_stream_data(Connection&, int64_t& stream_id, bool& fin, ngtcp2_vec* vectors, size_t capacity)
    {
        stream_id = -1;
        fin = false;
        return 0;
    }
    // `length` bytes of the data last offered for the stream went into a packet.
    virtual bool on_stream_data_sent(Connection&, int64_t stream_id, size_t length) { return true; }
    // The stream's FIN went into a packet: everything it had to send has been sent once.
    virtual void on_stream_fin_sent(Connection&, int64_t stream_id) { }
    // The stream offered cannot send now (its window is full, or its write side is shut).
    virtual void on_stream_blocked(Connection&, int64_t stream_id, bool write_side_shut) { }
    // The connection is gone; the last call before the application is destroyed.
    virtual void on_connection_closed(Connection&) { }
};

// The transport settings both sides share.
struct TransportOptions {
    // Idle timeout in seconds; 0 keeps ngtcp2's default, more than 600 counts as 600.
    uint32_t idle_timeout_seconds = 30;
    // How long a client's handshake may take; 0 keeps ngtcp2's default (10 s).
    uint32_t handshake_timeout_ms = 0;
    uint64_t max_streams_bidi = 100;
    uint64_t max_streams_uni = 3;
    // The initial flow-control windows, which ngtcp2 grows up to the maximum ones as data flows.
    uint64_t stream_window = 256 * 1024;
    uint64_t connection_window = 1024 * 1024;
    uint64_t max_stream_window = 6 * 1024 * 1024;
    uint64_t max_connection_window = 16 * 1024 * 1024;
};

struct ClientOptions : TransportOptions {
    // A client TLS context of the socket layer's (us_create_client_ssl_context) made for QUIC
    // alone, since ngtcp2 installs its record layer on it; the QUIC context takes it over. The
    // peer's chain is checked by the caller once the handshake completed (us_tls_verify_result).
    ssl_ctx_st* tls = nullptr;
    // The protocol offered by ALPN.
    std::string_view alpn = "h3";
};

struct ServerOptions : TransportOptions {
    // Address validation: a client's first Initial gets a Retry whose token its next Initial must
    // bring back (RFC 9000 8.1.2), at the cost of a round trip; for servers under a flood of
    // spoofed Initials.
    bool validate_address = false;
    // The certificate and key (and the rest of the TLS options of the socket layer).
    const us_ssl_context_options* tls = nullptr;
    // The protocol the ALPN selection accepts: exactly it, or it followed by "-" and a draft
    // number ("h3-29").
    std::string_view alpn = "h3";
};

// A connection ID as a key: inline bytes, so a lookup per packet allocates nothing.
struct ConnectionIdKey {
    uint8_t length = 0;
    uint8_t bytes[NGTCP2_MAX_CIDLEN] {};
    ConnectionIdKey() = default;
    ConnectionIdKey(const uint8_t* data, size_t size);
    explicit ConnectionIdKey(const ngtcp2_cid& id) : ConnectionIdKey(id.data, id.datalen) { }
    bool operator==(const ConnectionIdKey& other) const;
};
struct ConnectionIdHash {
    size_t operator()(const ConnectionIdKey& key) const;
};

struct Endpoint {
    Context* context = nullptr;
    us_udp_socket_t* socket = nullptr;
    sockaddr_storage local {};
    socklen_t local_length = 0;
    // A client connection's own socket, connected to its server, so that the system reports to
    // it what the network says of its datagrams (the server's port closed, the route gone). It
    // closes when its last holder lets go: the connection sending from it, a closing period
    // answering from it.
    bool connected = false;
    int holders = 0;
    // The connection it belongs to while that lives.
    Connection* connection = nullptr;
    // A failure sending from it, handled once the batch is out.
    int send_error = 0;
};

class Connection {
public:
    Context& context() const { return *owner; }
    Application* application() const { return app.get(); }
    ngtcp2_conn* native() const { return conn; }
    const sockaddr_storage& peer_address() const { return remote; }

    // A stream of this side; false when the peer's limit allows none now.
    bool open_uni_stream(int64_t& stream_id);
    bool open_bidi_stream(int64_t& stream_id);
    // `length` bytes of the stream were used up: the peer may send that much more.
    void consume(int64_t stream_id, uint64_t length);
    // Abandons the stream in both directions, or one of them, with an application error code.
    void reset_stream(int64_t stream_id, uint64_t error_code);
    void reset_stream_write(int64_t stream_id, uint64_t error_code);
    void stop_stream_read(int64_t stream_id, uint64_t error_code);
    // Sends what the connection has to send. Inside the context's processing the send waits for
    // the end of it, so a burst of writes leaves in full packets.
    void flush();
    // Closes with an application error: one CONNECTION_CLOSE goes out and the connection is gone.
    // Asked from inside ngtcp2's callbacks, it happens once ngtcp2 has returned.
    void close(uint64_t error_code, std::string_view reason = { });
    bool handshake_completed() const;
    // The connection's TLS session (the peer's certificate, the protocol chosen).
    ssl_st* tls() const { return ssl; }
    // Whether the connection keeps the loop running (an idle pooled client connection does not).
    void hold_loop(bool hold);

    void* user = nullptr;

private:
    friend class Context;
    friend struct ConnectionIds;
    Connection() = default;
    ~Connection();
    static ngtcp2_conn* conn_of_ref(ngtcp2_crypto_conn_ref* ref);

    // Writes packets until ngtcp2 has nothing more or the endpoint's socket is full; false when
    // the connection failed and was closed.
    bool write_packets();
    // What the network said of a datagram sent from `from` (a client's own endpoint).
    void on_path_error(Endpoint* from, int error);
    // The host now reaches the server from another address: the connection moves there.
    void move_to_new_path();
    // After ngtcp2 switched paths (a move, a fallback): sends from the current path's endpoint,
    // and lets go of the other once its validation is over.
    void follow_current_path(bool validation_over);
    friend int on_path_validation(ngtcp2_conn*, uint32_t, const ngtcp2_path*, ngtcp2_path_validation_result, void*);
    void close_with_error(const ngtcp2_connection_close_error& error);
    // The application failed: closes with the transport's internal error.
    void fail();

    Context* owner = nullptr;
    Endpoint* endpoint = nullptr;
    // A client's endpoint of the path it is leaving, kept while the new one is validated.
    Endpoint* previous_endpoint = nullptr;
    ngtcp2_conn* conn = nullptr;
    ssl_st* ssl = nullptr;
    ngtcp2_crypto_conn_ref conn_ref {};
    std::unique_ptr<Application> app;
    sockaddr_storage remote {};
    socklen_t remote_length = 0;
    // The client's first destination ID, which its retransmitted Initial packets still carry.
    ConnectionIdKey original_id;
    // Connection IDs this side issued, all mapped to the connection in the context.
    std::vector<ConnectionIdKey> issued_ids;
    // A flush was asked for while the context was processing.
    bool write_pending = false;
    bool closed = false;
    bool holding_loop = true;
    // Inside a call into ngtcp2, which cannot write a CONNECTION_CLOSE from its own callbacks.
    bool in_library = false;
    bool close_pending = false;
    uint64_t pending_error_code = 0;
    Connection* next_pending = nullptr;
};

class Context {
public:
    // Makes the application of a new connection; null refuses the connection.
    using ApplicationFactory = std::unique_ptr<Application> (*)(Connection& connection, void* user);

    // A context on the loop, or null with `error` saying why (the certificate, the key).
    static Context* create(us_loop_t* loop, const ServerOptions& options, ApplicationFactory factory, void* user,
                                 std::string& error);
    // A client context on the loop, or null with `error`.
    static Context* create_client(us_loop_t* loop, const ClientOptions& options, std::string& error);
    // Starts a connection to `address` (`server_name` for SNI, when it is a name) whose application
    // `factory` makes; null with `error`. The handshake runs from the loop.
    Connection* connect(const sockaddr* address, socklen_t length, const char* server_name, ApplicationFactory factory, void* user,
                        std::string& error);
    // Binds a datagram endpoint; the local port, or -1 with `error`.
    int listen(const char* host, int port, std::string& error);
    // A certificate for clients that ask for `name` by SNI: exactly, or, for a name "*.suffix",
    // any longer name ending in ".suffix". False with `error`.
    bool add_server_name(std::string_view name, const us_ssl_context_options& tls, std::string& error);
    // Accepts no new connection; the endpoints close with the last connection.
    void stop();
    // Closes every connection (each gets a CONNECTION_CLOSE) and endpoint, and frees the context.
    void destroy();

    size_t connection_count() const { return connections.size(); }
    us_loop_t* loop() const { return socket_loop; }
    void* user = nullptr;

private:
    friend class Connection;
    friend struct ConnectionIds;
    static constexpr size_t packet_capacity = 1500;
    Context() = default;
    ~Context();

    static void on_data(us_udp_socket_t* socket, us_udp_packet_buffer* buffer, int count);
    static void on_drain(us_udp_socket_t* socket);
    static void on_close(us_udp_socket_t* socket);
    static void on_timer(SocketTimer* timer);

    void receive(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer);
    Endpoint* open_endpoint(const char* host, int port, std::string& error);
    // A client connection's own endpoint, connected to `address`, held once.
    Endpoint* open_connected_endpoint(const sockaddr_storage& address, socklen_t length, std::string& error);
    void release_endpoint(Endpoint* endpoint);
    // Frees the endpoints let go of; the receive loop of one may still have been on it before.
    void free_released_endpoints();
    static void on_socket_error(us_udp_socket_t* socket, int error);
    void handle_send_errors();
    // The settings, transport parameters and timer of a new context; false (the context
    // destroyed) with `error`.
    bool configure(const TransportOptions& options, std::string& error);
    Connection* accept(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer);
    void send_version_negotiation(Endpoint* endpoint, const ngtcp2_version_cid& ids, const sockaddr_storage& peer);
    void send_stateless_reset(Endpoint* endpoint, const ngtcp2_version_cid& ids, size_t received, const sockaddr_storage& peer);
    void send_retry(Endpoint* endpoint, const ngtcp2_pkt_hd& header, const sockaddr_storage& peer);
    static int select_server_name(ssl_st* ssl, int* alert, void* arg);
    // Queues one packet for the endpoint's socket; false when the socket cannot take more now.
    bool queue_packet(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer);
    bool send_queued();
    // Runs after each batch of packets and each timer: the deferred flushes, the freeing of closed
    // connections, and the timer re-armed at the earliest expiry.
    void finish_processing();
    void handle_expiries();
    void rearm_timer();
    void remove(Connection* connection);
    void close_endpoints();

    // A connection gone from `connections` whose IDs still answer for its closing period (three
    // PTOs): with its CONNECTION_CLOSE again when this side closed it, with nothing when the peer
    // did (draining). Afterwards the IDs are retired and their packets get a stateless reset.
    struct Closing {
        std::vector<ConnectionIdKey> ids;
        Endpoint* endpoint = nullptr;
        ngtcp2_tstamp until = 0;
        // Packets received since; the close is sent again on the 1st, 2nd, 4th, 8th... so a peer
        // that keeps sending cannot make this side send as much.
        uint32_t received = 0;
        size_t close_length = 0;
        uint8_t close_packet[packet_capacity];
    };
    // `close_packet` empty for a drained connection.
    void begin_closing_period(Connection* connection, const uint8_t* close_packet, size_t close_length);
    void answer_closing(Closing& closing, const sockaddr_storage& peer);
    void end_closing_periods(ngtcp2_tstamp timestamp);

    us_loop_t* socket_loop = nullptr;
    ssl_ctx_st* tls_context = nullptr;
    ApplicationFactory make_application = nullptr;
    ngtcp2_settings settings {};
    ngtcp2_transport_params params {};
    std::string alpn;
    uint8_t reset_secret[32] {};
    uint8_t token_secret[32] {};
    bool validate_address = false;
    std::vector<std::pair<std::string, ssl_ctx_st*>> server_names;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    std::vector<Endpoint*> released_endpoints;
    std::vector<Endpoint*> failed_sends;
    std::vector<Connection*> connections;
    std::unordered_map<ConnectionIdKey, Connection*, ConnectionIdHash> by_id;
    std::vector<std::unique_ptr<Closing>> closings;
    std::unordered_map<ConnectionIdKey, Closing*, ConnectionIdHash> closing_by_id;
    SocketTimer* timer = nullptr;
    // When the armed timer fires (the clock of now()); UINT64_MAX while it is not armed.
    ngtcp2_tstamp timer_due = UINT64_MAX;
    Connection* pending_flushes = nullptr;
    std::vector<Connection*> closed_connections;
    std::vector<Connection*> due_scratch;
    bool processing = false;
    bool stopping = false;
    bool is_client = false;
    // Outgoing packets of the current batch: one buffer, packet boundaries and destinations.
    static constexpr int batch_capacity = 32;
    std::unique_ptr<uint8_t[]> batch_bytes;
    const char* batch_payloads[batch_capacity] {};
    size_t batch_lengths[batch_capacity] {};
    const sockaddr* batch_addresses[batch_capacity] {};
    sockaddr_storage batch_peers[batch_capacity] {};
    int batch_count = 0;
    int batch_sent = 0;
    Endpoint* batch_endpoint = nullptr;
    // The socket took only some of a batch: writing waits for its drain.
    bool send_blocked = false;
};

}  // namespace kiv::quic
