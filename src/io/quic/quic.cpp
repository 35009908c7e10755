/*
 * Runs QUIC connections, as server or client, over UDP sockets on one event loop, with ngtcp2
 * doing the protocol and BoringSSL the TLS. Datagrams, timer expiries and socket events enter
 * through static Context handlers that set `processing`, feed the connections concerned and end in
 * finish_processing, which writes packets, reports ended connections, frees them and rearms the
 * one timer. ngtcp2's callbacks pass stream events to the connection's Application, which in turn
 * supplies data when write_packets asks for it. Outgoing packets share one batch per context.
 * While `processing` is set, flushes and deletions wait, and while `in_library` is set, closes
 * wait too.
 */
#include "io/quic/quic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

#include <ngtcp2/ngtcp2_crypto_boringssl.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "io/loop/socket_loop.h"
#include "io/socket/udp.h"
#include "io/tls/tls.h"
#include "platform/clock.h"

namespace kiv::quic {

namespace {

// Server-chosen connection IDs: long enough to be unguessable, short of the 20-byte maximum.
constexpr size_t id_length = 18;
// Room the kernel keeps for an endpoint's datagrams: a burst of a fast sender would otherwise
// overrun the default and cost retransmissions.
constexpr int socket_buffer_bytes = 4 << 20;
// A client connection with requests open that has heard nothing for this long sends a PING: a
// live server acknowledges it, and a server that is gone makes the system answer "port
// unreachable" to the connected socket, so that the requests fail now rather than at the idle
// timeout. (A client waiting for an answer otherwise sends nothing at all.)
constexpr ngtcp2_duration client_keep_alive = 1 * NGTCP2_SECONDS;
// How long a Retry token stays good: the client answers a Retry at once.
constexpr ngtcp2_duration retry_token_lifetime = 10 * NGTCP2_SECONDS;

// Nanoseconds, the unit of ngtcp2_tstamp. Expiries, closing deadlines and `timer_due` are compared
// with one another, so they must all come from this one clock.
ngtcp2_tstamp now() { return plat::clock_uptime_raw_ns(); }

void random_bytes(uint8_t* destination, size_t length, const ngtcp2_rand_ctx*) { RAND_bytes(destination, length); }

Connection* connection_of(void* user_data) { return static_cast<Connection*>(user_data); }

// The path only points at the two addresses, so both must outlive the call it is passed to. Its
// user_data carries the endpoint: ngtcp2 hands it back with the paths it chooses, which is how
// endpoint_of and follow_current_path find the socket again.
ngtcp2_path path_of(Endpoint* endpoint, const sockaddr_storage& remote, socklen_t remote_length)
{
    ngtcp2_path path {};
    path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&endpoint->local);
    path.local.addrlen = endpoint->local_length;
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(const_cast<sockaddr_storage*>(&remote));
    path.remote.addrlen = remote_length;
    path.user_data = endpoint;
    return path;
}

socklen_t length_of(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Where a written packet goes: the path ngtcp2 chose for it, which differs from the current one
// while a new path of the peer's is being validated. No path given means the current one.
sockaddr_storage destination_of(const ngtcp2_path_storage& path, const sockaddr_storage& current)
{
    // A zeroed path storage that ngtcp2 did not fill has length 0. The upper bound keeps the copy
    // below inside `address`.
    if (path.path.remote.addrlen == 0 || path.path.remote.addrlen > sizeof(sockaddr_storage))
        return current;
    sockaddr_storage address {};
    std::memcpy(&address, path.path.remote.addr, path.path.remote.addrlen);
    return address;
}

// Compared with the byte count ngtcp2 accepted, this total tells write_packets whether the whole
// offer went out, and with it the FIN.
size_t offered_length(const ngtcp2_vec* vectors, int count)
{
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += vectors[i].len;
    return length;
}

// The endpoint a written packet leaves from: its path's, which while a client moves is not always
// the current one's.
Endpoint* endpoint_of(const ngtcp2_path_storage& path, Endpoint* current)
{
    return path.path.user_data ? static_cast<Endpoint*>(path.path.user_data) : current;
}

// Compares the addresses and leaves the ports out: every endpoint opened for a client binds to
// port 0 and gets a port of its own, so comparing ports would make each new socket look like a new
// route.
bool same_host(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr == reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr,
                       sizeof(in6_addr)) == 0;
}

// The first protocol the client offers that is ours, or ours with a draft suffix.
int select_alpn(SSL* ssl, const uint8_t** out, uint8_t* out_length, const uint8_t* in, unsigned in_length, void* arg)
{
    const std::string& wanted = *static_cast<const std::string*>(arg);
    // The offer is a run of names, each after one length byte; a length that reaches past the end
    // stops the walk. With "h3" wanted, "h3" and "h3-29" match, while "h3-" does not, because
    // something must follow the dash. The chosen name is returned as a pointer into the client's
    // own list.
    for (unsigned i = 0; i < in_length;) {
        unsigned length = in[i];
        if (i + 1 + length > in_length)
            break;
        std::string_view offered(reinterpret_cast<const char*>(in + i + 1), length);
        if (offered == wanted || (offered.size() > wanted.size() + 1 && offered.starts_with(wanted) && offered[wanted.size()] == '-')) {
            *out = in + i + 1;
            *out_length = uint8_t(length);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    // Without a common protocol the handshake fails with an alert, rather than going on with none
    // agreed.
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

}  // namespace

ConnectionIdKey::ConnectionIdKey(const uint8_t* data, size_t size)
{
    // Only the first `length` bytes are ever set, so equality and hash must read no further than
    // that.
    length = uint8_t(std::min<size_t>(size, NGTCP2_MAX_CIDLEN));
    std::memcpy(bytes, data, length);
}

bool ConnectionIdKey::operator==(const ConnectionIdKey& other) const
{
    return length == other.length && std::memcmp(bytes, other.bytes, length) == 0;
}

size_t ConnectionIdHash::operator()(const ConnectionIdKey& key) const
{
    // IDs are random (ours) or chosen by the peer; FNV-1a spreads either well enough.
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t i = 0; i < key.length; ++i)
        hash = (hash ^ key.bytes[i]) * 1099511628211ull;
    return size_t(hash ^ key.length);
}

// ---- ngtcp2's callbacks -------------------------------------------------------------------------

namespace {

Application& app_of(void* user_data) { return *connection_of(user_data)->application(); }

// An application's false becomes a callback failure. ngtcp2 then returns an error from the call
// under way, and the caller of that call closes the connection.
int fail_unless(bool ok) { return ok ? 0 : NGTCP2_ERR_CALLBACK_FAILURE; }

int on_handshake_completed(ngtcp2_conn*, void* user_data)
{
    Connection* connection = connection_of(user_data);
    return fail_unless(connection->application()->on_handshake_completed(*connection));
}

// Runs inside ngtcp2_conn_read_pkt. No flow-control credit is returned here: the application gives
// it back with Connection::consume once it has dealt with the bytes, or the peer runs out of
// window.
int on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t, const uint8_t* data, size_t length,
                        void* user_data, void*)
{
    return fail_unless(app_of(user_data).on_stream_data(*connection_of(user_data), stream_id, data, length,
                                                        flags & NGTCP2_STREAM_DATA_FLAG_FIN));
}

int on_acked_stream_data(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t length, void* user_data, void*)
{
    return fail_unless(app_of(user_data).on_stream_acked(*connection_of(user_data), stream_id, length));
}

int on_stream_close(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t error_code, void* user_data, void*)
{
    // Without this flag the stream ended with no application error code, and the value passed
    // along means nothing.
    if (!(flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET))
        error_code = 0;
    return fail_unless(app_of(user_data).on_stream_closed(*connection_of(user_data), stream_id, error_code));
}

int on_stream_reset(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t error_code, void* user_data, void*)
{
    return fail_unless(app_of(user_data).on_stream_reset(*connection_of(user_data), stream_id, error_code));
}

// The peer's STOP_SENDING reaches the application through the same on_stream_reset as a
// RESET_STREAM does, so it cannot tell from the call which side of the stream ended.
int on_stream_stop_sending(ngtcp2_conn*, int64_t stream_id, uint64_t error_code, void* user_data, void*)
{
    return fail_unless(app_of(user_data).on_stream_reset(*connection_of(user_data), stream_id, error_code));
}

// The counterpart of on_stream_blocked with false: the peer has raised the stream's limit, so the
// application may offer its data again.
int on_extend_max_stream_data(ngtcp2_conn*, int64_t stream_id, uint64_t, void* user_data, void*)
{
    return fail_unless(app_of(user_data).on_stream_window(*connection_of(user_data), stream_id));
}

int on_extend_max_remote_streams_bidi(ngtcp2_conn*, uint64_t max_streams, void* user_data)
{
    app_of(user_data).on_peer_streams_extended(*connection_of(user_data), max_streams);
    return 0;
}

int on_extend_max_local_streams_bidi(ngtcp2_conn*, uint64_t, void* user_data)
{
    app_of(user_data).on_local_streams_extended(*connection_of(user_data));
    return 0;
}

}  // namespace

// Runs for each finished validation whatever its result, which is ignored: follow_current_path
// asks ngtcp2 which path it settled on and lets the other endpoint go.
int on_path_validation(ngtcp2_conn*, uint32_t, const ngtcp2_path*, ngtcp2_path_validation_result, void* user_data)
{
    connection_of(user_data)->follow_current_path(true);
    return 0;
}

namespace {

// The callbacks both sides give ngtcp2: the crypto back end's, and the stream events that go to
// the connection's application.
void fill_callbacks(ngtcp2_callbacks& callbacks)
{
    // Only what both sides share is set here. connect and accept add their own handshake,
    // connection ID and stream limit callbacks, and start from a value-initialised struct so that
    // the rest stay null.
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = random_bytes;
    callbacks.handshake_completed = on_handshake_completed;
    callbacks.recv_stream_data = on_recv_stream_data;
    callbacks.acked_stream_data_offset = on_acked_stream_data;
    callbacks.stream_close = on_stream_close;
    callbacks.stream_reset = on_stream_reset;
    callbacks.stream_stop_sending = on_stream_stop_sending;
    callbacks.extend_max_stream_data = on_extend_max_stream_data;
}

}  // namespace

// ngtcp2 asks for more IDs as the peer retires old ones; each is mapped to the connection.
struct ConnectionIds {
    // The reset token is derived from the ID and the context's secret, so send_stateless_reset can
    // compute the same token later from the ID alone. The ID goes both into the lookup map and
    // into `issued_ids`: remove and begin_closing_period find the map entries to take out through
    // that list, and an ID missing from it would leave a pointer to a deleted connection.
    static int issue(ngtcp2_conn*, ngtcp2_cid* id, uint8_t* token, size_t length, void* user_data)
    {
        Connection* connection = connection_of(user_data);
        Context* context = &connection->context();
        if (RAND_bytes(id->data, length) != 1)
            return NGTCP2_ERR_CALLBACK_FAILURE;
        id->datalen = length;
        if (ngtcp2_crypto_generate_stateless_reset_token(token, context->reset_secret, sizeof context->reset_secret, id) != 0)
            return NGTCP2_ERR_CALLBACK_FAILURE;
        ConnectionIdKey key(*id);
        context->by_id[key] = connection;
        connection->issued_ids.push_back(key);
        return 0;
    }

    // The ID leaves the map and the connection's list together, so the two keep naming the same
    // IDs.
    static int retire(ngtcp2_conn*, const ngtcp2_cid* id, void* user_data)
    {
        Connection* connection = connection_of(user_data);
        ConnectionIdKey key(*id);
        connection->context().by_id.erase(key);
        auto& ids = connection->issued_ids;
        ids.erase(std::remove(ids.begin(), ids.end(), key), ids.end());
        return 0;
    }
};

// ---- Connection ---------------------------------------------------------------------------------

Connection::~Connection()
{
    // Either may still be null, since connect and accept delete a connection whose set-up failed
    // half way.
    if (conn)
        ngtcp2_conn_del(conn);
    if (ssl)
        SSL_free(ssl);
}

// ngtcp2's TLS hooks only have the SSL object. They reach its app data, which is `conn_ref`, and
// come through here to the ngtcp2 connection. The reference lies inside the Connection, so a
// Connection must stay at its address.
ngtcp2_conn* Connection::conn_of_ref(ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn; }

// Changes the hold only when the state really changes, as the loop merely counts and relies on
// paired calls. After the connection has closed nothing happens, because remove has already given
// back whatever was held. On a client the keep-alive follows the hold: pings while work is
// outstanding, and none (0) otherwise, so that an unused connection can reach its idle timeout.
void Connection::hold_loop(bool hold)
{
    if (closed || hold == holding_loop)
        return;
    holding_loop = hold;
    owner->socket_loop->base->hold(hold);
    if (owner->is_client)
        ngtcp2_conn_set_keep_alive_timeout(conn, hold ? client_keep_alive : 0);
}

bool Connection::handshake_completed() const { return conn && ngtcp2_conn_get_handshake_completed(conn); }

bool Connection::open_uni_stream(int64_t& stream_id) { return !closed && ngtcp2_conn_open_uni_stream(conn, &stream_id, nullptr) == 0; }

// Also false when the peer's stream limit is used up. On a client, on_local_streams_extended tells
// the application when more streams may be opened.
bool Connection::open_bidi_stream(int64_t& stream_id) { return !closed && ngtcp2_conn_open_bidi_stream(conn, &stream_id, nullptr) == 0; }

// Returns credit for bytes the application has used, on the stream and on the whole connection.
// Both are needed: with the stream's window alone, the connection's shared limit would run out and
// stop every stream. ngtcp2 only notes the new limits, and they travel with the next packets
// written.
void Connection::consume(int64_t stream_id, uint64_t length)
{
    if (closed || !length)
        return;
    ngtcp2_conn_extend_max_stream_offset(conn, stream_id, length);
    ngtcp2_conn_extend_max_offset(conn, length);
}

// Ends both directions of the stream; the two methods below end one each. The frames are only
// queued in ngtcp2 and leave with the next write_packets, so a caller outside a turn needs a flush
// to get them out.
void Connection::reset_stream(int64_t stream_id, uint64_t error_code)
{
    if (!closed)
        ngtcp2_conn_shutdown_stream(conn, stream_id, error_code);
}

void Connection::reset_stream_write(int64_t stream_id, uint64_t error_code)
{
    if (!closed)
        ngtcp2_conn_shutdown_stream_write(conn, stream_id, error_code);
}

void Connection::stop_stream_read(int64_t stream_id, uint64_t error_code)
{
    if (!closed)
        ngtcp2_conn_shutdown_stream_read(conn, stream_id, error_code);
}

// Inside a turn the connection is only linked into `pending_flushes`, with `write_pending` keeping
// a second flush from linking it twice, and finish_processing writes it. Outside a turn this is a
// turn of its own: write, send, finish. A failure on the way ends the connection, which
// finish_processing then reports and deletes.
void Connection::flush()
{
    if (closed)
        return;
    if (owner->processing) {
        if (!write_pending) {
            write_pending = true;
            next_pending = owner->pending_flushes;
            owner->pending_flushes = this;
        }
        return;
    }
    owner->processing = true;
    write_packets();
    owner->send_queued();
    owner->finish_processing();
}

void Connection::close(uint64_t error_code, std::string_view reason)
{
    if (closed)
        return;
    // ngtcp2 must not be re-entered from its own callbacks, so a close asked for there is only
    // noted, with its code. write_packets and receive carry it out as soon as the library call has
    // returned.
    if (in_library) {
        close_pending = true;
        pending_error_code = error_code;
        return;
    }
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_set_application_error(&error, error_code, reinterpret_cast<const uint8_t*>(reason.data()),
                                                        reason.size());
    // Only the outermost caller sends the batch and finishes the turn. Nested in a handler, the
    // close leaves both to that handler, so the connection stays allocated until the handler is
    // done with it.
    bool outer = !owner->processing;
    owner->processing = true;
    close_with_error(error);
    if (outer) {
        owner->send_queued();
        owner->finish_processing();
    }
}

// Used when the application itself reports failure while it is asked for data: the peer sees a
// transport-level internal error, not an application code.
void Connection::fail()
{
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_set_transport_error(&error, NGTCP2_INTERNAL_ERROR, nullptr, 0);
    close_with_error(error);
}

void Connection::close_with_error(const ngtcp2_connection_close_error& error)
{
    if (closed)
        return;
    // A connection still in its handshake or already closing sends nothing more.
    if (ngtcp2_conn_is_in_draining_period(conn)) {
        // The peer has closed already. Recording the IDs with an empty packet lets its late
        // datagrams be recognised and dropped in silence instead of being taken for an unknown
        // connection.
        owner->begin_closing_period(this, nullptr, 0);
    } else if (!ngtcp2_conn_is_in_closing_period(conn)) {
        uint8_t packet[Context::packet_capacity];
        ngtcp2_path_storage path;
        ngtcp2_path_storage_zero(&path);
        ngtcp2_pkt_info info {};
        ngtcp2_ssize written = ngtcp2_conn_write_connection_close(conn, &path.path, &info, packet, sizeof packet, &error, now());
        if (written > 0) {
            // This comes before remove below, because begin_closing_period takes over the issued
            // IDs and shares the endpoint, both of which remove clears. The extra hold on a
            // client's endpoint also keeps its socket open, so the queued packet can still leave.
            owner->queue_packet(endpoint_of(path, endpoint), packet, size_t(written), destination_of(path, remote));
            owner->begin_closing_period(this, packet, size_t(written));
        }
    }
    owner->remove(this);
}

// Expects `processing` to be set, as both callers see to: the connection may be removed here, and
// handle_send_errors still looks at it afterwards. Errors not listed are left to QUIC's loss
// recovery.
void Connection::on_path_error(Endpoint* from, int error)
{
    // A failure on a path being left says nothing of the current one.
    if (closed || from != endpoint)
        return;
    switch (error) {
    case ECONNREFUSED:
        // The server's port is closed (it stopped or crashed): it will answer nothing more, and
        // waiting for the idle timeout would only tell the same later. Nothing is sent.
        owner->remove(this);
        return;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        move_to_new_path();
        return;
    default:
        return;
    }
}

void Connection::move_to_new_path()
{
    // A socket connected now gets the address the system would send from today. The same address
    // as before means the route did not change: the network's answer is about the server's side,
    // and the connection's timers judge it, as they would a lost packet.
    std::string error;
    Endpoint* fresh = owner->open_connected_endpoint(remote, remote_length, error);
    if (!fresh)
        return;
    // A `previous_endpoint` means an earlier move is still being validated, and there is room for
    // one such move at a time. In either case the new socket is of no use and is closed again.
    if (same_host(fresh->local, endpoint->local) || previous_endpoint) {
        owner->release_endpoint(fresh);
        return;
    }
    // Set before the migration, so that errors and failed sends on the new socket find their
    // connection. The path carries the new endpoint as user_data, by which its packets are later
    // sent from the right socket.
    fresh->connection = this;
    ngtcp2_path path = path_of(fresh, remote, remote_length);
    in_library = true;
    int result = ngtcp2_conn_initiate_immediate_migration(conn, &path, now());
    in_library = false;
    if (result != 0) {
        owner->release_endpoint(fresh);
        // The server asked not to be followed to a new address (quic-go's does), or the
        // handshake is not confirmed yet: the connection cannot go on from here, so it ends now
        // rather than at its idle timeout, and a new one starts from the new address.
        if (result == NGTCP2_ERR_INVALID_STATE || result == NGTCP2_ERR_CONN_ID_BLOCKED)
            owner->remove(this);
        return;
    }
    // The old path's endpoint stays until the new path is validated: the server may still
    // answer there, and ngtcp2 goes back to it if the new one fails.
    previous_endpoint = endpoint;
    endpoint = fresh;
}

void Connection::follow_current_path(bool validation_over)
{
    if (closed)
        return;
    // Every path given to ngtcp2 has its endpoint as user_data, so the current path names the
    // socket in use. If ngtcp2 went back to the old path, the two endpoints trade places first;
    // what is released below is then always the one ngtcp2 left.
    auto* current = static_cast<Endpoint*>(ngtcp2_conn_get_path(conn)->user_data);
    if (current && current != endpoint && current == previous_endpoint)
        std::swap(endpoint, previous_endpoint);
    if (validation_over && previous_endpoint) {
        // release_endpoint clears this link only when the last holder lets go, so it is cut here
        // in any case, and errors of the old socket no longer reach the connection.
        previous_endpoint->connection = nullptr;
        owner->release_endpoint(std::exchange(previous_endpoint, nullptr));
    }
}

// Asks the application for data one stream at a time and packs it until ngtcp2 has nothing more to
// write. Returns false when the connection is closed, after which the caller must not write on it
// again. One timestamp serves the whole run.
bool Connection::write_packets()
{
    if (closed)
        return false;
    write_pending = false;
    ngtcp2_tstamp timestamp = now();
    size_t packet_size = std::min(ngtcp2_conn_get_max_tx_udp_payload_size(conn), Context::packet_capacity);
    uint8_t packet[Context::packet_capacity];
    ngtcp2_vec vectors[16];
    for (;;) {
        if (owner->send_blocked) {
            // Picked up again by the endpoint's drain.
            write_pending = true;
            next_pending = owner->pending_flushes;
            owner->pending_flushes = this;
            return true;
        }
        // A stream of -1 with no data is still a valid offer: ngtcp2 then writes what it owes
        // itself, such as acknowledgements and window updates, or completes the packet begun by
        // earlier offers.
        int64_t stream_id = -1;
        bool fin = false;
        int count = app->next_stream_data(*this, stream_id, fin, vectors, std::size(vectors));
        if (count < 0) {
            fail();
            return false;
        }
        // With this flag ngtcp2 may leave a packet open, so that short pieces of several streams
        // share it.
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        if (fin)
            flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        ngtcp2_path_storage path;
        ngtcp2_path_storage_zero(&path);
        ngtcp2_pkt_info info {};
        ngtcp2_ssize data_length = -1;
        in_library = true;
        ngtcp2_ssize written = ngtcp2_conn_writev_stream(conn, &path.path, &info, packet, packet_size, &data_length, flags,
                                                         stream_id, vectors, size_t(count), timestamp);
        in_library = false;
        // A callback asked for the close during the write. `in_library` is false again, so this
        // call goes through and removes the connection.
        if (close_pending) {
            close(pending_error_code);
            return false;
        }
        if (written < 0) {
            switch (written) {
            case NGTCP2_ERR_STREAM_DATA_BLOCKED:
                // The application has to stop offering this stream, or the loop would get the same
                // answer for ever. False means the stream waits for window and on_stream_window
                // revives it; true in the case below means its sending side is shut for good.
                app->on_stream_blocked(*this, stream_id, false);
                continue;
            case NGTCP2_ERR_STREAM_SHUT_WR:
                app->on_stream_blocked(*this, stream_id, true);
                continue;
            // Negative, yet not a failure: the bytes were taken but the packet is not complete. If
            // 300 bytes are offered to an empty 1200-byte packet, `data_length` is 300, nothing is
            // queued yet, and the next turn of the loop offers more for the same packet.
            case NGTCP2_ERR_WRITE_MORE:
                // The packet has room for more: the next offer goes into the same packet.
                if (!app->on_stream_data_sent(*this, stream_id, size_t(data_length))) {
                    fail();
                    return false;
                }
                if (fin && size_t(data_length) == offered_length(vectors, count))
                    app->on_stream_fin_sent(*this, stream_id);
                continue;
            default: {
                ngtcp2_connection_close_error error;
                ngtcp2_connection_close_error_set_transport_error_liberr(&error, int(written), nullptr, 0);
                close_with_error(error);
                return false;
            }
            }
        }
        // `data_length` stays -1 when the packet carries no stream data. Zero is a real count: an
        // empty offer with `fin` set gives 0 of 0 bytes, which reports the FIN as sent.
        if (data_length >= 0 && stream_id >= 0) {
            if (!app->on_stream_data_sent(*this, stream_id, size_t(data_length))) {
                fail();
                return false;
            }
            // ngtcp2 sets FIN on the frame only when all the offered bytes went with it.
            if (fin && size_t(data_length) == offered_length(vectors, count))
                app->on_stream_fin_sent(*this, stream_id);
        }
        // Nothing to send now, or congestion control or pacing forbids it. In the latter case the
        // connection's expiry tells rearm_timer when to try again.
        if (written == 0)
            break;
        owner->queue_packet(endpoint_of(path, endpoint), packet, size_t(written), destination_of(path, remote));
    }
    // Tells ngtcp2 when this burst left, from which it computes the earliest time of the next one
    // for pacing.
    ngtcp2_conn_update_pkt_tx_time(conn, timestamp);
    return true;
}

// ---- Context ------------------------------------------------------------------------------

Context* Context::create(us_loop_t* loop, const ServerOptions& options, ApplicationFactory factory, void* user,
                                     std::string& error)
{
    if (!options.tls) {
        error = "a QUIC server needs a certificate and a key";
        return nullptr;
    }
    uint32_t tls_error = 0;
    SSL_CTX* tls = us_create_ssl_context(options.tls, &tls_error);
    if (!tls) {
        error = "the certificate or key could not be loaded";
        return nullptr;
    }
    // QUIC carries TLS 1.3 only; ngtcp2 installs its record layer hooks on the context.
    if (ngtcp2_crypto_boringssl_configure_server_context(tls) != 0) {
        us_free_ssl_context(tls);
        error = "the TLS context could not be set up for QUIC";
        return nullptr;
    }
    auto* context = new Context();
    context->socket_loop = loop;
    // From here on the context owns the TLS context and frees it in its destructor.
    context->tls_context = tls;
    context->make_application = factory;
    context->user = user;
    context->alpn = options.alpn;
    context->validate_address = options.validate_address;
    // BoringSSL keeps this pointer and not a copy of the name, so the `alpn` string must live as
    // long as the context does.
    SSL_CTX_set_alpn_select_cb(tls, select_alpn, &context->alpn);
    SSL_CTX_set_tlsext_servername_callback(tls, select_server_name);
    SSL_CTX_set_tlsext_servername_arg(tls, context);
    // When configure fails it has already destroyed the context, so there is nothing left to free
    // here.
    return context->configure(options, error) ? context : nullptr;
}

// Takes over `options.tls` whatever the outcome: it is freed here on failure, and by the context
// otherwise.
Context* Context::create_client(us_loop_t* loop, const ClientOptions& options, std::string& error)
{
    if (!options.tls || ngtcp2_crypto_boringssl_configure_client_context(options.tls) != 0) {
        if (options.tls)
            us_free_ssl_context(options.tls);
        error = "the TLS context could not be set up for QUIC";
        return nullptr;
    }
    auto* context = new Context();
    context->socket_loop = loop;
    context->tls_context = options.tls;
    context->is_client = true;
    context->alpn = options.alpn;
    return context->configure(options, error) ? context : nullptr;
}

bool Context::configure(const TransportOptions& options, std::string& error)
{
    // Drawn anew for each context. The first secret yields the stateless reset tokens, the second
    // seals the Retry tokens that accept checks later.
    RAND_bytes(reset_secret, sizeof reset_secret);
    RAND_bytes(token_secret, sizeof token_secret);
    batch_bytes = std::make_unique<uint8_t[]>(packet_capacity * batch_capacity);

    ngtcp2_settings_default(&settings);
    // The windows start at the sizes given in the transport parameters below, and ngtcp2 may
    // enlarge them up to these limits.
    settings.max_window = options.max_connection_window;
    settings.max_stream_window = options.max_stream_window;
    if (options.handshake_timeout_ms)
        settings.handshake_timeout = uint64_t(options.handshake_timeout_ms) * NGTCP2_MILLISECONDS;
    settings.rand_ctx = { };

    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = options.stream_window;
    params.initial_max_stream_data_bidi_remote = options.stream_window;
    params.initial_max_stream_data_uni = options.stream_window;
    params.initial_max_data = options.connection_window;
    params.initial_max_streams_bidi = options.max_streams_bidi;
    params.initial_max_streams_uni = options.max_streams_uni;
    // Zero leaves ngtcp2's default in place. Larger values are capped at ten minutes: 3600 becomes
    // 600 seconds.
    if (options.idle_timeout_seconds)
        params.max_idle_timeout = std::min<uint32_t>(options.idle_timeout_seconds, 600) * NGTCP2_SECONDS;
    params.active_connection_id_limit = 7;
    timer = socket_loop->base->create_timer(this);
    if (timer)
        return true;
    error = "no loop timer for the QUIC context";
    // destroy deletes this object, so no member may be touched after it.
    destroy();
    return false;
}

bool Context::add_server_name(std::string_view name, const us_ssl_context_options& options, std::string& error)
{
    uint32_t tls_error = 0;
    SSL_CTX* tls = us_create_ssl_context(&options, &tls_error);
    if (!tls || ngtcp2_crypto_boringssl_configure_server_context(tls) != 0) {
        if (tls)
            us_free_ssl_context(tls);
        error = "the certificate or key for " + std::string(name) + " could not be loaded";
        return false;
    }
    // The handshake moves to this context once the name is known: it needs the ALPN choice too.
    SSL_CTX_set_alpn_select_cb(tls, select_alpn, &alpn);
    // The list owns the TLS context, which the destructor frees. select_server_name takes the
    // first match, so when a name is added twice the earlier entry is used.
    server_names.emplace_back(std::string(name), tls);
    return true;
}

// Picks the certificate for the name the client asked for: exact names first, over the whole list,
// and only then wildcards, so the order of adding cannot let a wildcard hide an exact entry. No
// name or no match is not an error; the handshake goes on with the default certificate.
int Context::select_server_name(SSL* ssl, int*, void* arg)
{
    auto* context = static_cast<Context*>(arg);
    const char* asked = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (!asked || context->server_names.empty())
        return SSL_TLSEXT_ERR_OK;
    std::string_view name(asked);
    auto same = [](std::string_view a, std::string_view b) {
        // Setting bit 0x20 folds ASCII upper case to lower: 'A' (0x41) and 'a' (0x61) both become
        // 0x61.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
    };
    for (auto& [pattern, tls] : context->server_names) {
        if (same(pattern, name)) {
            SSL_set_SSL_CTX(ssl, tls);
            return SSL_TLSEXT_ERR_OK;
        }
    }
    // The pattern without its star is compared with the end of the name. For "*.example.com" that
    // is the 12 characters ".example.com": "a.example.com" has 13 and can match, while
    // "example.com" has 11 and fails the length test.
    for (auto& [pattern, tls] : context->server_names) {
        // "*.example.com" serves "a.example.com", never "example.com" itself.
        if (pattern.size() > 2 && pattern.starts_with("*.") && name.size() > pattern.size() - 1
            && same(name.substr(name.size() - (pattern.size() - 1)), std::string_view(pattern).substr(1))) {
            SSL_set_SSL_CTX(ssl, tls);
            return SSL_TLSEXT_ERR_OK;
        }
    }
    return SSL_TLSEXT_ERR_OK;
}

// Returns the port really bound, which matters when `port` is 0 and the system chooses one, or -1
// with `error` set.
int Context::listen(const char* host, int port, std::string& error)
{
    Endpoint* endpoint = open_endpoint(host, port, error);
    return endpoint ? us_udp_socket_bound_port(endpoint->socket) : -1;
}

Endpoint* Context::open_endpoint(const char* host, int port, std::string& error)
{
    // On the heap because the socket's user pointer and ngtcp2's paths refer to the endpoint. The
    // list may move its unique_ptrs as it grows, but the endpoint keeps its address.
    auto endpoint = std::make_unique<Endpoint>();
    endpoint->context = this;
    int code = 0;
    us_udp_socket_t* socket = us_create_udp_socket(socket_loop, on_data, on_drain, on_close, nullptr, host,
                                                   (unsigned short)port, 0, &code, endpoint.get());
    if (!socket) {
        error = std::string("cannot bind the QUIC endpoint: ") + std::strerror(code ? code : errno);
        return nullptr;
    }
    endpoint->socket = socket;
    int fd = us_poll_fd(&socket->poll);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_buffer_bytes, sizeof socket_buffer_bytes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socket_buffer_bytes, sizeof socket_buffer_bytes);
    endpoint->local_length = sizeof endpoint->local;
    // Read back from the socket, since the port may have been chosen by the system; path_of gives
    // this address to ngtcp2 as the local one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint->local), &endpoint->local_length);
    endpoints.push_back(std::move(endpoint));
    return endpoints.back().get();
}

// Opens a client's socket on any address and port and connects it to the server. The kernel then
// chooses the local address by its routes, passes on datagrams from that server only, and reports
// network errors to the socket.
Endpoint* Context::open_connected_endpoint(const sockaddr_storage& address, socklen_t length, std::string& error)
{
    Endpoint* endpoint = open_endpoint(address.ss_family == AF_INET6 ? "::" : "0.0.0.0", 0, error);
    if (!endpoint)
        return nullptr;
    // Both are set before the connect, because release_endpoint on the failure path ignores an
    // endpoint that is not marked connected. The one holder is the connection; a closing period
    // adds a second.
    endpoint->connected = true;
    endpoint->holders = 1;
    int fd = us_poll_fd(&endpoint->socket->poll);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error = std::string("cannot reach the QUIC server: ") + std::strerror(errno);
        release_endpoint(endpoint);
        if (!processing)
            free_released_endpoints();
        return nullptr;
    }
    // Connected, the socket has the address the system routes from now.
    endpoint->local_length = sizeof endpoint->local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint->local), &endpoint->local_length);
    endpoint->socket->on_error = on_socket_error;
    return endpoint;
}

// Drops one hold, and closes the socket with the last. Listening endpoints are not counted and
// pass through untouched; they stay until close_endpoints. The links between socket and endpoint
// are cut before the close, so its callbacks find no endpoint. The memory is kept until
// free_released_endpoints, as the batch, `failed_sends` or a handler further up may still point to
// it.
void Context::release_endpoint(Endpoint* endpoint)
{
    if (!endpoint || !endpoint->connected || --endpoint->holders > 0)
        return;
    endpoint->connection = nullptr;
    if (us_udp_socket_t* socket = endpoint->socket) {
        endpoint->socket = nullptr;
        socket->user = nullptr;
        us_udp_socket_close(socket);
    }
    released_endpoints.push_back(endpoint);
}

void Context::free_released_endpoints()
{
    for (Endpoint* endpoint : released_endpoints) {
        // What was still queued for this endpoint is dropped with it. The socket is closed and no
        // drain will come for it, so `send_blocked` has to be cleared here or the whole context
        // would go on waiting.
        if (batch_endpoint == endpoint) {
            batch_endpoint = nullptr;
            batch_count = batch_sent = 0;
            send_blocked = false;
        }
        std::erase(failed_sends, endpoint);
        std::erase_if(endpoints, [&](const std::unique_ptr<Endpoint>& e) { return e.get() == endpoint; });
    }
    released_endpoints.clear();
}

void Context::on_socket_error(us_udp_socket_t* socket, int error)
{
    auto* endpoint = static_cast<Endpoint*>(socket->user);
    if (!endpoint || !endpoint->connection)
        return;
    Context* context = endpoint->context;
    // With `processing` set, a connection that on_path_error removes is only put aside, and
    // finish_processing deletes it afterwards. Nested inside another turn, that turn finishes the
    // work.
    bool outer = !context->processing;
    context->processing = true;
    endpoint->connection->on_path_error(endpoint, error);
    if (outer)
        context->finish_processing();
}

void Context::handle_send_errors()
{
    // A move writes on the new path, whose sending may fail in turn: a few rounds at most.
    for (int round = 0; round < 3 && !failed_sends.empty(); ++round) {
        // Taken off first, since send_queued below may record new failures while this round is
        // handled. The endpoints stay valid throughout: released ones are freed only later in
        // finish_processing.
        std::vector<Endpoint*> failed = std::move(failed_sends);
        failed_sends.clear();
        for (Endpoint* endpoint : failed) {
            int error = std::exchange(endpoint->send_error, 0);
            if (Connection* connection = endpoint->connection; connection && error) {
                connection->on_path_error(endpoint, error);
                // After a move to a new socket, this write is what sends the first packets on the
                // new path.
                if (!connection->closed)
                    connection->write_packets();
            }
        }
        send_queued();
    }
    // send_queued records an endpoint only while its `send_error` is 0. Without this reset, an
    // endpoint left over after the last round would never be reported again.
    for (Endpoint* endpoint : failed_sends)
        endpoint->send_error = 0;
    failed_sends.clear();
}

Connection* Context::connect(const sockaddr* address, socklen_t length, const char* server_name, ApplicationFactory factory, void* user,
                             std::string& error)
{
    if (!is_client || length > socklen_t(sizeof(sockaddr_storage))) {
        error = "not a client context";
        return nullptr;
    }
    sockaddr_storage target {};
    std::memcpy(&target, address, length);
    Endpoint* endpoint = open_connected_endpoint(target, length, error);
    if (!endpoint)
        return nullptr;
    auto* connection = new Connection();
    connection->owner = this;
    connection->endpoint = endpoint;
    endpoint->connection = connection;
    connection->remote = target;
    connection->remote_length = length;
    // Until the connection is listed, a failure below frees it with its endpoint.
    auto give_up = [&] {
        delete connection;
        release_endpoint(endpoint);
        if (!processing)
            free_released_endpoints();
    };

    // `server_id` is only the first destination, random as the protocol demands, until the server
    // names its own. `own_id` is the one the server puts on its packets, and receive finds the
    // connection by it.
    ngtcp2_cid server_id, own_id;
    server_id.datalen = id_length;
    own_id.datalen = id_length;
    RAND_bytes(server_id.data, id_length);
    RAND_bytes(own_id.data, id_length);
    // Copied because the start time differs for each connection while the rest of the settings is
    // shared.
    ngtcp2_settings connection_settings = settings;
    connection_settings.initial_ts = now();
    ngtcp2_callbacks callbacks {};
    fill_callbacks(callbacks);
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.get_new_connection_id = ConnectionIds::issue;
    callbacks.remove_connection_id = ConnectionIds::retire;
    callbacks.extend_max_local_streams_bidi = on_extend_max_local_streams_bidi;
    callbacks.path_validation = on_path_validation;
    ngtcp2_path path = path_of(endpoint, connection->remote, connection->remote_length);
    if (ngtcp2_conn_client_new(&connection->conn, &server_id, &own_id, &path, NGTCP2_PROTO_VER_V1, &callbacks, &connection_settings,
                               &params, nullptr, connection) != 0) {
        give_up();
        error = "the QUIC connection could not be made";
        return nullptr;
    }
    connection->ssl = SSL_new(tls_context);
    if (!connection->ssl) {
        give_up();
        error = "the TLS session could not be made";
        return nullptr;
    }
    connection->conn_ref.get_conn = Connection::conn_of_ref;
    connection->conn_ref.user_data = connection;
    SSL_set_app_data(connection->ssl, &connection->conn_ref);
    SSL_set_connect_state(connection->ssl);
    SSL_set_quic_use_legacy_codepoint(connection->ssl, 0);
    // The wire form is one length byte before the name: "h3" becomes 2, 'h', '3', three bytes in
    // all. A name is cut at 255 bytes, the most that byte can express.
    uint8_t offer[256];
    size_t offer_length = std::min<size_t>(alpn.size(), sizeof offer - 1);
    offer[0] = uint8_t(offer_length);
    std::memcpy(offer + 1, alpn.data(), offer_length);
    SSL_set_alpn_protos(connection->ssl, offer, unsigned(offer_length + 1));
    if (server_name && *server_name)
        SSL_set_tlsext_host_name(connection->ssl, server_name);
    ngtcp2_conn_set_tls_native_handle(connection->conn, connection->ssl);
    // A new connection is made for a request and holds the loop until it has none.
    ngtcp2_conn_set_keep_alive_timeout(connection->conn, client_keep_alive);
    // Made after the ngtcp2 connection and the TLS session, so that the factory can already work
    // with both.
    connection->app = factory(*connection, user);
    if (!connection->app) {
        give_up();
        error = "the QUIC application could not be made";
        return nullptr;
    }
    ConnectionIdKey own_key(own_id);
    by_id[own_key] = connection;
    connection->issued_ids.push_back(own_key);
    connections.push_back(connection);
    // Given back by hold_loop when the application has no more work, or else by remove.
    socket_loop->base->hold(true);
    // Sends the first handshake packet at once. When an application connects from inside a running
    // turn, the packet waits for that turn's finish_processing.
    connection->flush();
    return connection;
}

// From now on accept refuses newcomers, while existing connections run on. The sockets close here
// if there are none, or else in the finish_processing that sees the last one gone.
void Context::stop()
{
    stopping = true;
    if (connections.empty())
        close_endpoints();
}

void Context::destroy()
{
    stopping = true;
    // Set so that each close below counts as nested: the connections are collected instead of
    // being reported and deleted while this loop reads the list. finish_processing then sends the
    // close packets, tells the applications and deletes. Not to be called from an ngtcp2 callback,
    // where close only notes the request and the list would not shrink.
    processing = true;
    while (!connections.empty())
        connections.back()->close(0);
    finish_processing();
    close_endpoints();
    if (timer) {
        timer->close();
        timer = nullptr;
    }
    delete this;
}

Context::~Context()
{
    for (auto& [name, tls] : server_names)
        us_free_ssl_context(tls);
    if (tls_context)
        us_free_ssl_context(tls_context);
}

void Context::begin_closing_period(Connection* connection, const uint8_t* close_packet, size_t close_length)
{
    auto closing = std::make_unique<Closing>();
    // A client's endpoint gets one more holder, so the socket outlives the connection and can
    // still answer. A listening endpoint needs none, since it stays anyway.
    closing->endpoint = connection->endpoint;
    if (closing->endpoint->connected)
        closing->endpoint->holders++;
    // Three probe timeouts, the span QUIC prescribes for the closing state: a timeout of 100 ms
    // gives 300 ms.
    closing->until = now() + 3 * ngtcp2_conn_get_pto(connection->conn);
    closing->close_length = std::min(close_length, packet_capacity);
    if (closing->close_length)
        std::memcpy(closing->close_packet, close_packet, closing->close_length);
    closing->ids = std::move(connection->issued_ids);
    connection->issued_ids.clear();
    // A server is also known by the ID of the client's first packet, and repeated handshake
    // packets may still carry it. It is kept apart from the issued IDs, hence the separate step.
    if (!is_client)
        closing->ids.push_back(connection->original_id);
    for (const ConnectionIdKey& key : closing->ids) {
        // Each ID moves from the live map to the closing one, so receive no longer finds the
        // connection but does find this record. The map's raw pointer holds because the record
        // lies on the heap and the list moves only its owner.
        by_id.erase(key);
        closing_by_id[key] = closing.get();
    }
    closings.push_back(std::move(closing));
}

void Context::answer_closing(Closing& closing, const sockaddr_storage& peer)
{
    if (!closing.close_length)
        return;
    uint32_t count = ++closing.received;
    // True for powers of two only: the 1st, 2nd, 4th and 8th packets are answered, while the 3rd
    // (3 & 2 = 2) is not. A peer that sends 100 more packets gets 7 copies of the close.
    if ((count & (count - 1)) == 0)
        queue_packet(closing.endpoint, closing.close_packet, closing.close_length, peer);
}

void Context::end_closing_periods(ngtcp2_tstamp timestamp)
{
    auto over = [&](const std::unique_ptr<Closing>& closing) {
        if (closing->until > timestamp)
            return false;
        // The map points into the record, so its entries go before the record is freed. The
        // predicate has side effects, which is sound because remove_if applies it exactly once to
        // each element.
        for (const ConnectionIdKey& key : closing->ids)
            closing_by_id.erase(key);
        release_endpoint(closing->endpoint);
        return true;
    };
    closings.erase(std::remove_if(closings.begin(), closings.end(), over), closings.end());
}

// Frees all the endpoints, so no connection may be left that points to one: both stop and
// finish_processing check that first, and destroy has emptied the list.
void Context::close_endpoints()
{
    // Nothing can arrive for a closing connection once its endpoint is gone.
    closing_by_id.clear();
    closings.clear();
    for (auto& endpoint : endpoints) {
        if (us_udp_socket_t* socket = endpoint->socket) {
            endpoint->socket = nullptr;
            socket->user = nullptr;
            us_udp_socket_close(socket);
        }
    }
    endpoints.clear();
    released_endpoints.clear();
    failed_sends.clear();
    batch_endpoint = nullptr;
    batch_count = batch_sent = 0;
    send_blocked = false;
}

void Context::on_data(us_udp_socket_t* socket, us_udp_packet_buffer* buffer, int count)
{
    auto* endpoint = static_cast<Endpoint*>(socket->user);
    // The link is cut when an endpoint is released, so a late callback of its socket ends here.
    if (!endpoint)
        return;
    Context* context = endpoint->context;
    // All datagrams of the batch are read before anything is written. Connections that received
    // something are flushed once at the end, with a single run of acknowledgements and data.
    context->processing = true;
    for (int i = 0; i < count; ++i) {
        // The missing end makes the packet impossible to authenticate; it counts as lost and the
        // peer sends its contents again.
        if (us_udp_packet_truncated(buffer, i))
            continue;
        context->receive(endpoint, reinterpret_cast<const uint8_t*>(us_udp_packet_payload(buffer, i)),
                         size_t(us_udp_packet_length(buffer, i)), *us_udp_packet_peer(buffer, i));
    }
    context->finish_processing();
}

void Context::on_drain(us_udp_socket_t* socket)
{
    auto* endpoint = static_cast<Endpoint*>(socket->user);
    if (!endpoint)
        return;
    Context* context = endpoint->context;
    context->processing = true;
    // Cleared first, so that finish_processing resumes the waiting writers. The unsent rest is
    // still at the front of the batch and goes out before what they add.
    context->send_blocked = false;
    context->finish_processing();
}

void Context::on_close(us_udp_socket_t* socket)
{
    // Only a close that did not start here finds an endpoint: release_endpoint and close_endpoints
    // clear the link beforehand. Later sends see the null socket and drop their packets.
    if (auto* endpoint = static_cast<Endpoint*>(socket->user))
        endpoint->socket = nullptr;
}

void Context::on_timer(SocketTimer* timer)
{
    auto* context = static_cast<Context*>(timer->context);
    // The timer fired, so it is armed no more.
    context->timer_due = UINT64_MAX;
    context->processing = true;
    context->handle_expiries();
    context->finish_processing();
}

void Context::receive(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer)
{
    ngtcp2_version_cid ids;
    // A short header does not say how long its ID is, so the parser is told `id_length`, the
    // length used for this context's own IDs. The version negotiation result means a long header
    // with a version ngtcp2 does not speak.
    int decoded = ngtcp2_pkt_decode_version_cid(&ids, data, length, id_length);
    if (decoded == NGTCP2_ERR_VERSION_NEGOTIATION && !is_client) {
        send_version_negotiation(endpoint, ids, peer);
        return;
    }
    if (decoded != 0)
        return;
    Connection* connection;
    // Tried in order: a live connection, one in its closing period, an unknown short header, and
    // last a long header that may open a new connection. The closing map must come before the last
    // two, or late packets of an ended connection would draw a reset or start a new one.
    auto found = by_id.find(ConnectionIdKey(ids.dcid, ids.dcidlen));
    if (found != by_id.end()) {
        connection = found->second;
    } else if (auto closing = closing_by_id.find(ConnectionIdKey(ids.dcid, ids.dcidlen)); closing != closing_by_id.end()) {
        answer_closing(*closing->second, peer);
        return;
    } else if (!(data[0] & 0x80)) {
        // A short header names a connection already set up: one this endpoint no longer knows
        // (a restart, an expired connection), so the peer hears that at once rather than after
        // its idle timeout.
        if (!is_client)
            send_stateless_reset(endpoint, ids, length, peer);
        return;
    } else {
        connection = accept(endpoint, data, length, peer);
        if (!connection)
            return;
    }
    if (connection->closed)
        return;
    if (!is_client)
        connection->endpoint = endpoint;
    ngtcp2_path path = path_of(endpoint, peer, length_of(peer));
    ngtcp2_pkt_info info {};
    connection->in_library = true;
    int result = ngtcp2_conn_read_pkt(connection->conn, &path, &info, data, length, now());
    connection->in_library = false;
    // A callback asked for the close during the read; it can be done now that ngtcp2 has returned.
    if (result == 0 && connection->close_pending) {
        connection->close(connection->pending_error_code);
        return;
    }
    if (result == 0) {
        // The peer may have moved (a NAT rebinding, a new network): once ngtcp2 has switched to
        // the new path, everything else sent, and the address the app sees, follows it.
        const ngtcp2_path* current = ngtcp2_conn_get_path(connection->conn);
        if (current->remote.addrlen > 0 && current->remote.addrlen <= sizeof connection->remote) {
            std::memcpy(&connection->remote, current->remote.addr, current->remote.addrlen);
            connection->remote_length = socklen_t(current->remote.addrlen);
        }
        if (is_client)
            connection->follow_current_path(false);
        // Only marked here. Ten packets for one connection in a batch lead to one on_packets_read
        // and one write_packets in finish_processing.
        if (!connection->write_pending) {
            connection->write_pending = true;
            connection->next_pending = pending_flushes;
            pending_flushes = connection;
        }
        return;
    }
    switch (result) {
    case NGTCP2_ERR_DRAINING:
        // The peer closed: nothing more to send, and its late packets are not answered either.
        begin_closing_period(connection, nullptr, 0);
        remove(connection);
        return;
    case NGTCP2_ERR_DROP_CONN:
    case NGTCP2_ERR_RETRY:
        // The packet says to forget the connection.
        remove(connection);
        return;
    // ngtcp2's error is translated into the matching transport error code, and the peer is told
    // with a CONNECTION_CLOSE.
    default: {
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_transport_error_liberr(&error, result, nullptr, 0);
        connection->close_with_error(error);
    }
    }
}

Connection* Context::accept(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer)
{
    ngtcp2_pkt_hd header;
    // A null result drops the packet without an answer, except where a Retry is sent below.
    // ngtcp2_accept lets through only packets that can begin a connection.
    if (stopping || is_client || ngtcp2_accept(&header, data, length) != 0)
        return nullptr;
    // Without a Retry this is the ID the client first chose. With one, the verification below
    // overwrites it with the ID sealed in the token. Say the client first writes to A and the
    // Retry names R: the second packet goes to R with a token holding A, so `original_dcid` is A
    // and `retry_scid` is R. The client compares both and gives up on a mismatch.
    ngtcp2_cid original_id = header.dcid;
    bool validated = false;
    if (validate_address) {
        // 0-RTT before a validated Initial is dropped: the client sends it again after the handshake.
        if (header.type != NGTCP2_PKT_INITIAL)
            return nullptr;
        if (header.token.len == 0) {
            send_retry(endpoint, header, peer);
            return nullptr;
        }
        // A token not ours, for another address or too old: the packet is dropped (the client
        // got its one Retry already).
        if (header.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY
            || ngtcp2_crypto_verify_retry_token(&original_id, header.token.base, header.token.len, token_secret, sizeof token_secret,
                                                header.version, reinterpret_cast<const sockaddr*>(&peer), length_of(peer), &header.dcid,
                                                retry_token_lifetime, now()) != 0)
            return nullptr;
        validated = true;
    }
    // Until the connection is listed further down, nothing else points to it, so each failure
    // simply deletes it.
    auto* connection = new Connection();
    connection->owner = this;
    connection->endpoint = endpoint;
    connection->remote = peer;
    connection->remote_length = length_of(peer);
    connection->original_id = ConnectionIdKey(header.dcid);

    ngtcp2_cid own_id;
    own_id.datalen = id_length;
    RAND_bytes(own_id.data, id_length);
    ngtcp2_transport_params transport = params;
    transport.original_dcid = original_id;
    if (validated) {
        transport.retry_scid = header.dcid;
        transport.retry_scid_present = 1;
    }
    // The first ID does not pass through ConnectionIds::issue, so its reset token is made here, by
    // the same derivation.
    transport.stateless_reset_token_present = 1;
    ngtcp2_crypto_generate_stateless_reset_token(transport.stateless_reset_token, reset_secret, sizeof reset_secret, &own_id);

    ngtcp2_settings connection_settings = settings;
    connection_settings.initial_ts = now();
    if (validated)
        connection_settings.token = header.token;

    ngtcp2_callbacks callbacks {};
    fill_callbacks(callbacks);
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    callbacks.get_new_connection_id = ConnectionIds::issue;
    callbacks.remove_connection_id = ConnectionIds::retire;
    callbacks.extend_max_remote_streams_bidi = on_extend_max_remote_streams_bidi;

    ngtcp2_path path = path_of(endpoint, connection->remote, connection->remote_length);
    if (ngtcp2_conn_server_new(&connection->conn, &header.scid, &own_id, &path, header.version, &callbacks,
                               &connection_settings, &transport, nullptr, connection) != 0) {
        delete connection;
        return nullptr;
    }
    connection->ssl = SSL_new(tls_context);
    if (!connection->ssl) {
        delete connection;
        return nullptr;
    }
    connection->conn_ref.get_conn = Connection::conn_of_ref;
    connection->conn_ref.user_data = connection;
    SSL_set_app_data(connection->ssl, &connection->conn_ref);
    SSL_set_accept_state(connection->ssl);
    // The RFC 9001 code point of the transport parameters rather than the draft one.
    SSL_set_quic_use_legacy_codepoint(connection->ssl, 0);
    ngtcp2_conn_set_tls_native_handle(connection->conn, connection->ssl);

    connection->app = make_application(*connection, user);
    if (!connection->app) {
        delete connection;
        return nullptr;
    }
    // The client goes on using the ID of its first packet until it learns ours, so both lead to
    // the connection. Otherwise a repeated first packet would open a second one.
    by_id[connection->original_id] = connection;
    ConnectionIdKey own_key(own_id);
    by_id[own_key] = connection;
    connection->issued_ids.push_back(own_key);
    connections.push_back(connection);
    // Every connection keeps the loop alive, as a socket would.
    socket_loop->base->hold(true);
    return connection;
}

void Context::send_version_negotiation(Endpoint* endpoint, const ngtcp2_version_cid& ids, const sockaddr_storage& peer)
{
    uint8_t packet[packet_capacity];
    uint32_t versions[] = { NGTCP2_PROTO_VER_V1 };
    uint8_t unused;
    RAND_bytes(&unused, 1);
    // The IDs trade places, as the client knows an answer by its own ID in the destination.
    // Nothing is remembered: the client may start again with the version listed.
    ngtcp2_ssize written = ngtcp2_pkt_write_version_negotiation(packet, sizeof packet, unused, ids.scid, ids.scidlen, ids.dcid,
                                                                ids.dcidlen, versions, std::size(versions));
    if (written > 0)
        queue_packet(endpoint, packet, size_t(written), peer);
}

void Context::send_stateless_reset(Endpoint* endpoint, const ngtcp2_version_cid& ids, size_t received, const sockaddr_storage& peer)
{
    // Smaller than the packet that provoked it, so two endpoints that both forgot a connection
    // cannot keep answering each other (RFC 9000 10.3.3), and none for packets too short to hide
    // a reset among real short packets.
    constexpr size_t shortest = 1 + NGTCP2_MIN_STATELESS_RESET_RANDLEN + NGTCP2_STATELESS_RESET_TOKENLEN;
    if (ids.dcidlen == 0 || received <= shortest + 1)
        return;
    size_t length = std::min(received - 1, packet_capacity);
    ngtcp2_cid id;
    ngtcp2_cid_init(&id, ids.dcid, ids.dcidlen);
    uint8_t token[NGTCP2_STATELESS_RESET_TOKENLEN];
    if (ngtcp2_crypto_generate_stateless_reset_token(token, reset_secret, sizeof reset_secret, &id) != 0)
        return;
    uint8_t random[packet_capacity];
    // The reset is random bytes followed by the 16-byte token, which makes it look like an
    // ordinary short packet. For 60 bytes received, `length` is 59 and 42 of them are random here,
    // so the answer stays below 60.
    size_t random_length = length - 1 - NGTCP2_STATELESS_RESET_TOKENLEN;
    RAND_bytes(random, random_length);
    uint8_t packet[packet_capacity];
    ngtcp2_ssize written = ngtcp2_pkt_write_stateless_reset(packet, sizeof packet, token, random, random_length);
    if (written > 0)
        queue_packet(endpoint, packet, size_t(written), peer);
}

// Keeps no state for the client. Its address, the ID it first used and the time are sealed into
// the token under `token_secret`, and accept reads them back when the client returns with the
// token, now writing to `retry_id`.
void Context::send_retry(Endpoint* endpoint, const ngtcp2_pkt_hd& header, const sockaddr_storage& peer)
{
    ngtcp2_cid retry_id;
    retry_id.datalen = id_length;
    RAND_bytes(retry_id.data, id_length);
    uint8_t token[NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN];
    ngtcp2_ssize token_length = ngtcp2_crypto_generate_retry_token(token, token_secret, sizeof token_secret, header.version,
                                                                   reinterpret_cast<const sockaddr*>(&peer), length_of(peer), &retry_id,
                                                                   &header.dcid, now());
    if (token_length < 0)
        return;
    uint8_t packet[packet_capacity];
    ngtcp2_ssize written = ngtcp2_crypto_write_retry(packet, sizeof packet, header.version, &header.scid, &retry_id, &header.dcid, token,
                                                     size_t(token_length));
    if (written > 0)
        queue_packet(endpoint, packet, size_t(written), peer);
}

bool Context::queue_packet(Endpoint* endpoint, const uint8_t* data, size_t length, const sockaddr_storage& peer)
{
    // One send call serves one socket, so a batch holds packets of a single endpoint. A packet for
    // another endpoint, or a full batch, first pushes out what is there; on false the socket is
    // blocked and the new packet was not taken.
    if (batch_endpoint != endpoint || batch_count == batch_capacity) {
        if (!send_queued())
            return false;
    }
    batch_endpoint = endpoint;
    // The packet is copied into a slot of its own, since the callers build theirs on the stack and
    // the batch may wait for a drain.
    uint8_t* slot = batch_bytes.get() + size_t(batch_count) * packet_capacity;
    std::memcpy(slot, data, std::min(length, packet_capacity));
    batch_peers[batch_count] = peer;
    batch_payloads[batch_count] = reinterpret_cast<const char*>(slot);
    batch_lengths[batch_count] = std::min(length, packet_capacity);
    batch_addresses[batch_count] = reinterpret_cast<const sockaddr*>(&batch_peers[batch_count]);
    batch_count++;
    return true;
}

// True means the batch is empty and can be filled again, including when its packets were dropped.
// False means the socket took only part of it, and the rest stays for the drain.
bool Context::send_queued()
{
    if (batch_sent == batch_count) {
        batch_count = batch_sent = 0;
        return true;
    }
    if (!batch_endpoint || !batch_endpoint->socket) {
        batch_count = batch_sent = 0;
        return true;
    }
    int left = batch_count - batch_sent;
    int sent = us_udp_socket_send(batch_endpoint->socket, batch_payloads + batch_sent, batch_lengths + batch_sent,
                                  batch_addresses + batch_sent, left);
    if (sent < 0) {
        // Not a full socket: the datagrams are lost, which QUIC recovers from. A client's own
        // endpoint hears why, once the batch is done with.
        if (batch_endpoint->connection && !batch_endpoint->send_error) {
            batch_endpoint->send_error = errno;
            failed_sends.push_back(batch_endpoint);
        }
        batch_count = batch_sent = 0;
        return true;
    }
    // With 10 packets queued and 6 taken, `batch_sent` becomes 6 and the next call goes on with
    // the 4 from there.
    batch_sent += sent;
    if (batch_sent < batch_count) {
        // The socket asked for writability; its drain sends the rest and resumes the writers.
        send_blocked = true;
        return false;
    }
    batch_count = batch_sent = 0;
    return true;
}

// The end of every turn, and its order matters: send and write first, then handle send failures,
// then let the applications hear of ended connections, free endpoints, and last arm the timer from
// what remains. If the socket is still blocked, the waiting writers keep their place until the
// drain.
void Context::finish_processing()
{
    if (!send_blocked || send_queued()) {
        send_blocked = false;
        while (Connection* connection = pending_flushes) {
            // Unlinked before the write, because write_packets links the connection again when the
            // socket blocks.
            pending_flushes = connection->next_pending;
            connection->next_pending = nullptr;
            if (!connection->write_pending || connection->closed) {
                connection->write_pending = false;
                continue;
            }
            if (Application* app = connection->app.get())
                app->on_packets_read(*connection);
            // The application may have closed the connection in on_packets_read. It is then in
            // `closed_connections` and still allocated, but must not be written.
            if (connection->closed)
                continue;
            connection->write_packets();
            if (send_blocked)
                break;
        }
        if (!send_blocked)
            send_queued();
    }
    handle_send_errors();
    // Cleared only now: the steps above may remove connections still in use, which must not be
    // deleted at once. From here an application may call back in and run a complete turn of its
    // own.
    processing = false;
    // Taken off first: hearing of its connection's end, an application may connect anew, and
    // that connection's first flush runs this again.
    std::vector<Connection*> closed = std::move(closed_connections);
    closed_connections.clear();
    for (Connection* connection : closed) {
        if (Application* app = connection->app.get())
            app->on_connection_closed(*connection);
        delete connection;
    }
    free_released_endpoints();
    if (stopping && connections.empty())
        close_endpoints();
    rearm_timer();
}

void Context::handle_expiries()
{
    ngtcp2_tstamp timestamp = now();
    end_closing_periods(timestamp);
    // Copied: an expiry may close a connection, which leaves the list. The scratch list keeps its
    // room from one tick to the next.
    std::vector<Connection*>& due = due_scratch;
    due.clear();
    for (Connection* connection : connections) {
        if (ngtcp2_conn_get_expiry(connection->conn) <= timestamp)
            due.push_back(connection);
    }
    for (Connection* connection : due) {
        // An earlier connection's handling may have closed this one. The pointer is still good,
        // since nothing is deleted while `processing` is set.
        if (connection->closed)
            continue;
        connection->in_library = true;
        int result = ngtcp2_conn_handle_expiry(connection->conn, timestamp);
        connection->in_library = false;
        if (result == 0) {
            // Handling an expiry only updates ngtcp2's state; the retransmission, acknowledgement
            // or ping that is due leaves with this write.
            connection->write_packets();
            continue;
        }
        if (result == NGTCP2_ERR_IDLE_CLOSE) {
            // An idle connection goes without a word, as the protocol says.
            remove(connection);
            continue;
        }
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_transport_error_liberr(&error, result, nullptr, 0);
        connection->close_with_error(error);
    }
}

// One timer serves all connections and closing periods, set for the earliest of their deadlines.
void Context::rearm_timer()
{
    if (!timer)
        return;
    ngtcp2_tstamp earliest = UINT64_MAX;
    for (Connection* connection : connections)
        earliest = std::min(earliest, ngtcp2_conn_get_expiry(connection->conn));
    for (const auto& closing : closings)
        earliest = std::min(earliest, closing->until);
    if (earliest == UINT64_MAX) {
        // Setting zero with no repeat is how a loop timer is disarmed. It is skipped when none is
        // armed.
        if (timer_due != UINT64_MAX)
            timer->set(on_timer, 0, 0);
        timer_due = UINT64_MAX;
        return;
    }
    ngtcp2_tstamp timestamp = now();
    // Rounded up: a timer that fires early would find nothing due and spin.
    int64_t wait_ms = earliest <= timestamp ? 1 : int64_t((earliest - timestamp + 999999) / 1000000);
    wait_ms = std::max<int64_t>(wait_ms, 1);
    ngtcp2_tstamp due = timestamp + ngtcp2_tstamp(wait_ms) * 1000000;
    // A timer already armed to fire no later stays. The expiries move with nearly every packet
    // (pacing's next send lies just behind each batch), and arming the loop's timer anew after
    // each batch cost more system calls than the batch's own receive and send. Firing early
    // finds nothing due and arms it for the rest.
    if (timer_due <= due)
        return;
    timer->set(on_timer, wait_ms, 0);
    timer_due = due;
}

// Takes the connection out of every map and list and returns its endpoints and its hold on the
// loop; nothing is sent. `closed` is set first, so that a second call or a method called meanwhile
// does nothing. After begin_closing_period the issued IDs are already gone from here, and the
// closing map keeps its entries.
void Context::remove(Connection* connection)
{
    if (connection->closed)
        return;
    connection->closed = true;
    by_id.erase(connection->original_id);
    for (const ConnectionIdKey& key : connection->issued_ids)
        by_id.erase(key);
    connection->issued_ids.clear();
    connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
    // During a move a client has two sockets to return. A server's endpoints are shared by its
    // connections and are left alone.
    for (Endpoint** own : { &connection->endpoint, &connection->previous_endpoint }) {
        if (*own && (*own)->connected) {
            (*own)->connection = nullptr;
            release_endpoint(std::exchange(*own, nullptr));
        }
    }
    if (connection->holding_loop)
        socket_loop->base->hold(false);
    // A handler further up may still use the connection, so finish_processing reports and deletes
    // it. Otherwise both happen right here, and the pointer is dead once this returns.
    if (processing) {
        closed_connections.push_back(connection);
        return;
    }
    if (Application* app = connection->app.get())
        app->on_connection_closed(*connection);
    delete connection;
}

}  // namespace kiv::quic
