#pragma once
// One PostgreSQL connection, engine-free: the socket (TCP or a Unix socket) on the thread's loop,
// the SSLRequest and TLS upgrade by SSL mode, the startup message and password authentication,
// backend message framing, the request queue with the simple and extended query protocols, the
// prepared-statement cache and pipelining, rows streamed to the listener one at a time, LISTEN/NOTIFY
// notifications and notices, cancel requests on connections of their own, and the connection, idle
// and lifetime timers. The listener is the binding: it turns rows, results and errors into script
// values.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/data_cell.h"
#include "sql/postgres/pg_auth.h"
#include "sql/postgres/pg_decode.h"
#include "sql/postgres/pg_error.h"
#include "sql/postgres/pg_params.h"

struct us_socket_t;
struct us_connecting_socket_t;
typedef struct ssl_ctx_st SSL_CTX;

namespace kiv {
struct SocketTimer;
}

namespace kiv::sql::postgres {

enum class SSLMode : uint8_t { disable, prefer, require, verify_ca, verify_full };

struct TlsSettings {
    std::vector<std::string> ca, cert, key; // PEM texts; no CA: the bundled and system roots
    std::string passphrase;
    std::string server_name; // for verify_full and SNI; empty: the host
    bool reject_unauthorized = true;
};

struct Settings {
    std::string host = "127.0.0.1"; // an IPv6 literal may keep its brackets
    uint16_t port = 5432;
    std::string path; // a Unix-domain socket when not empty
    std::string user, password, database;
    std::string options; // extra startup parameters: name, NUL, value, NUL, ...
    SSLMode ssl_mode = SSLMode::disable;
    TlsSettings tls;
    uint32_t connection_timeout_ms = 30000; // 0: none
    uint32_t idle_timeout_ms = 0;
    uint32_t max_lifetime_ms = 0;
    bool unnamed_statements = false; // prepare: false
    // A connection that carries only a CancelRequest for the session with this key.
    bool cancel_only = false;
    uint32_t cancel_process_id = 0, cancel_secret = 0;
    ~Settings();
};

enum class Status : uint8_t { disconnected, connecting, sent_startup_message, connected, failed };
enum class ResultMode : uint8_t { objects, values, raw };

struct QueryRequest {
    uint64_t id = 0; // the listener's name for the query
    std::string text;
    std::vector<Param> params;
    bool simple = false; // the simple query protocol: several statements, no parameters
    bool bigint = false; // int8 as Int64 cells rather than text
    ResultMode mode = ResultMode::objects; // raw: every value as RawBytes
};

enum class Command : uint8_t { other, insert, delete_, update, merge, select, move, fetch, copy };
// A CommandComplete tag: its command and row count; `other` keeps the whole tag as the text.
struct CommandResult {
    Command command = Command::other;
    uint64_t count = 0;
    std::string_view tag;
};
CommandResult parse_command_tag(std::string_view tag);

class Listener {
public:
    virtual ~Listener() = default;
    // The first ReadyForQuery: queries may now be answered.
    virtual void connected() = 0;
    // Before the first row of each result set of a query: its columns. `statement` names a
    // prepared statement whose columns stay these for the connection's life, so what the listener
    // makes of them may be kept; 0 for the results of simple queries and unnamed statements.
    virtual void columns(uint64_t query, uint64_t statement, std::span<const Field> fields, std::span<const ColumnIdentifier> names) = 0;
    // One row; the cells borrow the connection's buffers and are freed when this returns.
    virtual void row(uint64_t query, std::span<const DataCell> cells) = 0;
    // One statement of the query finished (a simple query may have several).
    virtual void result(uint64_t query, const CommandResult& result) = 0;
    // The query is done: every result came.
    virtual void finished(uint64_t query) = 0;
    // The query failed (a server error, or the connection ended before it finished).
    virtual void query_failed(uint64_t query, const Error& error) = 0;
    virtual void notification(int32_t process_id, std::string_view channel, std::string_view payload) {}
    virtual void notice(const ServerFields&) {}
    // The connection ended, once, after query_failed for every query it still held.
    virtual void closed(const Error& error) = 0;
    // Keep the event loop running or not.
    virtual void hold_loop(bool) {}
    // Call flush_turn at the end of this event-loop turn.
    virtual void want_turn_flush(bool) {}
    // Around every socket and timer event, so what the calls above start runs when it ends.
    virtual void enter_event() {}
    virtual void exit_event() {}
};

class Connection {
public:
    // The listener outlives the connection; the connection is not destroyed inside a listener call.
    Connection(Settings settings, Listener* listener);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the socket; false with `error` when it could not even start.
    bool open(Error& error);
    // Queues a query and writes what can be written now (sent at the end of the turn); false with
    // `error` when the query cannot be sent (its values, a statement that failed to prepare).
    bool run(QueryRequest request, Error& error);
    // The end-of-turn write of what this turn queued.
    void flush_turn();
    // Ends the connection: queued queries fail with ConnectionClosed, then `closed`.
    void close();
    enum class CancelResult : uint8_t { not_found, dropped, requested };
    // A query not yet sent leaves the queue without a listener call (`dropped`); one the server
    // has gets a CancelRequest on a connection of its own once it is the one running, and then
    // fails with the server's error (57014) or finishes if the cancel came too late.
    CancelResult cancel(uint64_t query);

    Status status() const { return status_; }
    size_t pending() const { return queue_.size(); }
    const std::vector<std::pair<std::string, std::string>>& server_parameters() const { return server_parameters_; }
    uint32_t backend_process_id() const { return backend_process_id_; }
    size_t cached_statements() const { return statements_.size(); }
    // Bytes written in one socket write, the last time (pipelining shows as several queries in one).
    size_t writes() const { return socket_writes_; }

    // The socket layer's events.
    void on_open(us_socket_t* socket);
    void on_handshake(bool success, int error_no, const char* code);
    void on_data(const uint8_t* bytes, size_t length);
    void on_writable();
    void on_close();
    void on_connect_error();
    void on_connection_timer();
    void on_lifetime_timer();

private:
    enum class TlsStatus : uint8_t { none, pending, message_sent, ssl_not_available, ssl_ok };
    enum class AuthState : uint8_t { none, sasl_started, sasl_continued, sasl_verified, ok, md5_sent };
    enum class RequestStatus : uint8_t { pending, written, running, partial_response, success, fail };

    struct Statement {
        enum class State : uint8_t { pending, parsing, prepared, failed };
        State state = State::pending;
        Signature signature;
        std::string name;
        uint64_t hash = 0;
        uint64_t serial = 0; // for the listener's `columns`; 0 when unnamed
        std::vector<uint32_t> parameters; // from ParameterDescription
        std::vector<Field> fields;
        std::vector<ColumnIdentifier> names;
        std::vector<uint32_t> field_types;
        Error error;
    };
    struct Request {
        QueryRequest query;
        std::shared_ptr<Statement> statement;
        RequestStatus status = RequestStatus::pending;
        bool formats_requested = false;
        bool counted_pipelined = false;
        bool columns_announced = false;
        bool cancel_wanted = false; // a CancelRequest once this request runs
    };

    // Messages.
    void handle_messages(const char* data, size_t size, size_t& consumed);
    bool dispatch(char type, std::string_view body, ErrorKind& failure);
    bool on_authentication(std::string_view body, ErrorKind& failure);
    bool on_ready_for_query();
    bool on_error_response(std::string_view body, ErrorKind& failure);
    bool on_data_row(std::string_view body, ErrorKind& failure);
    bool on_row_description(std::string_view body, ErrorKind& failure);
    bool on_command_complete(std::string_view tag);

    // Requests.
    bool write_simple(Request& request);
    bool write_bind_sequence(Request& request, ErrorKind& failure);
    bool write_prepare(Request& request, ErrorKind& failure);
    bool pipelining_allowed() const;
    void send_cancel_request();
    void advance();
    void advance_once();
    void remove_finished_head();
    void reject(Request& request, const Error& error);
    void settle_in_flight(Request& request);
    Request* head() { return queue_.empty() ? nullptr : &queue_.front(); }
    // The head request a message answers (with its statement), or null with the failure.
    Request* head_needed(bool statement, ErrorKind& failure);

    // Connection.
    void start();
    void send_ssl_request();
    void upgrade_to_tls();
    void set_connected();
    // Closes the socket, fails every queued request (with `request_error` when given) and reports
    // the close once.
    void fail(const Error& error, const Error* request_error = nullptr);
    void fail_kind(ErrorKind kind, std::string_view message);
    void close_socket();
    void write_out();
    void want_flush();
    void arm_connection_timer();
    void update_hold();
    // Made once; `failure` receives the reason when it cannot be.
    SSL_CTX* tls_context(uint32_t* failure = nullptr);

    Settings settings_;
    Listener* listener_;
    us_socket_t* socket_ = nullptr;
    us_connecting_socket_t* connecting_ = nullptr;
    SSL_CTX* tls_context_ = nullptr;
    std::string write_buffer_;
    size_t write_offset_ = 0;
    std::string read_buffer_;
    std::deque<Request> queue_;
    std::unordered_map<uint64_t, std::shared_ptr<Statement>> statements_;
    uint64_t statement_counter_ = 0;
    Signature signature_scratch_;
    uint32_t pipelined_in_flight_ = 0;
    uint32_t simple_in_flight_ = 0;
    std::vector<DataCell> row_cells_;
    std::vector<std::pair<std::string, std::string>> server_parameters_;
    uint32_t backend_process_id_ = 0, backend_secret_ = 0;
    std::vector<std::unique_ptr<Connection>> cancellers_; // CancelRequest connections, kept until the next
    ScramClient scram_;
    SocketTimer* connection_timer_ = nullptr;
    SocketTimer* lifetime_timer_ = nullptr;
    uint64_t last_activity_ms_ = 0;
    size_t socket_writes_ = 0;
    Status status_ = Status::disconnected;
    TlsStatus tls_status_ = TlsStatus::none;
    AuthState auth_ = AuthState::none;
    uint8_t ssl_request_sent_ = 0;
    bool ready_ = false;
    bool prepare_pending_ = false;
    bool backpressure_ = false;
    bool in_data_ = false;
    bool holding_ = false;
    bool turn_flush_ = false;
    bool closed_reported_ = false;
    bool advancing_ = false;
    bool advance_again_ = false;
};

// A duration as the timeout messages print it: "30s", "1.5s", "1m30s", "250ms".
std::string duration_text(uint64_t ms);

} // namespace kiv::sql::postgres
