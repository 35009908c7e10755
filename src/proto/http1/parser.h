#pragma once
// The HTTP/1 parser's full mode: an incremental message parser (requests and responses) with the
// state, callbacks, error numbers, flags and lenient switches of llhttp, which node:http's parser
// binding and the fetch client's response reading are written against (the server's requests take
// the fast mode of request_parser.h). Bytes are parsed in place: text pieces (URL, status, header names and values, body,
// chunk extensions) are handed to callbacks as spans of the caller's buffer, and a piece that
// continues past the end of one `execute` call is handed over in parts. Engine-free.

#include <cstddef>
#include <cstdint>

namespace kiv::http1 {

enum class Kind : uint8_t { both = 0, request = 1, response = 2 };

// llhttp's error numbers.
enum Errno : int32_t {
    HPE_OK = 0,
    HPE_INTERNAL = 1,
    HPE_STRICT = 2,
    HPE_LF_EXPECTED = 3,
    HPE_UNEXPECTED_CONTENT_LENGTH = 4,
    HPE_CLOSED_CONNECTION = 5,
    HPE_INVALID_METHOD = 6,
    HPE_INVALID_URL = 7,
    HPE_INVALID_CONSTANT = 8,
    HPE_INVALID_VERSION = 9,
    HPE_INVALID_HEADER_TOKEN = 10,
    HPE_INVALID_CONTENT_LENGTH = 11,
    HPE_INVALID_CHUNK_SIZE = 12,
    HPE_INVALID_STATUS = 13,
    HPE_INVALID_EOF_STATE = 14,
    HPE_INVALID_TRANSFER_ENCODING = 15,
    HPE_CB_MESSAGE_BEGIN = 16,
    HPE_CB_HEADERS_COMPLETE = 17,
    HPE_CB_MESSAGE_COMPLETE = 18,
    HPE_CB_CHUNK_HEADER = 19,
    HPE_CB_CHUNK_COMPLETE = 20,
    HPE_PAUSED = 21,
    HPE_PAUSED_UPGRADE = 22,
    HPE_PAUSED_H2_UPGRADE = 23,
    HPE_USER = 24,
    HPE_CR_EXPECTED = 25,
    HPE_CB_URL_COMPLETE = 26,
    HPE_CB_STATUS_COMPLETE = 27,
    HPE_CB_HEADER_FIELD_COMPLETE = 28,
    HPE_CB_HEADER_VALUE_COMPLETE = 29,
    HPE_UNEXPECTED_SPACE = 30,
    HPE_CB_RESET = 31,
};
// "HPE_INVALID_METHOD" and so on; "HPE_UNKNOWN" for a number outside the table.
const char* errno_name(int32_t error);

enum Flags : uint16_t {
    F_CONNECTION_KEEP_ALIVE = 0x1,
    F_CONNECTION_CLOSE = 0x2,
    F_CONNECTION_UPGRADE = 0x4,
    F_CHUNKED = 0x8,
    F_UPGRADE = 0x10,
    F_CONTENT_LENGTH = 0x20,
    F_SKIPBODY = 0x40,
    F_TRAILING = 0x80,
    F_TRANSFER_ENCODING = 0x200,
};

enum Lenient : uint16_t {
    LENIENT_HEADERS = 0x1,
    LENIENT_CHUNKED_LENGTH = 0x2,
    LENIENT_KEEP_ALIVE = 0x4,
    LENIENT_TRANSFER_ENCODING = 0x8,
    LENIENT_VERSION = 0x10,
    LENIENT_DATA_AFTER_CLOSE = 0x20,
    LENIENT_OPTIONAL_LF_AFTER_CR = 0x40,
    LENIENT_OPTIONAL_CRLF_AFTER_CHUNK = 0x80,
    LENIENT_OPTIONAL_CR_BEFORE_LF = 0x100,
    LENIENT_SPACES_AFTER_CHUNK_SIZE = 0x200,
    LENIENT_ALL = 0x3ff,
};

// What `finish` finds at the end of input.
enum Finish : uint8_t { FINISH_SAFE = 0, FINISH_SAFE_WITH_CB = 1, FINISH_UNSAFE = 2 };

// Method numbers (indexes into the method name table); 255 before a request line is read.
inline constexpr uint8_t method_count = 47;
extern const char* const method_names[method_count];
inline constexpr uint8_t METHOD_CONNECT = 5;
inline constexpr uint8_t METHOD_HEAD = 2;

struct Parser;

// A callback returns 0 to go on. Notifications may return HPE_PAUSED to pause; any other value is
// an error (HPE_CB_*). `on_headers_complete` may also return 1 (no body) or 2 (no body, then
// upgrade). Data callbacks return an error number, which stops the parse with that error (set the
// reason with `set_error_reason`).
struct Callbacks {
    using Notify = int (*)(Parser&);
    using Data = int (*)(Parser&, const char* at, size_t length);
    Notify on_message_begin = nullptr;
    Data on_url = nullptr;
    Data on_status = nullptr;
    Data on_header_field = nullptr;
    Data on_header_value = nullptr;
    Notify on_headers_complete = nullptr;
    Data on_body = nullptr;
    Notify on_message_complete = nullptr;
    Data on_chunk_extension_name = nullptr;
    Data on_chunk_extension_value = nullptr;
    Notify on_chunk_header = nullptr;
    Notify on_chunk_complete = nullptr;
};

struct Parser {
    // Resets everything but `data` and starts waiting for a message of `kind`.
    void init(Kind kind, const Callbacks* callbacks);
    // Starts at the chunked body of a response whose head was read elsewhere.
    void init_chunked_body(const Callbacks* callbacks);
    // Parses `length` bytes: HPE_OK when all were taken, else the error (also kept in `error`;
    // `error_pos` points at the byte where parsing stopped). A parser with an error returns it at
    // once until `resume`/`init`.
    int32_t execute(const char* bytes, size_t length);
    // End of input: HPE_OK, the message-complete callback's error, or HPE_INVALID_EOF_STATE.
    int32_t finish();
    void pause();
    void resume();
    void resume_after_upgrade();
    bool should_keep_alive() const;
    bool message_needs_eof() const;
    void set_error_reason(const char* text) { reason = text; }

    void* data = nullptr;  // the owner's record
    const Callbacks* callbacks = nullptr;
    uint64_t content_length = 0;
    Kind type = Kind::both;
    uint8_t method = 255;
    uint8_t http_major = 0;
    uint8_t http_minor = 0;
    uint8_t finish_state = FINISH_SAFE;
    bool upgrade = false;
    uint16_t status_code = 0;
    uint16_t flags = 0;
    uint16_t lenient_flags = 0;
    int32_t error = HPE_OK;
    const char* reason = nullptr;
    const char* error_pos = nullptr;
    // Where the message being read began in the bytes of the execute call that began it.
    const char* message_start = nullptr;

    // Where the machine stands (see parser.cpp).
    uint8_t state = 0;
    uint8_t header_state = 0;
    uint8_t span = 0;
    uint8_t match_length = 0;  // bytes of a fixed word matched so far
    uint32_t method_candidates[2] = {};
    const char* span_start = nullptr;
    uint8_t token_length = 0;  // connection / transfer-encoding token being read
    char token[12] = {};
    bool token_overflow = false;
};

}  // namespace kiv::http1
