#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/http_parser.h"
#include "llhttp_cases.h"

using namespace net_test;

namespace {

struct Outcome {
    int requests = 0;
    uint8_t error = 0;
};

Outcome parse(std::string input, size_t piece = 0)
{
    uWS::HttpParser parser;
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
        auto result = parser.consume(chunk.data(), chunk.size(), &outcome, nullptr, 0, &tunnel, false, false, on_request, on_data);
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
    // Where this parser's rules differ from the reference parser's: only origin-form, absolute and
    // CONNECT targets; no leading empty lines; no trailers; chunk extensions of visible bytes only;
    // methods of letters and hyphens without a fixed list; HTTP/1.x only; CONNECT makes a tunnel.
    for (const auto& m : mismatches)
        std::printf("differs: %s\n", m.c_str());
    EXPECT_LE(mismatches.size(), 30u);
}
