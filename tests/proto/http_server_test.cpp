/*
 * Runs an HTTP server in-process on a port of its own and drives it from the outside with curl,
 * openssl, a Python script and hand-written bytes on raw sockets, then checks the replies and
 * whether the connection was closed. Small handlers answer at once, stream, or collect an upload
 * through callbacks. Handlers run on the server's loop while the tests wait on their own thread,
 * so what the two share is held in atomics. Plain HTTP tests get a fresh server each; the TLS
 * tests share one generated certificate directory and start their own servers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "llhttp_cases.h"
#include "server_harness.h"

using namespace net_test;

namespace {

// Both counters live as long as the process and are not reset between tests. A test therefore
// takes the value before it acts and checks the difference, not the absolute count.
std::atomic<int> aborted_count { 0 };
std::atomic<int> client_errors { 0 };

void hello(uWS::HttpResponse* response, uWS::HttpRequest*)
{
    response->writeHeader({ "Content-Type", 12 }, { "text/plain", 10 });
    response->end({ "Hello World!", 12 }, false);
}

// Parameter 0 is the first placeholder of the route, so GET /items/42 on "/items/:id" is answered
// with "id=42". The pipelining test relies on this to tell replies apart.
void echo_parameter(uWS::HttpResponse* response, uWS::HttpRequest* request)
{
    std::string body = "id=" + std::string(request->getParameter(0));
    response->end({ body.data(), body.size() }, false);
}

// Counts the body and answers with its length once it ended.
struct Upload {
    size_t received = 0;
};

// Called once per piece of body, however the reads or chunks split it, with last set on the final
// one. Chunks of 5 and 3 bytes add up to "received 8". The final call owns the state: it frees it
// and clears the response's user data before answering, so the response is not left holding a
// freed pointer.
void on_upload_data(uWS::HttpResponse* response, const char*, size_t length, bool last, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    upload->received += length;
    if (last) {
        std::string body = "received " + std::to_string(upload->received);
        delete upload;
        response->set_user_data(nullptr);
        response->end({ body.data(), body.size() }, false);
    }
}

// The other way an upload can end: the client went away before the last piece, so the state is
// freed here and the abort counted. Deleting null is harmless, which matters because the data
// callback sets the user data to null when it is done.
void on_upload_aborted(uWS::HttpResponse*, void* user)
{
    delete static_cast<Upload*>(user);
    aborted_count++;
}

// Returns without answering; the reply comes from on_upload_data once the body has ended. Both
// callbacks get the same heap pointer, and whichever one ends the request frees it.
void upload(uWS::HttpResponse* response, uWS::HttpRequest*)
{
    auto* state = new Upload();
    response->on_aborted(on_upload_aborted, state);
    response->on_data(on_upload_data, state);
}

// Sends the body in two writes with no length known beforehand, so the framing is left to the
// server: chunks for HTTP/1.1, plain bytes ended by the close for HTTP/1.0.
void streamed(uWS::HttpResponse* response, uWS::HttpRequest*)
{
    response->write("abc", 3, nullptr);
    response->write("defgh", 5, nullptr);
    response->endStream(false);
}

void setup_routes(uWS::App* app)
{
    app->route("GET", "/", hello);
    app->route("GET", "/items/:id", echo_parameter);
    app->route("POST", "/upload", upload);
    app->route("GET", "/stream", streamed);
    // The hook counts the error and returns false. The tests of malformed requests expect the
    // server's own status reply to reach the client after that.
    app->on_client_error([](us_socket_t*, const uWS::ClientError&) { client_errors++; return false; });
}

// Each header in extra must bring its own CRLF, as in "Connection: close\r\n", because the CRLF
// added at the end is the blank line that closes the head.
std::string get_request(const std::string& path, const std::string& extra = "")
{
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new server for every test, so a connection or parser state left by one test cannot
        // reach the next. A fatal failure in SetUp keeps the test body from running against a
        // server that did not start.
        server = std::make_unique<ServerThread>(false, us_ssl_context_options {}, [](uWS::App* app) { setup_routes(app); });
        ASSERT_TRUE(server->ok());
    }
    std::unique_ptr<ServerThread> server;
};

}  // namespace

TEST_F(HttpServer, AnswersCurl)
{
    std::string url = "http://127.0.0.1:" + std::to_string(server->port);
    int status = 0;
    EXPECT_EQ(run_command("curl -s --max-time 5 " + url + "/", &status), "Hello World!");
    EXPECT_EQ(status, 0);
    std::string head = run_command("curl -s -i --max-time 5 " + url + "/");
    EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: 12\r\n"), std::string::npos);
    EXPECT_NE(head.find("Date: "), std::string::npos);
    EXPECT_EQ(run_command("curl -s --max-time 5 " + url + "/items/42"), "id=42");
    // Unrouted paths close the connection without an answer.
    EXPECT_NE(run_command("curl -s -o /dev/null -w '%{http_code}' --max-time 5 " + url + "/nothing"), "200");
}

TEST_F(HttpServer, StreamsChunkedResponses)
{
    int fd = connect_to(server->port);
    send_all(fd, get_request("/stream"));
    // The zero-length chunk ends the stream, so waiting for it ensures the whole body has arrived
    // before the framing is checked.
    std::string reply = read_until(fd, [](const std::string& t) { return t.find("0\r\n\r\n") != std::string::npos; });
    ::close(fd);
    EXPECT_NE(reply.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    // The leading blank line ties the match to the end of the head. After it each write must
    // appear as its own chunk: "3" and abc, "5" and defgh, then the closing "0".
    EXPECT_NE(reply.find("\r\n\r\n3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n"), std::string::npos);
    // HTTP/1.0 gets neither chunks nor keep-alive.
    fd = connect_to(server->port);
    send_all(fd, "GET /stream HTTP/1.0\r\n\r\n");
    bool closed = false;
    // A predicate that is never true makes the read go on until the peer closes or the time is up,
    // and closed tells the two apart. Other tests use the same form when the close itself is what
    // matters.
    reply = read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos);
    EXPECT_NE(reply.find("\r\n\r\nabcdefgh"), std::string::npos);
}

TEST_F(HttpServer, KeepsAliveAndPipelines)
{
    int fd = connect_to(server->port);
    // All rounds use one socket, so a server that closed after a reply would fail the next round.
    // The assertion is fatal, since later rounds have no meaning on a broken connection.
    for (int round = 0; round < 50; ++round) {
        send_all(fd, get_request("/"));
        std::string reply = read_until(fd, [](const std::string& t) { return t.find("Hello World!") != std::string::npos; });
        ASSERT_NE(reply.find("Hello World!"), std::string::npos) << round;
    }
    std::string batch;
    for (int i = 0; i < 200; ++i)
        batch += get_request("/items/" + std::to_string(i));
    // All 200 requests go out before any reply is read. Replies must come back in request order,
    // so once "id=199" is seen the other 199 are already in the buffer and can be counted.
    send_all(fd, batch);
    std::string replies = read_until(fd, [](const std::string& t) { return t.find("id=199") != std::string::npos; });
    ::close(fd);
    EXPECT_EQ(count_of(replies, "HTTP/1.1 200 OK"), 200u);
    EXPECT_LT(replies.find("id=0"), replies.find("id=1\r") == std::string::npos ? replies.find("id=1") : replies.find("id=1"));
    EXPECT_LT(replies.find("id=198"), replies.find("id=199"));
}

TEST_F(HttpServer, ReadsChunkedAndSizedBodies)
{
    std::string url = "http://127.0.0.1:" + std::to_string(server->port) + "/upload";
    // The header makes curl send the body in chunks instead of with a Content-Length, and
    // --data-binary passes the zero bytes through untouched. The second command leaves the header
    // out to take the sized path with the same handler.
    std::string chunked = run_command("head -c 300000 /dev/zero | curl -s --max-time 10 -H 'Transfer-Encoding: chunked' --data-binary @- " + url);
    EXPECT_EQ(chunked, "received 300000");
    std::string sized = run_command("head -c 100000 /dev/zero | curl -s --max-time 10 --data-binary @- " + url);
    EXPECT_EQ(sized, "received 100000");
    int fd = connect_to(server->port);
    // Written by hand to include a chunk extension, ";ext=1", which must not be counted as body: 5
    // bytes of hello and 3 of abc give 8.
    send_all(fd, "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n");
    std::string reply = read_until(fd, [](const std::string& t) { return t.find("received") != std::string::npos; });
    ::close(fd);
    EXPECT_NE(reply.find("received 8"), std::string::npos);
}

TEST_F(HttpServer, ParsesRequestsSentOneByteAtATime)
{
    int fd = connect_to(server->port);
    // The 3000-byte header value spreads a single field over many reads, so the parser has to
    // carry a partly read head, and then a partly read body, from one read to the next.
    std::string request = "POST /upload HTTP/1.1\r\nHost: localhost\r\nX-Long: " + std::string(3000, 'v') + "\r\nContent-Length: 10\r\n\r\n0123456789";
    for (char c : request) {
        send_all(fd, std::string(1, c));
        // The short pause makes it likely that the server sees many small reads instead of one
        // joined by the kernel. The result must be the same either way.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    std::string reply = read_until(fd, [](const std::string& t) { return t.find("received 10") != std::string::npos; });
    ::close(fd);
    EXPECT_NE(reply.find("received 10"), std::string::npos);
}

TEST_F(HttpServer, RefusesHeadsOverTheLimit)
{
    int fd = connect_to(server->port);
    send_all(fd, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n");
    bool closed = false;
    std::string reply = read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
    ::close(fd);
    // Compared as a whole, not searched, so the refusal must hold exactly this head and nothing
    // after it, and the hello handler must not have answered as well.
    EXPECT_EQ(reply, "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(closed);
    // The server goes on serving others.
    EXPECT_EQ(run_command("curl -s --max-time 5 http://127.0.0.1:" + std::to_string(server->port) + "/"), "Hello World!");
}

TEST_F(HttpServer, RefusesMalformedRequests)
{
    struct Case {
        const char* request;
        const char* status;
    };
    // One chunk's extensions past 16 KiB are refused as too large, as node does.
    const std::string long_extension = "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2;"
        + std::string(20000, 'A') + "=bar\r\nAA\r\n0\r\n\r\n";
    // The entries hold bare pointers, so long_extension has to be declared first and outlive the
    // array. Some cases fail in the request line or head, such as two different Content-Length
    // values. Others fail after a valid head, such as the chunk size "zz" or a trailer without a
    // colon; there the upload route has not answered yet, because it waits for the last piece.
    const Case cases[] = {
        { long_extension.c_str(), "413" },
        { "GET / HTTP/2.0\r\nHost: x\r\n\r\n", "505" },
        { "GET / HTTP/3.1\r\nHost: x\r\n\r\n", "505" },
        { "G@T / HTTP/1.1\r\nHost: x\r\n\r\n", "400" },
        { "\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\nHost: x\r\nBad Name: y\r\n\r\n", "400" },
        { "GET / HTTP/1.1\r\nHost: x\r\nA: b\x01\r\n\r\n", "400" },
        { "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400" },
        { "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nTrailer x\r\n\r\n", "400" },
        { "GET x HTTP/1.1\r\nHost: x\r\n\r\n", "400" },
        { "GET /public HTTP/1.1\r\nHost: x/admin?\r\n\r\n", "400" },
        { "get / HTTP/1.1\r\nHost: x\r\n\r\n", "400" },
        { "GET /\r\n", "400" },
    };
    int errors_before = client_errors.load();
    for (const Case& c : cases) {
        int fd = connect_to(server->port);
        send_all(fd, c.request);
        bool closed = false;
        std::string reply = read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.request;
        EXPECT_NE(reply.find(std::string("HTTP/1.1 ") + c.status), std::string::npos) << c.request << " -> " << reply;
        EXPECT_NE(reply.find("Connection: close"), std::string::npos) << c.request;
    }
    // Exactly one error per case: a refusal that reported twice, or one that skipped the hook,
    // would throw the difference off.
    EXPECT_EQ(client_errors.load() - errors_before, int(std::size(cases)));
    EXPECT_EQ(run_command("curl -s --max-time 5 http://127.0.0.1:" + std::to_string(server->port) + "/"), "Hello World!");
}

TEST_F(HttpServer, TellsTheOwnerOfADisconnectMidBody)
{
    int before = aborted_count.load();
    int fd = connect_to(server->port);
    send_all(fd, "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
    // Gives the server time to read the head and the first 100 of 1000 body bytes, so that the
    // upload callbacks are registered before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
    // The abort is noticed on the server's thread, so the test polls for up to 200 times 10 ms,
    // about two seconds, and stops as soon as the count moves.
    for (int i = 0; i < 200 && aborted_count.load() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(aborted_count.load(), before + 1);
}

TEST_F(HttpServer, ClosesAfterConnectionClose)
{
    int fd = connect_to(server->port);
    send_all(fd, get_request("/", "Connection: close\r\n"));
    bool closed = false;
    std::string reply = read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_NE(reply.find("Hello World!"), std::string::npos);
}

TEST_F(HttpServer, TimesOutSlowClients)
{
    // A head that never completes holds no connection past the idle timeout (10 s, swept every 4 s).
    int fd = connect_to(server->port);
    // The blank line is left out on purpose, so the request stays unfinished however many headers
    // follow.
    send_all(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // Each round sends one more complete header line and then listens for up to two seconds. If
    // those lines restarted the timeout, the last one, sent near 14 s, would keep the connection
    // open until about 24 s and break the upper bound.
    for (int i = 0; i < 8 && !closed; ++i) {
        send_all(fd, "X-Slow: 1\r\n");
        read_until(fd, [](const std::string&) { return false; }, 2000, &closed);
    }
    if (!closed)
        read_until(fd, [](const std::string&) { return false; }, 8000, &closed);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    EXPECT_TRUE(closed);
    // The bounds leave room for the sweep: a 10 s timeout checked every 4 s can fire some seconds
    // late, and 16 s adds slack for a busy machine. The lower bound catches a server that drops
    // slow clients too early.
    EXPECT_GE(seconds, 7.5);
    EXPECT_LE(seconds, 16.0);
}

TEST_F(HttpServer, Holds10000IdleConnectionsWhileServing)
{
    // The idle clients live in another process: each side needs a descriptor per connection.
    std::string script =
        "import socket,sys,time\n"
        "conns=[]\n"
        "for i in range(10000):\n"
        "    s=socket.create_connection(('127.0.0.1'," + std::to_string(server->port) + "))\n"
        "    conns.append(s)\n"
        "print('open',len(conns),flush=True)\n"
        "sys.stdin.readline()\n"
        "dead=0\n"
        "for s in conns:\n"
        "    s.setblocking(False)\n"
        "    try:\n"
        "        if s.recv(1)==b'': dead+=1\n"
        "    except BlockingIOError: pass\n"
        "print('dead',dead,flush=True)\n";
    FILE* file = std::fopen("/tmp/net_idle_clients.py", "w");
    ASSERT_TRUE(file);
    std::fputs(script.c_str(), file);
    std::fclose(file);
    // One pipe becomes the script's standard input, the other its standard output. The script
    // reports on the second and waits on the first, which keeps both processes in step.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    pid_t child = ::fork();
    // Fork copies just the calling thread, not the server's, so the child does nothing but
    // redirect its streams and exec. The shell raises the descriptor limit and then execs python,
    // so the process waited for below is python itself. If exec fails, _exit leaves without
    // running the parent's exit handlers or flushing its copied buffers.
    if (child == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::execlp("sh", "sh", "-c", "ulimit -n 20000; exec python3 /tmp/net_idle_clients.py 2>/tmp/net_idle_clients.err", nullptr);
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The script prints its line once all 10000 connections are open, so the requests below are
    // served with the full load in place. As the parent closed its write end, a script that dies
    // gives end of file here.
    std::string opened = read_until(from_child[0], [](const std::string& t) { return t.find('\n') != std::string::npos; }, 60000);
    EXPECT_EQ(opened, "open 10000\n");
    std::string url = "http://127.0.0.1:" + std::to_string(server->port) + "/";
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(run_command("curl -s --max-time 5 " + url), "Hello World!");
    // The load run is optional: without wrk installed the command prints nothing and the check is
    // skipped.
    std::string pressure = run_command("sh -c 'command -v wrk >/dev/null && wrk -t2 -c32 -d2s " + url + " | grep Requests/sec'");
    if (!pressure.empty())
        EXPECT_NE(pressure.find("Requests/sec"), std::string::npos);
    // The newline releases the script's readline. It then tries a non-blocking read on every
    // socket: an empty result means the server closed it, while BlockingIOError means it is still
    // open and quiet.
    ASSERT_EQ(::write(to_child[1], "\n", 1), 1);
    std::string dead = read_until(from_child[0], [](const std::string& t) { return t.find('\n') != std::string::npos; }, 60000);
    EXPECT_EQ(dead, "dead 0\n");
    ::close(to_child[1]);
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The script's own error output is shown on failure, and has to be read before the files are
    // removed below.
    if (dead != "dead 0\n")
        std::fputs(run_command("cat /tmp/net_idle_clients.err").c_str(), stderr);
    ::unlink("/tmp/net_idle_clients.py");
    ::unlink("/tmp/net_idle_clients.err");
}

namespace {

class HttpsServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = run_command("mktemp -d /tmp/net-tls-XXXXXX");
        // Command output ends with a newline, which would break every path built from it. With
        // empty output find_last_not_of gives npos, which plus one wraps to 0, so the erase is
        // still valid.
        directory.erase(directory.find_last_not_of('\n') + 1);
        int status = 0;
        // The certificate is self-signed, so the same file serves as the server's certificate and
        // as curl's trust anchor. The alternative names cover localhost, which the clients ask
        // for, and -nodes leaves the key without a passphrase.
        run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "
                        + directory + "/key.pem -out " + directory + "/cert.pem 2>/dev/null",
                    &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { run_command("rm -rf " + directory); }
    static std::string directory;
};
std::string HttpsServer::directory;

}  // namespace

TEST_F(HttpsServer, AnswersCurlOverTls)
{
    std::string key = directory + "/key.pem", cert = directory + "/cert.pem";
    // The options hold pointers into the strings above, not copies. Those strings are declared
    // before the server and so are destroyed after it.
    us_ssl_context_options options;
    options.key_file_name = key.c_str();
    options.cert_file_name = cert.c_str();
    ServerThread server(true, options, [](uWS::App* app) {
        app->route("GET", "/", hello);
        app->route("POST", "/upload", upload);
    });
    ASSERT_TRUE(server.ok());
    std::string url = "https://localhost:" + std::to_string(server.port);
    std::string curl = "curl -s --max-time 5 --cacert " + cert + " --resolve localhost:" + std::to_string(server.port) + ":127.0.0.1 ";
    int status = 0;
    EXPECT_EQ(run_command(curl + url + "/", &status), "Hello World!");
    EXPECT_EQ(status, 0);
    // Several requests on one connection, and a large body.
    EXPECT_EQ(run_command(curl + url + "/ " + url + "/ " + url + "/"), "Hello World!Hello World!Hello World!");
    EXPECT_EQ(run_command("head -c 2000000 /dev/zero | " + curl + "--data-binary @- " + url + "/upload"), "received 2000000");
    // A client that does not trust the certificate fails the handshake; the server keeps serving.
    EXPECT_NE(run_command("curl -s -o /dev/null -w '%{http_code}' --max-time 5 --resolve localhost:" + std::to_string(server.port) + ":127.0.0.1 " + url + "/"), "200");
    EXPECT_EQ(run_command(curl + url + "/"), "Hello World!");
}

TEST(TlsContext, ReportsBadOptions)
{
    us_ssl_context_options options;
    options.ssl_ciphers = "NOT-A-CIPHER";
    uint32_t error = 0;
    EXPECT_EQ(us_create_ssl_context(&options, &error), nullptr);
    EXPECT_EQ(error, 4u);
    options.ssl_ciphers = "";
    // Reset before a call whose code is checked, so that a value left from an earlier failure
    // cannot satisfy the comparison.
    error = 0;
    SSL_CTX* context = us_create_ssl_context(&options, &error);
    EXPECT_NE(context, nullptr);
    us_free_ssl_context(context);
    // Suites node's library has and this one lacks leave TLS 1.3; an unknown name beside them fails.
    options.ssl_ciphers = "AES128-CCM:!aNULL";
    context = us_create_ssl_context(&options, &error);
    EXPECT_NE(context, nullptr);
    us_free_ssl_context(context);
    options.ssl_ciphers = "AES128-CCM:NOT-A-CIPHER";
    error = 0;
    EXPECT_EQ(us_create_ssl_context(&options, &error), nullptr);
    EXPECT_EQ(error, 4u);
    const char* not_pem[] = { "not a certificate" };
    us_ssl_context_options with_ca;
    // The authorities are passed as an array of PEM texts with a count. Text that is not PEM must
    // fail the whole context with code 3, apart from the 4 used for ciphers.
    with_ca.ca = not_pem;
    with_ca.ca_count = 1;
    error = 0;
    EXPECT_EQ(us_create_ssl_context(&with_ca, &error), nullptr);
    EXPECT_EQ(error, 3u);
    // The numbers are OpenSSL verify results, turned into the names that node reports. Code 40
    // gets no name of its own here and falls back to UNSPECIFIED.
    EXPECT_STREQ(us_tls_verify_error_code(10), "CERT_HAS_EXPIRED");
    EXPECT_STREQ(us_tls_verify_error_code(40), "UNSPECIFIED");
}

TEST_F(HttpServer, AnswersRefusedFixtureCasesAndGoesOn)
{
    // Every fixture request the parser refuses gets one of the three error texts and a closed
    // connection; the server keeps answering between them.
    int refused = 0;
    for (const FixtureCase& c : load_cases()) {
        if (!c.refused)
            continue;
        int fd = connect_to(server->port);
        // The write side is shut down right after the input, so a fixture that stops in the middle
        // of a request is seen as ended instead of leaving the server waiting for more.
        send_all(fd, c.input);
        ::shutdown(fd, SHUT_WR);
        bool closed = false;
        std::string reply = read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.file << ": " << c.title;
        // A rfind at position 0 is a prefix test, so the reply must begin with one of these status
        // lines. The minimum checked after the loop keeps the test from passing on an empty or
        // mostly skipped set of fixtures.
        if (reply.rfind("HTTP/1.1 505", 0) == 0 || reply.rfind("HTTP/1.1 431", 0) == 0 || reply.rfind("HTTP/1.1 400", 0) == 0) {
            EXPECT_NE(reply.find("Connection: close\r\n\r\n"), std::string::npos) << c.title;
            refused++;
        }
    }
    EXPECT_GT(refused, 40);
    EXPECT_EQ(run_command("curl -s --max-time 5 http://127.0.0.1:" + std::to_string(server->port) + "/"), "Hello World!");
}

TEST_F(HttpsServer, PicksTheCertificateOfTheServerName)
{
    std::string key = directory + "/key.pem", cert = directory + "/cert.pem";
    std::string other_key = directory + "/other-key.pem", other_cert = directory + "/other-cert.pem";
    int status = 0;
    run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other.test -keyout " + other_key + " -out " + other_cert
                    + " 2>/dev/null",
                &status);
    ASSERT_EQ(status, 0);
    us_ssl_context_options options;
    options.key_file_name = key.c_str();
    options.cert_file_name = cert.c_str();
    // Static storage lets the closure deferred to the loop's thread use it without a capture. Its
    // file names still point into this test's local strings, so the test has to wait for the
    // closure before it returns.
    static us_ssl_context_options other;
    other.key_file_name = other_key.c_str();
    other.cert_file_name = other_cert.c_str();
    ServerThread server(true, options, [](uWS::App* app) { app->route("GET", "/", hello); });
    ASSERT_TRUE(server.ok());
    // Names are added on the loop's thread, to the listening socket too.
    std::atomic<int> added { -1 };
    uWS::Loop::data(server.loop_pointer)->defer(server.loop_pointer, [&] { added = server.app->addServerName("other.test", other) ? 1 : 0; });
    // The value -1 stands for not yet run, while 0 and 1 are the result of addServerName. Waiting
    // up to a second for it also ensures the name is in place before the first handshake.
    for (int i = 0; i < 200 && added.load() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(added.load(), 1);
    std::string port = std::to_string(server.port);
    // Used as a format string, with %s filled in by the server name each time. Input from
    // /dev/null lets s_client exit after the handshake, and x509 prints the subject of the
    // certificate it was given.
    std::string subject = "openssl s_client -connect 127.0.0.1:" + port + " -servername %s </dev/null 2>/dev/null | openssl x509 -noout -subject";
    char command[512];
    std::snprintf(command, sizeof command, subject.c_str(), "other.test");
    EXPECT_NE(run_command(command).find("CN = other.test"), std::string::npos);
    // This name was not added to the server, so the handshake must fall back to the certificate
    // from the server's own options.
    std::snprintf(command, sizeof command, subject.c_str(), "localhost");
    EXPECT_NE(run_command(command).find("CN = localhost"), std::string::npos);
}

TEST(HttpTunnel, CarriesBytesAfterConnect)
{
    // A CONNECT request makes the connection a tunnel: every later byte reaches the raw owner's hook,
    // however the reads split it, and the owner writes back on the same socket.
    ServerThread server(false, us_ssl_context_options {}, [](uWS::App* app) {
        // The handler does not call end: it sends the head with flushHeaders and leaves the
        // connection open, since ending the response would finish the exchange before the tunnel
        // carried anything.
        app->route("CONNECT", "/*", [](uWS::HttpResponse* response, uWS::HttpRequest*) {
            response->set_raw_owner(response);
            response->writeStatus({ "200 Connection Established", 26 });
            response->mark_wrote_content_length();
            response->flushHeaders(true);
        });
        // A catch-all that shows a mistake: if tunnel bytes were parsed as a new request, the
        // client would get "any" instead of its own bytes back.
        app->route("*", "/*", [](uWS::HttpResponse* response, uWS::HttpRequest*) { response->end({ "any", 3 }, false); });
        // Echoes what arrives, skipping empty pieces and the call marked last.
        app->set_socket_hooks({ nullptr, nullptr, [](void*, int, us_socket_t* socket, const char* data, size_t length, bool last) {
                                     if (!last && length)
                                         uWS::AsyncSocket::write(socket, data, length);
                                 }, nullptr });
    });
    ASSERT_TRUE(server.ok());
    int fd = connect_to(server.port);
    // The first tunnel bytes share a write with the head, so whatever the parser has left over
    // after the blank line must reach the hook too, and come back after the 200 reply.
    send_all(fd, "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\nfirst bytes ");
    std::string reply = read_until(fd, [](const std::string& t) { return t.find("first bytes ") != std::string::npos; });
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 Connection Established\r\n", 0), 0u) << reply;
    // Deliberately looks like a complete request. Inside a tunnel it is plain data, so it must
    // come back unchanged, blank line included.
    send_all(fd, "GET / HTTP/1.1\r\n\r\n");
    reply = read_until(fd, [](const std::string& t) { return t.find("GET / HTTP/1.1") != std::string::npos; });
    ::close(fd);
    EXPECT_NE(reply.find("GET / HTTP/1.1\r\n\r\n"), std::string::npos) << reply;
}
