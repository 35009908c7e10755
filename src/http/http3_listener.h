#pragma once
// The HTTP/3 side of a TLS `Kiv.serve`: an HTTP/3 server of proto/http3 on the UDP port beside the
// TCP one, with a router of its own holding the same routes, whose requests go to the same request
// code as HTTP/1's (as a request record over an HTTP/3 exchange, see any_response.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "proto/http3/http3_server.h"
#include "proto/server/http_router.h"

struct us_ssl_context_options;

namespace kiv::http_server {

struct RouteEntry;

class Http3Listener final : public http3::Handler {
public:
    // Null with `error` (a bad certificate or key).
    static std::unique_ptr<Http3Listener> create(us_loop_t* loop, const us_ssl_context_options& tls, uint32_t idle_timeout_seconds,
                                                 std::string& error);
    ~Http3Listener() override;
    // Binds the UDP port; the port, or -1 with `error`.
    int listen(const char* host, int port, std::string& error);
    int port() const { return bound_port; }
    bool add_server_name(std::string_view name, const us_ssl_context_options& tls, std::string& error)
    {
        return server->add_server_name(name, tls, error);
    }
    void route(std::string_view method, std::string_view pattern, RouteEntry* route);
    void clear_routes();
    // No new connections; those open finish their requests.
    void stop();

    void on_request(http3::Exchange& exchange) override;
    void on_request_body(http3::Exchange& exchange, const uint8_t* data, size_t length) override;
    void on_request_end(http3::Exchange& exchange) override;
    void on_writable(http3::Exchange& exchange) override;
    void on_aborted(http3::Exchange& exchange) override;

private:
    Http3Listener() = default;
    std::unique_ptr<http3::Server> server;
    std::unique_ptr<uWS::HttpRouter> router;
    int bound_port = -1;
};

}  // namespace kiv::http_server
