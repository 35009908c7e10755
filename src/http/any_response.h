#pragma once
// The response of a server request, whichever transport carries it: an HTTP/1 response of the
// server core (plain or TLS) or an HTTP/3 exchange. The request code of Kiv.serve writes through
// these operations only, so one handler, one Request and one Response serve both; each operation
// is the one thing both transports mean by it (HTTP/3 has no connection to close or pause, no
// chunk framing and no per-request idle timer, so those are HTTP/1's alone).

#include <cstdint>
#include <cstddef>
#include <string_view>

#include "proto/server/http_server.h"

namespace kiv::http3 {
class Exchange;
}

namespace kiv::http_server {

class AnyResponse {
public:
    AnyResponse() = default;
    AnyResponse(std::nullptr_t) { }
    AnyResponse(uWS::HttpResponse* response) : http1_response(response) { }
    AnyResponse(http3::Exchange* exchange) : http3_exchange(exchange) { }

    explicit operator bool() const { return http1_response || http3_exchange; }
    bool is_http3() const { return http3_exchange != nullptr; }
    // The HTTP/1 response, or null for HTTP/3 (the operations only HTTP/1 has).
    uWS::HttpResponse* http1() const { return http1_response; }
    http3::Exchange* http3() const { return http3_exchange; }

    bool status_written() const;
    // A status line text ("404 Not Found"); HTTP/3 takes its three digits.
    void write_status(std::string_view status);
    // A status line (optional) and header lines, each ending in CRLF, as the server renders them.
    void write_rendered_head(std::string_view head);
    void write_header(std::string_view name, std::string_view value);
    void write_header_int(std::string_view name, uint64_t value);
    // The head names the body's length: the end adds none.
    void mark_wrote_content_length();
    // Sends the head now; HTTP/1 keeps it corked unless `uncork`.
    void flush_headers(bool uncork);
    // Body bytes; false when they wait in a buffer (the writable callback follows).
    bool write(const char* bytes, size_t length);
    // What the transport takes of bytes[offset, size) now without buffering: the offset reached.
    // A chunked HTTP/1 body gets no framing here.
    size_t write_available(std::string_view bytes, size_t offset);
    // Starts the body if needed and writes what goes now of bytes[offset, size), one piece of a
    // body written in parts: the offset reached. A chunked HTTP/1 body sends the bytes as one
    // chunk, its size line with the first part and its end with the last (`part_open` between).
    size_t write_part(std::string_view bytes, size_t offset, bool& part_open);
    // Bytes written earlier still wait to leave.
    bool backpressured() const;
    // The whole body, with its length; the response is complete.
    void end(std::string_view body, bool close_connection);
    void end_without_body(bool close_connection);
    // Ends a body written in pieces.
    void end_stream(bool close_connection);
    // Drops the connection (HTTP/1) or cancels the stream (HTTP/3).
    void close();
    bool closes_connection() const;
    void set_user_data(void* user);
    void pause();
    void resume();
    void set_idle_timeout(uint8_t seconds);
    void rearm_timeout();
    // Runs `write` with HTTP/1's cork, so its pieces leave in one send; HTTP/3 batches its
    // packets in the QUIC context's processing already.
    template<typename Write>
    void cork(Write&& write)
    {
        if (http1_response)
            http1_response->cork([&write] { write(); });
        else
            write();
    }
    // The peer's address: IP bytes (4 or 16, 0 when unknown) and port.
    int remote_address(char* ip, int capacity, int& port) const;

private:
    void send_http3_head(bool end);

    uWS::HttpResponse* http1_response = nullptr;
    http3::Exchange* http3_exchange = nullptr;
};

}  // namespace kiv::http_server
