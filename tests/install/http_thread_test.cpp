// The HTTP client thread against a small server this test runs on loopback.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "install/http_thread.h"
#include "loopback_server.h"

namespace kiv::install {
namespace {

using testing::LoopbackServer;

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

// Failures halve the limit down to the floor and never below it; a limit already at or under the
// floor stays.
TEST(HttpThread, LoweredConcurrencyStopsAtTheFloor)
{
    HttpThread& http = HttpThread::get();
    const size_t floor = HttpThread::min_simultaneous_requests;
    http.set_max_simultaneous_requests(256);
    std::vector<size_t> seen;
    for (int i = 0; i < 8; i++) {
        http.lower_concurrency();
        seen.push_back(http.max_simultaneous_requests());
    }
    EXPECT_EQ(seen, (std::vector<size_t> {128, 64, 32, 16, 8, floor, floor, floor}));
    http.set_max_simultaneous_requests(7);
    http.lower_concurrency();
    EXPECT_EQ(http.max_simultaneous_requests(), floor);
    http.set_max_simultaneous_requests(3);
    http.lower_concurrency();
    EXPECT_EQ(http.max_simultaneous_requests(), 3u);
    http.set_max_simultaneous_requests(64);
}

} // namespace
} // namespace kiv::install
