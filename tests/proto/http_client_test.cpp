// The HTTP client core on a thread with a loop and no VM: requests to servers the test runs on
// the same loop (plain and TLS, with a certificate made for the run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <zlib.h>

#include "io/socket/socket_kinds.h"
#include "io/socket/usockets.h"
#include "io/tls/tls.h"
#include "proto/client/http_client.h"

#include "server_harness.h"

namespace {

namespace client = kiv::http_client;

using net_test::run_command;

// Returns an empty string both for a file that cannot be opened and for an empty one; the suite's
// setup checks for that before the certificate is used.
std::string read_file(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// A tiny HTTP/1.1 server: answers each request by its path, keeps connections open, and counts
// what it saw.
struct Server {
    // The socket group is given the addresses of these callbacks and of the Server itself, so a
    // Server must not move or go away while its group is in use.
    SocketKindCallbacks callbacks;
    us_socket_group_t group;
    us_listen_socket_t* listener = nullptr;
    int port = 0;
    // Counts connections opened and is not lowered when one closes. It runs on across tests, so a
    // test compares against the value it saw at its start.
    int connections = 0;
    // One entry per complete request, in the order they were answered; with redirects the last
    // entry tells where the chain ended.
    std::vector<std::string> methods;
    std::vector<std::string> paths;
    std::string last_head;
    // Bytes received and not yet answered, by connection. The entry goes when the socket closes,
    // or a later socket at the same address would begin with stale bytes.
    std::map<us_socket_t*, std::string> input;
};
Server* plain = nullptr;
Server* secure = nullptr;

Server* server_of(us_socket_t* socket) { return static_cast<Server*>(socket->group->owner); }

void write_all(us_socket_t* socket, const std::string& bytes)
{
    if (socket->ssl)
        us_socket_tls_write(socket, bytes.data(), int(bytes.size()));
    else
        us_socket_write(socket, bytes.data(), int(bytes.size()));
}

// The exact Content-Length lets the client see the end of the body while the connection stays open
// for the next request. extra_headers must be empty or end in CRLF, as the next field follows it
// directly.
std::string response(int status, const std::string& extra_headers, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers one whole request; false while the request is not complete.
bool answer(Server* server, us_socket_t* socket, std::string& buffer)
{
    size_t head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return false;
    std::string head = buffer.substr(0, head_end + 4);
    std::string method = head.substr(0, head.find(' '));
    size_t path_start = method.size() + 1;
    std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
    std::string body;
    if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
        // The last chunk marks the end of the request. The body keeps its chunk framing, sizes and
        // all, so that /echo can show a test how the client cut its upload.
        size_t end = buffer.find("0\r\n\r\n", head_end + 4);
        if (end == std::string::npos)
            return false;
        body = buffer.substr(head_end + 4, end + 5 - head_end - 4);
        buffer.erase(0, end + 5);
    } else {
        size_t length_at = head.find("Content-Length: ");
        // A request without the field has no body. The 16 is the length of the field name with its
        // colon and space.
        size_t length = length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
        if (buffer.size() < head_end + 4 + length)
            return false;
        body = buffer.substr(head_end + 4, length);
        // Only this request is removed; bytes of a following one stay for the next call.
        buffer.erase(0, head_end + 4 + length);
    }
    server->methods.push_back(method);
    server->paths.push_back(path);
    server->last_head = head;
    // The query is cut off for the first two resources only: /hello must also answer
    // "/hello?from=see-other", where a redirect leads. The others compare the full path.
    std::string resource = path.substr(0, path.find('?'));
    if (resource == "/hello") {
        write_all(socket, response(200, "X-Test: yes\r\n", "hello"));
    } else if (resource == "/deflate") {
        std::string text;
        for (int i = 0; i < 2000; i++)
            text += "line " + std::to_string(i) + "\n";
        // compressBound gives room for the worst case, and compress2 then sets the real length, to
        // which the string is cut. Its output is the zlib format, which is what HTTP means by
        // deflate.
        std::string packed(compressBound(uLong(text.size())), '\0');
        uLongf packed_length = uLongf(packed.size());
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_length, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6);
        packed.resize(packed_length);
        write_all(socket, response(200, "Content-Encoding: deflate\r\n", packed));
    } else if (path == "/chunked") {
        // The extension on the second chunk and the trailer must leave no trace in the body the
        // client reports, "hello, world".
        write_all(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\n");
    } else if (path.starts_with("/hops/")) {
        // The Location is a bare number, so it exercises relative references too: from /hops/3 a
        // "2" leads to /hops/2, and so on until /hops/0 answers 200.
        int left = std::stoi(path.substr(6));
        if (left == 0)
            write_all(socket, response(200, "", "arrived"));
        else
            write_all(socket, response(302, "Location: " + std::to_string(left - 1) + "\r\n", ""));
    } else if (path == "/see-other") {
        write_all(socket, response(303, "Location: /hello?from=see-other\r\n", "ignored"));
    } else if (path == "/loop") {
        write_all(socket, response(307, "Location: /loop\r\n", ""));
    } else if (path == "/echo") {
        write_all(socket, response(200, "", body));
    } else {
        write_all(socket, response(404, "", "missing"));
    }
    return true;
}

kiv::sockets::Socket* server_open(kiv::sockets::Socket* socket, int32_t, const uint8_t*, int32_t)
{
    server_of(socket)->connections++;
    return socket;
}

kiv::sockets::Socket* server_data(kiv::sockets::Socket* socket, const uint8_t* data, int32_t length)
{
    Server* server = server_of(socket);
    std::string& buffer = server->input[socket];
    buffer.append(reinterpret_cast<const char*>(data), size_t(length));
    // One read may hold several requests or only part of one; answer removes what it handled and
    // returns false when the rest is incomplete, which ends the loop.
    while (answer(server, socket, buffer)) {
    }
    return socket;
}

kiv::sockets::Socket* server_close(kiv::sockets::Socket* socket, int32_t, void*)
{
    server_of(socket)->input.erase(socket);
    return socket;
}

// What a request's listener heard.
struct Outcome {
    int heads = 0;
    int status = 0;
    std::string url;
    bool redirected = false;
    client::HeaderList headers;
    std::string body;
    // Set when the body is complete, by the head itself or by on_end. The finished flag is
    // expected after an error as well, so the loop waits on that one.
    bool ended = false;
    std::string error;
    bool finished = false;

    // Compares names exactly, case included, and takes the first match. A missing header and an
    // empty one both give an empty string.
    std::string header(std::string_view name) const
    {
        for (auto& [key, value] : headers) {
            if (key == name)
                return value;
        }
        return "";
    }
};

class Recorder final : public client::RequestListener {
public:
    // Keeps a reference, so the Outcome has to outlive the request up to on_finished.
    explicit Recorder(Outcome& outcome) : outcome_(outcome) {}
    void on_head(const client::ResponseHead& head, std::string_view body, bool complete) override
    {
        outcome_.heads++;
        outcome_.status = head.status;
        outcome_.url = std::string(head.url);
        outcome_.redirected = head.redirected;
        outcome_.headers = *head.headers;
        // Body bytes may come with the head, and complete says whether they were the last.
        outcome_.body.append(body);
        outcome_.ended = complete;
    }
    void on_body(std::string_view bytes) override { outcome_.body.append(bytes); }
    void on_end() override { outcome_.ended = true; }
    void on_error(std::string_view name, std::string_view) override { outcome_.error = std::string(name); }
    void on_finished() override { outcome_.finished = true; }

private:
    Outcome& outcome_;
};

// Client and servers share one loop on the test's thread, so the servers answer only while a test
// turns the loop. The suite sets them up once; the servers' records carry over from test to test.
class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(loop, nullptr);
        client::use_loop(loop);
        directory = run_command("mktemp -d /tmp/proto-http-client-XXXXXX");
        // mktemp's output ends in a newline, which would break the paths built from it.
        directory.erase(directory.find_last_not_of('\n') + 1);
        int status = 0;
        run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " + directory +
                "/key.pem -out " + directory + "/cert.pem 2>/dev/null",
            &status);
        ASSERT_EQ(status, 0);
        certificate = read_file(directory + "/cert.pem");
        ASSERT_FALSE(certificate.empty());
        // Named strings, because the options hold only the c_str() pointers and these must be
        // valid until the context is made.
        std::string key = directory + "/key.pem", cert = directory + "/cert.pem";
        us_ssl_context_options options;
        options.key_file_name = key.c_str();
        options.cert_file_name = cert.c_str();
        uint32_t error = 0;
        server_context = us_create_ssl_context(&options, &error);
        ASSERT_NE(server_context, nullptr);
        plain = start_server(nullptr);
        secure = start_server(server_context);
        ASSERT_NE(plain->listener, nullptr);
        ASSERT_NE(secure->listener, nullptr);
    }

    static Server* start_server(SSL_CTX* context)
    {
        auto* server = new Server();
        server->callbacks.on_open = server_open;
        server->callbacks.on_data = server_data;
        server->callbacks.on_close = server_close;
        us_socket_group_init(&server->group, loop, &server->callbacks, server);
        int error = 0;
        // Port 0 lets the system choose a free one, which is read back below and goes into the
        // tests' URLs.
        server->listener = us_socket_group_listen(&server->group, kiv::sockets::group_kind, context, "127.0.0.1", 0, 0, 0, &error);
        if (server->listener)
            server->port = us_listen_socket_port(server->listener);
        return server;
    }

    static void TearDownTestSuite() { run_command("rm -rf " + directory); }

    // Runs the loop until the request has finished (the listener's last event).
    static void run_until(const Outcome& outcome)
    {
        // The limit turns a request that never finishes into a failed check in fetch instead of a
        // test run that hangs.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!outcome.finished && std::chrono::steady_clock::now() < deadline)
            us_loop_run_once(loop, 10);
    }

    static Outcome fetch(client::RequestSpec spec)
    {
        Outcome outcome;
        uint32_t handle = client::submit(std::move(spec), std::make_unique<Recorder>(outcome));
        EXPECT_NE(handle, 0u);
        run_until(outcome);
        EXPECT_TRUE(outcome.finished);
        return outcome;
    }

    static client::RequestSpec spec_for(const std::string& url)
    {
        client::RequestSpec spec;
        EXPECT_TRUE(client::parse_target(url, spec.target)) << url;
        return spec;
    }

    static std::string plain_url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(plain->port) + path; }

    static us_loop_t* loop;
    static std::string directory;
    static std::string certificate;
    static SSL_CTX* server_context;
};
us_loop_t* HttpClient::loop = nullptr;
std::string HttpClient::directory;
std::string HttpClient::certificate;
SSL_CTX* HttpClient::server_context = nullptr;

TEST_F(HttpClient, HttpsRequestVerifiesTheServerAgainstTheGivenRoot)
{
    client::RequestSpec spec = spec_for("https://localhost:" + std::to_string(secure->port) + "/hello");
    spec.tls = std::make_shared<client::TlsSettings>();
    spec.tls->ca.push_back(certificate);
    Outcome outcome = fetch(std::move(spec));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.header("X-Test"), "yes");
    EXPECT_EQ(outcome.body, "hello");
    EXPECT_TRUE(outcome.ended);
    EXPECT_NE(secure->last_head.find("Host: localhost:" + std::to_string(secure->port) + "\r\n"), std::string::npos) << secure->last_head;
}

TEST_F(HttpClient, HttpsRefusesAnUnknownRootOrAnotherName)
{
    struct Case {
        const char* host;
        bool give_root;
        bool verify;
        const char* error;  // nullptr: any certificate error; "": none
    };
    // The first row lacks the root. The second has it but uses a name the certificate does not
    // carry. The third fails on both counts and must still get its answer, because verification is
    // off.
    const Case cases[] = {
        { "localhost", false, true, nullptr },
        { "127.0.0.1", true, true, "ERR_TLS_CERT_ALTNAME_INVALID" },
        { "127.0.0.1", false, false, "" },
    };
    for (const Case& row : cases) {
        client::RequestSpec spec = spec_for(std::string("https://") + row.host + ":" + std::to_string(secure->port) + "/hello");
        if (row.give_root) {
            spec.tls = std::make_shared<client::TlsSettings>();
            spec.tls->ca.push_back(certificate);
        }
        if (!row.verify)
            spec.flags &= ~client::flag_reject_unauthorized;
        Outcome outcome = fetch(std::move(spec));
        if (!row.error) {
            EXPECT_NE(outcome.error, "") << row.host;
            EXPECT_EQ(outcome.heads, 0) << row.host;
        } else {
            EXPECT_EQ(outcome.error, row.error) << row.host;
            EXPECT_EQ(outcome.heads, row.error[0] ? 0 : 1) << row.host;
        }
    }
}

TEST_F(HttpClient, ChunkedBodyIsDecodedAndTheConnectionReused)
{
    // The first fetch must open a connection and the second take it over, so the count rises by
    // one. That rests on no idle plain connection being left from an earlier test, which the first
    // fetch could pick up instead.
    int connections = plain->connections;
    Outcome first = fetch(spec_for(plain_url("/chunked")));
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "hello, world");
    EXPECT_TRUE(first.ended);
    Outcome second = fetch(spec_for(plain_url("/hello")));
    EXPECT_EQ(second.body, "hello");
    EXPECT_EQ(plain->connections, connections + 1);
}

TEST_F(HttpClient, ContentCodingIsUndone)
{
    Outcome outcome = fetch(spec_for(plain_url("/deflate")));
    EXPECT_EQ(outcome.error, "");
    // 2000 lines of "line ", a number and LF: 12000 bytes without the digits, and 10 + 180 + 2700
    // + 4000 digits, together 18890.
    EXPECT_EQ(outcome.body.size(), 18890u);
    EXPECT_TRUE(outcome.body.starts_with("line 0\nline 1\n"));
    EXPECT_TRUE(outcome.body.ends_with("line 1999\n"));
    EXPECT_NE(plain->last_head.find("Accept-Encoding: gzip, deflate, br, zstd\r\n"), std::string::npos);
    // Asked not to, the client hands the coded bytes over as they came.
    client::RequestSpec spec = spec_for(plain_url("/deflate"));
    spec.flags |= client::flag_no_decompress;
    Outcome raw = fetch(std::move(spec));
    EXPECT_LT(raw.body.size(), 10000u);
    EXPECT_EQ(raw.header("Content-Encoding"), "deflate");
}

TEST_F(HttpClient, StreamedUploadGoesOutChunked)
{
    client::RequestSpec spec = spec_for(plain_url("/echo"));
    spec.method = "POST";
    spec.flags |= client::flag_streamed_body | client::flag_chunked_body;
    Outcome outcome;
    uint32_t handle = client::submit(std::move(spec), std::make_unique<Recorder>(outcome));
    // Bytes written before the connection opened wait for the head; the rest follow it.
    EXPECT_EQ(client::write_body(handle, "abc"), 0);
    // A few turns of the loop give the connection time to open and the head to leave, so the next
    // write meets a request already under way.
    for (int i = 0; i < 5; i++)
        us_loop_run_once(loop, 10);
    EXPECT_EQ(client::write_body(handle, "defgh"), 0);
    client::end_body(handle);
    // After end_body the upload is closed and a further write is turned down with -1; "late" must
    // not show up in the echo.
    EXPECT_EQ(client::write_body(handle, "late"), -1);
    run_until(outcome);
    EXPECT_EQ(outcome.error, "");
    // The server echoes the framing too. The two writes appear as chunks of 3 and 5 bytes,
    // followed by the last chunk.
    EXPECT_EQ(outcome.body, "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n");
}

TEST_F(HttpClient, RedirectsFollowManualAndError)
{
    struct Case {
        const char* path;
        const char* method;
        uint32_t flags;
        int redirect_limit;
        int status;
        const char* body;
        const char* final_path;  // where the last request went
        const char* final_method;
        const char* error;
    };
    const Case cases[] = {
        { "/hops/3", "GET", 0, 127, 200, "arrived", "/hops/0", "GET", "" },
        // 303 turns a POST into a GET without its body; a relative Location keeps the query.
        { "/see-other", "POST", 0, 127, 200, "hello", "/hello?from=see-other", "GET", "" },
        { "/hops/3", "GET", client::flag_redirect_manual, 127, 302, "", "/hops/3", "GET", "" },
        { "/hops/3", "GET", client::flag_redirect_error, 127, 0, "", "/hops/3", "GET", "UnexpectedRedirect" },
        { "/loop", "GET", 0, 5, 0, "", "/loop", "GET", "TooManyRedirects" },
    };
    for (const Case& row : cases) {
        client::RequestSpec spec = spec_for(plain_url(row.path));
        spec.method = row.method;
        if (spec.method == "POST")
            spec.body = "payload";
        spec.flags |= row.flags;
        spec.redirects_left = row.redirect_limit;
        Outcome outcome = fetch(std::move(spec));
        EXPECT_EQ(outcome.error, row.error) << row.path;
        EXPECT_EQ(outcome.status, row.status) << row.path;
        EXPECT_EQ(outcome.body, row.body) << row.path;
        // The server's record, not the client's word, tells which request was the last to go out.
        // With manual or error handling it must still be the first one.
        EXPECT_EQ(plain->paths.back(), row.final_path) << row.path;
        EXPECT_EQ(plain->methods.back(), row.final_method) << row.path;
        if (row.status == 200) {
            EXPECT_EQ(outcome.url, plain_url(row.final_path)) << row.path;
        }
        // Only a chain followed to its end counts as redirected; the 302 handed over as it came
        // does not, nor does a chain that ended in an error.
        EXPECT_EQ(outcome.redirected, row.status == 200 && std::string(row.path) != row.final_path) << row.path;
    }
    EXPECT_EQ(plain->last_head.find("Content-Length"), std::string::npos);
}

TEST_F(HttpClient, TargetsAndReferences)
{
    struct Case {
        const char* base;  // empty: `url` alone
        const char* url;
        bool valid;
        const char* href;
        const char* path;
        const char* host_header;
        bool tls;
    };
    // The first row shows the normal form: scheme and host in lower case, port 80 dropped as the
    // default, "/a/./b/../c" reduced to "/a/c", the fragment gone. A relative "f" replaces the
    // last segment and drops the base's query, while "?z" keeps the path and changes only the
    // query.
    const Case cases[] = {
        { "", "HTTP://Example.COM:80/a/./b/../c?x=1#frag", true, "http://example.com/a/c?x=1", "/a/c?x=1", "example.com", false },
        { "", "https://user:p%40ss@[::1]:8443", true, "https://user:p%40ss@[::1]:8443/", "/", "[::1]:8443", true },
        { "", "ftp://example.com/", false, "", "", "", false },
        { "", "http://exa mple.com/", false, "", "", "", false },
        { "", "http://example.com:99999/", false, "", "", "", false },
        { "http://a.test/d/e?q", "f", true, "http://a.test/d/f", "/d/f", "a.test", false },
        { "http://a.test/d/e?q", "../g?h", true, "http://a.test/g?h", "/g?h", "a.test", false },
        { "http://a.test/d/e?q", "?z", true, "http://a.test/d/e?z", "/d/e?z", "a.test", false },
        { "http://a.test/d/e?q", "//b.test:8080/x", true, "http://b.test:8080/x", "/x", "b.test:8080", false },
        { "http://a.test/d/e?q", "https://c.test/y z", true, "https://c.test/y%20z", "/y%20z", "c.test", true },
    };
    for (const Case& row : cases) {
        client::Target target;
        bool valid = row.base[0] ? client::resolve_target(row.base, row.url, target) : client::parse_target(row.url, target);
        EXPECT_EQ(valid, row.valid) << row.url;
        if (!valid || !row.valid)
            continue;
        EXPECT_EQ(target.href, row.href) << row.url;
        EXPECT_EQ(target.path, row.path) << row.url;
        EXPECT_EQ(target.host_header, row.host_header) << row.url;
        EXPECT_EQ(target.tls, row.tls) << row.url;
    }
    client::Target target;
    ASSERT_TRUE(client::parse_target("https://user:p%40ss@[::1]:8443", target));
    // host is without the brackets that host_header and origin need around an IPv6 address. The
    // password is percent-decoded here but stays encoded in href, and origin leaves the
    // credentials out.
    EXPECT_EQ(target.host, "::1");
    EXPECT_EQ(target.password, "p@ss");
    EXPECT_EQ(target.origin, "https://[::1]:8443");
}

std::map<std::string, std::string> fake_environment;
std::string fake_lookup(const char* name)
{
    auto found = fake_environment.find(name);
    return found == fake_environment.end() ? std::string() : found->second;
}

TEST(EnvironmentProxy, ChoosesByScheme_AndNoProxyExcludes)
{
    using client::EnvironmentProxy;
    struct Case {
        std::map<std::string, std::string> environment;
        const char* url;
        EnvironmentProxy expected;
        const char* proxy_origin;
    };
    // The lower-case name wins when both are set, and a scheme reads its own variable: HTTP_PROXY
    // does nothing for https. A value of two quote marks counts as no proxy, while text that is no
    // URL is reported as invalid. In no_proxy an IPv6 address needs its brackets: "::1" does not
    // exclude "[::1]".
    const Case cases[] = {
        { { { "http_proxy", "http://lower:1" }, { "HTTP_PROXY", "http://upper:2" } }, "http://a.test/", EnvironmentProxy::found, "http://lower:1" },
        { { { "HTTP_PROXY", "http://upper:2" } }, "http://a.test/", EnvironmentProxy::found, "http://upper:2" },
        { { { "HTTP_PROXY", "http://upper:2" } }, "https://a.test/", EnvironmentProxy::none, "" },
        { { { "HTTPS_PROXY", "https://secure:3" } }, "https://a.test/", EnvironmentProxy::found, "https://secure:3" },
        { { { "http_proxy", "''" } }, "http://a.test/", EnvironmentProxy::none, "" },
        { { { "http_proxy", "not a url" } }, "http://a.test/", EnvironmentProxy::invalid, "" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "*" } }, "http://a.test/", EnvironmentProxy::none, "" },
        // A name covers its subdomains, with or without a leading dot, and only on a dot boundary.
        { { { "http_proxy", "http://p:1" }, { "NO_PROXY", " other.test , .a.test" } }, "http://x.A.test/", EnvironmentProxy::none, "" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "a.test" } }, "http://a.test/", EnvironmentProxy::none, "" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "a.test" } }, "http://xa.test/", EnvironmentProxy::found, "http://p:1" },
        // An entry with a port matches that port only.
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "a.test:8080" } }, "http://a.test:8080/", EnvironmentProxy::none, "" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "a.test:8080" } }, "http://a.test/", EnvironmentProxy::found, "http://p:1" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "[::1]:81" } }, "http://[::1]:81/", EnvironmentProxy::none, "" },
        { { { "http_proxy", "http://p:1" }, { "no_proxy", "::1" } }, "http://[::1]/", EnvironmentProxy::found, "http://p:1" },
    };
    for (const Case& row : cases) {
        // Replaces the whole map, so no variable of an earlier row remains.
        fake_environment = row.environment;
        client::Target target, proxy;
        ASSERT_TRUE(client::parse_target(row.url, target)) << row.url;
        EXPECT_EQ(client::proxy_from_environment(target, proxy, fake_lookup), row.expected) << row.url;
        if (row.expected == EnvironmentProxy::found) {
            EXPECT_EQ(proxy.origin, row.proxy_origin) << row.url;
        }
    }
    fake_environment.clear();
}

}  // namespace
