/*
 * Parses HTTP/1 messages, and start lines that use the RTSP and ICE protocol words, from input
 * that may be split across calls, and reports the parts through a callback table. Parser::execute
 * wraps the bytes of one call in a short-lived Machine, whose run loop moves from state to state;
 * what must outlive the call, such as state, flags, counters and the open span, is kept in Parser.
 * A message passes through start line, header fields, body and completion, after which the parser
 * starts again, closes or stops for another protocol. Call an init method first, then execute as
 * input arrives, then finish at end of stream.
 */
#include "proto/http1/parser.h"

#include "proto/http1/byte_classes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kiv::http1 {

// The position of a name is its method number: it is stored in Parser::method and used as the bit
// index in the masks below, for example GET 1, SOURCE 33, PRI 34, QUERY 46. Inserting or moving a
// name shifts those numbers, so methods_http, methods_rtsp, methods_ice and method_pri have to
// change with it.
const char* const method_names[method_count] = {
    "DELETE", "GET", "HEAD", "POST", "PUT", "CONNECT", "OPTIONS", "TRACE", "COPY", "LOCK", "MKCOL", "MOVE",
    "PROPFIND", "PROPPATCH", "SEARCH", "UNLOCK", "BIND", "REBIND", "UNBIND", "ACL", "REPORT", "MKACTIVITY",
    "CHECKOUT", "MERGE", "M-SEARCH", "NOTIFY", "SUBSCRIBE", "UNSUBSCRIBE", "PATCH", "PURGE", "MKCALENDAR",
    "LINK", "UNLINK", "SOURCE", "PRI", "DESCRIBE", "ANNOUNCE", "SETUP", "PLAY", "PAUSE", "TEARDOWN",
    "GET_PARAMETER", "SET_PARAMETER", "REDIRECT", "RECORD", "FLUSH", "QUERY",
};

namespace {

// The value is kept in Parser::state between calls, so input can end in the middle of a word and
// the next call goes on from there. Some states only act and are served by the first switch in
// Machine::run; the others look at the byte under the cursor in the second switch.
enum State : uint8_t {
    S_START,
    S_BEGIN,
    S_BOTH_FIRST,
    S_BOTH_AFTER_H,
    S_REQ_METHOD,
    S_REQ_AFTER_METHOD,
    S_REQ_SPACES,
    S_URL_START,
    S_URL_SCHEMA,
    S_URL_SCHEMA_SLASHES,
    S_URL_SERVER,
    S_URL_SERVER_AT,
    S_URL_PATH,
    S_URL_QUERY,
    S_URL_FRAGMENT,
    S_URL_CR,
    S_REQ_PROTOCOL,
    S_PROTOCOL_SLASH,
    S_VERSION_MAJOR,
    S_VERSION_DOT,
    S_VERSION_MINOR,
    S_REQ_VERSION_END,
    S_REQ_VERSION_LF,
    S_REQ_PRI,
    S_RES_PROTOCOL,
    S_RES_AFTER_VERSION,
    S_RES_STATUS_DIGIT,
    S_RES_STATUS_AFTER,
    S_RES_STATUS_TEXT,
    S_RES_LINE_LF,
    S_HEADERS_START,
    S_FIELD_START,
    S_FIELD_SPECIAL,
    S_FIELD_COLON,
    S_FIELD_COLON_WS,
    S_FIELD_GENERAL,
    S_VALUE_DISCARD_WS,
    S_VALUE_DISCARD_WS_LF,
    S_VALUE_DISCARD_LWS,
    S_VALUE_START,
    S_VALUE,
    S_VALUE_TOKENS,
    S_VALUE_CONTENT_LENGTH,
    S_VALUE_CONTENT_LENGTH_WS,
    S_VALUE_LF,
    S_VALUE_LWS,
    S_HEADERS_LF,
    S_HEADERS_DONE,
    S_AFTER_HEADERS,
    S_BODY_IDENTITY,
    S_BODY_EOF,
    S_CHUNK_SIZE_START,
    S_CHUNK_SIZE,
    S_CHUNK_SIZE_WS,
    S_CHUNK_SIZE_LF,
    S_CHUNK_SIZE_BARE_LF,
    S_CHUNK_EXTENSIONS,
    S_CHUNK_EXTENSION_NAME,
    S_CHUNK_EXTENSION_VALUE,
    S_CHUNK_EXTENSION_TOKEN,
    S_CHUNK_EXTENSION_QUOTED,
    S_CHUNK_EXTENSION_QUOTED_PAIR,
    S_CHUNK_EXTENSION_QUOTED_END,
    S_CHUNK_HEADER_DONE,
    S_CHUNK_DATA,
    S_CHUNK_DATA_CR,
    S_CHUNK_DATA_LF,
    S_CHUNK_COMPLETE,
    S_MESSAGE_DONE,
    S_AFTER_MESSAGE,
    S_CLOSED,
};

// Which piece of text is being collected for a data callback. Only one can be open at a time,
// since Parser holds a single span and span_start pair.
enum Span : uint8_t { SPAN_NONE, SPAN_URL, SPAN_STATUS, SPAN_FIELD, SPAN_VALUE, SPAN_EXTENSION_NAME, SPAN_EXTENSION_VALUE };

// What the value of the current header means to the parser. special_header never yields
// H_TRANSFER_ENCODING_CHUNKED: value_end sets it once the last token of the value proves to be
// "chunked", and value_complete then turns it into F_CHUNKED.
enum HeaderState : uint8_t {
    H_GENERAL,
    H_CONNECTION,
    H_CONTENT_LENGTH,
    H_TRANSFER_ENCODING,
    H_UPGRADE,
    H_TRANSFER_ENCODING_CHUNKED,
};

struct SpecialHeader {
    const char* name;
    uint8_t length;
    HeaderState state;
};
// The names must be lower case, because only the input side is folded when comparing. None may be
// a prefix of another: S_FIELD_SPECIAL accepts a name when it is complete and the only candidate
// left, so a shorter name inside a longer one would be missed when read byte by byte.
constexpr SpecialHeader special_headers[] = {
    { "connection", 10, H_CONNECTION },
    { "content-length", 14, H_CONTENT_LENGTH },
    { "proxy-connection", 16, H_CONNECTION },
    { "transfer-encoding", 17, H_TRANSFER_ENCODING },
    { "upgrade", 7, H_UPGRADE },
};
// One bit for each table entry: five entries give (1 << 5) - 1 = 31, the starting candidates of
// S_FIELD_SPECIAL.
constexpr uint32_t all_special_headers = (1u << std::size(special_headers)) - 1;

// Folds ASCII letters only, whatever the locale: 'A' (0x41) becomes 0x61, while bytes outside A to
// Z come back as they are.
inline uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }
// Gives 0 to 15 for a hexadecimal digit in either case, so 'F' is folded to 'f' and yields 15. Any
// other byte gives -1, which callers use as the sign that the number has ended or is malformed.
inline int hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The methods each protocol word admits.
constexpr uint64_t bit(unsigned m) { return uint64_t(1) << m; }
// Numbers 0 to 34 (DELETE up to PRI) and 46 (QUERY). The names from DESCRIBE to FLUSH, 35 to 45,
// are left out, so PLAY is refused in front of HTTP/1.1.
constexpr uint64_t methods_http = ((bit(34) - 1) | bit(34) | bit(46));
// OPTIONS, GET and POST are shared with HTTP; the others are the run from DESCRIBE (35) to FLUSH
// (45).
constexpr uint64_t methods_rtsp = bit(6) | bit(35) | bit(36) | bit(37) | bit(38) | bit(39) | bit(40) | bit(41) | bit(42)
    | bit(43) | bit(44) | bit(45) | bit(1) | bit(3);
constexpr uint64_t methods_ice = bit(33);
// The starting candidates of method_byte, one bit per name. The masks are 64 bits wide, so the
// method table has to stay below 64 names for this shift to be valid.
constexpr uint64_t all_methods = bit(method_count) - 1;
constexpr uint8_t method_pri = 34;

struct Protocol {
    const char* word;
    uint8_t length;
};
// The order matters: protocol_byte uses the position as a candidate bit, starts from the mask 7
// for these three, and picks the method check by index 0, 1 or 2. The first letters differ, so one
// byte is enough to settle which word is meant.
constexpr Protocol protocols[] = { { "HTTP", 4 }, { "RTSP", 4 }, { "ICE", 3 } };

// What follows "PRI * HTTP/2.0" in the HTTP/2 connection preface. The start line up to the version
// is read like any other request, and S_REQ_PRI then compares these ten bytes one at a time.
constexpr char h2_preface[] = "\r\n\r\nSM\r\n\r\n";

// The method whose name followed by a space starts at `p`, or -1.
int whole_method(const char* p, const char* end)
{
    // The longest names, GET_PARAMETER and SET_PARAMETER, have 13 characters, so a space that ends
    // a known method is within the first 14 bytes. Finding none is no error: the name may be cut
    // off by the end of the input or be invalid, and the caller falls back to method_byte to find
    // out which.
    const char* space = static_cast<const char*>(std::memchr(p, ' ', std::min<size_t>(static_cast<size_t>(end - p), 14)));
    if (!space || space == p)
        return -1;
    size_t length = static_cast<size_t>(space - p);
    for (unsigned i = 0; i < method_count; ++i) {
        if (method_names[i][0] == *p && std::strlen(method_names[i]) == length && std::memcmp(method_names[i], p, length) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The special header a whole name stands for (case-insensitively).
HeaderState special_header(const char* name, size_t length)
{
    for (const SpecialHeader& special : special_headers) {
        // The five lengths (10, 14, 16, 17 and 7) all differ, so at most one entry is compared
        // character by character.
        if (special.length != length)
            continue;
        size_t i = 0;
        while (i < length && lower(static_cast<uint8_t>(name[i])) == static_cast<uint8_t>(special.name[i]))
            ++i;
        if (i == length)
            return special.state;
    }
    return H_GENERAL;
}

// The 64-bit candidate set is stored as two 32-bit words, the low one first. Word 0 is used again
// for the protocol words and the special headers, so the mask holds method candidates only while
// the method is being read; the result is safe in Parser::method by then.
uint64_t method_mask(const Parser& parser)
{
    return uint64_t(parser.method_candidates[0]) | (uint64_t(parser.method_candidates[1]) << 32);
}
void set_method_mask(Parser& parser, uint64_t mask)
{
    parser.method_candidates[0] = static_cast<uint32_t>(mask);
    parser.method_candidates[1] = static_cast<uint32_t>(mask >> 32);
}

}  // namespace

// The macro turns each constant into a case that returns its own spelling. The fallback can be
// reached in practice, since a data callback's non-zero result is stored as the error unchanged
// and need not be one of these codes. The returned strings are literals and are not to be freed.
const char* errno_name(int32_t error)
{
    switch (error) {
#define KIV_HTTP1_ERRNO(name) \
    case name:                \
        return #name;
        KIV_HTTP1_ERRNO(HPE_OK)
        KIV_HTTP1_ERRNO(HPE_INTERNAL)
        KIV_HTTP1_ERRNO(HPE_STRICT)
        KIV_HTTP1_ERRNO(HPE_LF_EXPECTED)
        KIV_HTTP1_ERRNO(HPE_UNEXPECTED_CONTENT_LENGTH)
        KIV_HTTP1_ERRNO(HPE_CLOSED_CONNECTION)
        KIV_HTTP1_ERRNO(HPE_INVALID_METHOD)
        KIV_HTTP1_ERRNO(HPE_INVALID_URL)
        KIV_HTTP1_ERRNO(HPE_INVALID_CONSTANT)
        KIV_HTTP1_ERRNO(HPE_INVALID_VERSION)
        KIV_HTTP1_ERRNO(HPE_INVALID_HEADER_TOKEN)
        KIV_HTTP1_ERRNO(HPE_INVALID_CONTENT_LENGTH)
        KIV_HTTP1_ERRNO(HPE_INVALID_CHUNK_SIZE)
        KIV_HTTP1_ERRNO(HPE_INVALID_STATUS)
        KIV_HTTP1_ERRNO(HPE_INVALID_EOF_STATE)
        KIV_HTTP1_ERRNO(HPE_INVALID_TRANSFER_ENCODING)
        KIV_HTTP1_ERRNO(HPE_CB_MESSAGE_BEGIN)
        KIV_HTTP1_ERRNO(HPE_CB_HEADERS_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_CB_MESSAGE_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_CB_CHUNK_HEADER)
        KIV_HTTP1_ERRNO(HPE_CB_CHUNK_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_PAUSED)
        KIV_HTTP1_ERRNO(HPE_PAUSED_UPGRADE)
        KIV_HTTP1_ERRNO(HPE_PAUSED_H2_UPGRADE)
        KIV_HTTP1_ERRNO(HPE_USER)
        KIV_HTTP1_ERRNO(HPE_CR_EXPECTED)
        KIV_HTTP1_ERRNO(HPE_CB_URL_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_CB_STATUS_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_CB_HEADER_FIELD_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_CB_HEADER_VALUE_COMPLETE)
        KIV_HTTP1_ERRNO(HPE_UNEXPECTED_SPACE)
        KIV_HTTP1_ERRNO(HPE_CB_RESET)
#undef KIV_HTTP1_ERRNO
    }
    return "HPE_UNKNOWN";
}

// Puts the parser back to a fresh state and keeps only the owner's data pointer. Whatever else was
// set earlier is lost, lenient_flags included, so those are to be set after this call. The
// callback table is kept by pointer and has to outlive its use by the parser.
void Parser::init(Kind kind, const Callbacks* table)
{
    void* owner = data;
    *this = Parser();
    data = owner;
    type = kind;
    callbacks = table;
}

// Prepares for input that begins directly at a chunk size line, with no start line or headers
// before it. The fields set here stand in for what the headers would have established, so that
// should_keep_alive and message_needs_eof give sensible answers at the end. Neither
// on_message_begin nor on_headers_complete is called for this first body.
void Parser::init_chunked_body(const Callbacks* table)
{
    init(Kind::response, table);
    http_major = 1;
    http_minor = 1;
    status_code = 200;
    flags = F_CHUNKED;
    // The body is complete only after the zero-size chunk and its trailer section, so an end of
    // stream before that must be reported by finish.
    finish_state = FINISH_UNSAFE;
    state = S_CHUNK_SIZE_START;
}

// Takes effect at the next execute, which returns the stored error without reading. The run loop
// does not look at the error between bytes, so a callback that wants to stop in the middle of the
// input has to return HPE_PAUSED instead. An earlier error is kept, and error_pos is not touched.
void Parser::pause()
{
    if (error != HPE_OK)
        return;
    error = HPE_PAUSED;
    reason = "Paused";
}

// Clears a plain pause only; real errors and the upgrade pauses stay. After a pause asked for by a
// callback's return value, error_pos marks the first byte not yet consumed, and input has to be
// fed again from there.
void Parser::resume()
{
    if (error == HPE_PAUSED)
        error = HPE_OK;
}

// Clears HPE_PAUSED_UPGRADE only. The upgrade flag itself stays set, so if more bytes are fed in,
// S_BEGIN stops the parser again. HPE_PAUSED_H2_UPGRADE is cleared by neither resume method.
void Parser::resume_after_upgrade()
{
    if (error == HPE_PAUSED_UPGRADE)
        error = HPE_OK;
}

// Tells whether only the end of the connection can end the message. That is never so for a
// request, nor for a response without a body: 1xx, 204, 304, or one that the headers callback
// marked with F_SKIPBODY.
bool Parser::message_needs_eof() const
{
    if (type == Kind::request)
        return false;
    if (status_code / 100 == 1 || status_code == 204 || status_code == 304 || (flags & F_SKIPBODY))
        return false;
    // Tested before Content-Length, so when lenient switches let both headers through, an unknown
    // final coding wins over the stated length and the body runs to the end of the stream.
    if ((flags & F_TRANSFER_ENCODING) && !(flags & F_CHUNKED))
        return true;
    if (flags & (F_CHUNKED | F_CONTENT_LENGTH))
        return false;
    // A response with neither chunked coding nor Content-Length has no marked end.
    return true;
}

// Reads the flags of the current message, so ask during on_headers_complete or
// on_message_complete. after_message clears the flags, and from then on a request that said
// "Connection: close" would look persistent.
bool Parser::should_keep_alive() const
{
    // Version 1.1 persists unless "close" was seen. With a zero in either number, as in 1.0, 0.9
    // and 2.0, the connection ends unless "keep-alive" was seen.
    if (http_major > 0 && http_minor > 0) {
        if (flags & F_CONNECTION_CLOSE)
            return false;
    } else if (!(flags & F_CONNECTION_KEEP_ALIVE)) {
        return false;
    }
    // Even a persistent connection cannot be used again when the body lasts until it closes.
    return !message_needs_eof();
}

// To be called when the stream ends. The outcome depends on finish_state: between messages the end
// is fine, in a body that runs to the end of the stream it completes the message, and elsewhere in
// a message it is an error. That error is returned but not stored in Parser::error. A parser that
// has already stopped returns HPE_OK here and calls nothing.
int32_t Parser::finish()
{
    if (error != HPE_OK)
        return HPE_OK;
    switch (finish_state) {
    case FINISH_SAFE_WITH_CB: {
        // Changed before the callback runs, so a second finish does not report the same message as
        // complete again.
        finish_state = FINISH_SAFE;
        int result = callbacks && callbacks->on_message_complete ? callbacks->on_message_complete(*this) : 0;
        return result;
    }
    case FINISH_SAFE:
        return HPE_OK;
    default:
        reason = "Invalid EOF state";
        return HPE_INVALID_EOF_STATE;
    }
}

namespace {

// The body of `execute`: a loop over states, some of which consume a byte and some of which only
// act (callbacks, decisions) and run even when the input is used up.
class Machine {
public:
    Machine(Parser& parser, const char* begin, const char* end)
        : m(parser)
        , p(begin)
        , end(end)
    {
    }

    int32_t run();

private:
    // The lasting state. A Machine lives for one execute call and adds only the cursor to it.
    Parser& m;
    // The next byte not yet consumed. run returns HPE_OK only when this has reached the end, so a
    // caller that gets HPE_OK knows that all its input was used. For other results the position is
    // passed on through error_pos.
    const char* p;
    const char* const end;

    // Stops the parse for good: execute keeps returning this code until the parser is initialised
    // again or, for the pause codes, resumed. Dropping the open span means that text collected so
    // far is not handed to its callback. The reason is kept by pointer, so pass literals.
    int32_t fail(int32_t code, const char* reason, const char* at)
    {
        m.error = code;
        m.reason = reason;
        m.error_pos = at;
        m.span = SPAN_NONE;
        return code;
    }

    Callbacks::Data data_callback(uint8_t span) const
    {
        const Callbacks* c = m.callbacks;
        if (!c)
            return nullptr;
        // SPAN_NONE has no case and yields null, which makes span_end harmless when nothing is
        // open.
        switch (span) {
        case SPAN_URL: return c->on_url;
        case SPAN_STATUS: return c->on_status;
        case SPAN_FIELD: return c->on_header_field;
        case SPAN_VALUE: return c->on_header_value;
        case SPAN_EXTENSION_NAME: return c->on_chunk_extension_name;
        case SPAN_EXTENSION_VALUE: return c->on_chunk_extension_value;
        }
        return nullptr;
    }

    // The start is a pointer into the current input. If the span is still open when the next call
    // begins, execute moves it to the start of the new buffer.
    void span_begin(uint8_t span)
    {
        m.span = span;
        m.span_start = p;
    }
    // Hands the open span up to `p` to its callback; a non-zero result stops the parse, reported
    // `after` bytes past `p` (the byte after a terminator that is checked before the span ends).
    int32_t span_end(int after)
    {
        // The span is closed before its callback runs, so that after a pause the next execute
        // finds no open span to move or report again.
        uint8_t span = m.span;
        m.span = SPAN_NONE;
        if (auto callback = data_callback(span)) {
            int result = callback(m, m.span_start, static_cast<size_t>(p - m.span_start));
            if (result == HPE_PAUSED)
                return pause_by_callback("Paused in callback");
            if (result != 0) {
                // Unlike notify, which replaces a failing result by a code of its own, the data
                // callbacks have their result stored and returned as it is.
                m.error = result;
                m.error_pos = p + after;
                return result;
            }
        }
        return HPE_OK;
    }
    // Passes body bytes straight from the input buffer without copying; the pointer is good only
    // during the callback. Callers move the cursor and the state past these bytes first, so after
    // a pause the same bytes are not delivered twice.
    int32_t body(const char* at, size_t length)
    {
        if (!m.callbacks || !m.callbacks->on_body || length == 0)
            return HPE_OK;
        int result = m.callbacks->on_body(m, at, length);
        if (result == HPE_PAUSED)
            return pause_by_callback("Paused in callback");
        if (result != 0) {
            m.error = result;
            m.error_pos = at + length;
        }
        return result;
    }
    // Stops without failing: error_pos is where input has to continue after resume. For
    // notifications the state has to be set before the callback runs, since it is where parsing
    // picks up again.
    int32_t pause_by_callback(const char* reason)
    {
        m.error = HPE_PAUSED;
        m.reason = reason;
        m.error_pos = p;
        return HPE_PAUSED;
    }
    // A notification: pauses on HPE_PAUSED, fails with `code` on anything else but 0.
    int32_t notify(Callbacks::Notify callback, int32_t code, const char* reason, const char* pause_reason)
    {
        if (!callback)
            return HPE_OK;
        int result = callback(m);
        if (result == 0)
            return HPE_OK;
        if (result == HPE_PAUSED)
            return pause_by_callback(pause_reason);
        // The callback's own number is dropped here; the caller's code says which callback failed.
        return fail(code, reason, p);
    }

    // True if at least one of the given switches is on, so several can be combined into one
    // question.
    bool lenient(uint16_t flags) const { return m.lenient_flags & flags; }
    // The LF after a CR: taken when there; without it the line still ends under the lenient
    // switches (optional LF after CR, and `also`), else the parse fails.
    int32_t line_feed(uint8_t c, uint8_t next, int32_t code, const char* reason, uint16_t also = 0)
    {
        if (c == '\n')
            ++p;
        else if (!lenient(LENIENT_OPTIONAL_LF_AFTER_CR | also))
            return fail(code, reason, p);
        // When the LF is missing but tolerated, the byte is left in place and becomes the first
        // one of the next state.
        m.state = next;
        return HPE_OK;
    }
    // A line ended by LF alone: taken under the lenient switch, else the parse fails.
    int32_t bare_line_feed(uint8_t next, int32_t code, const char* reason)
    {
        // The LF is consumed before the check, so in the failing case error_pos points just after
        // it.
        ++p;
        if (!lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
            return fail(code, reason, p);
        m.state = next;
        return HPE_OK;
    }
    bool is_request() const { return m.type == Kind::request; }

    int32_t start_message();
    int32_t method_byte(uint8_t c);
    int32_t url_end(uint8_t c);
    int32_t protocol_byte(uint8_t c, bool request);
    int32_t version_complete();
    int32_t field_end();
    int32_t value_start();
    int32_t value_end(uint8_t c);
    int32_t value_complete();
    void token_byte(uint8_t c);
    bool token_is(const char* word) const;
    int32_t token_end();
    int32_t headers_done();
    int32_t after_headers();
    int32_t message_done();
    int32_t after_message();
};

// The whole token has to match. An overflowed token never does, even if the part that was kept
// happens to equal the word.
bool Machine::token_is(const char* word) const
{
    size_t length = std::strlen(word);
    return !m.token_overflow && m.token_length == length && std::memcmp(m.token, word, length) == 0;
}

// Connection and Transfer-Encoding values are read as comma-separated tokens (lower-cased,
// without surrounding white space); only the few words that matter are kept.
void Machine::token_byte(uint8_t c)
{
    if (c == ' ' || c == '\t') {
        if (m.token_length)
            m.match_length = 1;  // white space seen after the token
        return;
    }
    // Either a second word follows after white space or the buffer is full, and in both cases the
    // token can be none of the known words. For "close x" the space sets match_length to 1, and
    // the 'x' then marks the overflow, so F_CONNECTION_CLOSE is not set.
    if (m.match_length || m.token_length == sizeof(m.token)) {
        m.token_overflow = true;
        return;
    }
    m.token[m.token_length++] = static_cast<char>(lower(c));
}

// A token of the value ended (at a comma or at the end of the value).
int32_t Machine::token_end()
{
    // Flags add up over the tokens, so "Keep-Alive, Upgrade" sets both. Transfer-Encoding tokens
    // need no action here: a "chunked" counts only as the last one, which value_end decides.
    if (m.header_state == H_CONNECTION) {
        if (token_is("close"))
            m.flags |= F_CONNECTION_CLOSE;
        else if (token_is("keep-alive"))
            m.flags |= F_CONNECTION_KEEP_ALIVE;
        else if (token_is("upgrade"))
            m.flags |= F_CONNECTION_UPGRADE;
    }
    return HPE_OK;
}

// Called at the first byte that is not a line end, without consuming it. Flags and length of the
// message before are reset here, while upgrade is kept because S_BEGIN still has to look at it.
// From here until the message is over, an end of stream counts as an error unless after_headers
// decides otherwise.
int32_t Machine::start_message()
{
    m.message_start = p;
    m.flags = 0;
    m.content_length = 0;
    m.finish_state = FINISH_UNSAFE;
    // Set before the notification, so that resuming after a pause goes on with S_BEGIN and does
    // not announce the message a second time.
    m.state = S_BEGIN;
    if (int32_t e = notify(m.callbacks ? m.callbacks->on_message_begin : nullptr, HPE_CB_MESSAGE_BEGIN,
            "`on_message_begin` callback error", "`on_message_begin` pause"))
        return e;
    return HPE_OK;
}

// One byte of the request method, matched against the method names as a prefix tree.
int32_t Machine::method_byte(uint8_t c)
{
    // The candidates are the names that agree with all bytes read so far, so each has at least
    // `at` characters and reading its next one stays inside the string. `rest &= rest - 1` drops
    // the lowest set bit and thereby visits each candidate once.
    uint64_t candidates = method_mask(m);
    uint64_t next = 0;
    uint8_t at = m.match_length;
    for (uint64_t rest = candidates; rest; rest &= rest - 1) {
        unsigned index = static_cast<unsigned>(__builtin_ctzll(rest));
        // A zero byte in the input must not match the terminator of a name, or the next round
        // would read beyond that name.
        if (c != 0 && method_names[index][at] == static_cast<char>(c))
            next |= bit(index);
    }
    if (next) {
        ++p;
        m.match_length = at + 1;
        set_method_mask(m, next);
        // Done when the only name left is complete.
        if ((next & (next - 1)) == 0) {
            unsigned index = static_cast<unsigned>(__builtin_ctzll(next));
            if (method_names[index][at + 1] == '\0') {
                m.method = static_cast<uint8_t>(index);
                m.state = S_REQ_AFTER_METHOD;
            }
        }
        return HPE_OK;
    }
    // No candidate goes on with this byte, but one may end exactly here. After "GET" both GET and
    // GET_PARAMETER are left; a space matches neither, and GET, whose next character is the
    // terminator, is chosen. The byte is not consumed, and S_REQ_AFTER_METHOD checks that it is a
    // space.
    for (uint64_t rest = candidates; rest; rest &= rest - 1) {
        unsigned index = static_cast<unsigned>(__builtin_ctzll(rest));
        if (method_names[index][at] == '\0' && at > 0) {
            m.method = static_cast<uint8_t>(index);
            m.state = S_REQ_AFTER_METHOD;
            return HPE_OK;
        }
    }
    return fail(HPE_INVALID_METHOD, "Invalid method encountered", p);
}

// The request target ended at `c` (space, CR or LF), which is consumed.
int32_t Machine::url_end(uint8_t c)
{
    if (int32_t e = span_end(0))
        return e;
    ++p;
    if (c == ' ') {
        m.state = S_REQ_PROTOCOL;
        m.match_length = 0;
        // Word 0 held method candidates until now and is about to be used for the protocol words.
        m.method_candidates[0] = 0;
        return HPE_OK;
    }
    if (c == '\r') {
        m.state = S_URL_CR;
        return HPE_OK;
    }
    // A target followed directly by a line end is taken as version 0.9, here for a bare LF and in
    // S_URL_CR for CRLF. The header section is still read, so "GET /x" needs an empty line after
    // it to be complete.
    m.http_major = 0;
    m.http_minor = 9;
    m.state = S_HEADERS_START;
    return HPE_OK;
}

// One byte of "HTTP", "RTSP" or "ICE".
int32_t Machine::protocol_byte(uint8_t c, bool request)
{
    uint8_t at = m.match_length;
    // At the first byte the stored mask may still hold something else, so the mask starts at 7,
    // all three words. S_BOTH_AFTER_H enters with one letter already matched and has set the mask
    // itself.
    uint32_t candidates = at == 0 ? 7u : m.method_candidates[0];
    uint32_t next = 0;
    for (unsigned i = 0; i < std::size(protocols); ++i) {
        if ((candidates & (1u << i)) && protocols[i].word[at] == static_cast<char>(c))
            next |= 1u << i;
    }
    if (!next)
        return fail(HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", p);
    ++p;
    m.match_length = at + 1;
    m.method_candidates[0] = next;
    unsigned index = static_cast<unsigned>(__builtin_ctz(next));
    // Wait for more bytes while several words are possible or the only one left is unfinished.
    // "ICE" is complete after three bytes, the other two after four.
    if ((next & (next - 1)) || protocols[index].length != at + 1)
        return HPE_OK;
    m.state = S_PROTOCOL_SLASH;
    if (!request)
        return HPE_OK;
    // Only requests have a method to check against the word. "PLAY * HTTP/1.0" fails here, because
    // bit 38 is not in methods_http, while "PLAY * RTSP/1.0" passes.
    uint64_t method = bit(m.method);
    if (index == 0 && !(method & methods_http))
        return fail(HPE_INVALID_CONSTANT, "Invalid method for HTTP/x.x request", p);
    if (index == 1 && !(method & methods_rtsp))
        return fail(HPE_INVALID_CONSTANT, "Invalid method for RTSP/x.x request", p);
    if (index == 2 && !(method & methods_ice))
        return fail(HPE_INVALID_CONSTANT, "Expected SOURCE method for ICE/x.x request", p);
    return HPE_OK;
}

// The minor version digit was consumed.
int32_t Machine::version_complete()
{
    if (!lenient(LENIENT_VERSION)) {
        uint8_t major = m.http_major;
        uint8_t minor = m.http_minor;
        // Accepts 1.0, 1.1, 0.9 and 2.0, for all three protocol words alike. Versions such as 1.2
        // or 3.0 need the lenient switch.
        bool known = (major == 1 && minor <= 1) || (major == 0 && minor == 9) || (major == 2 && minor == 0);
        if (!known)
            return fail(HPE_INVALID_VERSION, "Invalid HTTP version", p);
    }
    // PRI leads to the rest of the HTTP/2 preface instead of header fields. match_length is
    // cleared below because S_REQ_PRI uses it as its index into h2_preface.
    if (is_request())
        m.state = m.method == method_pri ? S_REQ_PRI : S_REQ_VERSION_END;
    else
        m.state = S_RES_AFTER_VERSION;
    m.match_length = 0;
    return HPE_OK;
}

// A header name ended at the colon under `p`.
int32_t Machine::field_end()
{
    if (int32_t e = span_end(1))
        return e;
    ++p;
    // Content-Length and Transfer-Encoding can give two different ends for one body, so the pair
    // is refused whichever comes first. The check runs at the colon of the second header, before
    // its value is read.
    if (!lenient(LENIENT_CHUNKED_LENGTH)) {
        if (m.header_state == H_TRANSFER_ENCODING && (m.flags & F_CONTENT_LENGTH))
            return fail(HPE_INVALID_TRANSFER_ENCODING, "Transfer-Encoding can't be present with Content-Length", p);
        if (m.header_state == H_CONTENT_LENGTH && (m.flags & F_TRANSFER_ENCODING))
            return fail(HPE_INVALID_CONTENT_LENGTH, "Content-Length can't be present with Transfer-Encoding", p);
    }
    m.state = S_VALUE_DISCARD_WS;
    return HPE_OK;
}

// The first byte of a value is under `p` and its span has begun.
int32_t Machine::value_start()
{
    switch (m.header_state) {
    case H_UPGRADE:
        m.flags |= F_UPGRADE;
        m.state = S_VALUE;
        return HPE_OK;
    case H_TRANSFER_ENCODING:
        if (m.flags & F_CHUNKED) {
            // chunked must be the last coding: another one after it leaves the length unknown.
            if (is_request() && !lenient(LENIENT_TRANSFER_ENCODING)) {
                ++p;
                return fail(HPE_INVALID_TRANSFER_ENCODING, "Invalid `Transfer-Encoding` header value", p);
            }
            // Reached for a response or under the lenient switch. The earlier "chunked" no longer
            // counts; only if this field also ends in "chunked" does value_complete set the flag
            // again. A response with one field "chunked" and then another "gzip" is read until the
            // stream ends.
            m.flags &= ~F_CHUNKED;
        }
        // Set whatever the coding is. Without F_CHUNKED beside it, this flag means that the length
        // of the body is unknown.
        m.flags |= F_TRANSFER_ENCODING;
        m.token_length = 0;
        m.token_overflow = false;
        m.match_length = 0;
        m.state = S_VALUE_TOKENS;
        return HPE_OK;
    case H_CONTENT_LENGTH:
        // A second Content-Length is refused even when it repeats the same number.
        if (m.flags & F_CONTENT_LENGTH)
            return fail(HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", p);
        m.flags |= F_CONTENT_LENGTH;
        // Digits are added up from zero by S_VALUE_CONTENT_LENGTH, which also sees the first byte,
        // since nothing is consumed here.
        m.content_length = 0;
        m.state = S_VALUE_CONTENT_LENGTH;
        return HPE_OK;
    case H_CONNECTION:
        m.token_length = 0;
        m.token_overflow = false;
        m.match_length = 0;
        m.state = S_VALUE_TOKENS;
        return HPE_OK;
    default:
        m.state = S_VALUE;
        return HPE_OK;
    }
}

// `c` under `p` is not a value byte of the current state: the end of the line or an error.
int32_t Machine::value_end(uint8_t c)
{
    if (c == '\r' || c == '\n') {
        // No comma follows the last token, so it is judged here. In "gzip, chunked" the comma has
        // discarded "gzip" and the token left is "chunked", which makes the body chunked; in
        // "chunked, gzip" it is "gzip", which does not.
        if (m.header_state == H_CONNECTION || m.header_state == H_TRANSFER_ENCODING) {
            if (m.header_state == H_TRANSFER_ENCODING && token_is("chunked"))
                m.header_state = H_TRANSFER_ENCODING_CHUNKED;
            else
                token_end();
        }
        if (int32_t e = span_end(c == '\r' ? 1 : 0))
            return e;
        if (c == '\n' && !lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
            return fail(HPE_CR_EXPECTED, "Missing expected CR after header value", p);
        ++p;
        // In both cases the value is not settled yet: S_VALUE_LWS has to see the first byte of the
        // next line to know whether the value is folded.
        m.state = c == '\r' ? S_VALUE_LF : S_VALUE_LWS;
        return HPE_OK;
    }
    if (int32_t e = span_end(0))
        return e;
    return fail(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);
}

// Runs once the next line is known not to continue the value. Setting F_CHUNKED only now lets a
// folded line still cancel it.
int32_t Machine::value_complete()
{
    if (m.header_state == H_TRANSFER_ENCODING_CHUNKED)
        m.flags |= F_CHUNKED;
    m.header_state = H_GENERAL;
    m.state = S_FIELD_START;
    return HPE_OK;
}

int32_t Machine::headers_done()
{
    // The fields just read were the trailer after the last chunk. They end that chunk and the
    // message, and on_headers_complete is not called a second time.
    if (m.flags & F_TRAILING) {
        m.state = S_MESSAGE_DONE;
        return notify(m.callbacks ? m.callbacks->on_chunk_complete : nullptr, HPE_CB_CHUNK_COMPLETE,
            "`on_chunk_complete` callback error", "`on_chunk_complete` pause");
    }
    // Let the headers-complete callback see whether the message switches protocols.
    if ((m.flags & F_UPGRADE) && (m.flags & F_CONNECTION_UPGRADE))
        m.upgrade = is_request() || m.status_code == 101;
    else
        m.upgrade = m.method == METHOD_CONNECT && is_request();
    // Set before the callback, so that a pause inside it resumes with after_headers and the
    // callback is not repeated.
    m.state = S_AFTER_HEADERS;
    int result = m.callbacks && m.callbacks->on_headers_complete ? m.callbacks->on_headers_complete(m) : 0;
    switch (result) {
    case 0:
        return HPE_OK;
    // The callback says that no body follows despite what the headers state, as with the response
    // to a HEAD request, which the parser cannot know by itself.
    case 1:
        m.flags |= F_SKIPBODY;
        return HPE_OK;
    // No body follows and the connection switches protocol, so after_headers ends the message and
    // after_message stops the parser.
    case 2:
        m.upgrade = true;
        m.flags |= F_SKIPBODY;
        return HPE_OK;
    case HPE_PAUSED:
        return pause_by_callback("Paused by on_headers_complete");
    default:
        return fail(HPE_CB_HEADERS_COMPLETE, "User callback error", p);
    }
}

int32_t Machine::after_headers()
{
    // An upgrade request may still carry a body of its own. A GET with matching Upgrade and
    // Connection headers and "Content-Length: 5" has its five bytes read first, and after_message
    // stops after them because upgrade remains set. CONNECT ends at its headers whatever length
    // they state.
    bool has_body = (m.flags & F_CHUNKED) || m.content_length > 0;
    bool response = !is_request();
    if ((m.upgrade && ((m.method == METHOD_CONNECT && is_request()) || (m.flags & F_SKIPBODY) || !has_body))
        || (response && m.status_code == 101)) {
        // The rest of the connection speaks another protocol.
        m.upgrade = true;
        m.state = S_MESSAGE_DONE;
        return HPE_OK;
    }
    if (response && m.status_code == 100) {
        m.state = S_MESSAGE_DONE;
        return HPE_OK;
    }
    // These statuses have no body even if the headers state a length, so nothing after the empty
    // line may be taken as content.
    if ((m.flags & F_SKIPBODY)
        || (response && (m.status_code == 102 || m.status_code == 103 || m.status_code == 204 || m.status_code == 304))) {
        m.state = S_MESSAGE_DONE;
    } else if (m.flags & F_CHUNKED) {
        m.state = S_CHUNK_SIZE_START;
    } else if (m.flags & F_TRANSFER_ENCODING) {
        // A server cannot find the end of such a request, since closing the connection would also
        // prevent the answer. Only lenient requests and responses go on to read until the stream
        // ends.
        if (is_request() && !lenient(LENIENT_CHUNKED_LENGTH) && !lenient(LENIENT_TRANSFER_ENCODING))
            return fail(HPE_INVALID_TRANSFER_ENCODING, "Request has invalid `Transfer-Encoding`", p);
        // From here the end of the stream is the normal end of the message, and finish then calls
        // on_message_complete.
        m.finish_state = FINISH_SAFE_WITH_CB;
        m.state = S_BODY_EOF;
    } else if (!(m.flags & F_CONTENT_LENGTH)) {
        // A request without either header has no body and is complete here, while a response
        // without them runs until the connection closes.
        if (m.message_needs_eof()) {
            m.finish_state = FINISH_SAFE_WITH_CB;
            m.state = S_BODY_EOF;
        } else {
            m.state = S_MESSAGE_DONE;
        }
    } else if (m.content_length == 0) {
        m.state = S_MESSAGE_DONE;
    } else {
        m.state = S_BODY_IDENTITY;
    }
    return HPE_OK;
}

// The state is advanced before the callback. The flags are still untouched at that point, so
// should_keep_alive gives the right answer inside on_message_complete.
int32_t Machine::message_done()
{
    m.state = S_AFTER_MESSAGE;
    return notify(m.callbacks ? m.callbacks->on_message_complete : nullptr, HPE_CB_MESSAGE_COMPLETE,
        "`on_message_complete` callback error", "`on_message_complete` pause");
}

int32_t Machine::after_message()
{
    // Both values have to be read before the flags are cleared just below, as the keep-alive
    // decision depends on them.
    bool keep_alive = m.should_keep_alive();
    bool upgrade = m.upgrade;
    m.finish_state = FINISH_SAFE;
    m.flags = 0;
    m.content_length = 0;
    if (upgrade) {
        m.state = S_START;
        // error_pos is the first byte after the message, which belongs to the new protocol. The
        // caller has to pass on the rest of its input from there.
        m.error = HPE_PAUSED_UPGRADE;
        m.reason = "Pause on CONNECT/Upgrade";
        m.error_pos = p;
        return HPE_PAUSED_UPGRADE;
    }
    // S_CLOSED takes line ends only, unless a lenient switch allows more data. S_START is ready
    // for the next message on the same connection.
    m.state = keep_alive || lenient(LENIENT_KEEP_ALIVE) ? S_START : S_CLOSED;
    return HPE_OK;
}

int32_t Machine::run()
{
    // Each round serves one state. The states that only act are tried before the end-of-input
    // test, so a request whose last byte is the final LF gets its headers and completion callbacks
    // in this same call instead of waiting for more input.
    for (;;) {
        // States that act without consuming come first; the others need a byte.
        switch (m.state) {
        case S_BEGIN:
            // Bytes after an upgrade belong to the other protocol: stop again at once.
            if (m.upgrade) {
                m.error = HPE_PAUSED_UPGRADE;
                m.reason = "Pause on CONNECT/Upgrade";
                m.error_pos = p;
                return HPE_PAUSED_UPGRADE;
            }
            if (m.type == Kind::request) {
                m.state = S_REQ_METHOD;
                m.match_length = 0;
                set_method_mask(m, all_methods);
            } else if (m.type == Kind::response) {
                m.state = S_RES_PROTOCOL;
                m.match_length = 0;
            } else {
                // Neither kind is fixed yet. The first bytes decide, and the type is then stored,
                // so later messages on this parser are read as the same kind.
                m.state = S_BOTH_FIRST;
            }
            continue;
        case S_URL_START:
            if (m.span == SPAN_NONE)
                span_begin(SPAN_URL);
            break;
        case S_VALUE_START:
            if (int32_t e = value_start())
                return e;
            continue;
        case S_HEADERS_DONE:
            if (int32_t e = headers_done())
                return e;
            continue;
        case S_AFTER_HEADERS:
            if (int32_t e = after_headers())
                return e;
            continue;
        case S_CHUNK_HEADER_DONE:
            // A chunk of size zero is the last one: header fields, the trailer, may follow, and
            // F_TRAILING tells headers_done how to end them. State and flag are set before the
            // callback so that a pause resumes correctly.
            m.state = m.content_length == 0 ? S_FIELD_START : S_CHUNK_DATA;
            if (m.content_length == 0)
                m.flags |= F_TRAILING;
            if (int32_t e = notify(m.callbacks ? m.callbacks->on_chunk_header : nullptr, HPE_CB_CHUNK_HEADER,
                    "`on_chunk_header` callback error", "`on_chunk_header` pause"))
                return e;
            continue;
        case S_CHUNK_COMPLETE:
            // on_chunk_complete is called after the line end behind the data was handled. The last
            // chunk does not pass here; headers_done reports it.
            m.state = S_CHUNK_SIZE_START;
            if (int32_t e = notify(m.callbacks ? m.callbacks->on_chunk_complete : nullptr, HPE_CB_CHUNK_COMPLETE,
                    "`on_chunk_complete` callback error", "`on_chunk_complete` pause"))
                return e;
            continue;
        case S_MESSAGE_DONE:
            if (int32_t e = message_done())
                return e;
            continue;
        case S_AFTER_MESSAGE:
            if (int32_t e = after_message())
                return e;
            continue;
        default:
            break;
        }

        if (p == end)
            return HPE_OK;
        uint8_t c = static_cast<uint8_t>(*p);

        switch (m.state) {
        case S_START:
            // Empty lines between messages are skipped before on_message_begin, so they do not
            // count as part of any message.
            if (c == '\r' || c == '\n') {
                ++p;
                continue;
            }
            if (int32_t e = start_message())
                return e;
            continue;

        case S_BOTH_FIRST:
            // "HEAD" and "HTTP/" share their first byte: the second decides, in this call or the
            // next.
            if (c == 'H') {
                ++p;
                m.state = S_BOTH_AFTER_H;
                continue;
            } else {
                m.type = Kind::request;
                m.state = S_REQ_METHOD;
                set_method_mask(m, all_methods);
            }
            m.match_length = 0;
            continue;

        case S_BOTH_AFTER_H:
            // The 'H' was consumed in the state before, possibly in an earlier call, so both ways
            // continue at the second character. The byte under the cursor is left for them.
            m.match_length = 1;
            if (c == 'T') {
                m.type = Kind::response;
                m.state = S_RES_PROTOCOL;
                m.method_candidates[0] = 1;  // "HTTP" alone of the protocol words starts with H
            } else {
                m.type = Kind::request;
                m.state = S_REQ_METHOD;
                // Narrowed to the names that fit the consumed 'H'. With all methods as candidates,
                // an 'E' as second letter would also match names such as DELETE.
                uint64_t starting_with_h = 0;
                for (unsigned i = 0; i < method_count; ++i) {
                    if (method_names[i][0] == 'H')
                        starting_with_h |= bit(i);
                }
                set_method_mask(m, starting_with_h);
            }
            continue;

        case S_REQ_METHOD:
            // Most requests carry their whole method and the space after it in one piece.
            if (m.match_length == 0) {
                // Only tried at the start of the name. Once some bytes were matched one at a time,
                // method_byte has to finish the word.
                if (int index = whole_method(p, end); index >= 0) {
                    m.method = static_cast<uint8_t>(index);
                    p += std::strlen(method_names[index]);
                    m.state = S_REQ_AFTER_METHOD;
                    continue;
                }
            }
            if (int32_t e = method_byte(c))
                return e;
            continue;

        case S_REQ_AFTER_METHOD:
            if (c != ' ')
                return fail(HPE_INVALID_METHOD, "Expected space after method", p);
            ++p;
            m.state = S_REQ_SPACES;
            continue;

        case S_REQ_SPACES:
            if (c == ' ') {
                ++p;
                continue;
            }
            span_begin(SPAN_URL);
            // CONNECT names an authority such as "host:443" instead of a path or a full URL, so
            // scheme and slashes are skipped.
            m.state = m.method == METHOD_CONNECT ? S_URL_SERVER : S_URL_START;
            continue;

        case S_URL_START:
            if (c == '/' || c == '*') {
                ++p;
                m.state = S_URL_PATH;
            } else if (is(c, C_ALPHA)) {
                // The letter is not consumed; S_URL_SCHEMA reads it again as the first of the
                // scheme.
                m.state = S_URL_SCHEMA;
            } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f') {
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            } else {
                return fail(HPE_INVALID_URL, "Unexpected start char in url", p);
            }
            continue;

        case S_URL_SCHEMA:
            if (is(c, C_ALPHA)) {
                ++p;
            } else if (c == ':') {
                ++p;
                m.match_length = 0;
                m.state = S_URL_SCHEMA_SLASHES;
            } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f') {
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            } else {
                return fail(HPE_INVALID_URL, "Unexpected char in url schema", p);
            }
            continue;

        case S_URL_SCHEMA_SLASHES:
            if (c == '/') {
                ++p;
                if (++m.match_length == 2)
                    m.state = S_URL_SERVER;
            } else if (m.match_length == 0 && (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f')) {
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            } else {
                return fail(HPE_INVALID_URL, "Unexpected char in url schema", p);
            }
            continue;

        case S_URL_SERVER:
        case S_URL_SERVER_AT:
            if (c == '/') {
                ++p;
                m.state = S_URL_PATH;
            } else if (c == '?') {
                ++p;
                m.state = S_URL_QUERY;
            } else if (is(c, C_USERINFO) || c == '[' || c == ']') {
                ++p;
            } else if (c == '@') {
                ++p;
                // One '@' may separate user information from the host. The state remembers that it
                // was seen, and a second one is an error.
                if (m.state == S_URL_SERVER_AT)
                    return fail(HPE_INVALID_URL, "Double @ in url", p);
                m.state = S_URL_SERVER_AT;
            } else if (c == ' ' || c == '\r' || c == '\n') {
                if (int32_t e = url_end(c))
                    return e;
            } else if (c == '\t' || c == '\f') {
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            } else {
                return fail(HPE_INVALID_URL, "Unexpected char in url server", p);
            }
            continue;

        case S_URL_PATH:
        case S_URL_QUERY:
        case S_URL_FRAGMENT:
            while (is(c, C_URL)) {
                if (++p == end)
                    break;
                c = static_cast<uint8_t>(*p);
            }
            // The span stays open when input runs out. The loop then returns, and execute hands
            // over the part read so far.
            if (p == end)
                continue;
            if (c == '?') {
                ++p;
                if (m.state == S_URL_PATH)
                    m.state = S_URL_QUERY;
            } else if (c == '#') {
                ++p;
                m.state = S_URL_FRAGMENT;
            } else if (c == ' ' || c == '\r' || c == '\n') {
                if (int32_t e = url_end(c))
                    return e;
            } else if (c == '\t' || c == '\f') {
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            } else {
                return fail(HPE_INVALID_URL,
                    m.state == S_URL_PATH ? "Invalid char in url path"
                        : m.state == S_URL_QUERY ? "Invalid char in url query"
                                                 : "Invalid char in url fragment start",
                    p);
            }
            continue;

        case S_URL_CR:
            if (c != '\n')
                return fail(HPE_INVALID_URL, "Expected CRLF", p);
            ++p;
            m.http_major = 0;
            m.http_minor = 9;
            m.state = S_HEADERS_START;
            continue;

        case S_REQ_PROTOCOL:
            // Further spaces before the protocol word are skipped, but only until its first letter
            // has matched.
            if (m.match_length == 0 && c == ' ') {
                ++p;
                continue;
            }
            // Shortcut for the usual case where the whole version is in the buffer. If the method
            // does not belong to HTTP, the slow way is taken, so that protocol_byte produces the
            // right error.
            if (m.match_length == 0 && end - p >= 8 && std::memcmp(p, "HTTP/1.", 7) == 0 && (p[7] == '1' || p[7] == '0')
                && (bit(m.method) & methods_http)) {
                m.http_major = 1;
                m.http_minor = static_cast<uint8_t>(p[7] - '0');
                p += 8;
                if (int32_t e = version_complete())
                    return e;
                continue;
            }
            if (m.match_length == 0 && (c == '\t' || c == '\f'))
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            if (int32_t e = protocol_byte(c, true))
                return e;
            continue;

        case S_RES_PROTOCOL:
            if (int32_t e = protocol_byte(c, false))
                return e;
            continue;

        case S_PROTOCOL_SLASH:
            if (c != '/')
                return fail(HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", p);
            ++p;
            m.state = S_VERSION_MAJOR;
            continue;

        case S_VERSION_MAJOR:
            if (c < '0' || c > '9')
                return fail(HPE_INVALID_VERSION, "Invalid major version", p);
            m.http_major = c - '0';
            ++p;
            m.state = S_VERSION_DOT;
            continue;

        case S_VERSION_DOT:
            if (c != '.')
                return fail(HPE_INVALID_VERSION, "Expected dot", p);
            ++p;
            m.state = S_VERSION_MINOR;
            continue;

        case S_VERSION_MINOR:
            if (c < '0' || c > '9')
                return fail(HPE_INVALID_VERSION, "Invalid minor version", p);
            m.http_minor = c - '0';
            ++p;
            if (int32_t e = version_complete())
                return e;
            continue;

        case S_REQ_VERSION_END:
            if (c == '\r') {
                ++p;
                m.state = S_REQ_VERSION_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_HEADERS_START, HPE_INVALID_VERSION, "Expected CRLF after version"))
                    return e;
            } else {
                return fail(HPE_INVALID_VERSION, "Expected CRLF after version", p);
            }
            continue;

        case S_REQ_VERSION_LF:
            if (int32_t e = line_feed(c, S_HEADERS_START, HPE_STRICT, "Expected CRLF after version"))
                return e;
            continue;

        case S_REQ_PRI:
            if (c != static_cast<uint8_t>(h2_preface[m.match_length]))
                return fail(HPE_INVALID_VERSION, "Expected HTTP/2 Connection Preface", p);
            ++p;
            // sizeof counts the terminating zero, so the preface is complete at ten bytes. The
            // stop is reported through fail with error_pos just behind the preface, where the
            // HTTP/2 frames begin.
            if (++m.match_length == sizeof(h2_preface) - 1)
                return fail(HPE_PAUSED_H2_UPGRADE, "Pause on PRI/Upgrade", p);
            continue;

        case S_RES_AFTER_VERSION:
            if (c != ' ')
                return fail(HPE_INVALID_VERSION, "Expected space after version", p);
            ++p;
            m.status_code = 0;
            m.match_length = 0;
            m.state = S_RES_STATUS_DIGIT;
            continue;

        case S_RES_STATUS_DIGIT:
            if (c < '0' || c > '9')
                return fail(HPE_INVALID_STATUS, "Invalid status code", p);
            m.status_code = static_cast<uint16_t>(m.status_code * 10 + (c - '0'));
            ++p;
            // Exactly three digits are read, so the value stays within 0 to 999. A fourth digit is
            // refused by S_RES_STATUS_AFTER, and "20 OK" fails at the space.
            if (++m.match_length == 3)
                m.state = S_RES_STATUS_AFTER;
            continue;

        case S_RES_STATUS_AFTER:
            if (c == ' ') {
                // The reason phrase starts after the space and may be empty. If there is no space,
                // the line may end at once and on_status is not called.
                ++p;
                span_begin(SPAN_STATUS);
                m.state = S_RES_STATUS_TEXT;
            } else if (c == '\r') {
                ++p;
                m.state = S_RES_LINE_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_HEADERS_START, HPE_INVALID_STATUS, "Invalid response status"))
                    return e;
            } else {
                return fail(HPE_INVALID_STATUS, "Invalid response status", p);
            }
            continue;

        case S_RES_STATUS_TEXT: {
            const char* stop = p;
            // Everything up to the line end is part of the phrase. If input runs out first, the
            // cursor is at the end, the span stays open and the next call goes on here.
            while (stop < end && *stop != '\r' && *stop != '\n')
                ++stop;
            p = stop;
            if (p == end)
                continue;
            uint8_t line_end = static_cast<uint8_t>(*p);
            if (int32_t e = span_end(line_end == '\r' ? 1 : 0))
                return e;
            ++p;
            if (line_end == '\r') {
                m.state = S_RES_LINE_LF;
            } else {
                if (!lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
                    return fail(HPE_CR_EXPECTED, "Missing expected CR after response line", p);
                m.state = S_HEADERS_START;
            }
            continue;
        }

        case S_RES_LINE_LF:
            if (int32_t e = line_feed(c, S_HEADERS_START, HPE_STRICT, "Expected LF after CR"))
                return e;
            continue;

        case S_HEADERS_START:
            // A target ended by a line end (HTTP/0.9) is still being checked for its blanks.
            if (is_request() && m.http_major == 0 && m.http_minor == 9 && (c == '\t' || c == '\f'))
                return fail(HPE_INVALID_URL, "Invalid characters in url", p + 1);
            if (c == ' ') {
                // The lenient parser passes over one space there (a folded line with nothing to fold).
                if (!lenient(LENIENT_HEADERS))
                    return fail(HPE_UNEXPECTED_SPACE, "Unexpected space after start line", p + 1);
                // One space is passed over at most; a second would be taken as the first byte of a
                // field name.
                ++p;
            }
            m.state = S_FIELD_START;
            continue;

        case S_FIELD_START:
            if (c == '\r') {
                ++p;
                m.state = S_HEADERS_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_HEADERS_DONE, HPE_INVALID_HEADER_TOKEN, "Invalid header field char"))
                    return e;
            } else if (c == ':') {
                return fail(HPE_INVALID_HEADER_TOKEN, "Invalid header token", p);
            } else {
                span_begin(SPAN_FIELD);
                m.header_state = H_GENERAL;
                // A whole name in this piece: classify it at once instead of byte by byte.
                const char* stop = p;
                while (stop < end && is(static_cast<uint8_t>(*stop), C_TOKEN))
                    ++stop;
                // The shortcut needs to see the byte after the name, because a name touching the
                // end of the input may go on in the next call. In that case, or if the name is
                // stopped by some other byte, S_FIELD_SPECIAL reads it from its start again.
                if (stop < end && stop > p && (*stop == ':' || *stop == ' ')) {
                    m.header_state = special_header(p, static_cast<size_t>(stop - p));
                    p = stop;
                    if (*stop == ':') {
                        if (int32_t e = field_end())
                            return e;
                        continue;
                    }
                    // A known name followed by a space may still be accepted leniently by
                    // S_FIELD_COLON. Other names go to S_FIELD_GENERAL, which wants the colon at
                    // once and refuses the space.
                    m.state = m.header_state == H_GENERAL ? S_FIELD_GENERAL : S_FIELD_COLON;
                    continue;
                }
                m.match_length = 0;
                m.method_candidates[0] = all_special_headers;
                m.state = S_FIELD_SPECIAL;
            }
            continue;

        case S_FIELD_SPECIAL: {
            uint8_t at = m.match_length;
            uint8_t l = lower(c);
            uint32_t next = 0;
            // Works like protocol_byte, with one candidate bit per table entry. "connection" and
            // "content-length" both stay in until the fourth letter, where 'n' or 't' leaves one.
            for (unsigned i = 0; i < std::size(special_headers); ++i) {
                if ((m.method_candidates[0] & (1u << i)) && static_cast<uint8_t>(special_headers[i].name[at]) == l)
                    next |= 1u << i;
            }
            if (!next) {
                // The byte is not consumed, so S_FIELD_GENERAL checks it as a name character or as
                // the colon.
                m.state = S_FIELD_GENERAL;
                continue;
            }
            ++p;
            m.match_length = at + 1;
            m.method_candidates[0] = next;
            unsigned index = static_cast<unsigned>(__builtin_ctz(next));
            if ((next & (next - 1)) == 0 && special_headers[index].length == at + 1) {
                m.header_state = special_headers[index].state;
                m.state = S_FIELD_COLON;
            }
            continue;
        }

        case S_FIELD_COLON:
            if (c == ' ') {
                if (lenient(LENIENT_HEADERS)) {
                    // The spaces are passed over but stay inside the open span, so on_header_field
                    // gets the name together with them.
                    m.state = S_FIELD_COLON_WS;
                    continue;
                }
                // The name is still handed to its callback before the parse fails.
                if (int32_t e = span_end(1))
                    return e;
                return fail(HPE_INVALID_HEADER_TOKEN, "Invalid header field char", p + 1);
            }
            if (c == ':') {
                if (int32_t e = field_end())
                    return e;
                continue;
            }
            // A longer name such as Connection-Duration.
            m.header_state = H_GENERAL;
            m.state = S_FIELD_GENERAL;
            continue;

        case S_FIELD_COLON_WS:
            if (c == ' ')
                ++p;
            else
                m.state = S_FIELD_COLON;
            continue;

        case S_FIELD_GENERAL:
            while (is(c, C_TOKEN)) {
                if (++p == end)
                    break;
                c = static_cast<uint8_t>(*p);
            }
            if (p == end)
                continue;
            m.header_state = H_GENERAL;
            if (c != ':')
                return fail(HPE_INVALID_HEADER_TOKEN, "Invalid header token", p);
            if (int32_t e = field_end())
                return e;
            continue;

        case S_VALUE_DISCARD_WS:
            if (c == ' ' || c == '\t') {
                ++p;
            } else if (c == '\r') {
                ++p;
                // Nothing but blanks so far. Whether the value is empty or continues on a folded
                // line is decided at the first byte of the next line, in S_VALUE_DISCARD_LWS.
                m.state = S_VALUE_DISCARD_WS_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_VALUE_DISCARD_LWS, HPE_INVALID_HEADER_TOKEN, "Invalid header value char"))
                    return e;
            } else {
                span_begin(SPAN_VALUE);
                m.state = S_VALUE_START;
            }
            continue;

        case S_VALUE_DISCARD_WS_LF:
            if (int32_t e = line_feed(c, S_VALUE_DISCARD_LWS, HPE_STRICT, "Expected LF after CR", LENIENT_HEADERS))
                return e;
            continue;

        case S_VALUE_DISCARD_LWS:
            if (c == ' ' || c == '\t') {
                ++p;
                if (!lenient(LENIENT_HEADERS))
                    return fail(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);
                m.state = S_VALUE_DISCARD_WS;
                continue;
            }
            // There is no number to use, and treating the value as 0 would be a guess about where
            // the body ends.
            if (m.header_state == H_CONTENT_LENGTH)
                return fail(HPE_INVALID_CONTENT_LENGTH, "Empty Content-Length", p);
            // An empty value is still a value.
            span_begin(SPAN_VALUE);
            // The callback gets a length of zero here. value_start is skipped, so an empty Upgrade
            // or Transfer-Encoding sets none of its flags.
            if (int32_t e = span_end(0))
                return e;
            if (int32_t e = value_complete())
                return e;
            continue;

        case S_VALUE:
            if (lenient(LENIENT_HEADERS)) {
                // The lenient form takes any byte up to a line end, while the strict one stops at
                // the first byte that is not allowed in a value and lets value_end report it.
                while (c != '\r' && c != '\n') {
                    if (++p == end)
                        break;
                    c = static_cast<uint8_t>(*p);
                }
            } else {
                while (is(c, C_HEADER)) {
                    if (++p == end)
                        break;
                    c = static_cast<uint8_t>(*p);
                }
            }
            if (p == end)
                continue;
            if (int32_t e = value_end(c))
                return e;
            continue;

        case S_VALUE_TOKENS:
            if (c == ',') {
                // In a strict request "chunked" has to be the last coding, so a comma after it is
                // refused at once. A response may go on; its "chunked" is then forgotten with the
                // token.
                if (m.header_state == H_TRANSFER_ENCODING && token_is("chunked") && is_request()
                    && !lenient(LENIENT_TRANSFER_ENCODING)) {
                    if (int32_t e = span_end(1))
                        return e;
                    ++p;
                    return fail(HPE_INVALID_TRANSFER_ENCODING, "Invalid `Transfer-Encoding` header value", p);
                }
                token_end();
                // Clears the token, its overflow mark and the white-space mark, so the next token
                // is judged on its own.
                m.token_length = 0;
                m.token_overflow = false;
                m.match_length = 0;
                ++p;
                continue;
            }
            if (is(c, C_HEADER) || (lenient(LENIENT_HEADERS) && c != '\r' && c != '\n')) {
                token_byte(c);
                ++p;
                continue;
            }
            if (int32_t e = value_end(c))
                return e;
            continue;

        case S_VALUE_CONTENT_LENGTH:
            if (c >= '0' && c <= '9') {
                uint64_t digit = c - '0';
                ++p;
                // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read
                // so far, the digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the
                // limit to 1844674407370955160 and fails.
                if (m.content_length > (UINT64_MAX - digit) / 10)
                    return fail(HPE_INVALID_CONTENT_LENGTH, "Content-Length overflow", p);
                m.content_length = m.content_length * 10 + digit;
                continue;
            }
            // The digits are over. Only blanks and the line end may follow, so "5 6", "5,5" and a
            // value that does not start with a digit fail in the next state.
            m.state = S_VALUE_CONTENT_LENGTH_WS;
            continue;

        case S_VALUE_CONTENT_LENGTH_WS:
            if (c == ' ' || c == '\t') {
                ++p;
                continue;
            }
            if (c == '\r' || c == '\n') {
                if (int32_t e = value_end(c))
                    return e;
                continue;
            }
            return fail(HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", p);

        case S_VALUE_LF:
            // Even the lenient parser wants the LF here: a CR alone inside a field line would let
            // a proxy in front and this server see different lines.
            if (c != '\n')
                return fail(HPE_LF_EXPECTED, "Missing expected LF after header value", p);
            ++p;
            m.state = S_VALUE_LWS;
            continue;

        case S_VALUE_LWS:
            if (c == ' ' || c == '\t') {
                if (!lenient(LENIENT_HEADERS))
                    return fail(HPE_INVALID_HEADER_TOKEN, "Unexpected whitespace after header value", p);
                // A folded line continues the value, read as a value of its own: a second
                // Content-Length, a Transfer-Encoding whose first coding (starting with the fold's
                // white space) is no "chunked", a Connection's tokens afresh.
                if (m.header_state == H_CONTENT_LENGTH)
                    return fail(HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", p);
                // A value that ended in "chunked" goes on after all, so that word was not the end
                // of it. F_CHUNKED is then not set, and a strict request fails in after_headers
                // because F_TRANSFER_ENCODING stands alone.
                if (m.header_state == H_TRANSFER_ENCODING_CHUNKED)
                    m.header_state = H_GENERAL;
                span_begin(SPAN_VALUE);
                m.state = m.header_state == H_CONNECTION || m.header_state == H_TRANSFER_ENCODING ? S_VALUE_TOKENS : S_VALUE;
                m.token_length = 0;
                m.token_overflow = false;
                // Acts as if white space had been seen after a token: the first visible byte of
                // the fold sets token_overflow, and the mark is cleared at the next comma.
                m.match_length = m.header_state == H_TRANSFER_ENCODING ? 1 : 0;
                continue;
            }
            if (int32_t e = value_complete())
                return e;
            continue;

        case S_HEADERS_LF:
            if (int32_t e = line_feed(c, S_HEADERS_DONE, HPE_STRICT, "Expected LF after headers"))
                return e;
            continue;

        case S_BODY_IDENTITY: {
            size_t available = static_cast<size_t>(end - p);
            // Takes what this buffer holds and no more than the body needs. With 10 bytes left and
            // 4 available, 4 are delivered and 6 remain for later calls; with 10 available and 4
            // left, the other 6 belong to the next message.
            size_t take = m.content_length < available ? static_cast<size_t>(m.content_length) : available;
            const char* at = p;
            p += take;
            m.content_length -= take;
            if (m.content_length == 0)
                m.state = S_MESSAGE_DONE;
            if (int32_t e = body(at, take))
                return e;
            continue;
        }

        case S_BODY_EOF: {
            const char* at = p;
            // There is no end to look for, so whole buffers are passed on. Only finish ends this
            // state.
            p = end;
            if (int32_t e = body(at, static_cast<size_t>(end - at)))
                return e;
            continue;
        }

        case S_CHUNK_SIZE_START: {
            int digit = hex_value(c);
            if (digit < 0)
                return fail(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
            // content_length now counts the current chunk. Replacing it here drops a value from a
            // Content-Length header that was let through leniently.
            m.content_length = static_cast<uint64_t>(digit);
            ++p;
            m.state = S_CHUNK_SIZE;
            continue;
        }

        case S_CHUNK_SIZE:
        case S_CHUNK_SIZE_WS: {
            int digit = hex_value(c);
            // Once white space has been passed over, further digits are refused, so "1 2" cannot
            // be read as 0x12.
            if (digit >= 0 && m.state == S_CHUNK_SIZE) {
                ++p;
                // The shift needs the top four bits to be clear. "1a" becomes 1 and then 1 * 16 +
                // 10 = 26; sixteen digits fit, and a seventeenth after a non-zero first digit
                // fails. Leading zeros do no harm.
                if (m.content_length > (UINT64_MAX >> 4))
                    return fail(HPE_INVALID_CHUNK_SIZE, "Chunk size overflow", p);
                m.content_length = (m.content_length << 4) | static_cast<uint64_t>(digit);
            } else if (c == ' ' || c == '\t') {
                ++p;
                if (!lenient(LENIENT_SPACES_AFTER_CHUNK_SIZE))
                    return fail(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
                m.state = S_CHUNK_SIZE_WS;
            } else if (c == ';') {
                ++p;
                m.state = S_CHUNK_EXTENSIONS;
            } else if (c == '\r') {
                ++p;
                m.state = S_CHUNK_SIZE_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_CHUNK_SIZE_BARE_LF, HPE_CR_EXPECTED, "Missing expected CR after chunk size"))
                    return e;
            } else {
                return fail(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
            }
            continue;
        }

        case S_CHUNK_SIZE_LF:
            if (int32_t e = line_feed(c, S_CHUNK_HEADER_DONE, HPE_STRICT, "Expected LF after chunk size"))
                return e;
            continue;

        // A size line ended by a bare LF (leniently) takes one more LF as its own, as llhttp does.
        case S_CHUNK_SIZE_BARE_LF:
            if (c == '\n')
                ++p;
            m.state = S_CHUNK_HEADER_DONE;
            continue;

        case S_CHUNK_EXTENSIONS:
            // Several semicolons in a row are skipped, so empty extensions produce no callback.
            if (c == ';') {
                ++p;
                continue;
            }
            // Tested apart from the other bad bytes so that a missing CR gets its own error code.
            if (c == '\n' && !lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
                return fail(HPE_CR_EXPECTED, "Missing expected CR after chunk extension name", p);
            if (c == ' ' || c == '\r' || c == '\n' || c == '=')
                return fail(HPE_STRICT, "Invalid character in chunk extensions", p + 1);
            span_begin(SPAN_EXTENSION_NAME);
            m.state = S_CHUNK_EXTENSION_NAME;
            continue;

        case S_CHUNK_EXTENSION_NAME:
            while (is(c, C_TOKEN)) {
                if (++p == end)
                    break;
                c = static_cast<uint8_t>(*p);
            }
            if (p == end)
                continue;
            if (c == '\n' && !lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
                return fail(HPE_CR_EXPECTED, "Missing expected CR after chunk extension name", p);
            if (c == '=' || c == ';' || c == '\r' || c == '\n') {
                // Covers a name with and without a value; without one, only the name callback is
                // called.
                if (int32_t e = span_end(1))
                    return e;
                ++p;
                m.state = c == '=' ? S_CHUNK_EXTENSION_VALUE : c == ';' ? S_CHUNK_EXTENSIONS : c == '\r' ? S_CHUNK_SIZE_LF : S_CHUNK_SIZE_BARE_LF;
                continue;
            }
            return fail(HPE_STRICT, "Invalid character in chunk extensions name", p + 1);

        case S_CHUNK_EXTENSION_VALUE:
            // The span begins before the opening quote is consumed, so a quoted value is reported
            // with both quotes and its backslashes as sent. For "a=;" the token state ends the
            // span at once and the callback gets an empty value.
            span_begin(SPAN_EXTENSION_VALUE);
            if (c == '"') {
                ++p;
                m.state = S_CHUNK_EXTENSION_QUOTED;
            } else {
                m.state = S_CHUNK_EXTENSION_TOKEN;
            }
            continue;

        case S_CHUNK_EXTENSION_TOKEN:
            while (is(c, C_TOKEN)) {
                if (++p == end)
                    break;
                c = static_cast<uint8_t>(*p);
            }
            if (p == end)
                continue;
            if (c == '"') {
                ++p;
                m.state = S_CHUNK_EXTENSION_QUOTED;
                continue;
            }
            if (c == '\n' && !lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))
                return fail(HPE_CR_EXPECTED, "Missing expected CR after chunk extension value", p);
            if (c == ';' || c == '\r' || c == '\n') {
                if (int32_t e = span_end(1))
                    return e;
                ++p;
                m.state = c == ';' ? S_CHUNK_EXTENSIONS : c == '\r' ? S_CHUNK_SIZE_LF : S_CHUNK_SIZE_BARE_LF;
                continue;
            }
            return fail(HPE_STRICT, "Invalid character in chunk extensions value", p + 1);

        case S_CHUNK_EXTENSION_QUOTED:
            while (is(c, C_QUOTED)) {
                if (++p == end)
                    break;
                c = static_cast<uint8_t>(*p);
            }
            if (p == end)
                continue;
            ++p;
            // The loop stopped at a byte outside the plain quoted set, which has been consumed. A
            // quote closes the string and a backslash makes the next byte literal.
            if (c == '"')
                m.state = S_CHUNK_EXTENSION_QUOTED_END;
            else if (c == '\\')
                m.state = S_CHUNK_EXTENSION_QUOTED_PAIR;
            else
                return fail(HPE_STRICT, "Invalid character in chunk extensions quoted value", p);
            continue;

        case S_CHUNK_EXTENSION_QUOTED_PAIR:
            ++p;
            if (!is(c, C_QUOTED) && c != '"' && c != '\\')
                return fail(HPE_STRICT, "Invalid quoted-pair in chunk extensions quoted value", p);
            m.state = S_CHUNK_EXTENSION_QUOTED;
            continue;

        case S_CHUNK_EXTENSION_QUOTED_END:
            // The closing quote has been consumed and is part of the span, which ends here before
            // the separator. Nothing else may stand between the quote and the next ';' or line
            // end.
            if (c == ';' || c == '\r' || (c == '\n' && lenient(LENIENT_OPTIONAL_CR_BEFORE_LF))) {
                if (int32_t e = span_end(1))
                    return e;
                ++p;
                m.state = c == ';' ? S_CHUNK_EXTENSIONS : c == '\r' ? S_CHUNK_SIZE_LF : S_CHUNK_SIZE_BARE_LF;
                continue;
            }
            return fail(HPE_STRICT, "Invalid character in chunk extensions quote value", p);

        case S_CHUNK_DATA: {
            // Same counting as in S_BODY_IDENTITY, but the end of the count leads to the line end
            // that must follow the chunk data, not to the end of the message.
            size_t available = static_cast<size_t>(end - p);
            size_t take = m.content_length < available ? static_cast<size_t>(m.content_length) : available;
            const char* at = p;
            p += take;
            m.content_length -= take;
            if (m.content_length == 0)
                m.state = S_CHUNK_DATA_CR;
            if (int32_t e = body(at, take))
                return e;
            continue;
        }

        case S_CHUNK_DATA_CR:
            if (c == '\r') {
                ++p;
                m.state = S_CHUNK_DATA_LF;
            } else if (c == '\n') {
                if (int32_t e = bare_line_feed(S_CHUNK_COMPLETE, HPE_CR_EXPECTED, "Missing expected CR after chunk data"))
                    return e;
            } else if (lenient(LENIENT_OPTIONAL_CRLF_AFTER_CHUNK)) {
                // Neither CR nor LF follows the data, and the switch permits that. The byte is
                // kept, as it should be the first digit of the next chunk size.
                m.state = S_CHUNK_COMPLETE;
            } else {
                return fail(HPE_STRICT, "Expected LF after chunk data", p);
            }
            continue;

        case S_CHUNK_DATA_LF:
            if (int32_t e = line_feed(c, S_CHUNK_COMPLETE, HPE_STRICT, "Expected LF after chunk data", LENIENT_OPTIONAL_CRLF_AFTER_CHUNK))
                return e;
            continue;

        case S_CLOSED:
            // Consumed before the check, so a failure points just after the byte. Stray line ends
            // after the last message are harmless and skipped without end.
            ++p;
            if (c == '\r' || c == '\n' || lenient(LENIENT_DATA_AFTER_CLOSE))
                continue;
            return fail(HPE_CLOSED_CONNECTION, "Data after `Connection: close`", p);

        default:
            return fail(HPE_INTERNAL, "Invalid parser state", p);
        }
    }
}

}  // namespace

int32_t Parser::execute(const char* bytes, size_t length)
{
    // A stopped parser consumes nothing and repeats its code until it is resumed or initialised
    // again.
    if (error != HPE_OK)
        return error;
    const char* end = bytes + length;
    // The span was opened in an earlier call, and its start points into that call's buffer, which
    // may be gone. What came before was already handed over, so the rest starts at the first new
    // byte.
    if (span != SPAN_NONE)
        span_start = bytes;
    Machine machine(*this, bytes, end);
    int32_t result = machine.run();
    if (result != HPE_OK)
        return result;
    // A piece still open at the end is handed over now; the next call continues it.
    if (span != SPAN_NONE) {
        Callbacks::Data callback = nullptr;
        switch (span) {
        case SPAN_URL: callback = callbacks ? callbacks->on_url : nullptr; break;
        case SPAN_STATUS: callback = callbacks ? callbacks->on_status : nullptr; break;
        case SPAN_FIELD: callback = callbacks ? callbacks->on_header_field : nullptr; break;
        case SPAN_VALUE: callback = callbacks ? callbacks->on_header_value : nullptr; break;
        case SPAN_EXTENSION_NAME: callback = callbacks ? callbacks->on_chunk_extension_name : nullptr; break;
        case SPAN_EXTENSION_VALUE: callback = callbacks ? callbacks->on_chunk_extension_value : nullptr; break;
        }
        if (callback) {
            // A callback can therefore see one item in several pieces: a target split as "/in" and
            // "dex " reaches on_url as "/in" and then "dex". Pieces may be empty, for example when
            // the new input starts with the terminator, so the receiver has to append and not rely
            // on a single call.
            int status = callback(*this, span_start, static_cast<size_t>(end - span_start));
            if (status != 0 && status != HPE_PAUSED) {
                error = status;
                error_pos = end;
                return status;
            }
        }
    }
    return HPE_OK;
}

}  // namespace kiv::http1
