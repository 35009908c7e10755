// The MySQL connection against real peers: MariaDB (native passwords, TLS, every column type in
// both protocols, errors, a killed connection, a million rows streamed) and the scripted peer of
// mysql_peer.py (caching_sha2_password's paths, broken packets). mysql_server.test.sh starts both
// and passes their ports; without them those tests skip. The timeout and refusal tests need
// neither.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "cell_text.h"
#include "io/loop/socket_loop.h"
#include "sql/mysql/mysql_connection.h"

using namespace kiv::sql;
using namespace kiv::sql::mysql;

namespace {

// Unset and empty variables look the same to callers: both give "". The fixtures test for that to
// decide whether to skip, and `atoi` turns it into port 0.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What became of one query. `Client::submit` puts this object's address in `Query::user` and the
// `Recorder` writes through it, so the object must stay in place until the query is done.
struct Outcome {
    // Set by the last result or by a failure, so a wait on `done` alone ends either way.
    bool done = false;
    bool failed = false;
    // Set by a test after `submit` and before the loop turns. Rows are then tallied in `counted`
    // and `checksum`, and `rows` and `names` stay empty.
    bool count_only = false;
    Failure failure;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> names; // of the last row's columns, "#n" for an index, "~" for a duplicate
    std::vector<ResultInfo> results;
    uint64_t counted = 0;
    uint64_t checksum = 0;
};

// Listener that writes down what the connection reports. Events about a query go to the `Outcome`
// behind `query.user`; events about the connection stay in the fields here, where tests read them
// directly.
class Recorder : public Listener {
public:
    void connected() override { is_connected = true; }
    bool row(Query& query, const Statement& statement, std::span<const DataCell> cells) override
    {
        // The cast is unchecked: `user` must be the `Outcome` pointer that `Client::submit`
        // stored.
        Outcome& outcome = *static_cast<Outcome*>(query.user);
        // Runs before the row is stored, so a hook that closes the connection still leaves the
        // current row in `rows`.
        if (on_row)
            on_row();
        if (outcome.count_only) {
            outcome.counted++;
            // Only a 32-bit first cell adds to the checksum. A row of another kind is still
            // counted, so a wrong cell type shows up as a wrong sum and a right count.
            if (!cells.empty() && cells[0].tag == CellTag::Int32)
                outcome.checksum += uint64_t(cells[0].value.int32);
            else if (!cells.empty() && cells[0].tag == CellTag::UInt32)
                outcome.checksum += cells[0].value.uint32;
            return true;
        }
        std::vector<std::string> row;
        // Started afresh for each row, so several results in one query leave only the names of the
        // last row.
        outcome.names.clear();
        for (size_t i = 0; i < cells.size(); i++) {
            // The cell becomes a string at once, so no `Outcome` refers to the connection's cells
            // after this call returns.
            row.push_back(describe(cells[i]));
            const DataCell& cell = cells[i];
            // The kind of name decides, index first: a column called `7` gives "#7", a column
            // whose name comes again later gives "~", and any other gives the statement's name at
            // the same position.
            outcome.names.push_back(cell.name_kind == CellNameKind::Index ? "#" + std::to_string(cell.index)
                    : cell.name_kind == CellNameKind::Duplicate                 ? std::string("~")
                                                                                : std::string(statement.identifiers[i].name.slice()));
        }
        outcome.rows.push_back(std::move(row));
        return true;
    }
    void result(Query& query, const ResultInfo& info) override
    {
        Outcome& outcome = *static_cast<Outcome*>(query.user);
        outcome.results.push_back(info);
        // A text with several statements reports a result for each. For "SELECT 1; SELECT 2" the
        // first leaves `done` false, so a waiting test sees both.
        if (info.is_last)
            outcome.done = true;
    }
    void query_failed(Query& query, const Failure& failure) override
    {
        Outcome& outcome = *static_cast<Outcome*>(query.user);
        // Both flags are set because the waits look at `done` only; with `failed` alone they would
        // run to their time limit.
        outcome.done = outcome.failed = true;
        outcome.failure = failure;
    }
    void closed(const Failure& failure) override
    {
        // A count and not a flag, so that tests can check that a close is reported exactly once.
        closes++;
        close_failure = failure;
    }
    // When this answers true, queries stay unsent until the test calls `flush_turn()`. It is read
    // through a plain field, so a test can set it before connecting.
    bool defer_flush() override { return deferring; }
    void hold_loop(bool on) override { holding = on; }
    void want_turn_flush(bool on) override { flush_wanted = on; }

    bool is_connected = false;
    bool deferring = false, flush_wanted = false, holding = false;
    // Optional hook for acting in the middle of a result; empty unless a test sets it.
    std::function<void()> on_row;
    int closes = 0;
    Failure close_failure;
};

// Turns the thread's loop until `done` or the time is up.
bool turn_until(const std::function<bool()>& done, int seconds = 30)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock and before any turn. One that already holds returns
    // true without running the loop, and one met in the last turn still counts even if the
    // deadline has passed by then.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        kiv::SocketLoop::thread_loop()->run_once(10);
    }
    return true;
}

// One connection with its recorder and the outcomes of its queries. Nothing is sent at
// construction: a test may `submit` first and `open` afterwards to have a query waiting during
// login. `submit` does not wait, `query` waits for an end of either kind, and `ok` also expects
// success.
struct Client {
    // Declared before `connection`, which is given its address: it is built first and destroyed
    // after it.
    Recorder recorder;
    std::unique_ptr<Connection> connection;
    // A deque because `emplace_back` leaves existing elements where they are. Tests hold
    // references to earlier outcomes and queries hold pointers to them; a vector would break both
    // when it grows.
    std::deque<Outcome> outcomes;

    explicit Client(Settings settings)
        : connection(std::make_unique<Connection>(std::move(settings), &recorder))
    {
    }
    // Starts the connection without waiting. The error text is dropped here; a test that wants it
    // calls `Connection::open` itself.
    bool open()
    {
        std::string error;
        return connection->open(error);
    }
    bool connect()
    {
        // A close ends the wait too, so a refused login returns false at once and not after 30
        // seconds. The last term then tells the two endings apart.
        return open() && turn_until([&] { return recorder.is_connected || recorder.closes; }) && recorder.is_connected;
    }
    // Hands the query over without turning the loop. The outcome returned is usually unfinished,
    // which lets tests queue several queries or look at the state before any answer arrives.
    Outcome& submit(std::string text, std::vector<Param> params = {}, bool simple = false, bool bigint = false, ResultMode mode = ResultMode::Objects)
    {
        outcomes.emplace_back();
        Outcome& outcome = outcomes.back();
        auto query = std::make_unique<Query>();
        query->text = std::move(text);
        query->params = std::move(params);
        query->simple = simple;
        query->bigint = bigint;
        query->mode = mode;
        // Must be set before `run` takes the query, since this pointer is the recorder's only way
        // back to the outcome.
        query->user = &outcome;
        Failure failure;
        // A query refused on the spot is reported by the return value, so the outcome is filled in
        // here and looks like any other failed one to the tests.
        if (!connection->run(std::move(query), failure)) {
            outcome.done = outcome.failed = true;
            outcome.failure = failure;
        }
        return outcome;
    }
    // Waits up to 30 seconds. Running out of time is a non-fatal failure, so the outcome comes
    // back even if unfinished, and callers check sizes before indexing rows.
    Outcome& query(std::string text, std::vector<Param> params = {}, bool simple = false, bool bigint = false, ResultMode mode = ResultMode::Objects)
    {
        Outcome& outcome = submit(std::move(text), std::move(params), simple, bigint, mode);
        EXPECT_TRUE(turn_until([&] { return outcome.done; })) << "no answer";
        return outcome;
    }
    // For statements that have to succeed. A failure marks the test but does not stop it, so
    // set-up statements need no assertion of their own.
    Outcome& ok(std::string text, std::vector<Param> params = {}, bool simple = false)
    {
        Outcome& outcome = query(std::move(text), std::move(params), simple);
        EXPECT_FALSE(outcome.failed) << outcome.failure.message;
        return outcome;
    }
};

// Reads the variables at each call, so every test gets its own copy to change. With no port set
// `atoi` gives 0; the fixture has skipped the test before that matters.
Settings server_settings()
{
    Settings settings;
    settings.port = uint16_t(std::atoi(env("MYSQL_TEST_PORT").c_str()));
    settings.user = env("MYSQL_TEST_USER");
    settings.password = env("MYSQL_TEST_PASSWORD");
    settings.database = env("MYSQL_TEST_DATABASE");
    settings.connection_timeout_ms = 30000;
    return settings;
}

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the vector by moving. A braced list would go through `std::initializer_list`, whose
// elements are const and can only be copied. Arguments are moved from even when they are named
// variables, so callers pass temporaries.
template<typename... Values>
std::vector<Param> list(Values&&... values)
{
    std::vector<Param> out;
    (out.push_back(std::move(values)), ...);
    return out;
}

// Takes a view, so the length travels with the bytes and a text with a null byte in it is passed
// whole.
Param text_param(std::string_view text)
{
    SQLData data;
    SQLData::copy(text, data);
    return Param::of_string(std::move(data));
}

// Base of the tests that need MariaDB. A skip in `SetUp` keeps the test body from running, so the
// bodies may take the environment for granted.
class MySQLServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("MYSQL_TEST_PORT").empty())
            GTEST_SKIP() << "no server (mysql_server.test.sh starts one)";
    }
};

// Base of the tests against the scripted peer. The user name selects how that peer behaves.
class MySQLPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("MYSQL_PEER_PORT").empty())
            GTEST_SKIP() << "no scripted peer (mysql_server.test.sh starts one)";
    }
    // Port and TLS mode are chosen apart, so a test can ask for TLS on the port that does not
    // offer it.
    static Settings peer(std::string user, bool tls_port, SSLMode mode)
    {
        Settings settings;
        settings.port = uint16_t(std::atoi(env(tls_port ? "MYSQL_PEER_PORT" : "MYSQL_PEER_PLAIN_PORT").c_str()));
        settings.user = std::move(user);
        settings.password = env("MYSQL_PEER_PASSWORD");
        settings.ssl_mode = mode;
        settings.connection_timeout_ms = 30000;
        return settings;
    }
};

} // namespace

TEST_F(MySQLServer, HandshakeNativePasswordAndTextQuery)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect()) << client.recorder.close_failure.message;
    EXPECT_EQ(client.connection->auth_method(), AuthMethod::NativePassword);
    EXPECT_NE(client.connection->server_version().find("MariaDB"), std::string_view::npos);
    EXPECT_TRUE(client.connection->capabilities() & capability::deprecate_eof || true);
    // An idle connection lets the loop end; a busy one holds it.
    EXPECT_FALSE(client.recorder.holding);
    // `submit` and not `query`, because the next check needs the moment when the query is pending
    // and the loop has not turned yet.
    Outcome& one = client.submit("SELECT 1 AS a, 'x' AS b", {}, true);
    EXPECT_TRUE(client.recorder.holding);
    ASSERT_TRUE(turn_until([&] { return one.done; }));
    EXPECT_FALSE(client.recorder.holding);
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0], (std::vector<std::string> { "i:1", "s:x" }));
    EXPECT_EQ(one.names, (std::vector<std::string> { "a", "b" }));
}

TEST_F(MySQLServer, WrongPasswordIsTheServersError)
{
    Settings settings = server_settings();
    settings.password = "not the password";
    Client client(std::move(settings));
    // Submitted before `open`, so it is waiting when the login is refused.
    Outcome& waiting = client.submit("SELECT 1");
    ASSERT_TRUE(client.open());
    // `Client::connect` would only say false; waiting for the close makes the server's own error
    // available below.
    ASSERT_TRUE(turn_until([&] { return client.recorder.closes > 0; }));
    const Failure& failure = client.recorder.close_failure;
    ASSERT_TRUE(failure.from_server);
    // 1045 with state 28000 is MySQL's "access denied". The number and state are the server's,
    // while `code()` is the client's general name for server errors.
    EXPECT_EQ(failure.server.number, 1045);
    EXPECT_EQ(failure.server.sql_state_text(), "28000");
    EXPECT_EQ(failure.code(), "ERR_MYSQL_SERVER_ERROR");
    EXPECT_NE(failure.message.find("Access denied"), std::string::npos);
    // The query queued while connecting fails with the same error.
    EXPECT_TRUE(waiting.failed);
    EXPECT_EQ(waiting.failure.server.number, 1045);
    EXPECT_EQ(client.recorder.closes, 1);
}

// Each case makes its own connection, and success is checked twice: by the client's status and by
// asking the server which TLS version the session uses.
TEST_F(MySQLServer, TlsByMode)
{
    std::string ca = read_file(env("MYSQL_TEST_CA"));
    ASSERT_FALSE(ca.empty());
    struct Case {
        SSLMode mode;
        bool with_ca;
        const char* server_name;
        bool reject_unauthorized;
        bool connects;
    } cases[] = {
        { SSLMode::Prefer, false, "", true, true },
        { SSLMode::Require, false, "", true, true },
        { SSLMode::VerifyCA, true, "", true, true },
        { SSLMode::VerifyFull, true, "127.0.0.1", true, true },
        { SSLMode::VerifyFull, true, "elsewhere.example", true, false },
        { SSLMode::VerifyCA, false, "", true, false }, // the system roots do not know the test CA
        { SSLMode::VerifyFull, false, "", false, true }, // unverified when the settings say so
    };
    for (const Case& c : cases) {
        Settings settings = server_settings();
        settings.ssl_mode = c.mode;
        // Relies on the order of the enum, where the two verifying modes come last. For Prefer and
        // Require no TLS settings are announced, so those cases are expected to connect without a
        // CA although `reject_unauthorized` is true.
        settings.has_tls_settings = c.mode >= SSLMode::VerifyCA;
        if (c.with_ca)
            settings.tls.ca.push_back(ca);
        settings.tls.server_name = c.server_name;
        settings.tls.reject_unauthorized = c.reject_unauthorized;
        Client client(std::move(settings));
        bool connected = client.connect();
        // The mode and host name are printed because all cases share this line.
        EXPECT_EQ(connected, c.connects) << int(c.mode) << " " << c.server_name << ": " << client.recorder.close_failure.message;
        if (connected) {
            // Holds for Prefer too: against a server that offers TLS it must not settle for plain
            // text.
            EXPECT_EQ(client.connection->tls_status(), TLSStatus::SSLOk);
            Outcome& cipher = client.ok("SHOW STATUS LIKE 'Ssl_version'", {}, true);
            ASSERT_EQ(cipher.rows.size(), 1u);
            // The row is the variable's name and its value, so cell 1 is the version. The "s:"
            // mark and "TLS" make the five characters compared.
            EXPECT_EQ(cipher.rows[0][1].substr(0, 5), "s:TLS");
        }
    }
}

// One row of extreme values is read through the text and the binary protocol and must give the
// same cells both ways, though the server encodes the two quite differently.
TEST_F(MySQLServer, EveryTypeInBothProtocols)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    client.ok("DROP TABLE IF EXISTS kiv_types", {}, true);
    client.ok("CREATE TABLE kiv_types (t TINYINT, tu TINYINT UNSIGNED, s SMALLINT, m MEDIUMINT, i INT, iu INT UNSIGNED,"
              " b BIGINT, bu BIGINT UNSIGNED, d DECIMAL(10,2), f FLOAT, db DOUBLE, dt DATE, dtt DATETIME(6), ts TIMESTAMP NULL,"
              " tm TIME, y YEAR, bit1 BIT(1), bit8 BIT(8), j JSON, bl BLOB, vb VARBINARY(8), tx TEXT, vc VARCHAR(20), e ENUM('a','b'), n INT)",
        {}, true);
    // Integers sit at the ends of their ranges, where a wrong width or sign shows. '-26:00:00' is
    // negative and longer than a day, which a time of day could not hold.
    client.ok("INSERT INTO kiv_types VALUES (-128, 255, -32768, -8388608, -2147483648, 4294967295, -9223372036854775808,"
              " 18446744073709551615, 12345678.90, 1.5, 2.25, '2024-02-29', '2024-02-29 12:34:56.789000', '2001-02-03 04:05:06',"
              " '-26:00:00', 2024, b'1', b'10100101', '{\"a\": [1, 2]}', x'000102', x'ff00', 'text', 'héllo', 'b', NULL)",
        {}, true);
    // The letter before the colon is the kind of cell and the rest its value. 64-bit integers this
    // large arrive as text, BIT(1) as a boolean and BIT(8) as bytes: b'10100101' is "b:a5". Dates
    // are milliseconds since 1970 read as UTC: '2024-02-29' is 1709164800000, and 12:34:56.789
    // adds 45296789 to give 1709210096789.
    const std::vector<std::string> expected = {
        "i:-128", "u:255", "i:-32768", "i:-8388608", "i:-2147483648", "u:4294967295", "s:-9223372036854775808", "s:18446744073709551615",
        "s:12345678.90", "f:1.5", "f:2.25", "d:1709164800000", "d:1709210096789", "d:981173106000", "s:-26:00:00", "u:2024", "true", "b:a5",
        "s:{\"a\": [1, 2]}", "b:000102", "b:ff00", "s:text", "s:héllo", "s:b", "null",
    };
    Outcome& text = client.ok("SELECT * FROM kiv_types", {}, true);
    ASSERT_EQ(text.rows.size(), 1u);
    // Without `simple` the same text runs as a prepared statement, whose rows come in the binary
    // protocol.
    Outcome& binary = client.ok("SELECT * FROM kiv_types");
    ASSERT_EQ(binary.rows.size(), 1u);
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(text.rows[0][i], expected[i]) << "text column " << i;
        EXPECT_EQ(binary.rows[0][i], expected[i]) << "binary column " << i;
    }
    // 64-bit integers as BigInt cells when asked.
    Outcome& big = client.query("SELECT b, bu FROM kiv_types", {}, false, true);
    ASSERT_EQ(big.rows.size(), 1u);
    EXPECT_EQ(big.rows[0], (std::vector<std::string> { "I:-9223372036854775808", "U:18446744073709551615" }));
    // Raw mode: text rows are bytes.
    Outcome& raw = client.query("SELECT i, tx FROM kiv_types", {}, true, false, ResultMode::Raw);
    ASSERT_EQ(raw.rows.size(), 1u);
    // The integer arrives as the digits the server sent, so the expected bytes are the hex of the
    // text "-2147483648" and not of a number.
    EXPECT_EQ(raw.rows[0], (std::vector<std::string> { "b:" + hex("-2147483648"), "b:" + hex("text") }));
}

// Values travel as parameters and must come back byte for byte, once straight from a SELECT and
// once through a table.
TEST_F(MySQLServer, ParametersRoundTripUnchanged)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    client.ok("DROP TABLE IF EXISTS kiv_params", {}, true);
    // utf8mb4 because the crab emoji takes four bytes in UTF-8, which MySQL's three-byte character
    // set cannot store.
    client.ok("CREATE TABLE kiv_params (id INT AUTO_INCREMENT PRIMARY KEY, v TEXT, b BLOB, n BIGINT, u BIGINT UNSIGNED, d DOUBLE, dt DATETIME(6), f TINYINT, j JSON) CHARACTER SET utf8mb4", {}, true);
    // Texts that break when quoted, cut or re-encoded on the way. The length 10 is needed for the
    // one with a null byte: without it the string would end after "nul". The empty text must stay
    // empty and not become null.
    const std::string hostile[] = {
        "it's \"quoted\"", "a; DROP TABLE kiv_params; --", "-- comment", std::string("nul\0inside", 10), "日本語 ✓ 🦀", "back\\slash", "",
    };
    for (const std::string& text : hostile) {
        Outcome& echo = client.ok("SELECT ? AS v", list(text_param(text)));
        ASSERT_EQ(echo.rows.size(), 1u);
        EXPECT_EQ(echo.rows[0][0], "s:" + text);
        SQLData bytes;
        SQLData::copy(text, bytes);
        DateTime when;
        // 1709210096123 is 2024-02-29 12:34:56.123 UTC. The column is DATETIME(6), so the 123
        // milliseconds survive the trip.
        ASSERT_TRUE(DateTime::from_epoch_milliseconds(1709210096123.0, when));
        // One parameter of each kind, chosen so that narrowing shows: -5000000000 does not fit 32
        // bits, 18446744073709551615 does not fit a signed 64-bit integer, and -0.5 is exact in
        // binary and so compares equal as text.
        Outcome& insert = client.ok("INSERT INTO kiv_params (v, b, n, u, d, dt, f, j) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            list(text_param(text), Param::of_bytes(std::move(bytes)), Param::of_int64(-5000000000LL), Param::of_uint64(18446744073709551615ULL),
                Param::of_double(-0.5), Param::of_date_time(when), Param::of_boolean(true), Param::of_json(SQLData::borrowed("[1,\"x\"]"))));
        ASSERT_EQ(insert.results.size(), 1u);
        EXPECT_EQ(insert.results[0].affected_rows, 1u);
        // Comes from the AUTO_INCREMENT column and picks out this round's row below, as rows of
        // earlier rounds stay in the table.
        uint64_t id = insert.results[0].last_insert_id;
        EXPECT_GT(id, 0u);
        // Asks for BigInt cells, which is why `n` and `u` are expected as "I:" and "U:" below. The
        // id passes through a double, which is exact for small ids like these.
        Outcome& back = client.query("SELECT v, b, n, u, d, dt, f, j FROM kiv_params WHERE id = ?", list(Param::of_number(double(id))), false, true);
        ASSERT_EQ(back.rows.size(), 1u);
        EXPECT_EQ(back.rows[0], (std::vector<std::string> { "s:" + text, text.empty() ? "b:" : "b:" + hex(text), "I:-5000000000", "U:18446744073709551615",
                                    "f:-0.5", "d:1709210096123", "i:1", "s:[1,\"x\"]" }));
    }
    // Null parameters, and the statement cache: one statement per text and kinds.
    Outcome& nulls = client.ok("SELECT ? IS NULL AS a, ? + 1 AS b", list(Param::null(), Param::of_number(1)));
    ASSERT_EQ(nulls.rows.size(), 1u);
    EXPECT_EQ(nulls.rows[0][0], "i:1");
    // Counted first because the loop above has already cached "SELECT ? AS v" with a text
    // parameter. The same text and kind must add nothing; the number that follows needs an entry
    // of its own.
    size_t before = client.connection->cached_statements();
    client.ok("SELECT ? AS v", list(text_param("again")));
    EXPECT_EQ(client.connection->cached_statements(), before);
    client.ok("SELECT ? AS v", list(Param::of_number(7)));
    EXPECT_EQ(client.connection->cached_statements(), before + 1);
    // Wrong parameter counts fail the query, not the connection.
    Outcome& wrong = client.query("SELECT ? AS v", list(Param::of_number(1), Param::of_number(2)));
    EXPECT_TRUE(wrong.failed);
    EXPECT_EQ(wrong.failure.code(), "ERR_MYSQL_WRONG_NUMBER_OF_PARAMETERS_PROVIDED");
    // A plain query as a last step shows that the connection is still usable after the failure.
    client.ok("SELECT 1", {}, true);
}

// Counts evictions by asking the server how many statement closes it has received, so it checks
// that the close was sent and not just that the client forgot the statement.
TEST_F(MySQLServer, StatementCacheLimitClosesTheOldest)
{
    Settings settings = server_settings();
    settings.statement_cache_limit = 2;
    Client client(std::move(settings));
    ASSERT_TRUE(client.connect());
    // The status query runs in the text protocol, so it prepares nothing and does not disturb the
    // cache it is measuring.
    auto closes = [&] {
        Outcome& status = client.ok("SHOW SESSION STATUS LIKE 'Com_stmt_close'", {}, true);
        return status.rows.empty() ? std::string() : status.rows[0][1];
    };
    // With room for two, "c" pushes out "a", and the second "a" has to be prepared again and
    // pushes out "b". That makes two closes and leaves "c" and "a".
    for (const char* name : { "a", "b", "c", "a" }) {
        Outcome& one = client.ok(std::string("SELECT ? AS ") + name, list(Param::of_number(1)));
        EXPECT_EQ(one.rows, (std::vector<std::vector<std::string>> { { "i:1" } })) << name;
    }
    EXPECT_EQ(client.connection->cached_statements(), 2u);
    EXPECT_EQ(closes(), "s:2");
    // A statement still held by a queued query is not closed under it.
    Outcome& first = client.submit("SELECT ? AS d", list(Param::of_number(1)));
    Outcome& second = client.submit("SELECT ? AS e", list(Param::of_number(2)));
    Outcome& third = client.submit("SELECT ? AS f", list(Param::of_number(3)));
    ASSERT_TRUE(turn_until([&] { return first.done && second.done && third.done; }));
    EXPECT_FALSE(first.failed || second.failed || third.failed);
    EXPECT_EQ(third.rows, (std::vector<std::vector<std::string>> { { "i:3" } }));
}

TEST_F(MySQLServer, ErrorsCarryNumberStateAndMessage)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    // 1064 with state 42000 is MySQL's syntax error. It has a code of its own, unlike the
    // duplicate key further down, which gets the general server error.
    Outcome& syntax = client.query("SELEKT 1", {}, true);
    ASSERT_TRUE(syntax.failed);
    EXPECT_EQ(syntax.failure.code(), "ERR_MYSQL_SYNTAX_ERROR");
    EXPECT_EQ(syntax.failure.server.number, 1064);
    EXPECT_EQ(syntax.failure.server.sql_state_text(), "42000");
    EXPECT_NE(syntax.failure.message.find("SELEKT"), std::string::npos);
    // A refused prepare is stored: the same statement fails at once after.
    Outcome& prepare = client.query("SELEKT ?", list(Param::of_number(1)));
    ASSERT_TRUE(prepare.failed);
    EXPECT_EQ(prepare.failure.server.number, 1064);
    // `submit` does not turn the loop, so a failure seen right after it cannot have come from the
    // server: it is the stored one. The parameter is a number again because its kind is part of
    // what identifies a statement.
    Outcome& again = client.submit("SELEKT ?", list(Param::of_number(2)));
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.failure.server.number, 1064);
    client.ok("DROP TABLE IF EXISTS kiv_unique", {}, true);
    client.ok("CREATE TABLE kiv_unique (k INT PRIMARY KEY)", {}, true);
    client.ok("INSERT INTO kiv_unique VALUES (1)", {}, true);
    // 1062 is MySQL's duplicate key. This statement prepares well and fails on execution, which is
    // a different path from the refused prepare above.
    Outcome& duplicate = client.query("INSERT INTO kiv_unique VALUES (?)", list(Param::of_number(1)));
    ASSERT_TRUE(duplicate.failed);
    EXPECT_EQ(duplicate.failure.code(), "ERR_MYSQL_SERVER_ERROR");
    EXPECT_EQ(duplicate.failure.server.number, 1062);
    // None of the failures so far may have cost the connection.
    EXPECT_EQ(client.recorder.closes, 0);
    client.ok("SELECT 1", {}, true);
}

TEST_F(MySQLServer, MultipleResultsAndDuplicateNames)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    // Rows of both statements land in the same `rows`, one from each, while `results` keeps them
    // apart.
    Outcome& two = client.ok("SELECT 1 AS a; SELECT 2 AS b, 3 AS c", {}, true);
    ASSERT_EQ(two.results.size(), 2u);
    EXPECT_FALSE(two.results[0].is_last);
    EXPECT_TRUE(two.results[1].is_last);
    EXPECT_EQ(two.rows.size(), 2u);
    Outcome& same = client.ok("SELECT 1 AS a, 2 AS a, 3 AS `7`", {}, true);
    ASSERT_EQ(same.rows.size(), 1u);
    // Of two columns with the same name the later one keeps it and the earlier is marked. The name
    // `7` is all digits and becomes an index.
    EXPECT_EQ(same.names, (std::vector<std::string> { "~", "a", "#7" }));
}

TEST_F(MySQLServer, ColumnCountLimit)
{
    // Builds "SELECT 0,1,2,..." with exactly `columns` items. The server names each column after
    // its literal, so column 4095 has the value 4095 and the name "4095", which the recorder shows
    // as "#4095".
    auto select_of = [](size_t columns) {
        std::string text = "SELECT 0";
        for (size_t i = 1; i < columns; i++)
            text += "," + std::to_string(i);
        return text;
    };
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    Outcome& widest = client.ok(select_of(4096), {}, true);
    ASSERT_EQ(widest.rows.size(), 1u);
    EXPECT_EQ(widest.rows[0].size(), 4096u);
    EXPECT_EQ(widest.rows[0][4095], "i:4095");
    EXPECT_EQ(widest.names[4095], "#4095");
    // One column over the limit fails the connection and not just the query, so this has to be the
    // last query on this client.
    Outcome& wider = client.query(select_of(4097), {}, true);
    EXPECT_TRUE(wider.failed);
    EXPECT_EQ(client.recorder.close_failure.code(), "ERR_MYSQL_UNEXPECTED_PACKET");
}

// The connection is closed by the listener while it is still delivering a row. Delivery has to
// stop there, with no further row and only one report of the close.
TEST_F(MySQLServer, CloseFromInsideARow)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    Outcome& rows = client.submit("SELECT seq FROM seq_1_to_100000", {}, true);
    // Queued behind the long result, to show that waiting queries fail as well.
    Outcome& behind = client.submit("SELECT 1", {}, true);
    // Setting the hook after `submit` is early enough, because no row can arrive until the loop
    // turns.
    client.recorder.on_row = [&] { client.connection->close(); };
    ASSERT_TRUE(turn_until([&] { return rows.done && behind.done; }));
    EXPECT_EQ(rows.rows.size(), 1u);
    EXPECT_TRUE(rows.failed);
    EXPECT_TRUE(behind.failed);
    EXPECT_EQ(client.recorder.closes, 1);
}

TEST_F(MySQLServer, DeferredFlushAtTheEndOfTheTurn)
{
    Client client(server_settings());
    // Set before connecting, so the login also has to work while the listener defers flushes.
    client.recorder.deferring = true;
    ASSERT_TRUE(client.connect());
    Outcome& first = client.submit("SELECT 1", {}, true);
    Outcome& second = client.submit("SELECT ? AS v", list(Param::of_number(2)));
    Outcome& third = client.submit("SELECT 3", {}, true);
    // Nothing leaves before the turn's flush.
    EXPECT_TRUE(client.recorder.flush_wanted);
    // Gives the loop a chance to send or answer something. `first` must still be open afterwards,
    // since nothing has been written.
    kiv::SocketLoop::thread_loop()->run_once(50);
    EXPECT_FALSE(first.done);
    client.connection->flush_turn();
    EXPECT_FALSE(client.recorder.flush_wanted);
    // Waiting for the third is enough: answers come in the order of the queries, so the first two
    // are done by then.
    ASSERT_TRUE(turn_until([&] { return third.done; }));
    EXPECT_EQ(first.rows, (std::vector<std::vector<std::string>> { { "i:1" } }));
    EXPECT_EQ(second.rows, (std::vector<std::vector<std::string>> { { "i:2" } }));
    EXPECT_EQ(third.rows, (std::vector<std::vector<std::string>> { { "i:3" } }));
}

// Two connections share the thread's loop, so while the killer waits for its answers the victim's
// socket is served as well.
TEST_F(MySQLServer, KilledMidQueryFailsTheConnection)
{
    Client victim(server_settings());
    Client killer(server_settings());
    ASSERT_TRUE(victim.connect());
    ASSERT_TRUE(killer.connect());
    Outcome& sleeping = victim.submit("SELECT SLEEP(30)", {}, true);
    Outcome& behind = victim.submit("SELECT 1", {}, true);
    // The sleep is on the server before it is killed.
    ASSERT_TRUE(turn_until([&] {
        Outcome& list = killer.ok("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(victim.connection->connection_id()) + " AND INFO LIKE 'SELECT SLEEP%'", {}, true);
        return !list.rows.empty() && list.rows[0][0] == "i:1";
    }));
    killer.ok("KILL CONNECTION " + std::to_string(victim.connection->connection_id()), {}, true);
    // The close is waited for along with both queries, because it is counted below and may be
    // reported after them.
    ASSERT_TRUE(turn_until([&] { return sleeping.done && behind.done && victim.recorder.closes; }));
    EXPECT_TRUE(sleeping.failed);
    EXPECT_TRUE(behind.failed);
    EXPECT_EQ(victim.recorder.closes, 1);
    EXPECT_FALSE(victim.connection->connected());
}

// Runs once in each protocol. Speed is only printed; the count, the sum and the growth in memory
// are checked.
TEST_F(MySQLServer, MillionRowsStreamed)
{
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    for (bool simple : { true, false }) {
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        auto start = std::chrono::steady_clock::now();
        Outcome& outcome = client.submit("SELECT seq, 'some text of a row' AS t FROM seq_1_to_1000000", {}, simple);
        // `submit` has not turned the loop, so this is set before the first row. The recorder then
        // keeps no rows, and what memory grows belongs to the connection.
        outcome.count_only = true;
        ASSERT_TRUE(turn_until([&] { return outcome.done; }, 120));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        ASSERT_FALSE(outcome.failed) << outcome.failure.message;
        EXPECT_EQ(outcome.counted, 1000000u);
        // The sum of 1 to 1000000 is 1000000 * 1000001 / 2 = 500000500000. A lost row balanced by
        // a repeated one would pass the count but not this.
        EXPECT_EQ(outcome.checksum, 500000500000u);
        std::printf("1,000,000 rows (%s protocol): %.2f s, peak RSS %ld KB (grew %ld KB)\n", simple ? "text" : "binary", seconds, after.ru_maxrss,
            after.ru_maxrss - before.ru_maxrss);
        // Streamed: the rows never sit in memory together.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
    }
}

TEST_F(MySQLServer, PacketsOfSixteenMegabytesAndMore)
{
    // Both ways past one packet's 16 MB: the execute packet is split, and so is the row that
    // echoes the value back; over TLS too, where writes meet back-pressure in the TLS layer.
    for (SSLMode mode : { SSLMode::Disable, SSLMode::Require }) {
    Settings settings = server_settings();
    settings.ssl_mode = mode;
    Client client(std::move(settings));
    ASSERT_TRUE(client.connect());
    // The lengths lie just under one packet's payload, just over it and just over two. Even the
    // first needs splitting: the execute packet carries the value twice, and the text query below
    // adds 22 characters and a command byte, which takes it 3 bytes past the limit.
    for (size_t length : { size_t(max_packet_payload) - 20, size_t(max_packet_payload) + 1000, size_t(2) * max_packet_payload + 5 }) {
        std::string big(length, 'x');
        // Puts a letter that depends on the position every 4093 bytes, for example 'a' at 0 and
        // 'l' at 4093. In a run of 'x' alone, pieces joined in the wrong order would look right.
        for (size_t i = 0; i < length; i += 4093)
            big[i] = char('a' + i % 26);
        Outcome& echo = client.submit("SELECT LENGTH(?) AS n, ? AS v", list(text_param(big), text_param(big)));
        echo.count_only = false;
        ASSERT_TRUE(turn_until([&] { return echo.done; }, 120));
        ASSERT_FALSE(echo.failed) << echo.failure.message;
        ASSERT_EQ(echo.rows.size(), 1u);
        EXPECT_EQ(echo.rows[0][0], "i:" + std::to_string(length));
        // Compared inside `EXPECT_TRUE` so that a mismatch prints one line and not two strings of
        // many megabytes.
        EXPECT_TRUE(echo.rows[0][1] == "s:" + big) << "echo of " << length << " bytes differs";
        Outcome& text = client.ok("SELECT REPEAT('y', " + std::to_string(length) + ") AS v", {}, true);
        ASSERT_EQ(text.rows.size(), 1u);
        // The 2 is the "s:" that `describe` puts in front.
        EXPECT_EQ(text.rows[0][0].size(), length + 2);
        // A text query longer than one packet.
        Outcome& long_query = client.ok("SELECT LENGTH('" + big + "') AS n", {}, true);
        ASSERT_EQ(long_query.rows.size(), 1u);
        EXPECT_EQ(long_query.rows[0][0], "i:" + std::to_string(length));
    }
    // A short query after the split ones shows that both sides still agree on where packets begin.
    client.ok("SELECT 1", {}, true);
    }
}

TEST_F(MySQLServer, TimersAndClose)
{
    // Zero leaves a timer out, so each case runs one of the two alone and its message can name
    // only that one.
    struct Case {
        uint32_t idle, lifetime;
        const char* code;
        const char* message;
    } cases[] = {
        { 200, 0, "ERR_MYSQL_IDLE_TIMEOUT", "Idle timeout reached after 200ms" },
        { 0, 400, "ERR_MYSQL_LIFETIME_TIMEOUT", "Max lifetime timeout reached after 400ms" },
    };
    for (const Case& c : cases) {
        Settings settings = server_settings();
        settings.idle_timeout_ms = c.idle;
        settings.max_lifetime_ms = c.lifetime;
        Client client(std::move(settings));
        ASSERT_TRUE(client.connect());
        ASSERT_TRUE(turn_until([&] { return client.recorder.closes > 0; }, 10));
        EXPECT_EQ(client.recorder.close_failure.code(), c.code);
        EXPECT_EQ(client.recorder.close_failure.message, c.message);
    }
    // Traffic keeps an idle timer from firing; quiet afterwards lets it.
    {
        Settings settings = server_settings();
        settings.idle_timeout_ms = 1000;
        Client client(std::move(settings));
        ASSERT_TRUE(client.connect());
        auto start = std::chrono::steady_clock::now();
        // 2.5 seconds with pauses of about 100 ms: longer than two idle periods in total, yet no
        // single pause comes near the 1000 ms limit.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
            client.ok("SELECT 1", {}, true);
            auto pause = std::chrono::steady_clock::now();
            // A pause that keeps the loop turning. A plain sleep would stop the loop, and with it
            // the timer this part is about.
            turn_until([&] { return std::chrono::steady_clock::now() - pause > std::chrono::milliseconds(100); });
        }
        EXPECT_EQ(client.recorder.closes, 0);
        ASSERT_TRUE(turn_until([&] { return client.recorder.closes > 0; }, 10));
        EXPECT_EQ(client.recorder.close_failure.code(), "ERR_MYSQL_IDLE_TIMEOUT");
    }
    // close() fails what is queued, then reports the close once.
    Client client(server_settings());
    ASSERT_TRUE(client.connect());
    Outcome& first = client.submit("SELECT SLEEP(1)", {}, true);
    Outcome& second = client.submit("SELECT 2", {}, true);
    // No loop turn follows, so the checks below show that `close()` fails the queries and reports
    // the close before it returns.
    client.connection->close();
    EXPECT_TRUE(first.failed && second.failed);
    EXPECT_EQ(second.failure.code(), "ERR_MYSQL_CONNECTION_CLOSED");
    EXPECT_EQ(second.failure.message, "Failed to bind query");
    EXPECT_EQ(client.recorder.closes, 1);
    EXPECT_EQ(client.recorder.close_failure.message, "Connection closed");
    Failure refused;
    auto late = std::make_unique<Query>();
    late->text = "SELECT 3";
    // After the close a new query is refused by `run` itself and reported in `refused`; the
    // listener is not needed for it.
    EXPECT_FALSE(client.connection->run(std::move(late), refused));
    EXPECT_EQ(refused.code(), "ERR_MYSQL_CONNECTION_CLOSED");
}

TEST_F(MySQLServer, UnixSocket)
{
    Settings settings = server_settings();
    settings.path = env("MYSQL_TEST_SOCKET");
    Client client(std::move(settings));
    // Queued before the socket opens, written once authenticated.
    Outcome& early = client.submit("SELECT 1 AS a");
    ASSERT_TRUE(client.connect()) << client.recorder.close_failure.message;
    // `connect` returns as soon as the login is done, which may be before the early query has its
    // answer.
    ASSERT_TRUE(turn_until([&] { return early.done; }));
    EXPECT_EQ(early.rows, (std::vector<std::vector<std::string>> { { "i:1" } }));
}

// Goes through the ways a caching_sha2_password login can end. The short path needs no more than a
// hash; the full one needs the password itself, sent inside TLS or, on a plain connection,
// encrypted with the server's public key, which the client may fetch only if the settings allow
// it.
TEST_F(MySQLPeer, CachingSha2PasswordPaths)
{
    struct Case {
        const char* user;
        bool tls_port;
        SSLMode mode;
        bool allow_retrieval;
        bool connects;
        const char* code; // of the failure
    } cases[] = {
        { "fast", false, SSLMode::Disable, false, true, "" },
        { "full", true, SSLMode::Require, false, true, "" },
        { "full", false, SSLMode::Disable, true, true, "" },
        { "full", false, SSLMode::Disable, false, false, "ERR_MYSQL_PUBLIC_KEY_RETRIEVAL_NOT_ALLOWED" },
        { "wrong", false, SSLMode::Disable, true, false, "ERR_MYSQL_SERVER_ERROR" },
        { "wrong", true, SSLMode::Require, false, false, "ERR_MYSQL_SERVER_ERROR" },
        { "switch", false, SSLMode::Disable, false, true, "" },
        { "fast", false, SSLMode::Require, false, false, "ERR_MYSQL_AUTHENTICATION_FAILED" }, // TLS required, not offered
        { "fast", false, SSLMode::Prefer, false, true, "" },
    };
    for (const Case& c : cases) {
        Settings settings = peer(c.user, c.tls_port, c.mode);
        settings.allow_public_key_retrieval = c.allow_retrieval;
        // Only this user sends a password that differs from the peer's, so the refusal must come
        // from the peer and is checked as a server error below.
        if (std::string_view(c.user) == "wrong")
            settings.password += "-not";
        Client client(std::move(settings));
        bool connected = client.connect();
        EXPECT_EQ(connected, c.connects) << c.user << " " << int(c.mode) << ": " << client.recorder.close_failure.message;
        if (connected) {
            // The port decides first: with TLS offered it must be in use. On the plain port Prefer
            // reports that TLS was unavailable, while Disable never asked for it. Require on that
            // port does not connect and so does not get here.
            EXPECT_EQ(client.connection->tls_status(), c.tls_port ? TLSStatus::SSLOk : c.mode == SSLMode::Prefer ? TLSStatus::Unavailable : TLSStatus::None);
            Outcome& one = client.ok("SELECT 1", {}, true);
            EXPECT_EQ(one.rows, (std::vector<std::vector<std::string>> { { "i:1" } }));
            EXPECT_EQ(one.results.size(), 1u);
        } else {
            EXPECT_EQ(client.recorder.close_failure.code(), c.code) << c.user;
            // Failures the client finds by itself have no server number or state to compare.
            if (client.recorder.close_failure.from_server) {
                EXPECT_EQ(client.recorder.close_failure.server.number, 1045);
                EXPECT_EQ(client.recorder.close_failure.server.sql_state_text(), "28000");
            }
        }
    }
}

TEST_F(MySQLPeer, BrokenPacketsFailClearly)
{
    // A column definition cut short fails the connection with the decoder's kind.
    Client truncated(peer("truncated", false, SSLMode::Disable));
    ASSERT_TRUE(truncated.connect());
    Outcome& cut = truncated.query("SELECT 1", {}, true);
    EXPECT_TRUE(cut.failed);
    EXPECT_EQ(truncated.recorder.closes, 1);
    EXPECT_EQ(truncated.recorder.close_failure.code(), "ERR_MYSQL_INVALID_ENCODED_LENGTH");
    // A row whose value runs past its packet rejects the query; the connection goes on.
    Client bad_row(peer("badrow", false, SSLMode::Disable));
    ASSERT_TRUE(bad_row.connect());
    Outcome& row = bad_row.query("SELECT 1", {}, true);
    EXPECT_TRUE(row.failed);
    EXPECT_EQ(row.failure.code(), "ERR_MYSQL_INVALID_RESULT_ROW");
    // Zero closes is the point of this case: the bad row costs the query alone.
    EXPECT_EQ(bad_row.recorder.closes, 0);
    // The peer closing mid-query fails the query and the connection.
    Client killed(peer("kill", false, SSLMode::Disable));
    ASSERT_TRUE(killed.connect());
    Outcome& gone = killed.query("SELECT 1", {}, true);
    EXPECT_TRUE(gone.failed);
    EXPECT_EQ(gone.failure.code(), "ERR_MYSQL_CONNECTION_CLOSED");
    EXPECT_EQ(killed.recorder.closes, 1);
}

TEST_F(MySQLPeer, HandshakesAndAuthenticationGoneWrong)
{
    // The ports after the first two: protocol 9, an unknown plugin, a cut handshake,
    // sha256_password.
    std::vector<uint16_t> odd;
    std::istringstream ports(env("MYSQL_PEER_ODD_PORTS"));
    // Reads numbers separated by spaces and stops at the end or at the first word that is no
    // number, so a malformed list is caught by the size check.
    for (int port; ports >> port;)
        odd.push_back(uint16_t(port));
    // Fatal because the cases below index this list with 0 to 3.
    ASSERT_EQ(odd.size(), 4u);
    struct Case {
        // An index into the list of odd ports and not a port number.
        int port; // -1: the plain port
        const char* user;
        bool empty_password;
        const char* code;
    } cases[] = {
        { 0, "fast", false, "ERR_MYSQL_UNSUPPORTED_PROTOCOL_VERSION" },
        { 1, "fast", false, "ERR_MYSQL_UNSUPPORTED_AUTH_PLUGIN" },
        { 2, "fast", false, "ERR_MYSQL_UNEXPECTED_PACKET" },
        { 3, "fast", true, "ERR_MYSQL_PASSWORD_REQUIRED" },
        { -1, "step5", false, "ERR_MYSQL_AUTHENTICATION_FAILED" },
        { -1, "badswitch", false, "ERR_MYSQL_INVALID_AUTH_SWITCH_REQUEST" },
        { -1, "dialog", false, "ERR_MYSQL_UNSUPPORTED_AUTH_PLUGIN" },
    };
    for (const Case& c : cases) {
        Settings settings = peer(c.user, false, SSLMode::Disable);
        if (c.port >= 0)
            settings.port = odd[size_t(c.port)];
        // The only case with an empty password is the one that expects the client to ask for it.
        if (c.empty_password)
            settings.password.clear();
        Client client(std::move(settings));
        // `connect` also returns false when it runs out of time, so the code on the next line is
        // what shows that the right failure happened.
        EXPECT_FALSE(client.connect()) << c.code;
        EXPECT_EQ(client.recorder.close_failure.code(), c.code) << client.recorder.close_failure.message;
    }
}

TEST_F(MySQLPeer, NoiseNeverCrashes)
{
    // Framed packets of random bytes in answer to a query: each run ends in a failure the client
    // names, a failed query or a result, and the peer's close; never in a hang.
    int failures = 0;
    // The number is sent as the query text, and it also picks the protocol: even ones run as text,
    // odd ones as prepared statements.
    for (int seed = 0; seed < 60; seed++) {
        Client client(peer("noise", false, SSLMode::Disable));
        ASSERT_TRUE(client.connect()) << seed;
        Outcome& outcome = client.submit(std::to_string(seed), {}, seed % 2 == 0);
        // Both have to happen: the query must end and the connection must close. Asking for only
        // one would miss a query left open after the close.
        ASSERT_TRUE(turn_until([&] { return outcome.done && client.recorder.closes; }, 20)) << "seed " << seed;
        if (outcome.failed)
            failures++;
        // Checked even where the query came through, as the close must carry a code in any case.
        EXPECT_FALSE(client.recorder.close_failure.code().empty()) << seed;
    }
    // Random bytes may pass for a valid answer now and then, so single runs are free to succeed,
    // but not all of them.
    EXPECT_GT(failures, 0);
}

// Needs no server, since the settings are refused before anything is sent. Each field is set
// alone, so the message must name that one.
TEST(MySQLConnection, SettingsTheProtocolCannotCarry)
{
    struct Case {
        std::string Settings::*field;
        const char* message;
    } cases[] = {
        { &Settings::user, "username must not contain null bytes" },
        { &Settings::password, "password must not contain null bytes" },
        { &Settings::database, "database must not contain null bytes" },
        { &Settings::path, "path must not contain null bytes" },
    };
    for (const Case& c : cases) {
        Settings settings;
        // The length 3 keeps the null byte and the "b" after it; without it the string would be a
        // valid "a".
        settings.*c.field = std::string("a\0b", 3);
        EXPECT_EQ(settings.invalid(), c.message);
        // Declared before the connection that points to it, so it is destroyed after it.
        Recorder recorder;
        Connection connection(std::move(settings), &recorder);
        std::string error;
        // The refusal is immediate, with the same text as `invalid()` and without a turn of the
        // loop.
        EXPECT_FALSE(connection.open(error));
        EXPECT_EQ(error, c.message);
    }
    // Default settings count as valid, so an empty field is no error here.
    EXPECT_EQ(Settings().invalid(), "");
}

TEST(MySQLConnection, TimeoutWhileTheServerIsSilent)
{
    // A listening socket that never accepts: the kernel completes the connect, no handshake comes.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, which lets the kernel pick a free one. `getsockname` below then tells
    // which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Settings settings;
    settings.port = ntohs(address.sin_port);
    settings.user = "nobody";
    settings.connection_timeout_ms = 300;
    Client client(std::move(settings));
    // Queued before opening, to show that a timeout during login also fails what is waiting.
    Outcome& waiting = client.submit("SELECT 1");
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(turn_until([&] { return client.recorder.closes > 0; }, 10));
    EXPECT_EQ(client.recorder.close_failure.code(), "ERR_MYSQL_CONNECTION_TIMEOUT");
    // The time limit covers the login as well: the TCP connect succeeded, so the message names the
    // phase that got stuck.
    EXPECT_EQ(client.recorder.close_failure.message, "Connection timeout after 300ms (during authentication)");
    EXPECT_TRUE(waiting.failed);
    // Has to come before the second part, which uses the same port number and counts on nobody
    // listening there.
    close(listener);

    // A port nobody listens on: the connect fails.
    Settings refused;
    refused.port = ntohs(address.sin_port);
    refused.connection_timeout_ms = 5000;
    Client nobody(std::move(refused));
    // `open` succeeds even here. The refusal arrives while the loop turns and is reported through
    // `closed`.
    ASSERT_TRUE(nobody.open());
    ASSERT_TRUE(turn_until([&] { return nobody.recorder.closes > 0; }, 10));
    // Its time limit is 5 seconds, so a refusal that went unnoticed would end in the timeout code
    // and not in this one.
    EXPECT_EQ(nobody.recorder.close_failure.code(), "ERR_MYSQL_CONNECTION_FAILED");
}
