#pragma once
// WebSockets of the server core (RFC 6455): the frame reader and writer, the upgrade of an HTTP
// request, the per-route context with its settings and handlers, the per-socket record, pings on
// inactivity, the maximum lifetime, the server's close handshake, and publish and subscribe.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "proto/server/http_server.h"
#include "proto/ws/topic_tree.h"
#include "proto/ws/websocket_compression.h"

namespace uWS {

enum OpCode : uint8_t { CONTINUATION = 0, TEXT = 1, BINARY = 2, CLOSE = 8, PING = 9, PONG = 10 };
enum SendStatus : int { BACKPRESSURE = 0, SUCCESS = 1, DROPPED = 2 };

struct WebSocket;

struct WebSocketBehavior {
    CompressOptions compression = DISABLED;
    uint64_t maxPayloadLength = 16 * 1024;
    uint16_t idleTimeout = 120;
    uint64_t maxBackpressure = 64 * 1024;
    bool closeOnBackpressureLimit = false;
    bool resetIdleTimeoutOnSend = false;
    bool sendPingsAutomatically = true;
    uint16_t maxLifetime = 0;
    std::function<void(HttpResponse*, HttpRequest*, struct WebSocketContextBase*)> upgrade;
    std::function<void(WebSocket*)> open;
    std::function<void(WebSocket*, std::string_view, OpCode)> message;
    std::function<void(WebSocket*)> drain;
    std::function<void(WebSocket*, std::string_view)> ping;
    std::function<void(WebSocket*, std::string_view)> pong;
    std::function<void(WebSocket*, std::string_view topic, int new_count, int old_count)> subscription;
    std::function<void(WebSocket*, int code, std::string_view message)> close;
};

struct WebSocketContextBase {
    us_socket_group_t group;
    TopicTree* topicTree = nullptr;
    HttpContextData* httpContext = nullptr;
    WebSocketBehavior behavior;
    uint16_t idleTimeoutComponents[2] = { 0, 0 };
    bool ssl = false;
    SocketKindCallbacks callbacks;
};

struct WebSocketData {
    BackPressure backpressure;
    // Frame parser state.
    bool wantsHead = true;
    uint8_t spillLength = 0;
    int8_t opStack = -1;
    bool lastFin = true;
    char spill[13] = {};
    uint8_t opCode[2] = {};
    uint32_t remainingBytes = 0;
    uint8_t mask[4] = {};
    uint8_t maskOffset = 0;
    std::string fragmentBuffer;
    uint32_t controlTipLength = 0;
    bool isShuttingDown = false;
    bool hasTimedOut = false;
    uint8_t compressionStatus = 0;
    DeflationStream* deflationStream = nullptr;
    InflationStream* inflationStream = nullptr;
    Subscriber* subscriber = nullptr;
    void* rawOwner = nullptr;
    void (*onSocketClosed)(void* raw_owner, int ssl, us_socket_t*) = nullptr;
    void* userData = nullptr;
};

struct WebSocket {
    us_socket_t* socket() { return reinterpret_cast<us_socket_t*>(this); }
    static WebSocket* of(us_socket_t* socket) { return reinterpret_cast<WebSocket*>(socket); }
    WebSocketData* data() { return static_cast<WebSocketData*>(us_socket_ext(socket())); }
    WebSocketContextBase* context() { return static_cast<WebSocketContextBase*>(socket()->group->owner); }
    void* getUserData() { return data()->userData; }

    SendStatus send(std::string_view message, OpCode opcode = BINARY, bool compress = false, bool fin = true);
    void end(int code = 0, std::string_view message = {});
    bool subscribe(std::string_view topic);
    bool unsubscribe(std::string_view topic);
    bool publish(std::string_view topic, std::string_view message, OpCode opcode = TEXT, bool compress = false);
    size_t getBufferedAmount() { return data()->backpressure.buffer.size(); }
    bool isClosing() { return data()->isShuttingDown; }
    // A close frame was sent or the socket closed: sends go nowhere.
    bool is_closing_or_closed() { return isClosing() || us_socket_is_closed(socket()); }
    void set_user_data(void* user) { data()->userData = user; }
    // The abortive close, through TLS when the socket has it.
    void close()
    {
        if (socket()->ssl)
            us_socket_close_tls(socket(), 0, nullptr);
        else
            us_socket_close(socket(), 0, nullptr);
    }
    // Runs `work` with the socket's writes corked (unless it already holds the loop's cork).
    template<typename Work>
    void cork(Work&& work)
    {
        us_socket_t* s = socket();
        if (AsyncSocket::cork_slot(s) >= 0) {
            work();
            return;
        }
        AsyncSocket::cork(s);
        bool corked = AsyncSocket::cork_slot(s) >= 0;
        work();
        if (corked && !us_socket_is_closed(s))
            AsyncSocket::uncork(s);
    }
};

// Registers a WebSocket route on the App (its context, the topic tree and compression on first use).
void app_ws(App* app, std::string_view pattern, WebSocketBehavior&& behavior);
// The same context without a route: connections reach it through `upgrade` from the App's own
// request handlers. It lives as long as the App.
WebSocketContextBase* app_ws_context(App* app, WebSocketBehavior&& behavior);
// Whether the socket is subscribed to the topic, and the names of its topics.
bool is_subscribed(WebSocket* ws, std::string_view topic);
void for_each_topic(WebSocket* ws, const std::function<void(std::string_view)>& visit);
// true when the topic had a record in the topic tree.
bool app_publish(App* app, std::string_view topic, std::string_view message, OpCode opcode, bool compress);

// Answers 101 and turns the connection into a WebSocket of `context`; returns it.
WebSocket* upgrade(HttpResponse* response, void* user_data, std::string_view key, std::string_view protocols,
                   std::string_view extensions, WebSocketContextBase* context);
void computeAcceptKey(const char* key, char out[29]);
bool userAgentHasBrokenDeflate(std::string_view user_agent);

}  // namespace uWS
