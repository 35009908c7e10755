/*
 * Puts the server's WebSocket side behind opaque handles. The caller's behaviour struct is turned
 * into the core's settings and closures, which are attached to a route or to a context without
 * one; uws_res_upgrade joins a response to such a context, and events then come back through the
 * closures with the socket's handle. The remaining functions cast a handle and forward to the
 * socket, the app or its topic tree. Only the upgrade closure carries the caller's `user` pointer;
 * the other handlers find their state through the socket's own user data.
 */
#include "net/flat_interface.h"

#include "proto/server/loop_data.h"
#include "io/socket/usockets.h"
#include "proto/ws/websocket.h"

using namespace uWS;

namespace {

// Settings are copied and function pointers wrapped one by one; a null pointer leaves its member
// unset, so the core does not get a closure that would call null. The closures copy what they
// need, so `behavior` may go away once this returns.
WebSocketBehavior behavior_of(const uws_socket_behavior_t& behavior, void* user)
{
    WebSocketBehavior b;
    b.compression = CompressOptions(behavior.compression);
    b.maxPayloadLength = behavior.maxPayloadLength;
    b.idleTimeout = behavior.idleTimeout;
    b.maxBackpressure = behavior.maxBackpressure;
    b.closeOnBackpressureLimit = behavior.closeOnBackpressureLimit;
    b.resetIdleTimeoutOnSend = behavior.resetIdleTimeoutOnSend;
    b.sendPingsAutomatically = behavior.sendPingsAutomatically;
    b.maxLifetime = behavior.maxLifetime;
    // The unary plus turns the lambda into a plain function pointer, which the closures below
    // capture by value.
    auto* ws_of = +[](WebSocket* ws) { return reinterpret_cast<uws_websocket_t*>(ws); };
    // No WebSocket exists yet at this point, so `user` is the handler's way to the caller's state.
    if (behavior.upgrade)
        b.upgrade = [f = behavior.upgrade, user](HttpResponse* response, HttpRequest* request, WebSocketContextBase* context) {
            f(user, reinterpret_cast<uws_res_t*>(response), reinterpret_cast<uws_req_t*>(request), reinterpret_cast<uws_websocket_context_t*>(context));
        };
    if (behavior.open)
        b.open = [f = behavior.open, ws_of](WebSocket* ws) { f(ws_of(ws)); };
    // The view is passed as pointer and length without a copy, and the bytes need not end in a
    // zero; a handler copies what it wants to keep.
    if (behavior.message)
        b.message = [f = behavior.message, ws_of](WebSocket* ws, std::string_view message, OpCode opcode) {
            f(ws_of(ws), message.data(), message.size(), int(opcode));
        };
    if (behavior.drain)
        b.drain = [f = behavior.drain, ws_of](WebSocket* ws) { f(ws_of(ws)); };
    if (behavior.ping)
        b.ping = [f = behavior.ping, ws_of](WebSocket* ws, std::string_view message) { f(ws_of(ws), message.data(), message.size()); };
    if (behavior.pong)
        b.pong = [f = behavior.pong, ws_of](WebSocket* ws, std::string_view message) { f(ws_of(ws), message.data(), message.size()); };
    // The counts arrive as new, then old: a topic's first subscriber gives 1 and 0.
    if (behavior.subscription)
        b.subscription = [f = behavior.subscription, ws_of](WebSocket* ws, std::string_view topic, int new_count, int old_count) {
            f(ws_of(ws), topic.data(), topic.size(), new_count, old_count);
        };
    if (behavior.close)
        b.close = [f = behavior.close, ws_of](WebSocket* ws, int code, std::string_view message) {
            f(ws_of(ws), code, message.data(), message.size());
        };
    return b;
}

}  // namespace

extern "C" {

void uws_ws(int, uws_app_t* app, const char* pattern, uws_socket_behavior_t behavior, void* user)
{
    app_ws(reinterpret_cast<App*>(app), pattern, behavior_of(behavior, user));
}

uws_websocket_context_t* uws_ws_create_context(int, uws_app_t* app, uws_socket_behavior_t behavior)
{
    // Null can stand for `user` because only the upgrade closure uses it, and a context without a
    // route has no use for that one.
    return reinterpret_cast<uws_websocket_context_t*>(app_ws_context(reinterpret_cast<App*>(app), behavior_of(behavior, nullptr)));
}

bool uws_ws_is_subscribed(int, uws_websocket_t* ws, const char* topic, size_t length)
{
    return is_subscribed(reinterpret_cast<WebSocket*>(ws), { topic, length });
}

void uws_ws_iterate_topics(int, uws_websocket_t* ws, void (*visit)(void* user, const char* topic, size_t length), void* user)
{
    for_each_topic(reinterpret_cast<WebSocket*>(ws), [visit, user](std::string_view topic) { visit(user, topic.data(), topic.size()); });
}

void uws_ws_cork(int, uws_websocket_t* ws, void (*function)(void* user), void* user)
{
    // Taken once up front, so the WebSocket itself is not touched after the function has run.
    us_socket_t* socket = reinterpret_cast<WebSocket*>(ws)->socket();
    // Already corked: the function just runs, and uncorking is left to whoever corked the socket.
    // Uncorking here would send the outer holder's bytes too early.
    if (AsyncSocket::cork_slot(socket) >= 0) {
        function(user);
        return;
    }
    AsyncSocket::cork(socket);
    // Corking may not get a slot, so the result is looked up again. Without one the function still
    // runs, with its writes uncorked, and there is nothing to undo.
    bool corked = AsyncSocket::cork_slot(socket) >= 0;
    function(user);
    // The function may have closed the socket, hence the fresh test before uncorking.
    if (corked && !us_socket_is_closed(socket))
        AsyncSocket::uncork(socket);
}

void uws_ws_get_remote_address(int, uws_websocket_t* ws, char* buffer, int* length)
{
    us_socket_remote_address(reinterpret_cast<WebSocket*>(ws)->socket(), buffer, length);
}

bool uws_ws_is_closing(int, uws_websocket_t* ws)
{
    WebSocket* socket = reinterpret_cast<WebSocket*>(ws);
    // The first test covers a closing handshake under way, the second a socket that went away
    // without one.
    return socket->isClosing() || us_socket_is_closed(socket->socket());
}

bool uws_publish(int, uws_app_t* app, const char* topic, size_t topic_length, const char* message, size_t length, int opcode, bool compress)
{
    return app_publish(reinterpret_cast<App*>(app), { topic, topic_length }, { message, length }, OpCode(opcode), compress);
}

void uws_res_upgrade(int, uws_res_t* response, void* user_data, const char* key, size_t key_length, const char* protocols,
                     size_t protocols_length, const char* extensions, size_t extensions_length, uws_websocket_context_t* context)
{
    // `context` is the one the upgrade handler received or the one uws_ws_create_context returned;
    // both were cast from the base class pointer restored here.
    upgrade(reinterpret_cast<HttpResponse*>(response), user_data, { key, key_length }, { protocols, protocols_length },
            { extensions, extensions_length }, reinterpret_cast<WebSocketContextBase*>(context));
}

int uws_ws_send(int, uws_websocket_t* ws, const char* message, size_t length, int opcode, bool compress, bool fin)
{
    // The status is returned unchanged, so the core's numbering has to match the 0, 1 and 2 given
    // in the header.
    return reinterpret_cast<WebSocket*>(ws)->send({ message, length }, OpCode(opcode), compress, fin);
}

void uws_ws_end(int, uws_websocket_t* ws, int code, const char* message, size_t length)
{
    reinterpret_cast<WebSocket*>(ws)->end(code, { message, length });
}

void uws_ws_close(int, uws_websocket_t* ws)
{
    us_socket_t* socket = reinterpret_cast<WebSocket*>(ws)->socket();
    // Closes the connection directly, without the code and message that uws_ws_end takes. TLS and
    // plain sockets have separate close functions, and the choice follows the socket's own `ssl`,
    // not the unnamed argument.
    if (socket->ssl)
        us_socket_close_tls(socket, 0, nullptr);
    else
        us_socket_close(socket, 0, nullptr);
}

bool uws_ws_subscribe(int, uws_websocket_t* ws, const char* topic, size_t length)
{
    return reinterpret_cast<WebSocket*>(ws)->subscribe({ topic, length });
}

bool uws_ws_unsubscribe(int, uws_websocket_t* ws, const char* topic, size_t length)
{
    return reinterpret_cast<WebSocket*>(ws)->unsubscribe({ topic, length });
}

bool uws_ws_publish(int, uws_websocket_t* ws, const char* topic, size_t topic_length, const char* message, size_t length, int opcode, bool compress)
{
    return reinterpret_cast<WebSocket*>(ws)->publish({ topic, topic_length }, { message, length }, OpCode(opcode), compress);
}

void* uws_ws_get_user_data(int, uws_websocket_t* ws) { return reinterpret_cast<WebSocket*>(ws)->getUserData(); }

// Replaces what uws_ws_get_user_data returns from now on; the old pointer is not freed, so its
// owner must still do that.
void uws_ws_set_user_data(int, uws_websocket_t* ws, void* user) { reinterpret_cast<WebSocket*>(ws)->data()->userData = user; }

unsigned uws_num_subscribers(int, uws_app_t* app, const char* topic, size_t length)
{
    TopicTree* tree = reinterpret_cast<App*>(app)->topic_tree;
    // An app without a topic tree and a topic nobody knows both lead to null, and so to a count of
    // 0.
    Topic* found = tree ? tree->lookup({ topic, length }) : nullptr;
    return found ? unsigned(found->subscribers.size()) : 0;
}

size_t uws_ws_get_buffered_amount(int, uws_websocket_t* ws) { return reinterpret_cast<WebSocket*>(ws)->getBufferedAmount(); }

}
