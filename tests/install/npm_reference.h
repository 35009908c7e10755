#pragma once
// Runs npm_reference.js under node: npm's own npm-package-arg and hosted-git-info as the reference
// the specifier and hosted-git tests compare with. Empty when node or npm is missing.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kiv::install::testing {

// One reference answer: its tab-separated fields, a null field as nullopt.
struct ReferenceLine {
    std::vector<std::optional<std::string>> fields;

    std::optional<std::string> at(size_t i) const { return i < fields.size() ? fields[i] : std::nullopt; }
    std::string text(size_t i) const { return at(i).value_or(""); }
};

// One query per line ("npa\tname\tspec" or "hosted\ttext"); one answer per query, or none at all.
inline std::vector<ReferenceLine> run_npm_reference(const std::vector<std::string>& queries)
{
    if (std::system("node --version > /dev/null 2>&1 && npm root -g > /dev/null 2>&1") != 0)
        return {};
    char path[] = "/tmp/kiv-npm-reference-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(path);
        for (const std::string& q : queries)
            out << q << '\n';
    }
    const std::string command = std::string("node ") + KIV_TEST_DIR + "/npm_reference.js < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        if (pclose(pipe) != 0)
            output.clear();
    }
    unlink(path);
    std::vector<ReferenceLine> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        ReferenceLine line;
        const std::string_view row(output.data() + start, end - start);
        size_t field_start = 0;
        while (true) {
            const size_t tab = row.find('\t', field_start);
            const std::string_view field = row.substr(field_start, tab == std::string_view::npos ? std::string_view::npos : tab - field_start);
            if (field == "\x01")
                line.fields.emplace_back(std::nullopt);
            else
                line.fields.emplace_back(std::string(field));
            if (tab == std::string_view::npos)
                break;
            field_start = tab + 1;
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() != queries.size())
        return {};
    return lines;
}

} // namespace kiv::install::testing
