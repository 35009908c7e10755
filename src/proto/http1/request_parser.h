#pragma once
// The HTTP/1 parser's fast mode, for the requests of a server connection: request heads into uWS::HttpRequest, bodies
// (Content-Length, chunked, or the whole connection after CONNECT) to a data handler, pipelined
// requests one after another. No allocation per request: headers live on the parse call's stack and
// only a head split across receives is copied into the connection's fallback buffer. Stricter than
// the full mode (parser.h) by design: HTTP/1.x requests only, no lenient switches, no line folding,
// bare LFs, and no empty lines before a request unless node:http's rules ask for them (skips_blank_lines).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uWS {

// ASCII case-insensitive equality with a lower-case text ("chunked", "100-continue").
bool http_equals_nocase(std::string_view text, std::string_view lower);

// 36 method names, in table order; -1 for anything else (all upper or all lower case: the request
// parser itself takes only the upper-case names).
int http_method_index(const char* bytes, size_t length);
extern const char* const http_method_names[36];

inline constexpr size_t HTTP_MAX_HEADERS = 200;

// The request's filter of header names, so that looking up an absent name is a few operations.
// Inline: a lookup of a literal name computes its bits at compile time.
namespace header_bloom {
inline void bits(std::string_view name, unsigned out[4])
{
    auto byte = [&](size_t i) { return uint32_t(uint8_t(name[i])); };
    size_t n = name.size();
    out[0] = (24u * byte(0)) % 256;
    uint32_t h = 1843993368u * (byte(0) + 256u * byte(n - 1) + 65536u * byte(n - 2) + 16777216u * byte(n / 2));
    out[1] = (h >> 8) & 255;
    out[2] = (h >> 16) & 255;
    out[3] = h >> 24;
}

inline void add(uint64_t filter[4], std::string_view name)
{
    if (name.size() < 2)
        return;
    unsigned b[4];
    bits(name, b);
    for (unsigned bit : b)
        filter[bit >> 6] |= 1ull << (bit & 63);
}

inline bool test(const uint64_t filter[4], std::string_view name)
{
    if (name.size() < 2)
        return true;
    unsigned b[4];
    bits(name, b);
    for (unsigned bit : b)
        if (!(filter[bit >> 6] & (1ull << (bit & 63))))
            return false;
    return true;
}
}  // namespace header_bloom

struct HttpRequest {
    struct Header {
        std::string_view key;
        std::string_view value;
        // The letters of the key (lowered in place) that came in upper case: bit i for letter i,
        // of the first 64 (node:http gives the names as they came).
        uint64_t upper = 0;
    };
    // Left unset on construction (zeroing 200 entries cost more than parsing a small request):
    // the parser fills the lines it read and ends them with an empty key.
    struct HeaderLines {
        alignas(Header) unsigned char storage[HTTP_MAX_HEADERS * sizeof(Header)];
        Header& operator[](size_t i) { return reinterpret_cast<Header*>(storage)[i]; }
        const Header& operator[](size_t i) const { return reinterpret_cast<const Header*>(storage)[i]; }
    };
    HeaderLines headers;
    bool ancient = false;
    // The version as the request line gave it (only node's lenient parser takes others than
    // HTTP/1.0 and 1.1; `ancient` then follows llhttp's keep-alive rule, a minor version of 0).
    uint8_t version_major = 1;
    uint8_t version_minor = 1;
    bool yield = false;
    unsigned query_separator = 0;
    uint64_t bloom[4] = {};
    int parameter_top = -1;
    const std::pair<const char*, size_t>* parameters = nullptr;
    const std::map<std::string, int, std::less<>>* parameter_names = nullptr;
    const char* rest = nullptr;
    size_t rest_length = 0;
    // Header lines past the `headers` table (a parser with keeps_extra_lines): node:http takes
    // every line of a head within its size limit. The lookups above do not see them.
    const Header* extra = nullptr;
    size_t extra_count = 0;

    std::string_view getHeader(std::string_view lower_case_name) const
    {
        if (!header_bloom::test(bloom, lower_case_name))
            return {};
        for (size_t i = 1; i < HTTP_MAX_HEADERS && headers[i].key.data(); ++i) {
            if (headers[i].key == lower_case_name)
                return headers[i].value;
        }
        return {};
    }
    std::string_view getMethod() const { return headers[0].key; }
    // The target without its query.
    std::string_view getUrl() const { return headers[0].value.substr(0, query_separator); }
    std::string_view getFullUrl() const { return headers[0].value; }
    // The query without its "?".
    std::string_view getQuery() const
    {
        return query_separator < headers[0].value.size() ? headers[0].value.substr(query_separator + 1) : std::string_view();
    }
    std::string_view getParameter(unsigned index) const;
    std::string_view getParameter(std::string_view name) const;
    bool isAncient() const { return ancient; }
    void setYield(bool value) { yield = value; }
};

// Error codes (low byte of the status) and the response each selects.
enum HttpParserError : uint8_t {
    HTTP_ERROR_CHUNKED = 1,
    HTTP_ERROR_CONTENT_LENGTH = 2,
    HTTP_ERROR_TRANSFER_ENCODING = 3,
    HTTP_ERROR_MISSING_HOST = 4,  // or more than one, or one that is no valid authority
    HTTP_ERROR_REQUEST_TARGET = 5,
    HTTP_ERROR_HEADER_TOO_LARGE = 6,
    HTTP_ERROR_VERSION = 7,
    HTTP_ERROR_METHOD = 9,
    HTTP_ERROR_HEADER_FIELD = 10,
    HTTP_ERROR_CHUNK_EXTENSIONS = 11,  // one chunk's extensions over max_chunk_extensions_size
};
// The texts sent verbatim for an error status; index 1 505, 2 431, 3 400, 4 413.
extern const std::string_view http_error_responses[5];
int http_error_response_index(uint8_t code);

// The process-wide default limit of a request head (16 KiB unless --max-http-header-size sets it).
extern uint64_t http_default_max_head_size;

struct LenientReader;

struct HttpParser {
    HttpParser();
    ~HttpParser();
    HttpParser(const HttpParser&) = delete;
    HttpParser& operator=(const HttpParser&) = delete;
    using RequestHandler = void* (*)(void* user, HttpRequest* request, void* context);
    using DataHandler = void* (*)(void* user, const char* data, size_t length, bool last, void* context);

    struct Result {
        uint8_t error = 0;  // 0: everything was consumed or buffered
        void* user = nullptr;
    };

    std::string fallback;
    // The input from a request the connection could not take yet on (the answer before it is still
    // being written), kept whole so that it is parsed once that answer completed.
    std::string held;
    // 0 between requests; below 2^59 Content-Length bytes still to come; chunked_state otherwise.
    uint64_t remaining = 0;
    // Heads read so far (tells whether a read began a request of its own).
    uint32_t heads = 0;
    uint64_t max_head_size = 16384;
    // Chunked decoding: bytes left of the current chunk's data (after the last chunk: the trailer's
    // bytes so far, bounded by max_head_size), and the size line.
    uint64_t chunk_left = 0;
    uint8_t chunk_phase = 0;
    uint64_t chunk_size = 0;
    bool chunk_digits = false;
    // The bytes of the current size line's extensions: node refuses more than 16 KiB of them, so a
    // client cannot keep a body's chunk open with an endless extension.
    uint32_t chunk_extension_bytes = 0;
    static constexpr uint32_t max_chunk_extensions_size = 16384;
    // node:http's rules for a head: lines past the table go to `extra_lines` (reused from request
    // to request), and with `counted_limit` the head's size is counted as node counts it (the
    // target, the names and the values), a head reaching the limit being refused.
    bool keeps_extra_lines = false;
    uint64_t counted_limit = 0;
    // node:http's parser passes over CR and LF bytes where a request line is due (a client that
    // ends a head with one CRLF too many, or sends blank lines between requests).
    bool skips_blank_lines = false;
    std::vector<HttpRequest::Header> extra_lines;
    // node's lenient parser (insecureHTTPParser): llhttp's lenient switches (parser.h's Lenient),
    // with which the connection is read by the full mode instead (see LenientReader); 0 for none.
    uint16_t lenient = 0;
    std::unique_ptr<LenientReader> lenient_reader;
    // The client ended its side: a lenient request whose body runs to the end of the connection
    // is complete now (its last on_data). False when none was under way.
    bool end_of_input(void* user, void* context, DataHandler on_data);

    static constexpr uint64_t chunked_state = 1ull << 62;
    static constexpr uint64_t content_length_limit = 1ull << 59;

    // What a request handler returns to leave its request unparsed: the request and every byte
    // after it move to `held`, and consume returns `user`.
    static void* hold()
    {
        static char marker;
        return &marker;
    }

    // Parses `length` bytes. `header_limit` 0 means none. A returned user other than `user` means the
    // handler closed or upgraded the connection: stop. `check_authority`: the server builds request
    // URLs, so a request needs one valid Host (HTTP/1.1) and valid authorities in its target
    // (http_request_target.h); node:http's server takes Host as node does, unchecked.
    Result consume(const char* data, size_t length, void* user, void* context, uint64_t header_limit, uint8_t* tunnel,
                   bool check_authority, RequestHandler on_request, DataHandler on_data);

private:
    struct Head;
    Result consume_lenient(const char* data, size_t length, void* user, void* context, uint8_t* tunnel,
                           RequestHandler on_request, DataHandler on_data);
    // Parses one head at `data`; > 0 its length, 0 incomplete, < 0 -error code.
    long parse_head(const char* data, size_t length, HttpRequest& request, uint64_t header_limit, bool* connect);
    // Gives header lines 1 to `lines` - 1, and the extra ones, their letters back as they came;
    // returns `result`.
    static long restore_case(HttpRequest& request, size_t lines, long result);
    // The request line and the header lines of a parsed head.
    static size_t line_count(const HttpRequest& request);
    Result consume_body(const char*& data, size_t& length, void* user, void* context, uint8_t* tunnel, DataHandler on_data,
                        bool& body_done);
    Result finish_head(HttpRequest& request, size_t head_length, const char* after, size_t after_length, size_t& used,
                       void* user, void* context, uint8_t* tunnel, bool connect, bool check_authority, RequestHandler on_request,
                       DataHandler on_data);
};

}  // namespace uWS
