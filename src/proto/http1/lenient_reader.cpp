// The request parser's lenient road: a connection of a server with node's lenient parser
// (insecureHTTPParser) is read by the full mode (parser.h) with llhttp's lenient switches, and its
// requests reach the same handlers as the fast mode's, with the same contract (a head held for
// later, a tunnel after CONNECT or an upgrade, the body's pieces and its end). Heads are copied
// (folded values are joined, names lowered), so this road allocates per request; it serves only
// servers that asked for the lenient parser.
#include "proto/http1/parser.h"
#include "proto/http1/request_parser.h"

#include <cstring>
#include <string>
#include <vector>

namespace uWS {

namespace h1 = kiv::http1;

struct LenientReader {
    h1::Parser machine;
    h1::Callbacks callbacks;
    HttpParser* owner = nullptr;
    // The head being read: its target, and its fields as they came (the last one may still be
    // growing: a name or a value continues across reads).
    std::string target;
    std::vector<std::string> names;
    std::vector<std::string> values;
    bool in_value = false;
    bool in_head = false;
    bool head_done = false;
    bool in_body = false;
    bool body_to_end = false;
    // The head's handler already heard the end of a message without a body.
    bool completed_early = false;
    uint64_t counted = 0;
    bool too_large = false;
    // What the current call hands to (set for each consume).
    void* user = nullptr;
    void* context = nullptr;
    HttpParser::DataHandler on_data = nullptr;
    // A handler closed or upgraded the connection: the user it returned.
    void* stopped = nullptr;
    bool is_stopped = false;
    // The lowered names and the table the handlers see.
    std::vector<std::string> lowered;
    std::vector<HttpRequest::Header> spilled;

    void reset()
    {
        machine.init(h1::Kind::request, &callbacks);
        machine.data = this;
        machine.lenient_flags = owner->lenient;
        clear_head();
        in_body = false;
        body_to_end = false;
    }

    void clear_head()
    {
        target.clear();
        names.clear();
        values.clear();
        in_value = false;
        in_head = false;
        head_done = false;
        counted = 0;
        too_large = false;
    }

    // node's count of a head's size: the target, the names and the values.
    bool count(size_t length)
    {
        counted += length;
        if (owner->counted_limit && counted >= owner->counted_limit) {
            too_large = true;
            return false;
        }
        return true;
    }
};

namespace {

LenientReader& reader_of(h1::Parser& parser) { return *static_cast<LenientReader*>(parser.data); }

int on_message_begin(h1::Parser& parser)
{
    LenientReader& reader = reader_of(parser);
    reader.clear_head();
    reader.in_head = true;
    return 0;
}

int on_url(h1::Parser& parser, const char* at, size_t length)
{
    LenientReader& reader = reader_of(parser);
    reader.target.append(at, length);
    return reader.count(length) ? 0 : h1::HPE_USER;
}

int on_header_field(h1::Parser& parser, const char* at, size_t length)
{
    LenientReader& reader = reader_of(parser);
    if (reader.in_value || reader.names.empty()) {
        reader.names.emplace_back();
        reader.values.emplace_back();
        reader.in_value = false;
    }
    reader.names.back().append(at, length);
    return reader.count(length) ? 0 : h1::HPE_USER;
}

int on_header_value(h1::Parser& parser, const char* at, size_t length)
{
    LenientReader& reader = reader_of(parser);
    if (reader.names.empty()) {
        reader.names.emplace_back();
        reader.values.emplace_back();
    }
    reader.in_value = true;
    reader.values.back().append(at, length);
    return reader.count(length) ? 0 : h1::HPE_USER;
}

int on_headers_complete(h1::Parser& parser)
{
    LenientReader& reader = reader_of(parser);
    reader.in_head = false;
    reader.head_done = true;
    // The head goes to its handler between execute calls.
    return h1::HPE_PAUSED;
}

int on_body(h1::Parser& parser, const char* at, size_t length)
{
    LenientReader& reader = reader_of(parser);
    void* next = reader.on_data(reader.user, at, length, false, reader.context);
    if (next != reader.user) {
        reader.stopped = next;
        reader.is_stopped = true;
        return h1::HPE_USER;
    }
    return 0;
}

int on_message_complete(h1::Parser& parser)
{
    LenientReader& reader = reader_of(parser);
    reader.in_body = false;
    reader.body_to_end = false;
    reader.owner->remaining = 0;
    if (reader.completed_early) {
        reader.completed_early = false;
        return 0;
    }
    void* next = reader.on_data(reader.user, nullptr, 0, true, reader.context);
    if (next != reader.user) {
        reader.stopped = next;
        reader.is_stopped = true;
        return h1::HPE_USER;
    }
    return 0;
}

// The header table of the head just read, as the fast mode makes it: names lowered in place
// with their upper-case letters noted, values as the full mode gave them (trimmed, folds joined).
void fill_request(LenientReader& reader, HttpRequest& request)
{
    const h1::Parser& machine = reader.machine;
    request.headers[0].key = std::string_view(h1::method_names[machine.method]);
    request.headers[0].value = reader.target;
    request.version_major = machine.http_major;
    request.version_minor = machine.http_minor;
    // llhttp's keep-alive rule: a minor version of 0 (or HTTP/0.9) is read as HTTP/1.0.
    request.ancient = !(machine.http_major > 0 && machine.http_minor > 0);
    size_t count = reader.names.size();
    reader.lowered.resize(count);
    reader.spilled.clear();
    size_t table = 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = reader.names[i];
        std::string& lower = reader.lowered[i];
        lower.assign(name);
        uint64_t upper = 0;
        for (size_t j = 0; j < lower.size(); ++j) {
            if (lower[j] >= 'A' && lower[j] <= 'Z') {
                lower[j] = char(lower[j] + 32);
                if (j < 64)
                    upper |= uint64_t(1) << j;
            }
        }
        // A value's trailing blanks: the full mode keeps them, node drops them.
        std::string_view value = reader.values[i];
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        HttpRequest::Header header { lower, value, upper };
        if (table < HTTP_MAX_HEADERS - 1)
            request.headers[table++] = header;
        else
            reader.spilled.push_back(header);
    }
    request.headers[table].key = std::string_view();
    request.headers[table].value = std::string_view();
    request.extra = reader.spilled.empty() ? nullptr : reader.spilled.data();
    request.extra_count = reader.spilled.size();
    std::memset(request.bloom, 0, sizeof request.bloom);
    for (size_t i = 1; request.headers[i].key.data(); ++i)
        header_bloom::add(request.bloom, request.headers[i].key);
    std::string_view full = request.headers[0].value;
    size_t question = full.find('?');
    request.query_separator = unsigned(question == std::string_view::npos ? full.size() : question);
}

}  // namespace

HttpParser::HttpParser() = default;
HttpParser::~HttpParser() = default;

HttpParser::Result HttpParser::consume_lenient(const char* data, size_t length, void* user, void* context, uint8_t* tunnel,
                                               RequestHandler on_request, DataHandler on_data)
{
    if (!lenient_reader) {
        lenient_reader = std::make_unique<LenientReader>();
        LenientReader& created = *lenient_reader;
        created.owner = this;
        created.callbacks.on_message_begin = on_message_begin;
        created.callbacks.on_url = on_url;
        created.callbacks.on_header_field = on_header_field;
        created.callbacks.on_header_value = on_header_value;
        created.callbacks.on_headers_complete = on_headers_complete;
        created.callbacks.on_body = on_body;
        created.callbacks.on_message_complete = on_message_complete;
        created.reset();
    }
    LenientReader& reader = *lenient_reader;
    reader.user = user;
    reader.context = context;
    reader.on_data = on_data;
    reader.is_stopped = false;
    // After CONNECT or an upgrade every byte belongs to the tunnel.
    if (*tunnel)
        return { 0, length ? on_data(user, data, length, false, context) : user };
    const char* p = data;
    const char* end = data + length;
    // `fallback`: the head's bytes from the reads before this one, as they came (a held head is
    // parsed again from them; a refused one is reported with them).
    bool earlier = reader.in_head && !fallback.empty();
    if (!reader.in_head)
        fallback.clear();
    while (p < end) {
        int32_t error = reader.machine.execute(p, size_t(end - p));
        if (reader.is_stopped)
            return { 0, reader.stopped };
        if (error == h1::HPE_OK) {
            p = end;
            break;
        }
        if (error == h1::HPE_USER && reader.too_large)
            return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
        if (error != h1::HPE_PAUSED || !reader.head_done)
            return { HTTP_ERROR_HEADER_FIELD, nullptr };
        // A whole head: its handler, then its body (or the next message) from where it ended.
        const char* after = reader.machine.error_pos;
        const char* start = reader.machine.message_start;
        const char* head_start = !earlier && start >= data && start <= after ? start : data;
        // The head's bytes as they came are bounded too (blanks and folds are not counted).
        if ((earlier ? fallback.size() : 0) + size_t(after - head_start) > max_head_size)
            return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
        reader.machine.resume();
        reader.head_done = false;
        HttpRequest request;
        fill_request(reader, request);
        bool connect = reader.machine.method == h1::METHOD_CONNECT;
        if (connect)
            *tunnel = 1;
        ++heads;
        request.rest = after;
        request.rest_length = size_t(end - after);
        uint16_t flags = reader.machine.flags;
        bool to_end = (flags & h1::F_TRANSFER_ENCODING) && !(flags & h1::F_CHUNKED);
        bool has_body = !connect && ((flags & h1::F_CHUNKED) || to_end || reader.machine.content_length > 0);
        remaining = has_body ? 1 : 0;
        reader.in_body = has_body;
        reader.body_to_end = to_end && !connect;
        void* returned = on_request(user, &request, context);
        if (returned == hold()) {
            // Parsed again once the answer before it is out: the head as it came and all after it.
            *tunnel = 0;
            held.assign(earlier ? fallback : std::string());
            held.append(head_start, size_t(end - head_start));
            fallback.clear();
            remaining = 0;
            reader.reset();
            return { 0, user };
        }
        if (returned != user)
            return { 0, returned };
        earlier = false;
        fallback.clear();
        if (*tunnel) {
            remaining = chunked_state;
            return { 0, after < end ? on_data(user, after, size_t(end - after), false, context) : user };
        }
        p = after;
        if (reader.machine.upgrade) {
            // An upgrade its handler did not take: what follows is read as requests again.
            reader.reset();
        }
        if (!has_body) {
            // The end of a message without a body, at once (the machine notes it as it reads on).
            reader.completed_early = !reader.machine.upgrade;
            void* next = on_data(user, nullptr, 0, true, context);
            if (next != user)
                return { 0, next };
        }
    }
    // A head cut short stays as it came, for the next read and for a refused head's report.
    if (reader.in_head) {
        const char* start = reader.machine.message_start;
        const char* head_start = !earlier && start >= data && start <= end ? start : data;
        if (!earlier)
            fallback.clear();
        fallback.append(head_start, size_t(end - head_start));
        if (fallback.size() >= max_head_size)
            return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
    }
    return { 0, user };
}

bool HttpParser::end_of_input(void* user, void* context, DataHandler on_data)
{
    if (!lenient_reader || !lenient_reader->body_to_end || !lenient_reader->in_body)
        return false;
    LenientReader& reader = *lenient_reader;
    reader.user = user;
    reader.context = context;
    reader.on_data = on_data;
    reader.machine.finish();
    return true;
}

}  // namespace uWS
