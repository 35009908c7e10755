#pragma once
// The HTTP/2 connection engine behind node:http2: one Session per connection, client or server. It
// owns everything byte-exact about the protocol (preface, framing, the stream table, both
// flow-control windows, both SETTINGS blocks, HPACK state, bytes waiting for the transport) and
// reports every event synchronously through Events. It knows nothing of the script engine, so the
// frame reader can run under a fuzzer; node/h2_frame_parser_binding.cpp puts it behind script.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/h2/hpack_codec.h"

namespace kiv::h2 {

enum ErrorCode : uint32_t {
    no_error = 0,
    protocol_error = 1,
    internal_error = 2,
    flow_control_error = 3,
    settings_timeout = 4,
    stream_closed = 5,
    frame_size_error = 6,
    refused_stream = 7,
    cancel = 8,
    compression_error = 9,
    connect_error = 10,
    enhance_your_calm = 11,
    inadequate_security = 12,
    http_1_1_required = 13,
    max_pending_settings_ack = 14,
};

enum FrameType : uint8_t {
    frame_data = 0,
    frame_headers = 1,
    frame_priority = 2,
    frame_rst_stream = 3,
    frame_settings = 4,
    frame_push_promise = 5,
    frame_ping = 6,
    frame_goaway = 7,
    frame_window_update = 8,
    frame_continuation = 9,
    frame_altsvc = 10,
    frame_origin = 12,
};

enum Flag : uint8_t {
    flag_end_stream = 0x1,
    flag_ack = 0x1,
    flag_end_headers = 0x4,
    flag_padded = 0x8,
    flag_priority = 0x20,
};

enum StreamState : uint8_t {
    state_idle = 1,
    state_open = 2,
    state_reserved_local = 3,
    state_reserved_remote = 4,
    state_half_closed_local = 5,
    state_half_closed_remote = 6,
    state_closed = 7,
};

// The largest DATA payload sent (also the size of a queued write chunk).
inline constexpr uint32_t max_data_payload = 16374;
inline constexpr size_t preface_length = 24;
extern const uint8_t client_preface[preface_length];

struct Settings {
    uint32_t header_table_size = 4096;
    uint32_t enable_push = 1;
    uint32_t max_concurrent_streams = 4294967295u;
    uint32_t initial_window_size = 65535;
    uint32_t max_frame_size = 16384;
    uint32_t max_header_list_size = 65535;
    uint32_t enable_connect_protocol = 0;

    static constexpr size_t wire_size = 42;
    // A server announces ENABLE_PUSH 0: peers treat a server's 1 as a protocol error.
    void encode(uint8_t* out, bool server = false) const;
};

// One queued piece of a stream body; `callbacks` are the owner's completion tokens of the writes
// it holds the end of, run once it has gone out.
struct WriteChunk {
    std::vector<uint8_t> bytes;
    uint32_t offset = 0;
    bool end_stream = false;
    std::vector<void*> callbacks;
};

struct Stream {
    uint32_t id = 0;
    StreamState state = state_open;
    uint32_t rst_code = 0;
    uint32_t stream_dependency = 0;
    uint16_t weight = 36;
    bool exclusive = false;
    bool wait_for_trailers = false;
    bool end_after_headers = false;
    bool waiting_more_headers = false;
    bool padding_known = false;
    // Opened past our MAX_CONCURRENT_STREAMS, or while the session is over its memory budget: its
    // header block is read only to keep HPACK in step.
    bool refused = false;
    // Refused for the memory budget: reset with ENHANCE_YOUR_CALM and counted as a rejected stream.
    bool over_memory = false;
    uint8_t pad_length = 0;
    uint8_t padding_strategy = 0;
    uint8_t headers_flags = 0;
    int64_t window_size = 65535;
    int64_t used_window_size = 0;
    int64_t remote_window_size = 65535;
    int64_t remote_used_window_size = 0;
    // Its reader is behind: the window it used is given back once it reads again, so a sender
    // waits instead of piling data up here.
    bool window_held = false;
    uint64_t header_list_size = 0;
    uint64_t header_count = 0;
    // A request's content-length (-1 when it has none) against the body bytes received.
    int64_t expected_length = -1;
    uint64_t received_length = 0;
    uint32_t header_blocks = 0;
    std::vector<uint8_t> header_block;
    std::deque<WriteChunk> queue;
    // Owner tokens: the script stream object and the abort-signal registration.
    void* context = nullptr;
    void* abort_listener = nullptr;
};

// How a handler sees a stream: its owner object when one is attached, else its id.
struct StreamRef {
    uint32_t id = 0;
    void* context = nullptr;
};

struct HeaderField {
    std::string_view name;
    std::string_view value;
    bool never_indexed = false;
    uint8_t static_index = 255;
};

class Events {
public:
    virtual ~Events() = default;
    // Bytes to send: 1 taken, 0 taken but the transport is full, -1 refused (kept and retried).
    virtual int write(const uint8_t* bytes, size_t length) = 0;
    virtual void error(uint32_t, uint32_t, std::span<const uint8_t>) {}
    virtual void end(uint32_t, std::span<const uint8_t>) {}
    virtual void go_away(uint32_t, uint32_t, std::span<const uint8_t>) {}
    virtual void stream_start(uint32_t) {}
    // Answers false when the owner could not take the block (stop reading).
    virtual bool stream_headers(StreamRef, const std::vector<HeaderField>&, uint8_t) { return true; }
    virtual void stream_end(StreamRef, uint8_t) {}
    virtual void stream_data(StreamRef, std::span<const uint8_t>) {}
    virtual void stream_error(StreamRef, uint32_t) {}
    virtual void remote_settings(const Settings&) {}
    virtual void local_settings(const Settings&) {}
    virtual void want_trailers(StreamRef) {}
    virtual void ping(std::span<const uint8_t>, bool) {}
    virtual void aborted(StreamRef, uint8_t) {}
    virtual void alt_svc(std::string_view, std::string_view, uint32_t) {}
    virtual void origin(const std::vector<std::string_view>&) {}
    virtual void frame_error(StreamRef, uint8_t, uint32_t) {}
    // Runs and releases a chunk's completion token.
    virtual void complete_chunk(void*) {}
    // Drops a token without running it (teardown).
    virtual void drop_chunk(void*) {}
    virtual void release_context(void*) {}
    virtual void release_abort_listener(void*) {}
    // True while a script exception is pending: the reader stops.
    virtual bool failed() { return false; }
};

struct Limits {
    uint64_t max_outstanding_pings = 10;
    uint32_t max_header_list_pairs = 128;
    uint32_t max_session_rejected_streams = 100;
    // Empty DATA frames that do not end their stream; past this many the session fails.
    uint32_t max_session_invalid_frames = 1000;
    uint32_t max_outstanding_settings = 10;
    // Acknowledgements and stream resets waiting to go out; a peer that makes more (a ping or
    // settings flood it does not read the answers to) fails the session.
    uint32_t max_outbound_acks = 1000;
    uint32_t max_session_memory = 10;  // MiB
    uint32_t max_send_header_block_length = 0;
    // Pushed streams promised to a client and not yet answered; more are refused with CANCEL.
    uint32_t max_reserved_remote_streams = 200;
    uint8_t padding_strategy = 0;
};

struct Priority {
    uint32_t parent = 0;
    uint8_t weight = 0;
    bool exclusive = false;
};

class Session {
public:
    Session(Events& events, bool server, const Settings& local, const Limits& limits);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Announces this side: a server's SETTINGS, or a client's preface and SETTINGS (held until the
    // first flush).
    void start();

    // Feeds received bytes; answers the bytes used (less than `length` only when the owner failed).
    size_t read(const uint8_t* bytes, size_t length);
    void send_window_updates();
    // Hands waiting bytes to the transport and drains the stream queues; answers the count of
    // the bytes handed over, or of the DATA bytes sent.
    uint64_t flush();

    // While corked, frames collect in the write buffer and go out in one piece at uncork.
    void cork() { ++corked_; }
    void uncork();
    bool corked() const { return corked_ != 0; }

    Stream* find(uint32_t id);
    Stream* open_stream(uint32_t id);
    uint32_t next_local_id() const;
    void set_next_stream_id(uint32_t id);
    bool memory_exceeded() const;

    // Outbound frames.
    bool write(const uint8_t* bytes, size_t length);
    void write_frame_header(uint32_t length, uint8_t type, uint8_t flags, uint32_t stream_id);
    void send_rst_stream(Stream& stream, uint32_t code);
    // An acknowledgement or reset the peer's frames called for, counted while it waits to go out.
    void write_ack(const uint8_t* bytes, size_t length);
    // Past the limit of waiting acknowledgements the session fails (true) before making another.
    bool acks_flooded();
    void abort_stream(Stream& stream);
    void connection_error(uint32_t code, std::string_view message, uint32_t last_stream_id, bool emit);
    bool send_settings(const Settings& settings);
    // Sends GOAWAY (last_stream_id 0: the last stream the peer opened) and refuses the peer's
    // streams after the one it names.
    void send_goaway(uint32_t code, uint32_t last_stream_id, std::span<const uint8_t> debug);
    void send_ping(const uint8_t payload[8]);
    void send_origin(std::span<const uint8_t> entries);
    void send_altsvc(uint32_t stream_id, std::string_view origin, std::string_view value);
    void send_priority(const Stream& stream);
    void set_local_window_size(uint32_t size);
    // Holds back (or gives back) the stream's WINDOW_UPDATEs while its reader is behind.
    void hold_window(Stream& stream, bool held);
    // Detaches the owner tokens and the queue of a stream; the stream stays in the table.
    // Answers the context token, which the caller releases once its handler call is made.
    void* close_stream(Stream& stream);
    void release(void* context) { if (context) events_.release_context(context); }
    StreamRef ref(const Stream& stream) const { return { stream.id, stream.context }; }

    // Bodies and header blocks.
    void send_data(Stream& stream, const uint8_t* bytes, size_t length, bool close, void* callback);
    void queue_stream_data(Stream& stream, const uint8_t* bytes, size_t length, void* callback, bool end_stream);
    uint64_t drain_stream_queues();
    bool encode_field(std::vector<uint8_t>& block, std::string_view name, std::string_view value, bool never_indexed);
    void write_header_frames(Stream& stream, const std::vector<uint8_t>& block, uint8_t flags, const Priority* priority, bool trailers);
    // A server promises a stream on `parent` with these request fields: PUSH_PROMISE (and
    // CONTINUATION) frames, and the promised stream, whose peer side is closed from the start.
    // Null when no stream id is left.
    Stream* push_promise(Stream& parent, const std::vector<uint8_t>& block);
    // The local side of a stream is done: state change and stream_end (or want_trailers).
    void finish_local(Stream& stream);

    // Ends every stream for the owner (no frames): detach, abort and error walks.
    void close_all_streams();

    Events& events() { return events_; }
    bool is_server() const { return server_; }
    bool remote_settings_received() const { return remote_settings_received_; }
    const Settings& local_settings() const { return local_; }
    Settings& local_settings() { return local_; }
    const Settings& remote_settings() const { return remote_; }
    Limits& limits() { return limits_; }
    std::map<uint32_t, std::unique_ptr<Stream>>& streams() { return streams_; }
    uint32_t last_stream_id() const { return last_stream_id_; }
    int64_t window_size() const { return window_size_; }
    int64_t used_window_size() const { return used_window_size_; }
    uint64_t queued_chunks() const { return queued_chunks_; }
    uint64_t queued_data_size() const { return queued_data_size_; }
    size_t buffered_bytes() const { return write_buffer_.size(); }
    uint64_t outstanding_pings() const { return outstanding_pings_; }
    void count_ping() { ++outstanding_pings_; }
    uint32_t& rejected_streams() { return rejected_streams_; }
    // Frames read and written so far; a header block's CONTINUATION frames count with it.
    uint64_t frames_received() const { return frames_received_; }
    uint64_t frames_sent() const { return frames_sent_; }
    bool detached() const { return !codec_; }
    void detach();

private:
    size_t read_step(const uint8_t* bytes, size_t length);
    size_t dispatch(const uint8_t* bytes, size_t length);
    size_t read_data(Stream* stream, const uint8_t* bytes, size_t length);
    bool collect(const uint8_t*& bytes, size_t& length, size_t& used, std::vector<uint8_t>& payload);
    Stream* get_stream(uint32_t id, uint8_t type, bool& failed);
    void frame_failed(uint32_t code, std::string_view message);
    void end_remote(Stream& stream);
    // The peer ended its side: a request body shorter or longer than its content-length resets.
    void finish_remote(Stream& stream);
    // How a header block is taken: as this side expects, as the request of a pushed stream, or
    // decoded only to keep the compression state (a refused push).
    enum class BlockUse : uint8_t { normal, promise, discard };
    Stream* decode_header_block(Stream& stream, std::span<const uint8_t> block, uint8_t flags, BlockUse use = BlockUse::normal);
    size_t read_push_promise(Stream* parent, const uint8_t* bytes, size_t length);
    void finish_promise(Stream& pushed, std::span<const uint8_t> block, bool refused);
    Stream* insert_stream(uint32_t id);
    void forget_closed_streams();
    void apply_remote_settings(std::span<const uint8_t> payload);
    void release_stream(Stream& stream);
    // Ends the open streams after `last_stream_id` opened by the peer (or by us) with REFUSED_STREAM,
    // without a frame: a GOAWAY between the two sides already tells.
    void refuse_streams_after(uint32_t last_stream_id, bool peer_opened);
    void count_sent_frames(const uint8_t* bytes, size_t length);

    Events& events_;
    bool server_;
    Settings local_;
    Settings remote_;
    Limits limits_;
    HpackCodec* codec_ = nullptr;
    std::map<uint32_t, std::unique_ptr<Stream>> streams_;
    std::vector<uint8_t> read_buffer_;
    // A collected frame's room, kept between frames.
    std::vector<uint8_t> spare_payload_;
    std::vector<uint8_t> write_buffer_;
    uint32_t frame_length_ = 0;
    uint32_t frame_stream_ = 0;
    uint8_t frame_type_ = 0;
    uint8_t frame_flags_ = 0;
    bool have_frame_header_ = false;
    int64_t remaining_length_ = 0;
    int64_t window_size_ = 65535;
    int64_t used_window_size_ = 0;
    int64_t remote_window_size_ = 65535;
    int64_t remote_used_window_size_ = 0;
    uint64_t queued_data_size_ = 0;
    uint64_t queued_chunks_ = 0;
    uint64_t outstanding_pings_ = 0;
    uint32_t outstanding_settings_ = 0;
    uint32_t rejected_streams_ = 0;
    uint32_t invalid_frames_ = 0;
    // Acknowledgements and resets written into the output buffer since it last went out.
    uint32_t unsent_acks_ = 0;
    uint32_t last_stream_id_ = 0;
    uint32_t last_peer_stream_id_ = 0;
    // The lowest last stream id a GOAWAY of ours named.
    uint32_t goaway_last_sent_ = 0;
    bool goaway_sent_ = false;
    // The highest id of a closed stream dropped from the table; a frame on an id up to it that the
    // table lacks finds the stream closed.
    uint32_t forgotten_stream_id_ = 0;
    uint32_t continuation_stream_id_ = 0;
    // The stream a PUSH_PROMISE awaiting CONTINUATION promised, and whether it was refused.
    uint32_t promised_stream_id_ = 0;
    bool promise_refused_ = false;
    uint32_t corked_ = 0;
    uint8_t preface_matched_ = 0;
    bool remote_settings_received_ = false;
    bool write_blocked_ = false;
    bool draining_ = false;
    // The last DATA frame still in the write buffer, so a bare END_STREAM can be set on it
    // instead of costing a frame of its own. Valid while the buffer's epoch is unchanged.
    uint64_t buffer_epoch_ = 0;
    uint64_t packable_epoch_ = ~uint64_t(0);
    size_t packable_at_ = 0;
    size_t packable_end_ = 0;
    uint32_t packable_stream_ = 0;
    uint64_t frames_received_ = 0;
    uint64_t frames_sent_ = 0;
    // Where the outbound byte stream is: bytes to pass over (the client preface, a payload), and
    // the frame header being read.
    uint64_t sent_skip_ = 0;
    uint32_t sent_length_ = 0;
    uint8_t sent_header_have_ = 0;
};

}  // namespace kiv::h2
