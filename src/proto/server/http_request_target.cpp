/*
 * Works out what an HTTP/1 request target means and turns it into the pieces of a URL and into the
 * path used for routing. http_target_form sorts the target into a form, and both http_routing_path
 * and http_request_url_parts branch on its answer. http_valid_authority is a separate syntax check
 * on a host and port text, which the other functions here do not call. Results are views into the
 * arguments or into literals, except for a rewritten routing path, which points into a per-thread
 * buffer.
 */
#include "proto/server/http_request_target.h"

#include <string>

namespace uWS {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leaving out "%", ":", "@" and "/" keeps escapes, ports, user information and paths out of a
// host: "a@b" is refused at the "@".
bool is_reg_name_byte(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Only `text` is folded, so `lower` must already be in lower case. The folding covers ASCII
// letters and does not depend on the locale.
bool starts_with_nocase(std::string_view text, std::string_view lower)
{
    if (text.size() < lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != lower[i])
            return false;
    }
    return true;
}

// Four decimal octets without leading zeros.
bool is_dotted_quad(std::string_view text)
{
    int parts = 0;
    size_t at = 0;
    while (true) {
        size_t start = at;
        unsigned value = 0;
        // A fourth digit is read only so that the length test below fails. Stopping there also
        // keeps value at 9999 or less, so it cannot overflow.
        while (at < text.size() && is_digit(text[at]) && at - start < 4)
            value = value * 10 + unsigned(text[at++] - '0');
        size_t length = at - start;
        // Refuses an empty octet ("1..2.3"), a value from 256 up and a leading zero; a lone "0"
        // passes.
        if (length == 0 || length > 3 || value > 255 || (length > 1 && text[start] == '0'))
            return false;
        ++parts;
        if (at == text.size())
            return parts == 4;
        // A dot after the fourth octet is refused here, so "1.2.3.4." does not pass.
        if (text[at] != '.' || parts == 4)
            return false;
        ++at;
    }
}

// RFC 3986 IPv6address: eight groups of 1-4 hex digits, "::" once for one or more zero groups, the
// last two groups possibly written as a dotted quad.
bool is_ipv6(std::string_view text)
{
    int groups = 0;
    bool elided = false;
    size_t at = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        elided = true;
        at = 2;
        if (at == text.size())
            return true;
    } else if (!text.empty() && text[0] == ':') {
        return false;
    }
    while (at < text.size()) {
        size_t start = at;
        // Up to five digits are taken, so that a group that is too long shows as length 5 and is
        // refused.
        while (at < text.size() && is_hex(text[at]) && at - start < 5)
            ++at;
        if (at < text.size() && text[at] == '.') {
            // The dotted quad ends the address and stands for two groups.
            if (!is_dotted_quad(text.substr(start)))
                return false;
            groups += 2;
            at = text.size();
            break;
        }
        size_t length = at - start;
        if (length == 0 || length > 4)
            return false;
        ++groups;
        if (at == text.size())
            break;
        if (text[at] != ':')
            return false;
        ++at;
        if (at < text.size() && text[at] == ':') {
            if (elided)
                return false;
            elided = true;
            ++at;
            if (at == text.size())
                break;
        } else if (at == text.size()) {
            // A single colon needs a group after it: "1:" is refused, while "1::" has already left
            // the loop.
            return false;
        }
    }
    // "::" stands for at least one group, so at most seven may be written beside it. Without it
    // all eight are needed, which also refuses an empty text.
    return elided ? groups <= 7 : groups == 8;
}

// A name whose last label is a number is read by URL parsers as an IPv4 address, in forms
// ("127.1", "0x7f.1", octal) that name another host than the text shows: only four decimal
// octets are taken then.
bool reads_as_number(std::string_view name)
{
    // "1.2.3.4." still counts as a number by its label "4"; the caller's quad check then refuses
    // it for the final dot.
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    size_t dot = name.rfind('.');
    std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (last.empty())
        return false;
    if (starts_with_nocase(last, "0x"))
        return true;
    for (char c : last) {
        if (!is_digit(c))
            return false;
    }
    return true;
}

}  // namespace

bool http_valid_authority(std::string_view text, bool port_required)
{
    std::string_view host;
    std::string_view port;
    bool has_port = false;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || !is_ipv6(text.substr(1, close - 1)))
            return false;
        // The host keeps its brackets; is_ipv6 was given only the text between them.
        host = text.substr(0, close + 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            port = rest.substr(1);
            has_port = true;
        }
    } else {
        // The first colon splits, so "a:1:2" has the port "1:2", which fails the digit test.
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            has_port = true;
        }
        if (host.empty())
            return false;
        for (char c : host) {
            if (!is_reg_name_byte(c))
                return false;
        }
        if (reads_as_number(host) && !is_dotted_quad(host))
            return false;
    }
    // The port is empty for both "a" and "a:", so one test covers a missing colon too.
    if (port_required && port.empty())
        return false;
    if (has_port) {
        // Five digits keep value at 99999 or less before the range test. Leading zeros count:
        // "00080" passes, "000080" does not.
        if (port.size() > 5)
            return false;
        unsigned value = 0;
        for (char c : port) {
            if (!is_digit(c))
                return false;
            value = value * 10 + unsigned(c - '0');
        }
        if (value > 65535)
            return false;
    }
    return true;
}

// The order of the tests matters: a leading "/" is origin form even for CONNECT, and any other
// CONNECT target is an authority, "*" included. Only the form is decided; the rest of the text is
// not checked.
TargetForm http_target_form(std::string_view target, bool connect)
{
    if (target.empty())
        return TargetForm::invalid;
    if (target[0] == '/')
        return TargetForm::origin;
    if (connect)
        return TargetForm::authority;
    if (target == "*")
        return TargetForm::asterisk;
    if (starts_with_nocase(target, "http://") || starts_with_nocase(target, "https://"))
        return TargetForm::absolute;
    return TargetForm::invalid;
}

std::string_view http_absolute_authority(std::string_view target)
{
    size_t start = target.find("://");
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = target.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

namespace {

// "." or ".." as the URL parser reads a path segment: a dot may be written %2e.
int dot_segment(std::string_view segment)
{
    // Steps `at` over one dot in either spelling and leaves it alone when there is none.
    auto dot_at = [&](size_t& at) {
        if (at < segment.size() && segment[at] == '.') {
            at += 1;
            return true;
        }
        if (at + 3 <= segment.size() && segment[at] == '%' && segment[at + 1] == '2' && (segment[at + 2] | 0x20) == 'e') {
            at += 3;
            return true;
        }
        return false;
    };
    size_t at = 0;
    int dots = 0;
    // Counting goes on to three so that "..." returns 3, which callers treat as an ordinary name.
    while (dots < 3 && dot_at(at))
        ++dots;
    // The dots must fill the segment: ".%2E" gives 2, "..a" and an empty segment give 0.
    return at == segment.size() ? dots : 0;
}

bool is_segment_end(char c) { return c == '/' || c == '\\'; }

// Whether a path has a backslash or a dot segment, which its URL does not keep.
bool path_changes_in_url(std::string_view path)
{
    // `start` stands on a separator each time round, as the path begins with "/", and the segment
    // runs from the byte after it.
    for (size_t start = 0; start < path.size();) {
        if (path[start] == '\\')
            return true;
        size_t end = start + 1;
        while (end < path.size() && !is_segment_end(path[end]))
            ++end;
        int dots = dot_segment(path.substr(start + 1, end - start - 1));
        if (dots == 1 || dots == 2)
            return true;
        start = end;
    }
    return false;
}

// The path as an http(s) URL has it: "\\" separates segments as "/" does, and "." and ".."
// segments are resolved ("/a/./b/../c" is "/a/c", "/a/.." is "/").
std::string_view url_path_of(std::string_view path)
{
    // The returned view points into this string, so it must outlive the call; the next rewrite on
    // the same thread overwrites it.
    thread_local std::string resolved;
    resolved.clear();
    for (size_t start = 0; start < path.size();) {
        size_t end = start + 1;
        while (end < path.size() && !is_segment_end(path[end]))
            ++end;
        std::string_view segment = path.substr(start + 1, end - start - 1);
        bool last = end == path.size();
        switch (dot_segment(segment)) {
        case 1:
            // A dot segment at the end leaves a slash: "/a/." becomes "/a/".
            if (last)
                resolved += '/';
            break;
        case 2:
            // Drops the last segment and its slash, "/a/b" to "/a". With nothing left to drop,
            // ".." has no effect: "/../x" gives "/x".
            while (!resolved.empty() && resolved.back() != '/')
                resolved.pop_back();
            if (!resolved.empty())
                resolved.pop_back();
            if (last)
                resolved += '/';
            break;
        default:
            // Writing "/" whatever the separator was is what turns a backslash into a slash. Empty
            // segments stay: "/a//b" is kept.
            resolved += '/';
            resolved += segment;
        }
        start = end;
    }
    if (resolved.empty())
        resolved = "/";
    return resolved;
}

}  // namespace

std::string_view http_routing_path(std::string_view target)
{
    std::string_view path;
    // Passing false for `connect` makes a CONNECT authority such as "a:443" come out as invalid,
    // which the default case routes as "/".
    switch (http_target_form(target, false)) {
    case TargetForm::origin:
        path = target;
        break;
    case TargetForm::absolute: {
        size_t authority_end = target.find("://") + 3 + http_absolute_authority(target).size();
        path = authority_end < target.size() && target[authority_end] == '/' ? target.substr(authority_end) : std::string_view("/");
        break;
    }
    default:
        // "*" (OPTIONS) and a CONNECT authority have the path "/" in their URL.
        return "/";
    }
    // Most paths are kept as they are; only one the URL would change is rewritten.
    return path_changes_in_url(path) ? url_path_of(path) : path;
}

// The pieces are views, so `host` and `target` must outlive `parts`. On false, `parts` is left as
// it was.
bool http_request_url_parts(bool tls, std::string_view host, std::string_view target, bool connect, RequestUrlParts& parts)
{
    std::string_view scheme = tls ? "https://" : "http://";
    switch (http_target_form(target, connect)) {
    case TargetForm::origin:
        if (host.empty())
            return false;
        parts = { scheme, host, target };
        return true;
    case TargetForm::absolute:
        // An absolute target goes in whole, and `host` is not looked at, even when it differs or
        // is empty.
        parts = { {}, {}, target };
        return true;
    case TargetForm::authority:
        parts = { scheme, target, "/" };
        return true;
    case TargetForm::asterisk:
        if (host.empty())
            return false;
        parts = { scheme, host, "/" };
        return true;
    case TargetForm::invalid:
        break;
    }
    return false;
}

}  // namespace uWS
