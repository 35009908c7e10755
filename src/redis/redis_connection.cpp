// The Redis connection's state machine, queue and reply routing.
#include "redis/redis_connection.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "io/loop/socket_loop.h"
#include "io/socket/client_owner_callbacks.h"
#include "io/socket/host_text.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "proto/server/loop_data.h"

namespace kiv::redis {

Settings::~Settings()
{
    // Credentials are zeroed before their memory goes back.
    for (std::string* secret : { &password, &tls.passphrase })
        std::memset(secret->data(), 0, secret->size());
}

// Sets or clears the pipelinable bit by name, whatever the caller passed in. The listed commands
// lose it, so send() and move_waiting() write them just when nothing is in flight. The match is
// exact, so names must come in upper case.
uint8_t command_flags(uint8_t flags, std::string_view name)
{
    static constexpr std::string_view alone[] = { "EXEC", "AUTH", "INFO", "QUIT", "WATCH", "MULTI", "SELECT", "SCRIPT", "DISCARD",
                                                  "UNWATCH", "CLUSTER", "PIPELINE", "SUBSCRIBE", "PSUBSCRIBE", "UNSUBSCRIBE", "PUNSUBSCRIBE" };
    for (std::string_view word : alone)
        if (name == word)
            return uint8_t(flags & ~pipelinable);
    return uint8_t(flags | pipelinable);
}

uint32_t reconnect_delay_ms(uint32_t attempt)
{
    uint32_t exponent = attempt ? attempt - 1 : 0;
    if (exponent > 10)
        exponent = 10;
    // The delay doubles from 50 ms: attempt 1 waits 50, attempt 2 waits 100, attempt 6 waits 1600,
    // and attempt 7 would be 3200 and is cut to 2000. The capped exponent keeps the shift in range
    // for large attempt numbers.
    uint64_t delay = uint64_t(50) << exponent;
    return delay > 2000 ? 2000 : uint32_t(delay);
}

namespace {

uint64_t now_ms()
{
    // The steady clock does not jump when the system time is changed, so idle periods are measured
    // correctly.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The server core's loop (with its per-loop data) when the thread has no socket loop of its own,
// so a later server shares it.
us_socket_group_t* group()
{
    return kiv::sockets::ClientOwnerCallbacks<Connection>::thread_group([]() -> us_loop_t* { return uWS::Loop::get(); });
}

// The client context with the system's roots, shared by the thread's connections.
thread_local SSL_CTX* system_context = nullptr;

Connection*& owner_of(us_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }
Connection*& owner_of(us_connecting_socket_t* socket) { return kiv::sockets::ClientOwnerCallbacks<Connection>::owner_of(socket); }

using kiv::sockets::is_ip_literal;
using kiv::sockets::unbracketed;

// The process's NODE_TLS_REJECT_UNAUTHORIZED, read once.
bool system_rejects_unauthorized()
{
    static const bool rejects = [] {
        const char* value = std::getenv("NODE_TLS_REJECT_UNAUTHORIZED");
        // Unset counts as rejecting; just the exact values 0 and false turn verification off.
        return !value || (std::strcmp(value, "0") && std::strcmp(value, "false"));
    }();
    return rejects;
}

void fire_timeout(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_timeout_timer(); }
void fire_reconnect(SocketTimer* timer) { static_cast<Connection*>(timer->context)->on_reconnect_timer(); }

}  // namespace

// One socket or timer event of a connection, bracketed for its listener.
struct EventScope {
    // Keeps its own copy of the listener pointer, so the exit call goes to the listener that got
    // the enter call without reading the Connection again.
    explicit EventScope(Listener* listener) : listener(listener)
    {
        if (listener)
            listener->enter_event();
    }
    ~EventScope()
    {
        if (listener)
            listener->exit_event();
    }
    Listener* listener;
};

namespace {

}  // namespace

void Connection::Ring::push_back(const Entry& entry)
{
    if (m_count == m_items.size()) {
        // Doubled and made contiguous again.
        std::vector<Entry> grown(m_items.empty() ? 16 : m_items.size() * 2);
        // The capacity is 16 or a doubling of it, so masking with size - 1 wraps an index. With 16
        // slots, head 14 and 3 entries, the next entry lands in slot (14 + 3) & 15 = 1. Growing
        // copies in queue order from the head, which lets the head restart at 0.
        for (size_t i = 0; i < m_count; i++)
            grown[i] = m_items[(m_head + i) & (m_items.size() - 1)];
        m_items = std::move(grown);
        m_head = 0;
    }
    m_items[(m_head + m_count) & (m_items.size() - 1)] = entry;
    m_count++;
}

Connection::Connection(Settings settings, Listener* listener)
    : m_settings(std::move(settings))
    , m_listener(listener)
{
    m_saved_offline_queue = m_settings.enable_offline_queue;
    m_saved_auto_pipelining = m_settings.enable_auto_pipelining;
}

Connection::~Connection()
{
    // The listener is dropped first so that nothing during teardown calls it. Each socket's owner
    // slot is cleared before its close, since this object is about to go away.
    m_listener = nullptr;
    if (m_socket) {
        owner_of(m_socket) = nullptr;
        us_socket_close(m_socket, 0, nullptr);
        m_socket = nullptr;
    }
    if (m_connecting) {
        owner_of(m_connecting) = nullptr;
        us_connecting_socket_close(m_connecting);
        m_connecting = nullptr;
    }
    for (SocketTimer** timer : { &m_timeout_timer, &m_reconnect_timer })
        if (*timer) {
            (*timer)->close();
            *timer = nullptr;
        }
    // Just a context built from custom settings is owned here; the system one belongs to the
    // thread and other connections may still use it.
    if (m_owns_tls_context && m_tls_context)
        us_free_ssl_context(m_tls_context);
}

size_t Connection::buffered_amount() const
{
    // Counts bytes not yet written and reply bytes not yet parsed. Commands still in
    // m_waiting_bytes are not included.
    return (m_write_buffer.size() - m_write_offset) + m_read_buffer.size();
}

size_t Connection::memory_cost() const
{
    // The first m_in_flight entries are written and await replies; those behind them still have
    // their encoded bytes in m_waiting_bytes. The per-entry amounts are estimates.
    size_t in_flight = std::min(m_in_flight, m_entries.size());
    size_t queued = m_entries.size() - in_flight;
    return m_write_buffer.capacity() + m_read_buffer.capacity() + in_flight * 24 + queued * 40 + (m_waiting_bytes.size() - m_waiting_offset);
}

bool Connection::busy() const
{
    // These are the reasons to keep the event loop alive. A connected but idle client is not one,
    // while a subscriber is, because messages can arrive without a command.
    return !m_entries.empty() || m_write_buffer.size() > m_write_offset || !m_read_buffer.empty() || m_reconnecting
        || m_status == Status::connecting || m_subscriber;
}

SSL_CTX* Connection::tls_context()
{
    if (m_tls_context)
        return m_tls_context;
    static const std::vector<std::string> none;
    uint32_t error = 0;
    if (m_settings.tls_mode == TlsMode::system) {
        // Created on the thread's first use. After a failure the pointer stays null, so a later
        // call tries again.
        if (!system_context)
            system_context = us_create_client_ssl_context(none, none, none, {}, {}, &error);
        m_tls_context = system_context;
        return m_tls_context;
    }
    m_tls_context = us_create_client_ssl_context(m_settings.tls.ca, m_settings.tls.cert, m_settings.tls.key, m_settings.tls.passphrase, {}, &error);
    m_owns_tls_context = m_tls_context != nullptr;
    return m_tls_context;
}

bool Connection::open(std::string& error_name)
{
    m_never_opened = false;
    us_socket_group_t* sockets = group();
    SSL_CTX* context = nullptr;
    if (m_settings.tls_mode != TlsMode::none) {
        context = tls_context();
        if (!context) {
            // Without a context no socket exists and no close event will come, so the failure is
            // made final and closed() is reported from here.
            m_settings.auto_reconnect = false;
            fail(ErrorKind::ConnectionClosed, "Failed to create TLS context");
            if (m_listener)
                m_listener->closed();
            error_name = "JSError";
            return false;
        }
    }
    m_status = Status::connecting;
    constexpr int extension = sizeof(Connection*);
    if (m_settings.transport == Transport::unix_socket || m_settings.transport == Transport::tls_unix) {
        us_socket_t* socket = us_socket_group_connect_unix(sockets, kiv::sockets::group_kind, context, m_settings.path.data(), m_settings.path.size(), 0, extension);
        if (!socket) {
            m_status = Status::disconnected;
            error_name = "FailedToOpenSocket";
            update_hold();
            return false;
        }
        m_socket = socket;
        owner_of(socket) = this;
    } else {
        std::string host = unbracketed(m_settings.host);
        int connected = 0;
        void* result = us_socket_group_connect(sockets, kiv::sockets::group_kind, context, host.c_str(), m_settings.port, 0, extension, &connected);
        if (!result) {
            m_status = Status::disconnected;
            error_name = "FailedToOpenSocket";
            update_hold();
            return false;
        }
        // The connect call can return a finished socket or a pending handle, told apart by the
        // flag. The owner slot is set on whichever it is, and on_open() later replaces the pending
        // handle with the socket.
        if (connected) {
            m_socket = static_cast<us_socket_t*>(result);
            owner_of(m_socket) = this;
        } else {
            m_connecting = static_cast<us_connecting_socket_t*>(result);
            owner_of(m_connecting) = this;
        }
    }
    arm_timeout();
    update_hold();
    return true;
}

void Connection::on_open(us_socket_t* socket)
{
    EventScope scope(m_listener);
    m_socket = socket;
    m_connecting = nullptr;
    us_socket_nodelay(socket, 1);
    if (socket->ssl) {
        std::string name = m_settings.tls.server_name.empty() ? unbracketed(m_settings.host) : m_settings.tls.server_name;
        // Server name indication carries host names, not IP addresses, and a Unix socket has no
        // host to name. Over TLS the Redis handshake then waits for on_handshake().
        if (!name.empty() && !is_ip_literal(name) && m_settings.transport == Transport::tls)
            us_socket_tls_set_server_name(socket, name.c_str());
        return;
    }
    start_handshake();
}

void Connection::on_handshake(bool success, int error_no, const char* code)
{
    EventScope scope(m_listener);
    if (!success) {
        // Marks the close as final, so a TLS failure is not retried. fail() normally closes the
        // socket itself before authentication; the close_socket() after it then finds no socket
        // and does nothing.
        m_closed_by_user = true;
        std::string message = "TLS handshake failed";
        if (code) {
            message += ": ";
            message += code;
        }
        fail(ErrorKind::ConnectionClosed, message);
        close_socket();
        return;
    }
    // Custom TLS settings decide for themselves; system mode follows the environment variable.
    bool verify = m_settings.tls_mode == TlsMode::custom ? m_settings.tls.reject_unauthorized : system_rejects_unauthorized();
    if (verify) {
        // The TLS handshake can succeed although the certificate chain did not verify; error_no
        // reports that case.
        if (error_no) {
            m_closed_by_user = true;
            fail(ErrorKind::ConnectionClosed, std::string("TLS certificate verification failed: ") + (code ? code : "UNABLE_TO_VERIFY_LEAF_SIGNATURE"));
            close_socket();
            return;
        }
        std::string name = m_settings.tls.server_name.empty() ? unbracketed(m_settings.host) : m_settings.tls.server_name;
        bool unix_path = m_settings.transport == Transport::tls_unix;
        // A valid chain proves just that some authority signed the certificate, so the name is
        // compared as well. A Unix socket path has no host name to compare.
        if (!unix_path && !name.empty() && !us_socket_tls_check_host(m_socket, name.c_str())) {
            m_closed_by_user = true;
            fail(ErrorKind::ConnectionClosed, "Hostname/IP does not match certificate's altnames: Host: " + name);
            close_socket();
            return;
        }
    }
    start_handshake();
}

// Resets the state of the previous connection, then writes HELLO and an optional SELECT together.
// Neither gets a queue entry: their replies are recognised by m_authenticated and
// m_select_pending. m_entries and m_waiting_bytes are left alone, so commands queued while offline
// survive.
void Connection::start_handshake()
{
    m_write_buffer.clear();
    m_write_offset = 0;
    m_read_buffer.clear();
    m_read_needed = 0;
    m_failed = false;
    m_authenticated = false;
    m_select_pending = false;
    m_subscriber = false;
    if (!m_settings.username.empty() || !m_settings.password.empty()) {
        // A password alone authenticates as default, the name of Redis's built-in user.
        std::string_view user = m_settings.username.empty() ? std::string_view("default") : std::string_view(m_settings.username);
        Argument arguments[] = { Argument("3"), Argument("AUTH"), Argument(user), Argument(m_settings.password) };
        encode_command(m_write_buffer, "HELLO", arguments);
    } else {
        Argument arguments[] = { Argument("3") };
        encode_command(m_write_buffer, "HELLO", arguments);
    }
    // A new connection starts in database 0, so that number needs no SELECT.
    if (m_settings.database) {
        std::string number = std::to_string(m_settings.database);
        Argument arguments[] = { Argument(number) };
        encode_command(m_write_buffer, "SELECT", arguments);
        m_select_pending = true;
    }
    write_out();
}

Accepted Connection::send(std::string_view name, std::span<const Argument> arguments, uint8_t flags, uint32_t confirmations)
{
    flags = command_flags(flags, name);
    if (m_failed)
        return Accepted::failed;
    if (m_status != Status::connected && !m_settings.enable_offline_queue)
        return Accepted::offline_refused;
    bool batched = (flags & pipelinable) && m_settings.enable_auto_pipelining;
    bool nothing_waiting = m_in_flight == m_entries.size();
    Entry entry;
    entry.flags = flags;
    entry.confirmations = confirmations;
    // Writing directly needs an empty waiting part, or this command would overtake older ones.
    // With pipelining on, GET a and GET b in one turn are both encoded here and leave in one write
    // from flush_turn(). With it off, GET b waits while GET a is in flight.
    if (ready() && nothing_waiting && (m_in_flight == 0 || batched)) {
        encode_command(m_write_buffer, name, arguments);
        m_entries.push_back(entry);
        m_in_flight++;
        if (batched)
            set_turn_flush(true);
        else
            write_out();
    } else {
        size_t before = m_waiting_bytes.size();
        encode_command(m_waiting_bytes, name, arguments);
        entry.waiting = true;
        // move_waiting() uses this size to cut the command's bytes out of m_waiting_bytes, so
        // entries and bytes must stay in the same order.
        entry.size = uint32_t(m_waiting_bytes.size() - before);
        m_entries.push_back(entry);
    }
    // A new entry can make the connection busy but never idle, so there is nothing to update while
    // the loop is already held.
    if (!m_holding)
        update_hold();
    return Accepted::queued;
}

void Connection::flush_turn()
{
    set_turn_flush(false);
    write_out();
}

void Connection::set_turn_flush(bool on)
{
    // The listener hears of changes alone, so many batched commands in one turn lead to a single
    // request.
    if (m_turn_flush == on)
        return;
    m_turn_flush = on;
    if (m_listener)
        m_listener->want_turn_flush(on);
}

void Connection::move_waiting()
{
    if (!ready())
        return;
    while (m_in_flight < m_entries.size()) {
        Entry& entry = m_entries.at(m_in_flight);
        // A command that is not pipelinable must find nothing in flight, though others may follow
        // it. For GET, MULTI, GET the first GET goes alone; once its reply is in, MULTI and the
        // second GET leave together.
        if (!(entry.flags & pipelinable) && m_in_flight > 0)
            break;
        m_write_buffer.append(m_waiting_bytes, m_waiting_offset, entry.size);
        m_waiting_offset += entry.size;
        entry.waiting = false;
        m_in_flight++;
    }
    // The copied prefix is not erased each time; the buffer and its offset are reset together once
    // all of it has been moved.
    if (m_waiting_offset == m_waiting_bytes.size()) {
        m_waiting_bytes.clear();
        m_waiting_offset = 0;
    }
}

void Connection::write_out()
{
    if (!m_socket || us_socket_is_closed(m_socket))
        return;
    // What could not be sent stays in the buffer, and on_writable() calls here again when the
    // socket has room.
    if (!kiv::sockets::write_pending(m_socket, m_write_buffer, m_write_offset))
        return;
    // The buffer keeps its capacity for the next burst.
    m_write_buffer.clear();
    m_write_offset = 0;
}

void Connection::on_data(const uint8_t* bytes, size_t length)
{
    EventScope scope(m_listener);
    m_last_activity_ms = m_settings.idle_timeout_ms ? now_ms() : 0;
    // Handling a reply can close the socket, and after_close() must then leave m_read_buffer alone
    // because the loop below is still reading from it. The buffer is cleared once the flag is
    // down.
    m_in_data = true;
    if (m_read_buffer.empty()) {
        size_t position = 0;
        while (position < length) {
            ReadResult result = read_reply(bytes + position, length - position, m_nodes);
            if (result.status == ReadStatus::incomplete) {
                // Replies that arrive whole are parsed in place; just the unfinished tail is
                // copied.
                m_read_buffer.assign(reinterpret_cast<const char*>(bytes + position), length - position);
                m_read_needed = result.needed;
                break;
            }
            if (result.status == ReadStatus::failed) {
                fail(result.error, "Failed to read data (stack path)");
                break;
            }
            position += result.consumed;
            // The next read_reply() reuses m_nodes, so a Reply may be used during this call and
            // not kept.
            handle_reply(Reply { m_nodes.data(), uint32_t(m_nodes.size()) });
            if (m_failed || !m_socket)
                break;
        }
    } else {
        m_read_buffer.append(reinterpret_cast<const char*>(bytes), length);
        // A reply whose size is known is read once all of it is here, not at every chunk.
        if (!m_read_needed || m_read_buffer.size() >= m_read_needed) {
            size_t position = 0;
            m_read_needed = 0;
            while (position < m_read_buffer.size()) {
                auto* start = reinterpret_cast<const uint8_t*>(m_read_buffer.data()) + position;
                ReadResult result = read_reply(start, m_read_buffer.size() - position, m_nodes);
                if (result.status == ReadStatus::incomplete) {
                    // The size counts from the start of the unfinished reply, which the erase
                    // below moves to the front of the buffer. If 200 of 300 bytes are consumed and
                    // 500 are needed, 100 stay and parsing resumes at 500. 0 means the size is
                    // unknown, so the next chunk is tried at once.
                    m_read_needed = result.needed ? result.needed : 0;
                    break;
                }
                if (result.status == ReadStatus::failed) {
                    fail(result.error, "Failed to read data (buffer path)");
                    break;
                }
                position += result.consumed;
                handle_reply(Reply { m_nodes.data(), uint32_t(m_nodes.size()) });
                if (m_failed || !m_socket)
                    break;
            }
            if (!m_socket || m_failed) {
                m_read_buffer.clear();
                m_read_needed = 0;
            } else {
                m_read_buffer.erase(0, position);
            }
        }
    }
    m_in_data = false;
    if (!m_socket) {
        m_read_buffer.clear();
        m_read_needed = 0;
    }
    // Settled replies may have made room for waiting commands. Doing this after the loop gives one
    // write for the whole chunk.
    if (m_socket && !m_failed) {
        move_waiting();
        write_out();
    }
    update_hold();
}

void Connection::on_writable() { write_out(); }

// The order of the checks matters: the first reply belongs to HELLO and the next to SELECT when
// one was sent. Pushes are sorted out before the queue because they arrive unasked and must not
// use up a command's entry.
void Connection::handle_reply(const Reply& reply)
{
    if (!m_authenticated) {
        handle_handshake_reply(reply);
        return;
    }
    if (m_select_pending) {
        handle_select_reply(reply);
        return;
    }
    if (reply.root().type == NodeType::Push) {
        handle_push(reply);
        return;
    }
    if (!m_in_flight)
        return;
    // Redis answers in the order of the commands, so the front entry owns this reply. It is copied
    // and removed before settle(), so the listener sees a queue without it and may send again.
    Entry entry = m_entries.front();
    m_entries.pop_front();
    m_in_flight--;
    if (m_listener)
        m_listener->settle(reply, entry.flags);
}

void Connection::handle_handshake_reply(const Reply& reply)
{
    const Node& root = reply.root();
    switch (root.type) {
    case NodeType::Error:
    case NodeType::BlobError:
        fail(ErrorKind::AuthenticationFailed, root.text());
        return;
    case NodeType::Map:
        // Nodes lie flat, each key followed by its value, and next() steps over a whole subtree.
        // For a map of server and proto with plain values, the keys are nodes 1 and 3 and the
        // values 2 and 4. A map without proto is accepted.
        for (uint32_t i = 1; i < reply.size && i < root.end; i = reply.next(reply.next(i))) {
            const Node& key = reply.nodes[i];
            const Node& value = reply.nodes[reply.next(i)];
            if ((key.type == NodeType::SimpleString || key.type == NodeType::BulkString) && key.text() == "proto" && value.type == NodeType::Integer && value.integer != 3) {
                fail(ErrorKind::UnsupportedProtocol, "Server does not support RESP3");
                return;
            }
        }
        break;
    case NodeType::SimpleString:
        if (root.text() != "OK") {
            fail(ErrorKind::AuthenticationFailed, "Authentication failed (unexpected response)");
            return;
        }
        break;
    default:
        fail(ErrorKind::AuthenticationFailed, "Authentication failed with unexpected response");
        return;
    }
    m_status = Status::connected;
    m_authenticated = true;
    m_reconnecting = false;
    // A completed handshake ends the series of failures, so the next loss starts again with the 50
    // ms delay.
    m_retry_attempts = 0;
    m_last_activity_ms = now_ms();
    // The status is now connected, so this replaces the connection timeout with the idle timeout,
    // measured from the activity time just set.
    arm_timeout();
    if (m_listener)
        m_listener->connected(reply);
    // With a SELECT outstanding the waiting commands stay back until handle_select_reply() has
    // seen its OK.
    if (!m_select_pending) {
        move_waiting();
        write_out();
    }
}

void Connection::handle_select_reply(const Reply& reply)
{
    const Node& root = reply.root();
    if (root.type == NodeType::SimpleString) {
        // m_select_pending is still true in the failing branches, which makes fail() close the
        // connection instead of leaving it on the wrong database.
        if (root.text() != "OK") {
            fail(ErrorKind::InvalidResponse, "SELECT command failed with non-OK response");
            return;
        }
        m_select_pending = false;
        move_waiting();
        write_out();
        return;
    }
    if (root.type == NodeType::Error) {
        fail(ErrorKind::InvalidCommand, root.text());
        return;
    }
    fail(ErrorKind::InvalidResponse, "Received non-SELECT response while in the SELECT state.");
}

bool Connection::handle_push(const Reply& reply)
{
    const Node& root = reply.root();
    uint32_t kind_index = 1;
    std::string_view kind = reply.nodes[kind_index].text();
    uint32_t second = reply.next(kind_index);
    // root.end stands for an absent element, so a short push is not read past its last node.
    uint32_t third = second < root.end ? reply.next(second) : root.end;
    uint32_t fourth = third < root.end ? reply.next(third) : root.end;
    if (kind == "message" || kind == "smessage") {
        if (root.count >= 3 && m_listener)
            m_listener->message(reply, second, third, 0);
        return true;
    }
    if (kind == "pmessage") {
        // A pmessage holds pattern, channel and payload, while a message has no pattern. The
        // listener gets channel, payload, pattern; 0 can mean no pattern because node 0 is the
        // root.
        if (root.count >= 4 && m_listener)
            m_listener->message(reply, third, fourth, second);
        return true;
    }
    bool added = kind == "subscribe" || kind == "psubscribe" || kind == "ssubscribe";
    bool removed = kind == "unsubscribe" || kind == "punsubscribe" || kind == "sunsubscribe";
    if (!added && !removed)
        return true;  // server-assisted caching and other pushes are not ours
    int64_t count = 0;
    if (third < root.end && reply.nodes[third].type == NodeType::Integer)
        count = reply.nodes[third].integer;
    m_subscriber = count > 0;
    // A subscription command is answered by pushes. With confirmations at 3, the first push calls
    // confirm() and leaves 2, the second leaves 1, and the third removes the entry. The confirmed
    // mark keeps the command from being rejected later if the connection ends in between.
    if (m_in_flight && (m_entries.front().flags & subscription)) {
        Entry& entry = m_entries.front();
        if (!entry.confirmed) {
            entry.confirmed = true;
            if (m_listener)
                m_listener->confirm(removed, count);
        }
        if (entry.confirmations <= 1) {
            m_entries.pop_front();
            m_in_flight--;
        } else {
            entry.confirmations--;
        }
    }
    return true;
}

void Connection::fail(ErrorKind kind, std::string_view message)
{
    if (m_failed)
        return;
    // The first failure wins until start_handshake() clears the flag. It is set before the
    // listener is called, so a send() from inside reject() is refused.
    m_failed = true;
    size_t count = m_entries.size();
    // A confirmed subscription at the front was already reported to the listener: of 4 entries
    // just 3 are rejected.
    if (count && m_entries.front().confirmed)
        count--;
    m_entries.clear();
    m_in_flight = 0;
    m_waiting_bytes.clear();
    m_waiting_offset = 0;
    if (m_listener && count)
        m_listener->reject(count, kind, message);
    // An unfinished handshake or an idle timeout also closes the socket, and for good, since
    // m_closed_by_user rules out a retry. The after_close() this leads to calls fail() again,
    // which returns at once.
    if (!m_authenticated || m_select_pending || kind == ErrorKind::IdleTimeout) {
        m_closed_by_user = true;
        close_socket();
    }
}

void Connection::close()
{
    if (m_status == Status::disconnected && !m_reconnecting)
        return;
    m_closed_by_user = true;
    set_turn_flush(false);
    if (m_reconnecting && !m_socket && !m_connecting) {
        // Between attempts: no socket will report a close, so the final close happens now.
        if (m_reconnect_timer)
            m_reconnect_timer->set(fire_reconnect, 0, 0);
        m_reconnecting = false;
        after_close();
        return;
    }
    close_socket();
}

void Connection::close_socket()
{
    if (m_socket) {
        us_socket_t* socket = m_socket;
        // The owner slot and m_socket are cleared before the close, and after_close() is called
        // directly. A second close_socket() therefore finds nothing to do.
        owner_of(socket) = nullptr;
        m_socket = nullptr;
        us_socket_close(socket, 0, nullptr);
        after_close();
    } else if (m_connecting) {
        us_connecting_socket_t* connecting = m_connecting;
        owner_of(connecting) = nullptr;
        m_connecting = nullptr;
        us_connecting_socket_close(connecting);
        after_close();
    }
}

void Connection::on_close()
{
    EventScope scope(m_listener);
    m_socket = nullptr;
    m_connecting = nullptr;
    after_close();
}

void Connection::on_connect_error()
{
    EventScope scope(m_listener);
    m_socket = nullptr;
    m_connecting = nullptr;
    after_close();
}

// The common end of a socket, whether closed here, by the peer or by a failed connect. It either
// schedules a retry, keeping the waiting commands, or ends the connection, rejecting what is
// queued before closed() is reported.
void Connection::after_close()
{
    set_turn_flush(false);
    m_write_buffer.clear();
    m_write_offset = 0;
    if (!m_in_data) {
        m_read_buffer.clear();
        m_read_needed = 0;
    }
    m_subscriber = false;
    bool final_close = m_closed_by_user || !m_settings.auto_reconnect;
    if (!final_close) {
        m_retry_attempts++;
        // With max_retries at 3, failures 1 to 3 wait 50, 100 and 200 ms and the fourth ends it.
        // With 0 the first loss is final.
        if (m_retry_attempts && m_retry_attempts > m_settings.max_retries) {
            m_status = Status::disconnected;
            m_reconnecting = false;
            fail(ErrorKind::ConnectionClosed, "Max reconnection attempts reached");
            if (m_listener)
                m_listener->closed();
            update_hold();
            return;
        }
        // Written commands whose replies did not come cannot be matched on a new connection: they
        // fail, and the caller decides whether to run them again. Waiting ones go out after the
        // new handshake.
        size_t lost = m_in_flight;
        size_t rejected = lost && m_entries.front().confirmed ? lost - 1 : lost;
        for (size_t i = 0; i < lost; i++)
            m_entries.pop_front();
        m_in_flight = 0;
        // The listener is called directly because fail() would also drop the waiting commands and
        // refuse new ones until the next handshake.
        if (rejected && m_listener)
            m_listener->reject(rejected, ErrorKind::ConnectionClosed, "Connection lost before the reply arrived (the command may or may not have run)");
        m_reconnecting = true;
        m_authenticated = false;
        m_select_pending = false;
        m_status = Status::disconnected;
        if (!m_reconnect_timer)
            m_reconnect_timer = SocketLoop::thread_loop()->create_timer(this);
        if (m_reconnect_timer)
            m_reconnect_timer->set(fire_reconnect, reconnect_delay_ms(m_retry_attempts), 0);
        // No attempt runs during the wait, so the timeout is stopped; open() arms it again.
        if (m_timeout_timer)
            m_timeout_timer->set(fire_timeout, 0, 0);
        update_hold();
        return;
    }
    m_status = Status::disconnected;
    m_reconnecting = false;
    if (m_timeout_timer)
        m_timeout_timer->set(fire_timeout, 0, 0);
    fail(ErrorKind::ConnectionClosed, "Connection closed");
    if (m_listener)
        m_listener->closed();
    update_hold();
}

void Connection::reconnect_now()
{
    // on_reconnect_timer() ignores calls without this flag. The pending timer is stopped so that
    // it does not fire for the attempt made here.
    m_reconnecting = true;
    m_retry_attempts = 0;
    if (m_reconnect_timer)
        m_reconnect_timer->set(fire_reconnect, 0, 0);
    on_reconnect_timer();
}

void Connection::on_reconnect_timer()
{
    EventScope scope(m_listener);
    // A timer event that comes after close(), or while an attempt already has its socket, must not
    // open another.
    if (!m_reconnecting || m_socket || m_connecting)
        return;
    std::string error_name;
    // open() failed at once, so no socket event will follow to schedule a retry; the attempts stop
    // here and the listener is told.
    if (!open(error_name)) {
        m_reconnecting = false;
        if (m_listener)
            m_listener->reconnect_failed(error_name);
        update_hold();
    }
}

void Connection::arm_timeout()
{
    // One timer serves both limits: connection_timeout_ms until the handshake is done,
    // idle_timeout_ms afterwards. A limit of 0, or a failed connection, stops it.
    uint32_t ms = m_failed ? 0 : m_status == Status::connected ? m_settings.idle_timeout_ms : m_settings.connection_timeout_ms;
    if (!ms) {
        if (m_timeout_timer)
            m_timeout_timer->set(fire_timeout, 0, 0);
        return;
    }
    if (!m_timeout_timer)
        m_timeout_timer = SocketLoop::thread_loop()->create_timer(this);
    if (m_timeout_timer)
        m_timeout_timer->set(fire_timeout, ms, 0);
}

void Connection::on_timeout_timer()
{
    EventScope scope(m_listener);
    if (m_failed)
        return;
    if (m_status == Status::connected) {
        uint32_t idle = m_settings.idle_timeout_ms;
        if (!idle)
            return;
        // Reads just note the time and do not touch the timer. With a limit of 30000 ms and data
        // 12000 ms ago, the timer is set for the remaining 18000; at exactly 30000 the connection
        // fails.
        uint64_t quiet = now_ms() - m_last_activity_ms;
        // Traffic since the timer was armed moves the deadline.
        if (quiet < idle) {
            m_timeout_timer->set(fire_timeout, int64_t(idle - quiet), 0);
            return;
        }
        fail(ErrorKind::IdleTimeout, "Idle timeout reached after " + std::to_string(idle) + "ms");
        return;
    }
    uint32_t limit = m_settings.connection_timeout_ms;
    // The handshake is unfinished here, so fail() closes the socket and no retry follows.
    if (limit)
        fail(ErrorKind::ConnectionTimeout, "Connection timeout reached after " + std::to_string(limit) + "ms");
}

void Connection::update_hold()
{
    // Call this after any change that busy() looks at; the listener hears of it just when the
    // answer differs from the last one.
    bool want = busy();
    if (want == m_holding)
        return;
    m_holding = want;
    if (m_listener)
        m_listener->hold_loop(want);
}

}  // namespace kiv::redis
