// The PostgreSQL connection against a real server, which postgres_server.test.sh starts on loopback
// with users for each password method and TLS; without it these tests skip.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "io/loop/socket_loop.h"
#include "postgres_cells.h"
#include "sql/postgres/pg_connection.h"

using namespace kiv::sql;
using namespace kiv::sql::postgres;
using kiv::sql::testing::describe;

namespace {

// An empty variable counts as unset, so PG_TEST_PORT="" skips the tests just as a missing one
// does. The pointer refers to the environment's own storage and must not be freed.
const char* env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, and before settings_for, which reads PG_TEST_PORT without a null check. The caller's
// semicolon ends the statement.
#define NEEDS_SERVER()                                                                  \
    if (!env("PG_TEST_PORT"))                                                           \
    GTEST_SKIP() << "no server (postgres_server.test.sh starts one)"

// Everything the callbacks reported for one query id. Rows, results and tags pile up over all
// statements of a simple query, while columns holds the names of the last result described.
struct Outcome {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<CommandResult> results;
    // Copies of the command tags, kept in step with results: tags[i] belongs to results[i].
    std::vector<std::string> tags;
    bool finished = false;
    bool failed = false;
    Error error;
    bool done() const { return finished || failed; }
};

struct Session;
// Sessions that pump has to flush. The constructor of Session adds itself and the destructor
// removes itself, so the pointers stay valid as long as a Session is not moved. There is no lock:
// it is used from the test's thread, not from FakeServer's.
std::vector<Session*> sessions;

// A Listener that records each callback instead of acting on it, so that a test can pump the loop
// first and check the state afterwards.
struct Session : Listener {
    Connection connection;
    // is_connected is not cleared by closed(), so a live session is one with is_connected set and
    // is_closed not set. With keep_rows off, row() counts and stores nothing.
    bool is_connected = false, is_closed = false, flush_wanted = false, keep_rows = true;
    // Counts rows over all queries of the session, not per query, and also when keep_rows is off.
    uint64_t rows_seen = 0;
    Error close_error;
    // A std::map keeps references to its elements valid while others are inserted. Tests depend on
    // this when they hold the Outcome& of one query while running the next.
    std::map<uint64_t, Outcome> outcomes;
    std::vector<std::string> notifications;
    // Starts at 1 because send() returns 0 for a refused query.
    uint64_t next_id = 1;

    // The connection keeps `this` as its listener and the global list keeps it too, so a Session
    // must stay at one address; open_session puts it on the heap.
    explicit Session(Settings settings) : connection(std::move(settings), this) { sessions.push_back(this); }
    ~Session() override { std::erase(sessions, this); }

    void connected() override { is_connected = true; }
    void columns(uint64_t query, uint64_t, std::span<const Field> fields, std::span<const ColumnIdentifier>) override
    {
        auto& outcome = outcomes[query];
        // Cleared so that a later result of the same query replaces the names instead of adding to
        // them.
        outcome.columns.clear();
        for (const Field& field : fields)
            outcome.columns.push_back(field.name);
    }
    void row(uint64_t query, std::span<const DataCell> cells) override
    {
        // Counted before the keep_rows check, so a streaming test can check the total without
        // holding the rows.
        rows_seen++;
        if (!keep_rows)
            return;
        std::vector<std::string> row;
        // Each cell is turned into text during the callback, for example "i:1" for an int4 of 1,
        // so nothing stored here refers to the cell or its buffer afterwards.
        for (const DataCell& cell : cells)
            row.push_back(describe(cell));
        outcomes[query].rows.push_back(std::move(row));
    }
    // Comes once per statement: "INSERT ...; SELECT ..." in a simple query leaves two entries
    // under one query id.
    void result(uint64_t query, const CommandResult& result) override
    {
        outcomes[query].results.push_back(result);
        outcomes[query].tags.emplace_back(result.tag);
    }
    void finished(uint64_t query) override { outcomes[query].finished = true; }
    // Rows and results that arrived before the error stay in the outcome, so a failed query can
    // still have rows; first_cell therefore checks failed first.
    void query_failed(uint64_t query, const Error& error) override
    {
        outcomes[query].failed = true;
        outcomes[query].error = error;
    }
    void notification(int32_t, std::string_view channel, std::string_view payload) override
    {
        // Channel and payload are joined as "channel:payload", which lets a test compare one
        // string; the sender's process id is dropped.
        notifications.push_back(std::string(channel) + ":" + std::string(payload));
    }
    void closed(const Error& error) override
    {
        is_closed = true;
        close_error = error;
    }
    // Just notes the wish. The flush happens on pump's next pass, so all queries sent before that
    // pass are flushed together.
    void want_turn_flush(bool on) override { flush_wanted = on; }

    // Queues a query; 0 when run refused it (the error in `refused`).
    uint64_t send(std::string text, std::vector<Param> params = {}, bool simple = false, bool bigint = false)
    {
        QueryRequest request;
        // The id is used up even when the query is refused, so ids are not handed out twice.
        request.id = next_id++;
        request.text = std::move(text);
        request.params = std::move(params);
        request.simple = simple;
        request.bigint = bigint;
        if (!connection.run(std::move(request), refused))
            return 0;
        // Creates the entry at once, with done() false, so the query has an outcome before its
        // first callback. If a callback already made one, it is left as it is.
        outcomes[request.id];
        // next_id has moved on by one: the first query takes id 1, next_id becomes 2, and 1 is
        // returned.
        return next_id - 1;
    }
    // Filled when connection.run returns false. The free function run() copies it into an Outcome
    // so that callers see a refusal like a failed query.
    Error refused;
};

// Turns of the loop until `done`, flushing what sessions queued at the end of each turn.
bool pump(const std::function<bool()>& done, int timeout_ms = 30000)
{
    // The steady clock keeps the limit right if the system time is changed during a test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        for (Session* session : sessions)
            if (session->flush_wanted) {
                // Cleared before the call, so a flush asked for while flush_turn runs is kept for
                // the next pass instead of being wiped out.
                session->flush_wanted = false;
                session->connection.flush_turn();
            }
        // Flushing can itself trigger callbacks that satisfy the condition; without this check the
        // loop would take a turn with nothing left to wait for.
        if (done())
            break;
        // Tested after done(), so a condition met on the last turn still counts as success. It is
        // looked at between turns, not during one.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        kiv::SocketLoop::thread_loop()->run_once(20);
    }
    return true;
}

// Needs PG_TEST_PORT to be set, which NEEDS_SERVER makes sure of. With a null variable name, or an
// unset variable, the password keeps its default from Settings.
Settings settings_for(const char* user, const char* password_variable)
{
    Settings settings;
    settings.host = "127.0.0.1";
    settings.port = uint16_t(std::atoi(env("PG_TEST_PORT")));
    settings.user = user;
    settings.database = "kiv";
    if (password_variable && env(password_variable))
        settings.password = env(password_variable);
    settings.connection_timeout_ms = 20000;
    return settings;
}

// Opening goes on in the loop, so this pumps until the session is connected or closed. Both
// outcomes are returned without a failure, since several tests expect the close; the caller must
// check which one it got.
std::unique_ptr<Session> open_session(Settings settings)
{
    auto session = std::make_unique<Session>(std::move(settings));
    Error error;
    EXPECT_TRUE(session->connection.open(error)) << error.message;
    EXPECT_TRUE(pump([&] { return session->is_connected || session->is_closed; }));
    return session;
}

std::unique_ptr<Session> connect_main() { return open_session(settings_for("kiv", "PG_TEST_PASSWORD")); }

Outcome& run(Session& session, std::string text, std::vector<Param> params = {}, bool simple = false, bool bigint = false)
{
    // Refused queries have no entry in outcomes, so they share this object; the next refusal
    // overwrites what an earlier reference shows.
    static Outcome refused_outcome;
    uint64_t id = session.send(std::move(text), std::move(params), simple, bigint);
    if (!id) {
        refused_outcome = Outcome {};
        refused_outcome.failed = true;
        refused_outcome.error = session.refused;
        return refused_outcome;
    }
    EXPECT_TRUE(pump([&] { return session.outcomes[id].done(); }));
    return session.outcomes[id];
}

// Folds failure, emptiness and value into one string, so a single EXPECT_EQ covers all three and
// prints the server's message on a mismatch. A division by zero gives
// "error:ERR_POSTGRES_SERVER_ERROR:division by zero".
std::string first_cell(Outcome& outcome)
{
    if (outcome.failed)
        return "error:" + outcome.error.code + ":" + outcome.error.message;
    if (outcome.rows.empty() || outcome.rows[0].empty())
        return "no rows";
    return outcome.rows[0][0];
}

// A loopback listener standing in for a server: it answers an SSLRequest with 'N', or says nothing.
class FakeServer {
public:
    enum class Mode { refuse_ssl, silent };
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns; until accept runs, the connection waits in the backlog.
    explicit FakeServer(Mode mode) : mode_(mode)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which makes the kernel choose a free one. getsockname then
        // reads the choice back into the same structure, so parallel runs do not fight over a
        // fixed port.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, since serve() uses the listening socket and mode_.
        thread_ = std::thread([this] { serve(); });
    }
    // The thread may be blocked in accept or read. Shutting down the listener wakes accept on
    // Linux and shutting down the client ends a read; without them join could wait forever.
    ~FakeServer()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        // Closed after the join, so the descriptor number cannot be reused while the thread may
        // still read from it.
        if (client_ >= 0)
            ::close(client_);
    }
    uint16_t port() const { return port_; }
    // What the client sent after the SSL answer.
    std::string after_answer() const { return std::string(received_after_.data(), received_after_size_.load()); }

private:
    // Serves a single client and then ends; a second connection would sit in the backlog without
    // an answer.
    void serve()
    {
        client_ = ::accept(listener_, nullptr, nullptr);
        if (client_ < 0)
            return;
        char buffer[512];
        if (mode_ == Mode::silent) {
            // Reads and discards without ever writing, which leaves the client waiting for an
            // answer until it gives up or the destructor shuts the socket down.
            while (!stop_ && ::read(client_, buffer, sizeof buffer) > 0) {
            }
            return;
        }
        size_t have = 0;
        // An SSLRequest is 8 bytes long, and TCP may deliver it in pieces. Asking for just the
        // missing bytes keeps anything sent after it for the later read.
        while (have < 8) {
            ssize_t n = ::read(client_, buffer + have, 8 - have);
            if (n <= 0)
                return;
            have += size_t(n);
        }
        (void)!::write(client_, "N", 1);
        // One read is expected to hold the whole startup message, which is short. If the client
        // hangs up after the 'N', n is 0 and the recorded size stays 0.
        ssize_t n = ::read(client_, received_after_.data(), received_after_.size());
        if (n > 0)
            received_after_size_ = size_t(n);
        ::shutdown(client_, SHUT_RDWR);
    }

    Mode mode_;
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::array<char, 512> received_after_ {};
    // Stored after the bytes are in the buffer and before the client is shut down, so a test that
    // has seen the connection end also sees the data.
    std::atomic<size_t> received_after_size_ { 0 };
    std::thread thread_;
};

// On Linux ru_maxrss is in kilobytes and is a high-water mark for the whole process: it does not
// fall when memory is freed. A difference of two readings shows growth beyond the earlier peak.
long peak_rss_kb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(PostgresServer, PasswordMethods)
{
    NEEDS_SERVER();
    struct Case {
        const char* user;
        const char* password_variable;
        const char* wrong_password; // null: the right one
        const char* sqlstate;       // null: connects
    };
    const Case cases[] = {
        { "kiv", "PG_TEST_PASSWORD", nullptr, nullptr },                  // SCRAM-SHA-256
        { "kiv_md5", "PG_TEST_MD5_PASSWORD", nullptr, nullptr },          // MD5
        { "kiv_clear", "PG_TEST_CLEAR_PASSWORD", nullptr, nullptr },      // clear text
        { "kiv_trust", nullptr, nullptr, nullptr },                       // no password asked
        { "kiv", "PG_TEST_PASSWORD", "wrong", "28P01" },
        { "kiv_md5", "PG_TEST_MD5_PASSWORD", "wrong", "28P01" },
        { "kiv_clear", "PG_TEST_CLEAR_PASSWORD", "wrong", "28P01" },
    };
    // Each case opens its own session, which is closed and removed from the pump's list at the end
    // of the iteration.
    for (const Case& c : cases) {
        Settings settings = settings_for(c.user, c.password_variable);
        if (c.wrong_password)
            settings.password = c.wrong_password;
        auto session = open_session(std::move(settings));
        if (!c.sqlstate) {
            EXPECT_TRUE(session->is_connected) << c.user << ": " << session->close_error.message;
            // Asking the server for current_user proves that the login was made as the intended
            // user, not merely that some login succeeded.
            EXPECT_EQ(first_cell(run(*session, "SELECT current_user")), std::string("s:") + c.user);
            bool has_version = false;
            for (auto& parameter : session->connection.server_parameters())
                has_version |= parameter.first == "server_version";
            EXPECT_TRUE(has_version);
            EXPECT_NE(session->connection.backend_process_id(), 0u);
        } else {
            EXPECT_TRUE(session->is_closed) << c.user;
            EXPECT_FALSE(session->is_connected) << c.user;
            // SQLSTATE 28P01 is PostgreSQL's invalid_password. The refusal has to arrive as the
            // reason for the close, since no query exists that could carry it.
            EXPECT_EQ(session->close_error.sqlstate(), c.sqlstate) << c.user;
            EXPECT_NE(session->close_error.message.find("password authentication failed"), std::string::npos) << session->close_error.message;
        }
    }
}

TEST(PostgresServer, TlsModes)
{
    NEEDS_SERVER();
    std::ifstream ca_file(env("PG_TEST_CA"));
    std::stringstream ca;
    ca << ca_file.rdbuf();
    struct Case {
        SSLMode mode;
        bool with_ca;
        const char* server_name;
        bool connects;
    };
    const Case cases[] = {
        { SSLMode::prefer, false, "", true },
        { SSLMode::require, false, "", true },               // encrypted, the certificate not checked
        { SSLMode::verify_ca, true, "", true },
        { SSLMode::verify_full, true, "", true },            // issued for 127.0.0.1
        { SSLMode::verify_full, true, "db.example", false }, // another name
        { SSLMode::verify_ca, false, "", false },            // an authority the system does not know
    };
    for (const Case& c : cases) {
        Settings settings = settings_for("kiv", "PG_TEST_PASSWORD");
        settings.ssl_mode = c.mode;
        // The contents of the file are passed, not its path, which is why it was read into a
        // string above.
        if (c.with_ca)
            settings.tls.ca.push_back(ca.str());
        settings.tls.server_name = c.server_name;
        auto session = open_session(std::move(settings));
        EXPECT_EQ(session->is_connected, c.connects) << int(c.mode) << " " << c.server_name << ": " << session->close_error.message;
        // pg_stat_ssl is the server's own view of this backend, so "true" shows that the traffic
        // is really encrypted. For prefer it also shows that TLS was taken when the server offered
        // it.
        if (c.connects)
            EXPECT_EQ(first_cell(run(*session, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")), "true");
        else
            EXPECT_FALSE(session->close_error.code.empty());
    }
}

TEST(PostgresServer, ServerWithoutTls)
{
    {
        // Needs no PostgreSQL server, so this test has no NEEDS_SERVER and runs everywhere.
        FakeServer server(FakeServer::Mode::refuse_ssl);
        Settings settings;
        settings.port = server.port();
        settings.user = "app";
        // With require, the 'N' answer has to end the attempt instead of falling back to clear
        // text.
        settings.ssl_mode = SSLMode::require;
        auto session = open_session(std::move(settings));
        EXPECT_TRUE(session->is_closed);
        EXPECT_EQ(session->close_error.code, "ERR_POSTGRES_TLS_NOT_AVAILABLE");
        EXPECT_EQ(session->close_error.message, "Server does not support SSL");
    }
    {
        // prefer goes on in the clear on the same connection.
        FakeServer server(FakeServer::Mode::refuse_ssl);
        Settings settings;
        settings.port = server.port();
        settings.user = "app";
        settings.ssl_mode = SSLMode::prefer;
        auto session = open_session(std::move(settings));
        EXPECT_TRUE(session->is_closed);
        // FakeServer hangs up after reading the startup message, so the session closes as failed
        // even though the fallback itself worked; the bytes it received are the evidence for that.
        EXPECT_EQ(session->close_error.code, "ERR_POSTGRES_CONNECTION_FAILED");
        // The length is given because a plain char* would stop at the first NUL and search for
        // just "user". 5 + 4 + 9 + 4 bytes make 22, counting the last NUL. No database was set, so
        // the user name is expected in its place.
        EXPECT_NE(server.after_answer().find(std::string("user\0app\0database\0app\0", 22)), std::string::npos);
    }
}

TEST(PostgresServer, ConnectionTimeoutsAndRefusals)
{
    FakeServer silent(FakeServer::Mode::silent);
    Settings settings;
    settings.port = silent.port();
    settings.user = "app";
    // Far below pump's 30 seconds, so it is the connection's own timer that ends the wait.
    settings.connection_timeout_ms = 300;
    auto session = open_session(std::move(settings));
    EXPECT_TRUE(session->is_closed);
    EXPECT_EQ(session->close_error.code, "ERR_POSTGRES_CONNECTION_TIMEOUT");
    EXPECT_EQ(session->close_error.message, "Connection timeout after 300ms (sent startup message, but never received response)");

    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 again lets the kernel choose. The probe is closed without ever listening, so a
    // connection to that port should be refused at once.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    Settings closed_port;
    closed_port.port = ntohs(address.sin_port);
    closed_port.user = "app";
    auto refused = open_session(std::move(closed_port));
    EXPECT_TRUE(refused->is_closed);
    EXPECT_EQ(refused->close_error.code, "ERR_POSTGRES_CONNECTION_FAILED");
}

TEST(PostgresServer, TypesRoundTripInTextAndBinary)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    // The server writes timestamptz text in the session's time zone; fixing it to UTC keeps the
    // text results independent of the server's configuration.
    run(*session, "SET TIME ZONE 'UTC'", {}, true);
    struct Case {
        const char* sql;
        const char* text;
        const char* binary; // null: as in text
    };
    // Expected values are in describe()'s form. Dates are milliseconds since 1970: 2000-01-01 is
    // 946684800000, and one day of 86400000 more gives 946771200000. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so int8 is expected as a string.
    const Case cases[] = {
        { "SELECT 1::int4", "i:1", nullptr },
        { "SELECT (-32768)::int2", "i:-32768", nullptr },
        { "SELECT 9007199254740993::int8", "s:9007199254740993", nullptr },
        { "SELECT 4294967295::oid", "u:4294967295", nullptr },
        { "SELECT 1.5::float8", "f:1.5", nullptr },
        { "SELECT 1.5::float4", "f:1.5", nullptr },
        { "SELECT 'Infinity'::float8", "f:Infinity", nullptr },
        { "SELECT 123.4500::numeric", "s:123.4500", nullptr },
        { "SELECT (-0.5)::numeric", "s:-0.5", nullptr },
        { "SELECT 10000::numeric", "s:10000", nullptr },
        { "SELECT 12345678901234567890.000000001::numeric", "s:12345678901234567890.000000001", nullptr },
        { "SELECT 'NaN'::numeric", "s:NaN", nullptr },
        { "SELECT true", "true", nullptr },
        { "SELECT NULL::int4", "null", nullptr },
        { "SELECT 'h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E'::text", "s:h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E", nullptr },
        { "SELECT 'x'::varchar(3)", "s:x", nullptr },
        { "SELECT '\\x00ff'::bytea", "bytes:00ff", nullptr },
        { "SELECT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "s:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", nullptr },
        { "SELECT '2000-01-02'::date", "date:946771200000", nullptr },
        { "SELECT '2000-01-01 00:00:00.5'::timestamp", "date:946684800500", nullptr },
        { "SELECT '1999-12-31 23:59:59.999'::timestamp", "date:946684799999", nullptr },
        { "SELECT '2000-01-01 02:00:00+02'::timestamptz", "date:946684800000", "datetz:946684800000" },
        { "SELECT 'infinity'::timestamptz", "date:Infinity", "datetz:Infinity" },
        { "SELECT '12:34:56.5'::time", "s:12:34:56.5", nullptr },
        { "SELECT '08:00:00'::time", "s:08:00:00", nullptr },
        { "SELECT '12:34:56+02'::timetz", "s:12:34:56+02", nullptr },
        { "SELECT '1 day 2 hours'::interval", "s:1 day 02:00:00", nullptr },
        { "SELECT '{\"a\":1}'::json", "json:{\"a\":1}", nullptr },
        { "SELECT '{\"a\":1}'::jsonb", "json:{\"a\": 1}", nullptr },
        { "SELECT '(1,2)'::point", "s:(1,2)", nullptr },
        { "SELECT '192.168.0.1/24'::inet", "s:192.168.0.1/24", nullptr },
        { "SELECT ARRAY[1,2,3]::int4[]", "[i:1,i:2,i:3]", "int32[1,2,3]" },
        { "SELECT ARRAY[1.5,-2.5]::float4[]", "[f:1.5,f:-2.5]", "float32[1.5,-2.5]" },
        { "SELECT ARRAY[]::int4[]", "[]", "int32[]" },
        { "SELECT ARRAY[[1,2],[3,4]]::int2[]", "[[i:1,i:2],[i:3,i:4]]", nullptr },
        { "SELECT ARRAY['a','b c',NULL,'\"q\"','NULL','']::text[]", "[s:a,s:b c,null,s:\"q\",s:NULL,s:]", nullptr },
        { "SELECT ARRAY[true,false]", "[true,false]", nullptr },
        { "SELECT ARRAY[1,2]::int8[]", "[s:1,s:2]", nullptr },
        { "SELECT ARRAY[1.5,2]::float8[]", "[f:1.5,f:2]", nullptr },
        { "SELECT ARRAY[1.5]::numeric[]", "[s:1.5]", nullptr },
        { "SELECT ARRAY['\\x01ff'::bytea]", "[bytes:01ff]", nullptr },
        { "SELECT ARRAY['2000-01-02'::date]", "[date:946771200000]", nullptr },
        { "SELECT ARRAY['2000-01-01 00:00:00+00'::timestamptz]", "[date:946684800000]", nullptr },
        { "SELECT ARRAY['{\"a\":1}'::jsonb, 'null']", "[json:{\"a\": 1},json:null]", nullptr },
        { "SELECT ARRAY['1 day'::interval]", "[s:1 day]", nullptr },
        { "SELECT ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid]", "[s:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11]", nullptr },
    };
    for (const Case& c : cases) {
        // The first run prepares and gets text; the second asks for binary where the type allows.
        EXPECT_EQ(first_cell(run(*session, c.sql)), c.text) << c.sql << " (text)";
        // The two forms may differ on purpose: a timestamptz comes as "date:" from text but
        // "datetz:" from binary, and a flat int4[] becomes "int32[1,2,3]" instead of a list of
        // cells.
        EXPECT_EQ(first_cell(run(*session, c.sql)), c.binary ? c.binary : c.text) << c.sql << " (binary)";
        // A simple query gets its results as text, even though the same SQL has been prepared and
        // run in binary just before.
        EXPECT_EQ(first_cell(run(*session, c.sql, {}, true)), c.text) << c.sql << " (simple)";
    }
    // The bigint flag changes how the same int8 is handed over: "big:" here, "s:" in the table
    // above.
    EXPECT_EQ(first_cell(run(*session, "SELECT 9007199254740993::int8", {}, false, true)), "big:9007199254740993");
    // Binary int4[] with NULLs or several dimensions: nested arrays, as in text.
    for (int i = 0; i < 2; i++) {
        // The first pass gets text and the second binary. A flat int32 array has no place for NULL
        // or for a second dimension, so both passes must give the same nested list.
        EXPECT_EQ(first_cell(run(*session, "SELECT ARRAY[[1,NULL],[3,4]]::int4[]")), "[[i:1,null],[i:3,i:4]]") << i;
        EXPECT_EQ(first_cell(run(*session, "SELECT ARRAY[1.5,NULL]::float4[]")), "[f:1.5,null]") << i;
    }
    EXPECT_FALSE(session->is_closed);
}

TEST(PostgresServer, ParametersComeBackUnchanged)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    // Quotes, comment marks, a placeholder, control characters, an empty string and a four-byte
    // UTF-8 character: the value travels apart from the SQL, so none of them may be read as syntax
    // or altered.
    const char* texts[] = { "it's", "a;b", "-- not a comment", "'; DROP TABLE t; --", "\"quoted\"", "back\\slash", "",
                            "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E", "$1", "line\nbreak\ttab" };
    for (const char* text : texts)
        EXPECT_EQ(first_cell(run(*session, "SELECT $1::text", { Param::of_text(text) })), std::string("s:") + text) << text;

    std::vector<Param> elements;
    elements.push_back(Param::of_int32(1));
    elements.push_back(Param::null());
    elements.push_back(Param::of_int32(3));
    std::vector<Param> texts_array;
    // Holds the comma, quotes and brace that have a meaning in array literals, and the next
    // element is the word NULL as text. Without quoting, the first would break the array and the
    // second would turn into a null.
    texts_array.push_back(Param::of_text("a,\"b\"}"));
    texts_array.push_back(Param::of_text("NULL"));
    struct Case {
        const char* sql;
        Param param;
        const char* expected;
    };
    // Some expectations show a conversion: 0.1 comes back as 0.10000000000000001, its 17-digit
    // form, and plain text bound to json is expected as the JSON string "plain" with its quotes.
    Case cases[] = {
        { "SELECT $1::int4", Param::of_number(2147483647), "i:2147483647" },
        { "SELECT $1::int8", Param::of_int64(-9007199254740993), "s:-9007199254740993" },
        { "SELECT $1::float8", Param::of_double(0.1), "f:0.10000000000000001" },
        { "SELECT $1::numeric", Param::of_text("123.4500"), "s:123.4500" },
        { "SELECT $1::bool", Param::of_bool(false), "false" },
        { "SELECT $1::bytea", Param::of_bytes(std::string_view("\0\1\xff", 3)), "bytes:0001ff" },
        { "SELECT $1::timestamptz", Param::of_date(946684800000.0), "datetz:946684800000" },
        { "SELECT $1::date", Param::of_date(946771200000.0), "date:946771200000" },
        { "SELECT $1::jsonb", Param::of_json("{\"k\":[1,2]}"), "json:{\"k\": [1, 2]}" },
        { "SELECT $1::json", Param::of_text("plain"), "json:\"plain\"" },
        { "SELECT $1::int4[]", Param::of_array(elements), "[i:1,null,i:3]" },
        { "SELECT $1::text[]", Param::of_array(texts_array), "[s:a,\"b\"},s:NULL]" },
        { "SELECT $1::int4 IS NULL", Param::null(), "true" },
    };
    for (Case& c : cases) {
        // Twice: the second run binds with the types the server described.
        for (int i = 0; i < 2; i++) {
            // Built anew for each run because run() consumes the vector; c.param is copied into it
            // so that the second pass has it too.
            std::vector<Param> params;
            params.push_back(c.param);
            EXPECT_EQ(first_cell(run(*session, c.sql, std::move(params))), c.expected) << c.sql << " run " << i;
        }
    }

    // NUL cannot be in PostgreSQL text: refused before anything is sent, and the connection stays.
    Outcome& nul = run(*session, "SELECT $1::text", { Param::of_text(std::string_view("a\0b", 3)) });
    EXPECT_EQ(nul.error.code, "ERR_POSTGRES_INVALID_QUERY_BINDING");
    // A normal query afterwards shows that the refusal left the connection usable.
    EXPECT_EQ(first_cell(run(*session, "SELECT 1")), "i:1");
}

TEST(PostgresServer, ServerErrorsCarryTheirFields)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    Outcome& missing = run(*session, "SELECT * FROM no_such_table");
    EXPECT_EQ(missing.error.code, "ERR_POSTGRES_SERVER_ERROR");
    EXPECT_EQ(missing.error.sqlstate(), "42P01");
    // 'P' is the position in the query, counted from 1: "SELECT * FROM " takes 14 characters, so
    // the table name starts at 15.
    EXPECT_EQ(missing.error.server.get('P'), "15");
    EXPECT_EQ(missing.error.server.get('S'), "ERROR");
    EXPECT_EQ(missing.error.message, "relation \"no_such_table\" does not exist");

    Outcome& syntax = run(*session, "SELEC 1");
    // A syntax error has its own code, while the missing table above came under the general server
    // error; the SQLSTATE is available for both.
    EXPECT_EQ(syntax.error.code, "ERR_POSTGRES_SYNTAX_ERROR");
    EXPECT_EQ(syntax.error.sqlstate(), "42601");

    // The constraint is named so that field 'n' of the later error has a known value.
    run(*session, "CREATE TEMP TABLE unique_things (id int CONSTRAINT unique_things_pk PRIMARY KEY)", {}, true);
    run(*session, "INSERT INTO unique_things VALUES (1)", {}, true);
    Outcome& duplicate = run(*session, "INSERT INTO unique_things VALUES ($1)", { Param::of_int32(1) });
    EXPECT_EQ(duplicate.error.sqlstate(), "23505");
    EXPECT_EQ(duplicate.error.server.get('n'), "unique_things_pk");
    EXPECT_EQ(duplicate.error.server.get('t'), "unique_things");
    // The schema of a temporary table is numbered by the server, for example pg_temp_3, so it is
    // checked for presence and not for its value.
    EXPECT_FALSE(duplicate.error.server.get('s').empty());
    EXPECT_EQ(duplicate.error.server.get('D'), "Key (id)=(1) already exists.");

    // A statement that failed to prepare leaves the cache: once the table exists it prepares again.
    Outcome& early = run(*session, "SELECT count(*)::int4 FROM later_table WHERE $1::int4 > 0", { Param::of_int32(1) });
    EXPECT_EQ(early.error.sqlstate(), "42P01");
    run(*session, "CREATE TEMP TABLE later_table (x int)", {}, true);
    // Same text and same parameter kind as the failed query, so a cached failure would show up
    // here instead of the count 0.
    EXPECT_EQ(first_cell(run(*session, "SELECT count(*)::int4 FROM later_table WHERE $1::int4 > 0", { Param::of_int32(1) })), "i:0");

    // A simple query: each statement's result, and the rows of each.
    Outcome& several = run(*session, "INSERT INTO later_table VALUES (1), (2); SELECT x FROM later_table ORDER BY x", {}, true);
    ASSERT_EQ(several.results.size(), 2u);
    EXPECT_EQ(several.results[0].command, Command::insert);
    EXPECT_EQ(several.results[0].count, 2u);
    EXPECT_EQ(several.results[1].command, Command::select);
    // The two rows come from the SELECT; the INSERT adds a result with a count but no rows.
    EXPECT_EQ(several.rows.size(), 2u);
    EXPECT_EQ(run(*session, "CREATE TEMP TABLE t2 (x int)", {}, true).tags, std::vector<std::string> { "CREATE TABLE" });
    EXPECT_TRUE(session->is_connected && !session->is_closed);
}

TEST(PostgresServer, SessionEndedMidQuery)
{
    NEEDS_SERVER();
    auto victim = connect_main();
    auto admin = connect_main();
    ASSERT_TRUE(victim->is_connected && admin->is_connected);
    uint64_t sleeping = victim->send("SELECT pg_sleep(30)");
    // Sits behind the sleeping query, to check that a lost connection also fails queries that have
    // not been answered yet.
    uint64_t queued = victim->send("SELECT 2");
    ASSERT_TRUE(sleeping && queued);
    // Once the victim's query is running, its backend is ended as a stopping server ends it.
    pump([&] { return false; }, 300);
    std::string pid = std::to_string(victim->connection.backend_process_id());
    // A role may end the backends of its own role, so logging in as the same user is enough and no
    // superuser is needed.
    EXPECT_EQ(first_cell(run(*admin, "SELECT pg_terminate_backend(" + pid + ")", {}, true)), "true");
    ASSERT_TRUE(pump([&] { return victim->is_closed; }));
    EXPECT_TRUE(victim->outcomes[sleeping].failed);
    // 57P01 is admin_shutdown. The running query must carry the server's reason, not just the fact
    // that the connection went away.
    EXPECT_EQ(victim->outcomes[sleeping].error.sqlstate(), "57P01") << victim->outcomes[sleeping].error.message;
    EXPECT_TRUE(victim->outcomes[queued].failed);
    Error error;
    QueryRequest late;
    late.text = "SELECT 1";
    // After the close a query is refused directly by run(), so no pumping is needed to see the
    // error.
    EXPECT_FALSE(victim->connection.run(std::move(late), error));
    EXPECT_EQ(error.code, "ERR_POSTGRES_CONNECTION_CLOSED");
}

TEST(PostgresServer, PipelinedQueriesLeaveInOneWrite)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    // Prepares the statement beforehand, so the 200 queries below need no round trip to learn its
    // types and can all leave together.
    EXPECT_EQ(first_cell(run(*session, "SELECT $1::int4 + 1", { Param::of_int32(0) })), "i:1");
    EXPECT_EQ(session->connection.cached_statements(), 1u);
    // Taken after the warm-up, so the difference below counts the pipelined batch alone.
    size_t writes_before = session->connection.writes();
    std::vector<uint64_t> ids;
    for (int i = 0; i < 200; i++)
        ids.push_back(session->send("SELECT $1::int4 + 1", { Param::of_int32(i) }));
    // Answers come in the order of the queries, so the last one being done means that the others
    // are too. The sends above just queue; pump's first pass flushes them.
    ASSERT_TRUE(pump([&] { return session->outcomes[ids.back()].done(); }));
    EXPECT_EQ(session->connection.writes() - writes_before, 1u);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(first_cell(session->outcomes[ids[size_t(i)]]), "i:" + std::to_string(i + 1));
    EXPECT_EQ(session->connection.cached_statements(), 1u);
    // Another parameter kind is another statement.
    EXPECT_EQ(first_cell(run(*session, "SELECT $1::int4 + 1", { Param::of_double(1.5) })), "i:3");
    // The text is the same but the parameter is a double, so reusing the int4 statement would be
    // wrong. The server rounds 1.5 to 2 and adds 1, hence i:3.
    EXPECT_EQ(session->connection.cached_statements(), 2u);

    // New statements, errors and simple queries queued together still answer in order.
    std::vector<std::pair<uint64_t, std::string>> mixed;
    mixed.emplace_back(session->send("SELECT 'a'::text"), "s:a");
    mixed.emplace_back(session->send("SELECT $1::text || 'b'", { Param::of_text("a") }), "s:ab");
    // An error in the middle must stay with its own query: those queued behind it are still
    // expected to give their normal answers.
    mixed.emplace_back(session->send("SELECT 1/0"), "error:ERR_POSTGRES_SERVER_ERROR:division by zero");
    mixed.emplace_back(session->send("SELECT 'c'::text", {}, true), "s:c");
    mixed.emplace_back(session->send("SELECT $1::text || 'b'", { Param::of_text("d") }), "s:db");
    ASSERT_TRUE(pump([&] { return session->outcomes[mixed.back().first].done(); }));
    for (auto& [id, expected] : mixed)
        EXPECT_EQ(first_cell(session->outcomes[id]), expected);
}

TEST(PostgresServer, UnnamedStatementsAreNotCached)
{
    NEEDS_SERVER();
    Settings settings = settings_for("kiv", "PG_TEST_PASSWORD");
    settings.unnamed_statements = true;
    auto session = open_session(std::move(settings));
    ASSERT_TRUE(session->is_connected);
    // The same text three times would leave a cached statement if anything were cached, and the
    // zero count below rules that out.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first_cell(run(*session, "SELECT $1::int4 * 2", { Param::of_int32(i) })), "i:" + std::to_string(i * 2));
    EXPECT_EQ(first_cell(run(*session, "SELECT 5::int4")), "i:5");
    EXPECT_EQ(session->connection.cached_statements(), 0u);
}

TEST(PostgresServer, ListenNotify)
{
    NEEDS_SERVER();
    auto listener = connect_main();
    auto sender = connect_main();
    ASSERT_TRUE(listener->is_connected && sender->is_connected);
    // run() waits for LISTEN to complete; a notification sent before that would not reach this
    // session.
    run(*listener, "LISTEN kiv_channel", {}, true);
    // The NOTIFY statement takes no parameters, so the function is used to send the payload as
    // one.
    run(*sender, "SELECT pg_notify('kiv_channel', $1)", { Param::of_text("h\xC3\xA9llo") });
    // A notification belongs to no query, so the wait is on the recorded list and not on an
    // outcome.
    ASSERT_TRUE(pump([&] { return !listener->notifications.empty(); }));
    EXPECT_EQ(listener->notifications[0], "kiv_channel:h\xC3\xA9llo");
}

TEST(PostgresServer, MillionRowsStream)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    // Otherwise the million strings stored by the test itself would drown the memory figure it
    // wants to measure.
    session->keep_rows = false;
    long before = peak_rss_kb();
    auto start = std::chrono::steady_clock::now();
    Outcome& outcome = run(*session, "SELECT i, 'row number ' || i FROM generate_series(1, 1000000) i");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long after = peak_rss_kb();
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(session->rows_seen, 1000000u);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].count, 1000000u);
    std::cout << "1000000 rows streamed in " << seconds << " s; peak RSS " << before / 1024 << " MB before, " << after / 1024 << " MB after\n";
    // Rows are handed over one at a time: memory does not grow with the result.
    EXPECT_LT(after - before, 32 * 1024);
}

TEST(PostgresServer, UnixSocketAndLargeValues)
{
    NEEDS_SERVER();
    // No password is given, so the server must let this user in over its Unix socket without one.
    Settings settings = settings_for("kiv", nullptr);
    settings.path = env("PG_TEST_SOCKET");
    auto session = open_session(std::move(settings));
    ASSERT_TRUE(session->is_connected) << session->close_error.message;
    // Values far larger than a socket buffer: the write waits for the socket, the reply spans
    // many reads.
    std::string big(8 << 20, '\0');
    // Multiplying by 7, an odd number, runs through all 256 byte values before repeating, so NUL
    // and bytes that are not valid UTF-8 are included.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7);
    EXPECT_EQ(first_cell(run(*session, "SELECT length($1::bytea)", { Param::of_bytes(big) })), "i:8388608");
    std::string text(3 << 20, 'x');
    // A single odd character in a uniform text makes a shifted or reordered piece visible, which
    // 'x' alone would hide.
    text[12345] = 'y';
    EXPECT_EQ(first_cell(run(*session, "SELECT $1::text", { Param::of_text(text) })), "s:" + text);
    Outcome& echoed = run(*session, "SELECT $1::bytea", { Param::of_bytes(big) });
    EXPECT_EQ(first_cell(echoed), "bytes:" + kiv::sql::testing::hex(big));
}

TEST(PostgresServer, IdleLifetimeAndClose)
{
    NEEDS_SERVER();
    struct Case {
        uint32_t idle_ms, lifetime_ms;
        const char* code;
        const char* message;
    };
    // Each case sets one of the two limits and leaves the other at 0, so the code in the close
    // error shows which timer fired.
    const Case cases[] = {
        { 300, 0, "ERR_POSTGRES_IDLE_TIMEOUT", "Idle timeout reached after 300ms" },
        { 0, 400, "ERR_POSTGRES_LIFETIME_TIMEOUT", "Max lifetime timeout reached after 400ms" },
    };
    for (const Case& c : cases) {
        Settings settings = settings_for("kiv", "PG_TEST_PASSWORD");
        settings.idle_timeout_ms = c.idle_ms;
        settings.max_lifetime_ms = c.lifetime_ms;
        auto session = open_session(std::move(settings));
        ASSERT_TRUE(session->is_connected);
        // The query shows that the session works before the limit, and the timeout then has to
        // come with nothing in flight.
        EXPECT_EQ(first_cell(run(*session, "SELECT 1")), "i:1");
        ASSERT_TRUE(pump([&] { return session->is_closed; }, 10000));
        EXPECT_EQ(session->close_error.code, c.code);
        EXPECT_EQ(session->close_error.message, c.message);
    }
    // close() fails what is queued and reports the close once.
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    // Queued but not pumped, so nothing has been flushed when close() is called.
    uint64_t queued = session->send("SELECT pg_sleep(5)");
    // The close and the failure of the queued query are reported before close() returns, which is
    // why the checks below need no pump. The session and the query get different messages.
    session->connection.close();
    EXPECT_TRUE(session->is_closed);
    EXPECT_EQ(session->close_error.message, "Connection closed");
    EXPECT_EQ(session->outcomes[queued].error.code, "ERR_POSTGRES_CONNECTION_CLOSED");
    EXPECT_EQ(session->outcomes[queued].error.message, "Failed to bind query: ConnectionClosed");
}

// Figures for bench/postgres/core_vs_node.sh; not part of the suite.
TEST(PostgresServer, DISABLED_Bench)
{
    NEEDS_SERVER();
    auto session = connect_main();
    ASSERT_TRUE(session->is_connected);
    session->keep_rows = false;
    auto seconds_since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Starts above any real time so that the first run replaces it; the best of three lessens the
    // effect of other load on the machine.
    double rows_best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto start = std::chrono::steady_clock::now();
        run(*session, "SELECT i, 'row number ' || i FROM generate_series(1, 1000000) i");
        rows_best = std::min(rows_best, seconds_since(start));
    }
    session->keep_rows = true;
    auto start = std::chrono::steady_clock::now();
    uint64_t last = 0;
    // 40 batches of 500 make the 20000 queries in the printed figure. Waiting after each batch
    // limits how much is queued at once.
    for (int batch = 0; batch < 40; batch++) {
        for (int i = 0; i < 500; i++)
            last = session->send("SELECT $1::int4 + 1", { Param::of_int32(i) });
        ASSERT_TRUE(pump([&] { return session->outcomes[last].done(); }));
        // Cleared once the last query of the batch is done, when no outcome is still being filled,
        // so stored outcomes do not pile up over the run.
        session->outcomes.clear();
    }
    double pipelined = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // Each query waits for its answer before the next is sent, so this measures round trips where
    // the loop above measures throughput.
    for (int i = 0; i < 5000; i++) {
        run(*session, "SELECT $1::int4 + 1", { Param::of_int32(i) });
        session->outcomes.clear();
    }
    double sequential = seconds_since(start);
    std::printf("kiv core      rows_1M %.3f s   pipelined_20k %.3f s   sequential_5k %.3f s   peak_rss %ld MB\n", rows_best, pipelined, sequential,
                peak_rss_kb() / 1024);
}

TEST(PostgresServer, QueriesBeforeReadyAndCopy)
{
    NEEDS_SERVER();
    // Built by hand because open_session would wait for the connection, and the queries have to be
    // queued before it is ready.
    auto session = std::make_unique<Session>(settings_for("kiv", "PG_TEST_PASSWORD"));
    Error error;
    ASSERT_TRUE(session->connection.open(error));
    // Queued while the connection starts; written after its first ReadyForQuery.
    uint64_t early = session->send("SELECT $1::int4", { Param::of_int32(5) });
    uint64_t simple = session->send("SELECT 6", {}, true);
    // The simple query was queued last, so when it is done the earlier one has been answered as
    // well.
    ASSERT_TRUE(pump([&] { return session->outcomes[simple].done(); }));
    EXPECT_EQ(first_cell(session->outcomes[early]), "i:5");
    EXPECT_EQ(first_cell(session->outcomes[simple]), "i:6");

    // COPY TO STDOUT is consumed whole and resolves with its count; COPY FROM STDIN is refused.
    Outcome& out = run(*session, "COPY (SELECT generate_series(1, 3)) TO STDOUT", {}, true);
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].command, Command::copy);
    EXPECT_EQ(out.results[0].count, 3u);
    run(*session, "CREATE TEMP TABLE copied (x int)", {}, true);
    Outcome& in = run(*session, "COPY copied FROM STDIN", {}, true);
    EXPECT_TRUE(in.failed);
    // 57014 is query_canceled, the state the server reports when the client declines to supply the
    // copy data.
    EXPECT_EQ(in.error.sqlstate(), "57014");
    EXPECT_EQ(first_cell(run(*session, "SELECT 7")), "i:7");

    // The raw mode hands every value over as its wire bytes.
    for (const char* expected : { "raw:31,raw:78", "raw:00000001,raw:78" }) {
        QueryRequest request;
        // A fixed id well above those send() has used here, so it cannot collide with their
        // outcomes.
        request.id = 900;
        request.text = "SELECT 1::int4, 'x'::text";
        request.mode = ResultMode::raw;
        // Both passes use id 900. Without this the old outcome would still be done in the second
        // pass, and pump would return before the new answer came.
        session->outcomes.erase(900);
        ASSERT_TRUE(session->connection.run(std::move(request), error));
        ASSERT_TRUE(pump([&] { return session->outcomes[900].done(); }));
        ASSERT_EQ(session->outcomes[900].rows.size(), 1u);
        auto& row = session->outcomes[900].rows[0];
        // The first pass gets text, where "1" is byte 31, and the second binary, where an int4 of
        // 1 is 00000001; 'x' is byte 78 in both.
        EXPECT_EQ(row[0] + "," + row[1], expected);
    }
}
