#include <gtest/gtest.h>

#include <string>

#include "engine/bridge_internal.h"
#include "engine/url_helpers.h"

namespace kiv {
namespace {

// The UTF-8 text of a result, "<dead>" or "<empty>" for those tags; releases the result.
std::string take(KivString result)
{
    if (result.is_dead())
        return "<dead>";
    if (result.tag == KivStringTag::Empty)
        return "<empty>";
    WTF::String text = result.transferToWTFString();
    auto utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

KivString text(const char* utf8) { return KivString::host(HostString::utf8(utf8)); }

TEST(UrlHelpers, WholeUrlOperations)
{
    KivString upper = text("HTTPS://EXAMPLE.com");
    EXPECT_EQ(take(URL__hrefFromString(&upper)), "https://example.com/");
    KivString junk = text("not a url");
    EXPECT_EQ(take(URL__hrefFromString(&junk)), "<dead>");

    KivString base = text("https://h.test/a/b?q#f");
    KivString relative = text("../c");
    EXPECT_EQ(take(URL__join(&base, &relative)), "https://h.test/c");
    KivString bad_base = text("nope");
    EXPECT_EQ(take(URL__join(&bad_base, &relative)), "<dead>");

    struct PathCase {
        const char* path;
        const char* url;
    } paths[] = {
        { "/tmp/a b#c", "file:///tmp/a%20b%23c" },
        { "x", "file:///x" },
        { "/t/caf\xc3\xa9/100%/[x]~", "file:///t/caf%C3%A9/100%25/%5Bx%5D%7E" },
        { "/q?s", "file:///q%3Fs" },
    };
    for (const PathCase& c : paths) {
        KivString path = text(c.path);
        EXPECT_EQ(take(URL__fileURLFromPath(&path)), c.url) << c.path;
    }

    KivString file_url = text("file:///tmp/a%20b");
    EXPECT_EQ(take(URL__filePathFromURL(&file_url)), "/tmp/a b");
    KivString https = text("https://h.test/x");
    EXPECT_EQ(take(URL__filePathFromURL(&https)), "<empty>");
    EXPECT_EQ(take(URL__filePathFromURL(&junk)), "<dead>");

    std::string plain = "https://h.test:81/p/q";
    EXPECT_EQ(URL__pathStartIndex(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), 17u);
    std::string no_host = "web+demo:/.//not-a-host/";
    EXPECT_EQ(URL__pathStartIndex(reinterpret_cast<const uint8_t*>(no_host.data()), no_host.size()), 11u);
    EXPECT_EQ(URL__pathStartIndex(reinterpret_cast<const uint8_t*>("nope"), 4), 0u);
}

TEST(UrlHelpers, PartsOfAHandle)
{
    KivString path_only = text("/just/a/path");
    EXPECT_EQ(URL__fromString(&path_only), nullptr);

    KivString full = text("https://us%20er:p%40ss@Host.test:8080/a/b?x=1#top");
    WTF::URL* url = URL__fromString(&full);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(take(URL__href(url)), "https://us%20er:p%40ss@host.test:8080/a/b?x=1#top");
    EXPECT_EQ(take(URL__protocol(url)), "https");
    EXPECT_EQ(take(URL__username(url)), "us er");
    EXPECT_EQ(take(URL__password(url)), "p@ss");
    EXPECT_EQ(take(URL__host(url)), "host.test");
    EXPECT_EQ(take(URL__hostWithPort(url)), "host.test:8080");
    EXPECT_EQ(URL__port(url), 8080u);
    EXPECT_EQ(take(URL__pathname(url)), "/a/b");
    EXPECT_EQ(take(URL__hash(url)), "top");
    URL__deinit(url);

    KivString plain = text("https://user@h.test/#");
    url = URL__fromString(&plain);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(URL__port(url), 0xFFFFFFFFu);
    EXPECT_EQ(take(URL__password(url)), "<empty>");
    EXPECT_EQ(take(URL__hash(url)), "<empty>");
    EXPECT_EQ(take(URL__username(url)), "user");
    URL__deinit(url);
    URL__deinit(nullptr);
}

}
}  // namespace kiv
