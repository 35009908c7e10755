#pragma once
// A client's reading of HTTP/1 responses with the full parser: the head (status, reason, header
// lines) and a chunked body after it. The head is read from the start of the bytes gathered so far;
// the chunked body is decoded as it arrives, handing its data to a sink.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/http1/parser.h"

namespace kiv::http1 {

struct ResponseHead {
    uint16_t status = 0;
    uint8_t http_major = 0;
    uint8_t http_minor = 0;
    std::string status_text;
    // Names as sent, values without the white space around them.
    std::vector<std::pair<std::string, std::string>> headers;
};

enum class HeadResult : uint8_t { incomplete, complete, malformed, too_many_headers };

// Reads the response head at the start of `bytes` (`lenient`: the parser's lenient switches). On
// `complete`, `length` is the head's length; the bytes after it are the body's.
HeadResult read_response_head(std::string_view bytes, uint16_t lenient, size_t max_headers, ResponseHead& head, size_t& length);

// The chunked body of a response whose head was read: chunk sizes, extensions and trailer fields
// are checked and dropped, the data goes to the sink.
class ChunkedBody {
public:
    // Returns false to stop (the sink could not take the bytes).
    using Sink = bool (*)(void* user, const uint8_t* bytes, size_t length);
    enum Status : int8_t { ok = 0, malformed = -1, refused = -2 };

    void start(uint16_t lenient);
    // Decodes up to `length` bytes, stopping after the body's end: `used` says how many it took.
    Status feed(const uint8_t* bytes, size_t length, size_t& used, void* user, Sink sink);
    bool done() const { return finished; }

    // The parser's callbacks: body data, and the end of the body.
    bool take(const char* at, size_t length);
    void end() { finished = true; }

private:
    Parser parser;
    void* sink_user = nullptr;
    Sink sink = nullptr;
    bool finished = false;
    bool sink_refused = false;
};

}  // namespace kiv::http1
