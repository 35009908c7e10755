// The llhttp fixtures through both modes of the HTTP/1 parser. The full mode must come to what the
// reference parser's log says for every case (messages, heads, the error and where it stopped, an
// upgrade, the end of input), fed whole and one byte at a time. The request mode of the server is
// deliberately stricter than llhttp in places: the rows where it answers otherwise are listed below
// with the reason, and no other row may differ.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "llhttp_fixtures.h"
#include "proto/http1/parser.h"
#include "proto/http1/request_parser.h"

using namespace http1_test;
namespace h1 = kiv::http1;

namespace {

// Keys are what follows "-lenient-" in a case's type: "request-lenient-headers" looks up
// "headers". A name absent here makes the full mode test count the case as skipped instead of
// failing it, so a misspelt key quietly drops its cases.
const std::map<std::string, uint16_t> lenient_flags = {
    { "headers", h1::LENIENT_HEADERS },
    { "chunked-length", h1::LENIENT_CHUNKED_LENGTH },
    { "keep-alive", h1::LENIENT_KEEP_ALIVE },
    { "transfer-encoding", h1::LENIENT_TRANSFER_ENCODING },
    { "version", h1::LENIENT_VERSION },
    { "data-after-close", h1::LENIENT_DATA_AFTER_CLOSE },
    { "optional-lf-after-cr", h1::LENIENT_OPTIONAL_LF_AFTER_CR },
    { "optional-crlf-after-chunk", h1::LENIENT_OPTIONAL_CRLF_AFTER_CHUNK },
    { "optional-cr-before-lf", h1::LENIENT_OPTIONAL_CR_BEFORE_LF },
    { "spaces-after-chunk-size", h1::LENIENT_SPACES_AFTER_CHUNK_SIZE },
    { "all", h1::LENIENT_ALL },
};

// A URL case is parsed as the target of a request.
std::string url_request(const std::string& url) { return "GET " + url + " HTTP/1.1\r\n\r\n"; }

// What the callbacks of one full mode run write to. The parser carries a pointer to it in data, so
// it has to stay alive and in place while the parser runs.
struct FullRun {
    Expected seen;
    bool skip_body = false;
};

FullRun& run_of(h1::Parser& parser) { return *static_cast<FullRun*>(parser.data); }

const h1::Callbacks full_callbacks = [] {
    h1::Callbacks c;
    c.on_headers_complete = [](h1::Parser& parser) {
        run_of(parser).seen.heads++;
        // A 1 tells the parser that no body follows this head, the way a client treats the answer
        // to a HEAD; 0 lets the head's own fields decide.
        return run_of(parser).skip_body ? 1 : 0;
    };
    c.on_message_complete = [](h1::Parser& parser) {
        run_of(parser).seen.messages++;
        return 0;
    };
    return c;
}();

// Feeds the input in pieces of step bytes and stops at the first upgrade or error; only a run that
// took all its input goes on to finish(). The step must not be zero, or the loop would never
// advance. Empty input never reaches execute().
Expected run_full(const std::string& input, h1::Kind kind, uint16_t lenient, bool skip_body, bool finish, size_t step)
{
    FullRun run;
    run.skip_body = skip_body;
    h1::Parser parser;
    parser.data = &run;
    parser.init(kind, &full_callbacks);
    parser.lenient_flags = lenient;
    for (size_t at = 0; at < input.size(); at += step) {
        // The copy puts the piece in a buffer of its own, so a parser that read past its end or
        // leaned on bytes of an earlier piece would not find the rest of the input there.
        std::string piece = input.substr(at, step);
        int32_t result = parser.execute(piece.data(), piece.size());
        // error_pos points into the piece, while the log counts from the start of the input. An
        // error on byte 12 gives 0 + 12 when fed whole and 12 + 0 byte by byte; without a position
        // the start of the piece is taken.
        long offset = long(at) + (parser.error_pos ? long(parser.error_pos - piece.data()) : 0);
        // An upgrade is an outcome of its own, not an error: its offset is kept apart and the
        // bytes after it are not fed.
        if (result == h1::HPE_PAUSED_UPGRADE) {
            run.seen.upgrade_offset = offset;
            return run.seen;
        }
        if (result != h1::HPE_OK) {
            run.seen.error = result;
            run.seen.error_offset = offset;
            return run.seen;
        }
    }
    if (finish) {
        // finish() may complete a message that only the end of input ends. That completion is
        // reported as finish 1, so the count from before the call is put back and messages holds
        // only those ended by bytes.
        int messages = run.seen.messages;
        int32_t result = parser.finish();
        // 2 means the end came inside a message, 1 that it completed one, 0 neither.
        run.seen.finish = result == h1::HPE_INVALID_EOF_STATE ? 2 : run.seen.messages > messages ? 1 : 0;
        run.seen.messages = messages;
    }
    return run.seen;
}

// Where the request mode comes to another answer than llhttp, and why: true where it refuses what
// llhttp takes (deliberately stricter), false where it has not refused when llhttp stopped.
struct Difference {
    bool refused_here;
    const char* why;
};
const char* const no_empty_lines = "an empty line before a request (also after a body) is refused, not skipped";
const char* const http_only = "HTTP/1.x only: no RTSP or ICE methods and versions";
const char* const upgrade = "the server switches the connection after an Upgrade request: the parser reads what follows as HTTP";
const char* const head_unfinished = "the case ends inside the head, and the request mode judges a head once it is whole";
// Keys are "file: title", built the same way from the case, so renaming a fixture's heading needs
// the same change here. The test checks both ways: an unlisted difference fails, and so does a row
// that no longer differs.
const std::map<std::string, Difference> request_mode_differences = {
    { "request/connection.md: CRLF between requests, implicit `keep-alive`", { true, no_empty_lines } },
    { "request/pipelining.md: Should parse multiple events", { true, no_empty_lines } },
    { "request/sample.md: Prefix newline", { true, no_empty_lines } },
    { "request/sample.md: Request starting with CRLF", { true, no_empty_lines } },
    { "request/method.md: ANNOUNCE request with RTSP", { true, http_only } },
    { "request/method.md: OPTIONS request with RTSP", { true, http_only } },
    { "request/method.md: SOURCE request with ICE", { true, http_only } },
    { "request/sample.md: No HTTP version", { true, "no HTTP/0.9 request lines" } },
    { "request/method.md: M-SEARCH request", { true, "the asterisk form is OPTIONS's only (RFC 9112 3.2.4)" } },
    { "request/uri.md: Host terminated by a query string", { true, "an absolute target has a path after its authority" } },
    { "request/transfer-encoding.md: Chunk extensions quoting", { true, "chunk extensions of visible bytes only: white space in a quoted value is refused" } },
    { "request/connection.md: Upgrade GET request", { true, upgrade } },
    { "request/connection.md: Upgrade POST request", { true, upgrade } },
    { "request/connection.md: Multiple tokens with folding and LWS", { true, upgrade } },
    { "request/connection.md: No restart when keep-alive is off (1.0)", { false, "the server, not the parser, ends a connection after a request without keep-alive" } },
    { "request/content-length.md: Error on `Content-Length` overflow", { false, head_unfinished } },
    { "request/content-length.md: Error on duplicate `Content-Length`", { false, head_unfinished } },
    { "request/transfer-encoding.md: No extension after semicolon", { false, "chunk extensions are read over and dropped, an empty one too" } },
    { "request/uri.md: Disallow UTF-8 in URI path in strict mode", { false, "target bytes from 0x80 are taken, as node's server takes them" } },
    { "url.md: Double `@`", { false, "authorities are checked by the server that builds URLs (proto/server/http_request_target.h), not here" } },
};

struct RequestModeRun {
    int heads = 0;
    uint8_t error = 0;
};

// Runs the server's parser with callbacks that only count heads and drop body bytes. The loop ends
// with the first nonzero error, so nothing is fed after a refusal.
RequestModeRun run_request_mode(const std::string& input, size_t step)
{
    uWS::HttpParser parser;
    RequestModeRun run;
    uint8_t tunnel = 0;
    auto on_request = [](void* user, uWS::HttpRequest*, void*) -> void* {
        static_cast<RequestModeRun*>(user)->heads++;
        return user;
    };
    auto on_data = [](void* user, const char*, size_t, bool, void*) -> void* { return user; };
    for (size_t at = 0; at < input.size() && !run.error; at += step) {
        std::string piece = input.substr(at, step);
        run.error = parser.consume(piece.data(), piece.size(), &run, nullptr, 0, &tunnel, false, on_request, on_data).error;
    }
    return run;
}

// Puts these six fields into one text, so a single EXPECT_EQ covers them and a failure prints both
// sides whole.
std::string describe(const Expected& e)
{
    return "heads " + std::to_string(e.heads) + ", messages " + std::to_string(e.messages) + ", error " + std::to_string(e.error)
        + " at " + std::to_string(e.error_offset) + ", upgrade at " + std::to_string(e.upgrade_offset) + ", finish "
        + std::to_string(e.finish);
}

}  // namespace

TEST(Http1Fixtures, FullModeComesToTheReferenceLog)
{
    std::vector<Case> cases = load_cases();
    // Without this a loader that found no fixtures would leave the loop with nothing to check, and
    // the test would pass.
    ASSERT_GT(cases.size(), 200u);
    int passed = 0, skipped = 0;
    for (const Case& c : cases) {
        bool url = c.type == "url";
        std::string input = url ? url_request(c.input) : c.input;
        // rfind with position 0 matches only at the start, so a type that goes on after "response"
        // counts as a response too; everything else, "url" included, is parsed as a request.
        h1::Kind kind = c.type.rfind("response", 0) == 0 ? h1::Kind::response : h1::Kind::request;
        uint16_t lenient = 0;
        if (size_t at = c.type.find("-lenient-"); at != std::string::npos) {
            auto flag = lenient_flags.find(c.type.substr(at + 9));
            if (flag == lenient_flags.end()) {
                skipped++;  // a switch llhttp has and node's binding does not
                continue;
            }
            lenient = flag->second;
        }
        // The length test comes first because size() - 7 would wrap around for a short type such
        // as "url", and substr would throw.
        bool finish = c.type.size() > 7 && c.type.substr(c.type.size() - 7) == "-finish";
        Expected want = c.expected;
        if (url) {
            // A URL log holds no request events: the request around it has one head and ends.
            want = Expected();
            if (c.expected.error) {
                want.error = c.expected.error;
                // The URL starts after the four bytes of "GET ", so an error the log puts at 7
                // lies at 11 in the request.
                want.error_offset = c.expected.error_offset + 4;
            } else {
                want.heads = want.messages = 1;
            }
        }
        Expected whole = run_full(input, kind, lenient, c.skip_body, finish, input.size() ? input.size() : 1);
        Expected bytewise = run_full(input, kind, lenient, c.skip_body, finish, 1);
        std::string name = c.file + ": " + c.title;
        EXPECT_EQ(describe(whole), describe(want)) << name;
        EXPECT_EQ(describe(bytewise), describe(want)) << name << " (byte by byte)";
        if (describe(whole) == describe(want) && describe(bytewise) == describe(want))
            passed++;
    }
    std::printf("full mode: %d of %zu cases come to the reference log (%d with a lenient switch node lacks skipped)\n", passed,
        cases.size() - size_t(skipped), skipped);
}

TEST(Http1Fixtures, RequestModeDiffersOnlyWhereListed)
{
    std::vector<Case> cases = load_cases();
    std::set<std::string> differing;
    int run = 0, same = 0;
    for (const Case& c : cases) {
        // The request mode has no lenient switches and always reads a body (skipping it is a full
        // mode callback's answer); a URL case is the target of a request.
        if ((c.type != "request" && c.type != "request-finish" && c.type != "url") || c.skip_body)
            continue;
        bool url = c.type == "url";
        std::string input = url ? url_request(c.input) : c.input;
        RequestModeRun whole = run_request_mode(input, input.size() ? input.size() : 1);
        RequestModeRun bytewise = run_request_mode(input, 1);
        std::string name = c.file + ": " + c.title;
        // Where the input is cut must not change the answer; the comparison with the log below
        // then needs the whole run only.
        EXPECT_EQ(whole.error, bytewise.error) << name << " (byte by byte)";
        EXPECT_EQ(whole.heads, bytewise.heads) << name << " (byte by byte)";
        run++;
        bool refused = whole.error != 0;
        bool want_refused = c.expected.error != 0;
        int want_heads = url ? (want_refused ? 0 : 1) : c.expected.heads;
        // Two refusals count as agreement whatever their error codes and the heads before them;
        // head counts matter only when both took the input.
        if (refused == want_refused && (refused || whole.heads == want_heads))
            same++;
        else
            differing.insert(name + (refused ? " (refused here)" : " (taken here)"));
    }
    std::set<std::string> listed;
    for (const auto& [name, difference] : request_mode_differences)
        listed.insert(name + (difference.refused_here ? " (refused here)" : " (taken here)"));
    for (const std::string& name : differing)
        EXPECT_TRUE(listed.count(name)) << "differs and is not listed: " << name;
    for (const std::string& name : listed)
        EXPECT_TRUE(differing.count(name)) << "listed but no longer differs: " << name;
    size_t stricter = 0;
    for (const auto& [name, difference] : request_mode_differences)
        stricter += difference.refused_here;
    std::printf("request mode: %d of %d cases as the reference; %zu refused deliberately, %zu left to the server or unfinished\n",
        same, run, stricter, request_mode_differences.size() - stricter);
}

namespace {

// The defaults make a callback that never ran visible: no row expects Kind::both. The 255 and 0
// are also what the rows expect for the field their kind of message lacks, a method for a response
// and a status for a request.
struct FirstHead {
    h1::Kind kind = h1::Kind::both;
    uint8_t method = 255;
    uint16_t status = 0;
};

const h1::Callbacks first_head_callbacks = [] {
    h1::Callbacks c;
    c.on_headers_complete = [](h1::Parser& parser) {
        auto* head = static_cast<FirstHead*>(parser.data);
        head->kind = parser.type;
        head->method = parser.method;
        head->status = parser.status_code;
        return 0;
    };
    return c;
}();

}  // namespace

// A parser for either kind tells "HEAD" from "HTTP/" by the second byte, also when a read ends
// after the first: the H is not lost.
TEST(Http1Parser, EitherKindDecidedAcrossReads)
{
    struct Row {
        std::string input;
        h1::Kind kind;
        uint8_t method;
        uint16_t status;
    };
    const Row rows[] = {
        { "HTTP/1.1 204 No Content\r\n\r\n", h1::Kind::response, 255, 204 },
        { "HEAD / HTTP/1.1\r\n\r\n", h1::Kind::request, h1::METHOD_HEAD, 0 },
        { "GET / HTTP/1.1\r\n\r\n", h1::Kind::request, 1, 0 },
    };
    for (const Row& row : rows) {
        // Cuts run from 1 to size - 1, so both reads hold at least one byte. At cut 1 the first
        // read is a lone "H" or "G"; the "H" leaves the kind open until the second read.
        for (size_t cut = 1; cut < row.input.size(); ++cut) {
            FirstHead head;
            h1::Parser parser;
            // data is set before init and read by the callback afterwards, so init has to leave it
            // alone.
            parser.data = &head;
            parser.init(h1::Kind::both, &first_head_callbacks);
            ASSERT_EQ(parser.execute(row.input.data(), cut), h1::HPE_OK) << row.input << " cut at " << cut;
            ASSERT_EQ(parser.execute(row.input.data() + cut, row.input.size() - cut), h1::HPE_OK) << row.input << " cut at " << cut;
            EXPECT_EQ(head.kind, row.kind) << row.input << " cut at " << cut;
            EXPECT_EQ(head.method, row.method) << row.input << " cut at " << cut;
            EXPECT_EQ(head.status, row.status) << row.input << " cut at " << cut;
        }
    }
}
