#pragma once
// One HTTP/2 client connection as the HTTP client core uses it: the preface and settings, any number
// of request streams at once up to the server's MAX_CONCURRENT_STREAMS (each tagged with its
// owner's pointer), request headers through HPACK (split into HEADERS and CONTINUATION frames),
// request bodies as DATA frames within the peer's flow-control windows, and the frames the server
// sends: response headers and trailers, DATA (with WINDOW_UPDATE for what was read, held back for a
// paused stream), SETTINGS, PING, RST_STREAM and GOAWAY. Bytes in and out through the owner; no
// socket here. Engine-free.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {
struct HpackCodec;
}

namespace kiv::http_client {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Sessions and streams of the HTTP/2 client alive in the process (read by the testing module).
struct Http2LiveCounts {
    static inline std::atomic<uint32_t> sessions { 0 };
    static inline std::atomic<uint32_t> streams { 0 };
};

class Http2ClientSession {
public:
    struct Events {
        void* user = nullptr;
        // Frames for the connection; the owner takes all of them.
        void (*write)(void* user, std::string_view bytes) = nullptr;
        // A response head (status 100 to 599; informational ones too) or trailers (status 0) for
        // the stream whose owner is `stream`.
        void (*on_headers)(void* user, void* stream, int status, HeaderPairs& headers, bool end_stream) = nullptr;
        void (*on_data)(void* user, void* stream, const uint8_t* bytes, size_t length, bool end_stream) = nullptr;
        // The stream or the connection ended before the response did: the failure's name. The
        // stream is gone from the session when this is called.
        void (*on_failure)(void* user, void* stream, const char* name) = nullptr;
    };

    explicit Http2ClientSession(const Events& events);
    ~Http2ClientSession();
    Http2ClientSession(const Http2ClientSession&) = delete;
    Http2ClientSession& operator=(const Http2ClientSession&) = delete;

    // The connection preface and our settings; false when the header codec cannot be made.
    bool start();
    // A new stream for `owner` with these fields (pseudo-headers first, names lower case); its id,
    // or 0 when a field cannot be encoded.
    uint32_t open_stream(void* owner, const HeaderPairs& fields, bool end_stream);
    // Request body bytes for a stream (queued while the windows are closed); `end` ends it.
    void send_body(uint32_t stream, std::string_view bytes, bool end);
    // The owner gives a stream up before its response ended: RST_STREAM CANCEL, no more events.
    void cancel_stream(uint32_t stream);
    // The owner stopped (or restarted) reading a stream: its window is given back only when read.
    void set_paused(uint32_t stream, bool paused);
    // Bytes received; false after a connection error (every stream has had on_failure; the owner
    // closes the connection).
    bool receive(const uint8_t* bytes, size_t length);
    // The connection broke under the session: every stream fails with `name`.
    void fail(const char* name);
    // Whether the connection is fit for more streams at all, and for one more now.
    bool reusable() const { return !goaway_ && !failed_ && next_stream_ < 0x7fffffff; }
    bool can_open() const { return reusable() && streams_.size() < peer_max_streams_; }
    size_t active_streams() const { return streams_.size(); }
    // Body bytes queued for the windows, for one stream.
    size_t queued(uint32_t stream) const;

private:
    // Counts itself in Http2LiveCounts::streams while its stream exists.
    struct LiveStream {
        LiveStream() { Http2LiveCounts::streams.fetch_add(1, std::memory_order_relaxed); }
        LiveStream(const LiveStream&) : LiveStream() {}
        LiveStream& operator=(const LiveStream&) = default;
        ~LiveStream() { Http2LiveCounts::streams.fetch_sub(1, std::memory_order_relaxed); }
    };
    struct Stream {
        LiveStream live;
        void* owner = nullptr;
        int64_t window = 65535;
        std::string pending;
        bool pending_end = false;
        bool response_started = false;
        bool paused = false;
        uint32_t unacknowledged = 0;  // bytes read while paused, owed back to the server
    };

    void frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload);
    void flush_bodies();
    void flush_body(uint32_t id, Stream& stream);
    bool handle_frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload);
    bool finish_header_block();
    // Removes a stream and tells its owner why.
    void end_stream_with(uint32_t id, const char* name);

    Events events_;
    HpackCodec* hpack_ = nullptr;
    uint32_t next_stream_ = 1;
    std::map<uint32_t, Stream> streams_;
    int64_t connection_window_ = 65535;
    uint32_t peer_initial_window_ = 65535;
    uint32_t peer_max_frame_ = 16384;
    uint32_t peer_max_streams_ = 100;
    std::string input_;
    std::string header_block_;
    uint32_t header_stream_ = 0;
    bool header_end_stream_ = false;
    bool goaway_ = false;
    bool failed_ = false;
};

}  // namespace kiv::http_client
