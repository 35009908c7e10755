/*
 * Drives h2::Session in memory: hand-built frames go in through read(), and the tests check what
 * comes out, either as calls on an h2::Events implementation or as the bytes handed to its
 * write(). The checks cover when stream contexts are released, how closed streams are forgotten,
 * how a body ends before trailers, how window is given back and what GOAWAY refuses. A session is
 * started first, a server then reads the client preface, and SETTINGS comes before any other frame
 * from the peer. Each test ends with detach(), and the events object is declared before its
 * session so that it outlives it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "proto/h2/h2_frame_parser.h"

using namespace kiv;

namespace {

// A server owner that gives each stream a context token and counts its releases; its stream_end
// handler may reset the stream, as a script's 'end' listener calling close() does.
struct Owner final : h2::Events {
    // Set after construction, because the session takes its owner in the constructor. stream_start
    // uses it unchecked, so it must be set before the first HEADERS is fed.
    h2::Session* session = nullptr;
    std::map<uint32_t, int> tokens;  // stream id -> releases of its context
    bool reset_on_end = false;
    int ends = 0;

    std::vector<uint32_t> errors;  // connection error codes
    int starts = 0;

    int write(const uint8_t*, size_t) override { return 1; }
    void error(uint32_t code, uint32_t, std::span<const uint8_t>) override { errors.push_back(code); }
    void stream_start(uint32_t id) override
    {
        ++starts;
        // operator[] creates the counter at 0. A std::map never moves its elements, so the pointer
        // stays valid while later streams add their own.
        session->find(id)->context = &tokens[id];
    }
    void release_context(void* context) override { ++*static_cast<int*>(context); }
    void stream_end(h2::StreamRef ref, uint8_t) override
    {
        ++ends;
        // Calls back into the session while it is still reporting the end, so closing the stream
        // must work from inside this callback.
        if (reset_on_end)
            session->send_rst_stream(*session->find(ref.id), h2::cancel);
    }
};

// Puts the 9-byte frame header before the payload, numbers in big-endian order. Three payload
// bytes on stream 1 give 0 0 3, type, flags, 0 0 0 1, then the payload. The length field has 24
// bits, so a payload must stay below 16 MiB.
std::vector<uint8_t> frame(uint8_t type, uint8_t flags, uint32_t stream, std::vector<uint8_t> payload)
{
    size_t length = payload.size();
    uint8_t head[9] = { uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), type, flags,
                        uint8_t(stream >> 24), uint8_t(stream >> 16), uint8_t(stream >> 8), uint8_t(stream) };
    payload.insert(payload.begin(), head, head + 9);
    return payload;
}

void feed(h2::Session& session, const std::vector<uint8_t>& bytes) { session.read(bytes.data(), bytes.size()); }

TEST(H2Session, ReleasesAStreamContextOnceWhicheverSideEndsAndWhoeverResets)
{
    enum class End { local, remote, local_then_remote, remote_then_local };
    struct Case {
        const char* name;
        End end;
        bool reset_on_end;
    } cases[] = {
        { "local end", End::local, false },
        { "local end, reset by the end handler", End::local, true },
        { "remote end", End::remote, false },
        { "remote end, reset by the end handler", End::remote, true },
        { "both ends, local first", End::local_then_remote, false },
        { "both ends, remote first", End::remote_then_local, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        // The second argument picks the side: true is a server, which expects the client preface,
        // and false is a client.
        h2::Session session(owner, true, h2::Settings(), h2::Limits());
        owner.session = &session;
        session.start();
        session.read(h2::client_preface, h2::preface_length);
        feed(session, frame(h2::frame_settings, 0, 0, {}));
        // GET / over http, END_HEADERS only: the request's body may follow.
        feed(session, frame(h2::frame_headers, h2::flag_end_headers, 1, { 0x82, 0x84, 0x86 }));
        ASSERT_NE(session.find(1), nullptr);
        // Set only now, though nothing has ended yet: the HEADERS above carried no END_STREAM, so
        // both sides of stream 1 are still open.
        owner.reset_on_end = c.reset_on_end;
        // An empty DATA frame with END_STREAM ends the peer's side without using any window.
        auto end_remote = [&] { feed(session, frame(h2::frame_data, h2::flag_end_stream, 1, {})); };
        auto end_local = [&] { session.finish_local(*session.find(1)); };
        switch (c.end) {
        case End::local: end_local(); break;
        case End::remote: end_remote(); break;
        case End::local_then_remote: end_local(); end_remote(); break;
        case End::remote_then_local: end_remote(); end_local(); break;
        }
        // Read before detach(), while the session still finds the stream: one that has closed
        // stays in the table for a time.
        bool closed = session.find(1)->state == h2::state_closed;
        // One end alone leaves the stream half closed, unless the end handler resets it. A plain
        // local end gives false and a count of 0; the same end with the reset gives true and 1.
        EXPECT_EQ(closed, c.reset_on_end || c.end == End::local_then_remote || c.end == End::remote_then_local);
        // Released once when the stream closed, else still held by the stream until the session goes.
        EXPECT_EQ(owner.tokens[1], closed ? 1 : 0);
        session.detach();
        // Covers both paths: a context still held goes from 0 to 1 in detach(), and one already
        // released must stay at 1.
        EXPECT_EQ(owner.tokens[1], 1);
    }
}

TEST(H2Session, ALongSessionForgetsClosedStreamsAndStillTakesLateFramesOnThem)
{
    Owner owner;
    h2::Limits limits;
    limits.max_session_memory = 1;  // MiB: a table of every stream ever opened passes it by 7,000
    h2::Session session(owner, true, h2::Settings(), limits);
    owner.session = &session;
    session.start();
    session.read(h2::client_preface, h2::preface_length);
    feed(session, frame(h2::frame_settings, 0, 0, {}));
    const uint32_t count = 10000;
    for (uint32_t i = 0; i < count; ++i) {
        // A client's stream ids are odd and must rise: i = 0 gives 1 and i = 9999 gives 19999,
        // which leaves 20001 for the new stream at the end.
        uint32_t id = 2 * i + 1;
        feed(session, frame(h2::frame_headers, h2::flag_end_headers | h2::flag_end_stream, id, { 0x82, 0x84, 0x86 }));
        ASSERT_NE(session.find(id), nullptr) << id;
        // END_STREAM has already ended the peer's side, so ending ours closes the stream and makes
        // it one the session may forget.
        session.finish_local(*session.find(id));
        ASSERT_EQ(session.find(id)->state, h2::state_closed);
    }
    EXPECT_TRUE(owner.errors.empty());
    EXPECT_EQ(owner.starts, int(count));
    // The bound is loose on purpose: a closed stream may linger for a while, but the table must
    // not grow with the 10,000 opened.
    EXPECT_LE(session.streams().size(), 300u);
    // Late frames on the first stream, long forgotten: ignored as on any closed stream, no new
    // stream and no connection error.
    feed(session, frame(h2::frame_window_update, 0, 1, { 0, 0, 1, 0 }));
    // Five bytes of payload: a four-byte dependency on stream 0, then the weight. The sizes must
    // be right, or the frame would be an error for its length and not test the forgotten stream.
    feed(session, frame(h2::frame_priority, 0, 1, { 0, 0, 0, 0, 16 }));
    feed(session, frame(h2::frame_rst_stream, 0, 1, { 0, 0, 0, 8 }));
    EXPECT_TRUE(owner.errors.empty());
    EXPECT_EQ(owner.starts, int(count));
    // A new stream still opens.
    feed(session, frame(h2::frame_headers, h2::flag_end_headers | h2::flag_end_stream, 2 * count + 1, { 0x82, 0x84, 0x86 }));
    EXPECT_EQ(owner.starts, int(count) + 1);
    EXPECT_TRUE(owner.errors.empty());
    session.detach();
}

// Records what the session writes, as frames, and the streams asked for trailers.
struct Recorder final : h2::Events {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> trailers_wanted;

    int write(const uint8_t* data, size_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 1;
    }
    void want_trailers(h2::StreamRef ref) override { trailers_wanted.push_back(ref.id); }

    struct Frame {
        uint8_t type, flags;
        uint32_t stream, length;
    };
    // Splits the recorded bytes at their length fields. 0 0 2 0 0 0 0 0 1 'h' 'i' gives a DATA
    // frame of length 2 on stream 1 and moves on by 11. The bytes must start at a frame, as a
    // server's output does; fewer than 9 left over are ignored.
    std::vector<Frame> frames() const
    {
        std::vector<Frame> out;
        for (size_t at = 0; at + 9 <= bytes.size();) {
            uint32_t length = (uint32_t(bytes[at]) << 16) | (uint32_t(bytes[at + 1]) << 8) | bytes[at + 2];
            // The mask drops the reserved top bit, which is not part of the stream id.
            uint32_t stream = ((uint32_t(bytes[at + 5]) & 0x7f) << 24) | (uint32_t(bytes[at + 6]) << 16) | (uint32_t(bytes[at + 7]) << 8) | bytes[at + 8];
            out.push_back({ bytes[at + 3], bytes[at + 4], stream, length });
            at += 9 + length;
        }
        return out;
    }
};

TEST(H2Session, ABodyEndingBeforeTrailersSendsNoEmptyDataFrame)
{
    // With the peer's window open the end goes out at once; with it shut both the bytes and the end
    // wait in the stream's queue for a WINDOW_UPDATE.
    for (bool window_open : { true, false }) {
        SCOPED_TRACE(window_open ? "window open" : "window shut");
        Recorder recorder;
        h2::Session session(recorder, true, h2::Settings(), h2::Limits());
        session.start();
        session.read(h2::client_preface, h2::preface_length);
        std::vector<uint8_t> settings;
        // This setting shuts only the streams' windows; the connection's stays at its default.
        // That is why one WINDOW_UPDATE on stream 1 is enough to let the two bytes out.
        if (!window_open)
            settings = { 0, 4, 0, 0, 0, 0 };  // SETTINGS_INITIAL_WINDOW_SIZE = 0
        feed(session, frame(h2::frame_settings, 0, 0, settings));
        feed(session, frame(h2::frame_headers, h2::flag_end_headers | h2::flag_end_stream, 1, { 0x82, 0x84, 0x86 }));
        h2::Stream* stream = session.find(1);
        ASSERT_NE(stream, nullptr);
        // Must be set before the end is sent: it makes the end of the body ask the owner for
        // trailers through want_trailers.
        stream->wait_for_trailers = true;
        size_t before = recorder.frames().size();
        const uint8_t body[] = { 'h', 'i' };
        session.send_data(*stream, body, sizeof body, false, nullptr);
        // The end comes in a call of its own with no bytes, the case that could leave an empty
        // DATA frame behind the body.
        session.send_data(*stream, nullptr, 0, true, nullptr);
        if (!window_open)
            feed(session, frame(h2::frame_window_update, 0, 1, { 0, 0, 0, 100 }));
        session.flush();

        std::vector<Recorder::Frame> data;
        auto frames = recorder.frames();
        for (size_t i = before; i < frames.size(); ++i) {
            if (frames[i].type == h2::frame_data && frames[i].stream == 1)
                data.push_back(frames[i]);
        }
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].length, 2u);
        // END_STREAM here would close our side, and the trailers could no longer follow.
        EXPECT_EQ(data[0].flags & h2::flag_end_stream, 0);
        EXPECT_EQ(recorder.trailers_wanted, std::vector<uint32_t>({ 1 }));
        session.detach();
    }
}

// Three frames of 16,384 bytes make 49,152: more than half of a 65,535-byte window, so an update
// is due, yet less than the whole, so the peer stays within its limit.
TEST(H2Session, AHeldStreamGetsNoWindowBackUntilReleasedTheConnectionStillDoes)
{
    Recorder recorder;
    h2::Session session(recorder, true, h2::Settings(), h2::Limits());
    session.start();
    session.read(h2::client_preface, h2::preface_length);
    feed(session, frame(h2::frame_settings, 0, 0, {}));
    feed(session, frame(h2::frame_headers, h2::flag_end_headers, 1, { 0x82, 0x84, 0x86 }));
    h2::Stream* stream = session.find(1);
    ASSERT_NE(stream, nullptr);
    // Counts the WINDOW_UPDATE frames for one id from a given frame index on. Id 0 stands for the
    // connection itself.
    auto updates_for = [&](uint32_t id, size_t from) {
        auto frames = recorder.frames();
        int count = 0;
        for (size_t i = from; i < frames.size(); ++i)
            count += frames[i].type == h2::frame_window_update && frames[i].stream == id;
        return count;
    };
    session.hold_window(*stream, true);
    size_t before = recorder.frames().size();
    // Past half of the 65,535-byte windows: the connection's comes back, the held stream's does not.
    for (int i = 0; i < 3; ++i)
        feed(session, frame(h2::frame_data, 0, 1, std::vector<uint8_t>(16384, 'x')));
    // As the script binding does after each read.
    session.send_window_updates();
    session.flush();
    EXPECT_EQ(updates_for(1, before), 0);
    // At least one, since the connection's window may come back in several updates.
    EXPECT_GE(updates_for(0, before), 1);
    size_t held = recorder.frames().size();
    session.hold_window(*stream, false);
    session.flush();
    // Releasing the hold gives back all that was kept in a single update, with no further data
    // from the peer; the used size of 0 below confirms that nothing remains owed.
    EXPECT_EQ(updates_for(1, held), 1);
    EXPECT_EQ(stream->used_window_size, 0);
    session.detach();
}

// Records what a GOAWAY leaves: the last stream id each sent GOAWAY names, the streams that ended
// refused, the RST_STREAM frames written, and the streams opened.
struct GoawayRecorder final : h2::Events {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> refused, reset, started;

    int write(const uint8_t* data, size_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 1;
    }
    void stream_start(uint32_t id) override { started.push_back(id); }
    void stream_error(h2::StreamRef ref, uint32_t code) override
    {
        // Other error codes are left out, so the list holds refusals only, in the order they were
        // reported.
        if (code == h2::refused_stream)
            refused.push_back(ref.id);
    }
    // Returns the GOAWAY ids and also appends the RST_STREAM ids to `reset`. Scanning the same
    // bytes twice would list a reset twice, so callers clear `bytes` between scans.
    std::vector<uint32_t> goaway_last_ids()
    {
        std::vector<uint32_t> out;
        for (size_t at = 0; at + 9 <= bytes.size();) {
            uint32_t length = (uint32_t(bytes[at]) << 16) | (uint32_t(bytes[at + 1]) << 8) | bytes[at + 2];
            const uint8_t* body = bytes.data() + at + 9;
            if (bytes[at + 3] == h2::frame_goaway)
                out.push_back(((uint32_t(body[0]) & 0x7f) << 24) | (uint32_t(body[1]) << 16) | (uint32_t(body[2]) << 8) | body[3]);
            if (bytes[at + 3] == h2::frame_rst_stream)
                reset.push_back(((uint32_t(bytes[at + 5]) & 0x7f) << 24) | (uint32_t(bytes[at + 6]) << 16) | (uint32_t(bytes[at + 7]) << 8) | bytes[at + 8]);
            at += 9 + length;
        }
        return out;
    }
};

TEST(H2Session, AGoawayNamesTheLastStreamTakenAndRefusesTheOnesAfterIt)
{
    // A server with the peer's streams 1, 3 and 5 open sends GOAWAYs naming `sent` (0: the last the
    // peer opened), then the peer's stream 7 arrives.
    struct Case {
        const char* name;
        // The ids passed to send_goaway in turn, the ids the written frames must carry, and the
        // open streams that must end refused. In the last case 1 refuses 3 and 5; the 0 and the 5
        // after it are both held down to 1, and nothing is refused again.
        std::vector<uint32_t> sent;
        std::vector<uint32_t> named;
        std::vector<uint32_t> refused;
    } cases[] = {
        { "0 names the last stream the peer opened", { 0 }, { 5 }, {} },
        { "an id in the middle refuses the later ones", { 3 }, { 3 }, { 5 } },
        { "an id past every stream", { 99 }, { 99 }, {} },
        { "one of our own ids means the last the peer opened", { 4 }, { 5 }, {} },
        { "a later GOAWAY cannot name a higher stream", { 1, 0, 5 }, { 1, 1, 1 }, { 3, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoawayRecorder recorder;
        h2::Session session(recorder, true, h2::Settings(), h2::Limits());
        session.start();
        session.read(h2::client_preface, h2::preface_length);
        feed(session, frame(h2::frame_settings, 0, 0, {}));
        for (uint32_t id : { 1, 3, 5 })
            feed(session, frame(h2::frame_headers, h2::flag_end_headers, id, { 0x82, 0x84, 0x86 }));
        // Called for its effect on `reset`: a reset sent during the setup would stay in the list
        // and fail the check below.
        recorder.goaway_last_ids();
        recorder.bytes.clear();
        for (uint32_t last : c.sent)
            session.send_goaway(h2::no_error, last, {});
        EXPECT_EQ(recorder.goaway_last_ids(), c.named);
        EXPECT_EQ(recorder.refused, c.refused);
        for (uint32_t id : c.refused)
            EXPECT_EQ(session.find(id)->state, h2::state_closed);
        // The refusals went out in the GOAWAY, not as resets of their own.
        EXPECT_TRUE(recorder.reset.empty());
        // A stream opened past the named one is refused with a reset and never reaches the owner.
        recorder.bytes.clear();
        feed(session, frame(h2::frame_headers, h2::flag_end_headers | h2::flag_end_stream, 101, { 0x82, 0x84, 0x86 }));
        session.flush();
        recorder.goaway_last_ids();
        // The last id named is the one in force, as a later GOAWAY cannot raise it. The highest in
        // the table is 99, so 101 lies past it in each case; a case naming 101 or more would
        // expect the stream to open.
        bool past = c.named.back() < 101;
        // When 101 is refused, the last stream started is still 5 from the setup.
        EXPECT_EQ(recorder.started.back() == 101, !past);
        EXPECT_EQ(recorder.reset, past ? std::vector<uint32_t>({ 101 }) : std::vector<uint32_t>());
        session.detach();
    }
}

TEST(H2Session, AReceivedGoawayRefusesOurStreamsAfterTheLastOneThePeerTook)
{
    GoawayRecorder recorder;
    // As the client, this session opens the odd ids itself and reads no preface; the server's side
    // begins with SETTINGS.
    h2::Session session(recorder, false, h2::Settings(), h2::Limits());
    session.start();
    for (uint32_t id : { 1, 3, 5 })
        session.open_stream(id);
    feed(session, frame(h2::frame_settings, 0, 0, {}));
    // The payload is the last stream id, 1, then the error code, 0. Streams 3 and 5 lie above 1,
    // so they end refused; stream 1 may still be answered and stays open.
    feed(session, frame(h2::frame_goaway, 0, 0, { 0, 0, 0, 1, 0, 0, 0, 0 }));
    EXPECT_EQ(recorder.refused, std::vector<uint32_t>({ 3, 5 }));
    EXPECT_NE(session.find(1)->state, h2::state_closed);
    EXPECT_EQ(session.find(5)->state, h2::state_closed);
    session.detach();
}

}  // namespace
