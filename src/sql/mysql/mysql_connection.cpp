// The MySQL connection's state machine, queue, packet routing and timers.
#include "sql/mysql/mysql_connection.h"

#include <chrono>
#include <cstring>

#include "base/fmt.h"
#include "io/loop/socket_loop.h"
#include "io/socket/client_owner_callbacks.h"
#include "io/socket/host_text.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "proto/server/loop_data.h"

#ifndef KIV_VERSION
// Sent to the server as the `_client_version` attribute when the build defines no version.
#define KIV_VERSION "0.0.0"
#endif

namespace kiv::sql::mysql {

namespace {

constexpr uint8_t charset_utf8mb4_general_ci = 45;
constexpr size_t unsent_limit = 65535; // no new request is written past this many unsent bytes
// A result's column count comes from the server and sizes `columns`, so `handle_result` refuses a
// larger count before it allocates.
constexpr uint32_t max_columns = 4096;

us_socket_group_t* group()
{
    // The server core's loop when the thread has no socket loop record yet, as the Redis client.
    return kiv::sockets::ClientOwnerCallbacks<Connection>::thread_group([]() -> us_loop_t* { return uWS::Loop::get(); });
}

// The owner slot ties a socket's events to its connection. It is filled right after connecting or
// upgrading and set to null before the connection closes the socket.
Connection*& owner_of(us_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }
Connection*& owner_of(us_connecting_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }
using kiv::sockets::is_ip_literal;
using kiv::sockets::unbracketed;

// The context is the Connection given to `create_timer`, so the timers have to be closed before
// the connection goes away.
void fire_connection_timer(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_connection_timer(); }
void fire_lifetime_timer(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_lifetime_timer(); }

std::string timeout_text(fmt::TimeoutKind kind, uint32_t milliseconds, std::string_view suffix)
{
    return fmt::to_string(fmt::timeout_message { kind, milliseconds, suffix });
}

} // namespace

Settings::~Settings()
{
    // Credentials are zeroed before their memory goes back.
    for (std::string* secret : { &password, &tls.passphrase })
        std::memset(secret->data(), 0, secret->size());
}

// These fields can be sent NUL-terminated, so an embedded NUL would end one early: a user of "ro",
// NUL, "ot" would be read as "ro" and the rest would shift into the next field. Returns the
// message of the first bad field, or an empty view when there is none.
std::string_view Settings::invalid() const
{
    const std::pair<const std::string*, std::string_view> fields[] = {
        { &user, "username must not contain null bytes" },
        { &password, "password must not contain null bytes" },
        { &database, "database must not contain null bytes" },
        { &path, "path must not contain null bytes" },
    };
    for (const auto& [field, message] : fields)
        if (field->find('\0') != std::string::npos)
            return message;
    return {};
}

// A ring buffer whose size is 8 or a doubling of it, so masking with size - 1 replaces the modulo.
// With 8 slots, head 6 and count 4 the queries sit in slots 6, 7, 0 and 1.
void Connection::Queue::push_back(std::unique_ptr<Query> query)
{
    if (count_ == items_.size()) {
        std::vector<std::unique_ptr<Query>> grown(items_.empty() ? 8 : items_.size() * 2);
        // Copying in queue order unwraps the ring, so the head starts at slot 0 again.
        for (size_t i = 0; i < count_; i++)
            grown[i] = std::move(items_[(head_ + i) & (items_.size() - 1)]);
        items_ = std::move(grown);
        head_ = 0;
    }
    items_[(head_ + count_) & (items_.size() - 1)] = std::move(query);
    count_++;
}

// The queue must not be empty: the mask and the count both rely on at least one item.
std::unique_ptr<Query> Connection::Queue::pop_front()
{
    std::unique_ptr<Query> query = std::move(items_[head_]);
    head_ = (head_ + 1) & (items_.size() - 1);
    count_--;
    return query;
}

Connection::Connection(Settings settings, Listener* listener)
    : settings_(std::move(settings))
    , listener_(listener)
{
    // None means that TLS was not asked for; Pending lets `handle_handshake` tell that it was
    // wanted and the server may lack it.
    tls_status_ = settings_.ssl_mode == SSLMode::Disable ? TLSStatus::None : TLSStatus::Pending;
}

Connection::~Connection()
{
    // Cleared first, so that nothing during the teardown calls back into a listener that may be
    // going away itself.
    listener_ = nullptr;
    close_socket();
    for (SocketTimer** timer : { &connection_timer_, &lifetime_timer_ })
        if (*timer) {
            (*timer)->close();
            *timer = nullptr;
        }
    // Freed after the socket, which may be using it.
    if (tls_context_) {
        us_free_ssl_context(tls_context_);
        tls_context_ = nullptr;
    }
    std::memset(scramble_.data(), 0, scramble_.size());
}

// Makes the context on the first call and returns the same one afterwards: `open` builds it and
// `upgrade_to_tls` picks it up later. On failure the result is null and `error_name` holds the
// reason.
SSL_CTX* Connection::tls_context(std::string& error_name)
{
    if (tls_context_)
        return tls_context_;
    static const std::vector<std::string> none;
    uint32_t error = 0;
    const TLSSettings& tls = settings_.tls;
    tls_context_ = settings_.has_tls_settings ? us_create_client_ssl_context(tls.ca, tls.cert, tls.key, tls.passphrase, {}, &error)
                                              : us_create_client_ssl_context(none, none, none, {}, {}, &error);
    if (!tls_context_) {
        error_name = us_ssl_context_failure_text(error);
        tls_context_failed_ = true;
    }
    return tls_context_;
}

// Starts connecting and returns; the outcome arrives later through `on_open` or
// `on_connect_error`. On false nothing was started, the status is unchanged and `error_name` says
// why. A Unix socket path takes precedence over host and port.
bool Connection::open(std::string& error_name)
{
    if (!settings_.invalid().empty()) {
        error_name = std::string(settings_.invalid());
        return false;
    }
    // The context is made before the socket, so a bad CA fails the call, not the connection.
    if (settings_.ssl_mode != SSLMode::Disable && !tls_context(error_name))
        return false;
    us_socket_group_t* sockets = group();
    constexpr int extension = sizeof(Connection*);
    if (!settings_.path.empty()) {
        us_socket_t* socket = us_socket_group_connect_unix(sockets, kiv::sockets::group_kind, nullptr, settings_.path.data(), settings_.path.size(), 0, extension);
        if (!socket) {
            error_name = "FailedToOpenSocket";
            return false;
        }
        socket_ = socket;
        owner_of(socket) = this;
    } else {
        std::string host = unbracketed(settings_.host);
        int connected = 0;
        void* result = us_socket_group_connect(sockets, kiv::sockets::group_kind, nullptr, host.c_str(), settings_.port, 0, extension, &connected);
        if (!result) {
            error_name = "FailedToOpenSocket";
            return false;
        }
        // The call hands back either a socket or a connecting record, and `connected` tells which
        // type the pointer has. At most one of `socket_` and `connecting_` is set, and
        // `close_socket` relies on that to close the right one.
        if (connected) {
            socket_ = static_cast<us_socket_t*>(result);
            owner_of(socket_) = this;
        } else {
            connecting_ = static_cast<us_connecting_socket_t*>(result);
            owner_of(connecting_) = this;
        }
    }
    // Connecting holds even when a socket came back at once; `on_open` moves the state on.
    status_ = ConnectionStatus::Connecting;
    arm_connection_timer();
    update_hold();
    return true;
}

void Connection::on_open(us_socket_t* socket)
{
    EventScope scope(this, true);
    socket_ = socket;
    connecting_ = nullptr;
    us_socket_nodelay(socket, 1);
    status_ = ConnectionStatus::Handshaking;
    // The lifetime counts from the opening of the socket, not from the end of authentication, and
    // traffic doesn't extend it.
    if (settings_.max_lifetime_ms && !lifetime_timer_) {
        lifetime_timer_ = SocketLoop::thread_loop()->create_timer(this);
        if (lifetime_timer_)
            lifetime_timer_->set(fire_lifetime_timer, settings_.max_lifetime_ms, 0);
    }
    // The period is still the connection timeout, so this just restarts the quiet time from which
    // `on_connection_timer` counts.
    arm_connection_timer();
    update_hold();
}

// Splits the stream into packets and passes each to `handle_packet`. An error returned by a
// handler fails the connection here, in one place; a handler that has already failed it returns
// None, and the loop notices by the status. Requests that handlers queue up in `write_buffer_` go
// out with the flush at the end.
void Connection::on_data(const uint8_t* bytes, size_t length)
{
    EventScope scope(this, true);
    // While this is set `arm_connection_timer` does nothing, so a burst of packets touches the
    // timer once, after the loop.
    processing_data_ = true;
    // Packets are read in place; only an incomplete tail is kept for the next event.
    const uint8_t* data = bytes;
    size_t size = length;
    bool buffered = !read_buffer_.empty();
    if (buffered) {
        read_buffer_.append(reinterpret_cast<const char*>(bytes), length);
        data = reinterpret_cast<const uint8_t*>(read_buffer_.data());
        size = read_buffer_.size();
    }
    size_t position = 0;
    ErrorKind failure = ErrorKind::None;
    // Checked for each packet, since a handler or a listener it calls may have failed or closed
    // the connection.
    while (status_ != ConnectionStatus::Failed && socket_) {
        // One logical packet: a chain of full-size packets ends with a shorter one.
        size_t cursor = position;
        size_t payload_length = 0;
        size_t pieces = 0;
        bool complete = false;
        uint8_t last_sequence = 0;
        while (size - cursor >= 4) {
            // The header is a 24-bit little-endian length and a sequence byte. The bytes 05 00 00
            // 02 announce 5 bytes of payload with sequence 2, and the cursor moves on by 9.
            size_t piece = size_t(data[cursor]) | size_t(data[cursor + 1]) << 8 | size_t(data[cursor + 2]) << 16;
            if (size - cursor - 4 < piece)
                break;
            last_sequence = data[cursor + 3];
            payload_length += piece;
            pieces++;
            cursor += 4 + piece;
            if (piece < max_packet_payload) {
                complete = true;
                break;
            }
        }
        // The position still stands at the first piece, so an incomplete chain is kept whole and
        // scanned again from its start when more bytes come.
        if (!complete)
            break;
        // A reply continues the server's numbering; the cast wraps 255 to 0.
        sequence_id_ = uint8_t(last_sequence + 1);
        const uint8_t* payload = data + position + 4;
        // A packet in several pieces has headers between them, so the payloads are joined into one
        // run. A packet in one piece is read where it lies, which is why `read_buffer_` must not
        // change until the loop ends.
        if (pieces > 1) {
            joined_.clear();
            joined_.reserve(payload_length);
            for (size_t at = position; at < cursor;) {
                size_t piece = size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16;
                joined_.append(reinterpret_cast<const char*>(data + at + 4), piece);
                at += 4 + piece;
            }
            payload = reinterpret_cast<const uint8_t*>(joined_.data());
        }
        position = cursor;
        // A packet of this size can be a row (not an end marker) even when it starts with 0xFE.
        failure = handle_packet(payload, payload_length);
        if (failure != ErrorKind::None)
            break;
        // After the SSL request the next bytes belong to the TLS handshake. Clear bytes already
        // received behind the server's greeting would otherwise be read as part of the login.
        if (tls_status_ == TLSStatus::MessageSent && position < size) {
            failure = ErrorKind::UnexpectedPacket;
            break;
        }
    }
    // Has to come before the calls below, as `arm_connection_timer` returns early while it is set.
    processing_data_ = false;
    if (failure != ErrorKind::None) {
        read_buffer_.clear();
        // A whole packet too short for its fields is malformed; more bytes would not mend it.
        if (failure == ErrorKind::ShortRead)
            fail(ErrorKind::UnexpectedPacket, "Malformed packet");
        else
            fail(failure, "Connection closed");
    } else if (status_ == ConnectionStatus::Failed || !socket_) {
        read_buffer_.clear();
    } else if (buffered) {
        // Here `position` counts from the start of `read_buffer_`, so the handled packets are cut
        // off its front; in the next branch it counts within the caller's bytes and just the tail
        // is copied.
        read_buffer_.erase(0, position);
    } else if (position < size) {
        read_buffer_.assign(reinterpret_cast<const char*>(data + position), size - position);
    }
    if (status_ != ConnectionStatus::Failed) {
        // Restarts the idle or timeout count, then starts the next request if one is waiting, and
        // sends all that the packets led to in one go.
        arm_connection_timer();
        if (connected())
            advance();
        flush();
    }
    update_hold();
}

// The status picks the decoder. Once connected, a packet belongs to the query at the head of the
// queue, and one that arrives with no request on the wire is an error, because there is nothing it
// could answer.
ErrorKind Connection::handle_packet(const uint8_t* payload, size_t length)
{
    Reader reader(payload, length);
    switch (status_) {
    case ConnectionStatus::Handshaking:
        return handle_handshake(reader);
    case ConnectionStatus::Authenticating:
    case ConnectionStatus::AwaitingPublicKey:
        return handle_auth(reader);
    case ConnectionStatus::Connected: {
        if (queue_.empty())
            return ErrorKind::UnexpectedPacket;
        Query& query = queue_.front();
        Statement* statement = query.statement_;
        if (!statement || !request_on_wire_)
            return ErrorKind::UnexpectedPacket;
        if (!query.simple && statement->state == Statement::State::Preparing)
            return handle_prepare_response(query, *statement, reader, length);
        return handle_result(query, *statement, reader, length);
    }
    default:
        return ErrorKind::UnexpectedPacket;
    }
}

// Takes the server's greeting, settles the capabilities and answers with either an SSL request or
// the login itself. With TLS the login waits for `on_handshake`, so the user name and the response
// travel encrypted.
ErrorKind Connection::handle_handshake(Reader& reader)
{
    InitialHandshake handshake;
    if (reader.peek() == 0xFF) {
        // A server refusing the connection (too many connections, a blocked host).
        ServerError error;
        ErrorKind kind = decode_error(reader, error);
        if (kind != ErrorKind::None)
            return kind;
        fail_with(Failure::of_server(std::move(error)));
        return ErrorKind::None;
    }
    ErrorKind kind = decode_initial_handshake(reader, handshake);
    if (kind != ErrorKind::None)
        return kind;
    server_version_.assign(handshake.server_version);
    connection_id_ = handshake.connection_id;
    server_status_ = handshake.status_flags;
    scramble_ = std::move(handshake.scramble);
    if (!handshake.plugin_name.empty()) {
        auth_method_ = auth_method_from_name(handshake.plugin_name);
        if (auth_method_ == AuthMethod::None)
            return ErrorKind::UnsupportedAuthPlugin;
    }
    uint32_t wanted = capability::protocol_41 | capability::secure_connection | capability::multi_statements | capability::multi_results
        | capability::plugin_auth | capability::deprecate_eof;
    if (!settings_.database.empty())
        wanted |= capability::connect_with_db;
    if (settings_.ssl_mode != SSLMode::Disable)
        wanted |= capability::ssl;
    // The intersection means that neither side sees a feature it didn't announce. If the server
    // lacks `ssl`, the bit is clear here although it was wanted, and the branch below decides
    // between going on in clear and failing.
    capabilities_ = wanted & handshake.capabilities;
    status_ = ConnectionStatus::Authenticating;
    if (!(capabilities_ & capability::ssl)) {
        if (tls_status_ != TLSStatus::None) {
            tls_status_ = TLSStatus::Unavailable;
            // The comparison relies on the order of the modes: Require and the stricter ones fail
            // without TLS, the weaker one continues in clear.
            if (settings_.ssl_mode >= SSLMode::Require)
                return ErrorKind::AuthenticationFailed;
        }
        return send_handshake_response();
    }
    kind = send_ssl_request();
    if (kind != ErrorKind::None)
        return kind;
    tls_status_ = TLSStatus::MessageSent;
    flush();
    // The SSL request must have left in clear before the socket changes over. If part of it is
    // still unsent, `on_writable` does the upgrade once the rest is gone.
    if (!back_pressure_ && !upgrade_to_tls())
        return ErrorKind::AuthenticationFailed;
    return ErrorKind::None;
}

ErrorKind Connection::send_ssl_request()
{
    // The greeting is packet 0, so this is packet 1, and the login sent over TLS goes on from the
    // number `finish` returns.
    PacketWriter packet(write_buffer_, 1);
    std::string& out = packet.payload();
    append_u32(out, capabilities_ | capability::connect_attrs);
    append_u32(out, 0);
    append_u8(out, charset_utf8mb4_general_ci);
    // With the two 32-bit fields and the charset byte this makes 4 + 4 + 1 + 23 = 32 bytes, the
    // same fixed start that the login packet has. The server reads the login again from its
    // beginning after the TLS handshake.
    out.append(23, '\0');
    sequence_id_ = packet.finish();
    return ErrorKind::None;
}

// Swaps the plain socket for a TLS one and starts the handshake, whose result comes to
// `on_handshake`. A socket that already has TLS counts as success, and a missing one as failure.
bool Connection::upgrade_to_tls()
{
    if (!socket_ || socket_->ssl)
        return !!socket_;
    std::string ignored;
    SSL_CTX* context = tls_context(ignored);
    if (!context)
        return false;
    us_socket_t* moved = us_socket_upgrade_to_tls(socket_, group(), kiv::sockets::group_kind, context, nullptr, sizeof(Connection*), sizeof(Connection*));
    if (!moved) {
        socket_ = nullptr;
        return false;
    }
    // The upgrade may return a different socket, so the pointer and the owner slot are both set
    // again; without the owner its events would not find this connection.
    socket_ = moved;
    owner_of(moved) = this;
    std::string name = settings_.has_tls_settings ? settings_.tls.server_name : std::string();
    // The server name extension carries host names and not IP addresses, so a literal address is
    // left out.
    if (!name.empty() && !is_ip_literal(name))
        us_socket_tls_set_server_name(moved, name.c_str());
    us_socket_tls_trigger_handshake(moved);
    return true;
}

// `success` tells whether the handshake itself went through and `error_no` whether the certificate
// passed, so a completed handshake can still be refused below. When the checks are done the login
// goes out, which is the first packet inside TLS.
void Connection::on_handshake(bool success, int error_no, const char* code)
{
    EventScope scope(this, true);
    if (status_ == ConnectionStatus::Failed)
        return;
    if (!success) {
        tls_status_ = TLSStatus::Failed;
        fail(ErrorKind::ConnectionFailed, std::string("TLS handshake failed") + (code ? std::string(": ") + code : std::string()));
        return;
    }
    tls_status_ = TLSStatus::SSLOk;
    const TLSSettings& tls = settings_.tls;
    bool verify = settings_.has_tls_settings && tls.reject_unauthorized && settings_.ssl_mode >= SSLMode::VerifyCA;
    if (verify && error_no) {
        tls_status_ = TLSStatus::Failed;
        fail(ErrorKind::ConnectionFailed, std::string("TLS certificate verification failed: ") + (code ? code : "UNABLE_TO_VERIFY_LEAF_SIGNATURE"));
        return;
    }
    // A valid chain shows who issued the certificate; VerifyFull also requires that it names this
    // host. Without a server name there is nothing to compare, so that is a failure too.
    if (verify && settings_.ssl_mode == SSLMode::VerifyFull) {
        const std::string& name = tls.server_name;
        if (name.empty() || !us_socket_tls_check_host(socket_, name.c_str())) {
            tls_status_ = TLSStatus::Failed;
            fail(ErrorKind::ConnectionFailed, "Hostname/IP does not match certificate's altnames: Host: " + name);
            return;
        }
    }
    ErrorKind kind = send_handshake_response();
    if (kind != ErrorKind::None)
        fail(kind, "Failed to send handshake response");
    update_hold();
}

// Writes the login packet: the fixed start, the user, the scrambled response, then the database
// and the method name if they were agreed on, and last the connection attributes. The order is the
// protocol's, and each optional part is present exactly when its capability bit says so.
ErrorKind Connection::send_handshake_response()
{
    if (auth_method_ == AuthMethod::Sha256Password && settings_.password.empty())
        return ErrorKind::PasswordRequired;
    std::string response;
    if (auth_method_ != AuthMethod::None) {
        if (scramble_.empty())
            return ErrorKind::MissingAuthData;
        ErrorKind kind = auth_response(auth_method_, settings_.password, scramble_, response);
        if (kind != ErrorKind::None)
            return kind;
    }
    uint32_t flags = capabilities_ | capability::connect_attrs;
    // `write_buffer_` may already hold unsent bytes, so the size check below measures from here.
    size_t start = write_buffer_.size();
    PacketWriter packet(write_buffer_, sequence_id_);
    std::string& out = packet.payload();
    append_u32(out, flags);
    append_u32(out, 0);
    append_u8(out, charset_utf8mb4_general_ci);
    out.append(23, '\0');
    append_nul_terminated(out, settings_.user);
    if (capabilities_ & capability::plugin_auth_lenenc_client_data)
        append_length_encoded_string(out, response);
    else if (capabilities_ & capability::secure_connection) {
        // One length byte is enough: the response has 0, 20 or 32 bytes.
        append_u8(out, uint8_t(response.size()));
        out.append(response);
    } else
        append_nul_terminated(out, response);
    if ((capabilities_ & capability::connect_with_db) && !settings_.database.empty())
        append_nul_terminated(out, settings_.database);
    if ((capabilities_ & capability::plugin_auth) && auth_method_ != AuthMethod::None)
        append_nul_terminated(out, auth_method_name(auth_method_));
    static constexpr std::string_view attributes[][2] = { { "_client_name", "Kiv" }, { "_client_version", KIV_VERSION } };
    size_t total = 0;
    for (const auto& pair : attributes)
        for (std::string_view text : pair)
            total += length_encoded_size(text.size()) + text.size();
    // The block is preceded by its size in bytes, not by the number of pairs. With version "0.0.0"
    // it is 13 + 4 + 16 + 6 = 39, each text counting one byte for its own length.
    append_length_encoded(out, total);
    for (const auto& pair : attributes)
        for (std::string_view text : pair)
            append_length_encoded_string(out, text);
    std::memset(response.data(), 0, response.size());
    // The 4 taken off is the packet header. An oversized login is withdrawn from the buffer, so
    // the bytes before it stay intact.
    if (write_buffer_.size() - start - 4 > max_packet_payload - 1) {
        packet.cancel();
        return ErrorKind::Overflow;
    }
    sequence_id_ = packet.finish();
    capabilities_ = flags;
    flush();
    return ErrorKind::None;
}

// Sends one authentication packet under the next sequence number. Requests don't come through
// here, as each of them starts again at sequence 0.
ErrorKind Connection::send_packet(std::string_view payload)
{
    if (payload.size() > max_packet_payload - 1)
        return ErrorKind::Overflow;
    PacketWriter packet(write_buffer_, sequence_id_);
    packet.payload().append(payload);
    sequence_id_ = packet.finish();
    flush();
    return ErrorKind::None;
}

// Handles the rounds after the login until the server accepts or refuses. The first byte selects
// the case: OK, more data for the SHA-256 methods, a switch to another method, or an error. Each
// reply goes out through `send_packet`, which keeps the sequence numbers going.
ErrorKind Connection::handle_auth(Reader& reader)
{
    int first = reader.peek();
    switch (first) {
    case 0x00: {
        OKPacket ok;
        ErrorKind kind = decode_ok(reader, ok);
        if (kind != ErrorKind::None)
            return kind;
        // Set before the listener is told, so a query that it runs from `connected` can be started
        // right away. Queries queued while connecting are started by `advance` afterwards.
        status_ = ConnectionStatus::Connected;
        server_status_ = ok.status_flags;
        std::memset(scramble_.data(), 0, scramble_.size());
        arm_connection_timer();
        if (listener_)
            listener_->connected();
        advance();
        return ErrorKind::None;
    }
    case 0x01: {
        if (auth_method_ != AuthMethod::CachingSha2Password && auth_method_ != AuthMethod::Sha256Password)
            return ErrorKind::UnexpectedPacket;
        reader.skip(1);
        // After a key request the rest of the packet is the server's key in PEM form rather than a
        // step byte. The status goes back first, so that the next packet is read as an ordinary
        // step.
        if (status_ == ConnectionStatus::AwaitingPublicKey) {
            status_ = ConnectionStatus::Authenticating;
            std::string encrypted;
            ErrorKind kind = encrypt_password(settings_.password, scramble_, reader.rest(), encrypted);
            if (kind != ErrorKind::None)
                return kind;
            return send_packet(encrypted);
        }
        uint8_t step = 0;
        if (!reader.u8(step))
            return ErrorKind::ShortRead;
        if (step == 0x03) // fast authentication: the OK packet follows
            return ErrorKind::None;
        if (step != 0x04)
            return ErrorKind::AuthenticationFailed;
        // Full authentication needs the password itself. Inside TLS it goes as it is with a NUL
        // behind it; otherwise the server's public key is fetched to encrypt it, and just if the
        // settings permit that.
        if (tls_status_ == TLSStatus::SSLOk) {
            std::string clear;
            append_nul_terminated(clear, settings_.password);
            ErrorKind kind = send_packet(clear);
            std::memset(clear.data(), 0, clear.size());
            return kind;
        }
        if (!settings_.allow_public_key_retrieval)
            return ErrorKind::PublicKeyRetrievalNotAllowed;
        status_ = ConnectionStatus::AwaitingPublicKey;
        return send_packet(std::string_view("\x02", 1));
    }
    case 0xFE: {
        reader.skip(1);
        std::string_view name;
        if (reader.empty() || !reader.nul_terminated(name))
            return ErrorKind::InvalidAuthSwitchRequest;
        AuthMethod method = auth_method_from_name(name);
        if (method == AuthMethod::None)
            return ErrorKind::UnsupportedAuthPlugin;
        // The switch brings a new scramble, and the response must be computed from that one; the
        // scramble of the greeting no longer counts.
        auth_method_ = method;
        std::memset(scramble_.data(), 0, scramble_.size());
        scramble_.assign(reader.rest());
        std::string response;
        ErrorKind kind = auth_response(method, settings_.password, scramble_, response);
        if (kind != ErrorKind::None)
            return kind;
        kind = send_packet(response);
        std::memset(response.data(), 0, response.size());
        return kind;
    }
    case 0xFF: {
        ServerError error;
        ErrorKind kind = decode_error(reader, error);
        if (kind != ErrorKind::None)
            return kind;
        fail_with(Failure::of_server(std::move(error)));
        return ErrorKind::None;
    }
    default:
        return ErrorKind::UnexpectedPacket;
    }
}

// Reads the answer to a prepare: one OK packet with the statement's id and two counts, then that
// many parameter and column definitions. The query stays at the head of the queue throughout, so
// its execute follows once `finish_prepare` finds everything received.
ErrorKind Connection::handle_prepare_response(Query& query, Statement& statement, Reader& reader, size_t length)
{
    int first = reader.peek();
    if (!statement.prepare_ok_seen) {
        if (first == 0x00) {
            PrepareOKPacket ok;
            ErrorKind kind = decode_prepare_ok(reader, ok);
            if (kind != ErrorKind::None)
                return kind;
            statement.prepare_ok_seen = true;
            statement.id = ok.statement_id;
            statement.parameters.assign(ok.parameter_count, ParamType {});
            // With an unchanged count the old columns stay, and `decode_column` reports through
            // `changed` whether a name differs. That spares remaking the identifiers when the same
            // shape comes back.
            if (statement.columns.size() != ok.column_count) {
                statement.columns.clear();
                statement.columns.resize(ok.column_count);
                statement.names_changed = true;
            }
            statement.parameters_received = 0;
            statement.columns_received = 0;
            // A statement with neither parameters nor columns gets no definitions, so it is
            // complete already.
            finish_prepare(statement);
            return ErrorKind::None;
        }
        if (first == 0xFF) {
            ServerError error;
            ErrorKind kind = decode_error(reader, error);
            if (kind != ErrorKind::None)
                return kind;
            statement.state = Statement::State::Failed;
            // The error is copied before it is moved into the failure below. The statement stays
            // cached as failed, so a later query with the same signature gets this error from
            // `attach_statement` without asking the server.
            statement.error = error;
            request_on_wire_ = false;
            fail_query(query, Failure::of_server(std::move(error)));
            release_head();
            return ErrorKind::None;
        }
        return ErrorKind::UnexpectedPacket;
    }
    bool deprecate_eof = capabilities_ & capability::deprecate_eof;
    // Without `deprecate_eof` each block of definitions ends with an EOF packet. With 2 parameters
    // and 3 columns the first one finds 0 of 3 columns received and changes nothing; the second
    // one completes the statement.
    if (!deprecate_eof && first == 0xFE && length < max_packet_payload) {
        EOFPacket eof;
        ErrorKind kind = decode_eof(reader, eof);
        if (kind != ErrorKind::None)
            return kind;
        finish_prepare(statement);
        return ErrorKind::None;
    }
    if (statement.parameters_received < statement.parameters.size()) {
        Column parameter;
        bool changed = false;
        ErrorKind kind = decode_column(reader, parameter, changed);
        if (kind != ErrorKind::None)
            return kind;
        statement.parameters[statement.parameters_received++] = { parameter.type, parameter.flags };
    } else if (statement.columns_received < statement.columns.size()) {
        bool changed = false;
        ErrorKind kind = decode_column(reader, statement.columns[statement.columns_received++], changed);
        if (kind != ErrorKind::None)
            return kind;
        statement.names_changed |= changed;
    }
    // No EOF packets come in this mode, so completeness is checked after each definition.
    if (deprecate_eof)
        finish_prepare(statement);
    return ErrorKind::None;
}

// May be called too early; it returns without effect until both received counts match the
// announced ones.
void Connection::finish_prepare(Statement& statement)
{
    if (statement.parameters_received != statement.parameters.size() || statement.columns_received != statement.columns.size())
        return;
    if (statement.names_changed)
        remake_identifiers(statement);
    statement.state = Statement::State::Prepared;
    statement.reset_result();
    request_on_wire_ = false;
    // The execute of the head query goes out now.
    advance();
}

// Names are classified one by one, and duplicates are marked once all are known. The version
// number rises with each remake, so anything built for the earlier names can be told to be stale.
void Connection::remake_identifiers(Statement& statement)
{
    statement.identifiers.resize(statement.columns.size());
    for (size_t i = 0; i < statement.columns.size(); i++)
        ColumnIdentifier::init(statement.columns[i].name.slice(), statement.identifiers[i]);
    mark_duplicate_columns(statement.identifiers.data(), statement.identifiers.size());
    statement.names_changed = false;
    statement.shape_version++;
}

// Reads one result: either a single OK packet, or a column count, the column definitions, the rows
// and an end marker. `result_started` and `columns_received` record how far it has come, since
// each call sees one packet.
ErrorKind Connection::handle_result(Query& query, Statement& statement, Reader& reader, size_t length)
{
    int first = reader.peek();
    if (first == 0xFF) {
        ServerError error;
        ErrorKind kind = decode_error(reader, error);
        if (kind != ErrorKind::None)
            return kind;
        statement.reset_result();
        request_on_wire_ = false;
        fail_query(query, Failure::of_server(std::move(error)));
        release_head();
        advance();
        return ErrorKind::None;
    }
    bool deprecate_eof = capabilities_ & capability::deprecate_eof;
    if (statement.result_started) {
        if (statement.columns_received < statement.columns.size()) {
            bool changed = false;
            ErrorKind kind = decode_column(reader, statement.columns[statement.columns_received++], changed);
            if (kind != ErrorKind::None)
                return kind;
            statement.names_changed |= changed;
            if (statement.columns_received == statement.columns.size() && statement.names_changed)
                remake_identifiers(statement);
            return ErrorKind::None;
        }
        // A row may also begin with 0xFE, as the prefix of a very long text, but then it is at
        // least a full-size packet. So 0xFE marks the end just in a shorter one.
        if (length >= max_packet_payload || first != 0xFE)
            return handle_row(query, statement, reader);
        if (deprecate_eof) {
            OKPacket ok;
            ErrorKind kind = decode_ok(reader, ok);
            if (kind != ErrorKind::None)
                return kind;
            complete(query, ok.status_flags, ok.last_insert_id, ok.affected_rows);
            return ErrorKind::None;
        }
        EOFPacket eof;
        ErrorKind kind = decode_eof(reader, eof);
        if (kind != ErrorKind::None)
            return kind;
        // Without `deprecate_eof` two EOF packets come: the first closes the column definitions,
        // the second closes the rows.
        if (!statement.columns_ended) {
            statement.columns_ended = true;
            return ErrorKind::None;
        }
        // An EOF packet has no insert id and no affected rows, hence the zeros.
        complete(query, eof.status_flags, 0, 0);
        return ErrorKind::None;
    }
    if (first == 0x00) {
        OKPacket ok;
        ErrorKind kind = decode_ok(reader, ok);
        if (kind != ErrorKind::None)
            return kind;
        complete(query, ok.status_flags, ok.last_insert_id, ok.affected_rows);
        return ErrorKind::None;
    }
    if (first == 0xFB)
        return ErrorKind::LocalInfileNotSupported;
    uint64_t count = 0;
    if (!reader.length_encoded(count))
        return ErrorKind::InvalidEncodedInteger;
    if (count == 0 || count > max_columns)
        return ErrorKind::UnexpectedPacket;
    // Same rule as in a prepare: equal counts keep the old columns for the comparison of names.
    if (statement.columns.size() != count) {
        statement.columns.clear();
        statement.columns.resize(size_t(count));
        statement.names_changed = true;
    }
    statement.columns_received = 0;
    statement.result_started = true;
    statement.columns_ended = false;
    return ErrorKind::None;
}

// Decodes a row into the shared cells, lends them to the listener for the length of the call and
// frees them. A row that can't be decoded or built fails its query but not the connection: the
// packet was consumed whole, so the stream is still in step.
ErrorKind Connection::handle_row(Query& query, Statement& statement, Reader& reader)
{
    // Rows of a query that already failed still arrive until its result ends.
    if (query.finished())
        return ErrorKind::None;
    size_t count = statement.columns.size();
    // The vector grows to the widest result seen and is reused; `count`, not its size, says how
    // many cells belong to this row.
    if (cells_.size() < count)
        cells_.resize(count);
    ErrorKind kind = query.simple ? rows_.decode_text(statement.columns, statement.identifiers, reader, query.mode, query.bigint, cells_.data())
                                  : rows_.decode_binary(statement.columns, statement.identifiers, reader, query.mode, query.bigint, cells_.data());
    if (kind == ErrorKind::None) {
        statement.row_count++;
        bool built = !listener_ || listener_->row(query, statement, std::span<const DataCell>(cells_.data(), count));
        if (!built)
            fail_query(query, Failure::of(ErrorKind::JSError, "Failed to build the row"));
    } else {
        fail_query(query, Failure::of(kind, "Failed to bind query"));
    }
    // Runs after a failed decode as well, so that cells filled before the error are released.
    for (size_t i = 0; i < count; i++)
        cells_[i].deinit();
    return ErrorKind::None;
}

// Ends one result. If the server announces more, the query stays at the head and the request stays
// on the wire, so the next packets go to the same query; after the last result the head is
// released and the next query starts.
void Connection::complete(Query& query, uint16_t status_flags, uint64_t last_insert_id, uint64_t affected_rows)
{
    server_status_ = status_flags;
    bool more = status_flags & server_more_results_exists;
    Statement& statement = *query.statement_;
    // The row count is taken before `reset_result` clears the statement for the next result.
    ResultInfo info { statement.row_count, last_insert_id, affected_rows, status_flags, !more };
    statement.reset_result();
    // A query that failed while its rows came in has been reported already, and gets no result on
    // top.
    if (!query.finished()) {
        query.status_ = more ? QueryStatus::PartialResponse : QueryStatus::Success;
        if (listener_)
            listener_->result(query, info);
    }
    if (more)
        return;
    request_on_wire_ = false;
    release_head();
    advance();
}

Connection::EventScope::EventScope(Connection* connection, bool notify)
    : connection(connection)
    , notify(notify)
{
    connection->depth_++;
    if (notify && connection->listener_)
        connection->listener_->enter_event();
}

Connection::EventScope::~EventScope()
{
    // Queries that left the queue go once nothing up the stack can still hold one.
    if (--connection->depth_ == 0)
        connection->retired_.clear();
    if (notify && connection->listener_)
        connection->listener_->exit_event();
}

// Takes over the query and queues it; before the connection is ready it waits there until the
// login's OK packet. On false the query is destroyed on return and `failure` holds the reason,
// without any call to the listener.
bool Connection::run(std::unique_ptr<Query> query, Failure& failure)
{
    EventScope scope(this, false);
    if (status_ == ConnectionStatus::Failed) {
        failure = Failure::of(ErrorKind::ConnectionClosed, "Connection closed");
        return false;
    }
    if (!query->simple && !attach_statement(*query, failure))
        return false;
    queue_.push_back(std::move(query));
    if (connected()) {
        advance();
        request_flush();
    }
    arm_connection_timer();
    update_hold();
    return true;
}

// Finds or creates the cached statement for the query's text and parameters and counts the query
// as a user. `release_head` gives that count back, and `evict_statements` leaves a statement with
// users alone. A second call for the same query does nothing, so `start` may repeat it.
bool Connection::attach_statement(Query& query, Failure& failure)
{
    if (query.statement_)
        return true;
    std::string signature;
    append_signature(signature, query.text, query.params);
    uint64_t key = signature_hash(signature);
    auto found = statements_.find(key);
    if (found == statements_.end()) {
        found = statements_.emplace(key, std::make_unique<Statement>()).first;
    } else if (found->second->state == Statement::State::Failed) {
        failure = Failure::of_server(found->second->error);
        return false;
    }
    query.statement_ = found->second.get();
    query.statement_->users++;
    query.statement_->last_used = ++statement_uses_;
    // The statement just attached has a user, so the eviction can't take it. A limit of 0 means no
    // limit.
    if (settings_.statement_cache_limit && statements_.size() > settings_.statement_cache_limit)
        evict_statements();
    return true;
}

// Drops the least recently used idle statements until the cache fits: with a limit of 100 and 101
// entries, the one with the smallest `last_used`. If all of them are in use the cache stays over
// its limit until a later attach tries again.
void Connection::evict_statements()
{
    while (statements_.size() > settings_.statement_cache_limit) {
        auto oldest = statements_.end();
        for (auto entry = statements_.begin(); entry != statements_.end(); ++entry) {
            const Statement& statement = *entry->second;
            if (!statement.users && statement.state != Statement::State::Preparing && (oldest == statements_.end() || statement.last_used < oldest->second->last_used))
                oldest = entry;
        }
        if (oldest == statements_.end())
            return;
        // No answer comes to COM_STMT_CLOSE, so it may go while another request is on the wire.
        if (oldest->second->state == Statement::State::Prepared && connected()) {
            PacketWriter packet(write_buffer_, 0);
            append_u8(packet.payload(), 0x19);
            append_u32(packet.payload(), oldest->second->id);
            packet.finish();
        }
        statements_.erase(oldest);
    }
}

// Starts the query at the head of the queue when no request is on the wire; one request at a time
// is what lets `handle_packet` match answers to the head. It fills `write_buffer_` without
// flushing, which is left to the callers. Queries that can't start are failed and skipped until
// one starts or the queue is empty.
void Connection::advance()
{
    // Failing a query calls the listener, which may run another query and come back here. The loop
    // already under way picks that one up.
    if (advancing_)
        return;
    advancing_ = true;
    while (connected() && !back_pressure_ && unsent() < unsent_limit && !request_on_wire_ && !queue_.empty()) {
        Query& query = queue_.front();
        if (query.finished()) {
            release_head();
            continue;
        }
        Failure failure;
        if (!start(query, failure)) {
            fail_query(query, failure);
            release_head();
            continue;
        }
        if (request_on_wire_)
            break;
    }
    advancing_ = false;
    arm_connection_timer();
}

// Writes the next request for the query. A prepared query passes here twice: first it sends the
// prepare, and when that is answered `finish_prepare` leads back here for the execute. On false
// nothing went on the wire for it and `failure` is set.
bool Connection::start(Query& query, Failure& failure)
{
    if (query.simple) {
        if (!query.own_statement_) {
            // A simple query gets a statement of its own, outside the cache, so that the result
            // handlers find columns and row counts in the same place for both kinds.
            query.own_statement_ = std::make_unique<Statement>();
            query.statement_ = query.own_statement_.get();
            query.statement_->state = Statement::State::Prepared;
        }
        PacketWriter packet(write_buffer_, 0);
        append_u8(packet.payload(), 0x03);
        packet.payload().append(query.text);
        packet.finish();
        query.status_ = QueryStatus::Running;
        request_on_wire_ = true;
        return true;
    }
    if (!attach_statement(query, failure))
        return false;
    Statement& statement = *query.statement_;
    switch (statement.state) {
    // Reached by queries that were queued on this statement before its prepare failed.
    case Statement::State::Failed:
        failure = Failure::of_server(statement.error);
        return false;
    case Statement::State::Pending: {
        PacketWriter packet(write_buffer_, 0);
        append_u8(packet.payload(), 0x16);
        packet.payload().append(query.text);
        packet.finish();
        statement.state = Statement::State::Preparing;
        statement.prepare_ok_seen = false;
        request_on_wire_ = true;
        return true;
    }
    case Statement::State::Preparing:
        return true; // the prepare under way answers for it
    case Statement::State::Prepared:
        break;
    }
    // The server's count is known since the prepare, so a mismatch is caught without a round trip.
    if (statement.parameters.size() != query.params.size()) {
        failure = Failure::of(ErrorKind::WrongNumberOfParametersProvided, "failed to bind and execute query");
        return false;
    }
    bool maria = server_version_.find("MariaDB") != std::string::npos;
    ErrorKind kind = write_execute(write_buffer_, statement.id, query.params, statement.send_types, maria);
    if (kind != ErrorKind::None) {
        failure = Failure::of(kind, "failed to bind and execute query");
        return false;
    }
    // The parameter types go with the first execute; the following ones leave them out until the
    // flag is set again.
    statement.send_types = false;
    query.status_ = QueryStatus::Running;
    request_on_wire_ = true;
    return true;
}

// Reports a failure at most once: a query that is finished, whether well or badly, is left alone.
// It doesn't take the query off the queue, which is up to `release_head`.
void Connection::fail_query(Query& query, const Failure& failure)
{
    if (query.finished())
        return;
    query.status_ = QueryStatus::Fail;
    if (listener_)
        listener_->query_failed(query, failure);
}

void Connection::release_head()
{
    if (queue_.empty())
        return;
    Query& query = queue_.front();
    // A statement owned by the query itself isn't in the cache and has no user count to give back.
    if (query.statement_ && !query.own_statement_)
        query.statement_->users--;
    // A listener's call up the stack may still hold the query.
    retired_.push_back(queue_.pop_front());
}

// Taken one by one from the head, so a query that a listener adds or drops during its callback
// doesn't upset the loop.
void Connection::fail_queued(const Failure& failure)
{
    request_on_wire_ = false;
    while (!queue_.empty()) {
        Query& query = queue_.front();
        fail_query(query, failure);
        release_head();
    }
}

void Connection::fail(ErrorKind kind, std::string_view message) { fail_with(Failure::of(kind, message)); }

// The single way into the Failed state. It stops the timers, tells the listener, fails what is
// queued, closes the socket and drops unsent bytes. Later calls return at once, so the first
// reason is the one reported.
void Connection::fail_with(const Failure& failure)
{
    if (status_ == ConnectionStatus::Failed)
        return;
    // Set before any callback: a listener that calls `run` now is refused, and one that calls
    // `close` gets straight back.
    status_ = ConnectionStatus::Failed;
    // A period of 0 stops a timer, so the callback named here doesn't matter for the lifetime
    // timer.
    for (SocketTimer* timer : { connection_timer_, lifetime_timer_ })
        if (timer)
            timer->set(fire_connection_timer, 0, 0);
    armed_period_ = 0;
    if (listener_ && !closed_reported_) {
        closed_reported_ = true;
        listener_->closed(failure);
    }
    fail_queued(failure);
    close_socket();
    write_buffer_.clear();
    write_head_ = 0;
    set_turn_flush(false);
    update_hold();
}

void Connection::close()
{
    EventScope scope(this, false);
    if (status_ == ConnectionStatus::Failed)
        return;
    // Ahead of `fail`, so the queued queries get their own message and learn of the end before
    // `closed` is reported; in `fail_with` the order is the other way round.
    fail_queued(Failure::of(ErrorKind::ConnectionClosed, "Failed to bind query"));
    fail(ErrorKind::ConnectionClosed, "Connection closed");
}

void Connection::close_socket()
{
    if (socket_) {
        us_socket_t* socket = socket_;
        // The slot and the member are cleared before the close, so a callback made during it finds
        // no connection and can't close the same socket again.
        owner_of(socket) = nullptr;
        socket_ = nullptr;
        us_socket_close(socket, 0, nullptr);
    }
    if (connecting_) {
        us_connecting_socket_t* connecting = connecting_;
        owner_of(connecting) = nullptr;
        connecting_ = nullptr;
        us_connecting_socket_close(connecting);
    }
}

// The peer or the loop has ended the socket, so both pointers are dropped first and `fail` won't
// close it again. After a failure that was already reported this changes nothing more.
void Connection::on_close()
{
    EventScope scope(this, true);
    socket_ = nullptr;
    connecting_ = nullptr;
    if (status_ >= ConnectionStatus::Connecting && status_ <= ConnectionStatus::AwaitingPublicKey)
        fail(ErrorKind::ConnectionFailed, "Connection closed before the connection was established");
    else
        fail(ErrorKind::ConnectionClosed, "Connection closed");
}

void Connection::on_connect_error()
{
    EventScope scope(this, true);
    socket_ = nullptr;
    connecting_ = nullptr;
    fail(ErrorKind::ConnectionFailed, "Failed to connect");
}

// Continues what back-pressure had stopped: the unsent bytes first, then the TLS upgrade or the
// next request.
void Connection::on_writable()
{
    EventScope scope(this, true);
    back_pressure_ = false;
    flush();
    if (back_pressure_ || status_ == ConnectionStatus::Failed)
        return;
    // The SSL request has now gone out whole, so the upgrade that `handle_handshake` put off can
    // happen. Nothing else may be written until `on_handshake`.
    if (tls_status_ == TLSStatus::MessageSent && socket_ && !socket_->ssl) {
        if (!upgrade_to_tls())
            fail(ErrorKind::AuthenticationFailed, "Authentication failed");
        return;
    }
    advance();
    flush();
    update_hold();
}

// Lets several queries run in a row share one write: if the listener defers, it is asked for a
// `flush_turn` call later instead of flushing now.
void Connection::request_flush()
{
    if (listener_ && listener_->defer_flush()) {
        if (unsent())
            set_turn_flush(true);
        return;
    }
    flush();
}

void Connection::flush_turn()
{
    EventScope scope(this, false);
    set_turn_flush(false);
    flush();
}

void Connection::set_turn_flush(bool on)
{
    // The listener hears about changes only, so repeated requests cost nothing.
    if (turn_flush_ == on)
        return;
    turn_flush_ = on;
    if (listener_)
        listener_->want_turn_flush(on);
}

// Writes as much as the socket takes. When some is left, `back_pressure_` blocks further writes
// until `on_writable` clears it, and `write_head_` keeps the place to go on from.
void Connection::flush()
{
    if (back_pressure_ || !socket_ || us_socket_is_closed(socket_))
        return;
    if (!kiv::sockets::write_pending(socket_, write_buffer_, write_head_)) {
        back_pressure_ = true;
        return;
    }
    // Until authenticated the bytes may hold a password (in clear over TLS): zeroed once sent.
    if (status_ != ConnectionStatus::Connected)
        std::memset(write_buffer_.data(), 0, write_buffer_.size());
    // The buffer keeps its capacity for the next burst.
    write_buffer_.clear();
    write_head_ = 0;
}

uint32_t Connection::connection_timer_period() const
{
    // Connected, the timer measures idleness, so it is off while a query is queued or bytes are
    // unsent; a slow query is therefore not cut off by the idle timeout. Before that it is the
    // limit for connecting and logging in. 0 means no timer.
    if (status_ == ConnectionStatus::Connected)
        return (!queue_.empty() || unsent()) ? 0 : settings_.idle_timeout_ms;
    if (status_ == ConnectionStatus::Failed || status_ == ConnectionStatus::Disconnected)
        return 0;
    return settings_.connection_timeout_ms;
}

void Connection::arm_connection_timer()
{
    if (processing_data_)
        return;
    // Noted even when the timer is left as it is, because `on_connection_timer` works from this
    // time.
    last_activity_ = std::chrono::steady_clock::now();
    uint32_t period = connection_timer_period();
    // Armed with the same period, the timer stays: when it fires it counts from the last
    // activity, so traffic costs no re-arming.
    if (period == armed_period_)
        return;
    armed_period_ = period;
    if (!period) {
        if (connection_timer_)
            connection_timer_->set(fire_connection_timer, 0, 0);
        return;
    }
    if (!connection_timer_)
        connection_timer_ = SocketLoop::thread_loop()->create_timer(this);
    if (connection_timer_)
        connection_timer_->set(fire_connection_timer, period, 0);
}

void Connection::on_connection_timer()
{
    EventScope scope(this, true);
    // The timer has fired and is no longer armed; without this a later arm with the same period
    // would be taken for already done.
    armed_period_ = 0;
    uint32_t period = connection_timer_period();
    if (processing_data_ || !period) {
        arm_connection_timer();
        return;
    }
    auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last_activity_).count();
    // There was activity since the timer was set, so it sleeps for the remainder: with a period of
    // 10000 ms and 4000 ms of quiet it is set to 6000 ms.
    if (quiet < int64_t(period)) {
        armed_period_ = period;
        connection_timer_->set(fire_connection_timer, int64_t(period) - quiet, 0);
        return;
    }
    if (status_ == ConnectionStatus::Connected) {
        fail(ErrorKind::IdleTimeout, timeout_text(fmt::TimeoutKind::idle, settings_.idle_timeout_ms, {}));
        return;
    }
    std::string_view suffix = status_ == ConnectionStatus::Connecting ? std::string_view() : std::string_view(" (during authentication)");
    fail(ErrorKind::ConnectionTimedOut, timeout_text(fmt::TimeoutKind::connection, settings_.connection_timeout_ms, suffix));
}

void Connection::on_lifetime_timer()
{
    EventScope scope(this, true);
    if (status_ != ConnectionStatus::Failed)
        fail(ErrorKind::LifetimeTimeout, timeout_text(fmt::TimeoutKind::max_lifetime, settings_.max_lifetime_ms, {}));
}

// Asks the listener to hold the loop while connecting, logging in or working on queries, and to
// let go when the connection is idle or failed. So an idle connection is no reason for the loop to
// keep running. Just changes are passed on, which keeps the holds and releases paired.
void Connection::update_hold()
{
    bool want = (status_ >= ConnectionStatus::Connecting && status_ <= ConnectionStatus::AwaitingPublicKey)
        || (status_ == ConnectionStatus::Connected && (!queue_.empty() || unsent()));
    if (want == holding_)
        return;
    holding_ = want;
    if (listener_)
        listener_->hold_loop(want);
}

} // namespace kiv::sql::mysql
