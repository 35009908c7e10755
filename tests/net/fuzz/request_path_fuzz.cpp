// libFuzzer target: the request path of a Kiv.serve connection without the sockets: the bytes of
// one connection split into reads at fuzzer-chosen points, parsed as the server core does (a
// request that arrives while the one before is unanswered is held with everything after it and
// parsed again once that answer went out; reads meanwhile are appended to it), each request's URL
// made as the server makes it and the router's path taken from its target. Checked for every
// request: the URL's authority is Host's (or the target's own in absolute and CONNECT form) and
// its path the target's, whatever Host holds; the router's path is the URL's; Host was one valid
// authority; body bytes stop at the body's end. And the same connection read whole gives the same
// requests and bodies.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "proto/http1/request_parser.h"
#include "proto/server/http_request_target.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "request path fuzz: %s\n", what);
        std::abort();
    }
}

struct Seen {
    std::string method, target, url, body;
    bool ended = false;
};

struct Connection {
    uWS::HttpParser parser;
    uint8_t tunnel = 0;
    bool check_authority = true;
    bool tls = false;
    // Which requests get their answer later (bit i: request i), so that the next one is held.
    uint32_t deferred = 0;
    bool pending = false;
    std::vector<Seen> seen;
};

bool bad_authority_byte(unsigned char c)
{
    return c <= ' ' || c >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
}

void check_url(Connection& connection, const uWS::HttpRequest& request, std::string& url)
{
    std::string_view target = request.getFullUrl();
    bool connect = request.getMethod() == "CONNECT";
    std::string_view host;
    int hosts = 0;
    for (size_t i = 1; request.headers[i].key.data(); ++i) {
        if (request.headers[i].key == "host") {
            if (!hosts)
                host = request.headers[i].value;
            ++hosts;
        }
    }
    check(hosts <= 1, "more than one Host taken");
    check(hosts == 1 || request.isAncient(), "HTTP/1.1 without Host taken");
    check(target.find('#') == std::string_view::npos, "a fragment in the target taken");
    uWS::TargetForm form = uWS::http_target_form(target, connect);
    check(form != uWS::TargetForm::invalid, "an invalid target taken");
    if (hosts)
        check(uWS::http_valid_authority(host, false), "an invalid Host taken");
    uWS::RequestUrlParts parts;
    if (!uWS::http_request_url_parts(connection.tls, host, target, connect, parts)) {
        check(host.empty() && request.isAncient(), "no URL for a request with Host");
        return;
    }
    url.assign(parts.scheme).append(parts.authority).append(parts.path);
    // Split the URL as a URL parser does: scheme, then the authority up to the first delimiter.
    size_t scheme_end = url.find("://");
    check(scheme_end != std::string::npos, "URL without a scheme");
    size_t authority_start = scheme_end + 3;
    size_t authority_end = url.find_first_of("/?#\\", authority_start);
    if (authority_end == std::string::npos)
        authority_end = url.size();
    std::string_view authority = std::string_view(url).substr(authority_start, authority_end - authority_start);
    std::string_view rest = std::string_view(url).substr(authority_end);
    for (unsigned char c : authority)
        check(!bad_authority_byte(c), "a delimiter in the URL's authority");
    switch (form) {
    case uWS::TargetForm::origin:
        check(authority == host, "the URL's authority is not Host");
        check(rest == target, "the URL's path is not the target");
        break;
    case uWS::TargetForm::absolute:
        check(authority == uWS::http_absolute_authority(target), "the URL's authority is not the target's");
        check(rest == target.substr(target.find("://") + 3 + authority.size()), "the URL's path is not the target's");
        break;
    case uWS::TargetForm::authority:
        check(authority == target, "the URL's authority is not the CONNECT target");
        check(rest == "/", "a CONNECT URL with a path");
        break;
    case uWS::TargetForm::asterisk:
        check(authority == host && rest == "/", "OPTIONS * URL");
        break;
    case uWS::TargetForm::invalid:
        break;
    }
    // The router matches the path the URL has: the target's, unless a URL parser would resolve a
    // dot segment or read a backslash in it; then one with neither.
    std::string_view path = rest.substr(0, rest.find('?'));
    if (path.empty())
        path = "/";
    std::string_view routed = uWS::http_routing_path(request.getUrl());
    bool rewritten = path.find('\\') != std::string_view::npos || path.find("/.") != std::string_view::npos || path.find("/%2") != std::string_view::npos;
    if (!rewritten)
        check(routed == path, "the router's path is not the URL's");
    check(!routed.empty() && routed[0] == '/' && routed.find('\\') == std::string_view::npos, "the router's path is not a URL path");
    for (std::string_view dots : { "/./", "/../", "/%2e/", "/%2E/" })
        check(std::string(routed).append("/").find(dots) == std::string::npos, "a dot segment left in the router's path");
}

void* on_request(void* user, uWS::HttpRequest* request, void* context)
{
    auto* connection = static_cast<Connection*>(context);
    if (connection->pending)
        return uWS::HttpParser::hold();
    Seen seen;
    seen.method = request->getMethod();
    seen.target = request->getFullUrl();
    if (connection->check_authority)
        check_url(*connection, *request, seen.url);
    (void)request->getHeader("content-length");
    (void)request->getQuery();
    size_t index = connection->seen.size();
    connection->seen.push_back(std::move(seen));
    connection->pending = index < 32 && (connection->deferred >> index & 1);
    return user;
}

void* on_data(void* user, const char* data, size_t length, bool last, void* context)
{
    auto* connection = static_cast<Connection*>(context);
    check(!connection->seen.empty(), "body bytes before a request");
    Seen& seen = connection->seen.back();
    check(!seen.ended || length == 0 || connection->tunnel, "body bytes after the body's end");
    check(data || !length, "body bytes without data");
    seen.body.append(data ? data : "", length);
    if (last)
        seen.ended = true;
    return user;
}

// One read of the connection, as the server core's data callback takes it. False: an error.
bool feed(Connection& connection, std::string bytes)
{
    static char user;
    if (!connection.parser.held.empty()) {
        connection.parser.held.append(bytes);
        return true;
    }
    auto result = connection.parser.consume(bytes.data(), bytes.size(), &user, &connection, 0, &connection.tunnel,
                                            connection.check_authority, on_request, on_data);
    return result.error == 0 && result.user == &user;
}

// The pending answer goes out: held input is parsed again, as often as it holds more requests.
bool answer(Connection& connection)
{
    connection.pending = false;
    while (!connection.parser.held.empty() && !connection.pending) {
        std::string input;
        input.swap(connection.parser.held);
        if (!feed(connection, std::move(input)))
            return false;
    }
    return true;
}

bool run(Connection& connection, const std::string& input, const std::vector<size_t>& cuts)
{
    size_t at = 0;
    for (size_t cut : cuts) {
        if (cut <= at || cut >= input.size())
            continue;
        if (!feed(connection, input.substr(at, cut - at)))
            return false;
        at = cut;
        if (!answer(connection))
            return false;
    }
    if (!feed(connection, input.substr(at)))
        return false;
    // The peer sent everything: each answer lets the next held request in.
    do {
        if (!answer(connection))
            return false;
    } while (!connection.parser.held.empty());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    uint8_t options = data[0];
    std::vector<size_t> cuts;
    for (int i = 1; i < 5; ++i)
        cuts.push_back(size_t(data[i]) * (options & 0x80 ? 1 : 16));
    std::sort(cuts.begin(), cuts.end());
    std::string input(reinterpret_cast<const char*>(data + 5), size - 5);

    Connection split;
    split.check_authority = !(options & 1);
    split.tls = options & 2;
    split.deferred = options & 4 ? 0xaaaaaaaau : options & 8 ? ~0u : 0;
    split.parser.max_head_size = options & 0x10 ? 64 : 4096;
    bool split_ok = run(split, input, cuts);

    Connection whole;
    whole.check_authority = split.check_authority;
    whole.tls = split.tls;
    whole.parser.max_head_size = split.parser.max_head_size;
    bool whole_ok = run(whole, input, {});
    if (split_ok && whole_ok) {
        check(split.seen.size() == whole.seen.size(), "reads split otherwise gave other requests");
        for (size_t i = 0; i < whole.seen.size(); ++i) {
            check(split.seen[i].method == whole.seen[i].method && split.seen[i].target == whole.seen[i].target
                      && split.seen[i].url == whole.seen[i].url,
                  "reads split otherwise gave another request");
            check(split.seen[i].body == whole.seen[i].body && split.seen[i].ended == whole.seen[i].ended,
                  "reads split otherwise gave another body");
        }
    }
    return 0;
}
