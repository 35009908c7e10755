// The PostgreSQL connection: socket events, start-up and authentication, message dispatch and the
// request queue.
#include "sql/postgres/pg_connection.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/wyhash.h"
#include "io/loop/socket_loop.h"
#include "io/socket/client_owner_callbacks.h"
#include "io/socket/host_text.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "proto/server/loop_data.h"
#include "sql/postgres/pg_types.h"
#include "sql/postgres/pg_wire.h"

namespace kiv::sql::postgres {

Settings::~Settings()
{
    // Credentials are zeroed before their memory goes back.
    for (std::string* secret : { &password, &tls.passphrase })
        std::memset(secret->data(), 0, secret->size());
}

// Takes the units from years down to minutes, writes those that are not zero, and ends with
// seconds and at most one decimal, cut and not rounded. 90500 gives "1m30.5s": 90500 / 60000 is 1,
// 30500 remains, 30500 / 1000 is 30 and 500 / 100 is 5. Below 1000 the number is written in
// milliseconds, so 0 gives "0ms".
std::string duration_text(uint64_t ms)
{
    if (ms < 1000)
        return std::to_string(ms) + "ms";
    std::string out;
    static constexpr struct {
        uint64_t ms;
        char unit;
    } units[] = { { 31536000000ULL, 'y' }, { 604800000ULL, 'w' }, { 86400000ULL, 'd' }, { 3600000ULL, 'h' }, { 60000ULL, 'm' } };
    for (auto unit : units) {
        if (ms >= unit.ms) {
            out += std::to_string(ms / unit.ms);
            out.push_back(unit.unit);
            ms %= unit.ms;
        }
    }
    if (ms) {
        out += std::to_string(ms / 1000);
        // Less than a tenth of a second is dropped: 2050 gives "2s".
        if (ms % 1000 >= 100) {
            out.push_back('.');
            out += std::to_string(ms % 1000 / 100);
        }
        out.push_back('s');
    }
    return out;
}

// Splits a completion tag into command and row count. Each early return hands back the tag with
// command and count as CommandResult initialises them, so a tag is either understood as a whole or
// reported as text only. "UPDATE 3" gives update and 3, while "CREATE TABLE" matches no known
// word.
CommandResult parse_command_tag(std::string_view tag)
{
    CommandResult result;
    result.tag = tag;
    size_t space = tag.find(' ');
    if (space == std::string_view::npos)
        return result;
    std::string_view word = tag.substr(0, space), rest = tag.substr(space + 1);
    static constexpr struct {
        std::string_view word;
        Command command;
    } commands[] = { { "INSERT", Command::insert }, { "DELETE", Command::delete_ }, { "UPDATE", Command::update }, { "MERGE", Command::merge },
                     { "SELECT", Command::select }, { "MOVE", Command::move },      { "FETCH", Command::fetch },   { "COPY", Command::copy } };
    Command command = Command::other;
    for (auto row : commands)
        if (row.word == word)
            command = row.command;
    if (command == Command::other)
        return result;
    // INSERT has a number before the count: for "INSERT 0 5" the rest is "0 5", and cutting it
    // after its space leaves "5". Without a second number there is no count to read.
    if (command == Command::insert) {
        size_t second = rest.find(' ');
        if (second == std::string_view::npos)
            return result;
        rest = rest.substr(second + 1);
    }
    // Digits with an optional sign, base prefix and '_' separators; '-' only for zero.
    size_t at = 0;
    bool negative = false;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-'))
        negative = rest[at++] == '-';
    unsigned base = 10;
    if (rest.size() - at > 2 && rest[at] == '0' && (rest[at + 1] | 32) != '_') {
        char prefix = char(rest[at + 1] | 32);
        // A leading zero without a known prefix letter stays decimal: "007" keeps base 10 and
        // reads all three digits, while "0x1f" selects base 16, steps over two characters and
        // yields 31.
        base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : prefix == 'x' ? 16 : 10;
        if (base != 10)
            at += 2;
    }
    if (at == rest.size())
        return result;
    // The count is at most UINT64_MAX before each step, so multiplying by 16 or less and adding
    // one digit cannot overflow 128 bits. The comparison after the step then sees every value too
    // large for the 64-bit result.
    unsigned __int128 count = 0;
    for (size_t i = at; i < rest.size(); i++) {
        char c = rest[i];
        // A separator is skipped only between the first and the last character. At either end it
        // falls through to the digit test, gets 99, and makes the count invalid.
        if (c == '_' && i > at && i + 1 < rest.size())
            continue;
        unsigned digit = c >= '0' && c <= '9' ? unsigned(c - '0') : (c | 32) >= 'a' && (c | 32) <= 'f' ? unsigned((c | 32) - 'a' + 10) : 99;
        if (digit >= base)
            return result;
        count = count * base + digit;
        if (count > UINT64_MAX)
            return result;
    }
    if (negative && count)
        return result;
    result.command = command;
    result.count = uint64_t(count);
    return result;
}

namespace {

// Taken from the steady clock, so setting the system time does not move the idle deadline. Only
// the difference between two readings has a meaning.
uint64_t now_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The server core's loop (with its per-loop data) when the thread has no socket loop of its own,
// so a later server shares it.
us_socket_group_t* group()
{
    return kiv::sockets::ClientOwnerCallbacks<Connection>::thread_group([]() -> us_loop_t* { return uWS::Loop::get(); });
}

// Returns the slot itself by reference. Whoever stores a socket in the connection also stores the
// connection here, and the slot is set to null before the connection closes the socket, so no
// stale pointer remains in it.
Connection*& owner_of(us_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }
Connection*& owner_of(us_connecting_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }

using kiv::sockets::is_ip_literal;
using kiv::sockets::unbracketed;

bool auto_pipelining_disabled()
{
    // Read once, at the first call; later changes of the environment have no effect. Only the
    // exact texts "1" and "true" switch pipelining off.
    static const bool disabled = [] {
        const char* value = std::getenv("KIV_FEATURE_FLAG_DISABLE_SQL_AUTO_PIPELINING");
        return value && (!std::strcmp(value, "1") || !std::strcmp(value, "true"));
    }();
    return disabled;
}

// Both timers are created with the connection as their context, so they must be closed before the
// connection is gone, which its destructor does.
void fire_connection_timer(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_connection_timer(); }
void fire_lifetime_timer(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_lifetime_timer(); }

// The listener of a CancelRequest connection: the server answers it only by closing.
class CancelListener final : public Listener {
public:
    void connected() override {}
    void columns(uint64_t, uint64_t, std::span<const Field>, std::span<const ColumnIdentifier>) override {}
    void row(uint64_t, std::span<const DataCell>) override {}
    void result(uint64_t, const CommandResult&) override {}
    void finished(uint64_t) override {}
    void query_failed(uint64_t, const Error&) override {}
    void closed(const Error&) override {}
};
// Keeps no state, so one instance can serve all the connections that send_cancel_request() opens.
CancelListener cancel_listener;

// Brackets the handling of a socket or timer event, so that exit_event() runs on every return
// path. The listener pointer is copied here, so the closing call does not read the connection.
// Calls from the owner, such as run(), cancel() and close(), open no scope of their own.
struct EventScope {
    explicit EventScope(Listener* listener) : listener(listener) { listener->enter_event(); }
    ~EventScope() { listener->exit_event(); }
    Listener* listener;
};

} // namespace

Connection::Connection(Settings settings, Listener* listener)
    : settings_(std::move(settings))
    , listener_(listener)
{
}

// Owner slots are cleared before their sockets close, so that a close does not report back to an
// object being destroyed. Queued requests are not failed here and closed() is not called; an owner
// that wants those reports calls close() first.
Connection::~Connection()
{
    if (socket_) {
        owner_of(socket_) = nullptr;
        us_socket_close(socket_, 0, nullptr);
        socket_ = nullptr;
    }
    if (connecting_) {
        owner_of(connecting_) = nullptr;
        us_connecting_socket_close(connecting_);
        connecting_ = nullptr;
    }
    for (SocketTimer** timer : { &connection_timer_, &lifetime_timer_ })
        if (*timer) {
            (*timer)->close();
            *timer = nullptr;
        }
    for (DataCell& cell : row_cells_)
        cell.deinit();
    if (tls_context_)
        us_free_ssl_context(tls_context_);
    std::memset(write_buffer_.data(), 0, write_buffer_.size());
}

// Builds the context at first use and keeps it until the destructor. `failure` is written only by
// a call that tries to build one, so a caller must give it a value beforehand. A failed attempt is
// not remembered and the next call tries again.
SSL_CTX* Connection::tls_context(uint32_t* failure)
{
    if (!tls_context_) {
        uint32_t error = 0;
        tls_context_ = us_create_client_ssl_context(settings_.tls.ca, settings_.tls.cert, settings_.tls.key, settings_.tls.passphrase, {}, &error);
        if (failure)
            *failure = error;
    }
    return tls_context_;
}

// Starts the connection and returns before it is established; on_open() or on_connect_error()
// carries on from there. The TLS context is built first, so bad certificate settings are found
// before a socket exists. On false the error is the only report, since the listener is not called.
bool Connection::open(Error& error)
{
    if (settings_.ssl_mode != SSLMode::disable) {
        uint32_t failure = 0;
        if (!tls_context(&failure)) {
            error = Error::tls("ERR_BORINGSSL", us_ssl_context_failure_text(failure));
            return false;
        }
        // Makes on_open() ask for TLS before any start-up message is written.
        tls_status_ = TlsStatus::pending;
    }
    us_socket_group_t* sockets = group();
    constexpr int extension = sizeof(Connection*);
    status_ = Status::connecting;
    if (!settings_.path.empty()) {
        us_socket_t* socket = us_socket_group_connect_unix(sockets, kiv::sockets::group_kind, nullptr, settings_.path.data(), settings_.path.size(), 0, extension);
        if (socket) {
            socket_ = socket;
            owner_of(socket) = this;
        }
    } else {
        std::string host = unbracketed(settings_.host);
        int connected = 0;
        // The call has two kinds of result, told apart by `connected`: a socket, or an attempt
        // still in progress with a type of its own. At most one of socket_ and connecting_ is set,
        // and on_open() turns the second into the first.
        void* result = us_socket_group_connect(sockets, kiv::sockets::group_kind, nullptr, host.c_str(), settings_.port, 0, extension, &connected);
        if (result && connected) {
            socket_ = static_cast<us_socket_t*>(result);
            owner_of(socket_) = this;
        } else if (result) {
            connecting_ = static_cast<us_connecting_socket_t*>(result);
            owner_of(connecting_) = this;
        }
    }
    if (!socket_ && !connecting_) {
        status_ = Status::failed;
        error = Error::from_kind(ErrorKind::ConnectionFailed, "FailedToOpenSocket failed to connect to postgresql");
        return false;
    }
    // The status is `connecting`, so this arms the connection timeout. It covers the wait for the
    // socket and the TLS negotiation; start() arms it again for authentication.
    arm_connection_timer();
    update_hold();
    return true;
}

// Chooses what goes out first: the SSL request when open() prepared TLS, otherwise the start-up
// message. The no-delay option keeps small messages from waiting for more data.
void Connection::on_open(us_socket_t* socket)
{
    EventScope scope(listener_);
    socket_ = socket;
    connecting_ = nullptr;
    us_socket_nodelay(socket, 1);
    if (tls_status_ == TlsStatus::pending || tls_status_ == TlsStatus::message_sent)
        send_ssl_request();
    else
        start();
}

// Writes straight to the socket, not through write_buffer_, and keeps its position in
// ssl_request_sent_. If 3 bytes were taken, on_writable() calls this again and it continues at
// offset 3.
void Connection::send_ssl_request()
{
    tls_status_ = TlsStatus::message_sent;
    while (socket_ && ssl_request_sent_ < sizeof ssl_request) {
        int written = us_socket_write(socket_, ssl_request + ssl_request_sent_, int(sizeof ssl_request - ssl_request_sent_));
        if (written <= 0)
            return; // the rest when the socket is writable
        ssl_request_sent_ = uint8_t(ssl_request_sent_ + written);
    }
}

void Connection::upgrade_to_tls()
{
    SSL_CTX* context = tls_context();
    us_socket_t* moved = socket_ && context
        ? us_socket_upgrade_to_tls(socket_, group(), kiv::sockets::group_kind, context, nullptr, sizeof(Connection*), sizeof(Connection*))
        : nullptr;
    if (!moved) {
        socket_ = nullptr;
        fail_kind(ErrorKind::TLSUpgradeFailed, "Failed to upgrade to TLS");
        return;
    }
    // The upgrade may return another socket object, so both the field and the owner slot are set
    // again before the handshake can raise events.
    socket_ = moved;
    owner_of(moved) = this;
    // The configured server name wins over the host. Server name indication carries host names
    // only, so it is left out for IP literals, and for Unix paths, which have no host to name.
    std::string name = settings_.tls.server_name.empty() ? unbracketed(settings_.host) : settings_.tls.server_name;
    if (settings_.path.empty() && !name.empty() && !is_ip_literal(name))
        us_socket_tls_set_server_name(moved, name.c_str());
    us_socket_tls_trigger_handshake(moved);
}

void Connection::on_handshake(bool success, int error_no, const char* code)
{
    EventScope scope(listener_);
    if (status_ == Status::failed)
        return;
    if (!success) {
        fail(Error::tls(code ? code : "", std::string("TLS handshake failed") + (code ? std::string(": ") + code : std::string())));
        return;
    }
    // The certificate result in `error_no` matters only with reject_unauthorized and one of the
    // two verify modes; in the other modes a completed handshake is enough to go on. verify_full
    // also matches the host name below.
    bool verify = settings_.tls.reject_unauthorized && (settings_.ssl_mode == SSLMode::verify_ca || settings_.ssl_mode == SSLMode::verify_full);
    if (verify && error_no) {
        const char* text = code ? code : "UNABLE_TO_VERIFY_LEAF_SIGNATURE";
        fail(Error::tls(text, std::string("TLS certificate verification failed: ") + text));
        return;
    }
    if (verify && settings_.ssl_mode == SSLMode::verify_full) {
        std::string name = settings_.tls.server_name.empty() ? unbracketed(settings_.host) : settings_.tls.server_name;
        // An empty name counts as a mismatch, so verify_full with neither a host nor a server name
        // fails and does not skip the check.
        if (name.empty() || !us_socket_tls_check_host(socket_, name.c_str())) {
            fail(Error::tls("ERR_TLS_CERT_ALTNAME_INVALID", "Hostname/IP does not match certificate's altnames: Host: " + name));
            return;
        }
    }
    // The password leaves only once the server's certificate was accepted.
    start();
}

// Reached from on_open() without TLS, from handle_messages() when the server declines TLS in
// prefer mode, and from on_handshake() once TLS is accepted. The status check lets the opening
// message be buffered only once, and a cancel-only connection sends its cancel request in place of
// the start-up message.
void Connection::start()
{
    if (settings_.max_lifetime_ms && !lifetime_timer_) {
        lifetime_timer_ = SocketLoop::thread_loop()->create_timer(this);
        if (lifetime_timer_)
            lifetime_timer_->set(fire_lifetime_timer, settings_.max_lifetime_ms, 0);
    }
    if (status_ == Status::connecting) {
        status_ = Status::sent_startup_message;
        if (settings_.cancel_only)
            write_cancel_request(write_buffer_, settings_.cancel_process_id, settings_.cancel_secret);
        else
            write_startup(write_buffer_, settings_.user, settings_.database, settings_.options);
    }
    arm_connection_timer();
    write_out();
}

// Sends the bytes of write_buffer_ from write_offset_ on. If they do not all go out, backpressure_
// is set and further calls return at once until on_writable() clears it; messages added meanwhile
// line up behind the unsent ones, so their order holds.
void Connection::write_out()
{
    if (!socket_ || us_socket_is_closed(socket_) || backpressure_)
        return;
    if (write_offset_ < write_buffer_.size())
        socket_writes_++;
    if (!kiv::sockets::write_pending(socket_, write_buffer_, write_offset_)) {
        backpressure_ = true;
        return;
    }
    // Messages may hold a password: the buffer is cleared, keeping its capacity for the next burst.
    if (status_ != Status::connected)
        std::memset(write_buffer_.data(), 0, write_buffer_.size());
    write_buffer_.clear();
    write_offset_ = 0;
}

// Asks the listener for a later flush_turn() and does not write now, so that several queries
// started before that call share one write. turn_flush_ keeps this to one request at a time;
// flush_turn() or fail() clears it.
void Connection::want_flush()
{
    if (turn_flush_ || write_offset_ >= write_buffer_.size())
        return;
    turn_flush_ = true;
    listener_->want_turn_flush(true);
}

void Connection::flush_turn()
{
    turn_flush_ = false;
    write_out();
    update_hold();
}

// While the SSL request is unanswered, only the rest of that request may be written. Otherwise the
// buffer is drained first, and only then does advance() run, because it starts no query under
// backpressure; the second write_out() sends what it added.
void Connection::on_writable()
{
    EventScope scope(listener_);
    backpressure_ = false;
    if (tls_status_ == TlsStatus::message_sent) {
        if (ssl_request_sent_ < sizeof ssl_request)
            send_ssl_request();
        return;
    }
    write_out();
    if (ready_ && !backpressure_) {
        advance();
        write_out();
    }
}

// Handles the whole messages in a chunk and keeps a cut one until more arrives. If 7 bytes of a
// 12-byte message came, those 7 stay in read_buffer_, the next chunk is appended, and the message
// is parsed again from its first byte.
void Connection::on_data(const uint8_t* bytes, size_t length)
{
    EventScope scope(listener_);
    last_activity_ms_ = now_ms();
    in_data_ = true;
    const char* chunk = reinterpret_cast<const char*>(bytes);
    if (read_buffer_.empty()) {
        // Complete messages straight from the socket's buffer; only a cut tail is copied.
        size_t consumed = 0;
        handle_messages(chunk, length, consumed);
        if (status_ != Status::failed && consumed < length)
            read_buffer_.assign(chunk + consumed, length - consumed);
    } else {
        read_buffer_.append(chunk, length);
        size_t consumed = 0;
        handle_messages(read_buffer_.data(), read_buffer_.size(), consumed);
        if (status_ == Status::failed)
            read_buffer_.clear();
        else
            read_buffer_.erase(0, consumed);
    }
    in_data_ = false;
    if (status_ != Status::failed) {
        // Queries that advance() wrote while the messages were handled leave in one write here.
        // After a failure the socket and the queue are gone, so this is skipped.
        write_out();
        update_hold();
    }
}

// Handles messages until the data ends, a message is incomplete or the connection fails, and sets
// `consumed` to the bytes used. A message is a type byte and a four-byte length that counts itself
// but not the type: a length of 9 means a 5-byte body and a step of 10.
void Connection::handle_messages(const char* data, size_t size, size_t& consumed)
{
    size_t at = 0;
    while (at < size && status_ != Status::failed) {
        // The answer to the SSL request is a single byte without a length, so it must be taken
        // before the normal framing. After 'N' in prefer mode tls_status_ has changed, and the
        // loop goes on with ordinary messages.
        if (tls_status_ == TlsStatus::message_sent) {
            char answer = data[at++];
            if (answer == 'S') {
                tls_status_ = TlsStatus::ssl_ok;
                consumed = size; // nothing else may come before the handshake
                upgrade_to_tls();
                return;
            }
            if (answer == 'N') {
                tls_status_ = TlsStatus::ssl_not_available;
                if (settings_.ssl_mode != SSLMode::prefer) {
                    fail_kind(ErrorKind::TLSNotAvailable, "Server does not support SSL");
                    break;
                }
                start();
                continue;
            }
            fail_kind(ErrorKind::UnexpectedMessage, "Failed to read data");
            break;
        }
        if (size - at < 5)
            break;
        char type = data[at];
        uint32_t length = read_be32(data + at + 1);
        if (length < 4) {
            fail_kind(ErrorKind::InvalidMessageLength, "Failed to read data");
            break;
        }
        // At least 5 bytes are known to remain, so the subtraction cannot wrap, and a huge length
        // just looks like an incomplete message.
        if (size - at - 1 < length)
            break;
        std::string_view body(data + at + 5, length - 4);
        at += 1 + size_t(length);
        // The kind reported when a handler returns false without choosing a more exact one.
        ErrorKind failure = ErrorKind::InvalidMessage;
        if (!dispatch(type, body, failure)) {
            fail_kind(failure, "Failed to read data");
            break;
        }
    }
    consumed = at;
}

// Returns false for a message that cannot be accepted, and the caller then fails the connection
// with `failure`. A handler that has already failed the connection with its own message returns
// true, so that the general text is not used for it.
bool Connection::dispatch(char type, std::string_view body, ErrorKind& failure)
{
    Reader reader(body);
    switch (type) {
    case 'R':
        return on_authentication(body, failure);
    case 'S': {
        std::string_view name, value;
        if (!reader.cstring(name) || !reader.cstring(value))
            return false;
        // The server sends a parameter again when its value changes, so a known name is updated in
        // place and the list holds each name once.
        for (auto& parameter : server_parameters_)
            if (parameter.first == name) {
                parameter.second = value;
                return true;
            }
        server_parameters_.emplace_back(std::string(name), std::string(value));
        return true;
    }
    // Process id and secret are kept for send_cancel_request(), which uses them to name this
    // session from another connection.
    case 'K': {
        int32_t process_id, secret;
        if (body.size() != 8 || !reader.int32(process_id) || !reader.int32(secret)) {
            failure = ErrorKind::InvalidBackendKeyData;
            return false;
        }
        backend_process_id_ = uint32_t(process_id);
        backend_secret_ = uint32_t(secret);
        return true;
    }
    case 'Z':
        return on_ready_for_query();
    case 'E':
        return on_error_response(body, failure);
    case 'N': {
        ServerFields fields;
        fields.parse(body);
        listener_->notice(fields);
        return true;
    }
    case 'A': {
        int32_t process_id;
        std::string_view channel, payload;
        if (!reader.int32(process_id) || !reader.cstring(channel) || !reader.cstring(payload))
            return false;
        listener_->notification(process_id, channel, payload);
        return true;
    }
    case 'C': {
        std::string_view tag;
        if (!reader.cstring(tag))
            return false;
        if (!head_needed(false, failure))
            return false;
        return on_command_complete(tag);
    }
    // An empty query and a completed Close carry no tag, so a fixed text stands in for one.
    // Neither text has a space, so parse_command_tag() reports no command or count for them.
    case 'I':
    case '3':
        if (!body.empty())
            return false;
        if (!head_needed(false, failure))
            return false;
        return on_command_complete(type == 'I' ? "" : "CLOSECOMPLETE");
    case '1': {
        if (!body.empty())
            return false;
        Request* request = head_needed(false, failure);
        if (!request)
            return false;
        Statement* statement = request->statement.get();
        // Only a statement without parameter types is ready after Parse. One with parameters waits
        // for the parameter description ('t'), because its Bind is written with the types the
        // server names there.
        if (statement && statement->state == Statement::State::parsing && statement->signature.types.empty()) {
            statement->state = Statement::State::prepared;
            prepare_pending_ = false;
        }
        return true;
    }
    case '2':
    case 'n': {
        if (!body.empty())
            return false;
        Request* request = head_needed(false, failure);
        if (!request)
            return false;
        // Only `written` moves on to `running`. A request still pending, whose statement alone was
        // described, keeps its status so that advance() can bind it later.
        if (request->status == RequestStatus::written)
            request->status = RequestStatus::running;
        return true;
    }
    case 't': {
        Request* request = head_needed(true, failure);
        if (!request)
            return false;
        int16_t count;
        // The count becomes a vector size just below, so a negative one has to be refused first.
        if (!reader.int16(count) || count < 0)
            return false;
        std::vector<uint32_t> parameters(static_cast<size_t>(count));
        for (auto& parameter : parameters) {
            int32_t type_oid;
            if (!reader.int32(type_oid))
                return false;
            parameter = uint32_t(type_oid);
        }
        Statement& statement = *request->statement;
        // From now on write_bind_sequence() uses these types in place of the ones in the
        // signature, unless the list is empty.
        statement.parameters = std::move(parameters);
        if (statement.state == Statement::State::parsing) {
            statement.state = Statement::State::prepared;
            prepare_pending_ = false;
        }
        return true;
    }
    case 'T':
        return on_row_description(body, failure);
    case 'D':
        return on_data_row(body, failure);
    case 'G':
        // Nothing here can supply COPY FROM STDIN data: refusing it lets the server end the
        // statement with an error instead of waiting for ever.
        write_copy_fail(write_buffer_, "COPY FROM STDIN is not supported by this client");
        write_out();
        return true;
    default:
        // CopyData, the other copy responses, PortalSuspended, NegotiateProtocolVersion, ...:
        // consumed whole.
        return true;
    }
}

// Response messages name no request, so the head of the queue is taken as the one being answered.
// A null result comes with the matching `failure`, which callers pass on by returning false.
Connection::Request* Connection::head_needed(bool statement, ErrorKind& failure)
{
    Request* request = head();
    if (!request)
        failure = ErrorKind::ExpectedRequest;
    else if (statement && !request->statement)
        failure = ErrorKind::ExpectedStatement;
    else
        return request;
    return nullptr;
}

// Answers one authentication step and records it in auth_. A SCRAM exchange goes from sasl_started
// through sasl_continued to sasl_verified before Ok is taken. The replies are written at once,
// since the server sends nothing more until it has them.
bool Connection::on_authentication(std::string_view body, ErrorKind& failure)
{
    Reader reader(body);
    int32_t code;
    if (!reader.int32(code)) {
        failure = ErrorKind::InvalidMessageLength;
        return false;
    }
    bool sasl_in_progress = auth_ == AuthState::sasl_started || auth_ == AuthState::sasl_continued;
    switch (code) {
    case 0: // Ok
        // Once SASL has begun, Ok is accepted only after the server's final signature was
        // verified.
        if (sasl_in_progress) {
            failure = ErrorKind::UnexpectedMessage;
            return false;
        }
        auth_ = AuthState::ok;
        return true;
    case 3: // clear text
        write_password(write_buffer_, settings_.password);
        write_out();
        return true;
    case 5: { // MD5
        std::string_view salt;
        if (!reader.bytes(4, salt)) {
            failure = ErrorKind::InvalidMessageLength;
            return false;
        }
        std::string response = md5_password_response(settings_.user, settings_.password, reinterpret_cast<const uint8_t*>(salt.data()));
        write_password(write_buffer_, response);
        write_out();
        auth_ = AuthState::md5_sent;
        return true;
    }
    case 10: { // SASL
        // A repeated SASL request inside a running exchange keeps the nonce, because
        // client_first() reuses the one it holds. A new exchange starts from a cleared state.
        if (!sasl_in_progress)
            scram_.reset();
        std::string first;
        if (!scram_.client_first(first)) {
            fail_kind(ErrorKind::PBKDFD2, "The system's entropy source failed");
            return true;
        }
        write_sasl_initial(write_buffer_, "SCRAM-SHA-256", first);
        write_out();
        auth_ = AuthState::sasl_started;
        return true;
    }
    case 11: { // SASL continue
        // client_final() may run once per exchange: a second run would replace the signature that
        // the server's final message is checked against.
        if (!sasl_in_progress || scram_.final_sent()) {
            failure = ErrorKind::UnexpectedMessage;
            return false;
        }
        std::string final_message;
        if (!scram_.client_final(settings_.password, reader.rest(), final_message, failure))
            return false;
        auth_ = AuthState::sasl_continued;
        write_sasl_response(write_buffer_, final_message);
        write_out();
        return true;
    }
    case 12: // SASL final
        if (!sasl_in_progress || !scram_.final_sent()) {
            failure = ErrorKind::UnexpectedMessage;
            return false;
        }
        if (!scram_.verify_server_final(reader.rest())) {
            fail_kind(ErrorKind::SASL_SIGNATURE_MISMATCH, "The server did not return the correct signature");
            return true;
        }
        auth_ = AuthState::sasl_verified;
        return true;
    case 2: case 7: case 8: case 9: {
        static constexpr std::string_view names[] = { "", "", "KerberosV5", "", "", "", "", "GSS", "GSSContinue", "SSPI" };
        fail_kind(ErrorKind::UNSUPPORTED_AUTHENTICATION_METHOD, std::string("Unsupported authentication method: ") + std::string(names[code]));
        return true;
    }
    default:
        fail_kind(ErrorKind::UNKNOWN_AUTHENTICATION_METHOD, "Unknown authentication method");
        return true;
    }
}

// Runs in full at the first ReadyForQuery and returns at once at later ones. Arming the timer
// after the status change swaps the connection timeout for the idle timeout, and the listener is
// told last, when the state is complete.
void Connection::set_connected()
{
    if (status_ == Status::connected)
        return;
    status_ = Status::connected;
    last_activity_ms_ = now_ms();
    arm_connection_timer();
    listener_->connected();
}

// ReadyForQuery closes one round trip. A head that had a result is finished here; one that failed
// was already reported and is just removed by advance(). A head still pending had only its
// statement prepared, and advance() can now write its Bind.
bool Connection::on_ready_for_query()
{
    set_connected();
    ready_ = true;
    prepare_pending_ = false;
    if (Request* request = head(); request && request->status == RequestStatus::partial_response) {
        settle_in_flight(*request);
        request->status = RequestStatus::success;
        listener_->finished(request->query.id);
    }
    advance();
    return true;
}

// The caller has checked that a head exists. A simple query may hold several statements, each with
// its own tag, so result() can be called more than once and the request stays partial until
// ReadyForQuery. Clearing columns_announced makes the next set of rows announce its columns again.
bool Connection::on_command_complete(std::string_view tag)
{
    Request& request = *head();
    request.status = RequestStatus::partial_response;
    request.columns_announced = false;
    listener_->result(request.query.id, parse_command_tag(tag));
    return true;
}

bool Connection::on_error_response(std::string_view body, ErrorKind&)
{
    ServerFields fields;
    fields.parse(body);
    Error error = Error::from_server_fields(std::move(fields));
    Request* request = head();
    // Before start-up ends, and for a server error no query waits for (the server ending the
    // session), the connection fails with the server's error.
    if (status_ != Status::connected || !request) {
        fail(error);
        return true;
    }
    // The statement may be shared by other queued requests, so the error is stored in it and
    // advance_once() rejects them with it. Leaving the cache lets a later run() of the same query
    // prepare afresh. The pointer comparison protects a different record under that hash, since
    // the statement of a simple query is never cached.
    if (Statement* statement = request->statement.get(); statement && statement->state == Statement::State::parsing) {
        statement->state = Statement::State::failed;
        statement->error = error;
        prepare_pending_ = false;
        auto cached = statements_.find(statement->hash);
        if (cached != statements_.end() && cached->second.get() == statement)
            statements_.erase(cached);
    }
    // The request stays at the head, marked as failed, until advance() removes it at the next
    // ReadyForQuery.
    reject(*request, error);
    return true;
}

// Reads all columns into local vectors and installs them in the statement only at the end, so a
// malformed message does not leave a half-replaced description. The three vectors stay parallel:
// index i is the same column in each.
bool Connection::on_row_description(std::string_view body, ErrorKind& failure)
{
    Request* request = head_needed(true, failure);
    if (!request)
        return false;
    Reader reader(body);
    int16_t count;
    if (!reader.int16(count) || count < 0)
        return false;
    std::vector<Field> fields(static_cast<size_t>(count));
    std::vector<ColumnIdentifier> names(static_cast<size_t>(count));
    std::vector<uint32_t> types(static_cast<size_t>(count));
    for (size_t i = 0; i < fields.size(); i++) {
        std::string_view name;
        int32_t table, type_oid, modifier;
        int16_t column, size, format;
        if (!reader.cstring(name) || !reader.int32(table) || !reader.int16(column) || !reader.int32(type_oid) || !reader.int16(size)
            || !reader.int32(modifier) || !reader.int16(format))
            return false;
        if (format != 0 && format != 1) {
            failure = ErrorKind::UnknownFormatCode;
            return false;
        }
        fields[i].name = name;
        fields[i].table_oid = uint32_t(table);
        fields[i].type = uint32_t(type_oid);
        fields[i].column = column;
        fields[i].binary = format == 1;
        types[i] = uint32_t(type_oid);
        if (!ColumnIdentifier::init(name, names[i])) {
            failure = ErrorKind::OutOfMemory;
            return false;
        }
    }
    mark_duplicate_columns(names.data(), names.size());
    Statement& statement = *request->statement;
    statement.fields = std::move(fields);
    statement.names = std::move(names);
    statement.field_types = std::move(types);
    request->columns_announced = false;
    return true;
}

// Decodes one row into row_cells_, which is reused from row to row, and lends it to the listener.
// Raw cells point into the received message and the other cells are released after the call, so
// row() must take what it needs before it returns.
bool Connection::on_data_row(std::string_view body, ErrorKind& failure)
{
    Request* request = head_needed(true, failure);
    if (!request)
        return false;
    const Statement& statement = *request->statement;
    Reader reader(body);
    int16_t count;
    if (!reader.int16(count))
        return false;
    // Only described columns get a cell. With 5 values and 3 described columns, 3 cells are made
    // and the other 2 values are read just to check their lengths; with fewer values the row is
    // shorter.
    size_t columns = std::min(size_t(count < 0 ? 0 : count), statement.fields.size());
    row_cells_.resize(columns);
    bool ok = true;
    size_t made = 0;
    for (size_t i = 0; i < size_t(count < 0 ? 0 : count) && ok; i++) {
        int32_t length;
        std::string_view bytes;
        // A negative length means NULL and has no bytes after it; a length of 0 is an empty value.
        if (!reader.int32(length) || (length >= 0 && !reader.bytes(size_t(length), bytes))) {
            failure = ErrorKind::InvalidMessage;
            ok = false;
            break;
        }
        if (i >= columns)
            continue;
        DataCell& cell = row_cells_[i];
        cell = DataCell::null();
        const Field& field = statement.fields[i];
        const ColumnIdentifier& name = statement.names[i];
        if (length >= 0) {
            if (request->query.mode == ResultMode::raw) {
                cell.tag = CellTag::RawBytes;
                cell.value.bytes = { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
            } else {
                // A description that came from preparing the statement precedes the Bind that
                // picks the formats, so its format flag alone does not decide; formats_requested
                // covers the executions whose Bind was given the known columns.
                ok = decode_value(field.type, field.binary || request->formats_requested, bytes, request->query.bigint, cell, failure);
            }
        }
        // Counts the cells that decoded in full, so that after a failure only those are released.
        if (ok)
            made = i + 1;
        // A column whose name is a number is addressed by that number, the others by their
        // position in the row.
        cell.index = name.kind == ColumnIdentifier::Kind::Index ? name.number : uint32_t(i);
        cell.name_kind = name.kind == ColumnIdentifier::Kind::Duplicate ? CellNameKind::Duplicate
            : name.kind == ColumnIdentifier::Kind::Index                ? CellNameKind::Index
                                                                        : CellNameKind::Named;
    }
    if (ok) {
        // Columns are announced just before the first row, so a result without rows announces
        // none.
        if (!request->columns_announced) {
            request->columns_announced = true;
            listener_->columns(request->query.id, statement.serial, statement.fields, statement.names);
        }
        listener_->row(request->query.id, std::span<const DataCell>(row_cells_.data(), columns));
    }
    for (size_t i = 0; i < made && i < row_cells_.size(); i++)
        row_cells_[i].deinit();
    return ok;
}

// Gives back the place a request took when it was written. Clearing counted_pipelined prevents a
// second call from subtracting again, and the zero checks keep the unsigned counters from
// wrapping. A statement prepared and run without parameters took no place, so nothing changes for
// it.
void Connection::settle_in_flight(Request& request)
{
    if (request.counted_pipelined) {
        request.counted_pipelined = false;
        if (pipelined_in_flight_)
            pipelined_in_flight_--;
    } else if (request.query.simple && request.status != RequestStatus::pending) {
        if (simple_in_flight_)
            simple_in_flight_--;
    }
}

// Only a request that was written can hold a place in flight. The status is set before the
// listener is told, so a call back into the connection already sees it as finished. The request
// stays queued until the next clean-up.
void Connection::reject(Request& request, const Error& error)
{
    if (request.status == RequestStatus::written || request.status == RequestStatus::running || request.status == RequestStatus::partial_response)
        settle_in_flight(request);
    request.status = RequestStatus::fail;
    listener_->query_failed(request.query.id, error);
}

// Whether another Bind may be written before the earlier ones are answered. Simple queries and an
// unanswered Parse must run alone, and unnamed statements share one slot on the server that each
// Parse overwrites. The last test stops adding once 65535 unsent bytes have gathered.
bool Connection::pipelining_allowed() const
{
    return !auto_pipelining_disabled() && simple_in_flight_ == 0 && !settings_.unnamed_statements && !prepare_pending_ && !backpressure_
        && write_buffer_.size() - write_offset_ < 65535;
}

bool Connection::write_simple(Request& request)
{
    write_query(write_buffer_, request.query.text);
    simple_in_flight_++;
    ready_ = false;
    // A simple query gets no BindComplete to move it from `written`, so it starts as running.
    request.status = RequestStatus::running;
    return true;
}

// Bind, Execute, Sync for a prepared statement; Parse first when statements are unnamed. No Flush:
// Sync sends the results and ReadyForQuery in one write, a Flush before it would cost the server a
// second write and the client a second wake-up.
bool Connection::write_bind_sequence(Request& request, ErrorKind& failure)
{
    Statement& statement = *request.statement;
    if (settings_.unnamed_statements)
        write_parse(write_buffer_, "", request.query.text, statement.signature.types.data(), statement.signature.types.size());
    const std::vector<uint32_t>& types = statement.parameters.empty() ? statement.signature.types : statement.parameters;
    if (!write_bind(write_buffer_, statement.name, request.query.params, types, statement.field_types.data(), statement.field_types.size(), failure))
        return false;
    write_execute(write_buffer_);
    write_sync(write_buffer_);
    // Without known columns the Bind could ask for no formats, and the flags in the server's own
    // row description decide how cells are read.
    request.formats_requested = !statement.fields.empty();
    ready_ = false;
    request.status = RequestStatus::written;
    request.counted_pipelined = true;
    pipelined_in_flight_++;
    return true;
}

// The first execution of a statement: prepare and run in one round trip when it has no
// parameters (or statements are unnamed); otherwise prepare only, the Bind following once the
// server described the parameters.
bool Connection::write_prepare(Request& request, ErrorKind& failure)
{
    Statement& statement = *request.statement;
    std::string_view text = request.query.text;
    bool has_parameters = !statement.signature.types.empty();
    write_parse(write_buffer_, statement.name, text, statement.signature.types.data(), statement.signature.types.size());
    write_describe(write_buffer_, 'S', statement.name);
    // A Bind can follow at once when there are no parameter types to learn from the server, or
    // when the unnamed statement must be used before another Parse replaces it. In that round trip
    // the result columns are still unknown, hence the null column types.
    if (!has_parameters || settings_.unnamed_statements) {
        if (!write_bind(write_buffer_, statement.name, request.query.params, statement.signature.types, nullptr, 0, failure))
            return false;
        write_execute(write_buffer_);
        write_sync(write_buffer_);
        request.status = RequestStatus::written;
        if (has_parameters) {
            request.counted_pipelined = true;
            pipelined_in_flight_++;
        }
    } else {
        // The request stays pending: when ReadyForQuery arrives, advance() finds the statement
        // prepared and writes the Bind.
        write_sync(write_buffer_);
    }
    ready_ = false;
    prepare_pending_ = true;
    statement.state = Statement::State::parsing;
    return true;
}

// Takes a query and writes it now if possible, otherwise leaves it queued for advance(). False
// means that it was not queued and that `error` is the whole answer; after true, the outcome comes
// through the listener.
bool Connection::run(QueryRequest query, Error& error)
{
    if (status_ == Status::failed || status_ == Status::disconnected) {
        error = Error::from_kind(ErrorKind::ConnectionClosed);
        return false;
    }
    Request request;
    request.query = std::move(query);
    bool idle = ready_ && queue_.empty();
    bool wrote = false;
    if (request.query.simple) {
        // Text in the protocol ends at a NUL byte, so the server would see only the part before
        // it.
        if (request.query.text.find('\0') != std::string::npos) {
            error = Error::from_kind(ErrorKind::InvalidQueryBinding, "The query text holds a NUL byte, which PostgreSQL cannot receive");
            return false;
        }
        // A simple query gets a statement of its own, outside the cache, so that
        // on_row_description() and on_data_row() have a place for its columns.
        request.statement = std::make_shared<Statement>();
        request.statement->state = Statement::State::parsing;
        if (idle)
            wrote = write_simple(request);
    } else {
        // The signature is built in a buffer kept across queries; a statement record is made only
        // when the cache does not have one.
        ErrorKind failure = ErrorKind::InvalidQueryBinding;
        std::string message;
        if (!make_signature(request.query.text, request.query.params, signature_scratch_, failure, message)) {
            error = Error::from_kind(failure, message);
            return false;
        }
        if (!request.query.text.empty() && request.query.text.back() == '\0')
            request.query.text.pop_back();
        uint64_t hash = Wyhash::hash(signature_scratch_.bytes);
        auto cached = settings_.unnamed_statements ? statements_.end() : statements_.find(hash);
        if (cached != statements_.end()) {
            request.statement = cached->second;
            switch (request.statement->state) {
            // A request holding a statement already known to have failed is answered at once,
            // without asking the server.
            case Statement::State::failed:
                error = request.statement->error;
                return false;
            case Statement::State::prepared:
                if (idle || pipelining_allowed()) {
                    ErrorKind bind_failure = ErrorKind::OutOfMemory;
                    if (!write_bind_sequence(request, bind_failure)) {
                        error = Error::from_kind(bind_failure, "failed to bind and execute query");
                        return false;
                    }
                    wrote = true;
                }
                break;
            default:
                break;
            }
        } else {
            auto statement = std::make_shared<Statement>();
            statement->signature = std::move(signature_scratch_);
            signature_scratch_ = Signature {};
            statement->hash = hash;
            if (!settings_.unnamed_statements) {
                // Serials start at 1: the first named statement has serial 1, and its name is
                // built with counter value 0. Unnamed statements keep the default serial and never
                // enter the cache.
                statement->serial = statement_counter_ + 1;
                statement->name = statement_name(statement->signature.bytes, statement_counter_++);
                statements_.emplace(statement->hash, statement);
            }
            request.statement = statement;
            if (idle && !(settings_.unnamed_statements && !statement->signature.types.empty())) {
                ErrorKind prepare_failure = ErrorKind::OutOfMemory;
                if (!write_prepare(request, prepare_failure)) {
                    // Without this, a later run() of the same query would find a record that
                    // nothing is preparing.
                    statements_.erase(statement->hash);
                    error = Error::from_kind(prepare_failure, statement->signature.types.empty() ? "failed to prepare and query" : "failed to write query");
                    return false;
                }
                wrote = true;
            }
        }
    }
    queue_.push_back(std::move(request));
    if (wrote) {
        last_activity_ms_ = now_ms();
        want_flush();
    } else if (!queue_.back().query.simple && ready_ && !backpressure_) {
        advance();
        want_flush();
    }
    update_hold();
    return true;
}

// Stops at the first unfinished request, so one that finished behind it stays queued until it
// reaches the front.
void Connection::remove_finished_head()
{
    while (!queue_.empty() && (queue_.front().status == RequestStatus::success || queue_.front().status == RequestStatus::fail))
        queue_.pop_front();
}

void Connection::advance()
{
    // A listener may queue a query from inside a rejection made here: the walk runs again
    // instead of nesting, so indexes into the queue stay valid.
    if (advancing_) {
        advance_again_ = true;
        return;
    }
    advancing_ = true;
    do {
        advance_again_ = false;
        advance_once();
    } while (advance_again_);
    advancing_ = false;
}

// Walks the queue from the front and writes what may start now, leaving through `done` at the
// first request that has to wait and blocks the ones behind it. Under backpressure it only removes
// finished requests.
void Connection::advance_once()
{
    if (backpressure_) {
        remove_finished_head();
        return;
    }
    size_t index = 0;
    while (index < queue_.size()) {
        Request& request = queue_[index];
        switch (request.status) {
        case RequestStatus::success:
        case RequestStatus::fail:
            // Removing the front moves the next request to index 0, so the index stays. A finished
            // request behind an unfinished one is stepped over.
            if (index == 0)
                queue_.pop_front();
            else
                index++;
            continue;
        case RequestStatus::written:
        case RequestStatus::running:
        case RequestStatus::partial_response:
            // Nothing may be written behind an unanswered Parse or simple query. Otherwise the
            // counted requests are passed in one step: from index 0 with 3 in flight the walk goes
            // on at index 3, and beyond them it moves by one.
            if (prepare_pending_ || simple_in_flight_)
                goto done;
            index = index < pipelined_in_flight_ ? pipelined_in_flight_ : index + 1;
            continue;
        case RequestStatus::pending:
            break;
        }
        // Set by cancel() while this request's statement was being prepared. The Parse has been
        // answered by now, so the request can fail without ever running.
        if (request.cancel_wanted) {
            reject(request, Error::from_kind(ErrorKind::QueryCancelled, "Query cancelled"));
            index++;
            continue;
        }
        if (request.query.simple) {
            // A simple query starts only at the head with no Bind in flight, and the walk ends
            // here either way, so later requests wait behind it.
            if (ready_ && pipelined_in_flight_ == 0 && index == 0)
                write_simple(request);
            goto done;
        }
        switch (request.statement->state) {
        case Statement::State::prepared: {
            ErrorKind failure = ErrorKind::OutOfMemory;
            if (!write_bind_sequence(request, failure)) {
                reject(request, Error::from_kind(failure));
                index++;
                continue;
            }
            // One walk can write several Binds in a row for as long as pipelining is allowed;
            // otherwise it stops after this one.
            if (!settings_.unnamed_statements && pipelining_allowed()) {
                index++;
                continue;
            }
            goto done;
        }
        case Statement::State::failed:
            reject(request, request.statement->error);
            index++;
            continue;
        case Statement::State::parsing:
            index++;
            continue;
        case Statement::State::pending: {
            // A first Parse waits until the server is ready and neither another Parse nor a Bind
            // is unanswered.
            if (!ready_ || prepare_pending_ || pipelined_in_flight_)
                goto done;
            ErrorKind failure = ErrorKind::OutOfMemory;
            if (!write_prepare(request, failure)) {
                Error error = Error::from_kind(failure);
                // The statement is marked too, so later requests that share it are rejected as the
                // walk reaches them.
                request.statement->state = Statement::State::failed;
                request.statement->error = error;
                reject(request, error);
                index++;
                continue;
            }
            goto done;
        }
        }
    }
done:
    remove_finished_head();
    // A cancel asked for while this request was further back is sent now that it has reached the
    // head. The flag is cleared first, so it is sent once.
    if (Request* running = head(); running && running->cancel_wanted && running->status != RequestStatus::pending) {
        running->cancel_wanted = false;
        send_cancel_request();
    }
}

// `dropped` means the query never started and the listener hears nothing more of it; the return
// value is the answer. `requested` means the outcome still arrives through the listener, and the
// query may complete normally if the cancel comes too late. A finished or unknown id gives
// `not_found`.
Connection::CancelResult Connection::cancel(uint64_t query)
{
    for (size_t index = 0; index < queue_.size(); index++) {
        Request& request = queue_[index];
        if (request.query.id != query)
            continue;
        switch (request.status) {
        case RequestStatus::success:
        case RequestStatus::fail:
            return CancelResult::not_found;
        case RequestStatus::pending:
            // The head's Parse may be on the wire: its answers still need the request, so it
            // fails when its turn to run comes instead.
            if (index == 0 && prepare_pending_) {
                request.cancel_wanted = true;
                return CancelResult::requested;
            }
            request.status = RequestStatus::fail;
            remove_finished_head();
            update_hold();
            return CancelResult::dropped;
        default:
            // A cancel request names the session, not a query, and stops whatever is running. For
            // a request behind the head it must wait, or it would hit the query in front.
            if (index == 0)
                send_cancel_request();
            else
                request.cancel_wanted = true;
            return CancelResult::requested;
        }
    }
    return CancelResult::not_found;
}

// PostgreSQL takes a cancel over a second connection, which names this session by process id and
// secret. That connection needs the same address but no user or password. It is kept in
// cancellers_ because its socket events need the object alive after this call returns.
void Connection::send_cancel_request()
{
    if (settings_.cancel_only || status_ != Status::connected)
        return;
    // Earlier cancels are done once the server closed them; none is inside its own call here.
    std::erase_if(cancellers_, [](const std::unique_ptr<Connection>& canceller) { return canceller->status() == Status::failed; });
    Settings settings;
    settings.host = settings_.host;
    settings.port = settings_.port;
    settings.path = settings_.path;
    settings.connection_timeout_ms = settings_.connection_timeout_ms;
    settings.cancel_only = true;
    settings.cancel_process_id = backend_process_id_;
    settings.cancel_secret = backend_secret_;
    auto canceller = std::make_unique<Connection>(std::move(settings), &cancel_listener);
    Error error;
    if (canceller->open(error))
        cancellers_.push_back(std::move(canceller));
}

void Connection::fail_kind(ErrorKind kind, std::string_view message) { fail(Error::from_kind(kind, message)); }

// Every failure ends here, and only the first counts. The status changes before anything else, so
// run() refuses new queries from inside the listener calls below. The queue is moved out first, so
// those calls cannot disturb the loop. Requests are failed before closed() is reported;
// `request_error`, when given, replaces the connection's error for them.
void Connection::fail(const Error& error, const Error* request_error)
{
    if (status_ == Status::failed)
        return;
    status_ = Status::failed;
    for (SocketTimer* timer : { connection_timer_, lifetime_timer_ })
        if (timer)
            timer->set(fire_connection_timer, 0, 0);
    close_socket();
    std::deque<Request> requests = std::move(queue_);
    queue_.clear();
    pipelined_in_flight_ = simple_in_flight_ = 0;
    for (Request& request : requests) {
        // A request already answered (an error before the session ended) is not answered twice.
        if (request.status == RequestStatus::success || request.status == RequestStatus::fail)
            continue;
        if (request.statement && request.status == RequestStatus::pending && request.statement->state != Statement::State::prepared) {
            request.statement->state = Statement::State::failed;
            request.statement->error = Error::from_kind(ErrorKind::ConnectionClosed);
        }
        listener_->query_failed(request.query.id, request_error ? *request_error : error);
    }
    // Withdraws the flush asked for by want_flush(), since nothing is left to write.
    if (turn_flush_) {
        turn_flush_ = false;
        listener_->want_turn_flush(false);
    }
    if (!closed_reported_) {
        closed_reported_ = true;
        listener_->closed(error);
    }
    update_hold();
}

// Terminate has to be written before fail(), because close_socket() discards the buffer. Under
// backpressure write_out() does nothing and the message is dropped. The waiting queries get their
// own ConnectionClosed error, apart from the one given to closed().
void Connection::close()
{
    if (status_ == Status::failed)
        return;
    if (status_ == Status::connected && socket_) {
        // Terminate tells the server the session ends on purpose.
        write_terminate(write_buffer_);
        write_out();
    }
    Error request_error = Error::from_kind(ErrorKind::ConnectionClosed);
    fail(Error::from_kind(ErrorKind::ConnectionClosed, "Connection closed"), &request_error);
}

// Drops unsent bytes as well. The owner slot and the field are cleared before the close call, so
// anything it triggers finds the connection already without a socket.
void Connection::close_socket()
{
    write_buffer_.clear();
    write_offset_ = 0;
    if (socket_) {
        us_socket_t* socket = socket_;
        owner_of(socket) = nullptr;
        socket_ = nullptr;
        us_socket_close(socket, 0, nullptr);
    } else if (connecting_) {
        us_connecting_socket_t* connecting = connecting_;
        owner_of(connecting) = nullptr;
        connecting_ = nullptr;
        us_connecting_socket_close(connecting);
    }
}

// The socket is already closed, so the pointers are dropped first to keep fail() from closing it
// again. The status tells whether start-up had finished and picks the error. After an earlier
// failure nothing more is reported.
void Connection::on_close()
{
    EventScope scope(listener_);
    socket_ = nullptr;
    connecting_ = nullptr;
    if (status_ == Status::connecting || status_ == Status::sent_startup_message)
        fail_kind(ErrorKind::ConnectionFailed, "Connection closed before the connection was established");
    else
        fail_kind(ErrorKind::ConnectionClosed, "Connection closed");
}

void Connection::on_connect_error()
{
    EventScope scope(listener_);
    socket_ = nullptr;
    connecting_ = nullptr;
    fail_kind(ErrorKind::ConnectionFailed, "Failed to connect");
}

// One timer serves two limits: the connection timeout until the session is ready, and the idle
// timeout afterwards. A limit of 0 switches it off, and the timer is created only when a limit
// first needs it.
void Connection::arm_connection_timer()
{
    uint32_t ms = status_ == Status::failed ? 0 : status_ == Status::connected ? settings_.idle_timeout_ms : settings_.connection_timeout_ms;
    if (!ms) {
        if (connection_timer_)
            connection_timer_->set(fire_connection_timer, 0, 0);
        return;
    }
    if (!connection_timer_)
        connection_timer_ = SocketLoop::thread_loop()->create_timer(this);
    if (connection_timer_)
        connection_timer_->set(fire_connection_timer, ms, 0);
}

void Connection::on_connection_timer()
{
    EventScope scope(listener_);
    if (status_ == Status::failed)
        return;
    if (status_ == Status::connected) {
        uint32_t idle = settings_.idle_timeout_ms;
        if (!idle)
            return;
        // Traffic only updates the time stamp and does not touch the timer, so the timer may fire
        // early. With a limit of 30000 and the last activity 12000 ms ago, it is set again for the
        // remaining 18000.
        uint64_t quiet = now_ms() - last_activity_ms_;
        // Traffic since the timer was armed moves the deadline.
        if (quiet < idle) {
            connection_timer_->set(fire_connection_timer, int64_t(idle - quiet), 0);
            return;
        }
        fail_kind(ErrorKind::IdleTimeout, "Idle timeout reached after " + duration_text(idle));
        return;
    }
    uint32_t limit = settings_.connection_timeout_ms;
    if (!limit)
        return;
    std::string message = "Connection timeout after " + duration_text(limit);
    if (status_ == Status::sent_startup_message)
        message += " (sent startup message, but never received response)";
    fail_kind(ErrorKind::ConnectionTimeout, message);
}

// Applies to a busy connection too: queries still queued or running fail with this same error.
void Connection::on_lifetime_timer()
{
    EventScope scope(listener_);
    if (status_ != Status::failed)
        fail_kind(ErrorKind::LifetimeTimeout, "Max lifetime timeout reached after " + duration_text(settings_.max_lifetime_ms));
}

// The event loop is held while the connection starts, has requests queued or has unsent bytes; an
// idle, connected session does not hold it. hold_loop() is called only on a change, so its true
// and false calls alternate.
void Connection::update_hold()
{
    bool want = status_ == Status::connecting || status_ == Status::sent_startup_message || !queue_.empty() || write_offset_ < write_buffer_.size();
    if (status_ == Status::failed)
        want = false;
    if (want == holding_)
        return;
    holding_ = want;
    listener_->hold_loop(want);
}

} // namespace kiv::sql::postgres
