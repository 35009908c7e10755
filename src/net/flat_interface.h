#pragma once
// The flat interface of the HTTP server core for the runtime's server objects: plain functions over
// opaque handles; `ssl` (0 plain, 1 TLS) comes first for the HTTP/1 and WebSocket families, and
// handlers are a function pointer with a user pointer.

#include <cstddef>
#include <cstdint>

#include "io/tls/tls.h"

extern "C" {

typedef struct uws_app_s uws_app_t;
typedef struct uws_res_s uws_res_t;
typedef struct uws_req_s uws_req_t;

typedef void (*uws_method_handler)(uws_res_t* response, uws_req_t* request, void* user);
typedef void (*uws_listen_handler)(us_listen_socket_t* listen_socket, void* user);
typedef void (*uws_client_error_handler)(void* user, int ssl, us_socket_t* socket, uint8_t code, const char* data, size_t length);

uws_app_t* uws_create_app(int ssl, us_ssl_context_options options);
void uws_app_destroy(int ssl, uws_app_t* app);
void uws_app_listen(int ssl, uws_app_t* app, const char* host, int port, uint32_t options, uws_listen_handler handler, void* user);
void uws_app_listen_unix(int ssl, uws_app_t* app, const char* path, size_t length, uint32_t options, uws_listen_handler handler, void* user);
bool uws_add_server_name(uws_app_t* app, const char* pattern, us_ssl_context_options options);
void uws_app_method(int ssl, uws_app_t* app, const char* method, const char* pattern, uws_method_handler handler, void* user);
void uws_app_clear_routes(int ssl, uws_app_t* app);
void uws_app_set_flags(int ssl, uws_app_t* app, bool require_host, bool strict_methods);
void uws_app_set_manual_continue(int ssl, uws_app_t* app, bool manual);
void uws_app_set_max_http_header_size(int ssl, uws_app_t* app, uint64_t size);
void uws_app_set_on_client_error(int ssl, uws_app_t* app, uws_client_error_handler handler, void* user);
us_loop_t* uws_get_loop();
void uws_app_close(int ssl, uws_app_t* app);

uint8_t uws_res_state(int ssl, uws_res_t* response);
void uws_res_cork(int ssl, uws_res_t* response, void* user, void (*function)(void* user));
bool uws_res_write(int ssl, uws_res_t* response, const char* data, uint64_t length, uint64_t* written);
void uws_res_end(int ssl, uws_res_t* response, const char* data, uint64_t length, bool close_connection);
bool uws_res_try_end(int ssl, uws_res_t* response, const char* data, uint64_t length, uint64_t total_size, bool close_connection);
void uws_res_end_stream(int ssl, uws_res_t* response, bool close_connection);
void uws_res_end_without_body(int ssl, uws_res_t* response, bool close_connection);
void uws_res_write_status(int ssl, uws_res_t* response, const char* status, size_t length);
void uws_res_write_header(int ssl, uws_res_t* response, const char* name, size_t name_length, const char* value, size_t value_length);
void uws_res_write_header_int(int ssl, uws_res_t* response, const char* name, size_t name_length, uint64_t value);
void uws_res_flush_headers(int ssl, uws_res_t* response, bool uncork);
void uws_res_get_send_buffer(int ssl, uws_res_t* response, size_t size, char** place, int* attribute);
void uws_res_on_writable(int ssl, uws_res_t* response, bool (*handler)(uws_res_t*, uint64_t, void*), void* user);
void uws_res_on_aborted(int ssl, uws_res_t* response, void (*handler)(uws_res_t*, void*), void* user);
void uws_res_on_data(int ssl, uws_res_t* response, void (*handler)(uws_res_t*, const char*, size_t, bool, void*), void* user);
void uws_res_on_timeout(int ssl, uws_res_t* response, void (*handler)(uws_res_t*, void*), void* user);
void uws_res_set_user_data(int ssl, uws_res_t* response, void* user);
void uws_res_set_idle_timeout(int ssl, uws_res_t* response, uint8_t seconds);
void uws_res_mark_wrote_content_length(int ssl, uws_res_t* response);
uint64_t uws_res_get_write_offset(int ssl, uws_res_t* response);
void uws_res_close(int ssl, uws_res_t* response);
// A response whose head and body framing the caller writes itself: bytes go out as they are (false
// when some wait in the back-pressure buffer), and the end only completes the response.
bool uws_res_write_raw(int ssl, uws_res_t* response, const char* data, size_t length);
void uws_res_end_raw(int ssl, uws_res_t* response, bool close_connection);
// The owner of socket-level hooks of a connection (tunnels, upgrades), and the App's hooks for it.
void uws_res_set_raw_owner(int ssl, uws_res_t* response, void* raw_owner);
uint8_t uws_res_is_tunnel(int ssl, uws_res_t* response);
void uws_app_set_socket_hooks(int ssl, uws_app_t* app, void (*on_closed)(void* raw_owner, int ssl, us_socket_t* socket),
                              void (*on_drain)(void* raw_owner, int ssl, us_socket_t* socket),
                              void (*on_data)(void* raw_owner, int ssl, us_socket_t* socket, const char* data, size_t length, bool last),
                              void (*on_upgraded)(void* raw_owner, int ssl, us_socket_t* socket));
void uws_res_pause(int ssl, uws_res_t* response);
void uws_res_resume(int ssl, uws_res_t* response);

// (pointer, length) of the first header with that lower-case name, or (null, 0).
const char* uws_req_get_header(uws_req_t* request, const char* name, size_t name_length, size_t* value_length);
const char* uws_req_get_method(uws_req_t* request, size_t* length);
const char* uws_req_get_url(uws_req_t* request, size_t* length);
const char* uws_req_get_query(uws_req_t* request, size_t* length);
const char* uws_req_get_parameter(uws_req_t* request, unsigned index, size_t* length);
void uws_req_set_yield(uws_req_t* request, bool yield);

typedef struct uws_websocket_s uws_websocket_t;
typedef struct uws_websocket_context_s uws_websocket_context_t;

// Settings and handlers of a WebSocket route.
typedef struct {
    uint16_t compression;
    uint32_t maxPayloadLength;
    uint16_t idleTimeout;
    uint32_t maxBackpressure;
    bool closeOnBackpressureLimit;
    bool resetIdleTimeoutOnSend;
    bool sendPingsAutomatically;
    uint16_t maxLifetime;
    void (*upgrade)(void* user, uws_res_t* response, uws_req_t* request, uws_websocket_context_t* context);
    void (*open)(uws_websocket_t* ws);
    void (*message)(uws_websocket_t* ws, const char* message, size_t length, int opcode);
    void (*drain)(uws_websocket_t* ws);
    void (*ping)(uws_websocket_t* ws, const char* message, size_t length);
    void (*pong)(uws_websocket_t* ws, const char* message, size_t length);
    void (*close)(uws_websocket_t* ws, int code, const char* message, size_t length);
    void (*subscription)(uws_websocket_t* ws, const char* topic, size_t length, int new_count, int old_count);
} uws_socket_behavior_t;

void uws_ws(int ssl, uws_app_t* app, const char* pattern, uws_socket_behavior_t behavior, void* user);
bool uws_publish(int ssl, uws_app_t* app, const char* topic, size_t topic_length, const char* message, size_t length, int opcode, bool compress);
void uws_res_upgrade(int ssl, uws_res_t* response, void* user_data, const char* key, size_t key_length, const char* protocols,
                     size_t protocols_length, const char* extensions, size_t extensions_length, uws_websocket_context_t* context);
// 0 back-pressure, 1 sent, 2 dropped.
int uws_ws_send(int ssl, uws_websocket_t* ws, const char* message, size_t length, int opcode, bool compress, bool fin);
void uws_ws_end(int ssl, uws_websocket_t* ws, int code, const char* message, size_t length);
void uws_ws_close(int ssl, uws_websocket_t* ws);
bool uws_ws_subscribe(int ssl, uws_websocket_t* ws, const char* topic, size_t length);
bool uws_ws_unsubscribe(int ssl, uws_websocket_t* ws, const char* topic, size_t length);
bool uws_ws_publish(int ssl, uws_websocket_t* ws, const char* topic, size_t topic_length, const char* message, size_t length, int opcode, bool compress);
void* uws_ws_get_user_data(int ssl, uws_websocket_t* ws);
void uws_ws_set_user_data(int ssl, uws_websocket_t* ws, void* user);
size_t uws_ws_get_buffered_amount(int ssl, uws_websocket_t* ws);
// A WebSocket context of the app without a route (connections come from uws_res_upgrade); the
// behaviour's upgrade slot is unused. Lives as long as the app; null when the app serves no HTTP.
uws_websocket_context_t* uws_ws_create_context(int ssl, uws_app_t* app, uws_socket_behavior_t behavior);
bool uws_ws_is_subscribed(int ssl, uws_websocket_t* ws, const char* topic, size_t length);
// Calls `visit` with the name of every topic the socket is subscribed to.
void uws_ws_iterate_topics(int ssl, uws_websocket_t* ws, void (*visit)(void* user, const char* topic, size_t length), void* user);
// Runs `function` with the socket's writes corked (unless it already holds the loop's cork).
void uws_ws_cork(int ssl, uws_websocket_t* ws, void (*function)(void* user), void* user);
// The peer's address bytes (4 or 16); *length is the buffer's size in and the address's size out.
void uws_ws_get_remote_address(int ssl, uws_websocket_t* ws, char* buffer, int* length);
// A close frame was sent or the socket closed: sends go nowhere.
bool uws_ws_is_closing(int ssl, uws_websocket_t* ws);
// How many sockets of the app are subscribed to the topic.
unsigned uws_num_subscribers(int ssl, uws_app_t* app, const char* topic, size_t length);

}
