/*
 * Runs HTTP/3 requests over one QUIC connection, passing nghttp3's events on to a ClientHandler. A
 * request first enters the waiting queue; start_waiting moves it to a stream once the handshake is
 * done, the connection is not going away and QUIC grants a stream. From then on nghttp3 carries
 * the Stream record's address as its stream user data, so the record has to live in `streams`
 * until stream_close removes it. Handler calls may re-enter the client, so queues and flags are
 * brought up to date before many of them.
 */
#include "proto/http3/http3_client.h"

#include <algorithm>
#include <utility>

#include <nghttp3/nghttp3.h>

namespace kiv::http3 {

namespace {

std::string_view text_of(nghttp3_rcbuf* buffer)
{
    nghttp3_vec bytes = nghttp3_rcbuf_get_buf(buffer);
    return { reinterpret_cast<const char*>(bytes.base), bytes.len };
}

}  // namespace

struct ClientCallbacks {
    // The constructor registers the user pointer as an Http3Session*, so the void* has to go back
    // to that type before the downcast.
    static Http3Client& of(void* user) { return static_cast<Http3Client&>(*static_cast<Http3Session*>(user)); }
    static Http3Client::Stream* stream(void* stream_user) { return static_cast<Http3Client::Stream*>(stream_user); }

    static int stream_close(nghttp3_conn*, int64_t stream_id, uint64_t error_code, void* user, void*)
    {
        Http3Client& client = of(user);
        auto found = client.streams.find(stream_id);
        if (found == client.streams.end())
            return 0;
        // The record leaves the map before the handler hears of it, so a lookup by owner from
        // inside that call no longer finds the closed stream. An owner that cancelled is null
        // here, and one that had its on_response_end is not told again.
        std::unique_ptr<Http3Client::Stream> closed = std::move(found->second);
        client.streams.erase(found);
        if (closed->owner && !closed->ended)
            client.handler.on_response_failed(closed->owner, error_code == NGHTTP3_H3_NO_ERROR ? "ConnectionClosed" : "StreamReset");
        // A closed stream may make room under the peer's stream limit, so the queue is tried
        // again.
        client.start_waiting();
        return 0;
    }

    static int recv_data(nghttp3_conn*, int64_t stream_id, const uint8_t* data, size_t length, void* user, void* stream_user)
    {
        Http3Client& client = of(user);
        Http3Client::Stream* s = stream(stream_user);
        // Bytes of a paused stream are only counted; set_paused gives them back to the window on
        // resuming. For others the credit returns at once, even when no owner is left to read the
        // data, so that dropped bytes do not use up the window.
        if (s && s->paused)
            s->unconsumed += length;
        else
            client.quic.consume(stream_id, length);
        if (s && s->owner && s->status)
            client.handler.on_response_data(s->owner, data, length);
        return 0;
    }

    static int begin_trailers(nghttp3_conn*, int64_t, void*, void* stream_user)
    {
        if (Http3Client::Stream* s = stream(stream_user))
            s->in_trailers = true;
        return 0;
    }

    static int recv_header(nghttp3_conn*, int64_t, int32_t, nghttp3_rcbuf* name, nghttp3_rcbuf* value, uint8_t, void*, void* stream_user)
    {
        Http3Client::Stream* s = stream(stream_user);
        // Trailers are read and dropped: the client's listener has no place for them.
        if (!s || s->in_trailers)
            return 0;
        std::string_view field_name = text_of(name), field_value = text_of(value);
        // Builds the number digit by digit, with 1000 as a sticky mark for bad input: "204" gives
        // 2, 20, 204, while "2x4" goes to 1000 at the x, stays there and is stored as 0.
        if (field_name == ":status") {
            int status = 0;
            for (char c : field_value)
                status = c >= '0' && c <= '9' && status < 1000 ? status * 10 + (c - '0') : 1000;
            s->status = status < 1000 ? status : 0;
            return 0;
        }
        // Other pseudo-headers are left out of the list the handler gets.
        if (!field_name.starts_with(':'))
            s->headers.emplace_back(field_name, field_value);
        return 0;
    }

    static int end_headers(nghttp3_conn*, int64_t, int, void* user, void* stream_user)
    {
        Http3Client::Stream* s = stream(stream_user);
        if (!s || s->in_trailers)
            return 0;
        // Status 0 doubles as "no final head yet": recv_data and end_stream both test it. Clearing
        // the fields keeps those of a 103 from mixing with the ones of the 200 after it.
        if (s->status < 200) {
            // An interim head (100, 103): the final one follows.
            s->status = 0;
            s->headers.clear();
            return 0;
        }
        if (s->owner)
            of(user).handler.on_response_head(s->owner, s->status, s->headers);
        return 0;
    }

    static int end_stream(nghttp3_conn*, int64_t, void* user, void* stream_user)
    {
        Http3Client::Stream* s = stream(stream_user);
        // An end without a final head leaves `ended` false, so stream_close later reports the
        // request as failed.
        if (!s || !s->status)
            return 0;
        s->ended = true;
        if (s->owner)
            of(user).handler.on_response_end(s->owner);
        return 0;
    }

    // The body's bytes not handed over yet; a streamed body with none for now defers the stream
    // until write_body or end_body resumes it.
    static nghttp3_ssize read_body(nghttp3_conn*, int64_t, nghttp3_vec* vectors, size_t capacity, uint32_t* flags, void*, void* stream_user)
    {
        Http3Client::Stream* s = stream(stream_user);
        if (!s)
            return NGHTTP3_ERR_CALLBACK_FAILURE;
        Http3Client::Body& body = s->body;
        size_t count = 0;
        // nghttp3 gets pointers into the chunks, not copies, so a chunk must stay unchanged until
        // it is acknowledged. Appending to the deque or popping its front does not move the other
        // strings.
        while (count < capacity && body.unsent < body.chunks.size()) {
            // A chunk not handed over has nothing acknowledged yet: it goes whole.
            std::string& chunk = body.chunks[body.unsent++];
            vectors[count].base = reinterpret_cast<uint8_t*>(chunk.data());
            vectors[count].len = chunk.size();
            count++;
        }
        if (count)
            return nghttp3_ssize(count);
        // Reached only when no chunk is left to hand over. An open body waits for send_more; a
        // closed one ends the stream with EOF and no bytes.
        if (body.open) {
            s->deferred = true;
            return NGHTTP3_ERR_WOULDBLOCK;
        }
        *flags |= NGHTTP3_DATA_FLAG_EOF;
        return 0;
    }

    static int acked(nghttp3_conn*, int64_t, uint64_t length, void* user, void* stream_user)
    {
        Http3Client::Stream* s = stream(stream_user);
        if (!s)
            return 0;
        Http3Client::Body& body = s->body;
        body.acknowledge(length);
        if (body.drain_wanted && body.held <= body.drain_mark) {
            // Cleared before the call, because the handler may write more at once and ask for a
            // new notice.
            body.drain_wanted = false;
            if (s->owner)
                of(user).handler.on_request_writable(s->owner);
        }
        return 0;
    }

    // The server's GOAWAY: it takes no new request on this connection, so none is put on it;
    // those open finish (or fail when the connection ends).
    static int shutdown(nghttp3_conn*, int64_t, void* user)
    {
        of(user).going_away = true;
        return 0;
    }
};

Http3Client::Http3Client(quic::Connection& connection, ClientHandler& user_handler) : Http3Session(connection), handler(user_handler)
{
    nghttp3_callbacks callbacks {};
    callbacks.acked_stream_data = ClientCallbacks::acked;
    callbacks.stream_close = ClientCallbacks::stream_close;
    callbacks.recv_data = ClientCallbacks::recv_data;
    callbacks.deferred_consume = deferred_consume;
    callbacks.recv_header = ClientCallbacks::recv_header;
    callbacks.end_headers = ClientCallbacks::end_headers;
    callbacks.begin_trailers = ClientCallbacks::begin_trailers;
    // Trailers share the header callbacks, which return early once begin_trailers has set
    // in_trailers.
    callbacks.recv_trailer = ClientCallbacks::recv_header;
    callbacks.end_trailers = ClientCallbacks::end_headers;
    callbacks.stop_sending = stop_sending;
    callbacks.end_stream = ClientCallbacks::end_stream;
    callbacks.reset_stream = reset_stream;
    callbacks.shutdown = ClientCallbacks::shutdown;
    nghttp3_settings settings;
    default_settings(settings);
    if (nghttp3_conn_client_new(&h3, &callbacks, &settings, nullptr, static_cast<Http3Session*>(this)) != 0)
        h3 = nullptr;
}

Http3Client* Http3Client::connect(quic::Context& context, const sockaddr* address, socklen_t length, const char* server_name,
                                  ClientHandler& handler, std::string& error)
{
    // The connection calls this to make its application and owns the result, which is why connect
    // returns a plain pointer. The downcast below relies on this factory making nothing but an
    // Http3Client.
    auto factory = [](quic::Connection& connection, void* user) -> std::unique_ptr<quic::Application> {
        auto client = std::make_unique<Http3Client>(connection, *static_cast<ClientHandler*>(user));
        if (!client->ready())
            return nullptr;
        return client;
    };
    quic::Connection* connection = context.connect(address, length, server_name, factory, &handler, error);
    return connection ? static_cast<Http3Client*>(connection->application()) : nullptr;
}

void Http3Client::Body::append(std::string bytes)
{
    // An empty chunk is never stored, so submit can take an empty list with `open` false to mean
    // no body.
    if (bytes.empty())
        return;
    held += bytes.size();
    chunks.push_back(std::move(bytes));
}

// Takes newly acknowledged bytes off the front. With chunks of 10 and 5 both handed over,
// acknowledging 4 sets acked_offset to 4 and held to 11; 8 more finish the first chunk (6 left)
// and put the offset 2 into the second, with held at 3. `unsent` is an index, so it drops by one
// with each popped chunk.
void Http3Client::Body::acknowledge(uint64_t length)
{
    held -= std::min(held, length);
    while (length && !chunks.empty()) {
        size_t left = chunks.front().size() - acked_offset;
        if (length < left) {
            acked_offset += size_t(length);
            return;
        }
        length -= left;
        chunks.pop_front();
        acked_offset = 0;
        if (unsent)
            unsent--;
    }
}

void Http3Client::request(void* owner, FieldList fields, std::string body, bool streamed)
{
    Waiting next { owner, std::move(fields), {} };
    next.body.append(std::move(body));
    next.body.open = streamed;
    waiting.push_back(std::move(next));
    start_waiting();
}

Http3Client::Waiting* Http3Client::waiting_of(void* owner)
{
    for (Waiting& request : waiting) {
        if (request.owner == owner)
            return &request;
    }
    return nullptr;
}

Http3Client::Body* Http3Client::streamed_body(void* owner, Stream*& s)
{
    s = stream_of(owner);
    if (s)
        return &s->body;
    Waiting* queued = waiting_of(owner);
    return queued ? &queued->body : nullptr;
}

void Http3Client::send_more(Stream* s)
{
    // A request still in the queue has no stream; its body simply grows there and moves along in
    // submit.
    if (!s)
        return;
    if (s->deferred) {
        s->deferred = false;
        nghttp3_conn_resume_stream(h3, s->id);
    }
    quic.flush();
}

// The mark is armed only when held goes above it: with a mark of 100, holding 100 asks for no
// notice, holding 101 does. The flag travels with the Body, so it also works for a request still
// waiting.
int64_t Http3Client::write_body(void* owner, const uint8_t* data, size_t length, uint64_t mark)
{
    Stream* s;
    Body* body = streamed_body(owner, s);
    if (!body || !body->open)
        return -1;
    body->append(std::string(reinterpret_cast<const char*>(data), length));
    if (body->held > mark) {
        body->drain_mark = mark;
        body->drain_wanted = true;
    }
    send_more(s);
    return int64_t(body->held);
}

void Http3Client::end_body(void* owner)
{
    Stream* s;
    Body* body = streamed_body(owner, s);
    if (!body || !body->open)
        return;
    body->open = false;
    send_more(s);
}

void Http3Client::cancel(void* owner)
{
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->owner == owner) {
            waiting.erase(it);
            return;
        }
    }
    if (Stream* s = stream_of(owner)) {
        // Only the owner is cleared. nghttp3 still has the record's address, so it stays until
        // stream_close, and the callbacks keep quiet for a null owner.
        s->owner = nullptr;
        // A response may end before its streamed body did: the rest is not sent, and the stream,
        // which would wait for it, goes (with no error, since the exchange is complete).
        if (!s->ended || s->body.open) {
            quic.reset_stream(s->id, s->ended ? NGHTTP3_H3_NO_ERROR : NGHTTP3_H3_REQUEST_CANCELLED);
            quic.flush();
        }
    }
}

Http3Client::Stream* Http3Client::stream_of(void* owner)
{
    for (auto& [id, s] : streams) {
        if (s->owner == owner)
            return s.get();
    }
    return nullptr;
}

void Http3Client::set_paused(void* owner, bool paused)
{
    Stream* s = stream_of(owner);
    if (!s)
        return;
    s->paused = paused;
    // The count is zeroed as it is given back, so no byte is credited twice.
    if (!paused && s->unconsumed) {
        quic.consume(s->id, std::exchange(s->unconsumed, 0));
        quic.flush();
    }
}

void Http3Client::close()
{
    going_away = true;
    quic.close(NGHTTP3_H3_NO_ERROR);
}

bool Http3Client::on_handshake_completed(quic::Connection& connection)
{
    if (!Http3Session::on_handshake_completed(connection))
        return false;
    handshake_done = true;
    std::string failure;
    if (!handler.on_connected(*this, failure)) {
        // A refusal fails the open and queued requests with the handler's own text, or
        // "ConnectionRefused" if it left that empty.
        fail_all(failure.empty() ? "ConnectionRefused" : failure.c_str());
        going_away = true;
        quic.close(NGHTTP3_H3_NO_ERROR);
        return true;
    }
    start_waiting();
    return true;
}

void Http3Client::on_local_streams_extended(quic::Connection&) { start_waiting(); }

void Http3Client::start_waiting()
{
    while (handshake_done && !going_away && !waiting.empty()) {
        // Off the queue before it is submitted: a failure tells its owner, who may make a new
        // request then, which runs this again.
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        // False means no stream could be opened. submit has moved nothing out of `next` by then,
        // so it returns whole to the front and the order is kept.
        if (!submit(next)) {
            waiting.push_front(std::move(next));
            return;
        }
    }
}

// Returns false only when the request should wait. A request nghttp3 rejects counts as dealt with:
// its owner is told and true lets the queue go on.
bool Http3Client::submit(Waiting& next)
{
    int64_t id;
    if (!quic.open_bidi_stream(id))
        return false;
    auto s = std::make_unique<Stream>();
    s->owner = next.owner;
    s->id = id;
    s->body = std::move(next.body);
    std::vector<nghttp3_nv> fields(next.fields.size());
    for (size_t i = 0; i < next.fields.size(); ++i) {
        auto& [name, value] = next.fields[i];
        fields[i] = { reinterpret_cast<uint8_t*>(name.data()), reinterpret_cast<uint8_t*>(value.data()), name.size(), value.size(),
                      NGHTTP3_NV_FLAG_NONE };
    }
    nghttp3_data_reader reader { ClientCallbacks::read_body };
    Stream* record = s.get();
    streams[id] = std::move(s);
    // Without a reader the stream ends right after the headers. A streamed body needs one even
    // with no bytes yet.
    bool no_body = record->body.chunks.empty() && !record->body.open;
    if (int result = nghttp3_conn_submit_request(h3, id, fields.data(), fields.size(), no_body ? nullptr : &reader, record); result != 0) {
        // The owner is saved first, since erasing the stream frees the record.
        void* owner = record->owner;
        streams.erase(id);
        quic.reset_stream(id, NGHTTP3_H3_REQUEST_CANCELLED);
        handler.on_response_failed(owner, result == NGHTTP3_ERR_CONN_CLOSING ? "ConnectionClosed" : "RequestHeadersTooLarge");
        return true;
    }
    quic.flush();
    return true;
}

void Http3Client::fail_all(const char* name)
{
    // Both containers are emptied before any handler call, so a request made or cancelled from
    // inside one cannot upset these loops.
    auto open = std::move(streams);
    streams.clear();
    auto queued = std::move(waiting);
    waiting.clear();
    for (auto& [id, s] : open) {
        if (s->owner && !s->ended)
            handler.on_response_failed(s->owner, name);
    }
    for (auto& request : queued)
        handler.on_response_failed(request.owner, name);
}

void Http3Client::on_connection_closed(quic::Connection&)
{
    // Set before the failures go out, so a request made in answer to one is not submitted on the
    // dead connection.
    going_away = true;
    // Nothing answered the handshake (QUIC has no refusal of its own; it times out).
    fail_all(handshake_done ? "ConnectionClosed" : "ConnectionRefused");
    handler.on_closed(*this);
}

}  // namespace kiv::http3
