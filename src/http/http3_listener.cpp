#include "http/http3_listener.h"

#include "http/script_server.h"
#include "io/quic/quic.h"
#include "proto/server/http_request_target.h"
#include "proto/server/http_server.h"

namespace kiv::http_server {

namespace {

RequestRecord* record_of(http3::Exchange& exchange)
{
    auto* record = static_cast<RequestRecord*>(exchange.user);
    return record && record->in_use ? record : nullptr;
}

// A head-only answer for a request that never reaches a handler.
void refuse(http3::Exchange& exchange, int status)
{
    exchange.set_status(status);
    exchange.add_header("content-length", "0");
    exchange.send_head(true);
}

}  // namespace

std::unique_ptr<Http3Listener> Http3Listener::create(us_loop_t* loop, const us_ssl_context_options& tls, uint32_t idle_timeout_seconds,
                                                     std::string& error)
{
    std::unique_ptr<Http3Listener> listener(new Http3Listener());
    quic::ServerOptions options;
    options.tls = &tls;
    options.idle_timeout_seconds = idle_timeout_seconds;
    listener->server = http3::Server::create(loop, options, *listener, error);
    if (!listener->server)
        return nullptr;
    listener->router = std::make_unique<uWS::HttpRouter>();
    return listener;
}

// The server first: closing its connections tells this handler of their exchanges.
Http3Listener::~Http3Listener() { server.reset(); }

int Http3Listener::listen(const char* host, int port, std::string& error)
{
    bound_port = server->listen(host, port, error);
    return bound_port;
}

void Http3Listener::route(std::string_view method, std::string_view pattern, RouteEntry* route)
{
    uWS::add_request_route(router.get(), false, method, pattern, [route](void* user, uWS::HttpRequest* request) {
        serve_request(AnyResponse(static_cast<http3::Exchange*>(user)), request, route);
    });
}

void Http3Listener::clear_routes() { router = std::make_unique<uWS::HttpRouter>(); }

void Http3Listener::stop() { server->stop(); }

void Http3Listener::on_request(http3::Exchange& exchange)
{
    std::string_view method = exchange.method();
    std::string_view target = exchange.path();
    // HTTP/3 frames its bodies itself (RFC 9114 4.1): a Transfer-Encoding is malformed.
    if (method.empty() || target.empty() || !exchange.header("transfer-encoding").empty()) {
        refuse(exchange, 400);
        return;
    }
    // The request as the HTTP/1 parser would give it: the method and target first, then the
    // headers, with the authority as Host when the request named none.
    uWS::HttpRequest request;
    request.headers[0] = { method, target };
    size_t count = 1;
    bool has_host = false;
    for (size_t i = 0; i < exchange.header_count() && count + 2 < uWS::HTTP_MAX_HEADERS; ++i) {
        http3::Header header = exchange.header(i);
        has_host = has_host || header.name == "host";
        request.headers[count++] = { header.name, header.value };
    }
    if (!has_host && !exchange.authority().empty())
        request.headers[count++] = { "host", exchange.authority() };
    request.headers[count] = { };
    for (size_t i = 1; i < count; ++i)
        uWS::header_bloom::add(request.bloom, request.headers[i].key);
    size_t query = target.find('?');
    request.query_separator = unsigned(query == std::string_view::npos ? target.size() : query);
    // Any other expectation is the request code's to refuse (417).
    if (uWS::http_equals_nocase(exchange.header("expect"), "100-continue"))
        exchange.send_continue();
    router->user_data = { &exchange, &request };
    if (!router->route(method, uWS::http_routing_path(request.getUrl())))
        refuse(exchange, 404);
}

void Http3Listener::on_request_body(http3::Exchange& exchange, const uint8_t* data, size_t length)
{
    RequestRecord* record = record_of(exchange);
    if (record && !record->body_done)
        request_body(record, reinterpret_cast<const char*>(data), length, false);
}

void Http3Listener::on_request_end(http3::Exchange& exchange)
{
    RequestRecord* record = record_of(exchange);
    if (record && !record->body_done)
        request_body(record, nullptr, 0, true);
}

void Http3Listener::on_writable(http3::Exchange& exchange)
{
    if (RequestRecord* record = record_of(exchange))
        request_writable(record);
}

void Http3Listener::on_aborted(http3::Exchange& exchange)
{
    if (RequestRecord* record = record_of(exchange))
        request_aborted(record);
    exchange.user = nullptr;
}

}  // namespace kiv::http_server
