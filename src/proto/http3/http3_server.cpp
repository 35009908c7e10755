/*
 * Serves HTTP/3 requests by standing between a QUIC connection and nghttp3. Incoming stream bytes
 * go through on_stream_data into nghttp3, whose callbacks fill an Exchange and call the Handler.
 * Responses travel the other way: respond submits the head, write and end queue the body, and
 * read_data lends the queued chunks to nghttp3 when the connection asks for output through
 * next_stream_data. Chunks stay in memory until acknowledge drops them, so the pointers lent out
 * must hold until then. Exchanges are owned by their Http3Connection, which recycles them for
 * later streams, so a handler must not keep one past its close.
 */
#include "proto/http3/http3_server.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <nghttp3/nghttp3.h>

namespace kiv::http3 {

// next_stream_data casts an ngtcp2_vec array to nghttp3_vec without copying, which only works
// while both structs have the same size and field offsets.
static_assert(sizeof(nghttp3_vec) == sizeof(ngtcp2_vec) && offsetof(nghttp3_vec, len) == offsetof(ngtcp2_vec, len),
              "the two libraries' byte vectors are handed to each other as they are");

namespace {

// The view borrows the buffer's memory and takes no reference of its own, so recv_header copies
// the text into the exchange before it returns.
std::string_view text_of(nghttp3_rcbuf* buffer)
{
    nghttp3_vec bytes = nghttp3_rcbuf_get_buf(buffer);
    return { reinterpret_cast<const char*>(bytes.base), bytes.len };
}

// In QUIC the low two bits of a stream id tell who opened it and whether it is bidirectional. Ids
// 0, 4 and 8 are the client's bidirectional streams, which carry requests; the control and QPACK
// streams end in other bits.
bool is_client_bidi_stream(int64_t stream_id) { return (stream_id & 0x3) == 0; }

// A stream nghttp3 no longer knows (closed on its side already) is no failure of the connection.
bool done_or_gone(int result) { return result == 0 || result == NGHTTP3_ERR_STREAM_NOT_FOUND; }

// Fields a connection-oriented peer would send that HTTP/3 forbids; a response carrying them
// would be refused by the client, so they are left out.
bool is_connection_field(std::string_view name)
{
    static constexpr std::string_view forbidden[] = { "connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade" };
    return std::find(std::begin(forbidden), std::end(forbidden), name) != std::end(forbidden);
}

// Refuses empty names, control characters, spaces, colons and DEL. A leading colon is refused too,
// so a handler cannot slip in a pseudo-header such as ":status" of its own.
bool valid_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (c <= ' ' || c == ':' || c == 0x7f)
            return false;
    }
    return true;
}

// The explicit length of 3 matters: built from the literal alone, the view would stop at the NUL
// and let values containing one through.
bool valid_value(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Lower-cased names and their values in one buffer, then the field list pointing into it: the
// buffer is sized first, so the pointers never move. Up to 32 fields and 1 KB it lives on the
// stack, so a usual response head allocates nothing.
struct FieldBlock {
    // Room for 32 headers plus the ":status" field that build puts first.
    static constexpr size_t inline_fields = 33;
    static constexpr size_t inline_bytes = 1024;
    char bytes_inline[inline_bytes];
    nghttp3_nv fields_inline[inline_fields];
    std::unique_ptr<char[]> bytes_heap;
    std::unique_ptr<nghttp3_nv[]> fields_heap;
    char* bytes = bytes_inline;
    nghttp3_nv* fields = fields_inline;
    size_t count = 0;
    char status_text[4] {};

    FieldBlock() = default;
    // bytes and fields may point into the object itself, so a copy would point into the block it
    // was copied from.
    FieldBlock(const FieldBlock&) = delete;
    FieldBlock& operator=(const FieldBlock&) = delete;

    // Returns false on the first invalid name or value, leaving the block half filled, so the
    // caller must not submit it then. A negative status leaves out ":status", which is how
    // read_data builds trailers.
    bool build(int status, const Header* headers, size_t header_count)
    {
        // Counts dropped connection fields as well, so the total is an upper bound on the bytes
        // written below. Exactly 1024 bytes still fit inline; 1025 go to the heap.
        size_t total = 0;
        for (size_t i = 0; i < header_count; ++i)
            total += headers[i].name.size() + headers[i].value.size();
        if (total > inline_bytes) {
            bytes_heap = std::make_unique<char[]>(total);
            bytes = bytes_heap.get();
        }
        if (header_count + 1 > inline_fields) {
            fields_heap = std::make_unique<nghttp3_nv[]>(header_count + 1);
            fields = fields_heap.get();
        }
        count = 0;
        if (status >= 0) {
            // For 404: 404 / 100 is 4, 404 / 10 % 10 is 0 and 404 % 10 is 4. Only three-digit
            // numbers come out right, which respond ensures by its 100..999 check.
            status_text[0] = char('0' + status / 100);
            status_text[1] = char('0' + status / 10 % 10);
            status_text[2] = char('0' + status % 10);
            add(":status", std::string_view(status_text, 3));
        }
        size_t at = 0;
        for (size_t i = 0; i < header_count; ++i) {
            std::string_view name = headers[i].name, value = headers[i].value;
            if (!valid_name(name) || !valid_value(value))
                return false;
            char* name_copy = bytes + at;
            for (size_t k = 0; k < name.size(); ++k)
                name_copy[k] = char(name[k] >= 'A' && name[k] <= 'Z' ? name[k] + 32 : name[k]);
            // Compared only after lowering, since the forbidden list is lower-case and matched
            // exactly: "Connection" is caught as "connection". A dropped field leaves its name
            // unused in the buffer, while count does not move.
            std::string_view lowered(name_copy, name.size());
            at += name.size();
            if (is_connection_field(lowered))
                continue;
            char* value_copy = bytes + at;
            std::memcpy(value_copy, value.data(), value.size());
            at += value.size();
            add(lowered, std::string_view(value_copy, value.size()));
        }
        return true;
    }

    void add(std::string_view name, std::string_view value)
    {
        nghttp3_nv& field = fields[count++];
        field.name = reinterpret_cast<uint8_t*>(const_cast<char*>(name.data()));
        field.namelen = name.size();
        field.value = reinterpret_cast<uint8_t*>(const_cast<char*>(value.data()));
        field.valuelen = value.size();
        // Without the no-copy flags nghttp3 copies name and value on submission, so a FieldBlock
        // on the caller's stack may go away right after the submit call.
        field.flags = NGHTTP3_NV_FLAG_NONE;
    }
};

}  // namespace

// ---- nghttp3's callbacks ------------------------------------------------------------------------

struct Http3Callbacks {
    // The user pointer was registered as an Http3Session*, so it must be cast back to that type
    // before going down to Http3Connection. Casting the void* straight to the derived class would
    // rely on both sharing an address.
    static Http3Connection& of(void* user) { return static_cast<Http3Connection&>(*static_cast<Http3Session*>(user)); }
    static Exchange* exchange(void* stream_user) { return static_cast<Exchange*>(stream_user); }

    // The length counts body bytes that came from read_data, not HTTP/3 framing, so it can be
    // taken straight off the exchange's chunk queue.
    static int acked(nghttp3_conn*, int64_t, uint64_t length, void* user, void* stream_user)
    {
        if (Exchange* e = exchange(stream_user))
            of(user).acknowledge(*e, length);
        return 0;
    }

    static int stream_close(nghttp3_conn*, int64_t stream_id, uint64_t, void* user, void* stream_user)
    {
        // The stream's place was given back in on_stream_closed, which comes first.
        Http3Connection& connection = of(user);
        // Null once Http3Connection::on_stream_closed has detached the exchange, which keeps the
        // handler from hearing of the same abort twice.
        Exchange* e = exchange(stream_user);
        if (!e)
            return 0;
        if (!e->ended)
            connection.handler.on_aborted(*e);
        connection.close_exchange(e);
        return 0;
    }

    static int recv_data(nghttp3_conn*, int64_t stream_id, const uint8_t* data, size_t length, void* user, void* stream_user)
    {
        Http3Connection& connection = of(user);
        // The body is handed on at once, so its bytes free their window at once, unless the
        // handler paused the exchange.
        Exchange* e = exchange(stream_user);
        // Held-back bytes add up in unconsumed until pause_reading(false) returns them in one go.
        // Without an exchange they are given back at once, as nobody could resume the stream
        // later.
        if (e && e->reading_paused)
            e->unconsumed += length;
        else
            connection.quic.consume(stream_id, length);
        if (e)
            connection.handler.on_request_body(*e, data, length);
        return 0;
    }

    static int begin_headers(nghttp3_conn* h3, int64_t stream_id, void* user, void*)
    {
        // Attaching the exchange as stream user data is what gives the later callbacks for this
        // stream their stream_user argument.
        Exchange* e = of(user).open_exchange();
        e->id = stream_id;
        nghttp3_conn_set_stream_user_data(h3, stream_id, e);
        return 0;
    }

    // Registered for both headers and trailers; in_trailers, set by begin_trailers, decides which
    // list the field joins.
    static int recv_header(nghttp3_conn*, int64_t, int32_t, nghttp3_rcbuf* name, nghttp3_rcbuf* value, uint8_t, void*,
                           void* stream_user)
    {
        Exchange* e = exchange(stream_user);
        if (!e)
            return 0;
        std::string_view field_name = text_of(name), field_value = text_of(value);
        if (e->in_trailers) {
            e->add_field(&e->trailers, nullptr, field_name, field_value);
            return 0;
        }
        // The four known pseudo-headers get a slot of their own and stay out of the regular list.
        // Another name starting with a colon, such as ":protocol", is dropped.
        Exchange::Field* pseudo = nullptr;
        if (field_name == ":method")
            pseudo = &e->method_at;
        else if (field_name == ":path")
            pseudo = &e->path_at;
        else if (field_name == ":authority")
            pseudo = &e->authority_at;
        else if (field_name == ":scheme")
            pseudo = &e->scheme_at;
        else if (field_name.starts_with(':'))
            return 0;
        e->add_field(pseudo ? nullptr : &e->headers, pseudo, field_name, field_value);
        return 0;
    }

    static int end_headers(nghttp3_conn*, int64_t, int, void* user, void* stream_user)
    {
        if (Exchange* e = exchange(stream_user))
            of(user).handler.on_request(*e);
        return 0;
    }

    static int begin_trailers(nghttp3_conn*, int64_t, void*, void* stream_user)
    {
        if (Exchange* e = exchange(stream_user))
            e->in_trailers = true;
        return 0;
    }

    static int end_trailers(nghttp3_conn*, int64_t, int, void*, void*) { return 0; }

    static int end_stream(nghttp3_conn*, int64_t, void* user, void* stream_user)
    {
        // The request's end and the response's FIN can come in either order, so credit_early is
        // tried both here and in on_stream_fin_sent; whichever comes second gives the place back.
        if (Exchange* e = exchange(stream_user)) {
            e->request_done = true;
            of(user).handler.on_request_end(*e);
            if (e->connection)
                of(user).credit_early(*e);
        }
        return 0;
    }

    // Lends chunks to nghttp3 without copying. unsent_chunk moves on as soon as a chunk is lent,
    // not when it is sent, because nghttp3 keeps the pointers and handles partial sends itself.
    // With three chunks, unsent_chunk at 1 and room for eight vectors, it fills two and leaves
    // unsent_chunk at 3.
    static nghttp3_ssize read_data(nghttp3_conn* h3, int64_t stream_id, nghttp3_vec* vectors, size_t capacity, uint32_t* flags,
                                   void* user, void* stream_user)
    {
        Exchange* e = exchange(stream_user);
        if (!e)
            return NGHTTP3_ERR_CALLBACK_FAILURE;
        size_t count = 0;
        while (count < capacity && e->unsent_chunk < e->chunks.size()) {
            const std::string& chunk = e->chunks[e->unsent_chunk];
            vectors[count].base = reinterpret_cast<uint8_t*>(const_cast<char*>(chunk.data())) + e->unsent_offset;
            vectors[count].len = chunk.size() - e->unsent_offset;
            count++;
            e->unsent_chunk++;
            e->unsent_offset = 0;
        }
        if (!e->ended) {
            if (count)
                return nghttp3_ssize(count);
            // nghttp3 will not ask for this stream again until it is resumed. The flag tells
            // resume, called by write and end, that it has to do so.
            e->deferred = true;
            return NGHTTP3_ERR_WOULDBLOCK;
        }
        // An ended body says so with its last bytes, so the response leaves as one STREAM frame
        // with FIN rather than its bytes and then an empty frame carrying FIN.
        if (e->unsent_chunk < e->chunks.size())
            return nghttp3_ssize(count);
        *flags |= NGHTTP3_DATA_FLAG_EOF;
        // EOF ends the body, but the stream must stay open for the trailers, so NO_END_STREAM
        // holds back the FIN until they have gone out.
        if (!e->trailer_block.empty()) {
            *flags |= NGHTTP3_DATA_FLAG_NO_END_STREAM;
            FieldBlock block;
            block.build(-1, e->trailer_block.data(), e->trailer_block.size());
            if (nghttp3_conn_submit_trailers(h3, stream_id, block.fields, block.count) != 0)
                return NGHTTP3_ERR_CALLBACK_FAILURE;
        }
        return nghttp3_ssize(count);
    }
};

// ---- Exchange -----------------------------------------------------------------------------------

void Exchange::recycle()
{
    connection = nullptr;
    next_open = previous_open = nullptr;
    id = -1;
    fields.clear();
    method_at = path_at = authority_at = scheme_at = Field {};
    headers.clear();
    trailers.clear();
    in_trailers = false;
    chunks.clear();
    unsent_chunk = unsent_offset = acked_offset = 0;
    queued_bytes = 0;
    head_bytes.clear();
    head_fields.clear();
    pending_status = 0;
    length_declared = request_done = reading_paused = false;
    unconsumed = 0;
    trailer_text.clear();
    trailer_block.clear();
    head_sent = ended = waiting_writable = deferred = stream_gone = response_sent = credited = false;
    user = nullptr;
}

// Stores offsets rather than views, since a later append may move the string. Starting empty,
// ":method" with "GET" gives name_at 0, name_length 7, value_at 7 and value_length 3. Exactly one
// of list and pseudo is used, so list may be null only when pseudo is not.
void Exchange::add_field(std::vector<Field>* list, Field* pseudo, std::string_view name, std::string_view value)
{
    Field f;
    f.name_at = uint32_t(fields.size());
    f.name_length = uint32_t(name.size());
    fields.append(name);
    f.value_at = uint32_t(fields.size());
    f.value_length = uint32_t(value.size());
    fields.append(value);
    if (pseudo)
        *pseudo = f;
    else
        list->push_back(f);
}

Header Exchange::header_of(const Field& f) const
{
    return { std::string_view(fields.data() + f.name_at, f.name_length), std::string_view(fields.data() + f.value_at, f.value_length) };
}

Header Exchange::header(size_t index) const { return index < headers.size() ? header_of(headers[index]) : Header {}; }

Header Exchange::trailer(size_t index) const { return index < trailers.size() ? header_of(trailers[index]) : Header {}; }

// The comparison is exact, so "Content-Type" finds nothing where "content-type" would. A missing
// header and one with an empty value both give an empty view.
std::string_view Exchange::header(std::string_view name) const
{
    for (const Field& f : headers) {
        if (std::string_view(fields.data() + f.name_at, f.name_length) == name)
            return { fields.data() + f.value_at, f.value_length };
    }
    return { };
}

// Needs the exchange to be attached to its connection, which it still is while on_aborted runs.
const sockaddr_storage& Exchange::peer_address() const { return connection->quic.peer_address(); }

bool Exchange::respond(int status, const Header* list, size_t count, bool end)
{
    if (head_sent || !connection || stream_gone || status < 100 || status > 999)
        return false;
    FieldBlock block;
    if (!block.build(status, list, count))
        return false;
    // With no reader nghttp3 ends the stream right after the head. Otherwise it pulls the body
    // through read_data, which may find the queue empty at first and defer the stream.
    nghttp3_data_reader reader { Http3Callbacks::read_data };
    if (nghttp3_conn_submit_response(connection->h3, id, block.fields, block.count, end ? nullptr : &reader) != 0)
        return false;
    // Set only once nghttp3 took the head, so a refused one leaves the exchange free to try
    // another.
    head_sent = true;
    ended = end;
    connection->quic.flush();
    return true;
}

bool Exchange::send_continue()
{
    if (head_sent || !connection || stream_gone)
        return false;
    // head_sent stays false, since an interim head does not replace the final one.
    FieldBlock block;
    block.build(100, nullptr, 0);
    if (nghttp3_conn_submit_info(connection->h3, id, block.fields, block.count) != 0)
        return false;
    connection->quic.flush();
    return true;
}

void Exchange::pause_reading(bool pause)
{
    reading_paused = pause;
    if (pause || !unconsumed || !connection || stream_gone)
        return;
    // The count is zeroed as it is handed over, so the same bytes cannot be returned to the window
    // twice.
    connection->quic.consume(id, std::exchange(unconsumed, 0));
    connection->quic.flush();
}

void Exchange::add_header(std::string_view name, std::string_view value)
{
    if (head_sent)
        return;
    static constexpr std::string_view length_name = "content-length";
    // Setting bit 0x20 lowers ASCII letters and leaves the hyphen as it is, so "Content-Length"
    // matches without a copy.
    if (name.size() == length_name.size()) {
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = (name[i] | 0x20) == length_name[i];
        length_declared = length_declared || same;
    }
    Field f;
    f.name_at = uint32_t(head_bytes.size());
    f.name_length = uint32_t(name.size());
    head_bytes.append(name);
    f.value_at = uint32_t(head_bytes.size());
    f.value_length = uint32_t(value.size());
    head_bytes.append(value);
    head_fields.push_back(f);
}

bool Exchange::send_head(bool end)
{
    // Views into head_bytes, which no longer grows; a usual head fits the stack.
    constexpr size_t inline_count = 32;
    Header inline_list[inline_count];
    std::unique_ptr<Header[]> heap_list;
    Header* list = inline_list;
    if (head_fields.size() > inline_count) {
        heap_list = std::make_unique<Header[]>(head_fields.size());
        list = heap_list.get();
    }
    for (size_t i = 0; i < head_fields.size(); ++i) {
        const Field& f = head_fields[i];
        list[i] = { std::string_view(head_bytes.data() + f.name_at, f.name_length), std::string_view(head_bytes.data() + f.value_at, f.value_length) };
    }
    bool sent = respond(pending_status ? pending_status : 200, list, head_fields.size(), end);
    head_fields.clear();
    head_bytes.clear();
    return sent;
}

bool Exchange::write(const uint8_t* data, size_t length)
{
    if (ended || !connection || stream_gone)
        return false;
    // The first write sends the collected head, with status 200 if none was set, so a handler may
    // start with the body.
    if (!head_sent && !send_head())
        return false;
    if (length) {
        // Growing a deque at its back does not move the existing elements. The pointers read_data
        // lent out therefore stay good, even for short strings that keep their text inside the
        // string object; a vector would break this.
        chunks.emplace_back(reinterpret_cast<const char*>(data), length);
        queued_bytes += length;
        connection->resume(*this);
    }
    // False here does not mean the data was lost. With 1,000,000 bytes queued, writing 60,000 more
    // passes the mark of 1,048,576: they are kept, and on_writable follows once acknowledgements
    // bring the total below it.
    if (queued_bytes >= queue_mark) {
        waiting_writable = true;
        return false;
    }
    return true;
}

bool Exchange::end(const Header* list, size_t count)
{
    if (ended || !connection || stream_gone)
        return false;
    // Without trailers the head itself can end the stream. respond then sets ended, and the check
    // below returns before anything is queued.
    if (!head_sent && !send_head(count == 0))
        return false;
    if (ended)
        return true;
    // All trailers are checked before any is stored, so a bad one leaves the body open and end may
    // be called again.
    for (size_t i = 0; i < count; ++i) {
        if (!valid_name(list[i].name) || !valid_value(list[i].value))
            return false;
    }
    // Kept until nghttp3 asks for them after the last body byte: the caller's views may be gone.
    trailer_text.clear();
    // All text is appended before any view is taken, as a growing string could move and leave
    // earlier views dangling.
    for (size_t i = 0; i < count; ++i) {
        trailer_text.append(list[i].name);
        trailer_text.append(list[i].value);
    }
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string_view name(trailer_text.data() + at, list[i].name.size());
        at += name.size();
        std::string_view value(trailer_text.data() + at, list[i].value.size());
        at += value.size();
        trailer_block.push_back({ name, value });
    }
    // Must be set before resume: read_data may be asked again from there and reports the end of
    // the body only when it sees ended.
    ended = true;
    connection->resume(*this);
    return true;
}

void Exchange::cancel()
{
    if (!connection || stream_gone)
        return;
    // Marks the response as over, so the stream's close is not also reported to the handler as an
    // abort.
    ended = true;
    connection->quic.reset_stream(id, NGHTTP3_H3_REQUEST_CANCELLED);
    connection->quic.flush();
}

// ---- Http3Connection ----------------------------------------------------------------------------

Http3Connection::Http3Connection(quic::Connection& connection, Handler& user_handler) : Http3Session(connection), handler(user_handler)
{
    nghttp3_callbacks callbacks {};
    callbacks.acked_stream_data = Http3Callbacks::acked;
    callbacks.stream_close = Http3Callbacks::stream_close;
    callbacks.recv_data = Http3Callbacks::recv_data;
    callbacks.deferred_consume = deferred_consume;
    callbacks.begin_headers = Http3Callbacks::begin_headers;
    callbacks.recv_header = Http3Callbacks::recv_header;
    callbacks.end_headers = Http3Callbacks::end_headers;
    callbacks.begin_trailers = Http3Callbacks::begin_trailers;
    callbacks.recv_trailer = Http3Callbacks::recv_header;
    callbacks.end_trailers = Http3Callbacks::end_trailers;
    callbacks.stop_sending = stop_sending;
    callbacks.end_stream = Http3Callbacks::end_stream;
    callbacks.reset_stream = reset_stream;
    nghttp3_settings settings;
    default_settings(settings);
    // On failure h3 stays null and ready() answers false, which makes make_connection refuse the
    // connection before any other method uses h3.
    if (nghttp3_conn_server_new(&h3, &callbacks, &settings, nullptr, static_cast<Http3Session*>(this)) != 0)
        h3 = nullptr;
    else
        nghttp3_conn_set_max_client_streams_bidi(h3, max_client_streams);
}

void Http3Session::default_settings(nghttp3_settings& settings)
{
    nghttp3_settings_default(&settings);
    settings.qpack_max_dtable_capacity = 4096;
    settings.qpack_blocked_streams = 100;
}

// Gives back window for bytes nghttp3 had to hold while a stream waited for QPACK instructions;
// on_stream_data could not count them when they arrived.
int Http3Session::deferred_consume(nghttp3_conn*, int64_t stream_id, size_t consumed, void* user, void*)
{
    static_cast<Http3Session*>(user)->quic.consume(stream_id, consumed);
    return 0;
}

int Http3Session::stop_sending(nghttp3_conn*, int64_t stream_id, uint64_t error_code, void* user, void*)
{
    static_cast<Http3Session*>(user)->quic.stop_stream_read(stream_id, error_code);
    return 0;
}

int Http3Session::reset_stream(nghttp3_conn*, int64_t stream_id, uint64_t error_code, void* user, void*)
{
    static_cast<Http3Session*>(user)->quic.reset_stream_write(stream_id, error_code);
    return 0;
}

Http3Session::~Http3Session()
{
    if (h3)
        nghttp3_conn_del(h3);
}

bool Http3Session::on_handshake_completed(quic::Connection&)
{
    // The server's control stream and its two QPACK streams.
    int64_t control, encoder, decoder;
    // Each stream must be opened before it is bound, as opening it fills in the id. The || keeps
    // that order and stops at the first failure.
    if (!quic.open_uni_stream(control) || nghttp3_conn_bind_control_stream(h3, control) != 0)
        return false;
    if (!quic.open_uni_stream(encoder) || !quic.open_uni_stream(decoder))
        return false;
    return nghttp3_conn_bind_qpack_streams(h3, encoder, decoder) == 0;
}

bool Http3Session::on_stream_data(quic::Connection&, int64_t stream_id, const uint8_t* data, size_t length, bool fin)
{
    nghttp3_ssize consumed = nghttp3_conn_read_stream(h3, stream_id, data, length, fin);
    if (consumed < 0) {
        quic.close(nghttp3_err_infer_quic_app_error_code(int(consumed)));
        return true;
    }
    // nghttp3's count leaves out body bytes, which recv_data returns or holds back itself.
    // Consuming the whole length here would credit them twice and defeat pause_reading.
    quic.consume(stream_id, uint64_t(consumed));
    return true;
}

bool Http3Session::on_stream_acked(quic::Connection&, int64_t stream_id, uint64_t length)
{
    return nghttp3_conn_add_ack_offset(h3, stream_id, length) == 0;
}

bool Http3Session::on_stream_reset(quic::Connection&, int64_t stream_id, uint64_t)
{
    // Only the reading side is shut; the response can still go out on the stream.
    return done_or_gone(nghttp3_conn_shutdown_stream_read(h3, stream_id));
}

bool Http3Session::on_stream_closed(quic::Connection&, int64_t stream_id, uint64_t error_code)
{
    // QUIC reports a close without an error code as 0, which is not an HTTP/3 code, so nghttp3 is
    // given H3_NO_ERROR instead.
    return done_or_gone(nghttp3_conn_close_stream(h3, stream_id, error_code ? error_code : NGHTTP3_H3_NO_ERROR));
}

bool Http3Session::on_stream_window(quic::Connection&, int64_t stream_id)
{
    return done_or_gone(nghttp3_conn_unblock_stream(h3, stream_id));
}

bool Http3Connection::on_stream_closed(quic::Connection& connection, int64_t stream_id, uint64_t error_code)
{
    // nghttp3 keeps a stream whose header block still waits for QPACK instructions past QUIC's
    // close and may decode it later, then frees it: the exchange leaves now, so that neither the
    // decoded request nor the handler submits anything to a stream about to be freed.
    if (is_client_bidi_stream(stream_id)) {
        Exchange* e = find_open(stream_id);
        // A credited stream's place already went back to the client, so only the loan is settled.
        // Extending the limit again would give two places for one stream.
        if (e && e->credited)
            early_credits--;
        else
            ngtcp2_conn_extend_max_streams_bidi(quic.native(), 1);
        if (e) {
            // Detaching comes first, so later nghttp3 callbacks for this stream find no exchange.
            // stream_gone is set before the handler is told, so a write or respond from on_aborted
            // returns false.
            nghttp3_conn_set_stream_user_data(h3, stream_id, nullptr);
            e->stream_gone = true;
            if (!e->ended)
                handler.on_aborted(*e);
            close_exchange(e);
        }
    }
    return Http3Session::on_stream_closed(connection, stream_id, error_code);
}

void Http3Connection::on_stream_fin_sent(quic::Connection&, int64_t stream_id)
{
    if (!is_client_bidi_stream(stream_id))
        return;
    if (Exchange* e = find_open(stream_id)) {
        e->response_sent = true;
        credit_early(*e);
    }
}

void Http3Connection::credit_early(Exchange& e)
{
    // Lends a place only while fewer than 100 loans are open. If 100 answered streams are all
    // waiting for QUIC to close them, the next finished one is not credited here, and
    // on_stream_closed extends the limit for it instead.
    if (e.credited || !e.response_sent || !e.request_done || e.stream_gone || early_credits >= max_client_streams)
        return;
    e.credited = true;
    early_credits++;
    ngtcp2_conn_extend_max_streams_bidi(quic.native(), 1);
}

Exchange* Http3Connection::find_open(int64_t stream_id) const
{
    // Walks the open exchanges from newest to oldest; null means the exchange was already closed
    // or its headers never began.
    for (Exchange* e = open_head; e; e = e->next_open) {
        if (e->id == stream_id)
            return e;
    }
    return nullptr;
}

void Http3Connection::on_peer_streams_extended(quic::Connection&, uint64_t max_streams)
{
    nghttp3_conn_set_max_client_streams_bidi(h3, max_streams);
}

int Http3Session::next_stream_data(quic::Connection&, int64_t& stream_id, bool& fin, ngtcp2_vec* vectors, size_t capacity)
{
    int end_of_stream = 0;
    // Sets stream_id to -1 when nothing is ready, and a negative count is an nghttp3 error passed
    // on as it is. A count of zero with fin set still has to be sent, as it carries the end of the
    // stream. The bytes count as written only when on_stream_data_sent reports them.
    nghttp3_ssize count = nghttp3_conn_writev_stream(h3, &stream_id, &end_of_stream, reinterpret_cast<nghttp3_vec*>(vectors), capacity);
    fin = end_of_stream;
    return int(count);
}

bool Http3Session::on_stream_data_sent(quic::Connection&, int64_t stream_id, size_t length)
{
    return nghttp3_conn_add_write_offset(h3, stream_id, length) == 0;
}

void Http3Session::on_stream_blocked(quic::Connection&, int64_t stream_id, bool write_side_shut)
{
    // A shut write side is final, while a blocked stream is merely skipped until on_stream_window
    // unblocks it.
    if (write_side_shut)
        nghttp3_conn_shutdown_stream_write(h3, stream_id);
    else
        nghttp3_conn_block_stream(h3, stream_id);
}

Http3Connection::~Http3Connection()
{
    while (Exchange* e = open_head) {
        open_head = e->next_open;
        delete e;
    }
    for (Exchange* e : spare)
        delete e;
}

// The id is still -1 on return, and begin_headers sets it. A spare was recycled when it closed, so
// its links and flags are already those of a new exchange.
Exchange* Http3Connection::open_exchange()
{
    Exchange* e;
    if (spare.empty()) {
        e = new Exchange();
    } else {
        e = spare.back();
        spare.pop_back();
    }
    e->connection = this;
    e->next_open = open_head;
    if (open_head)
        open_head->previous_open = e;
    open_head = e;
    return e;
}

// Unlinking has to come before recycle, which clears the links. After this call the object may be
// deleted or serving another stream.
void Http3Connection::close_exchange(Exchange* e)
{
    if (e->previous_open)
        e->previous_open->next_open = e->next_open;
    else if (open_head == e)
        open_head = e->next_open;
    if (e->next_open)
        e->next_open->previous_open = e->previous_open;
    e->recycle();
    // As many kept as the peer may have open at once; more would only hold memory.
    if (spare.size() < max_client_streams)
        spare.push_back(e);
    else
        delete e;
}

void Http3Connection::on_connection_closed(quic::Connection&)
{
    // Taken off first: a handler may touch other exchanges while it hears of one.
    Exchange* e = open_head;
    open_head = nullptr;
    for (Exchange* open = e; open; open = open->next_open) {
        if (!open->ended)
            handler.on_aborted(*open);
        // Cleared only after on_aborted, so the handler can still read the peer's address there.
        // Deletion waits for a second pass, so no exchange in the list is freed while handlers are
        // still being called.
        open->connection = nullptr;
    }
    while (e) {
        Exchange* next = e->next_open;
        delete e;
        e = next;
    }
}

void Http3Connection::resume(Exchange& exchange)
{
    // Only a stream that read_data deferred needs waking; otherwise nghttp3 still has it scheduled
    // and the flush is enough.
    if (exchange.deferred) {
        exchange.deferred = false;
        nghttp3_conn_resume_stream(h3, exchange.id);
    }
    quic.flush();
}

void Http3Connection::acknowledge(Exchange& e, uint64_t length)
{
    // Takes acknowledged bytes off the front of the queue. With chunks of 100 and 50 bytes,
    // acked_offset 30 and length 90, the first 70 finish and free the first chunk, and the other
    // 20 become the new acked_offset; queued_bytes falls from 120 to 30.
    e.queued_bytes -= std::min(e.queued_bytes, length);
    while (length && !e.chunks.empty()) {
        size_t left = e.chunks.front().size() - e.acked_offset;
        if (length < left) {
            e.acked_offset += size_t(length);
            break;
        }
        length -= left;
        e.chunks.pop_front();
        e.acked_offset = 0;
        // unsent_chunk is an index into the deque, so it shifts down with each chunk removed from
        // the front.
        if (e.unsent_chunk)
            e.unsent_chunk--;
    }
    if (e.waiting_writable && e.queued_bytes < Exchange::queue_mark) {
        // Cleared before the call, so a write from on_writable that fills the queue again can set
        // it anew.
        e.waiting_writable = false;
        handler.on_writable(e);
    }
}

// ---- Server -------------------------------------------------------------------------------------

std::unique_ptr<Server> Server::create(us_loop_t* loop, const quic::ServerOptions& options, Handler& handler, std::string& error)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Server> server(new Server());
    // Set before the context exists, since make_connection reads it through the server pointer
    // given to the context.
    server->handler = &handler;
    server->context = quic::Context::create(loop, options, make_connection, server.get(), error);
    if (!server->context)
        return nullptr;
    return server;
}

Server::~Server()
{
    if (context)
        context->destroy();
}

std::unique_ptr<quic::Application> Server::make_connection(quic::Connection& connection, void* user)
{
    auto* server = static_cast<Server*>(user);
    auto app = std::make_unique<Http3Connection>(connection, *server->handler);
    if (!app->ready())
        return nullptr;
    return app;
}

}  // namespace kiv::http3
