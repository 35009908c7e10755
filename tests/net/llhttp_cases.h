/*
 * Reads markdown fixtures into a list of request cases. load_cases walks each file line by line as
 * a small state machine: outside a block it notes the latest heading and meta type, an http block
 * builds the input through unescape, and the log block after it settles whether the parser
 * refused. A case is stored when its log block closes, so an http block without a log yields none.
 */
#pragma once
// The request cases of the shared llhttp fixtures (markdown files: a meta comment, an http block,
// then the reference parser's log), read for the parser and server tests.

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace net_test {

struct FixtureCase {
    std::string file;
    std::string title;
    std::string input;
    bool refused = false;  // the reference parser's log ends in an error
};

// Turns the fixtures' written escapes into bytes: \x41 becomes A. An escape it does not know, or
// one cut short by the end of the text, keeps its backslash.
inline std::string unescape(const std::string& text)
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
inline std::vector<FixtureCase> load_cases()
{
    std::vector<FixtureCase> cases;
    std::string directory = std::string(KIV_FIXTURES_DIR) + "/llhttp/test/request";
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened gives an empty list, not an error, so a caller has to
    // check that it got cases.
    if (!dir)
        return cases;
    std::vector<std::string> files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.substr(name.size() - 3) == ".md")
            files.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the cases in the same order on every machine.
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
                    // For "type": "request" the two quotes after the colon bound the value, giving
                    // request.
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
                    // CRLF goes between lines, not after the last: a request line followed by two
                    // empty lines becomes that line, CRLF, CRLF.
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

}  // namespace net_test
