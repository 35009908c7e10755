#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/http_parser.h"

namespace {

struct FixtureCase {
    std::string file;
    std::string title;
    std::string input;
    bool refused = false;  // the reference parser's log ends in an error
};

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[i + 1];
            if (c == 'r') { out += '\r'; ++i; continue; }
            if (c == 'n') { out += '\n'; ++i; continue; }
            if (c == 't') { out += '\t'; ++i; continue; }
            if (c == 'f') { out += '\f'; ++i; continue; }
            if (c == 'x' && i + 3 < text.size()) {
                out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The request cases of the markdown fixtures: a meta comment, an http block, then a log block.
std::vector<FixtureCase> load_cases()
{
    std::vector<FixtureCase> cases;
    std::string directory = std::string(KIV_FIXTURES_DIR) + "/llhttp/test/request";
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return cases;
    std::vector<std::string> files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.substr(name.size() - 3) == ".md")
            files.push_back(name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        std::ifstream in(directory + "/" + name);
        std::string line, title, type;
        enum { none, http, log } block = none;
        FixtureCase current;
        std::vector<std::string> lines;
        while (std::getline(in, line)) {
            if (block == none) {
                if (line.rfind("### ", 0) == 0)
                    title = line.substr(4);
                else if (line.rfind("## ", 0) == 0)
                    title = line.substr(3);
                else if (line.find("meta={") != std::string::npos) {
                    size_t at = line.find("\"type\"");
                    size_t quote = line.find('"', line.find(':', at) + 1);
                    type = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
                } else if (line == "```http") {
                    block = http;
                    lines.clear();
                } else if (line == "```log") {
                    block = log;
                }
                continue;
            }
            if (line == "```") {
                if (block == http) {
                    std::string joined;
                    for (size_t i = 0; i < lines.size(); ++i)
                        joined += unescape(lines[i]) + (i + 1 < lines.size() ? "\r\n" : "");
                    current = FixtureCase { name, title, joined, false };
                } else if (type == "request") {
                    cases.push_back(current);
                }
                block = none;
                continue;
            }
            if (block == http)
                lines.push_back(line);
            else if (line.find(" error code=") != std::string::npos)
                current.refused = true;
        }
    }
    return cases;
}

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
