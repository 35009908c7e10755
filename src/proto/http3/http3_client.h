#pragma once
// HTTP/3 requests over a client QUIC connection (io/quic), with nghttp3 for the framing and QPACK.
// Requests are tagged with their owner's pointer; those made before the handshake completed, or
// beyond the server's stream limit, wait and go out as the limit allows. A request's body is whole
// or streamed (written in pieces as the caller has them); its bytes are kept until the server
// acknowledges them, since a lost packet is sent again from them.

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
    // A streamed body's bytes held (unsent or unacknowledged) fell to the mark given to
    // write_body after it answered above it.
    virtual void on_request_writable(void* owner) { }
    // The connection is gone (its requests have had on_response_failed); the client is freed after.
    virtual void on_closed(Http3Client& client) = 0;
};

class Http3Client final : public Http3Session {
public:
    // Connects through a client context; the client belongs to its QUIC connection. Null with `error`.
    static Http3Client* connect(quic::Context& context, const sockaddr* address, socklen_t length, const char* server_name,
                                ClientHandler& handler, std::string& error);
    Http3Client(quic::Connection& connection, ClientHandler& handler);

    // A request: the fields (pseudo-headers first, names lower case) and the whole body, or with
    // `streamed` the body's first bytes: the rest comes through write_body and end_body.
    void request(void* owner, FieldList fields, std::string body, bool streamed = false);
    // More of a streamed body (copied). The bytes the request holds (unsent or unacknowledged),
    // or -1 when it takes no more body; above `mark`, on_request_writable follows once they fall
    // to it.
    int64_t write_body(void* owner, const uint8_t* data, size_t length, uint64_t mark);
    // The streamed body is complete.
    void end_body(void* owner);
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
    // A request body: chunks from the first unacknowledged byte on, `unsent` the first chunk not
    // handed to nghttp3 yet, `acked_offset` the acknowledged part of the front one.
    struct Body {
        std::deque<std::string> chunks;
        size_t unsent = 0;
        size_t acked_offset = 0;
        uint64_t held = 0;
        // More bytes come (a streamed body not ended yet).
        bool open = false;
        // The owner waits for `held` to fall to the mark.
        uint64_t drain_mark = 0;
        bool drain_wanted = false;
        void append(std::string bytes);
        void acknowledge(uint64_t length);
    };
    struct Stream {
        void* owner = nullptr;
        int64_t id = -1;
        Body body;
        // nghttp3 was told the body has nothing for now; new bytes resume the stream.
        bool deferred = false;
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
        Body body;
    };
    Waiting* waiting_of(void* owner);
    // The body a request streams, on its stream or while it waits for one; `s` its stream if any.
    Body* streamed_body(void* owner, Stream*& s);
    // More body to send: a stream that had nothing to give is asked again.
    void send_more(Stream* s);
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
