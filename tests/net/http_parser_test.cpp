#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "proto/http1/request_parser.h"
#include "llhttp_cases.h"

using namespace net_test;

namespace {

struct Outcome {
    int requests = 0;
    uint8_t error = 0;
};

Outcome parse(std::string input, size_t piece = 0, bool skips_blank_lines = false)
{
    uWS::HttpParser parser;
    parser.skips_blank_lines = skips_blank_lines;
    Outcome outcome;
    uint8_t tunnel = 0;
    auto on_request = [](void* user, uWS::HttpRequest*, void*) -> void* {
        static_cast<Outcome*>(user)->requests++;
        return user;
    };
    auto on_data = [](void* user, const char*, size_t, bool, void*) -> void* { return user; };
    size_t step = piece ? piece : input.size();
    for (size_t at = 0; at < input.size() && !outcome.error; at += step) {
        std::string chunk = input.substr(at, step);
        auto result = parser.consume(chunk.data(), chunk.size(), &outcome, nullptr, 0, &tunnel, false, on_request, on_data);
        outcome.error = result.error;
    }
    return outcome;
}

}  // namespace

TEST(HttpParser, FixtureRequestCases)
{
    std::vector<FixtureCase> cases = load_cases();
    ASSERT_GT(cases.size(), 100u);
    std::set<std::string> mismatches;
    for (const FixtureCase& c : cases) {
        Outcome whole = parse(c.input);
        // The same bytes one at a time give the same answer.
        Outcome bytewise = parse(c.input, 1);
        EXPECT_EQ(whole.error, bytewise.error) << c.file << ": " << c.title;
        EXPECT_EQ(whole.requests, bytewise.requests) << c.file << ": " << c.title;
        bool refused = whole.error != 0;
        if (refused != c.refused)
            mismatches.insert(c.file + ": " + c.title + (refused ? " (refused here)" : " (accepted here)"));
    }
    // Where this parser's rules differ from the reference parser's: only origin-form, absolute,
    // CONNECT and OPTIONS * targets; no leading empty lines; chunk extensions of visible bytes only;
    // HTTP/1.x only (no RTSP or ICE methods and versions); CONNECT makes a tunnel.
    for (const auto& m : mismatches)
        std::printf("differs: %s\n", m.c_str());
    EXPECT_LE(mismatches.size(), 30u);
}

namespace {

// The header lines each request of `input` handed to the request callback, one list per request.
std::vector<std::vector<std::pair<std::string, std::string>>> header_lines_of(std::string input, uint8_t* error = nullptr)
{
    uWS::HttpParser parser;
    std::vector<std::vector<std::pair<std::string, std::string>>> seen;
    uint8_t tunnel = 0;
    auto on_request = [](void* user, uWS::HttpRequest* request, void*) -> void* {
        auto& lists = *static_cast<std::vector<std::vector<std::pair<std::string, std::string>>>*>(user);
        lists.emplace_back();
        for (size_t i = 1; i < uWS::HTTP_MAX_HEADERS && request->headers[i].key.data(); ++i)
            lists.back().emplace_back(std::string(request->headers[i].key), std::string(request->headers[i].value));
        return user;
    };
    auto on_data = [](void* user, const char*, size_t, bool, void*) -> void* { return user; };
    auto result = parser.consume(input.data(), input.size(), &seen, nullptr, 0, &tunnel, false, on_request, on_data);
    if (error)
        *error = result.error;
    return seen;
}

}  // namespace

// Pipelined requests with fewer lines than the one before: each sees exactly its own lines.
// node:http's rules pass over CR and LF bytes where a request line is due, however the reads split
// them; inside a head they are still what they were.
TEST(HttpParser, BlankLinesBeforeARequest)
{
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string input = "\r\n\n" + get + "\r\n\r\n" + get + "\n" + get + "\r\n";
    for (size_t piece : { size_t(0), size_t(1), size_t(3), size_t(7) }) {
        Outcome node = parse(input, piece, true);
        EXPECT_EQ(node.error, 0) << piece;
        EXPECT_EQ(node.requests, 3) << piece;
        EXPECT_NE(parse(input, piece).error, 0) << piece;
    }
    EXPECT_NE(parse("GET / HTTP/1.1\r\n\nHost: a\r\n\r\n", 0, true).error, 0);
    EXPECT_NE(parse("\r\nGET / HTTP/1.1\r\nHost: a\n\r\n", 0, true).error, 0);
}

TEST(HttpParser, EachRequestSeesOnlyItsOwnHeaderLines)
{
    auto seen = header_lines_of("GET /a HTTP/1.1\r\nHost: x\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n"
                                "GET /b HTTP/1.1\r\nHost: y\r\n\r\n"
                                "GET /c HTTP/1.0\r\n\r\n");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].size(), 5u);
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(seen[1][0], std::make_pair(std::string("host"), std::string("y")));
    EXPECT_TRUE(seen[2].empty());
}

// Header names are tokens (lower-cased as read); values may hold tabs and bytes from 0x80 but no
// other control byte.
TEST(HttpParser, HeaderNameAndValueBytes)
{
    struct Case {
        std::string line;
        uint8_t error;
        std::string name, value;
    };
    const Case cases[] = {
        { "X-Mixed_Case.1~: v", 0, "x-mixed_case.1~", "v" },
        { "Tab: a\tb", 0, "tab", "a\tb" },
        { "High: caf\xc3\xa9 \xff", 0, "high", "caf\xc3\xa9 \xff" },
        { "Empty:", 0, "empty", "" },
        { "Spaced:   padded  ", 0, "spaced", "padded" },
        { "Del: a\x7f", uWS::HTTP_ERROR_HEADER_FIELD, "", "" },
        { "Ctl: a\x01", uWS::HTTP_ERROR_HEADER_FIELD, "", "" },
        { "Bad Name: v", uWS::HTTP_ERROR_HEADER_FIELD, "", "" },
        { "Bad(Name): v", uWS::HTTP_ERROR_HEADER_FIELD, "", "" },
        { ": no name", uWS::HTTP_ERROR_HEADER_FIELD, "", "" },
    };
    for (const Case& c : cases) {
        uint8_t error = 0;
        auto seen = header_lines_of("GET / HTTP/1.1\r\nHost: h\r\n" + c.line + "\r\n\r\n", &error);
        EXPECT_EQ(error, c.error) << c.line;
        if (c.error)
            continue;
        ASSERT_EQ(seen.size(), 1u) << c.line;
        ASSERT_EQ(seen[0].size(), 2u) << c.line;
        EXPECT_EQ(seen[0][1].first, c.name) << c.line;
        EXPECT_EQ(seen[0][1].second, c.value) << c.line;
    }
}

// Every method of the table by its upper- and lower-case name; anything else is not in it.
TEST(HttpParser, MethodIndexOfEachName)
{
    for (int i = 0; i < 36; ++i) {
        std::string name = uWS::http_method_names[i];
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower((unsigned char)c));
        EXPECT_EQ(uWS::http_method_index(name.data(), name.size()), i) << name;
        EXPECT_EQ(uWS::http_method_index(lower.data(), lower.size()), i) << lower;
    }
    for (std::string other : { "Get", "GETS", "GE", "", "POSTS", "pOST", "M-SEARCHX" })
        EXPECT_EQ(uWS::http_method_index(other.data(), other.size()), -1) << other;
}

namespace {

// The error of `input` parsed whole and one byte at a time (the two must agree) by a server that
// builds request URLs (`check_authority`), with the requests and body bytes it took.
struct Answer {
    uint8_t error = 0;
    int requests = 0;
    std::string body;
};

Answer answer_of(const std::string& input, bool check_authority, size_t piece = 0)
{
    uWS::HttpParser parser;
    Answer answer;
    uint8_t tunnel = 0;
    auto on_request = [](void* user, uWS::HttpRequest*, void*) -> void* {
        static_cast<Answer*>(user)->requests++;
        return user;
    };
    auto on_data = [](void* user, const char* data, size_t length, bool, void*) -> void* {
        static_cast<Answer*>(user)->body.append(data ? data : "", length);
        return user;
    };
    size_t step = piece ? piece : input.size();
    for (size_t at = 0; at < input.size() && !answer.error; at += step) {
        std::string chunk = input.substr(at, step);
        answer.error = parser.consume(chunk.data(), chunk.size(), &answer, nullptr, 0, &tunnel, check_authority, on_request, on_data).error;
    }
    return answer;
}

}  // namespace

// Request lines, framing and Host as RFC 9112 and node's server take them: one row per shape, with
// the requests it makes (a refused one makes none) under a server that builds request URLs.
TEST(HttpParser, RequestShapes)
{
    using namespace uWS;
    struct Case {
        const char* name;
        std::string input;
        uint8_t error;
        int requests;
    };
    const std::string host = "Host: a\r\n";
    const Case cases[] = {
        { "plain", "GET / HTTP/1.1\r\n" + host + "\r\n", 0, 1 },
        { "trailer fields", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\nY: \r\n\r\nGET / HTTP/1.1\r\n" + host + "\r\n", 0, 2 },
        { "trailer without colon", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T\r\n\r\n", HTTP_ERROR_CHUNKED, 1 },
        { "trailer with a control byte", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: \x01\r\n\r\n", HTTP_ERROR_CHUNKED, 1 },
        { "trailer over the head size", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", HTTP_ERROR_CHUNKED, 1 },
        { "CONNECT", "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\n\r\n", 0, 1 },
        { "CONNECT without port", "CONNECT a.example HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "CONNECT with a path", "CONNECT a.example:443/x HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "OPTIONS *", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 0, 1 },
        { "GET *", "GET * HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "OPTIONS *x", "OPTIONS *x HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "lower-case method", "get / HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_METHOD, 0 },
        { "mixed-case method", "Get / HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_METHOD, 0 },
        { "unknown method", "FOO / HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_METHOD, 0 },
        { "known method", "PROPFIND / HTTP/1.1\r\n" + host + "\r\n", 0, 1 },
        { "HTTP/0.9", "GET /\r\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "no target", "GET\r\n\r\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "bare LF request line", "GET / HTTP/1.1\n" + host + "\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "bare LF after target", "GET /\nHost: a\n\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "CR alone after version", "GET / HTTP/1.1\rHost: a\r\n\r\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "bare LF header", "GET / HTTP/1.1\r\nHost: a\n\r\n", HTTP_ERROR_HEADER_FIELD, 0 },
        // A later minor version is read as 1.1 (RFC 9110 2.5); another major version is not spoken.
        { "HTTP/1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", 0, 1 },
        { "HTTP/1.9 pipelined", "GET / HTTP/1.9\r\n" + host + "\r\nGET / HTTP/1.1\r\n" + host + "\r\n", 0, 2 },
        { "HTTP/1.x", "GET / HTTP/1.x\r\n" + host + "\r\n", HTTP_ERROR_VERSION, 0 },
        { "HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", HTTP_ERROR_VERSION, 0 },
        { "HTTP/1.2 with a bare LF", "GET / HTTP/1.2\n" + host + "\n", HTTP_ERROR_REQUEST_TARGET, 0 },
        { "chunked twice in one header", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", HTTP_ERROR_TRANSFER_ENCODING, 0 },
        { "chunked in two headers", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", HTTP_ERROR_TRANSFER_ENCODING, 0 },
        { "gzip then chunked", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 0, 1 },
        { "two equal lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", HTTP_ERROR_CONTENT_LENGTH, 0 },
        { "no Host", "GET / HTTP/1.1\r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "no Host, HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0, 1 },
        { "two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "Host with a path", "GET /public HTTP/1.1\r\nHost: a/admin?\r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "Host with a fragment", "GET /public HTTP/1.1\r\nHost: a/admin#\r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "empty Host", "GET /public HTTP/1.1\r\nHost: \r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "bad Host, HTTP/1.0", "GET / HTTP/1.0\r\nHost: a?b\r\n\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "absolute target", "GET http://t/admin?x HTTP/1.1\r\n" + host + "\r\n", 0, 1 },
        { "absolute target, upper-case scheme", "GET HTTP://t/admin HTTP/1.1\r\n" + host + "\r\n", 0, 1 },
        { "absolute target with user", "GET http://u@t/admin HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "absolute target with backslash", "GET http://t\\admin HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "absolute target without host", "GET http:///admin HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
        { "fragment in the target", "GET /public#/../admin HTTP/1.1\r\n" + host + "\r\n", HTTP_ERROR_MISSING_HOST, 0 },
    };
    for (const Case& c : cases) {
        Answer whole = answer_of(c.input, true);
        Answer bytewise = answer_of(c.input, true, 1);
        EXPECT_EQ(whole.error, c.error) << c.name;
        EXPECT_EQ(whole.requests, c.requests) << c.name;
        EXPECT_EQ(bytewise.error, whole.error) << c.name << " (byte by byte)";
        EXPECT_EQ(bytewise.requests, whole.requests) << c.name << " (byte by byte)";
    }
    // Trailer fields end the body where its last chunk said, and are not body bytes.
    EXPECT_EQ(answer_of(cases[1].input, true).body, "hello");
    // node:http's server takes Host unchecked, as node does.
    EXPECT_EQ(answer_of("GET /public HTTP/1.1\r\nHost: a/admin?\r\n\r\n", false).requests, 1);
    EXPECT_EQ(answer_of("GET /public HTTP/1.1\r\n\r\n", false).requests, 1);
}
