/*
 * Reads HTTP/1 requests from the byte stream of one connection and hands them to a request handler
 * and a data handler. consume first finishes a body under way, then a head saved from an earlier
 * read, then parses fresh heads in a loop. parse_head fills an HttpRequest with views into the
 * input, finish_head settles how the body is framed and calls the request handler, and
 * consume_body delivers the body. What must last between reads sits in `remaining`, the chunk_
 * fields and `fallback`. Header names are lowered inside the input itself, so bytes that are kept
 * or parsed again go through restore_case first. A handler answers with a pointer: `user` goes on,
 * hold() sets the request aside, another value stops the parser.
 */
#include "proto/http1/request_parser.h"

#include "proto/http1/byte_classes.h"
#include "proto/server/http_request_target.h"

#include <cstring>

namespace uWS {

// A name's position is the method's index. http_method_lengths and the literals 6 (GET) and 20
// (POST) in http_method_index depend on this order, so a name inserted here shifts all of them.
const char* const http_method_names[36] = {
    "ACL", "BIND", "CHECKOUT", "CONNECT", "COPY", "DELETE", "GET", "HEAD", "LINK", "LOCK", "M-SEARCH", "MERGE",
    "MKACTIVITY", "MKADDRESSBOOK", "MKCALENDAR", "MKCOL", "MOVE", "NOTIFY", "OPTIONS", "PATCH", "POST", "PROPFIND",
    "PROPPATCH", "PURGE", "PUT", "QUERY", "REBIND", "REPORT", "SEARCH", "SOURCE", "SUBSCRIBE", "TRACE", "UNBIND",
    "UNLINK", "UNLOCK", "UNSUBSCRIBE",
};

namespace {
// The lengths of the names above, so that a lookup compares only names of the request's length.
constexpr uint8_t http_method_lengths[36] = { 3, 4, 8, 7, 4, 6, 3, 4, 4, 4, 8, 5, 10, 13, 10, 5, 4, 6, 7, 5, 4, 8, 9, 5, 3, 5, 6, 6, 6, 6, 9, 5, 6, 6, 6, 11 };
}  // namespace

// Tests the upper-case and the lower-case spelling of a name in one pass: "get" gives 6, while
// "Get" fits neither spelling and gives -1. `bytes` needs no terminator, since nothing past
// `length` is read.
int http_method_index(const char* bytes, size_t length)
{
    // Requests are nearly always GET or POST.
    if (length == 3 && bytes[0] == 'G' && bytes[1] == 'E' && bytes[2] == 'T')
        return 6;
    if (length == 4 && bytes[0] == 'P' && bytes[1] == 'O' && bytes[2] == 'S' && bytes[3] == 'T')
        return 20;
    for (int i = 0; i < 36; ++i) {
        if (http_method_lengths[i] != length)
            continue;
        const char* name = http_method_names[i];
        bool upper = true, lower = true;
        for (size_t j = 0; j < length; ++j) {
            char c = name[j];
            // Only letters differ between the two spellings; the hyphen of M-SEARCH has to match
            // as it is in both.
            char l = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            if (bytes[j] != c) upper = false;
            if (bytes[j] != l) lower = false;
        }
        if (upper || lower)
            return i;
    }
    return -1;
}

// http_error_response_index picks from this table by position, 1 to 4, so the order here and the
// numbers returned there must change together.
const std::string_view http_error_responses[5] = {
    "",
    "HTTP/1.1 505 HTTP Version Not Supported\r\nConnection: close\r\n\r\n",
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n",
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n",
    "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\n",
};

// Codes without a case of their own, such as those for a bad chunk, Host or method, share the 400
// answer at index 3.
int http_error_response_index(uint8_t code)
{
    switch (code) {
    case HTTP_ERROR_VERSION: return 1;
    case HTTP_ERROR_HEADER_TOO_LARGE: return 2;
    case HTTP_ERROR_CHUNK_EXTENSIONS: return 4;
    default: return 3;
    }
}

uint64_t http_default_max_head_size = 16384;

namespace {

inline bool is_token(unsigned char c) { return kiv::http1::is(c, kiv::http1::C_TOKEN); }
inline bool is_value_byte(unsigned char c) { return kiv::http1::is(c, kiv::http1::C_HEADER); }

// Only `data` is lowered before the comparison, so `prefix` must be given in lower case: an
// upper-case letter in it would match nothing.
inline bool starts_with_nocase(const char* data, size_t length, std::string_view prefix)
{
    if (length < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = data[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}

// With the sizes equal, the prefix test covers the whole text. `lower` has to be in lower case, as
// for starts_with_nocase.
inline bool equals_nocase(std::string_view a, std::string_view lower)
{
    return a.size() == lower.size() && starts_with_nocase(a.data(), a.size(), lower);
}

// Narrows the view and leaves the bytes alone. A value made of spaces and tabs only ends up empty.
std::string_view trim(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// One Host that is a valid authority (none on HTTP/1.0 is allowed), a valid authority in an
// absolute or CONNECT target and no fragment: what the request's URL is made of must not carry a
// path, query or fragment of its own, and the router must see the path the URL has (RFC 9112 3.2,
// 3.3).
bool target_and_host_are_valid(const HttpRequest& request, bool connect)
{
    std::string_view target = request.headers[0].value;
    if (target.find('#') != std::string_view::npos)
        return false;
    switch (http_target_form(target, connect)) {
    case TargetForm::absolute:
        if (!http_valid_authority(http_absolute_authority(target), false))
            return false;
        break;
    case TargetForm::authority:
        if (!http_valid_authority(target, true))
            return false;
        break;
    case TargetForm::invalid:
        return false;
    default:
        break;
    }
    std::string_view host;
    bool found = false;
    // The filter can report a name that is not there but does not miss one that was added, so a
    // negative answer spares the scan. It must have been filled before this function runs, which
    // finish_head does.
    if (header_bloom::test(request.bloom, "host")) {
        for (size_t i = 1; request.headers[i].key.data(); ++i) {
            if (request.headers[i].key != "host")
                continue;
            if (found)
                return false;
            host = request.headers[i].value;
            found = true;
        }
    }
    if (!found)
        return request.ancient;
    return http_valid_authority(host, false);
}

}  // namespace

std::string_view HttpRequest::getParameter(unsigned index) const
{
    // parameter_top is the last valid index, not a count: at its initial -1 even index 0 gives an
    // empty view, at 1 the indexes 0 and 1 are served.
    if (int(index) > parameter_top || !parameters)
        return {};
    return std::string_view(parameters[index].first, parameters[index].second);
}

std::string_view HttpRequest::getParameter(std::string_view name) const
{
    if (!parameter_names)
        return {};
    // The map's std::less<> comparator lets find take the string_view directly, without building a
    // std::string. The index found still goes through the bound check of the other overload.
    auto found = parameter_names->find(name);
    if (found == parameter_names->end())
        return {};
    return getParameter(unsigned(found->second));
}

// Keeps no position between calls: after a 0 the caller must come back with the same head from its
// first byte, plus more. The views stored in `request` point into `data`, so they last only as
// long as that buffer does.
long HttpParser::parse_head(const char* data, size_t length, HttpRequest& request, uint64_t header_limit, bool* connect)
{
    const char* p = data;
    const char* end = data + length;
    // Method.
    if (p == end)
        return 0;
    if ((unsigned char)*p < '!' || (unsigned char)*p >= 0x80)
        return -HTTP_ERROR_METHOD;
    while (p < end && (unsigned char)*p >= '!' && (unsigned char)*p < 0x80) {
        char c = *p;
        // A wrong byte is refused as soon as it is seen, without waiting for the rest of the line:
        // "G1" fails at its second byte.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return -HTTP_ERROR_METHOD;
        ++p;
    }
    if (p == end)
        return 0;
    std::string_view method(data, size_t(p - data));
    // Methods are case-sensitive and only known ones are served: a router would find no route for
    // another, and node answers 400 to them too.
    int method_index = http_method_index(method.data(), method.size());
    // The lookup also accepts an all-lower-case spelling, so the second comparison is what turns
    // "get" away.
    if (method_index < 0 || method != http_method_names[method_index])
        return -HTTP_ERROR_METHOD;
    // A line end right after the method is a request line without a target (or a bare line feed).
    if (*p == '\r' || *p == '\n')
        return -HTTP_ERROR_REQUEST_TARGET;
    if (*p != ' ')
        return -HTTP_ERROR_VERSION;
    ++p;
    const char* target = p;
    *connect = false;
    if (p == end)
        return 0;
    if (*p != '/') {
        if (method == "CONNECT") {
            *connect = true;
        } else if (*p == '*') {
            // Asterisk form, OPTIONS only (checked whole below).
            if (method != "OPTIONS")
                return -HTTP_ERROR_REQUEST_TARGET;
        } else if (!starts_with_nocase(p, size_t(end - p), "http://") && !starts_with_nocase(p, size_t(end - p), "https://")) {
            if (end - p <= 8) {
                // Maybe a prefix of a scheme still arriving.
                std::string_view have(p, size_t(end - p));
                bool prefix = false;
                for (std::string_view scheme : { std::string_view("http://"), std::string_view("https://") }) {
                    size_t n = have.size() < scheme.size() ? have.size() : scheme.size();
                    if (starts_with_nocase(have.data(), n, scheme.substr(0, n)))
                        prefix = true;
                }
                if (prefix)
                    return 0;
            }
            return -HTTP_ERROR_REQUEST_TARGET;
        }
    }
    // The target ends at the first space or control byte; bytes from 0x80 up are taken as part of
    // it.
    while (p < end && (unsigned char)*p >= '!')
        ++p;
    // Tested before the return for incomplete input, so that a target without an end is refused
    // once it passes the limit instead of being buffered further.
    if (header_limit && uint64_t(p - data) > header_limit)
        return -HTTP_ERROR_HEADER_TOO_LARGE;
    if (p == end)
        return 0;
    std::string_view target_view(target, size_t(p - target));
    if (target_view[0] == '*' && target_view.size() != 1)
        return -HTTP_ERROR_REQUEST_TARGET;
    size_t available = size_t(end - p);
    // Each ending is 11 bytes: the space, eight bytes of version and CRLF. Index 8 is the minor
    // version digit, so the first 8 bytes are " HTTP/1." and the first 9 include the digit.
    static constexpr std::string_view v11 = " HTTP/1.1\r\n";
    static constexpr std::string_view v10 = " HTTP/1.0\r\n";
    static constexpr std::string_view v20 = " HTTP/2.0\r\n";
    // node:http's parser takes HTTP/2.0 (read as 1.0 for keep-alive) and refuses 1.2 to 1.9.
    bool node_versions = counted_limit != 0;
    // A line end right after the target is an HTTP/0.9 request, which has no status line to
    // answer with: refused at once rather than left waiting for a version that will not come.
    if (*p == '\r' || *p == '\n')
        return -HTTP_ERROR_REQUEST_TARGET;
    // With fewer than 11 bytes the parser waits only while they can still grow into an accepted
    // ending: " HTT" returns 0, " HTX" is refused at once.
    if (available < 11) {
        std::string_view have(p, available);
        if (v11.substr(0, available) == have || v10.substr(0, available) == have)
            return 0;
        if (node_versions && v20.substr(0, available) == have)
            return 0;
        // Accepts the start of versions 1.2 to 1.9 by comparing the bytes on both sides of the
        // digit: " HTTP/1.5\r" agrees with v11 before and after index 8, so it waits for the line
        // feed.
        if (!node_versions && available > 8 && have[8] >= '2' && have[8] <= '9' && v11.substr(0, 8) == have.substr(0, 8)
            && v11.substr(9, available - 9) == have.substr(9))
            return 0;
        // " HTTP/1.1" ended by a bare line feed or a carriage return alone: a malformed line,
        // not another version.
        if (available == 10 && (have.starts_with(v11.substr(0, 9)) || have.starts_with(v10.substr(0, 9))
                                || (have.starts_with(v11.substr(0, 8)) && have[8] >= '2' && have[8] <= '9')))
            return -HTTP_ERROR_REQUEST_TARGET;
        return -HTTP_ERROR_VERSION;
    }
    std::string_view version(p, 11);
    // Set ahead of the branches, so a request line with 1.2 to 1.9 is also reported to handlers as
    // 1.1.
    request.version_major = 1;
    request.version_minor = 1;
    if (version == v11)
        request.ancient = false;
    else if (version == v10) {
        request.ancient = true;
        request.version_minor = 0;
    } else if (node_versions && version == v20) {
        request.ancient = true;
        request.version_major = 2;
        request.version_minor = 0;
    }
    // A later minor version of HTTP/1 is read as the latest this server speaks, 1.1 (RFC 9110 2.5).
    else if (!node_versions && version.starts_with(v11.substr(0, 8)) && version[8] >= '2' && version[8] <= '9' && version.ends_with("\r\n"))
        request.ancient = false;
    else if (version.starts_with(v11.substr(0, 9)) || version.starts_with(v10.substr(0, 9))
             || (version.starts_with(v11.substr(0, 8)) && version[8] >= '2' && version[8] <= '9'))
        return -HTTP_ERROR_REQUEST_TARGET;
    else
        return -HTTP_ERROR_VERSION;
    p += 11;
    // Slot 0 of the table is the request line, the method as key and the target as value. Header
    // lines start at index 1, and so do the scans over them. The slot's `upper` is not set here,
    // so restore_case must leave it out.
    request.headers[0].key = method;
    request.headers[0].value = target_view;
    // Header lines. Names are lowered in place; a head that is incomplete or refused gets its
    // letters back (restore_case), since its bytes are read again (a head split across reads) or
    // shown (a refused request's report).
    size_t count = 1;
    uint64_t counted = target_view.size();
    // Cleared before the first header line because restore_case walks `extra` on the early returns
    // below, while extra_lines may still hold the lines of the previous request until the first
    // spill empties it.
    request.extra = nullptr;
    request.extra_count = 0;
    if (counted_limit && counted >= counted_limit)
        return -HTTP_ERROR_HEADER_TOO_LARGE;
    while (true) {
        if (p == end)
            return restore_case(request, count, 0);
        if (*p == '\r') {
            if (p + 1 == end)
                return restore_case(request, count, 0);
            if (p[1] != '\n')
                return restore_case(request, count, -HTTP_ERROR_REQUEST_TARGET);
            p += 2;
            // A key with null data ends the table for the loops that scan it. A real line cannot
            // be mistaken for it, since its key points into the input.
            request.headers[count].key = std::string_view();
            request.headers[count].value = std::string_view();
            return long(p - data);
        }
        // Lines go into slots 1 to 198, and slot 199 stays free for the entry that ends the table.
        bool spill = count >= HTTP_MAX_HEADERS - 1;
        if (spill && !keeps_extra_lines)
            return restore_case(request, count, -HTTP_ERROR_HEADER_TOO_LARGE);
        if (spill) {
            if (!request.extra)
                extra_lines.clear();
            extra_lines.emplace_back();
            // Taken anew after each append, since a growing vector moves its entries. For the same
            // reason `line` below is used only until the next append.
            request.extra = extra_lines.data();
            request.extra_count = extra_lines.size();
        }
        HttpRequest::Header& line = spill ? extra_lines.back() : request.headers[count];
        // The input is const in the signature but is written through this pointer, so callers must
        // pass memory that can be modified.
        char* name = const_cast<char*>(p);
        uint64_t upper = 0;
        while (p < end && is_token((unsigned char)*p)) {
            if (*p >= 'A' && *p <= 'Z') {
                *const_cast<char*>(p) = char(*p + 32);
                size_t at = size_t(p - name);
                // Records where a capital stood: "Content-Length" sets bits 0 and 8, a mask of
                // 257. A letter past the 64th is lowered without a record, because the mask has no
                // bit for it.
                if (at < 64)
                    upper |= uint64_t(1) << at;
            }
            ++p;
        }
        // Noted at once, so that a line cut short gets its letters back too.
        line.key = std::string_view(name, size_t(p - name));
        line.upper = upper;
        // The end index for restore_case. The current line lies at `count` in the table, so it
        // needs count + 1 to be included; a spilled line is reached through `extra` instead.
        size_t lines = spill ? count : count + 1;
        if (p == end)
            return restore_case(request, lines, 0);
        if (*p != ':' || p == name)
            return restore_case(request, lines, -HTTP_ERROR_HEADER_FIELD);
        // The fields that frame the body are read from the table only: past it, such a field
        // is refused rather than left unread.
        if (spill && (line.key == "content-length" || line.key == "transfer-encoding"))
            return restore_case(request, lines, -HTTP_ERROR_HEADER_TOO_LARGE);
        ++p;
        const char* value = p;
        while (p < end && is_value_byte((unsigned char)*p))
            ++p;
        if (p == end)
            return restore_case(request, lines, 0);
        if (*p != '\r')
            return restore_case(request, lines, -HTTP_ERROR_HEADER_FIELD);
        // A carriage return as the last byte is not an error yet, since its line feed may come
        // with the next read.
        if (p + 1 == end)
            return restore_case(request, lines, 0);
        if (p[1] != '\n')
            return restore_case(request, lines, -HTTP_ERROR_HEADER_FIELD);
        std::string_view raw_value(value, size_t(p - value));
        line.value = trim(raw_value);
        if (counted_limit) {
            // node's parser counts a value from its first byte past the spaces after the colon.
            size_t leading = 0;
            while (leading < raw_value.size() && (raw_value[leading] == ' ' || raw_value[leading] == '\t'))
                ++leading;
            // Blanks before the value are left out of the count, blanks after it are not. For the
            // target "/a" and the line "host: x" the sum is 2, then 2 + 4 + 1 = 7.
            counted += line.key.size() + raw_value.size() - leading;
            if (counted >= counted_limit)
                return restore_case(request, lines, -HTTP_ERROR_HEADER_TOO_LARGE);
        }
        // For spilled lines `count` stays at 199, where the end of the table is written.
        if (!spill)
            ++count;
        p += 2;
        if (header_limit && uint64_t(p - data) > header_limit)
            return restore_case(request, count, -HTTP_ERROR_HEADER_TOO_LARGE);
    }
}

// Needs the end entry that parse_head writes on success. The request line is counted too, so two
// header lines give 3, just the `lines` that restore_case expects.
size_t HttpParser::line_count(const HttpRequest& request)
{
    size_t lines = 1;
    while (lines < HTTP_MAX_HEADERS && request.headers[lines].key.data())
        ++lines;
    return lines;
}

// After this the keys show their capitals again, so getHeader and the comparisons with lower-case
// names no longer find such a line. It therefore has to come after the last lookup.
long HttpParser::restore_case(HttpRequest& request, size_t lines, long result)
{
    for (size_t i = 1; i < lines; ++i) {
        HttpRequest::Header& header = request.headers[i];
        char* name = const_cast<char*>(header.key.data());
        // bits &= bits - 1 drops the lowest set bit and __builtin_ctzll gives its position: a mask
        // of 257 restores letter 0, then letter 8.
        for (uint64_t bits = header.upper; bits; bits &= bits - 1)
            name[__builtin_ctzll(bits)] = char(name[__builtin_ctzll(bits)] - 32);
        // With the mask cleared, a second call changes nothing; otherwise it would subtract 32
        // from letters already in upper case.
        header.upper = 0;
    }
    for (size_t i = 0; i < request.extra_count; ++i) {
        auto& header = const_cast<HttpRequest::Header&>(request.extra[i]);
        char* name = const_cast<char*>(header.key.data());
        for (uint64_t bits = header.upper; bits; bits &= bits - 1)
            name[__builtin_ctzll(bits)] = char(name[__builtin_ctzll(bits)] - 32);
        header.upper = 0;
    }
    return result;
}

// Runs once parse_head has a whole head. `after` is the input behind it, and `used` reports how
// many of those bytes were taken as body, so that the caller knows where the next request begins.
HttpParser::Result HttpParser::finish_head(HttpRequest& request, size_t head_length, const char* after, size_t after_length,
                                           size_t& used, void* user, void* context, uint8_t* tunnel, bool connect,
                                           bool check_authority, RequestHandler on_request, DataHandler on_data)
{
    used = 0;
    if (head_length > max_head_size)
        return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
    // The filter has to be complete before the Host check and the framing scan below, as both skip
    // their loops on what it says.
    std::memset(request.bloom, 0, sizeof request.bloom);
    for (size_t i = 1; request.headers[i].key.data(); ++i)
        header_bloom::add(request.bloom, request.headers[i].key);
    if (check_authority && !target_and_host_are_valid(request, connect))
        return { HTTP_ERROR_MISSING_HOST, nullptr };
    std::string_view content_length;
    bool has_content_length = false;
    bool te_present = false, te_chunked = false, te_error = false;
    if (header_bloom::test(request.bloom, "content-length") || header_bloom::test(request.bloom, "transfer-encoding")) {
        for (size_t i = 1; request.headers[i].key.data(); ++i) {
            const auto& header = request.headers[i];
            if (header.key == "content-length") {
                // A second one, even with the same value, is refused as node does: a proxy in
                // front may have framed the body by the other.
                if (header.value.empty() || has_content_length)
                    return { HTTP_ERROR_CONTENT_LENGTH, nullptr };
                content_length = header.value;
                has_content_length = true;
            } else if (header.key == "transfer-encoding") {
                // Several of these lines form one list. A line that follows one ending in chunked
                // puts a coding after it and is refused, while "gzip" on one line and "chunked" on
                // the next is accepted.
                if (te_present && te_chunked) {
                    te_error = true;
                    break;
                }
                te_present = true;
                std::string_view last;
                std::string_view rest = header.value;
                while (true) {
                    size_t comma = rest.find(',');
                    std::string_view token = trim(rest.substr(0, comma));
                    // Empty list elements are passed over, so "chunked," still ends in chunked,
                    // whereas "chunked, gzip" is refused when gzip is reached.
                    if (!token.empty()) {
                        // chunked only once, and only as the last coding (RFC 9112 6.1).
                        if (equals_nocase(last, "chunked"))
                            te_error = true;
                        last = token;
                    }
                    if (comma == std::string_view::npos)
                        break;
                    rest.remove_prefix(comma + 1);
                }
                te_chunked = equals_nocase(last, "chunked");
            }
        }
    }
    // A body with both a length and a transfer coding could be framed in two ways, and one whose
    // last coding is not chunked has no end that can be found in a request.
    if (te_error || (te_present && has_content_length) || (te_present && !te_chunked))
        return { HTTP_ERROR_TRANSFER_ENCODING, nullptr };
    std::string_view target = request.headers[0].value;
    // Without a "?" the separator is the target's size, so getUrl gives the whole target and
    // getQuery nothing. For "/a?b=1" it is 2, which gives "/a" and "b=1".
    size_t question = target.find('?');
    request.query_separator = unsigned(question == std::string_view::npos ? target.size() : question);
    uint64_t body_length = 0;
    if (has_content_length) {
        // 18 digits stay below 10^18 and cannot overflow the 64-bit sum built below.
        if (content_length.size() > 18) {
            remaining = ~0ull;
            return { HTTP_ERROR_CONTENT_LENGTH, nullptr };
        }
        for (char c : content_length) {
            if (c < '0' || c > '9') {
                remaining = ~0ull;
                return { HTTP_ERROR_CONTENT_LENGTH, nullptr };
            }
            body_length = body_length * 10 + uint64_t(c - '0');
        }
        // Keeps a length apart from chunked_state: consume_body takes a `remaining` below this
        // limit for a byte count, and chunked_state, 2^62, lies above it.
        if (body_length >= content_length_limit) {
            remaining = ~0ull;
            return { HTTP_ERROR_CONTENT_LENGTH, nullptr };
        }
    }
    // Set before the handler runs and read again after it, so the value the flag has when the
    // handler returns decides how the following bytes are treated.
    if (connect)
        *tunnel = 1;
    ++heads;
    request.rest = after;
    request.rest_length = after_length;
    void* returned = on_request(user, &request, context);
    // The head's bytes as they came: a held request is parsed again, and a later refused one in
    // the same read is reported with them. A handler that closed or upgraded the connection may
    // have freed a head parsed from the fallback.
    if (returned == user || returned == hold())
        restore_case(request, line_count(request), 0);
    // The held request will be parsed again and then sets the flag anew if it is a CONNECT.
    if (returned == hold()) {
        *tunnel = 0;
        return { 0, returned };
    }
    if (returned != user)
        return { 0, returned };
    // In a tunnel `remaining` only has to be non-zero, so that the next consume goes to
    // consume_body, which looks at the tunnel flag first.
    if (*tunnel) {
        // After CONNECT every further byte belongs to the tunnel, however the reads split it.
        remaining = chunked_state;
        used = after_length;
        return { 0, after_length ? on_data(user, after, after_length, false, context) : user };
    }
    if (te_chunked) {
        remaining = chunked_state;
        chunk_phase = 0;
        chunk_size = 0;
        chunk_digits = false;
        chunk_left = 0;
        const char* cursor = after;
        size_t left = after_length;
        bool done = false;
        Result result = consume_body(cursor, left, user, context, tunnel, on_data, done);
        // consume_body lowers `left` by what it took. If 12 of 30 bytes belong to the next
        // request, `used` becomes 18.
        used = after_length - left;
        return result;
    }
    if (body_length > 0) {
        // With a Content-Length of 10 and 4 bytes at hand, 4 are given without the last flag and
        // `remaining` becomes 6. Bytes beyond the length are left for the next request.
        size_t given = after_length < body_length ? after_length : size_t(body_length);
        remaining = body_length - given;
        used = given;
        void* next = on_data(user, after, given, remaining == 0, context);
        return { 0, next };
    }
    // A request without a body still gets one call with the last flag set, so the data handler
    // sees its end as it does for one with a body.
    void* next = on_data(user, nullptr, 0, true, context);
    return { 0, next };
}

// Takes what belongs to the current body and moves `data` and `length` past it. `body_done` is set
// when the body ended in this call; otherwise the members hold the place, and a read may break off
// at any byte.
HttpParser::Result HttpParser::consume_body(const char*& data, size_t& length, void* user, void* context, uint8_t* tunnel,
                                            DataHandler on_data, bool& body_done)
{
    body_done = false;
    if (*tunnel) {
        void* next = length ? on_data(user, data, length, false, context) : user;
        data += length;
        length = 0;
        return { 0, next };
    }
    if (remaining < content_length_limit) {
        // `remaining` and `body_done` are brought up to date before on_data is called and are not
        // read after it returns.
        if (length <= remaining) {
            size_t n = length;
            remaining -= n;
            data += n;
            length = 0;
            body_done = remaining == 0;
            void* next = n ? on_data(user, data - n, n, remaining == 0, context) : user;
            return { 0, next };
        }
        // The input reaches past the body: with 5 bytes due and 12 given, the handler gets 5 as
        // the last piece and 7 stay in `length`.
        size_t n = size_t(remaining);
        remaining = 0;
        data += n;
        length -= n;
        body_done = true;
        return { 0, on_data(user, data - n, n, true, context) };
    }
    auto fail = [&]() -> Result {
        remaining = ~0ull;
        return { HTTP_ERROR_CHUNKED, nullptr };
    };
    while (length) {
        unsigned char c = (unsigned char)*data;
        // "5\r\nhello\r\n0\r\n\r\n" runs through phases 0, 2, 3, 4 and 5, back to 0 for the final
        // size, then 2, 6 and 7. An extension adds phase 1, and each trailer line adds 8, 9 and 10
        // before returning to 6.
        switch (chunk_phase) {
        case 0: {  // size digits
            int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit >= 0) {
                // Checked before the multiplication: a size below 2^54 stays below 2^58 after one
                // more digit, so it cannot overflow. "1f" gives 1 * 16 + 15 = 31.
                if (chunk_size >= (1ull << 54))
                    return fail();
                chunk_size = chunk_size * 16 + uint64_t(digit);
                chunk_digits = true;
            } else if (c == ';') {
                chunk_phase = 1;
                chunk_extension_bytes = 0;
            } else if (c == '\r') {
                chunk_phase = 2;
            } else {
                return fail();
            }
            ++data, --length;
            break;
        }
        // The extension's bytes are dropped and only counted. Spaces and control bytes other than
        // the carriage return fail, so a line feed alone cannot end the size line.
        case 1:  // extension
            if (c == '\r') {
                chunk_phase = 2;
            } else if (c < '!') {
                return fail();
            } else if (++chunk_extension_bytes > max_chunk_extensions_size) {
                // Does the work of fail() by hand because the code differs: this one selects the
                // 413 answer, not the 400.
                remaining = ~0ull;
                return { HTTP_ERROR_CHUNK_EXTENSIONS, nullptr };
            }
            ++data, --length;
            break;
        case 2:  // LF of the size line
            // chunk_digits tells the size 0 from a line with no digit. Both leave chunk_size at 0,
            // and without the flag an empty line would pass for the last chunk.
            if (c != '\n' || !chunk_digits)
                return fail();
            ++data, --length;
            if (chunk_size == 0) {
                chunk_phase = 6;
                chunk_left = 0;  // counts the trailer's bytes from here
                // The handler learns of the end here, before the trailer is read. The request
                // itself is finished only in phase 7, so the next head is not looked for until
                // then.
                void* next = on_data(user, nullptr, 0, true, context);
                if (next != user)
                    return { 0, next };
            } else {
                chunk_left = chunk_size;
                chunk_phase = 3;
            }
            break;
        case 3: {  // data
            // A chunk may arrive over several reads, and each piece is passed on as it comes. The
            // last flag stays false because only a chunk of size 0 shows that the data is over.
            size_t n = length < chunk_left ? length : size_t(chunk_left);
            chunk_left -= n;
            data += n;
            length -= n;
            if (chunk_left == 0)
                chunk_phase = 4;
            void* next = on_data(user, data - n, n, false, context);
            if (next != user)
                return { 0, next };
            break;
        }
        // Exactly CRLF must follow the data, so a chunk longer than its stated size fails here.
        case 4:
            if (c != '\r')
                return fail();
            chunk_phase = 5;
            ++data, --length;
            break;
        case 5:
            if (c != '\n')
                return fail();
            chunk_phase = 0;
            chunk_size = 0;
            chunk_digits = false;
            ++data, --length;
            break;
        case 6:  // after the last chunk: the CRLF that ends the body, or a trailer field line
            if (c == '\r') {
                chunk_phase = 7;
            } else if (is_token(c)) {
                chunk_phase = 8;
            } else {
                return fail();
            }
            // chunk_left goes on adding across the trailer's lines, so max_head_size bounds them
            // together, not one by one.
            if (++chunk_left > max_head_size)
                return fail();
            ++data, --length;
            break;
        case 8:  // a trailer field's name; the fields are read over and dropped, as node leaves them
            if (c == ':')
                chunk_phase = 9;
            else if (!is_token(c))
                return fail();
            if (++chunk_left > max_head_size)
                return fail();
            ++data, --length;
            break;
        case 9:  // its value, up to the line's CRLF
            if (c == '\r')
                chunk_phase = 10;
            else if (!is_value_byte(c))
                return fail();
            if (++chunk_left > max_head_size)
                return fail();
            ++data, --length;
            break;
        case 10:
            if (c != '\n')
                return fail();
            chunk_phase = 6;
            ++data, --length;
            break;
        // Ends the message without another on_data call, since the last flag went out with the
        // size line. Returning at once leaves the remaining bytes to the next request.
        case 7:
            if (c != '\n')
                return fail();
            ++data, --length;
            remaining = 0;
            chunk_phase = 0;
            body_done = true;
            return { 0, user };
        }
    }
    return { 0, user };
}

HttpParser::Result HttpParser::consume(const char* data, size_t length, void* user, void* context, uint64_t header_limit,
                                       uint8_t* tunnel, bool check_authority, RequestHandler on_request,
                                       DataHandler on_data)
{
    // A body framing error leaves all bits set in `remaining`. The start of a next request is then
    // unknown, so later calls are refused without looking at their bytes.
    if (remaining == ~0ull)
        return { HTTP_ERROR_CHUNKED, nullptr };
    if (lenient)
        return consume_lenient(data, length, user, context, tunnel, on_request, on_data);
    if (remaining) {
        bool done = false;
        // `data` and `length` are passed by reference, so when the body is done the code below
        // continues with the bytes behind it.
        Result result = consume_body(data, length, user, context, tunnel, on_data, done);
        if (result.error || result.user != user || !done)
            return result;
    }
    if (!fallback.empty()) {
        size_t had = fallback.size();
        // No more is copied than max_head_size allows. The copy may run past the head, so body
        // bytes are taken from `data` further down and not from here.
        size_t room = max_head_size > had ? size_t(max_head_size - had) : 0;
        size_t take = length < room ? length : room;
        fallback.reserve(had + take + 32);
        fallback.append(data, take);
        HttpRequest request;
        bool connect = false;
        long head = parse_head(fallback.data(), fallback.size(), request, header_limit, &connect);
        if (head < 0)
            return { uint8_t(-head), nullptr };
        if (head == 0) {
            if (fallback.size() >= max_head_size)
                return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
            return { 0, user };
        }
        // The saved part was incomplete by itself, so the head ends in the new bytes. With 40
        // bytes saved and a head of 100, the first 60 of `data` belong to it.
        size_t used_new = size_t(head) - had;
        size_t used = 0;
        Result result = finish_head(request, size_t(head), data + used_new, length - used_new, used, user, context, tunnel,
                                    connect, check_authority, on_request, on_data);
        if (result.user == hold()) {
            // Cuts off what this call appended before the whole of `data` is added to `held`;
            // otherwise those bytes would be there twice.
            fallback.resize(had);
            held.swap(fallback);
            held.append(data, length);
            fallback.clear();
            return { 0, user };
        }
        // A refused head stays in the fallback, as it came, for the error's report.
        if (result.error) {
            restore_case(request, line_count(request), 0);
            return result;
        }
        // The views in `request` point into this string, so nothing may read them from here on.
        fallback.clear();
        fallback.shrink_to_fit();
        if (result.user != user)
            return result;
        data += used_new + used;
        length -= used_new + used;
        if (remaining)
            return { 0, user };
    }
    while (length) {
        // Bytes skipped here do not count towards the head's size, and a read of nothing but CR
        // and LF saves nothing in the fallback.
        if (skips_blank_lines) {
            while (length && (*data == '\r' || *data == '\n')) {
                ++data;
                --length;
            }
            if (!length)
                break;
        }
        HttpRequest request;
        bool connect = false;
        long head = parse_head(data, length, request, header_limit, &connect);
        if (head < 0)
            return { uint8_t(-head), nullptr };
        if (head == 0) {
            if (length >= max_head_size)
                return { HTTP_ERROR_HEADER_TOO_LARGE, nullptr };
            // parse_head has already put the capitals back, so the copy holds the bytes as they
            // came and the next parse records the same masks.
            fallback.assign(data, length);
            return { 0, user };
        }
        size_t used = 0;
        Result result = finish_head(request, size_t(head), data + head, length - size_t(head), used, user, context, tunnel,
                                    connect, check_authority, on_request, on_data);
        if (result.user == hold()) {
            // `data` has moved past the requests already handled in this read, so `held` starts at
            // the one set aside.
            held.assign(data, length);
            return { 0, user };
        }
        // When the error arose in the body, finish_head has restored the names before; the masks
        // are then 0 and this call does nothing.
        if (result.error)
            restore_case(request, line_count(request), 0);
        if (result.error || result.user != user)
            return result;
        // Steps to the next pipelined request: a head of 80 bytes with 20 bytes of body moves on
        // by 100.
        data += size_t(head) + used;
        length -= size_t(head) + used;
        if (remaining)
            return { 0, user };  // the body goes on in later reads
    }
    return { 0, user };
}

// Makes the helper from the unnamed namespace available to other source files.
bool http_equals_nocase(std::string_view text, std::string_view lower)
{
    return equals_nocase(text, lower);
}

}  // namespace uWS
