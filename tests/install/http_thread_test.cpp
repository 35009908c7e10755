// The HTTP client thread against a small server this test runs on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "install/http_thread.h"

namespace kiv::install {
namespace {

// Answers each connection's requests with the path in the body; /missing gets a 404.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 64);
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        // Kept-alive connections wait in read until they are shut down.
        for (int connection : m_fds)
            shutdown(connection, SHUT_RDWR);
        for (std::thread& t : m_connections)
            t.join();
        for (int connection : m_fds)
            close(connection);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    uint16_t port = 0;

private:
    void serve()
    {
        while (!m_stopping) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            m_fds.push_back(connection);
            m_connections.emplace_back([connection] { answer(connection); });
        }
    }
    static void answer(int connection)
    {
        std::string pending;
        char buffer[4096];
        while (true) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = read(connection, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            const size_t space = head.find(' ');
            const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            const bool missing = path == "/missing";
            const std::string body = missing ? "{\"error\":\"Not found\"}" : "you asked for " + path;
            const std::string response = std::string(missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK")
                + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(connection, response.data(), response.size()) < 0)
                break;
        }
    }

    int m_listener = -1;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    std::vector<int> m_fds;
};

http_client::RequestSpec get(const std::string& url)
{
    http_client::RequestSpec spec;
    EXPECT_TRUE(http_client::parse_target(url, spec.target)) << url;
    return spec;
}

TEST(HttpThread, FetchesAndReportsFailures)
{
    LoopbackServer server;
    HttpResult ok = HttpThread::get().fetch(get(server.url("/express")));
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "you asked for /express");
    EXPECT_EQ(ok.header("content-type"), "application/json");

    HttpResult missing = HttpThread::get().fetch(get(server.url("/missing")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"error\":\"Not found\"}");

    // A port nothing listens on: the failure is a named error, not a status.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    HttpResult refused = HttpThread::get().fetch(get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"));
    EXPECT_NE(refused.error, "");
    EXPECT_EQ(refused.status, 0);
}

TEST(HttpThread, ManyRequestsUnderALimit)
{
    LoopbackServer server;
    HttpThread::get().set_max_simultaneous_requests(4);
    constexpr int count = 40;
    std::vector<std::promise<HttpResult>> results(count);
    for (int i = 0; i < count; i++) {
        HttpThread::get().schedule(get(server.url("/p" + std::to_string(i))),
            [&results, i](HttpResult&& r) { results[i].set_value(std::move(r)); });
    }
    for (int i = 0; i < count; i++) {
        HttpResult r = results[i].get_future().get();
        EXPECT_EQ(r.status, 200) << r.error;
        EXPECT_EQ(r.body, "you asked for /p" + std::to_string(i));
    }
    HttpThread::get().set_max_simultaneous_requests(64);
}

} // namespace
} // namespace kiv::install
