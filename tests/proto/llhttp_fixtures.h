#pragma once
// The cases of the shared llhttp fixtures (markdown files: a title, a meta comment, an input block,
// then the reference parser's event log) and what the log says each should come to.

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace http1_test {

struct Expected {
    int heads = 0;
    int messages = 0;
    int error = 0;  // the last error of the log, 0 when none (a pause is none)
    long error_offset = -1;
    long upgrade_offset = -1;  // where the reference parser stopped for an upgrade
    int finish = -1;           // finish=N of a case that ends its input
};

struct Case {
    std::string file;  // "request/method.md"
    std::string title;
    std::string type;  // "request", "response-lenient-headers", "url", ...
    bool skip_body = false;
    std::string input;
    Expected expected;
};

// The input block as bytes: a backslash at a line end joins lines, other line ends are CRLF, and
// \r \n \t \f \xHH and octal escapes stand for their bytes.
inline std::string input_bytes(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
            text += line.substr(0, line.size() - 1);
            continue;
        }
        text += line;
        if (i + 1 < lines.size())
            text += "\r\n";
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[i + 1];
        auto is_hex = [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); };
        if (c == 'r' || c == 'n' || c == 't' || c == 'f') {
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : '\f';
            ++i;
        } else if (c == 'x' && i + 2 < text.size() && is_hex(text[i + 2])) {
            size_t end = i + 2;
            while (end < text.size() && is_hex(text[end]))
                ++end;
            out += char(std::stoi(text.substr(i + 2, end - i - 2), nullptr, 16));
            i = end - 1;
        } else if (c >= '0' && c <= '7') {
            size_t end = i + 1;
            while (end < text.size() && end < i + 4 && text[end] >= '0' && text[end] <= '7')
                ++end;
            out += char(std::stoi(text.substr(i + 1, end - i - 1), nullptr, 8));
            i = end - 1;
        } else {
            out += '\\';
        }
    }
    return out;
}

inline void read_log_line(const std::string& line, Expected& expected)
{
    if (line.rfind("off=", 0) != 0)
        return;
    // "off=NULL" where the event has no offset (the end of input).
    long offset = std::isdigit(static_cast<unsigned char>(line[4])) ? std::stol(line.substr(4)) : -1;
    std::string what = line.substr(line.find(' ') + 1);
    if (what.rfind("finish=", 0) == 0) {
        expected.finish = std::stoi(what.substr(7));
    } else if (what.rfind("headers complete", 0) == 0) {
        expected.heads++;
    } else if (what == "message complete") {
        expected.messages++;
    } else if (what.rfind("error code=", 0) == 0) {
        int code = std::stoi(what.substr(11));
        if (code == 22) {
            expected.upgrade_offset = offset;
        } else if (code != 21) {
            expected.error = code;
            expected.error_offset = offset;
        }
    }
}

inline std::vector<std::string> markdown_files(const std::string& directory)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.substr(name.size() - 3) == ".md")
                files.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every case of one markdown file; `default_type` for a case without one in its meta comment.
inline void load_file(const std::string& path, const std::string& name, const std::string& default_type, std::vector<Case>& cases)
{
    std::ifstream in(path);
    std::string line, title, type = default_type;
    bool skip_body = false;
    enum { none, input, log } block = none;
    std::vector<std::string> lines;
    Case current;
    while (std::getline(in, line)) {
        if (block == none) {
            if (line.rfind("#", 0) == 0 && line.find("# ") != std::string::npos) {
                title = line.substr(line.find("# ") + 2);
            } else if (line.find("<!-- meta=") != std::string::npos) {
                size_t at = line.find("\"type\"");
                type = default_type;
                if (at != std::string::npos) {
                    size_t quote = line.find('"', line.find(':', at) + 1);
                    type = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
                }
                skip_body = line.find("\"skipBody\": true") != std::string::npos;
            } else if (line == "```http" || line == "```url") {
                block = input;
                lines.clear();
            } else if (line == "```log") {
                block = log;
            }
            continue;
        }
        if (line == "```") {
            if (block == input) {
                current = Case { name, title, type, skip_body, input_bytes(lines), {} };
            } else {
                cases.push_back(current);
                type = default_type;
                skip_body = false;
            }
            block = none;
            continue;
        }
        if (block == input)
            lines.push_back(line);
        else
            read_log_line(line, current.expected);
    }
}

inline std::vector<Case> load_cases()
{
    std::vector<Case> cases;
    std::string root = std::string(KIV_FIXTURES_DIR) + "/llhttp/test";
    for (const char* kind : { "request", "response" }) {
        for (const std::string& name : markdown_files(root + "/" + kind))
            load_file(root + "/" + kind + "/" + name, std::string(kind) + "/" + name, kind, cases);
    }
    load_file(root + "/url.md", "url.md", "url", cases);
    return cases;
}

}  // namespace http1_test
