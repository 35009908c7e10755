#pragma once
// The native half of `Kiv.serve`: one `ServerRecord` per server (its app on the HTTP core, its
// listener, its routes), one pooled `RequestRecord` per request in progress, and the binding object
// the script half (src/builtins/internal/serve.js) drives. Script sees requests as numeric ids
// (slot and generation), so a late call on a finished request does nothing. Engine-facing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/Strong.h>

#include "http/any_response.h"
#include "proto/server/http_server.h"
#include "web/blob.h"

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::http_server {

struct ServerRecord;
// Complete where a server record is freed (script_server.cpp); the header keeps QUIC's out of
// the files that only read records.
class Http3Listener;

// A route of the HTTP core: a script handler (index into the script's route list) or a response
// rendered once and sent without script code.
struct RouteEntry {
    ServerRecord* server = nullptr;
    int32_t script_index = -1;  // -2: the fetch handler
    bool rendered_route = false;
    std::string rendered_head;  // the status line and header lines, CRLF after each
    // Shared by the route's methods and by every answer still sending it; null when empty.
    RefPtr<web::BlobStore> rendered_body;
    size_t body_size() const { return rendered_body ? rendered_body->bytes.size() : 0; }
    // With an entity tag, a GET or HEAD whose If-None-Match names it gets the 304 head instead.
    std::string etag;
    std::string not_modified_head;
};

// A file being moved into a response (sendfile on plain TCP, read and written otherwise), or bytes
// no script can change (a route's body, a Blob's) written from their store as the socket takes
// them: a slow reader holds a reference to them, never a copy of what it has still to read.
struct FileTransfer {
    RefPtr<web::BlobStore> store;  // set: the bytes at offset in it instead of a file
    int fd = -1;
    uint64_t offset = 0;
    uint64_t remaining = 0;
    bool regular = true;
    // Straight from the file to a plain TCP socket; smaller and other bodies are read and written.
    bool use_sendfile = false;
    ~FileTransfer();
};

// Pooled: acquire_request resets each field for the next request, so a new field needs its line there.
struct RequestRecord {
    AnyResponse response;
    ServerRecord* server = nullptr;
    uint32_t index = 0;
    uint32_t generation = 0;
    int ssl = 0;
    bool in_use = false;
    bool aborted = false;
    bool head_request = false;
    bool has_body = false;
    bool body_done = false;
    bool reading = false;        // script takes body chunks as they come
    bool paused = false;
    bool waiting_writable = false;
    // A chunk written in parts (writePart) has its size line out and its end still to come.
    bool part_open = false;
    bool head_written = false;
    bool upgraded = false;       // the WebSocket side took the connection
    bool custom_timeout = false; // server.timeout() set this request's own limit
    bool answered = false;       // a node:http answer ended before the body did: the record lives till it
    // A node:http upgrade or CONNECT took the connection over: its bytes go both ways as they are,
    // and the record lives until the connection closes.
    bool tunnel = false;
    bool tunnel_ending = false;  // script ended its side: the write side shuts once the buffer is out
    bool tunnel_peer_ended = false;
    // The bytes read past the request's head, handed to script with the request: the parser offers
    // them to the tunnel once more right after.
    uint64_t tunnel_skip = 0;
    // The next pipelined node:http request of the connection, routed while this one is answered;
    // it takes the response's handlers over when this answer ends.
    RequestRecord* next_in_line = nullptr;
    std::unique_ptr<FileTransfer> file;
    uint64_t body_received = 0;
    std::string body;            // received before script asked for it
    // Saved at entry for server.upgrade (the parsed request is gone once the route callback returns).
    std::string websocket_key, websocket_protocol, websocket_extensions;
};

// Hooks of the server WebSocket side; a null member means the feature is absent.
struct WebSocketHooks {
    bool (*configure)(JSC::JSGlobalObject*, ServerRecord&, JSC::JSValue websocket_options) = nullptr;
    bool (*upgrade)(JSC::JSGlobalObject*, ServerRecord&, RequestRecord&, JSC::JSValue data, JSC::JSValue headers) = nullptr;
    JSC::JSValue (*publish)(JSC::JSGlobalObject*, ServerRecord&, JSC::JSValue topic, JSC::JSValue data, JSC::JSValue compress) = nullptr;
    JSC::JSValue (*subscriber_count)(JSC::JSGlobalObject*, ServerRecord&, JSC::JSValue topic) = nullptr;
    void (*stop)(ServerRecord&, bool close_active) = nullptr;
    void (*release)(ServerRecord&) = nullptr;
    uint32_t (*pending)(ServerRecord&) = nullptr;
};
void set_websocket_hooks(const WebSocketHooks& hooks);

enum ScriptCallback : uint8_t { callback_request, callback_body, callback_abort, callback_writable, callback_idle, callback_connection_close, callback_connection_open, callback_client_error, callback_raw_read, callback_peer_end, callback_count };

struct ServerRecord {
    Host::GlobalObject* global = nullptr;
    uWS::App* app = nullptr;
    int ssl = 0;
    uint32_t id = 0;
    us_listen_socket_t* listen_socket = nullptr;
    int port = 0;
    std::string unix_path;  // removed when the server stops listening
    uint32_t inspector_id = 0;  // the inspector's id of the server, 0 when none was given
    JSC::Strong<JSC::Unknown> callbacks[callback_count];
    JSC::Strong<JSC::Unknown> callback_this;  // the script's server state, `this` of the callbacks
    std::vector<std::unique_ptr<RouteEntry>> routes;
    uint64_t max_request_body_size = 128ull * 1024 * 1024;
    uint8_t idle_timeout = 10;
    bool idle_timeout_set = false;
    bool development = false;
    uint32_t pending_requests = 0;
    bool stopped = false;
    bool ref_wanted = true;
    bool holding = false;
    bool free_queued = false;  // the task that frees the record once it is idle is queued
    // The last number given to a connection that brought a node:http request (0 is none).
    uint32_t last_connection_number = 0;
    // A node:http server: each connection is numbered and reported when it opens.
    bool node_connections = false;
    // It listens nowhere: it serves the connections handed to it (a cluster worker's), holding the
    // loop until it stops.
    bool adopting = false;
    // node:http's noDelay and keepAlive for each accepted connection (-1: the socket layer's
    // default, TCP_NODELAY on and no keep-alive probes), the probes' first delay in seconds.
    int8_t node_no_delay = -1;
    int8_t node_keep_alive = -1;
    unsigned node_keep_alive_delay = 0;
    // The WebSocket side's own state (its handlers and context).
    void* websocket = nullptr;
    // TLS servers with `http3`: the UDP side, and the Alt-Svc value that HTTP/1 answers carry
    // once it listens.
    std::unique_ptr<Http3Listener> http3;
    std::string alt_svc;
};

// The events of a request, from either transport (the HTTP/3 side calls them; HTTP/1's come
// through the server core's callbacks).
void serve_request(AnyResponse response, uWS::HttpRequest* request, RouteEntry* route);
void request_body(RequestRecord* record, const char* data, size_t length, bool last);
void request_writable(RequestRecord* record);
void request_aborted(RequestRecord* record);

// A stopped server with no request in progress and no open WebSocket is idle: its script side is
// told (the stop promise settles) and a queued task frees the record, closing the keep-alive
// connections left. Called whenever one of those counts drops; does nothing for a busy server.
void deinit_if_done(ServerRecord& server);

// Registers lazy value slot 142 (the binding object); at start-up, before the first global object.
void register_script_server();

}  // namespace kiv::http_server
