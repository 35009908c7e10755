/*
 * Works out a new version text from a current one and a request. A request that is not one of the
 * step words is parsed as a version and printed back, without a look at the current version. For a
 * step, the current version is split into Parts, one branch changes the numbers and the
 * pre-release list, and the parts are joined again. Build metadata is checked while parsing and
 * then dropped, so it does not reach the result.
 */
#include "install/version_bump.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace kiv::install {

namespace {

struct Parts {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    // The dot-separated pre-release identifiers as text, beta and 1 for 1.2.3-beta.1; empty for a
    // plain release.
    std::vector<std::string> pre;
};

bool numeric(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool read_number(std::string_view text, uint64_t& out)
{
    // Leading zeros are refused, so 01 fails while 0 passes. A number too large for uint64_t fails
    // in the conversion below.
    if (!numeric(text) || (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool identifier_chars(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    }
    return true;
}

std::vector<std::string_view> split(std::string_view text, char by)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(by, start);
        // Neighbouring separators give empty pieces: "1..2" becomes 1, an empty piece and 2. The
        // callers' checks reject the empty one.
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// A strict version, with a leading "v" or "=" and blanks allowed, its build dropped.
std::optional<Parts> parse(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == '=' || text.front() == 'v'))
        text.remove_prefix(1);
    // The build is cut off first because it may hold a dash itself: the one in 1.2.3+a-b must not
    // start a pre-release.
    if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view part : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(part))
                return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Parts parts;
    std::string_view core = text;
    if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (std::string_view part : split(text.substr(dash + 1), '.')) {
            // A purely numeric identifier may not have a leading zero, but 0 alone and mixed ones
            // such as 0a pass.
            if (!identifier_chars(part) || (numeric(part) && part.size() > 1 && part[0] == '0'))
                return std::nullopt;
            parts.pre.emplace_back(part);
        }
    }
    const std::vector<std::string_view> numbers = split(core, '.');
    if (numbers.size() != 3 || !read_number(numbers[0], parts.major) || !read_number(numbers[1], parts.minor)
        || !read_number(numbers[2], parts.patch))
        return std::nullopt;
    return parts;
}

std::string print(const Parts& parts)
{
    std::string out = std::to_string(parts.major) + "." + std::to_string(parts.minor) + "." + std::to_string(parts.patch);
    for (size_t i = 0; i < parts.pre.size(); i++)
        out += (i == 0 ? "-" : ".") + parts.pre[i];
    return out;
}

// The pre-release step: the last number goes up (or a 0 is added), then the identifier applies.
void step_pre(Parts& parts, std::string_view preid)
{
    if (parts.pre.empty()) {
        parts.pre = {"0"};
    } else {
        bool stepped = false;
        // Searching from the end raises the rightmost number: alpha.1.beta becomes alpha.2.beta,
        // while alpha alone becomes alpha.0.
        for (size_t i = parts.pre.size(); i-- > 0;) {
            uint64_t value = 0;
            if (numeric(parts.pre[i]) && read_number(parts.pre[i], value)) {
                parts.pre[i] = std::to_string(value + 1);
                stepped = true;
                break;
            }
        }
        if (!stepped)
            parts.pre.emplace_back("0");
    }
    if (preid.empty())
        return;
    // The stepped list stays when it begins with the identifier and a number follows. With beta, a
    // list stepped to beta.3 is kept, while alpha.4 is replaced by beta.0.
    const bool same = parts.pre[0] == preid;
    if (!same || parts.pre.size() < 2 || !numeric(parts.pre[1]))
        parts.pre = same && parts.pre.size() >= 2 && numeric(parts.pre[1]) ? parts.pre : std::vector<std::string> {std::string(preid), "0"};
}

} // namespace

std::optional<std::string> bump_version(std::string_view current, std::string_view request, std::string_view preid)
{
    const bool step = request == "major" || request == "minor" || request == "patch" || request == "premajor" || request == "preminor"
        || request == "prepatch" || request == "prerelease";
    if (!step) {
        std::optional<Parts> wanted = parse(request);
        return wanted ? std::optional(print(*wanted)) : std::nullopt;
    }
    std::optional<Parts> parsed = parse(current);
    if (!parsed || (!preid.empty() && !identifier_chars(preid)))
        return std::nullopt;
    Parts parts = std::move(*parsed);
    if (request == "major") {
        // A pre-release of a new major version is completed, not passed: 2.0.0-rc.1 becomes 2.0.0,
        // but 2.0.1-rc.1 becomes 3.0.0.
        if (!(parts.minor == 0 && parts.patch == 0 && !parts.pre.empty()))
            parts.major++;
        parts.minor = parts.patch = 0;
        parts.pre.clear();
    } else if (request == "minor") {
        // In the same way 1.3.0-rc.1 becomes 1.3.0, but 1.3.1-rc.1 becomes 1.4.0.
        if (!(parts.patch == 0 && !parts.pre.empty()))
            parts.minor++;
        parts.patch = 0;
        parts.pre.clear();
    } else if (request == "patch") {
        // 1.2.3-rc.1 becomes 1.2.3, and 1.2.3 becomes 1.2.4.
        if (parts.pre.empty())
            parts.patch++;
        parts.pre.clear();
    } else if (request == "premajor") {
        parts.major++;
        parts.minor = parts.patch = 0;
        // Clearing the old list makes the count start again: 1.2.3-beta.4 with beta gives
        // 2.0.0-beta.0, not beta.5.
        parts.pre.clear();
        step_pre(parts, preid);
    } else if (request == "preminor") {
        parts.minor++;
        parts.patch = 0;
        parts.pre.clear();
        step_pre(parts, preid);
    } else if (request == "prepatch") {
        parts.patch++;
        parts.pre.clear();
        step_pre(parts, preid);
    } else {
        // 1.2.3 moves to 1.2.4-0, while 1.2.4-0 keeps its numbers and moves to 1.2.4-1.
        if (parts.pre.empty())
            parts.patch++;
        step_pre(parts, preid);
    }
    return print(parts);
}

} // namespace kiv::install
