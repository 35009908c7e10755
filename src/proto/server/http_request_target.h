#pragma once
// The request target and Host of an HTTP/1 request as parts of the request's URL (RFC 9112 3.2 and
// 3.3): which authority names the resource (the target's in absolute and authority form, Host's
// otherwise), what the path is, and whether an authority text may be put in a URL at all. Engine-
// free, so the fuzzer over the request path links it.

#include <string_view>

namespace uWS {

// RFC 3986 authority without user information: uri-host [":" port], where uri-host is a bracketed
// IPv6 address or a reg-name/IPv4 of unreserved and sub-delims characters. Percent-encoding is
// refused too: a URL parser decodes it, so "a%2fb" would name another host and path. The port is
// at most 65535 (empty allowed, as RFC 3986 does); `port_required` asks for a non-empty one, as a
// CONNECT target must have.
bool http_valid_authority(std::string_view text, bool port_required);

enum class TargetForm : unsigned char { origin, absolute, authority, asterisk, invalid };

// The form of a request target by its first bytes. `connect`: the method is CONNECT.
TargetForm http_target_form(std::string_view target, bool connect);

// The authority of an absolute-form target ("http://a:1/p?q" gives "a:1"); empty for other forms.
std::string_view http_absolute_authority(std::string_view target);

// The path the router matches for a target without its query: the one the request's URL has, so
// that a route and a handler reading the URL agree on it ("/public/../admin" is routed as "/admin",
// as new URL(req.url).pathname reads it). A rewritten path lives until this thread's next call.
std::string_view http_routing_path(std::string_view target);

// The request URL as up to three pieces to join: scheme ("http://" or "https://", empty for an
// absolute target, which is whole in `path`), authority and path-and-query. The path always comes
// from the target (or is "/" for "*" and CONNECT); only `authority` can come from Host.
struct RequestUrlParts {
    std::string_view scheme;
    std::string_view authority;
    std::string_view path;
};

// False when the URL cannot be made: an invalid target, or a form that needs a Host when `host`
// is empty (an HTTP/1.0 request without one: the caller uses the server's own address).
bool http_request_url_parts(bool tls, std::string_view host, std::string_view target, bool connect, RequestUrlParts& parts);

}  // namespace uWS
