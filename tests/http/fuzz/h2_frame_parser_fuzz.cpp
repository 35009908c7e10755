// Feeds arbitrary bytes to a server and a client HTTP/2 session (the client with a request of its
// own open), split at a point the input picks. The owner's handlers act the way script handlers
// may, inside the event: answer with headers, bodies and trailers, reset, abort or close the
// stream, push, change settings, ping, go away, send another request or tear the session down.
// Which action each event takes comes from the input too, so the reader, the header decoder, the
// write path and their re-entry all run on hostile input. Owner tokens (stream contexts, abort
// listeners, write callbacks) are heap objects freed by the release events, so a token released
// twice or never shows under the address and leak checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/h2/h2_frame_parser.h"

namespace {

namespace h2 = kiv::h2;

// The id is filled in when the token is made. The release events at the end of Owner only delete
// it.
struct Token {
    uint32_t stream = 0;
};

// Plays the application side of one session. The session calls the events, and most of them end in
// `act`, which calls back into the session and may cause further events. `session` is set after
// construction, because the session itself is built from a reference to this owner.
struct Owner final : h2::Events {
    h2::Session* session = nullptr;
    const uint8_t* actions = nullptr;
    size_t action_count = 0;
    size_t next_action = 0;
    size_t written = 0;
    int depth = 0;

    // Returns 0 once the action bytes are used up. `act` reads 0 as doing nothing, so a run
    // quietens down by itself, and sizes taken after that point are 0 too.
    uint8_t take()
    {
        return next_action < action_count ? actions[next_action++] : 0;
    }

    // The result hangs on the running total, not on this call's length: a first write of 24 bytes
    // returns 1, and 11 more make 35, a multiple of 7, and return 0. The full length is counted
    // either way.
    int write(const uint8_t*, size_t length) override
    {
        written += length;
        return written % 7 == 0 ? 0 : 1;
    }

    void stream_start(uint32_t id) override
    {
        h2::Stream* stream = session->detached() ? nullptr : session->find(id);
        if (!stream)
            return;
        // An existing context is kept, since overwriting it would lose the only pointer to the
        // token. Abort listeners go only to ids with the second bit set, such as 2, 3, 6 and 7, so
        // streams with and without one both occur.
        if (!stream->context)
            stream->context = new Token { id };
        if (!stream->abort_listener && (id & 2))
            stream->abort_listener = new Token { id };
    }

    // Sends the received fields back on the same stream, then takes an action. An empty field list
    // gives an empty block, which is not written.
    bool stream_headers(h2::StreamRef ref, const std::vector<h2::HeaderField>& fields, uint8_t) override
    {
        h2::Stream* stream = session->detached() ? nullptr : session->find(ref.id);
        if (!stream)
            return true;
        std::vector<uint8_t> block;
        for (const auto& field : fields)
            session->encode_field(block, field.name, field.value, field.never_indexed);
        if (!block.empty() && stream->state != h2::state_closed)
            session->write_header_frames(*stream, block, h2::flag_end_headers, nullptr, fields.size() & 1);
        // Passes the id rather than the pointer, so `act` looks the stream up again after the
        // write instead of trusting the earlier result.
        act(ref.id);
        return true;
    }

    void stream_data(h2::StreamRef ref, std::span<const uint8_t> data) override
    {
        h2::Stream* stream = session->detached() ? nullptr : session->find(ref.id);
        // Echoes the data with a fresh token as its write callback. The token is made only when
        // the send happens, and is deleted in `complete_chunk` or `drop_chunk`.
        if (stream && stream->state != h2::state_closed)
            session->send_data(*stream, data.data(), data.size(), data.size() & 1, new Token { ref.id });
        act(ref.id);
    }

    void stream_end(h2::StreamRef ref, uint8_t) override { act(ref.id); }
    void stream_error(h2::StreamRef ref, uint32_t) override { act(ref.id); }
    void aborted(h2::StreamRef ref, uint8_t) override { act(ref.id); }
    void frame_error(h2::StreamRef ref, uint8_t, uint32_t) override { act(ref.id); }
    // Connection events name no stream. An id of 0 makes `act` fall back to the newest one.
    void remote_settings(const h2::Settings&) override { act(0); }
    void go_away(uint32_t, uint32_t last, std::span<const uint8_t>) override { act(last); }
    void ping(std::span<const uint8_t>, bool) override { act(0); }

    void want_trailers(h2::StreamRef ref) override
    {
        h2::Stream* stream = session->detached() ? nullptr : session->find(ref.id);
        if (!stream || stream->state == h2::state_closed || depth > 4)
            return;
        std::vector<uint8_t> block;
        session->encode_field(block, "grpc-status", "0", false);
        // Case 7 of `act` sets this flag before calling `finish_local`. It is cleared here first,
        // so that the `finish_local` below sees it false.
        stream->wait_for_trailers = false;
        session->write_header_frames(*stream, block, h2::flag_end_headers, nullptr, true);
        session->finish_local(*stream);
    }

    // Deleting null does nothing in C++, which also covers the sends that pass nullptr as their
    // callback.
    void complete_chunk(void* callback) override { delete static_cast<Token*>(callback); }
    void drop_chunk(void* callback) override { delete static_cast<Token*>(callback); }
    void release_context(void* context) override { delete static_cast<Token*>(context); }
    void release_abort_listener(void* listener) override { delete static_cast<Token*>(listener); }

    // A client's request: a new local stream and its header block, as request() makes them.
    void request(bool end_stream)
    {
        // Only a client opens requests. HTTP/2 stream ids have 31 bits, so an id of 0x80000000 or
        // more means they have run out.
        uint32_t id = session->next_local_id();
        if (session->is_server() || id >= 0x80000000u)
            return;
        h2::Stream* stream = session->open_stream(id);
        if (!stream)
            return;
        std::vector<uint8_t> block;
        // A request that ends at once is a GET. One left open is a POST, whose body later actions
        // may send.
        session->encode_field(block, ":method", end_stream ? "GET" : "POST", false);
        session->encode_field(block, ":path", "/", false);
        session->encode_field(block, ":scheme", "https", false);
        session->encode_field(block, ":authority", "localhost", false);
        session->write_header_frames(*stream, block, h2::flag_end_headers | (end_stream ? h2::flag_end_stream : 0), nullptr, false);
        if (end_stream)
            session->finish_local(*stream);
    }

    // One action of a script handler on the stream of the event (or on the newest stream).
    void act(uint32_t id)
    {
        // Actions nest when an action causes an event that acts again. Depths 0 to 4 pass, so at
        // most five run inside each other, which bounds the recursion on any input.
        if (session->detached() || depth > 4)
            return;
        uint8_t action = take();
        if (!action)
            return;
        ++depth;
        h2::Stream* stream = id ? session->find(id) : nullptr;
        // Also taken when an id was given but its stream is gone, so the action still has
        // something to work on.
        if (!stream && !session->streams().empty())
            stream = session->streams().rbegin()->second.get();
        bool open = stream && stream->state != h2::state_closed;
        // Must stay larger than any length taken from it below: the largest are 255 * 100 = 25500,
        // 255 * 97 = 24735 and 255 * 79 = 20145.
        static const uint8_t body[32768] = {};
        // The low four bits pick the action and the high four are its options. 0x11 is case 1 with
        // the 0x10 option set.
        switch (action % 16) {
        case 1:
            if (open) {
                std::vector<uint8_t> block;
                session->encode_field(block, ":status", "200", false);
                // The value can reach 25500 bytes, more than the 16384 that an HTTP/2 frame
                // carries by default.
                session->encode_field(block, "x-long", std::string_view(reinterpret_cast<const char*>(body), take() * 100u), action & 0x10);
                // Braces evaluate their items from left to right, so the two bytes are taken in a
                // fixed order and an input replays the same way.
                h2::Priority priority { take(), take(), bool(action & 0x20) };
                session->write_header_frames(*stream, block, h2::flag_end_headers | (action & 0x40 ? h2::flag_end_stream : 0),
                                             action & 0x80 ? &priority : nullptr, false);
            }
            break;
        case 2:
            if (open)
                session->send_data(*stream, body, take() * 79u, action & 0x10, action & 0x20 ? new Token { stream->id } : nullptr);
            break;
        case 3:
            if (open)
                session->queue_stream_data(*stream, body, take() * 97u, new Token { stream->id }, action & 0x10);
            break;
        case 4:
            // Cases 4 to 6 ask only for a stream, not an open one, so reset, abort and close also
            // run on streams already closed.
            if (stream)
                session->send_rst_stream(*stream, take() % 16);
            break;
        case 5:
            if (stream)
                session->abort_stream(*stream);
            break;
        case 6:
            if (stream)
                session->release(session->close_stream(*stream));
            break;
        case 7:
            if (open) {
                stream->wait_for_trailers = action & 0x10;
                session->finish_local(*stream);
            }
            break;
        case 8:
            if (open && session->is_server()) {
                std::vector<uint8_t> block;
                session->encode_field(block, ":method", "GET", false);
                session->encode_field(block, ":path", "/pushed", false);
                if (h2::Stream* pushed = session->push_promise(*stream, block))
                    if (action & 0x10)
                        session->send_data(*pushed, body, 10, true, nullptr);
            }
            break;
        case 9: {
            h2::Settings settings = session->local_settings();
            settings.header_table_size = take() * 64u;
            // Takes one byte or two: an odd first byte gives a window of 0, and an even one makes
            // the next byte count in steps of 1024, so 2 then 64 gives 65536.
            settings.initial_window_size = take() & 1 ? 0 : take() * 1024u;
            // Gives 16384, 32768 or 65536.
            settings.max_frame_size = 16384u << (take() % 3);
            settings.max_concurrent_streams = take();
            session->send_settings(settings);
            break;
        }
        case 10: {
            uint8_t debug[3] = { 'b', 'y', 'e' };
            session->send_goaway(take() % 16, id, debug);
            break;
        }
        case 11: {
            // An HTTP/2 ping carries exactly eight bytes. The first is the action and the rest are
            // zero.
            uint8_t payload[8] = { action };
            session->count_ping();
            session->send_ping(payload);
            break;
        }
        case 12:
            if (stream)
                session->send_priority(*stream);
            session->set_local_window_size(take() * 4096u);
            break;
        case 13:
            session->flush();
            session->drain_stream_queues();
            break;
        case 14:
            session->send_window_updates();
            if (action & 0x10)
                session->close_all_streams();
            break;
        case 15:
            // Detaching inside an event leaves the session to unwind through its callers. From
            // here on, the `detached()` checks turn the handlers into no-ops.
            session->detach();
            break;
        // Zero has returned above, so only other multiples of 16 arrive here: 16 sends a request
        // that ends at once, 32 one that stays open. On a server `request` returns without doing
        // anything.
        default:
            request(action & 0x10);
            break;
        }
        --depth;
    }
};

// Splits the input into options, actions and wire bytes. With ten bytes and a second byte of 3,
// bytes 2 to 4 are actions and the last five are wire data. A second byte of 200 is cut to the
// eight bytes left, and the wire part is empty. The owner is declared before the session, so it
// outlives it.
void run(bool server, const uint8_t* data, size_t size)
{
    Owner owner;
    h2::Limits limits;
    limits.padding_strategy = size ? data[0] % 3 : 0;
    // The second byte says how many of the following bytes are the handlers' actions.
    size_t action_count = size > 1 ? std::min<size_t>(data[1], size - 2) : 0;
    owner.actions = data + 2 * (size > 1);
    owner.action_count = action_count;
    const uint8_t* wire = owner.actions + action_count;
    size_t wire_size = size - (wire - data);
    h2::Session session(owner, server, h2::Settings(), limits);
    // Must come before `start`, since the handlers use the pointer without a null check.
    owner.session = &session;
    session.start();
    session.flush();
    if (server)
        session.read(h2::client_preface, h2::preface_length);
    else
        owner.request(size && (data[0] & 4));
    // The remainder lies between 0 and `wire_size`, both included, so either read may be empty.
    // Five bytes ending in 9 give 9 % 6 = 3, read as 3 and then 2.
    size_t split = wire_size ? wire[wire_size - 1] % (wire_size + 1) : 0;
    session.read(wire, split);
    // An action during the first read may already have detached the session, and then the rest is
    // not fed.
    if (!session.detached()) {
        session.send_window_updates();
        session.read(wire + split, wire_size - split);
        session.flush();
        session.detach();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same bytes drive both roles, each with its own owner and session, so nothing carries
    // over from the first run to the second.
    run(true, data, size);
    run(false, data, size);
    return 0;
}
