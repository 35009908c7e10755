/*
 * Sets up one HTTP server on top of a socket group, with optional TLS. create builds the TLS
 * context first and then http_context, which stays null if the first failed; the listen methods,
 * route, clearRoutes and close then do nothing. Listening opens sockets on the context's group,
 * and their connections are served by the callbacks installed there. The setters change flag bits
 * and hooks in the HttpContextData that those callbacks read. TLS contexts added per server name
 * belong to the app, which frees them when it is destroyed.
 */
#include "proto/server/http_server.h"
#include "proto/ws/topic_tree.h"
#include "io/socket/socket_kinds.h"

namespace uWS {

const ServerSocketKinds& server_socket_kinds()
{
    using kiv::sockets::KindShape;
    using kiv::sockets::register_kind;
    // A function-local static, so the four kinds are registered once, at the first call, and
    // shared by the apps in the process.
    static const ServerSocketKinds kinds { register_kind(KindShape::group), register_kind(KindShape::group),
                                           register_kind(KindShape::group), register_kind(KindShape::group) };
    return kinds;
}

App* App::create(bool ssl, const us_ssl_context_options& options)
{
    auto* app = new App();
    app->is_ssl = ssl;
    us_loop_t* loop = Loop::get();
    if (ssl) {
        uint32_t error = 0;
        app->ssl_context = us_create_ssl_context_with_renegotiation(&options, &error);
        // The app is returned even so, never null: a caller tells the failure by http_context
        // being null.
        if (!app->ssl_context)
            return app;
    }
    app->http_context = HttpContext::create(loop, ssl, options.request_cert, options.reject_unauthorized);
    return app;
}

App::~App()
{
    // Destroyed first, because closing the group's connections runs their close callbacks, which
    // may still need the topic tree and the TLS contexts released further down.
    if (http_context) {
        http_context->destroy();
        http_context = nullptr;
    }
    for (auto& deleter : websocket_context_deleters)
        deleter();
    if (TopicTree* tree = topic_tree) {
        topic_tree = nullptr;
        LoopData* data = Loop::data(Loop::get());
        // The loop keeps its handlers under the tree's address. They must be gone before the
        // delete, or the next loop iteration would run them on freed memory.
        data->pre_handlers.erase(tree);
        data->post_handlers.erase(tree);
        delete tree;
    }
    for (auto& name : server_names)
        us_free_ssl_context(name.context);
    server_names.clear();
    if (ssl_context) {
        us_free_ssl_context(ssl_context);
        ssl_context = nullptr;
    }
}

// Adds the name to all listen sockets or to none. With no socket listening yet the loops do
// nothing and the name is only stored; listen applies it later. Returns false for a plain app, a
// failed TLS context or a refusing socket.
bool App::addServerName(std::string_view pattern, const us_ssl_context_options& options)
{
    if (!is_ssl || !http_context)
        return false;
    uint32_t error = 0;
    SSL_CTX* context = us_create_ssl_context_with_renegotiation(&options, &error);
    if (!context)
        return false;
    // Every server name answers through the app's routes: nothing registers routes per name, so
    // the listen socket keeps no router of its own for it (null user data).
    std::unique_ptr<HttpRouter> router;
    // Copied because the C calls need a terminated string, which a string_view does not promise.
    std::string name(pattern);
    bool refused = false;
    for (us_listen_socket_t* listen_socket = http_context->group()->listen_head; listen_socket; listen_socket = listen_socket->next_listen) {
        if (us_listen_socket_add_server_name(listen_socket, name.c_str(), context, router.get()) != 0)
            refused = true;
    }
    // One refusal undoes the whole addition: if the second of three sockets refuses, the name is
    // taken off all three. This comes before the context is freed, so that no socket is left
    // pointing at it.
    if (refused) {
        for (us_listen_socket_t* listen_socket = http_context->group()->listen_head; listen_socket; listen_socket = listen_socket->next_listen)
            us_listen_socket_remove_server_name(listen_socket, name.c_str());
        us_free_ssl_context(context);
        return false;
    }
    // From here server_names owns the context, and the destructor frees it.
    server_names.push_back({ std::move(name), context, std::move(router) });
    return true;
}

namespace {

// Plain function for the socket layer's callback; it finds its context through the user pointer
// that listen stores next to it.
void missing_server_name(us_listen_socket_t* listen_socket, const char* name)
{
    auto* context = static_cast<HttpContextData*>(listen_socket->missing_server_name_user);
    if (context && context->missing_server_name)
        context->missing_server_name(name);
}

}  // namespace

// The handler runs once, with null if listening failed; without an http_context it is not called
// at all.
void App::listen(const char* host, int port, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler)
{
    if (!http_context)
        return;
    int error = 0;
    // The size passed here reserves room behind each accepted socket for the HttpResponseData that
    // on_open constructs in place.
    us_listen_socket_t* listen_socket = us_socket_group_listen(http_context->group(), is_ssl ? server_socket_kinds().https : server_socket_kinds().http,
                                                               ssl_context, host, port, options | LIBUS_LISTEN_DEFAULT_SERVER,
                                                               int(sizeof(HttpResponseData)), &error);
    if (listen_socket && !is_ssl)
        listen_socket->offload_sends = true;
    if (listen_socket && is_ssl) {
        // The missing-name callback is installed only while no server name is stored, so names
        // added beforehand take its place.
        if (!server_names.empty()) {
            for (auto& name : server_names)
                us_listen_socket_add_server_name(listen_socket, name.pattern.c_str(), name.context, name.router.get());
        } else if (http_context->data()->missing_server_name) {
            listen_socket->on_missing_server_name = missing_server_name;
            listen_socket->missing_server_name_user = http_context->data();
        }
    }
    // Called last, so the handler gets a socket that is already configured.
    handler(listen_socket);
}

// Like listen, the handler gets null on failure and runs after offload_sends is set.
void App::listenUnix(const char* path, size_t length, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler)
{
    if (!http_context)
        return;
    int error = 0;
    us_listen_socket_t* listen_socket = us_socket_group_listen_unix(http_context->group(), is_ssl ? server_socket_kinds().https : server_socket_kinds().http,
                                                                    ssl_context, path, length, options | LIBUS_LISTEN_DEFAULT_SERVER,
                                                                    int(sizeof(HttpResponseData)), &error);
    if (listen_socket && !is_ssl)
        listen_socket->offload_sends = true;
    handler(listen_socket);
}

// Listens on a descriptor the caller already has, reporting to the handler as listen does.
void App::listenFd(int fd, uint32_t options, const std::function<void(us_listen_socket_t*)>& handler)
{
    if (!http_context)
        return;
    int error = 0;
    us_listen_socket_t* listen_socket = us_socket_group_listen_fd(http_context->group(), is_ssl ? server_socket_kinds().https : server_socket_kinds().http,
                                                                  ssl_context, fd, options | LIBUS_LISTEN_DEFAULT_SERVER,
                                                                  int(sizeof(HttpResponseData)), &error);
    if (listen_socket && !is_ssl)
        listen_socket->offload_sends = true;
    handler(listen_socket);
}

// Takes in an accepted connection rather than a listening descriptor. Only plain apps can do this;
// true means that a socket was made for it.
bool App::adopt(int fd)
{
    if (!http_context || is_ssl)
        return false;
    return us_socket_group_accept_fd(http_context->group(), server_socket_kinds().http, fd, 0, int(sizeof(HttpResponseData))) != nullptr;
}

void App::clearRoutes()
{
    if (!http_context)
        return;
    HttpContextData* data = http_context->data();
    // Rebuilt in place so that the router's address stays the same. The old routes and their
    // handlers are destroyed, so this must not run from inside one of them.
    data->default_router.~HttpRouter();
    new (&data->default_router) HttpRouter();
    data->current_router = &data->default_router;
}

// An empty handler removes the route instead of adding one (see add_request_route).
void App::route(std::string_view method, std::string_view pattern, HttpContext::RouteHandler handler)
{
    if (http_context)
        http_context->onHttp(method, pattern, std::move(handler), false);
}

// Both bits are cleared before being set again, which leaves the other flags alone. The host rule
// is read at each parse, but strict methods only when a route is added, so set it before adding
// routes. Like the setters below, it needs a non-null http_context.
void App::set_request_rules(bool require_host, bool strict_methods)
{
    HttpContextData* data = http_context->data();
    data->flags = uint8_t((data->flags & ~(HTTP_CONTEXT_REQUIRE_HOST | HTTP_CONTEXT_STRICT_METHODS))
                          | (require_host ? HTTP_CONTEXT_REQUIRE_HOST : 0) | (strict_methods ? HTTP_CONTEXT_STRICT_METHODS : 0));
}

// on_open reads this flag to allow half-open sockets, so set it before connections arrive.
void App::set_pipelined(bool pipelined)
{
    HttpContextData* data = http_context->data();
    data->flags = uint8_t((data->flags & ~HTTP_CONTEXT_PIPELINED) | (pipelined ? HTTP_CONTEXT_PIPELINED : 0));
}

void App::set_half_open(bool half_open)
{
    HttpContextData* data = http_context->data();
    data->flags = uint8_t((data->flags & ~HTTP_CONTEXT_HALF_OPEN) | (half_open ? HTTP_CONTEXT_HALF_OPEN : 0));
}

// Read at each request, so it also acts on routes added earlier.
void App::set_manual_continue(bool manual)
{
    HttpContextData* data = http_context->data();
    data->flags = uint8_t((data->flags & ~HTTP_CONTEXT_MANUAL_CONTINUE) | (manual ? HTTP_CONTEXT_MANUAL_CONTINUE : 0));
}

// Replaces all four hooks together; one left null in the argument is switched off.
void App::set_socket_hooks(const SocketHooks& hooks)
{
    HttpContextData* data = http_context->data();
    data->onSocketClosed = hooks.closed;
    data->onSocketDrain = hooks.drain;
    data->onSocketData = hooks.data;
    data->onSocketUpgraded = hooks.upgraded;
}

// Closes the group but keeps http_context, which the destructor still has to destroy.
void App::close()
{
    if (http_context)
        us_socket_group_close(http_context->group());
}

unsigned App::subscriber_count(std::string_view topic)
{
    // No tree and an unknown topic both count as 0 subscribers.
    Topic* found = topic_tree ? topic_tree->lookup(topic) : nullptr;
    return found ? unsigned(found->subscribers.size()) : 0;
}

}  // namespace uWS
