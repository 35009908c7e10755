#pragma once
// One MySQL or MariaDB connection, engine-free: the socket (TCP or a Unix socket) on the thread's
// socket loop, the handshake with capability negotiation and the TLS upgrade by SSL mode, the
// authentication exchange, the queue of queries (one request on the wire at a time, the rest
// waiting), the per-connection cache of prepared statements, the routing of every server packet
// to the query at the head of the queue, rows handed to the listener one at a time so a result is
// never held whole, and the connection, idle and lifetime timers. What script sees (promises,
// rows as objects, errors as MySQLErrors) is the listener's.
//
// A connection is never destroyed from inside one of its listener's calls.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/data_cell.h"
#include "sql/mysql/mysql_auth.h"
#include "sql/mysql/mysql_error.h"
#include "sql/mysql/mysql_param.h"
#include "sql/mysql/mysql_row.h"
#include "sql/mysql/mysql_wire.h"

struct us_socket_t;
struct us_connecting_socket_t;
typedef struct ssl_ctx_st SSL_CTX;

namespace kiv {
struct SocketTimer;
}

namespace kiv::sql::mysql {

// The script layer's numbering.
enum class SSLMode : uint8_t { Disable = 0, Prefer = 1, Require = 2, VerifyCA = 3, VerifyFull = 4 };
enum class ConnectionStatus : uint8_t { Disconnected, Connecting, Handshaking, Authenticating, AwaitingPublicKey, Connected, Failed };
enum class TLSStatus : uint8_t { None, Pending, MessageSent, Unavailable, Failed, SSLOk };

struct TLSSettings {
    std::vector<std::string> ca, cert, key; // PEM texts; no CA means the bundled and system roots
    std::string passphrase;
    std::string server_name; // checked against the certificate by verify_full
    bool reject_unauthorized = true;
};

struct Settings {
    std::string host = "127.0.0.1"; // an IPv6 literal may keep its brackets
    uint16_t port = 3306;
    std::string path; // a Unix socket instead of TCP when not empty
    std::string user, password, database;
    SSLMode ssl_mode = SSLMode::Disable;
    // False for `tls: true`: TLS without a configuration, never verified.
    bool has_tls_settings = false;
    TLSSettings tls;
    uint32_t idle_timeout_ms = 0, connection_timeout_ms = 0, max_lifetime_ms = 0; // 0: none
    bool allow_public_key_retrieval = false;
    // Prepared statements kept per connection; past it the least recently used one that no
    // queued query holds is closed on the server (COM_STMT_CLOSE). 0: no limit.
    uint32_t statement_cache_limit = 0;
    ~Settings();
    // The message of a setting the protocol cannot carry (a NUL inside a NUL-terminated field), or
    // empty.
    std::string_view invalid() const;
};

enum class QueryStatus : uint8_t { Pending, Written, Running, PartialResponse, Success, Fail };

// A prepared statement of one connection, or the result record of one text query.
struct Statement {
    enum class State : uint8_t { Pending, Preparing, Prepared, Failed };
    State state = State::Pending;
    uint32_t id = 0;
    // As the server described them in the prepare response.
    std::vector<ParamType> parameters;
    std::vector<Column> columns;
    // The row builder's names, remade only when a column's name changed; `shape_version` rises
    // then, so a cached row shape is known to be stale.
    std::vector<ColumnIdentifier> identifiers;
    uint32_t shape_version = 0;
    bool send_types = true; // the next execute carries the parameter types
    ServerError error; // when the prepare failed
    uint32_t users = 0; // queued queries attached to it
    uint64_t last_used = 0; // the connection's use count when a query last attached

    // Progress of the prepare response and of the current result.
    bool prepare_ok_seen = false;
    uint32_t parameters_received = 0, columns_received = 0;
    bool result_started = false, columns_ended = false, names_changed = false;
    uint64_t row_count = 0;

    void reset_result()
    {
        result_started = false;
        columns_ended = false;
        names_changed = false;
        columns_received = 0;
        row_count = 0;
    }
};

struct Query {
    std::string text; // UTF-8
    std::vector<Param> params; // of a prepared statement; text queries carry none
    bool simple = false; // the text protocol (COM_QUERY); else a prepared statement
    bool bigint = false; // 64-bit integers beyond 32 bits as Int64/UInt64 cells, else as text
    ResultMode mode = ResultMode::Objects;
    void* user = nullptr; // the binding's

    QueryStatus status() const { return status_; }
    const Statement* statement() const { return statement_; }

private:
    friend class Connection;
    QueryStatus status_ = QueryStatus::Pending;
    Statement* statement_ = nullptr;
    std::unique_ptr<Statement> own_statement_; // a text query's result record
    bool finished() const { return status_ == QueryStatus::Success || status_ == QueryStatus::Fail; }
};

struct ResultInfo {
    uint64_t row_count = 0;
    uint64_t last_insert_id = 0;
    uint64_t affected_rows = 0;
    uint16_t status_flags = 0;
    bool is_last = true; // false while the server announces more results of the same query
};

class Listener {
public:
    virtual ~Listener() = default;
    // Authentication succeeded; queued queries go out now.
    virtual void connected() = 0;
    // One row of the head query's current result; the cells borrow bytes valid only during the
    // call. False when the row could not be built: the query then fails with JSError.
    virtual bool row(Query& query, const Statement& statement, std::span<const DataCell> cells) = 0;
    // One result of the query ended; with `is_last` the query is done and is released after.
    virtual void result(Query& query, const ResultInfo& info) = 0;
    // The query failed (a server error, a binding or row failure, the connection's failure); it is
    // released after.
    virtual void query_failed(Query& query, const Failure& failure) = 0;
    // The connection failed or closed, once, before its queued queries are failed.
    virtual void closed(const Failure& failure) = 0;
    // Keep the event loop running or not (connecting, or queries waiting).
    virtual void hold_loop(bool on) {}
    // True when the listener calls `flush_turn` at the end of the event-loop turn, so the
    // requests of one turn leave in one write; false flushes at once.
    virtual bool defer_flush() { return false; }
    virtual void want_turn_flush(bool on) {}
    // Around every socket and timer event.
    virtual void enter_event() {}
    virtual void exit_event() {}
};

class Connection {
public:
    Connection(Settings settings, Listener* listener);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the socket; false with `error_name` ("FailedToOpenSocket", or the TLS context's
    // failure) when it could not even start.
    bool open(std::string& error_name);
    // The failure of `open` was the TLS context's: `error_name` is then its message.
    bool tls_context_failed() const { return tls_context_failed_; }
    // Fails the queued queries (ConnectionClosed) and closes; `closed` follows.
    void close();

    // Queues a query (written once the connection is ready and the requests before it are done).
    // False with `failure` when it cannot run at all: a statement of the same signature whose
    // prepare the server refused on this connection fails at once with the stored error.
    bool run(std::unique_ptr<Query> query, Failure& failure);
    // The end-of-turn write when the listener defers flushes.
    void flush_turn();

    ConnectionStatus status() const { return status_; }
    TLSStatus tls_status() const { return tls_status_; }
    bool connected() const { return status_ == ConnectionStatus::Connected; }
    std::string_view server_version() const { return server_version_; }
    uint32_t connection_id() const { return connection_id_; }
    uint32_t capabilities() const { return capabilities_; }
    uint16_t server_status() const { return server_status_; }
    AuthMethod auth_method() const { return auth_method_; }
    size_t queued() const { return queue_.size(); }
    size_t cached_statements() const { return statements_.size(); }

    // The socket layer's and the timers' events.
    void on_open(us_socket_t* socket);
    void on_data(const uint8_t* bytes, size_t length);
    void on_writable();
    void on_close();
    void on_connect_error();
    void on_handshake(bool success, int error_no, const char* code);
    void on_connection_timer();
    void on_lifetime_timer();

private:
    class Queue {
    public:
        size_t size() const { return count_; }
        bool empty() const { return !count_; }
        Query& front() { return *items_[head_]; }
        void push_back(std::unique_ptr<Query> query);
        std::unique_ptr<Query> pop_front();

    private:
        std::vector<std::unique_ptr<Query>> items_; // a ring of power-of-two size
        size_t head_ = 0;
        size_t count_ = 0;
    };

    // Every entry: the listener's brackets (for socket and timer events) and the depth that
    // says when retired queries may go.
    struct EventScope {
        EventScope(Connection* connection, bool notify);
        ~EventScope();
        Connection* connection;
        bool notify;
    };

    // The payload handlers by status; each returns None, or the kind that fails the connection.
    ErrorKind handle_packet(const uint8_t* payload, size_t length);
    ErrorKind handle_handshake(Reader& reader);
    ErrorKind handle_auth(Reader& reader);
    ErrorKind handle_prepare_response(Query& query, Statement& statement, Reader& reader, size_t length);
    ErrorKind handle_result(Query& query, Statement& statement, Reader& reader, size_t length);
    ErrorKind handle_row(Query& query, Statement& statement, Reader& reader);
    void finish_prepare(Statement& statement);
    void complete(Query& query, uint16_t status_flags, uint64_t last_insert_id, uint64_t affected_rows);
    void remake_identifiers(Statement& statement);

    ErrorKind send_ssl_request();
    ErrorKind send_handshake_response();
    ErrorKind send_packet(std::string_view payload);
    bool upgrade_to_tls();
    SSL_CTX* tls_context(std::string& error_name);

    // Writes the head query's next request when nothing is on the wire.
    void advance();
    // The head query's next request; false with `failure` when it cannot be written.
    bool start(Query& query, Failure& failure);
    bool attach_statement(Query& query, Failure& failure);
    // Closes the least recently used statements no query holds while the cache is past its limit.
    void evict_statements();
    void fail_query(Query& query, const Failure& failure);
    void release_head();
    void fail_queued(const Failure& failure);

    void fail(ErrorKind kind, std::string_view message);
    void fail_with(const Failure& failure);
    void close_socket();
    void flush();
    void request_flush();
    void set_turn_flush(bool on);
    size_t unsent() const { return write_buffer_.size() - write_head_; }
    // The connection timer's period for the status: the connection timeout until connected,
    // then the idle timeout while nothing is queued; 0 for none.
    uint32_t connection_timer_period() const;
    void arm_connection_timer();
    void update_hold();

    Settings settings_;
    Listener* listener_;
    us_socket_t* socket_ = nullptr;
    us_connecting_socket_t* connecting_ = nullptr;
    SSL_CTX* tls_context_ = nullptr;
    bool tls_context_failed_ = false;
    SocketTimer* connection_timer_ = nullptr;
    SocketTimer* lifetime_timer_ = nullptr;
    uint32_t armed_period_ = 0;
    std::chrono::steady_clock::time_point last_activity_;

    std::string write_buffer_;
    size_t write_head_ = 0;
    std::string read_buffer_; // an incomplete packet's bytes, kept between data events
    std::string joined_; // the payload of split packets, joined

    ConnectionStatus status_ = ConnectionStatus::Disconnected;
    TLSStatus tls_status_ = TLSStatus::None;
    AuthMethod auth_method_ = AuthMethod::None;
    uint8_t sequence_id_ = 0;
    uint32_t capabilities_ = 0;
    uint32_t connection_id_ = 0;
    uint16_t server_status_ = 0;
    std::string server_version_;
    std::string scramble_;

    Queue queue_;
    std::unordered_map<uint64_t, std::unique_ptr<Statement>> statements_;
    uint64_t statement_uses_ = 0;
    bool request_on_wire_ = false; // the head query's request awaits its response
    RowDecoder rows_;
    std::vector<DataCell> cells_;

    bool processing_data_ = false;
    bool back_pressure_ = false;
    bool advancing_ = false;
    bool turn_flush_ = false;
    bool holding_ = false;
    bool closed_reported_ = false;
    uint32_t depth_ = 0;
    std::vector<std::unique_ptr<Query>> retired_;
};

} // namespace kiv::sql::mysql
