#pragma once
// HTTP/3 requests over a client QUIC connection (io/quic), with nghttp3 for the framing and QPACK.
// Requests are tagged with their owner's pointer; those made before the handshake completed, or
// beyond the server's stream limit, wait and go out as the limit allows. Each request's body is
// kept until its stream closes, since a lost packet is sent again from it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "proto/http3/http3_server.h"

namespace kiv::http3 {

class Http3Client;
struct ClientCallbacks;

using FieldList = std::vector<std::pair<std::string, std::string>>;

// The client's user. Calls come on the loop's thread.
class ClientHandler {
public:
    virtual ~ClientHandler() = default;
    // The handshake completed: the owner checks the server's chain here; false closes the
    // connection (every request fails with `failure`).
    virtual bool on_connected(Http3Client& client, std::string& failure) = 0;
    // A final response head (informational ones are passed over); names are lower case.
    virtual void on_response_head(void* owner, int status, FieldList& headers) = 0;
    // Body bytes, as each packet brings them; on_packets_read follows the batch of packets.
    virtual void on_response_data(void* owner, const uint8_t* data, size_t length) = 0;
    virtual void on_packets_read() { }
    virtual void on_response_end(void* owner) = 0;
    // The request ended without a complete response; no more calls for its owner.
    virtual void on_response_failed(void* owner, const char* name) = 0;
    // The connection is gone (its requests have had on_response_failed); the client is freed after.
    virtual void on_closed(Http3Client& client) = 0;
};

class Http3Client final : public Http3Session {
public:
    // Connects through a client context; the client belongs to its QUIC connection. Null with `error`.
    static Http3Client* connect(quic::Context& context, const sockaddr* address, socklen_t length, const char* server_name,
                                ClientHandler& handler, std::string& error);
    Http3Client(quic::Connection& connection, ClientHandler& handler);

    // A request: the fields (pseudo-headers first, names lower case) and the whole body.
    void request(void* owner, FieldList fields, std::string body);
    // The owner gives the request up: its stream is cancelled, no more calls come for it.
    void cancel(void* owner);
    // While paused, the response's bytes are not given back to the server's flow-control window,
    // so it stops sending once the window is used up.
    void set_paused(void* owner, bool paused);
    // Requests in flight or waiting.
    size_t active() const { return streams.size() + waiting.size(); }
    bool connected() const { return handshake_done; }
    bool usable() const { return !going_away; }
    // Closes the connection with HTTP/3's no-error code.
    void close();
    quic::Connection& connection() const { return quic; }

    bool on_handshake_completed(quic::Connection&) override;
    void on_local_streams_extended(quic::Connection&) override;
    void on_packets_read(quic::Connection&) override { handler.on_packets_read(); }
    void on_connection_closed(quic::Connection&) override;

private:
    friend struct ClientCallbacks;
    struct Stream {
        void* owner = nullptr;
        int64_t id = -1;
        std::string body;
        bool body_offered = false;
        int status = 0;
        FieldList headers;
        bool in_trailers = false;
        bool ended = false;
        bool paused = false;
        uint64_t unconsumed = 0;
    };
    Stream* stream_of(void* owner);
    struct Waiting {
        void* owner;
        FieldList fields;
        std::string body;
    };
    void start_waiting();
    bool submit(Waiting& request);
    void fail_all(const char* name);

    ClientHandler& handler;
    std::unordered_map<int64_t, std::unique_ptr<Stream>> streams;
    std::deque<Waiting> waiting;
    bool handshake_done = false;
    bool going_away = false;
};

}  // namespace kiv::http3
