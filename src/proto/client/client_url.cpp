// http and https URLs as request targets: the parts a request needs, from a URL's parts, from an
// absolute URL, or from a reference against the current URL (a redirect's Location).
#include "proto/client/http_client.h"

#include <string>

#include "base/text_helpers.h"

namespace kiv::http_client {

namespace {

std::string percent_decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        int high = i + 2 < text.size() && text[i] == '%' ? strings::hex_digit_value(uint8_t(text[i + 1])) : -1;
        int low = high >= 0 ? strings::hex_digit_value(uint8_t(text[i + 2])) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Bytes a request line cannot carry as they are.
void append_encoded(std::string& out, std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = uint8_t(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
}

// A path with its "." and ".." segments taken out.
std::string without_dot_segments(std::string_view path)
{
    std::string out;
    while (!path.empty()) {
        size_t slash = path.find('/', 1);
        std::string_view segment = path.substr(0, slash);  // with its leading '/'
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
        if (segment == "/." || segment == "/%2e" || segment == "/%2E") {
            if (path.empty())
                out += '/';
            continue;
        }
        if (segment == "/.." || segment == "/%2e%2e" || segment == "/%2E%2E") {
            size_t last = out.rfind('/');
            out.resize(last == std::string::npos ? 0 : last);
            if (path.empty())
                out += '/';
            continue;
        }
        out += segment;
    }
    return out.empty() ? "/" : out;
}

size_t scheme_length(std::string_view url)
{
    size_t i = 0;
    while (i < url.size() && ((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z') || (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.'))))
        i++;
    return i > 0 && i < url.size() && url[i] == ':' ? i : 0;
}

}  // namespace

bool make_target(bool tls, std::string_view host, uint16_t port, std::string_view path_and_query, std::string_view href,
    std::string_view username, std::string_view password, Target& target)
{
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return false;
    target.tls = tls;
    target.host = std::string(host);
    uint16_t default_port = tls ? 443 : 80;
    target.port = port ? port : default_port;
    std::string bracketed = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    target.host_header = target.port != default_port ? bracketed + ":" + std::to_string(target.port) : bracketed;
    target.path = path_and_query.empty() ? std::string("/") : std::string(path_and_query);
    target.href = std::string(href);
    target.origin = std::string(tls ? "https://" : "http://") + bracketed + ":" + std::to_string(target.port);
    target.username = percent_decode(username);
    target.password = percent_decode(password);
    return true;
}

bool parse_target(std::string_view url, Target& target)
{
    size_t scheme_end = scheme_length(url);
    if (!scheme_end)
        return false;
    std::string scheme;
    for (char c : url.substr(0, scheme_end))
        scheme += lower_ascii(c);
    if (scheme != "http" && scheme != "https")
        return false;
    bool tls = scheme == "https";
    std::string_view rest = url.substr(scheme_end + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    if (size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    size_t authority_end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path_and_query = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    std::string_view userinfo;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::string_view username = userinfo.substr(0, userinfo.find(':'));
    std::string_view password = userinfo.find(':') == std::string_view::npos ? std::string_view() : userinfo.substr(userinfo.find(':') + 1);
    std::string_view host = authority;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port_text = after.substr(1);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    uint32_t port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + uint32_t(c - '0');
        if (port > 65535)
            return false;
    }
    std::string lower_host;
    for (char c : host) {
        if (c == ' ' || c == '/' || c == '\\' || c == '@' || uint8_t(c) < 0x20)
            return false;
        lower_host += lower_ascii(c);
    }
    uint16_t default_port = tls ? 443 : 80;
    if (port == default_port)
        port = 0;
    std::string_view path = path_and_query.substr(0, path_and_query.find('?'));
    std::string_view query = path_and_query.find('?') == std::string_view::npos ? std::string_view() : path_and_query.substr(path_and_query.find('?'));
    std::string sent;
    append_encoded(sent, without_dot_segments(path.empty() ? std::string_view("/") : path));
    append_encoded(sent, query);
    std::string href = scheme + "://";
    if (!userinfo.empty()) {
        href += username;
        if (!password.empty())
            href += ":" + std::string(password);
        href += '@';
    }
    href += lower_host;
    if (port)
        href += ":" + std::to_string(port);
    href += sent;
    return make_target(tls, lower_host, uint16_t(port), sent, href, username, password, target);
}

bool resolve_target(std::string_view base, std::string_view reference, Target& target)
{
    while (!reference.empty() && uint8_t(reference.front()) <= 0x20)
        reference.remove_prefix(1);
    while (!reference.empty() && uint8_t(reference.back()) <= 0x20)
        reference.remove_suffix(1);
    if (scheme_length(reference))
        return parse_target(reference, target);
    size_t scheme_end = scheme_length(base);
    if (!scheme_end || base.substr(scheme_end + 1, 2) != "//")
        return false;
    std::string_view scheme = base.substr(0, scheme_end + 1);  // with ':'
    if (reference.starts_with("//"))
        return parse_target(std::string(scheme) + std::string(reference), target);
    size_t authority_start = scheme_end + 3;
    size_t path_start = base.find_first_of("/?#", authority_start);
    std::string_view origin = base.substr(0, path_start);
    std::string_view base_path_and_query = path_start == std::string_view::npos ? std::string_view() : base.substr(path_start);
    base_path_and_query = base_path_and_query.substr(0, base_path_and_query.find('#'));
    std::string_view base_path = base_path_and_query.substr(0, base_path_and_query.find('?'));
    if (reference.empty() || reference.starts_with('#'))
        return parse_target(std::string(origin) + std::string(base_path_and_query), target);
    if (reference.starts_with('/'))
        return parse_target(std::string(origin) + std::string(reference), target);
    if (reference.starts_with('?'))
        return parse_target(std::string(origin) + std::string(base_path.empty() ? "/" : base_path) + std::string(reference), target);
    std::string directory(base_path.substr(0, base_path.rfind('/') == std::string_view::npos ? 0 : base_path.rfind('/') + 1));
    if (directory.empty())
        directory = "/";
    return parse_target(std::string(origin) + directory + std::string(reference), target);
}

}  // namespace kiv::http_client
