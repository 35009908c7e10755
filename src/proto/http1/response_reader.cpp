/*
 * Turns HTTP/1 response bytes into a ResponseHead and then into body data for a sink, through two
 * callback tables run by the same Parser type. Each table finds its state in parser.data: a
 * HeadReading on the stack for the head, the ChunkedBody itself for the body. Both end by
 * returning HPE_PAUSED, so error_pos marks where the following bytes begin. A ChunkedBody needs
 * start before its first feed.
 */
#include "proto/http1/response_reader.h"

namespace kiv::http1 {

namespace {

struct HeadReading {
    ResponseHead* head;
    size_t max_headers;
    bool in_value = false;
    bool too_many = false;
};

HeadReading& reading(Parser& parser) { return *static_cast<HeadReading*>(parser.data); }

std::string& trim_end(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

const Callbacks head_callbacks = [] {
    Callbacks c;
    c.on_status = [](Parser& parser, const char* at, size_t length) {
        reading(parser).head->status_text.append(at, length);
        return 0;
    };
    c.on_header_field = [](Parser& parser, const char* at, size_t length) {
        HeadReading& r = reading(parser);
        auto& headers = r.head->headers;
        // A name or value may come in pieces. A name piece opens a new header only if none exists
        // or a value came last, so "Con" then "tent" join into one name. Only then is the previous
        // value known to be whole and fit to trim.
        if (headers.empty() || r.in_value) {
            if (headers.size() > 0)
                trim_end(headers.back().second);
            // With max_headers 2, the third name stops the parse before it is stored.
            if (headers.size() >= r.max_headers) {
                r.too_many = true;
                return int(HPE_USER);
            }
            headers.emplace_back();
            r.in_value = false;
        }
        headers.back().first.append(at, length);
        return 0;
    };
    c.on_header_value = [](Parser& parser, const char* at, size_t length) {
        HeadReading& r = reading(parser);
        r.in_value = true;
        r.head->headers.back().second.append(at, length);
        return 0;
    };
    c.on_headers_complete = [](Parser& parser) {
        HeadReading& r = reading(parser);
        // No further name follows the last value, so its trimming happens here.
        if (!r.head->headers.empty())
            trim_end(r.head->headers.back().second);
        r.head->status = parser.status_code;
        r.head->http_major = parser.http_major;
        r.head->http_minor = parser.http_minor;
        // The head is all this reader wants: stop right after it.
        return int(HPE_PAUSED);
    };
    return c;
}();

const Callbacks chunked_callbacks = [] {
    Callbacks c;
    c.on_body = [](Parser& parser, const char* at, size_t length) {
        auto* body = static_cast<ChunkedBody*>(parser.data);
        return body->take(at, length) ? 0 : int(HPE_USER);
    };
    c.on_message_complete = [](Parser& parser) {
        static_cast<ChunkedBody*>(parser.data)->end();
        return int(HPE_PAUSED);
    };
    return c;
}();

}  // namespace

HeadResult read_response_head(std::string_view bytes, uint16_t lenient, size_t max_headers, ResponseHead& head, size_t& length)
{
    // Each call parses from the first byte again, so what an earlier incomplete attempt stored
    // must go.
    head = ResponseHead();
    HeadReading state { &head, max_headers };
    Parser parser;
    parser.data = &state;
    parser.init(Kind::response, &head_callbacks);
    parser.lenient_flags = lenient;
    length = 0;
    int32_t result = parser.execute(bytes.data(), bytes.size());
    if (result == HPE_PAUSED) {
        length = size_t(parser.error_pos - bytes.data());
        return HeadResult::complete;
    }
    // Tested first, since the callback's HPE_USER would otherwise be reported as malformed.
    if (state.too_many)
        return HeadResult::too_many_headers;
    return result == HPE_OK ? HeadResult::incomplete : HeadResult::malformed;
}

void ChunkedBody::start(uint16_t lenient)
{
    parser.data = this;
    parser.init_chunked_body(&chunked_callbacks);
    parser.lenient_flags = lenient;
    finished = false;
    sink_refused = false;
}

bool ChunkedBody::take(const char* at, size_t length)
{
    if (sink(sink_user, reinterpret_cast<const uint8_t*>(at), length))
        return true;
    sink_refused = true;
    return false;
}

// If the body ends 15 bytes into a 20-byte input, `used` is 15 and the other 5 stay with the
// caller. On refused or malformed it stays 0, even if the sink already took some data.
ChunkedBody::Status ChunkedBody::feed(const uint8_t* bytes, size_t length, size_t& used, void* user, Sink to)
{
    used = 0;
    if (finished)
        return ok;
    sink_user = user;
    sink = to;
    const char* begin = reinterpret_cast<const char*>(bytes);
    int32_t result = parser.execute(begin, length);
    if (result == HPE_OK) {
        used = length;
        return ok;
    }
    if (result == HPE_PAUSED && finished) {
        used = size_t(parser.error_pos - begin);
        return ok;
    }
    return sink_refused ? refused : malformed;
}

}  // namespace kiv::http1
