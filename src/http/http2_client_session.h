#pragma once
// One HTTP/2 client connection as the fetch client uses it: the preface and settings, one request
// stream at a time (a pooled connection opens the next stream id), request headers through HPACK
// (split into HEADERS and CONTINUATION frames), request bodies as DATA frames within the peer's
// flow-control windows, and the frames the server sends: response headers and trailers, DATA (with
// WINDOW_UPDATE for what was read), SETTINGS, PING, RST_STREAM and GOAWAY. Bytes in and out through
// the owner; no socket here. Engine-free.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {
struct HpackCodec;
}

namespace kiv::http_client {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

class Http2ClientSession {
public:
    struct Events {
        void* user = nullptr;
        // Frames for the connection; the owner takes all of them.
        void (*write)(void* user, std::string_view bytes) = nullptr;
        // A response head (status 100 to 599; informational ones too) or trailers (status 0).
        void (*on_headers)(void* user, int status, HeaderPairs& headers, bool end_stream) = nullptr;
        void (*on_data)(void* user, const uint8_t* bytes, size_t length, bool end_stream) = nullptr;
        // The stream or the connection ended before the response did: the failure's name.
        void (*on_failure)(void* user, const char* name) = nullptr;
    };

    explicit Http2ClientSession(const Events& events);
    ~Http2ClientSession();
    Http2ClientSession(const Http2ClientSession&) = delete;
    Http2ClientSession& operator=(const Http2ClientSession&) = delete;

    // The connection preface and our settings; false when the header codec cannot be made.
    bool start();
    // A new stream with these fields (pseudo-headers first, names lower case); false when a field
    // cannot be encoded.
    bool open_stream(const HeaderPairs& fields, bool end_stream);
    // Request body bytes for the open stream (queued while the windows are closed); `end` ends it.
    void send_body(std::string_view bytes, bool end);
    // Bytes received; false after a connection error (the owner closes the connection).
    bool receive(const uint8_t* bytes, size_t length);
    // Whether a finished exchange leaves the connection fit for the next stream.
    bool reusable() const { return !goaway_ && !failed_ && next_stream_ < 0x7fffffff; }
    // Body bytes queued for the windows.
    size_t queued() const { return pending_.size(); }

private:
    void frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload);
    void flush_body();
    bool handle_frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload);
    bool finish_header_block();
    void fail(const char* name);

    Events events_;
    HpackCodec* hpack_ = nullptr;
    uint32_t next_stream_ = 1;
    uint32_t stream_ = 0;
    bool stream_open_ = false;
    int64_t connection_window_ = 65535;
    int64_t stream_window_ = 65535;
    uint32_t peer_initial_window_ = 65535;
    uint32_t peer_max_frame_ = 16384;
    std::string input_;
    std::string header_block_;
    uint32_t header_stream_ = 0;
    bool header_end_stream_ = false;
    bool response_started_ = false;
    std::string pending_;
    bool pending_end_ = false;
    bool goaway_ = false;
    bool failed_ = false;
};

}  // namespace kiv::http_client
