#pragma once
// One Redis connection and its command queue, engine-free: the socket (TCP, TLS, a Unix socket, or
// TLS over one) on the thread's loop, the handshake (HELLO 3 with AUTH, then SELECT), the queue of
// commands in send order (those in flight first, then those waiting with their bytes), pipelining
// with one socket write per event-loop turn, reply matching, the subscriber-mode pushes, the
// connection and idle timeouts and reconnection with back-off. What script sees (promises,
// values, callbacks) is the listener's.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "redis/resp.h"

struct us_socket_t;
struct us_connecting_socket_t;
typedef struct ssl_ctx_st SSL_CTX;

namespace kiv {
struct SocketTimer;
}

namespace kiv::redis {

enum class Transport : uint8_t { tcp, unix_socket, tls, tls_unix };
enum class TlsMode : uint8_t { none, system, custom };

struct TlsSettings {
    std::vector<std::string> ca, cert, key;
    std::string passphrase;
    std::string server_name;
    bool reject_unauthorized = true;
};

struct Settings {
    Transport transport = Transport::tcp;
    std::string host = "127.0.0.1";  // brackets of an IPv6 literal kept
    uint16_t port = 6379;
    std::string path;  // Unix socket
    std::string username, password;
    uint32_t database = 0;
    TlsMode tls_mode = TlsMode::none;
    TlsSettings tls;
    uint32_t idle_timeout_ms = 0;
    uint32_t connection_timeout_ms = 10000;
    bool auto_reconnect = true;
    uint32_t max_retries = 20;
    bool enable_offline_queue = true;
    bool enable_auto_pipelining = true;
    ~Settings();
};

// Bits of a command's flags.
enum : uint8_t {
    reply_as_boolean = 1,
    pipelinable = 2,
    reply_as_buffer = 4,
    subscription = 8,
};
// The flags with `pipelinable` decided by the command's name.
uint8_t command_flags(uint8_t flags, std::string_view name);

enum class Status : uint8_t { disconnected, connecting, connected };

// What happens to a command handed to `send`.
enum class Accepted : uint8_t {
    queued,           // it will be answered (settle) or rejected (reject)
    failed,           // the client failed: "Connection has failed"
    offline_refused,  // disconnected without an offline queue
};

class Listener {
public:
    virtual ~Listener() = default;
    // The oldest pending command is answered with `reply` (an error reply included).
    virtual void settle(const Reply& reply, uint8_t flags) = 0;
    // The oldest pending command is a subscription change the server confirmed: with the
    // subscription count, or nothing for a removal.
    virtual void confirm(bool removal, int64_t count) = 0;
    // The oldest `count` pending commands fail with this error.
    virtual void reject(size_t count, ErrorKind kind, std::string_view message) = 0;
    // A published message (pattern empty unless it came through a pattern subscription).
    virtual void message(const Reply& reply, uint32_t channel, uint32_t payload, uint32_t pattern) = 0;
    // The handshake was accepted; `hello` is the server's HELLO reply.
    virtual void connected(const Reply& hello) = 0;
    // The connection is closed for good (after `reject` of what was pending).
    virtual void closed() = 0;
    // A reconnection could not even open a socket.
    virtual void reconnect_failed(std::string_view error_name) = 0;
    // Keep the event loop running or not.
    virtual void hold_loop(bool on) = 0;
    // Call `flush_turn` once at the end of this event-loop turn.
    virtual void want_turn_flush(bool on) = 0;
    // Around every socket and timer event, so that what the calls above start runs when it ends.
    virtual void enter_event() {}
    virtual void exit_event() {}
};

class Connection {
public:
    Connection(Settings settings, Listener* listener);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Settings& settings() const { return m_settings; }
    Status status() const { return m_status; }
    bool socket_opened_once() const { return !m_never_opened; }
    bool failed() const { return m_failed; }
    bool closed_by_user() const { return m_closed_by_user; }
    bool subscriber() const { return m_subscriber; }
    bool reconnecting() const { return m_reconnecting; }
    // Commands not yet settled (in flight and waiting).
    size_t pending() const { return m_entries.size(); }
    // Unsent and unparsed bytes.
    size_t buffered_amount() const;
    // The bytes this connection holds for the collector's estimate: both buffers' capacities, a
    // record per command in flight or queued, and the serialized bytes of the queued ones.
    size_t memory_cost() const;
    // Pending work: commands, unsent or unparsed bytes, a reconnection, a connection being made.
    bool busy() const;
    // The offline queue and pipelining switches as the script chose them (before subscriber mode).
    bool chosen_offline_queue() const { return m_saved_offline_queue; }
    bool chosen_auto_pipelining() const { return m_saved_auto_pipelining; }

    // Opens the socket; false with `error_name` when it could not even start.
    bool open(std::string& error_name);
    // connect() on a client whose connection closed: a new attempt now, the retry count reset.
    void reconnect_now();
    // Ends the connection without reconnecting (the final close follows from the socket's close).
    void close();
    // Clears the user's close and the failure before a new connect().
    void reset_for_connect()
    {
        m_closed_by_user = false;
        m_failed = false;
    }

    // Queues one command; `confirmations` is the number of subscription pushes that answer it
    // (0: the server's count reaching 0 ends it).
    Accepted send(std::string_view name, std::span<const Argument> arguments, uint8_t flags, uint32_t confirmations = 1);
    // The end-of-turn write of what commands of this turn queued.
    void flush_turn();

    // The socket layer's events (the group's callbacks).
    void on_open(us_socket_t* socket);
    void on_handshake(bool success, int error_no, const char* code);
    void on_data(const uint8_t* bytes, size_t length);
    void on_writable();
    void on_close();
    void on_connect_error();
    void on_timeout_timer();
    void on_reconnect_timer();

private:
    struct Entry {
        uint8_t flags = 0;
        bool waiting = false;     // its bytes are in m_waiting_bytes
        bool confirmed = false;   // a subscription change whose first confirmation came
        uint32_t size = 0;        // the bytes of a waiting command
        uint32_t confirmations = 0;
    };
    class Ring {
    public:
        size_t size() const { return m_count; }
        bool empty() const { return !m_count; }
        Entry& front() { return m_items[m_head]; }
        Entry& at(size_t i) { return m_items[(m_head + i) & (m_items.size() - 1)]; }
        void push_back(const Entry& entry);
        void pop_front()
        {
            m_head = (m_head + 1) & (m_items.size() - 1);
            m_count--;
        }
        void clear()
        {
            m_head = 0;
            m_count = 0;
        }

    private:
        std::vector<Entry> m_items;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    bool ready() const { return m_status == Status::connected && m_authenticated && !m_select_pending; }
    void start_handshake();
    void handle_reply(const Reply& reply);
    void handle_handshake_reply(const Reply& reply);
    void handle_select_reply(const Reply& reply);
    bool handle_push(const Reply& reply);
    void move_waiting();
    void write_out();
    void fail(ErrorKind kind, std::string_view message);
    void close_socket();
    void after_close();
    void arm_timeout();
    void update_hold();
    void set_turn_flush(bool on);
    SSL_CTX* tls_context();
    bool in_flight_head(Entry*& entry);

    Settings m_settings;
    Listener* m_listener;
    us_socket_t* m_socket = nullptr;
    us_connecting_socket_t* m_connecting = nullptr;
    SSL_CTX* m_tls_context = nullptr;
    bool m_owns_tls_context = false;
    std::string m_write_buffer;
    size_t m_write_offset = 0;
    std::string m_read_buffer;
    size_t m_read_needed = 0;
    std::vector<Node> m_nodes;
    Ring m_entries;
    size_t m_in_flight = 0;  // the first entries, written or in the write buffer
    std::string m_waiting_bytes;
    size_t m_waiting_offset = 0;
    SocketTimer* m_timeout_timer = nullptr;
    SocketTimer* m_reconnect_timer = nullptr;
    uint64_t m_last_activity_ms = 0;
    uint32_t m_retry_attempts = 0;
    Status m_status = Status::disconnected;
    bool m_never_opened = true;
    bool m_authenticated = false;
    bool m_select_pending = false;
    bool m_closed_by_user = false;
    bool m_reconnecting = false;
    bool m_failed = false;
    bool m_subscriber = false;
    bool m_saved_offline_queue = true;
    bool m_saved_auto_pipelining = true;
    bool m_holding = false;
    bool m_turn_flush = false;
    bool m_in_data = false;
};

// The delay before reconnection attempt `attempt` (1 for the first): 50 ms doubling, at most 2 s.
uint32_t reconnect_delay_ms(uint32_t attempt);

}  // namespace kiv::redis
