#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "proto/server/http_request_target.h"

// Host values and CONNECT targets: only uri-host [":" port] with characters a URL parser keeps as
// they are.
TEST(HttpRequestTarget, Authorities)
{
    struct Case {
        const char* text;
        bool valid;
        bool valid_with_port;
    };
    const Case cases[] = {
        { "a", true, false },
        { "a.example:8080", true, true },
        { "a:", true, false },
        { "a:65535", true, true },
        { "a:65536", false, false },
        { "a:080000", false, false },
        { "a:8x", false, false },
        { "a:1:2", false, false },
        { "127.0.0.1:80", true, true },
        { "127.1", false, false },
        { "0x7f.0.0.1", false, false },
        { "1.2.3.256", false, false },
        { "1.2.3.04", false, false },
        { "v1.2.example", true, false },
        { "a_b-c~d!$&'()*+,;=", true, false },
        { "[::1]", true, false },
        { "[::1]:443", true, true },
        { "[1:2:3:4:5:6:7:8]", true, false },
        { "[1:2:3:4:5:6:7:8:9]", false, false },
        { "[::ffff:1.2.3.4]", true, false },
        { "[1::2::3]", false, false },
        { "[::1", false, false },
        { "[::1]x", false, false },
        { "[v1.x]", false, false },
        { "[fe80::1%25eth0]", false, false },
        { "", false, false },
        { ":80", false, false },
        { "a/admin?", false, false },
        { "a/admin#", false, false },
        { "a?b", false, false },
        { "a#b", false, false },
        { "u@a", false, false },
        { "a b", false, false },
        { "a\\b", false, false },
        { "a%2fb", false, false },
        { "caf\xc3\xa9", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uWS::http_valid_authority(c.text, false), c.valid) << c.text;
        EXPECT_EQ(uWS::http_valid_authority(c.text, true), c.valid_with_port) << c.text;
    }
}

// The URL's pieces: the path is the target's (or "/"), Host only ever the authority.
TEST(HttpRequestTarget, UrlParts)
{
    struct Case {
        const char* target;
        const char* host;
        bool connect;
        const char* url;  // null: cannot be made here
    };
    const Case cases[] = {
        { "/public?x=1", "a:1", false, "http://a:1/public?x=1" },
        { "/public", "", false, nullptr },
        { "http://t/admin?x", "a", false, "http://t/admin?x" },
        { "HTTP://t", "", false, "HTTP://t" },
        { "evil.example:443", "evil.example:443", true, "http://evil.example:443/" },
        { "*", "a", false, "http://a/" },
        { "*", "", false, nullptr },
        { "x", "a", false, nullptr },
    };
    for (const Case& c : cases) {
        uWS::RequestUrlParts parts;
        bool made = uWS::http_request_url_parts(false, c.host, c.target, c.connect, parts);
        EXPECT_EQ(made, c.url != nullptr) << c.target;
        if (made && c.url) {
            EXPECT_EQ(std::string(parts.scheme) + std::string(parts.authority) + std::string(parts.path), c.url) << c.target;
        }
    }
}

// The router's path is the one new URL(req.url).pathname reads (expected values from node 20's URL):
// dot segments, also written %2e, resolved and "\" read as "/"; any other path is the target's own.
TEST(HttpRequestTarget, RoutingPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/", "/" }, { "/a/b", "/a/b" }, { "/app.js", "/app.js" }, { "/a/../b", "/b" },
        { "/public/../admin", "/admin" }, { "/public/%2e%2e/admin", "/admin" }, { "/public/%2E./admin", "/admin" },
        { "/public/.%2e/admin", "/admin" }, { "/a/./b", "/a/b" }, { "/a/.", "/a/" }, { "/a/..", "/" },
        { "/..", "/" }, { "/../..", "/" }, { "/a/b/..", "/a/" }, { "/a/../", "/" },
        { "/a\\..\\admin", "/admin" }, { "/a\\b", "/a/b" }, { "//a/../b", "//b" }, { "/.../a", "/.../a" },
        { "/..a/b", "/..a/b" }, { "/a/%2e", "/a/" }, { "/a/%2ex", "/a/%2ex" }, { "/x/.././y", "/y" },
        { "http://h/a/../admin", "/admin" }, { "http://h", "/" }, { "*", "/" },
    };
    for (const auto& [target, path] : cases)
        EXPECT_EQ(uWS::http_routing_path(target), path) << target;
    // An unchanged path is a view of the target itself.
    std::string_view kept = "/a/b.c";
    EXPECT_EQ(uWS::http_routing_path(kept).data(), kept.data());
}
