// A small HTTP/3 server on the engine-free cores, for tests against an outside client:
//   GET  /bytes/N   N bytes counting 0..250 over and over, sent as the queue drains, with a trailer
//   POST /echo      the request body streamed back as it arrives
//   GET  /connections  the number of open QUIC connections
//   GET  /headers   a head with a mixed-case name and connection fields, which HTTP/3 leaves out
//   GET  /bad-header  a head whose value holds a line break: refused, so a 500 goes instead
//   anything else   404
// Usage: http3_test_server CERT KEY [IDLE_SECONDS [retry]]; prints the bound UDP port on its first
// line and serves until its standard input closes. With "retry" every client's address is
// validated by a Retry first.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "io/loop/socket_loop.h"
#include "io/tls/tls.h"
#include "proto/http3/http3_server.h"

namespace {

// A period of 251 (a prime) never lines up with chunk or packet sizes.
uint8_t pattern_byte(uint64_t offset) { return uint8_t(offset % 251); }

struct Download {
    uint64_t size = 0;
    uint64_t sent = 0;
};

class TestHandler final : public kiv::http3::Handler {
public:
    kiv::http3::Server* server = nullptr;

    void on_request(kiv::http3::Exchange& exchange) override
    {
        std::string_view path = exchange.path();
        if (exchange.method() == "GET" && path == "/connections") {
            exchange.respond(200, nullptr, 0);
            exchange.write(std::to_string(server->connection_count()));
            exchange.end();
            return;
        }
        if (exchange.method() == "GET" && path.starts_with("/bytes/")) {
            auto* download = new Download();
            download->size = std::strtoull(std::string(path.substr(7)).c_str(), nullptr, 10);
            exchange.user = download;
            std::string length = std::to_string(download->size);
            kiv::http3::Header headers[] = { { "content-type", "application/octet-stream" }, { "content-length", length } };
            exchange.respond(200, headers, 2);
            pump(exchange);
            return;
        }
        if (exchange.method() == "GET" && path == "/headers") {
            kiv::http3::Header headers[] = { { "X-Mixed-Case", "kept" }, { "Connection", "close" }, { "transfer-encoding", "chunked" } };
            exchange.respond(204, headers, 3, true);
            return;
        }
        if (exchange.method() == "GET" && path == "/bad-header") {
            kiv::http3::Header headers[] = { { "x-split", "a\r\nx-injected: b" } };
            if (!exchange.respond(200, headers, 1, true))
                exchange.respond(500, nullptr, 0, true);
            return;
        }
        if (exchange.method() == "POST" && path == "/echo") {
            kiv::http3::Header headers[] = { { "content-type", "application/octet-stream" } };
            exchange.respond(200, headers, 1);
            return;
        }
        kiv::http3::Header headers[] = { { "content-type", "text/plain" } };
        exchange.respond(404, headers, 1);
        exchange.end();
    }

    void on_request_body(kiv::http3::Exchange& exchange, const uint8_t* data, size_t length) override
    {
        if (exchange.path() == "/echo")
            exchange.write(data, length);
    }

    void on_request_end(kiv::http3::Exchange& exchange) override
    {
        if (exchange.path() == "/echo")
            exchange.end();
    }

    // Only a download still under way waits for room; an echo queues what arrives.
    void on_writable(kiv::http3::Exchange& exchange) override
    {
        if (exchange.user)
            pump(exchange);
    }

    void on_aborted(kiv::http3::Exchange& exchange) override { delete static_cast<Download*>(exchange.user); }

private:
    // Queues chunks until the queue is full, then waits for it to drain.
    void pump(kiv::http3::Exchange& exchange)
    {
        auto* download = static_cast<Download*>(exchange.user);
        uint8_t chunk[64 * 1024];
        while (download->sent < download->size) {
            size_t length = size_t(std::min<uint64_t>(sizeof chunk, download->size - download->sent));
            for (size_t i = 0; i < length; ++i)
                chunk[i] = pattern_byte(download->sent + i);
            download->sent += length;
            if (!exchange.write(chunk, length))
                return;
        }
        std::string size = std::to_string(download->size);
        kiv::http3::Header trailers[] = { { "x-body-length", size } };
        exchange.end(trailers, 1);
        exchange.user = nullptr;
        delete download;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: http3_test_server CERT KEY [IDLE_SECONDS [retry]]\n");
        return 2;
    }
    us_loop_t* loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
    us_ssl_context_options tls;
    tls.cert_file_name = argv[1];
    tls.key_file_name = argv[2];
    kiv::quic::ServerOptions options;
    options.tls = &tls;
    if (argc >= 4)
        options.idle_timeout_seconds = uint32_t(std::atoi(argv[3]));
    options.validate_address = argc == 5 && std::string_view(argv[4]) == "retry";
    TestHandler handler;
    std::string error;
    auto server = kiv::http3::Server::create(loop, options, handler, error);
    if (!server) {
        std::fprintf(stderr, "http3_test_server: %s\n", error.c_str());
        return 1;
    }
    handler.server = server.get();
    int port = server->listen("127.0.0.1", 0, error);
    if (port < 0) {
        std::fprintf(stderr, "http3_test_server: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    // Standard input closing is the signal to stop.
    kiv::SocketWatch* watch = loop->base->create_watch(0, nullptr, [](kiv::SocketWatch*, bool, bool) {
        char byte;
        if (read(0, &byte, 1) <= 0)
            std::exit(0);
    });
    watch->set(true, false);
    us_loop_run(loop);
    return 0;
}
