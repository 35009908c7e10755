/*
 * Runs one HTTP/2 connection for either side: bytes given to read() become calls on events_, and
 * the send methods build frames that leave through events_.write(). read() corks the output,
 * read_step() gathers the 9-byte frame header, and dispatch() checks the frame and acts on it.
 * Outgoing frames pass through write(), which holds them in write_buffer_ while corked or blocked;
 * bodies without window room wait in queues on their streams until flush() or uncork() drains
 * them. Handlers may change the stream table, so streams are often looked up again after an event.
 * A null codec_ marks a detached session.
 */
#include "proto/h2/h2_frame_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "proto/h2/h2_header_rules.h"

namespace kiv::h2 {

// A server matches the peer's first 24 bytes against this in read_step(); a client sends it from
// start() ahead of its SETTINGS.
const uint8_t client_preface[preface_length] = { 'P', 'R', 'I', ' ', '*', ' ', 'H', 'T', 'T', 'P', '/', '2', '.', '0',
    '\r', '\n', '\r', '\n', 'S', 'M', '\r', '\n', '\r', '\n' };

namespace {

// Big-endian, the byte order of HTTP/2 frames: 0x01020304 is stored as 01 02 03 04.
void put32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t get32(const uint8_t* in)
{
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]);
}

// Fills the 9 bytes that open a frame: 24-bit length, type, flags and 31-bit stream id. The length
// counts the payload alone, so a payload of 16384 bytes gives 00 40 00. The mask clears the
// reserved top bit of the id.
void frame_header(uint8_t* out, uint32_t length, uint8_t type, uint8_t flags, uint32_t stream_id)
{
    out[0] = static_cast<uint8_t>(length >> 16);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(length);
    out[3] = type;
    out[4] = flags;
    put32(out + 5, stream_id & 0x7fffffffu);
}

constexpr std::string_view calm = "ENHANCE_YOUR_CALM";
constexpr std::string_view too_many_invalid_frames = "Too many invalid HTTP/2 frames";
constexpr std::string_view flooded = "Flooding was detected in this HTTP/2 session, and it must be closed";
constexpr size_t shrink_capacity = 32768;

void empty_buffer(std::vector<uint8_t>& buffer)
{
    buffer.clear();
    if (buffer.capacity() > shrink_capacity) {
        buffer.shrink_to_fit();
        buffer.reserve(shrink_capacity);
    }
}

// Both arguments are running totals: what the peer has granted and what has been sent. 65535
// granted with 65000 used leaves 535. An overdrawn window gives 0, since a negative result would
// become a huge size once cast to size_t.
int64_t room_of(int64_t window, int64_t used) { return window > used ? window - used : 0; }

}  // namespace

// Writes seven entries of a 16-bit id and a 32-bit value, 42 bytes together, and `out` must have
// room for them. A server announces enable_push as 0 whatever the setting holds, because pushing
// is something only servers do.
void Settings::encode(uint8_t* out, bool server) const
{
    const std::pair<uint16_t, uint32_t> entries[] = { { 1, header_table_size }, { 2, server ? 0u : enable_push }, { 3, max_concurrent_streams },
        { 4, initial_window_size }, { 5, max_frame_size }, { 6, max_header_list_size }, { 8, enable_connect_protocol } };
    for (auto [id, value] : entries) {
        out[0] = static_cast<uint8_t>(id >> 8);
        out[1] = static_cast<uint8_t>(id);
        put32(out + 2, value);
        out += 6;
    }
}

Session::Session(Events& events, bool server, const Settings& local, const Limits& limits)
    : events_(events)
    , server_(server)
    , local_(local)
    , limits_(limits)
{
    // The same codec serves decode_header_block() and encode_field(). A failure to create it ends
    // the process, which lets the other methods read a null codec_ as "detached" and nothing else.
    codec_ = hpack_codec_create(std::malloc, std::free, local_.header_table_size);
    if (!codec_)
        std::abort();
    // A client's output begins with the preface, which is not a frame, so count_sent_frames() is
    // told to pass over it before it looks for the first frame header.
    if (!server_)
        sent_skip_ = preface_length;
}

// Chunks still queued go to drop_chunk() here, unlike in close_stream(), which completes them.
// After detach() the queues are empty and codec_ is null, so neither is handled twice.
Session::~Session()
{
    for (auto& [id, stream] : streams_) {
        for (WriteChunk& chunk : stream->queue)
            for (void* callback : chunk.callbacks)
                events_.drop_chunk(callback);
        stream->queue.clear();
        release_stream(*stream);
    }
    if (codec_)
        hpack_codec_destroy(codec_);
}

// The pointers are cleared before the calls out, so a second release of the same stream finds null
// and does nothing.
void Session::release_stream(Stream& stream)
{
    if (void* context = std::exchange(stream.context, nullptr))
        events_.release_context(context);
    if (void* listener = std::exchange(stream.abort_listener, nullptr))
        events_.release_abort_listener(listener);
}

// Ends the session's work while the object lives on. Buffered frames are handed to the transport,
// streams are closed, and codec_ becomes null, which read(), uncork(), drain_stream_queues() and
// encode_field() test before they go on. The streams stay in the table, emptied, so lookups by id
// still work.
void Session::detach()
{
    // Frames held by a cork (a GOAWAY sent while a read was being handled) still leave.
    if (codec_ && !write_buffer_.empty()) {
        std::vector<uint8_t> pending = std::move(write_buffer_);
        write_buffer_.clear();
        events_.write(pending.data(), pending.size());
    }
    for (auto& [id, stream] : streams_)
        release(close_stream(*stream));
    read_buffer_ = {};
    spare_payload_ = {};
    write_buffer_ = {};
    // send_data() may have noted the position of a frame in the old write buffer; a new epoch
    // makes that note void.
    ++buffer_epoch_;
    if (codec_)
        hpack_codec_destroy(std::exchange(codec_, nullptr));
}

// Sends our first SETTINGS frame. The array has room for the preface in front, and a server, which
// sends none, writes from behind that gap. On a client write_blocked_ is set first, so write()
// only stores the bytes, and they wait in write_buffer_ until flush() lifts the mark.
void Session::start()
{
    uint8_t frame[preface_length + 9 + Settings::wire_size];
    frame_header(frame + preface_length, Settings::wire_size, frame_settings, 0, 0);
    local_.encode(frame + preface_length + 9, server_);
    if (server_) {
        ++outstanding_settings_;
        write(frame + preface_length, 9 + Settings::wire_size);
        return;
    }
    write_blocked_ = true;
    ++outstanding_settings_;
    std::memcpy(frame, client_preface, preface_length);
    write(frame, sizeof frame);
}

// -- Streams --------------------------------------------------------------------------------

Stream* Session::find(uint32_t id)
{
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
}

// Adds a stream without raising an event; open_stream() is the variant that announces it. Refused
// streams and entries made for late frames come straight here, so that no start is reported for
// them.
Stream* Session::insert_stream(uint32_t id)
{
    last_stream_id_ = std::max(last_stream_id_, id);
    // Peer ids are odd for a server and even for a client. The highest one is what send_goaway()
    // names by default.
    if ((id & 1) == (server_ ? 1u : 0u))
        last_peer_stream_id_ = std::max(last_peer_stream_id_, id);
    auto stream = std::make_unique<Stream>();
    stream->id = id;
    // Until the peer acknowledges our SETTINGS it may still reckon with the protocol's default
    // window of 65535, so a stream opened in between starts with that, and the acknowledgement in
    // dispatch() adds the difference. The same default applies to the peer's side until its
    // SETTINGS have arrived.
    stream->window_size = outstanding_settings_ > 0 ? 65535 : local_.initial_window_size;
    stream->remote_window_size = remote_settings_received_ ? remote_.initial_window_size : 65535;
    stream->padding_strategy = limits_.padding_strategy;
    Stream* raw = stream.get();
    streams_.emplace(id, std::move(stream));
    return raw;
}

// A known id gives the existing stream and raises nothing; stream_start goes out for a new one
// only. Id 0 is the connection itself and gives null.
Stream* Session::open_stream(uint32_t id)
{
    if (!id)
        return nullptr;
    if (Stream* existing = find(id))
        return existing;
    Stream* stream = insert_stream(id);
    events_.stream_start(id);
    return stream;
}

// Finds the next id of our own parity above last_stream_id_: even for a server, odd for a client.
// After 5 a server gets 6 and a client 7; after 0 they get 2 and 1. The sum is made in 64 bits and
// capped, so it cannot wrap round to a small id. Nothing is reserved: the id counts as taken once
// insert_stream() has run.
uint32_t Session::next_local_id() const
{
    uint64_t last = last_stream_id_;
    if (server_)
        return static_cast<uint32_t>(std::min<uint64_t>(last + (last & 1 ? 1 : 2), 0xffffffffu));
    return static_cast<uint32_t>(std::min<uint64_t>(last + (last & 1 ? 2 : 1), 0xffffffffu));
}

// Stores the value from which next_local_id() arrives at `id`. On a server 8 is stored as 6, which
// yields 8; on a client 7 is stored as 5, which yields 7. An id of the other side's parity moves
// up by one: a server given 7 stores 6 and hands out 8.
void Session::set_next_stream_id(uint32_t id)
{
    if (server_)
        last_stream_id_ = id & 1 ? id - 1 : (id >= 2 ? id - 2 : 0);
    else
        last_stream_id_ = !(id & 1) ? (id ? id - 1 : 0) : (id == 1 ? 0 : id - 2);
}

// Compared in bytes: 2 MB queued against a 1 MiB budget is over it (whole MiB would round it down).
bool Session::memory_exceeded() const
{
    // Adds up the bytes waiting to be written, the body bytes in stream queues and a flat 152 for
    // each stream in the table, closed ones included. With a limit of 1 the budget is 1048576
    // bytes, of which 100 streams take 15200.
    uint64_t estimate = write_buffer_.size() + queued_data_size_ + 152 * uint64_t(streams_.size());
    return estimate > (uint64_t(limits_.max_session_memory) << 20);
}

// Empties a stream, but neither sets its state nor takes it out of the table. Unsent chunks are
// discarded and their callbacks completed, so none is left behind. The context is returned rather
// than released, because callers that report the close still pass it to the handler; they must
// give it to release() afterwards.
void* Session::close_stream(Stream& stream)
{
    void* context = std::exchange(stream.context, nullptr);
    while (!stream.queue.empty()) {
        WriteChunk chunk = std::move(stream.queue.front());
        stream.queue.pop_front();
        // Only the unsent part of a chunk is still counted: one of 16000 bytes with an offset of
        // 6000 takes off 10000. The min keeps the unsigned total from wrapping below zero.
        queued_data_size_ -= std::min<uint64_t>(queued_data_size_, chunk.bytes.size() - chunk.offset);
        if (queued_chunks_)
            --queued_chunks_;
        for (void* callback : chunk.callbacks)
            events_.complete_chunk(callback);
    }
    if (void* listener = std::exchange(stream.abort_listener, nullptr))
        events_.release_abort_listener(listener);
    return context;
}

void Session::close_all_streams()
{
    for (auto& [id, stream] : streams_)
        release(close_stream(*stream));
}

// -- Reading --------------------------------------------------------------------------------

// Closed streams kept in the table for late frames and calls on them; older ones are dropped.
constexpr size_t closed_streams_kept = 100;

// A long session opens streams without end: without this its table (walked per new stream) and
// its memory estimate grow until the session fails.
void Session::forget_closed_streams()
{
    // Nothing happens up to 200 entries. Above that, closed streams are cut down to 100, so a
    // session with few open streams walks its table about once per hundred new ones.
    if (streams_.size() <= 2 * closed_streams_kept)
        return;
    // Being closed is not enough: a context or listener must still be released through the stream,
    // and an unfinished header block is looked up by stream id when its next CONTINUATION arrives.
    auto forgettable = [&](const Stream& stream) {
        return stream.state == state_closed && !stream.context && !stream.abort_listener && stream.queue.empty()
            && !stream.waiting_more_headers && stream.id != continuation_stream_id_ && stream.id != promised_stream_id_;
    };
    size_t closed = 0;
    for (auto& [id, stream] : streams_)
        closed += forgettable(*stream);
    for (auto it = streams_.begin(); it != streams_.end() && closed > closed_streams_kept;) {
        if (!forgettable(*it->second)) {
            ++it;
            continue;
        }
        // The walk runs from low ids to high, so the oldest streams go first. get_stream()
        // compares ids with this mark to tell a stream that was dropped from one that was never
        // opened.
        forgotten_stream_id_ = std::max(forgotten_stream_id_, it->first);
        it = streams_.erase(it);
        --closed;
    }
}

// Takes input cut at arbitrary points and returns how much was used, or `length` if a handler
// detached the session midway, which leaves the caller nothing to feed again. The cork gathers the
// replies to this input so that uncork() can send them in one write. Old streams are dropped
// first, before this call holds a pointer to one.
size_t Session::read(const uint8_t* bytes, size_t length)
{
    size_t offset = 0;
    forget_closed_streams();
    cork();
    while (offset < length && codec_) {
        offset += read_step(bytes + offset, length - offset);
        if (events_.failed())
            break;
    }
    uncork();
    return codec_ ? offset : length;
}

// Does one step and returns the bytes it used: a part of the preface, a frame header, or more
// payload for a frame whose header is already known. The preface is compared as it arrives, so a
// wrong byte ends the session without waiting for all 24.
size_t Session::read_step(const uint8_t* bytes, size_t length)
{
    if (server_ && preface_matched_ < preface_length) {
        size_t count = std::min(length, preface_length - preface_matched_);
        if (std::memcmp(bytes, client_preface + preface_matched_, count)) {
            connection_error(protocol_error, "Invalid preface", last_stream_id_, true);
            return length;
        }
        preface_matched_ += static_cast<uint8_t>(count);
        return count;
    }
    if (have_frame_header_)
        return dispatch(bytes, length);
    size_t buffered = read_buffer_.size();
    // A header cut short is kept in read_buffer_. With 4 bytes kept and 10 arriving, 5 complete
    // the header and the other 5 go on to dispatch().
    if (buffered + length < 9) {
        read_buffer_.insert(read_buffer_.end(), bytes, bytes + length);
        return length;
    }
    uint8_t header[9];
    if (buffered)
        std::memcpy(header, read_buffer_.data(), buffered);
    std::memcpy(header + buffered, bytes, 9 - buffered);
    read_buffer_.clear();
    frame_length_ = (uint32_t(header[0]) << 16) | (uint32_t(header[1]) << 8) | header[2];
    frame_type_ = header[3];
    frame_flags_ = header[4];
    frame_stream_ = get32(header + 5) & 0x7fffffffu;
    have_frame_header_ = true;
    // CONTINUATION frames extend the header block before them and are not counted;
    // count_sent_frames() follows the same rule for output.
    if (frame_type_ != frame_continuation)
        ++frames_received_;
    remaining_length_ = frame_length_;
    size_t used = 9 - buffered;
    // dispatch() runs even when no bytes are left, so a frame without payload, such as a SETTINGS
    // acknowledgement, is finished now instead of waiting for further input.
    return used + dispatch(bytes + used, length - used);
}

void Session::frame_failed(uint32_t code, std::string_view message)
{
    // The rest of the frame is dropped with the chunk; the session is going away.
    have_frame_header_ = false;
    read_buffer_.clear();
    connection_error(code, message, last_stream_id_, true);
}

// Finds the stream a frame belongs to, and opens one when a server gets HEADERS for a new odd id.
// Null means the connection itself or an unknown id, and dispatch() decides by frame type whether
// that is an error. Refused streams are entered in the table too, since decode_header_block() must
// run their header block through the codec before it sends the reset.
Stream* Session::get_stream(uint32_t id, uint8_t type, bool& failed)
{
    failed = false;
    if (!id)
        return nullptr;
    if (Stream* stream = find(id))
        return stream;
    // A late frame for a dropped stream gets a fresh closed entry, so it is handled like a frame
    // on a closed stream and not as one for an unknown id.
    if (id <= forgotten_stream_id_) {
        Stream* stream = insert_stream(id);
        stream->state = state_closed;
        return stream;
    }
    if (type != frame_headers || !server_ || !(id & 1) || continuation_stream_id_)
        return nullptr;
    // A stream after the one our GOAWAY named crossed it on the way: the peer learns it was refused.
    if (goaway_sent_ && id > goaway_last_sent_) {
        Stream* refused = insert_stream(id);
        refused->refused = true;
        return refused;
    }
    // Over the memory budget the new stream alone is refused, as nghttp2's servers do.
    if (memory_exceeded()) {
        Stream* refused = insert_stream(id);
        refused->refused = true;
        refused->over_memory = true;
        return refused;
    }
    uint32_t open = 0;
    // The table holds every open stream, so a smaller table cannot reach the limit.
    if (streams_.size() >= local_.max_concurrent_streams) {
        // Odd ids are the client's, so streams pushed by this server do not use up the limit. With
        // a limit of 100 and 100 open, the next stream is refused.
        for (auto& [other, entry] : streams_)
            if ((other & 1) && (entry->state == state_open || entry->state == state_half_closed_local || entry->state == state_half_closed_remote))
                ++open;
    }
    if (open >= local_.max_concurrent_streams) {
        Stream* refused = insert_stream(id);
        refused->refused = true;
        return refused;
    }
    return open_stream(id);
}

// Takes the payload bytes of a collected frame; true when the frame is complete (`payload` then
// holds it whole).
bool Session::collect(const uint8_t*& bytes, size_t& length, size_t& used, std::vector<uint8_t>& payload)
{
    // With 3 payload bytes outstanding and 20 at hand, 3 are taken and the caller's `bytes`,
    // `length` and `used` move on by 3, leaving 17 for the next frame. An empty payload is
    // complete at once. False means the input ran out: dispatch() then returns and starts again
    // from its top with the next piece.
    size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), remaining_length_));
    remaining_length_ -= static_cast<int64_t>(take);
    used += take;
    read_buffer_.insert(read_buffer_.end(), bytes, bytes + take);
    bytes += take;
    length -= take;
    if (remaining_length_ > 0)
        return false;
    have_frame_header_ = false;
    // The swap hands the read buffer the payload's old room, so frames after this one do not allocate.
    payload.swap(read_buffer_);
    read_buffer_.clear();
    return true;
}

// Acts on the frame whose header read_step() stored, and returns the bytes used. It is entered
// anew for each piece of payload, so whatever stands before a collect() call may run several times
// for one frame and must bear repeating, while what follows runs once, on the whole payload. Size
// checks come before collect() so that an oversized frame is turned away before it is buffered.
size_t Session::dispatch(const uint8_t* bytes, size_t length)
{
    const uint8_t type = frame_type_;
    const uint8_t flags = frame_flags_;
    const uint32_t id = frame_stream_;
    const uint32_t frame_length = frame_length_;
    // HTTP/2 lets no other frame, not even one of another stream, come between the parts of a
    // header block.
    if (continuation_stream_id_ && (type != frame_continuation || id != continuation_stream_id_)) {
        frame_failed(protocol_error, "Expected CONTINUATION frame");
        return length;
    }
    bool failed = false;
    Stream* stream = get_stream(id, type, failed);
    if (failed)
        return length;
    auto fail = [&](uint32_t code, std::string_view message) {
        frame_failed(code, message);
        return length;
    };
    size_t used = 0;
    // A nested dispatch (a handler feeding bytes back in) finds the spare taken and makes its own.
    std::vector<uint8_t> payload = std::move(spare_payload_);
    payload.clear();
    // Gives the payload's memory back to spare_payload_ on whichever path leaves the function,
    // keeping the larger of the two buffers. Views into the payload that handlers receive are
    // therefore good only during the event.
    struct GiveBack {
        std::vector<uint8_t>& payload;
        std::vector<uint8_t>& spare;
        ~GiveBack()
        {
            if (spare.capacity() < payload.capacity())
                spare = std::move(payload);
        }
    } give_back { payload, spare_payload_ };
    switch (type) {
    case frame_data:
        read_buffer_.clear();
        if (!stream)
            return fail(protocol_error, "Data frame on connection stream");
        if (frame_length > local_.max_frame_size)
            return fail(frame_size_error, "Invalid dataframe frame size");
        // DATA is passed on in pieces as they arrive, so a large frame is not buffered whole.
        return read_data(stream, bytes, length);
    case frame_headers: {
        if (!stream)
            return fail(protocol_error, "Headers frame on connection stream");
        if (frame_length > local_.max_frame_size)
            return fail(frame_size_error, "invalid Headers frame size");
        if (stream->waiting_more_headers)
            return fail(protocol_error, "Headers frame without continuation");
        if (!collect(bytes, length, used, payload))
            return used;
        size_t offset = 0, pad = 0;
        if (flags & flag_padded) {
            if (payload.empty())
                return fail(frame_size_error, "invalid Headers frame size");
            pad = payload[0];
            offset = 1;
        }
        // The 5 priority bytes are stepped over, not applied. Both checks below come before the
        // subtraction they protect, as the sizes are unsigned. A padded frame with priority, 20
        // bytes long with 4 of padding, has an offset of 6 and a fragment of 10; one of 5 bytes is
        // refused.
        if (flags & flag_priority)
            offset += 5;
        if (payload.size() < offset)
            return fail(frame_size_error, "invalid Headers frame size");
        if (payload.size() - offset < pad)
            return fail(protocol_error, "invalid Headers frame padding");
        std::span<const uint8_t> fragment(payload.data() + offset, payload.size() - offset - pad);
        // A pushed stream's response opens it toward us; we never send on it.
        if (stream->state == state_reserved_remote)
            stream->state = state_half_closed_local;
        // END_STREAM sits on the HEADERS frame even when CONTINUATION frames follow, so it is
        // remembered here and acted on once the block is decoded.
        stream->end_after_headers = flags & flag_end_stream;
        stream->header_block.clear();
        stream->header_list_size = 0;
        stream->header_count = 0;
        stream->waiting_more_headers = !(flags & flag_end_headers);
        if (flags & flag_end_headers) {
            // The returned pointer is used instead of `stream`, because a handler may have changed
            // the table; null means there is nothing more to do for this stream.
            Stream* decoded = decode_header_block(*stream, fragment, flags);
            if (decoded && decoded->end_after_headers)
                finish_remote(*decoded);
        } else {
            // This compares the still compressed bytes with the limit, which bounds what is stored
            // before END_HEADERS arrives. decode_header_block() applies the same limit again to
            // the decoded fields.
            if (fragment.size() > local_.max_header_list_size)
                return fail(enhance_your_calm, calm);
            stream->header_block.assign(fragment.begin(), fragment.end());
            stream->headers_flags = flags;
            continuation_stream_id_ = id;
        }
        return used;
    }
    case frame_priority: {
        if (frame_length != 5)
            return fail(frame_size_error, "invalid Priority frame size");
        if (!stream && !id)
            return fail(protocol_error, "Priority frame on connection stream");
        if (!collect(bytes, length, used, payload))
            return used;
        // A priority for an id without a stream is read and ignored. The top bit of the first word
        // is the exclusive flag and the other 31 name the parent. The weight is kept as the byte
        // received, and send_priority() writes it in the same form.
        if (stream) {
            uint32_t dependency = get32(payload.data());
            if ((dependency & 0x7fffffffu) == stream->id)
                return fail(protocol_error, "Priority frame with self dependency");
            stream->stream_dependency = dependency & 0x7fffffffu;
            stream->exclusive = dependency >> 31;
            stream->weight = payload[4];
        }
        return used;
    }
    case frame_rst_stream: {
        if (!stream)
            return fail(protocol_error, "RST_STREAM frame on connection stream");
        if (frame_length != 4)
            return fail(frame_size_error, "invalid RST_STREAM frame size");
        if (stream->waiting_more_headers)
            return fail(protocol_error, "Headers frame without continuation");
        if (!collect(bytes, length, used, payload))
            return used;
        // On a stream that is already closed only the code is noted, and no event is raised.
        if (stream->state == state_closed) {
            stream->rst_code = get32(payload.data());
            return used;
        }
        stream->rst_code = get32(payload.data());
        // The reference is made before close_stream() takes the context off the stream, so the
        // handler still gets it, and release() comes last. A code of 0 is reported as a normal
        // end, other codes as an error.
        StreamRef target = ref(*stream);
        stream->state = state_closed;
        close_stream(*stream);
        if (stream->rst_code)
            events_.stream_error(target, stream->rst_code);
        else
            events_.stream_end(target, state_closed);
        release(target.context);
        return used;
    }
    case frame_settings: {
        if (id)
            return fail(protocol_error, "Settings frame on connection stream");
        if (((flags & flag_ack) && frame_length) || frame_length % 6) {
            frame_failed(frame_size_error, "Invalid settings frame size");
            if (!(flags & flag_ack)) {
                uint8_t ack[9];
                frame_header(ack, 0, frame_settings, flag_ack, 0);
                write(ack, 9);
            }
            return length;
        }
        if (!collect(bytes, length, used, payload))
            return used;
        if (flags & flag_ack) {
            // Streams opened while our SETTINGS were on the way began with 65535, and the last
            // outstanding acknowledgement moves them to the configured size. For an initial window
            // of 1048576 that adds 983041. The result does not go below 0.
            if (outstanding_settings_ > 0 && --outstanding_settings_ == 0) {
                int64_t value = local_.initial_window_size;
                for (auto& [sid, s] : streams_)
                    s->window_size = std::max<int64_t>(0, s->window_size + (value - 65535));
            }
            events_.local_settings(local_);
            return used;
        }
        if (payload.empty()) {
            if (!remote_settings_received_) {
                remote_ = Settings();
                remote_settings_received_ = true;
                if (remote_window_size_ < 65536)
                    for (auto& [sid, s] : streams_)
                        if (s->remote_window_size < 65536)
                            s->remote_window_size = 65535;
                events_.remote_settings(remote_);
            }
        } else {
            // The entries go into a copy, so a bad value leaves remote_ as it was. Starting from
            // the current settings keeps what the peer does not repeat. An id that occurs twice
            // takes its later value, and unknown ids are skipped, as HTTP/2 asks.
            Settings next = remote_settings_received_ ? remote_ : Settings();
            for (size_t at = 0; at + 6 <= payload.size(); at += 6) {
                uint16_t key = static_cast<uint16_t>((payload[at] << 8) | payload[at + 1]);
                uint32_t value = get32(payload.data() + at + 2);
                switch (key) {
                case 1: next.header_table_size = value; break;
                case 2: next.enable_push = value; break;
                case 3: next.max_concurrent_streams = value; break;
                case 4: next.initial_window_size = value; break;
                case 5:
                    if (value < 16384 || value > 16777215)
                        return fail(protocol_error, "Invalid SETTINGS_MAX_FRAME_SIZE");
                    next.max_frame_size = value;
                    break;
                case 6: next.max_header_list_size = value; break;
                case 8: next.enable_connect_protocol = value; break;
                default: break;
                }
            }
            remote_settings_received_ = true;
            remote_ = next;
            if (int64_t(remote_.initial_window_size) >= remote_window_size_)
                for (auto& [sid, s] : streams_)
                    s->remote_window_size = std::max<int64_t>(s->remote_window_size, remote_.initial_window_size);
            events_.remote_settings(remote_);
        }
        send_window_updates();
        flush();
        // This is tested before one more acknowledgement is added. Input is handled under a cork,
        // so the replies to one read() count as unsent until uncork() has written them.
        if (acks_flooded())
            return length;
        uint8_t ack[9];
        frame_header(ack, 0, frame_settings, flag_ack, 0);
        write_ack(ack, 9);
        return used;
    }
    case frame_ping: {
        if (id)
            return fail(protocol_error, "Ping frame on stream");
        if (frame_length != 8)
            return fail(frame_size_error, "Invalid ping frame size");
        if (!collect(bytes, length, used, payload))
            return used;
        if (flags & flag_ack) {
            if (!outstanding_pings_)
                return fail(protocol_error, "Unsolicited ping ack");
            --outstanding_pings_;
            events_.ping(payload, true);
            return used;
        }
        // The reply would take more room in the write buffer, so a session already over its memory
        // budget ends here instead.
        if (memory_exceeded())
            return fail(enhance_your_calm, calm);
        if (acks_flooded())
            return length;
        uint8_t ack[17];
        frame_header(ack, 8, frame_ping, flag_ack, 0);
        std::memcpy(ack + 9, payload.data(), 8);
        write_ack(ack, 17);
        events_.ping(payload, false);
        return used;
    }
    case frame_goaway: {
        if (id)
            return fail(protocol_error, "GoAway frame on stream");
        if (frame_length < 8 || frame_length > local_.max_frame_size)
            return fail(frame_size_error, "invalid GoAway frame size");
        if (!collect(bytes, length, used, payload))
            return used;
        // The peer's own last stream id, as node reports it.
        uint32_t last = get32(payload.data()) & 0x7fffffffu;
        // The payload is the last stream id, the error code and then free debug bytes, so a
        // payload of 12 leaves 4 of them. The handler may detach the session, which is why codec_
        // is tested before the streams are touched.
        events_.go_away(get32(payload.data() + 4), last, std::span<const uint8_t>(payload).subspan(8));
        // Our streams after the last one the peer took were never seen there: they end refused,
        // so a caller can retry them elsewhere.
        if (codec_ && !events_.failed())
            refuse_streams_after(last, false);
        return used;
    }
    case frame_window_update: {
        if (frame_length != 4)
            return fail(frame_size_error, "Invalid dataframe frame size");
        if (!collect(bytes, length, used, payload))
            return used;
        // The increment raises the granted total and the used total stays: with 65535 granted and
        // used, 1000 more leaves room for 1000. An update for an unknown stream is ignored.
        // flush() follows because queued bodies may have been waiting for just this room.
        uint32_t increment = get32(payload.data()) & 0x7fffffffu;
        if (!id)
            remote_window_size_ += increment;
        else if (stream)
            stream->remote_window_size += increment;
        flush();
        return used;
    }
    case frame_continuation: {
        if (!stream)
            return fail(protocol_error, "Continuation on connection stream");
        if (!stream->waiting_more_headers)
            return fail(protocol_error, "Continuation without headers");
        if (frame_length > local_.max_frame_size)
            return fail(frame_size_error, "invalid Continuation frame size");
        if (!collect(bytes, length, used, payload))
            return used;
        if (stream->header_block.size() + payload.size() > local_.max_header_list_size)
            return fail(enhance_your_calm, calm);
        stream->header_block.insert(stream->header_block.end(), payload.begin(), payload.end());
        if (flags & flag_end_headers) {
            stream->waiting_more_headers = false;
            continuation_stream_id_ = 0;
            // The block is moved off the stream and the continuation marks are cleared before
            // decoding, since decoding runs handlers that may reset this stream or start other
            // work on the session.
            std::vector<uint8_t> block = std::move(stream->header_block);
            stream->header_block.clear();
            // The fragments of a promise are gathered on the parent stream, but the fields belong
            // to the promised one.
            if (uint32_t promised = std::exchange(promised_stream_id_, 0)) {
                Stream* pushed = find(promised);
                if (pushed)
                    finish_promise(*pushed, block, std::exchange(promise_refused_, false));
                return used;
            }
            // The flags are those of the opening HEADERS frame, so the handler sees its
            // END_STREAM; END_HEADERS is added because the block is now whole.
            Stream* decoded = decode_header_block(*stream, block, stream->headers_flags | flag_end_headers);
            if (decoded && decoded->end_after_headers)
                finish_remote(*decoded);
        }
        return used;
    }
    case frame_altsvc: {
        if (server_)
            return fail(protocol_error, "ALTSVC frame on server");
        if (!collect(bytes, length, used, payload))
            return used;
        if (payload.size() < 2)
            return fail(frame_size_error, "invalid ALTSVC frame size");
        size_t origin_length = (size_t(payload[0]) << 8) | payload[1];
        if (payload.size() < 2 + origin_length)
            return fail(frame_size_error, "invalid ALTSVC frame size");
        // The payload is a 2-byte origin length, the origin and the value. With 30 bytes and an
        // origin length of 10, the value is the last 18. A frame for an unknown stream is dropped
        // without an error.
        if (!id || stream) {
            std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
            events_.alt_svc(text.substr(2, origin_length), text.substr(2 + origin_length), id);
        }
        return used;
    }
    case frame_origin: {
        if (server_)
            return fail(protocol_error, "ORIGIN frame on server");
        if (id)
            return fail(protocol_error, "ORIGIN frame on stream");
        if (!collect(bytes, length, used, payload))
            return used;
        // The views point into the payload and hold only for the origin() call. The event waits
        // until the whole list has been checked, so a malformed frame reports none of its entries.
        std::vector<std::string_view> origins;
        size_t at = 0;
        while (at < payload.size()) {
            if (payload.size() - at < 2)
                return fail(frame_size_error, "invalid ORIGIN frame size");
            size_t entry = (size_t(payload[at]) << 8) | payload[at + 1];
            if (payload.size() - at - 2 < entry)
                return fail(frame_size_error, "invalid ORIGIN frame size");
            origins.emplace_back(reinterpret_cast<const char*>(payload.data() + at + 2), entry);
            at += 2 + entry;
        }
        events_.origin(origins);
        return used;
    }
    case frame_push_promise:
        if (server_)
            return fail(protocol_error, "Push promise frame on server");
        if (!local_.enable_push)
            return fail(protocol_error, "Push promise frame with push disabled");
        if (!stream)
            return fail(protocol_error, "Push promise frame on connection stream");
        if (frame_length > local_.max_frame_size)
            return fail(frame_size_error, "invalid Push promise frame size");
        if (stream->waiting_more_headers)
            return fail(protocol_error, "Headers frame without continuation");
        return read_push_promise(stream, bytes, length);
    default:
        // Frames of unknown types are read and dropped, as peers may send extension frames.
        collect(bytes, length, used, payload);
        return used;
    }
}

// Reads a promise made by the server: an optional pad length, the 4-byte promised id and the
// header block of the request being answered. A payload of 30 bytes with 5 of padding has its
// fragment at offset 5 and 20 bytes long. After a failure the whole input counts as used.
size_t Session::read_push_promise(Stream* parent, const uint8_t* bytes, size_t length)
{
    size_t used = 0;
    std::vector<uint8_t> payload;
    if (!collect(bytes, length, used, payload))
        return used;
    auto fail = [&](uint32_t code, std::string_view message) {
        frame_failed(code, message);
        return used + length;
    };
    size_t offset = 0, pad = 0;
    if (frame_flags_ & flag_padded) {
        if (payload.empty())
            return fail(frame_size_error, "invalid Push promise frame size");
        pad = payload[0];
        offset = 1;
    }
    if (payload.size() < offset + 4)
        return fail(frame_size_error, "invalid Push promise frame size");
    if (payload.size() - offset - 4 < pad)
        return fail(protocol_error, "invalid Push promise frame padding");
    uint32_t promised = get32(payload.data() + offset) & 0x7fffffffu;
    offset += 4;
    // A promise must name a new stream, and ids opened by a server are even and not zero.
    if (!promised || (promised & 1) || find(promised))
        return fail(protocol_error, "Invalid promised stream id");
    std::span<const uint8_t> fragment(payload.data() + offset, payload.size() - offset - pad);
    // Counted before the new stream is added: with a limit of 200 and 200 promises still waiting
    // for their response, the next one is refused.
    size_t reserved = 0;
    for (auto& [id, stream] : streams_)
        reserved += stream->state == state_reserved_remote;
    // A refused promise still has its block decoded, so the compression state stays in step.
    bool refused = reserved >= limits_.max_reserved_remote_streams || parent->state == state_closed;
    Stream* pushed = insert_stream(promised);
    pushed->state = state_reserved_remote;
    if (!refused)
        events_.stream_start(promised);
    if (frame_flags_ & flag_end_headers) {
        // The stream_start handler may have changed the table, so the stream is looked up again.
        if (Stream* current = find(promised))
            finish_promise(*current, fragment, refused);
        return used;
    }
    if (fragment.size() > local_.max_header_list_size)
        return fail(enhance_your_calm, calm);
    // CONTINUATION frames for a promise carry the parent's id, so the parent stores the block.
    // promised_stream_id_ and promise_refused_ tell the CONTINUATION case in dispatch() which
    // stream the finished block is for and what to do with it.
    parent->header_block.assign(fragment.begin(), fragment.end());
    parent->headers_flags = frame_flags_;
    parent->waiting_more_headers = true;
    continuation_stream_id_ = parent->id;
    promised_stream_id_ = promised;
    promise_refused_ = refused;
    return used;
}

void Session::finish_promise(Stream& pushed, std::span<const uint8_t> block, bool refused)
{
    if (refused) {
        decode_header_block(pushed, block, flag_end_headers, BlockUse::discard);
        if (Stream* current = find(pushed.id)) {
            // The reset is written directly, because send_rst_stream() would raise an event for a
            // stream that was never announced.
            current->rst_code = cancel;
            current->state = state_closed;
            uint8_t frame[13];
            frame_header(frame, 4, frame_rst_stream, 0, current->id);
            put32(frame + 9, cancel);
            write(frame, 13);
        }
        return;
    }
    decode_header_block(pushed, block, flag_end_headers, BlockUse::promise);
}

// Opens a stream for a response the client did not ask for and sends `block`, which is already
// encoded, as its request on the parent stream. Gives null once the ids no longer fit in 31 bits.
// The new stream starts half closed on the remote side, as the client sends nothing on it.
Stream* Session::push_promise(Stream& parent, const std::vector<uint8_t>& block)
{
    uint32_t id = next_local_id();
    if (id >= 0x80000000u)
        return nullptr;
    Stream* pushed = open_stream(id);
    if (!pushed)
        return nullptr;
    pushed->state = state_half_closed_remote;
    const size_t max_frame = remote_settings_received_ ? remote_.max_frame_size : local_.max_frame_size;
    uint8_t promised[4];
    put32(promised, id);
    // The promised id takes 4 bytes of the first frame. With a maximum of 16384 and a block of
    // 20000 bytes, the first frame carries 16380 of them and one CONTINUATION the other 3620, with
    // END_HEADERS on the last.
    size_t first = std::min(block.size(), max_frame - 4);
    write_frame_header(static_cast<uint32_t>(first + 4), frame_push_promise, first == block.size() ? flag_end_headers : 0, parent.id);
    write(promised, 4);
    write(block.data(), first);
    for (size_t offset = first; offset < block.size();) {
        size_t size = std::min(max_frame, block.size() - offset);
        bool last = offset + size == block.size();
        write_frame_header(static_cast<uint32_t>(size), frame_continuation, last ? flag_end_headers : 0, parent.id);
        write(block.data() + offset, size);
        offset += size;
    }
    return find(id);
}

// Handles the part of a DATA frame that has arrived and returns the bytes used. Padding counts
// toward both flow-control windows, as HTTP/2 demands, but the handler receives only the data
// between the pad length byte and the padding. What must be known across pieces is kept in
// remaining_length_ and in the stream's padding fields.
size_t Session::read_data(Stream* stream, const uint8_t* bytes, size_t length)
{
    const uint32_t frame_length = frame_length_;
    const uint8_t flags = frame_flags_;
    const uint32_t id = stream->id;
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), remaining_length_));
    if (flags & flag_padded) {
        if (frame_length == 0) {
            frame_failed(frame_size_error, "Invalid data frame size");
            return length;
        }
        if (!stream->padding_known) {
            // The pad length byte has not arrived, and without it data cannot be told from
            // padding, so the frame waits for the next piece.
            if (n == 0)
                return 0;
            stream->pad_length = bytes[0];
            stream->padding_known = true;
            // The pad length byte is itself part of the payload, so a frame of 10 bytes can hold
            // at most 9 of padding.
            if (stream->pad_length >= frame_length) {
                frame_failed(protocol_error, "Invalid data frame padding");
                return length;
            }
        }
    }
    // Positions are counted from the start of the payload. Take a frame of 10 with 3 of padding:
    // data spans 1 to 7. A first piece of 4 bytes delivers 1 to 4, which is 3 bytes; the next
    // piece starts at 4 and delivers 4 to 7, the other 3.
    size_t start = frame_length - static_cast<size_t>(remaining_length_);
    used_window_size_ += static_cast<int64_t>(n);
    if (used_window_size_ > window_size_) {
        used_window_size_ -= static_cast<int64_t>(n);
        connection_error(flow_control_error, "Window size overflow", last_stream_id_, true);
    }
    stream->used_window_size += static_cast<int64_t>(n);
    // A stream that overruns its own window is reset; the connection lives on.
    bool overrun = false;
    if (stream->used_window_size > stream->window_size) {
        stream->used_window_size -= static_cast<int64_t>(n);
        send_rst_stream(*stream, flow_control_error);
        overrun = true;
    }
    remaining_length_ -= static_cast<int64_t>(n);
    size_t data_begin = (flags & flag_padded) ? 1 : 0;
    size_t data_end = frame_length - ((flags & flag_padded) ? stream->pad_length : 0);
    size_t from = std::max(start, data_begin), to = std::min(start + n, data_end);
    bool delivered = false;
    if (from < to && !overrun) {
        // Counted without padding, so that the total can be compared with content-length.
        stream->received_length += to - from;
        // A body longer than its content-length resets the stream.
        if (server_ && stream->expected_length >= 0 && stream->received_length > uint64_t(stream->expected_length)) {
            send_rst_stream(*stream, protocol_error);
            overrun = true;
        }
    }
    if (from < to && !overrun) {
        events_.stream_data(ref(*stream), std::span<const uint8_t>(bytes + (from - start), to - from));
        delivered = true;
    }
    if (remaining_length_ == 0) {
        have_frame_header_ = false;
        // Empty frames that carry nothing cost the reader work: a peer that floods them is dropped.
        if (frame_length == 0 && !(flags & flag_end_stream) && invalid_frames_++ > limits_.max_session_invalid_frames) {
            // The test sees the count from before this frame: with a limit of 2, the fourth such
            // frame ends the session. Malformed header blocks add to the same counter.
            connection_error(internal_error, too_many_invalid_frames, last_stream_id_, true);
            return length;
        }
        // A handler that received data may have changed the table, so the stream is looked up
        // again by the id saved at the top. padding_known is cleared because the next DATA frame
        // has a pad length of its own.
        Stream* current = delivered ? find(id) : stream;
        if (current) {
            current->padding_known = false;
            if (flags & flag_end_stream)
                finish_remote(*current);
        }
    }
    return n;
}

// Runs when the peer's END_STREAM has been reached. On a server, a body that does not match its
// content-length, say 7 bytes where 10 were declared, resets the stream instead of ending it. A
// negative expected_length means there is nothing to compare.
void Session::finish_remote(Stream& stream)
{
    if (server_ && stream.expected_length >= 0 && stream.received_length != uint64_t(stream.expected_length)) {
        send_rst_stream(stream, protocol_error);
        return;
    }
    end_remote(stream);
}

// Finishes the peer's half of the stream. If our half was already finished the stream closes,
// otherwise it becomes half closed (remote) and we may go on sending. finish_local() is the mirror
// image for our half.
void Session::end_remote(Stream& stream)
{
    // A stream already closed stays closed and reports nothing more.
    if (stream.state == state_closed)
        return;
    StreamRef target = ref(stream);
    // Only a context this call took from the stream is released here: a handler that resets a
    // half-closed stream releases its context itself.
    const bool closes = stream.state == state_half_closed_local;
    if (closes) {
        stream.state = state_closed;
        close_stream(stream);
    } else {
        stream.state = state_half_closed_remote;
    }
    events_.stream_end(target, stream.state);
    if (closes)
        release(target.context);
}

// Decodes a complete header block, checks the fields and hands them to stream_headers(). Null
// tells the caller to leave the stream alone; otherwise it gets the stream as the table has it
// afterwards. Decoding runs to the end of the block even when the fields are unwanted, because
// HPACK's table changes along the way and later blocks on other streams depend on it. Bad fields
// therefore set a flag instead of returning.
Stream* Session::decode_header_block(Stream& stream, std::span<const uint8_t> block, uint8_t flags, BlockUse use)
{
    if (stream.refused)
        use = BlockUse::discard;
    const bool request_fields = server_ || use == BlockUse::promise;
    const uint32_t id = stream.id;
    std::vector<HeaderField> fields;
    // Growing a deque at its end leaves the existing strings where they are, so the views in
    // `fields` stay valid. A vector could move them.
    std::deque<std::string> texts;
    bool seen[single_value_count] = {};
    bool invalid = false, regular_seen = false, rejected = false;
    size_t at = 0;
    while (at < block.size()) {
        HpackDecodedField field {};
        size_t consumed = codec_ ? hpack_codec_decode(codec_, block.data() + at, block.size() - at, &field) : 0;
        // After a failed decode the compression table no longer matches the peer's, and it is
        // shared by the streams, so the whole connection ends.
        if (!consumed || !field.name || !field.name_len) {
            connection_error(compression_error, "Invalid HPACK header block", last_stream_id_, true);
            return nullptr;
        }
        at += consumed;
        std::string_view name(reinterpret_cast<const char*>(field.name), field.name_len);
        std::string_view value(field.value ? reinterpret_cast<const char*>(field.value) : "", field.value_len);
        if (use == BlockUse::discard)
            continue;
        stream.header_list_size += name.size() + value.size() + 32;
        stream.header_count += 1;
        if (stream.header_list_size > local_.max_header_list_size || stream.header_count > limits_.max_header_list_pairs)
            rejected = true;
        if (rejected)
            continue;
        if (name[0] != ':') {
            regular_seen = true;
            // Ordinary fields that are malformed are dropped, as peers send many; an upper-case name
            // or a connection-specific field fails the stream.
            if (!valid_received_name(name)) {
                if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                    invalid = true;
                continue;
            }
            if (connection_specific(name, value)) {
                invalid = true;
                continue;
            }
            if (!valid_value(value))
                continue;
        } else if (!valid_received_name(name) || (request_fields ? !request_pseudo_header(name) : name != ":status")
            || !valid_pseudo_value(name, value, server_)) {
            invalid = true;
            continue;
        }
        // The slot marks fields that may occur once; -1 means repeats are accepted. A second field
        // in the same slot makes the block invalid.
        int slot = -1;
        if (name[0] == ':') {
            slot = single_value_slot(name);
            // Pseudo-header fields have to come before the ordinary ones.
            if (slot >= 0 && regular_seen)
                invalid = true;
        } else {
            if (name == "content-length") {
                slot = 13;
                // Only the first block of a request sets the expected body length; a
                // content-length in trailers does not change it.
                if (server_ && use == BlockUse::normal && stream.header_blocks == 0) {
                    int64_t length = value.empty() ? -1 : 0;
                    for (char c : value) {
                        // The size is tested before the next digit is added, and ten times 2^53
                        // plus 9 still fits easily in an int64_t. An empty value or one with a
                        // character other than a digit gives -1, which makes the block invalid.
                        if (c < '0' || c > '9' || length > (int64_t(1) << 53)) {
                            length = -1;
                            break;
                        }
                        length = length * 10 + (c - '0');
                    }
                    if (length < 0)
                        invalid = true;
                    stream.expected_length = length;
                }
            }
        }
        if (slot >= 0) {
            if (seen[slot] || invalid) {
                invalid = true;
                continue;
            }
            seen[slot] = true;
        }
        if (invalid)
            continue;
        // The decoder's scratch lasts only until the next field.
        std::string& text = texts.emplace_back();
        text.reserve(name.size() + value.size());
        text.append(name).append(value);
        fields.push_back({ std::string_view(text.data(), name.size()), std::string_view(text.data() + name.size(), value.size()),
            field.never_index, field.static_index });
    }
    if (rejected) {
        // With a limit of 100, the first 99 rejections cost only their streams and the hundredth
        // ends the session. Streams refused for memory add to the same counter.
        if (++rejected_streams_ >= limits_.max_session_rejected_streams) {
            connection_error(enhance_your_calm, calm, last_stream_id_, true);
            return nullptr;
        }
        send_rst_stream(stream, enhance_your_calm);
        return nullptr;
    }
    if (invalid) {
        // A malformed header block is an invalid frame: a flood of them ends the session.
        if (invalid_frames_++ > limits_.max_session_invalid_frames) {
            connection_error(internal_error, too_many_invalid_frames, last_stream_id_, true);
            return nullptr;
        }
        send_rst_stream(stream, protocol_error);
        return find(id);
    }
    if (stream.refused && stream.over_memory) {
        if (++rejected_streams_ >= limits_.max_session_rejected_streams) {
            connection_error(enhance_your_calm, calm, last_stream_id_, true);
            return nullptr;
        }
        send_rst_stream(stream, enhance_your_calm);
        return nullptr;
    }
    // The refusal waits until here so that the block has gone through the codec. REFUSED_STREAM
    // tells the peer that the request was not processed and may be sent again.
    if (stream.refused) {
        send_rst_stream(stream, refused_stream);
        return nullptr;
    }
    if (use == BlockUse::discard)
        return find(id);
    // A request that ends with its head cannot carry the body its content-length announces.
    if (use == BlockUse::normal && server_ && stream.header_blocks++ == 0 && (flags & flag_end_stream) && stream.expected_length > 0) {
        // The condition also counts the block, so trailers, which come as a later block, are not
        // held to this rule.
        send_rst_stream(stream, protocol_error);
        return nullptr;
    }
    // The fields view `texts` and are gone when this function returns. False from the handler
    // means the stream is not to be touched further.
    bool taken = events_.stream_headers(ref(stream), fields, flags);
    if (!taken)
        return nullptr;
    return find(id);
}

// -- Writing --------------------------------------------------------------------------------

void Session::count_sent_frames(const uint8_t* bytes, size_t length)
{
    // Follows frame borders through the output, since a frame may be spread over several write()
    // calls. Bytes 0 to 2 of a header build the length and byte 3 is the type. After the ninth
    // byte the length moves to sent_skip_, so a header starting 00 00 05 makes the next 5 bytes
    // pass uncounted. This works only while whole frames pass through write() in order.
    while (length) {
        if (sent_skip_) {
            size_t passed = static_cast<size_t>(std::min<uint64_t>(sent_skip_, length));
            sent_skip_ -= passed;
            bytes += passed;
            length -= passed;
            continue;
        }
        if (sent_header_have_ < 3)
            sent_length_ = (sent_length_ << 8) | *bytes;
        else if (sent_header_have_ == 3 && *bytes != frame_continuation)
            ++frames_sent_;
        ++bytes;
        --length;
        if (++sent_header_have_ == 9) {
            sent_skip_ = sent_length_;
            sent_length_ = 0;
            sent_header_have_ = 0;
        }
    }
}

// False means the connection is blocked, not that the bytes were lost. From events_.write(), 0
// means it took the bytes but wants no more for now, and -1 that it took none, so they are kept
// here. Frames are counted on entry, and buffered bytes later go straight to events_.write(), so
// they are not counted twice.
bool Session::write(const uint8_t* bytes, size_t length)
{
    if (!length)
        return true;
    count_sent_frames(bytes, length);
    if (write_blocked_ || corked_) {
        write_buffer_.insert(write_buffer_.end(), bytes, bytes + length);
        return !write_blocked_;
    }
    int result = events_.write(bytes, length);
    if (result == 0) {
        write_blocked_ = true;
        return false;
    }
    if (result == -1) {
        write_buffer_.insert(write_buffer_.end(), bytes, bytes + length);
        write_blocked_ = true;
        return false;
    }
    return true;
}

// Takes off one level of cork; the outermost one sends what was collected. If the transport is
// blocked, the buffer stays for flush().
void Session::uncork()
{
    if (!corked_ || --corked_)
        return;
    if (write_blocked_ || !codec_)
        return;
    if (queued_chunks_ && !draining_) {
        // Queued bodies that now fit go out in the same piece.
        draining_ = true;
        // The cork is put back during the drain so that the bodies join the buffered replies in
        // one write. draining_ keeps a nested uncork() from starting a second drain.
        ++corked_;
        drain_stream_queues();
        --corked_;
        draining_ = false;
    }
    if (write_buffer_.empty() || write_blocked_)
        return;
    // The buffer is moved out before the call, so frames written meanwhile land in a new one. If
    // the transport takes nothing, the old bytes go back in front of those, which keeps the frames
    // in order, and their acknowledgements count as unsent again.
    std::vector<uint8_t> pending = std::move(write_buffer_);
    write_buffer_.clear();
    ++buffer_epoch_;
    uint32_t acks = std::exchange(unsent_acks_, 0);
    int result = events_.write(pending.data(), pending.size());
    if (result == 0) {
        write_blocked_ = true;
    } else if (result == -1) {
        unsent_acks_ += acks;
        pending.insert(pending.end(), write_buffer_.begin(), write_buffer_.end());
        write_buffer_ = std::move(pending);
        write_blocked_ = true;
    }
}

void Session::write_frame_header(uint32_t length, uint8_t type, uint8_t flags, uint32_t stream_id)
{
    uint8_t header[9];
    frame_header(header, length, type, flags, stream_id);
    write(header, 9);
}

// Lifts the blocked mark and tries to send again. Buffered frames go before queued bodies, so that
// a body cannot overtake the headers sent ahead of it. Under a cork the buffer is left for
// uncork(), and the bodies are added to it.
uint64_t Session::flush()
{
    write_blocked_ = false;
    if (corked_)
        return drain_stream_queues();
    if (write_buffer_.empty())
        return drain_stream_queues();
    std::vector<uint8_t> pending = std::move(write_buffer_);
    write_buffer_.clear();
    ++buffer_epoch_;
    uint32_t acks = std::exchange(unsent_acks_, 0);
    uint64_t size = pending.size();
    int result = events_.write(pending.data(), pending.size());
    if (result == 0 || result == -1) {
        if (result == -1)
            unsent_acks_ += acks;
        write_blocked_ = true;
        return size;
    }
    return drain_stream_queues();
}

// Resets a stream, reports it and tells the peer; on a closed stream it does nothing. The state is
// set before the handlers run, so a reset requested from inside one stops at the first line. The
// frame goes through write_ack(), so resets provoked by the peer count toward the flood limit.
void Session::send_rst_stream(Stream& stream, uint32_t code)
{
    if (stream.state == state_closed)
        return;
    stream.rst_code = code;
    stream.state = state_closed;
    StreamRef target = ref(stream);
    close_stream(stream);
    if (code)
        events_.stream_error(target, code);
    else
        events_.stream_end(target, state_closed);
    release(target.context);
    uint8_t frame[13];
    frame_header(frame, 4, frame_rst_stream, 0, stream.id);
    put32(frame + 9, code);
    write_ack(frame, 13);
}

// Counts replies that have to stay in memory. The count goes back when uncork() or flush() hands
// the buffer to the transport, so it grows for a peer that causes replies without reading them.
void Session::write_ack(const uint8_t* bytes, size_t length)
{
    write(bytes, length);
    if (write_blocked_ || corked_)
        ++unsent_acks_;
}

// True means the session has been ended and the caller must return without sending its reply. With
// a limit of 1000, it trips once 1000 replies are waiting.
bool Session::acks_flooded()
{
    if (unsent_acks_ < limits_.max_outbound_acks)
        return false;
    have_frame_header_ = false;
    read_buffer_.clear();
    connection_error(internal_error, flooded, last_stream_id_, true);
    return true;
}

// Cancels a stream from our side. The handler is given the state from before the close, which the
// stream no longer shows by then. The frame is not counted with write_ack(), since it does not
// answer the peer.
void Session::abort_stream(Stream& stream)
{
    uint8_t previous = stream.state;
    stream.rst_code = cancel;
    stream.state = state_closed;
    StreamRef target = ref(stream);
    close_stream(stream);
    events_.aborted(target, previous);
    release(target.context);
    uint8_t frame[13];
    frame_header(frame, 4, frame_rst_stream, 0, stream.id);
    put32(frame + 9, cancel);
    write(frame, 13);
}

void Session::send_goaway(uint32_t code, uint32_t last_stream_id, std::span<const uint8_t> debug)
{
    // GOAWAY names the last stream the peer opened; 0 asks for that one, as nghttp2 reads it, and one
    // of our own ids there would be a protocol error.
    bool own = last_stream_id && ((last_stream_id & 1) == (server_ ? 0u : 1u));
    // Take a server whose client has reached stream 7: a request for 0 or for its own stream 4
    // names 7, while 3 stands. If an earlier GOAWAY named 5, the 7 is lowered to 5.
    if (own || !last_stream_id)
        last_stream_id = last_peer_stream_id_;
    last_stream_id &= 0x7fffffffu;
    // A later GOAWAY may not take back a refusal an earlier one made.
    if (goaway_sent_)
        last_stream_id = std::min(last_stream_id, goaway_last_sent_);
    uint8_t frame[17];
    // The length covers the 8 fixed bytes and the debug text, which follows in a second write; no
    // other frame may come between the two.
    frame_header(frame, static_cast<uint32_t>(8 + debug.size()), frame_goaway, 0, 0);
    put32(frame + 9, last_stream_id);
    put32(frame + 13, code);
    write(frame, 17);
    if (!debug.empty())
        write(debug.data(), debug.size());
    // The peer retries the streams after the one named, so they are not answered here either;
    // later ones it opens before it hears of the GOAWAY are refused as they come.
    goaway_last_sent_ = last_stream_id;
    // Marked as sent before streams are refused, because a handler run by that may send another
    // GOAWAY, which must keep to this one's limit.
    goaway_sent_ = true;
    refuse_streams_after(goaway_last_sent_, true);
}

// Ends the streams above the given id that one side opened, reporting REFUSED_STREAM to the
// handlers without sending RST_STREAM. dispatch() uses it for our streams when a GOAWAY arrives,
// send_goaway() for the peer's.
void Session::refuse_streams_after(uint32_t last_stream_id, bool peer_opened)
{
    // Odd ids belong to the client: that is the peer when we are the server, and ourselves when we
    // are the client. In the other two cases the ids are even.
    const uint32_t parity = (server_ == peer_opened) ? 1u : 0u;
    std::vector<uint32_t> ids;
    for (auto it = streams_.upper_bound(last_stream_id); it != streams_.end(); ++it)
        if ((it->first & 1) == parity && it->second->state != state_closed && it->second->state != state_idle)
            ids.push_back(it->first);
    // Handlers run between the closes and may change the table, so each id is looked up again.
    for (uint32_t id : ids) {
        Stream* stream = find(id);
        if (!codec_ || !stream || stream->state == state_closed)
            continue;
        stream->rst_code = refused_stream;
        stream->state = state_closed;
        StreamRef target = ref(*stream);
        close_stream(*stream);
        events_.stream_error(target, refused_stream);
        release(target.context);
    }
}

// Sends GOAWAY with the message as debug text and, if `emit` is set, reports an error for a code
// other than 0 and then the end. The argument goes into the frame, while the events get
// last_stream_id_, the highest id from either side. Beyond the streams send_goaway() refuses, none
// are closed here.
void Session::connection_error(uint32_t code, std::string_view message, uint32_t last_stream_id, bool emit)
{
    std::span<const uint8_t> debug(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    send_goaway(code, last_stream_id, debug);
    if (!emit)
        return;
    if (code)
        events_.error(code, last_stream_id_, debug);
    events_.end(last_stream_id_, debug);
}

// Stores the new values at once, without waiting for the acknowledgement, so limits on incoming
// frames apply from here on. False means too many SETTINGS are still unacknowledged and the
// session has been ended.
bool Session::send_settings(const Settings& settings)
{
    if (outstanding_settings_ >= limits_.max_outstanding_settings) {
        // The peer is told INTERNAL_ERROR (the local code is no HTTP/2 code); script hears the local one.
        std::string_view message = "Maximum number of pending settings acknowledgements";
        std::span<const uint8_t> debug(reinterpret_cast<const uint8_t*>(message.data()), message.size());
        send_goaway(internal_error, last_stream_id_, debug);
        events_.error(max_pending_settings_ack, last_stream_id_, debug);
        events_.end(last_stream_id_, debug);
        return false;
    }
    ++outstanding_settings_;
    local_ = settings;
    uint8_t frame[9 + Settings::wire_size];
    frame_header(frame, Settings::wire_size, frame_settings, 0, 0);
    local_.encode(frame + 9, server_);
    write(frame, sizeof frame);
    return true;
}

// Leaves outstanding_pings_ alone; dispatch() accepts the acknowledgement only while that counter
// is above zero.
void Session::send_ping(const uint8_t payload[8])
{
    uint8_t frame[17];
    frame_header(frame, 8, frame_ping, 0, 0);
    std::memcpy(frame + 9, payload, 8);
    write(frame, 17);
}

// `entries` must already be in wire form, with a 2-byte length before each origin, as the ORIGIN
// case in dispatch() reads it. An empty span sends a bare header.
void Session::send_origin(std::span<const uint8_t> entries)
{
    std::vector<uint8_t> frame(9 + entries.size());
    frame_header(frame.data(), static_cast<uint32_t>(entries.size()), frame_origin, 0, 0);
    if (!entries.empty())
        std::memcpy(frame.data() + 9, entries.data(), entries.size());
    write(frame.data(), frame.size());
}

// The origin carries a 2-byte length, so it must fit in 16 bits; the value has none and runs to
// the end of the frame. An origin of 10 and a value of 18 give a payload of 30. The three writes
// form one frame and must stay together.
void Session::send_altsvc(uint32_t stream_id, std::string_view origin, std::string_view value)
{
    uint8_t header[11];
    frame_header(header, static_cast<uint32_t>(2 + origin.size() + value.size()), frame_altsvc, 0, stream_id);
    header[9] = static_cast<uint8_t>(origin.size() >> 8);
    header[10] = static_cast<uint8_t>(origin.size());
    write(header, 11);
    write(reinterpret_cast<const uint8_t*>(origin.data()), origin.size());
    write(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

// Packs the exclusive flag into the top bit above the 31-bit parent id, the layout the PRIORITY
// case in dispatch() takes apart.
void Session::send_priority(const Stream& stream)
{
    uint8_t frame[14];
    frame_header(frame, 5, frame_priority, 0, stream.id);
    put32(frame + 9, (stream.stream_dependency & 0x7fffffffu) | (stream.exclusive ? 0x80000000u : 0));
    frame[13] = static_cast<uint8_t>(stream.weight);
    write(frame, 14);
}

// A connection window can only be raised on the wire, so growth is sent as the difference: from
// 65535 to 1048576 is an increment of 983041. A smaller size sends nothing and changes only our
// own accounting.
void Session::set_local_window_size(uint32_t size)
{
    int64_t old = window_size_;
    window_size_ = size;
    if (local_.initial_window_size < size)
        local_.initial_window_size = size;
    if (window_size_ > old) {
        uint8_t frame[13];
        frame_header(frame, 4, frame_window_update, 0, 0);
        put32(frame + 9, static_cast<uint32_t>(window_size_ - old) & 0x7fffffffu);
        write(frame, 13);
    }
    for (auto& [id, stream] : streams_)
        if (stream->used_window_size <= window_size_)
            stream->window_size = window_size_;
}

// While a window is held, bytes received on the stream keep using it up and none are given back,
// which in the end stops the peer. Letting go sends the overdue update at once. The connection
// window is refilled regardless, so one held stream does not stall the others through it.
void Session::hold_window(Stream& stream, bool held)
{
    if (stream.window_held == held)
        return;
    stream.window_held = held;
    if (!held)
        send_window_updates();
}

void Session::send_window_updates()
{
    if (!codec_)
        return;
    // Updates are gathered before the first write, because write() can call out of the session
    // while the table is being walked.
    std::vector<std::pair<uint32_t, int64_t>> updates;
    for (auto& [id, stream] : streams_) {
        // Room is given back once half the window is used, which avoids an update for each small
        // frame: for 65535 that is from 32767 bytes on. The increment equals the bytes used, and
        // the count starts again at 0.
        if (!stream->window_held && stream->used_window_size && stream->used_window_size >= stream->window_size / 2) {
            updates.emplace_back(id, stream->used_window_size);
            stream->used_window_size = 0;
        }
    }
    if (used_window_size_ && used_window_size_ >= window_size_ / 2) {
        updates.emplace_back(0, used_window_size_);
        used_window_size_ = 0;
    }
    for (auto [id, increment] : updates) {
        uint8_t frame[13];
        frame_header(frame, 4, frame_window_update, 0, id);
        put32(frame + 9, static_cast<uint32_t>(increment) & 0x7fffffffu);
        write(frame, 13);
    }
}

// -- Bodies ---------------------------------------------------------------------------------

void Session::queue_stream_data(Stream& stream, const uint8_t* bytes, size_t length, void* callback, bool end_stream)
{
    // Fills the last queued chunk up to max_data_payload before it adds new ones, so many small
    // writes leave as few frames. A length of 2.5 times that limit on an empty queue gives two
    // full chunks and a half one. The callback and the end mark go with the chunk that holds the
    // last byte.
    while (true) {
        if (!stream.queue.empty() && stream.queue.back().bytes.size() < max_data_payload) {
            WriteChunk& last = stream.queue.back();
            size_t fit = std::min<size_t>(length, max_data_payload - last.bytes.size());
            last.bytes.insert(last.bytes.end(), bytes, bytes + fit);
            queued_data_size_ += fit;
            bytes += fit;
            length -= fit;
            if (length)
                continue;
            last.end_stream = end_stream;
            if (callback)
                last.callbacks.push_back(callback);
            return;
        }
        // The last chunk is full but there are no bytes to add, so it takes the end mark and the
        // callback without a new chunk.
        if (!stream.queue.empty() && !length) {
            WriteChunk& last = stream.queue.back();
            last.end_stream = end_stream;
            if (callback)
                last.callbacks.push_back(callback);
            return;
        }
        // With a length of 0 on an empty queue this makes an empty chunk, which exists to carry
        // the end mark and the callback.
        WriteChunk chunk;
        size_t fit = std::min<size_t>(length, max_data_payload);
        if (fit) {
            chunk.bytes.reserve(max_data_payload);
            chunk.bytes.assign(bytes, bytes + fit);
        }
        bytes += fit;
        length -= fit;
        chunk.end_stream = length ? false : end_stream;
        if (!length && callback)
            chunk.callbacks.push_back(callback);
        stream.queue.push_back(std::move(chunk));
        ++queued_chunks_;
        queued_data_size_ += fit;
        if (!length)
            return;
    }
}

// Finishes our half of the stream after its last DATA. If trailers are to follow, the handler is
// asked for them and the state stays as it is, since the trailers will carry END_STREAM.
void Session::finish_local(Stream& stream)
{
    if (stream.wait_for_trailers) {
        events_.want_trailers(ref(stream));
        return;
    }
    StreamRef target = ref(stream);
    // As in end_remote: the handler may reset the stream and release its context.
    const bool closes = stream.state == state_half_closed_remote;
    if (closes) {
        stream.state = state_closed;
        close_stream(stream);
    } else {
        stream.state = state_half_closed_local;
    }
    events_.stream_end(target, stream.state);
    if (closes)
        release(target.context);
}

// Sends body bytes at once as far as the windows allow and queues the rest. `close` marks the end
// of the body; END_STREAM goes on the last DATA frame unless trailers follow. The callback is
// completed here when the bytes were written, or travels with the queued chunk, which then also
// takes over the closing.
void Session::send_data(Stream& stream, const uint8_t* bytes, size_t length, bool close, void* callback)
{
    const bool end_stream = close && !stream.wait_for_trailers;
    // Bytes collected under a cork go out at uncork and do not make the connection busy.
    auto busy = [&] { return (!corked_ && !write_buffer_.empty()) || write_blocked_ || queued_chunks_ != 0; };
    if (!length) {
        // Bytes already waiting must leave first, so even an empty write that only ends the body
        // joins the queue.
        if (busy()) {
            queue_stream_data(stream, nullptr, 0, callback, close);
            return;
        }
        bool packed = false;
        // If the last thing in the write buffer is this stream's final DATA frame, END_STREAM is
        // set in it and no empty frame is needed. The epoch shows that it is still the same
        // buffer, and the end position that nothing was added since. For a frame at 100 with 50
        // bytes of payload the end is 159 and the flags are at 104.
        if (end_stream && packable_epoch_ == buffer_epoch_ && packable_stream_ == stream.id && packable_end_ == write_buffer_.size()
            && packable_at_ + 9 <= packable_end_ && write_buffer_[packable_at_ + 3] == frame_data) {
            write_buffer_[packable_at_ + 4] |= flag_end_stream;
            packed = true;
        }
        // No buffer has this epoch in practice, so the note is void and cannot be used twice.
        packable_epoch_ = ~uint64_t(0);
        // An empty DATA frame without END_STREAM (the body ends but trailers follow) says nothing,
        // and peers count such frames as a flood.
        if (!packed && end_stream)
            write_frame_header(0, frame_data, flag_end_stream, stream.id);
    } else {
        size_t offset = 0;
        while (offset < length) {
            // Both the connection's and the stream's window must have room, so the smaller one
            // counts. When either is used up, the remaining bytes are queued with the callback and
            // the end mark.
            int64_t room = std::min(room_of(remote_window_size_, remote_used_window_size_),
                room_of(stream.remote_window_size, stream.remote_used_window_size));
            size_t limit = room == 0 ? max_data_payload : static_cast<size_t>(std::min<int64_t>(room, max_data_payload));
            size_t chunk = std::min(limit, length - offset);
            bool last = offset + chunk == length;
            if (busy() || room == 0) {
                queue_stream_data(stream, bytes + offset, length - offset, callback, close);
                return;
            }
            size_t pad = 0;
            if (stream.padding_strategy == 1) {
                if ((chunk & 7) != 7) {
                    // Pads so that data, padding and the pad length byte make a multiple of 8: 10
                    // bytes of data get 5 of padding, 16 together. The limit less 1 leaves space
                    // for the length byte.
                    int64_t padded_to = std::min<int64_t>(int64_t(limit) - 1, int64_t(chunk + 8 - ((chunk + 1) & 7)));
                    pad = padded_to > int64_t(chunk) ? size_t(padded_to - int64_t(chunk)) : 0;
                }
            } else if (stream.padding_strategy == 2) {
                // Fills the frame up to the limit: with a limit of 100 and 50 bytes of data, 49 of
                // padding and the length byte make 100.
                pad = limit - 1 > chunk ? limit - 1 - chunk : 0;
            }
            // The pad length is a single byte on the wire.
            pad = std::min<size_t>(pad, 255);
            bool padded = pad != 0;
            size_t payload_length = padded ? chunk + pad + 1 : chunk;
            // The peer counts padding and its length byte against the windows, so they are charged
            // here as well.
            stream.remote_used_window_size += static_cast<int64_t>(payload_length);
            remote_used_window_size_ += static_cast<int64_t>(payload_length);
            uint8_t frame_flags = (last && end_stream ? flag_end_stream : 0) | (padded ? flag_padded : 0);
            bool buffered = corked_ || write_blocked_;
            size_t frame_at = write_buffer_.size();
            write_frame_header(static_cast<uint32_t>(payload_length), frame_data, frame_flags, stream.id);
            if (padded) {
                std::vector<uint8_t> payload(payload_length, 0);
                payload[0] = static_cast<uint8_t>(pad);
                std::memcpy(payload.data() + 1, bytes + offset, chunk);
                write(payload.data(), payload.size());
            } else {
                write(bytes + offset, chunk);
            }
            offset += chunk;
            // Notes where this frame lies in the buffer, so that an empty closing write right
            // after it can set END_STREAM in place.
            if (buffered && last && !end_stream) {
                packable_epoch_ = buffer_epoch_;
                packable_at_ = frame_at;
                packable_end_ = write_buffer_.size();
                packable_stream_ = stream.id;
            }
        }
    }
    if (callback)
        events_.complete_chunk(callback);
    if (close)
        finish_local(stream);
}

// Sends queued bodies one chunk per stream and pass, so that a long body does not hold up the
// others, and returns the body bytes sent. Passes repeat while one of them moves something. It
// stops when the connection window is used up or the transport blocks.
uint64_t Session::drain_stream_queues()
{
    uint64_t sent = 0;
    bool progress = true;
    while (queued_chunks_ && progress && codec_) {
        progress = false;
        for (auto it = streams_.begin(); it != streams_.end(); ++it) {
            Stream& stream = *it->second;
            if (stream.queue.empty())
                continue;
            // In other states our side may no longer send DATA, so the queue is left alone.
            if (stream.state != state_idle && stream.state != state_open && stream.state != state_half_closed_remote)
                continue;
            WriteChunk& chunk = stream.queue.front();
            size_t remaining = chunk.bytes.size() - chunk.offset;
            int64_t connection_room = room_of(remote_window_size_, remote_used_window_size_);
            size_t available = static_cast<size_t>(std::min<int64_t>({ connection_room,
                room_of(stream.remote_window_size, stream.remote_used_window_size), int64_t(remaining), int64_t(max_data_payload) }));
            if (remaining && !available) {
                // A full connection window stops all streams, whereas a full stream window stops
                // only this one.
                if (remote_used_window_size_ >= remote_window_size_)
                    return sent;
                continue;
            }
            bool went_out;
            // Only part of the chunk fits the window. It stays at the front with its offset moved
            // on, and the frame has no END_STREAM because more follows. 16000 bytes with room for
            // 6000 leave 10000 for later.
            if (available < remaining) {
                stream.remote_used_window_size += static_cast<int64_t>(available);
                remote_used_window_size_ += static_cast<int64_t>(available);
                write_frame_header(static_cast<uint32_t>(available), frame_data, 0, stream.id);
                went_out = write(chunk.bytes.data() + chunk.offset, available);
                chunk.offset += static_cast<uint32_t>(available);
                queued_data_size_ -= std::min<uint64_t>(queued_data_size_, available);
                sent += available;
                progress = true;
                if (!went_out)
                    return sent;
                continue;
            }
            // The chunk is taken off the queue before its callbacks run, as these may queue more
            // data on the stream or close it.
            WriteChunk done = std::move(chunk);
            stream.queue.pop_front();
            queued_data_size_ -= std::min<uint64_t>(queued_data_size_, remaining);
            bool end_stream = done.end_stream && !stream.wait_for_trailers;
            stream.remote_used_window_size += static_cast<int64_t>(remaining);
            remote_used_window_size_ += static_cast<int64_t>(remaining);
            if (remaining || end_stream)
                write_frame_header(static_cast<uint32_t>(remaining), frame_data, end_stream ? flag_end_stream : 0, stream.id);
            // False here means blocked, not unsent: write() has passed on or kept the bytes, so
            // the chunk is still settled below before the loop stops.
            went_out = remaining ? write(done.bytes.data() + done.offset, remaining) : !write_blocked_;
            if (queued_chunks_)
                --queued_chunks_;
            sent += remaining;
            progress = true;
            for (void* callback : done.callbacks)
                events_.complete_chunk(callback);
            // More data may have been queued by the callbacks, so the stream ends only if its
            // queue is empty.
            if (done.end_stream && stream.queue.empty())
                finish_local(stream);
            if (!went_out || !codec_)
                return sent;
        }
    }
    return sent;
}

// Appends one encoded field to `block`, which is grown first by the name, the value and 32 bytes
// to spare, then cut to what was written. On failure the block gets its old size back. Encoding
// changes the compression table, so blocks must be sent in the order they were encoded.
bool Session::encode_field(std::vector<uint8_t>& block, std::string_view name, std::string_view value, bool never_indexed)
{
    if (!codec_)
        return false;
    size_t start = block.size();
    block.resize(start + name.size() + value.size() + 32);
    size_t written = hpack_codec_encode(codec_, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
        reinterpret_cast<const uint8_t*>(value.data()), value.size(), never_indexed, block.data(), block.size(), start);
    block.resize(written ? start + written : start);
    return written != 0;
}

// Sends an encoded block as HEADERS, followed by CONTINUATION frames if it exceeds the peer's
// frame size. For a block that fits in one frame, `flags` goes out as given, so the caller must
// include END_HEADERS; trailers ignore `flags` and get their own.
void Session::write_header_frames(Stream& stream, const std::vector<uint8_t>& block, uint8_t flags, const Priority* priority, bool trailers)
{
    const size_t max_frame = remote_settings_received_ ? remote_.max_frame_size : local_.max_frame_size;
    auto continuations = [&](size_t offset) {
        while (offset < block.size()) {
            size_t size = std::min(max_frame, block.size() - offset);
            bool last = offset + size == block.size();
            write_frame_header(static_cast<uint32_t>(size), frame_continuation, last ? flag_end_headers : 0, stream.id);
            write(block.data() + offset, size);
            offset += size;
        }
    };
    if (trailers) {
        if (block.size() <= max_frame) {
            write_frame_header(static_cast<uint32_t>(block.size()), frame_headers, flag_end_stream | flag_end_headers, stream.id);
            write(block.data(), block.size());
            return;
        }
        // END_STREAM goes on the HEADERS frame although the block continues, since CONTINUATION
        // has no such flag.
        write_frame_header(static_cast<uint32_t>(max_frame), frame_headers, flag_end_stream, stream.id);
        write(block.data(), max_frame);
        continuations(max_frame);
        return;
    }
    const size_t p = priority ? 5 : 0;
    const size_t room = max_frame - p;
    if (priority)
        flags |= flag_priority;
    uint8_t fields[5] = {};
    if (priority) {
        put32(fields, (priority->parent & 0x7fffffffu) | (priority->exclusive ? 0x80000000u : 0));
        fields[4] = priority->weight;
    }
    size_t pad = 0;
    if (block.size() < room) {
        // The same padding rules as in send_data(): a block of 20 bytes gets 3, which with the
        // length byte makes 24. Only a block that leaves room in a single frame is padded.
        if (stream.padding_strategy == 1) {
            if ((block.size() & 7) != 7) {
                pad = 8 - ((block.size() + 1) & 7);
                if (block.size() + pad > room - 1)
                    pad = room - 1 - block.size();
            }
        } else if (stream.padding_strategy == 2) {
            pad = room - 1 - block.size();
        }
        pad = std::min<size_t>(pad, 255);
    }
    size_t pad_bytes = pad ? pad + 1 : 0;
    if (block.size() + pad_bytes <= room) {
        std::vector<uint8_t> payload;
        payload.reserve(p + pad_bytes + block.size());
        // The order is fixed by HTTP/2: pad length, priority fields, block, padding.
        if (pad)
            payload.push_back(static_cast<uint8_t>(pad));
        payload.insert(payload.end(), fields, fields + p);
        payload.insert(payload.end(), block.begin(), block.end());
        payload.insert(payload.end(), pad, 0);
        write_frame_header(static_cast<uint32_t>(payload.size()), frame_headers, flags | (pad ? flag_padded : 0), stream.id);
        write(payload.data(), payload.size());
        return;
    }
    // The first frame is filled completely, priority fields included, and loses END_HEADERS, which
    // moves to the last CONTINUATION. With a maximum of 16384, a priority and a block of 20000, it
    // carries 16379 bytes of the block and one CONTINUATION the other 3621.
    write_frame_header(static_cast<uint32_t>(max_frame), frame_headers, flags & ~flag_end_headers, stream.id);
    if (p)
        write(fields, p);
    write(block.data(), room);
    continuations(room);
}

}  // namespace kiv::h2
