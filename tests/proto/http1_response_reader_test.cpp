/*
 * Checks the two halves of reading an HTTP/1 response on a client: read_response_head, which finds
 * a whole head at the start of a buffer, and ChunkedBody, which decodes a body piece by piece.
 * Both tests walk a table of inputs with the expected outcome, under the same lenient switches.
 * The head test calls the reader once per row on the full text. The body test goes through decode,
 * which drives a fresh decoder and gathers its status, the bytes, the consumed length and whether
 * the body ended.
 */
#include <gtest/gtest.h>

#include <string>

#include "proto/http1/response_reader.h"

namespace h1 = kiv::http1;

namespace {

// The rows with bare LF need the first switch, the row with spaces after a size the second.
constexpr uint16_t client_lenience = h1::LENIENT_OPTIONAL_CR_BEFORE_LF | h1::LENIENT_SPACES_AFTER_CHUNK_SIZE;

}  // namespace

// Response heads as the fetch client reads them: complete ones with their length, parts of one,
// and those it refuses.
TEST(ResponseReader, Heads)
{
    struct Row {
        const char* name;
        std::string input;
        h1::HeadResult result;
        size_t length;
        uint16_t status;
        std::string reason;
        size_t headers;
    };
    // The blanks and the tab around "padded" are there to be cut; the check on headers[1] below
    // expects the bare word.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A:  padded \t\r\n\r\n";
    const Row rows[] = {
        { "whole head, body after it", ok + "hi", h1::HeadResult::complete, ok.size(), 200, "OK", 2 },
        { "head cut short", ok.substr(0, ok.size() - 1), h1::HeadResult::incomplete, 0, 0, "", 0 },
        { "bare LF line ends", "HTTP/1.0 404 Not Found\nA: b\n\nrest", h1::HeadResult::complete, 29, 404, "Not Found", 1 },
        { "no reason", "HTTP/1.1 204\r\n\r\n", h1::HeadResult::complete, 16, 204, "", 0 },
        { "interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", h1::HeadResult::complete, 25, 100, "Continue", 0 },
        { "not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", h1::HeadResult::malformed, 0, 0, "", 0 },
        { "status of two digits", "HTTP/1.1 20 OK\r\n\r\n", h1::HeadResult::malformed, 0, 0, "", 0 },
        { "space in a name", "HTTP/1.1 200 OK\r\nBad Name: v\r\n\r\n", h1::HeadResult::malformed, 0, 0, "", 0 },
        { "line without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", h1::HeadResult::malformed, 0, 0, "", 0 },
        { "two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", h1::HeadResult::malformed, 0, 0, "", 0 },
    };
    for (const Row& row : rows) {
        h1::ResponseHead head;
        // No row expects 99, so a reader that reports a complete head without setting the length
        // fails.
        size_t length = 99;
        EXPECT_EQ(int(h1::read_response_head(row.input, client_lenience, 8, head, length)), int(row.result)) << row.name;
        if (row.result != h1::HeadResult::complete)
            continue;
        EXPECT_EQ(length, row.length) << row.name;
        EXPECT_EQ(head.status, row.status) << row.name;
        EXPECT_EQ(head.status_text, row.reason) << row.name;
        EXPECT_EQ(head.headers.size(), row.headers) << row.name;
    }
    h1::ResponseHead head;
    size_t length = 0;
    ASSERT_EQ(h1::read_response_head(ok, client_lenience, 8, head, length), h1::HeadResult::complete);
    EXPECT_EQ(head.headers[0], std::make_pair(std::string("Content-Length"), std::string("2")));
    EXPECT_EQ(head.headers[1], std::make_pair(std::string("X-A"), std::string("padded")));
    EXPECT_EQ(head.http_minor, 1);
    // Nine headers against a limit of 8 and then of 9: a count equal to the limit is still
    // allowed.
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 9; ++i)
        many += "H" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(h1::read_response_head(many + "\r\n", client_lenience, 8, head, length), h1::HeadResult::too_many_headers);
    EXPECT_EQ(h1::read_response_head(many + "\r\n", client_lenience, 9, head, length), h1::HeadResult::complete);
}

namespace {

struct Decoded {
    h1::ChunkedBody::Status status = h1::ChunkedBody::ok;
    std::string body;
    size_t used = 0;
    bool done = false;
};

// Feeds `input` in pieces of `step` bytes until the body ends or fails; `refuse_after` makes the
// sink refuse once it holds that many bytes.
Decoded decode(const std::string& input, size_t step, size_t refuse_after = SIZE_MAX)
{
    struct Sink {
        std::string* body;
        size_t refuse_after;
    };
    Decoded out;
    Sink sink { &out.body, refuse_after };
    h1::ChunkedBody chunked;
    chunked.start(client_lenience);
    // Stopping at done() leaves later pieces unfed, and within the last piece the used count shows
    // where the body ended.
    for (size_t at = 0; at < input.size() && !chunked.done(); at += step) {
        std::string piece = input.substr(at, step);
        size_t used = 0;
        out.status = chunked.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), used, &sink,
            [](void* user, const uint8_t* bytes, size_t length) {
                auto* s = static_cast<Sink*>(user);
                // A run of bytes is taken whole or not at all. With a limit of 7, "hello" fits and
                // " world" would make 11, so the second chunk is refused.
                if (s->body->size() + length > s->refuse_after)
                    return false;
                s->body->append(reinterpret_cast<const char*>(bytes), length);
                return true;
            });
        out.used += used;
        if (out.status != h1::ChunkedBody::ok)
            break;
    }
    out.done = chunked.done();
    return out;
}

}  // namespace

// Chunked bodies fed whole and one byte at a time: the data, where the body ends (what follows is
// the next response's), and the failures.
TEST(ResponseReader, ChunkedBodies)
{
    struct Row {
        const char* name;
        std::string input;
        h1::ChunkedBody::Status status;
        std::string body;
        size_t used;
    };
    // 10 bytes for the first chunk, 11 for the second and 5 for the last: used must come to 26,
    // with "HTTP/1.1" left over.
    const std::string two = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    // In the overflow row the size is 2 to the 64th, one more than 64 bits can hold. In the row
    // without CRLF the three announced bytes are delivered before the "d" in place of the line end
    // fails the body.
    const Row rows[] = {
        { "two chunks, then the next response", two + "HTTP/1.1", h1::ChunkedBody::ok, "hello world", two.size() },
        { "extensions and trailers dropped", "3;a=b;c=\"d e\"\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", h1::ChunkedBody::ok, "abc", 33 },
        { "bare LF line ends", "3\nabc\n0\r\n\r\n", h1::ChunkedBody::ok, "abc", 11 },
        { "spaces after a size", "3  \r\nabc\r\n0\r\n\r\n", h1::ChunkedBody::ok, "abc", 15 },
        { "upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", h1::ChunkedBody::ok, "0123456789", 20 },
        { "size not hex", "g\r\n", h1::ChunkedBody::malformed, "", 0 },
        { "no CRLF after data", "3\r\nabcd\r\n", h1::ChunkedBody::malformed, "abc", 0 },
        { "size overflow", "10000000000000000\r\n", h1::ChunkedBody::malformed, "", 0 },
    };
    for (const Row& row : rows) {
        for (size_t step : { row.input.size(), size_t(1) }) {
            Decoded out = decode(row.input, step);
            EXPECT_EQ(int(out.status), int(row.status)) << row.name << " step " << step;
            EXPECT_EQ(out.body, row.body) << row.name << " step " << step;
            if (row.status == h1::ChunkedBody::ok) {
                EXPECT_TRUE(out.done) << row.name << " step " << step;
                EXPECT_EQ(out.used, row.used) << row.name << " step " << step;
            }
        }
    }
    // A decoder that cannot take the data stops the body.
    EXPECT_EQ(decode(two, two.size(), 7).status, h1::ChunkedBody::refused);
    // Thirteen bytes lead up to the second chunk's data, so the cut at 15 leaves two of its six
    // bytes. They are handed on at once, not held until the chunk is whole.
    Decoded partial = decode(two.substr(0, 15), 15);
    EXPECT_EQ(partial.status, h1::ChunkedBody::ok);
    EXPECT_FALSE(partial.done);
    EXPECT_EQ(partial.body, "hello w");
}
