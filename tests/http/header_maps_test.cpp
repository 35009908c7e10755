/*
 * Checks the table of common header names and the header collections reached through the C-style
 * `WebCore__FetchHeaders__` functions. Collections are built from parsed lists, HTTP/3 requests,
 * script values and name/value ranges in a buffer, then read back through the fixture's helpers as
 * single values or as lines in copy order. The sources differ in how they treat repeated names,
 * and the expectations record that. Each collection obtained is released by a `deref`, and thrown
 * exceptions are taken or cleared before the next case runs.
 */
#include "http/header_maps.h"

#include <string>
#include <vector>

#include "../engine/engine_fixture.h"

namespace kiv {
namespace {

class HeaderMapsTest : public test::EngineTest {
protected:
    // Copies a view into a std::string. UTF-16 units are cut to one byte each, which keeps the
    // text only while every unit fits in a byte.
    static std::string text(const HostString& view)
    {
        if (view.is_utf16()) {
            std::string out;
            for (size_t i = 0; i < view.len; ++i)
                out.push_back(static_cast<char>(static_cast<const char16_t*>(view.address())[i]));
            return out;
        }
        return std::string(static_cast<const char*>(view.address()), view.len);
    }

    static std::string get(WebCore::FetchHeaders* headers, uint8_t index)
    {
        // The marker survives when `fastGet` leaves the view alone, so a header without a single
        // value can be told from an empty one.
        HostString out = HostString::latin1("<unset>");
        WebCore__FetchHeaders__fastGet(headers, index, &out);
        return text(out);
    }

    // "Name: value" lines in copy order, checked against the sizes count reports.
    static std::vector<std::string> copy_all(WebCore::FetchHeaders* headers)
    {
        uint32_t count = 0, bytes = 0;
        // Two steps: `count` gives the number of entries and the total bytes, and the arrays and
        // buffer are sized from these before `copyTo` fills them. The sizes must therefore be
        // exact.
        WebCore__FetchHeaders__count(headers, &count, &bytes);
        std::vector<StringPointer> names(count), values(count);
        std::string buffer(bytes, '\0');
        WebCore__FetchHeaders__copyTo(headers, names.data(), values.data(), reinterpret_cast<uint8_t*>(buffer.data()));
        std::vector<std::string> lines;
        size_t end = 0;
        for (uint32_t i = 0; i < count; ++i) {
            lines.push_back(buffer.substr(names[i].offset, names[i].length) + ": " + buffer.substr(values[i].offset, values[i].length));
            end = values[i].offset + values[i].length;
        }
        // The last value must end exactly where the reported total does. For an empty collection
        // both are 0.
        EXPECT_EQ(end, bytes);
        return lines;
    }
};

TEST_F(HeaderMapsTest, CommonNameTable)
{
    EXPECT_EQ(http_header::canonical_name(0), "Accept");
    EXPECT_EQ(http_header::canonical_name(93), "X-XSS-Protection");
    struct Case {
        std::string_view name;
        uint8_t index;
    };
    // The names are spelled in mixed case on purpose: the lookup ignores case, and the index it
    // returns must not depend on the spelling.
    for (Case c : {Case {"connection", 16}, Case {"Content-Disposition", 17}, Case {"content-length", 20}, Case {"CONTENT-RANGE", 22},
             Case {"content-type", 25}, Case {"cookie", 26}, Case {"host", 39}, Case {"keep-alive", 47}, Case {"location", 51},
             Case {"proxy-connection", 57}, Case {"range", 59}, Case {"sec-websocket-extensions", 67}, Case {"sec-websocket-key", 68},
             Case {"sec-websocket-protocol", 69}, Case {"set-cookie", 75}, Case {"transfer-encoding", 82}, Case {"upgrade", 83},
             Case {"dnt", 33}, Case {"date", 34}, Case {"te", 79}}) {
        EXPECT_EQ(http_header::find_common_name(c.name), c.index) << c.name;
        EXPECT_EQ(http_header::lower_case_name(c.index).size(), c.name.size());
    }
    // Each name, in canonical and in lower case, must lead back to its own index. The strict
    // ordering also rules out duplicates.
    for (uint8_t i = 0; i < http_header::name_count; ++i) {
        EXPECT_EQ(http_header::find_common_name(http_header::canonical_name(i)), i);
        EXPECT_EQ(http_header::find_common_name(http_header::lower_case_name(i)), i);
        if (i)
            EXPECT_LT(http_header::canonical_name(i - 1), http_header::canonical_name(i));  // alphabetical
    }
    // Upper case sorts before lower case, and a name before its extensions.
    EXPECT_EQ(http_header::canonical_name(40), "Icy-MetaInt");
    EXPECT_EQ(http_header::canonical_name(41), "Icy-Metadata");
    EXPECT_EQ(http_header::find_common_name("icy-metadata"), 41);
    EXPECT_EQ(http_header::find_common_name("Set-Cookie2"), 76);
    EXPECT_EQ(http_header::find_common_name("Set-Cooki"), std::nullopt);
    // This name has 40 characters, and the string of a's below has 41, one more. Neither that nor
    // a trailing blank may match.
    EXPECT_EQ(http_header::find_common_name("Cross-Origin-Embedder-Policy-Report-Only"), 29);
    EXPECT_EQ(http_header::find_common_name(std::string(41, 'a')), std::nullopt);
    EXPECT_EQ(http_header::find_common_name("content-type "), std::nullopt);
    // For these four the default spelling differs from the canonical one, as index 48 shows:
    // `Last-Event-Id` against `Last-Event-ID`.
    for (uint8_t i : {40, 48, 77, 91})
        EXPECT_NE(http_header::default_case_name(i), http_header::canonical_name(i));
    EXPECT_EQ(http_header::default_case_name(48), "Last-Event-Id");
    EXPECT_EQ(http_header::canonical_name(48), "Last-Event-ID");
    EXPECT_EQ(http_header::default_case_name(25), "Content-Type");
    EXPECT_EQ(http_header::find_common_name("x-custom"), std::nullopt);
    EXPECT_EQ(http_header::find_common_name("a"), std::nullopt);
    // This has as many characters as `Host` but one outside ASCII, so the UTF-16 lookup must
    // refuse it instead of matching on length or a folded character.
    EXPECT_EQ(http_header::find_common_name(std::u16string_view(u"Ho\u00e9t")), std::nullopt);
    EXPECT_EQ(http_header::find_common_name(std::u16string_view(u"HOST")), 39);
}

TEST_F(HeaderMapsTest, ParsedHeadersJoinRepeatsAndKeepTheLastUncommonValue)
{
    // Repeated common names are joined, with a comma for Accept and a semicolon for Cookie. The
    // uncommon X-Thing keeps its first spelling and its last value. Set-Cookie values stay apart,
    // and the header with the empty value is left out of the copy.
    PicoHeader list[] = {
        {"Accept", 6, "a", 1},
        {"accept", 6, "b", 1},
        {"Cookie", 6, "x=1", 3},
        {"cookie", 6, "y=2", 3},
        {"X-Thing", 7, "first", 5},
        {"x-thing", 7, "last", 4},
        {"Set-Cookie", 10, "s=1", 3},
        {"Set-Cookie", 10, "t=2", 3},
        {"Empty", 5, "", 0},
    };
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromPicoHeaders_(list, std::size(list));
    EXPECT_EQ(get(headers, 0), "a, b");
    EXPECT_EQ(get(headers, http_header::Cookie), "x=1; y=2");
    EXPECT_EQ(get(headers, http_header::Host), "<unset>");
    EXPECT_EQ(get(headers, http_header::SetCookie), "<unset>");  // two values: no single view
    EXPECT_TRUE(WebCore__FetchHeaders__fastHas(headers, http_header::SetCookie));
    EXPECT_EQ(copy_all(headers), (std::vector<std::string> {"Accept: a, b", "Cookie: x=1; y=2", "X-Thing: last", "set-cookie: s=1", "set-cookie: t=2"}));

    // One removal drops both Set-Cookie values, so the second call finds nothing and returns
    // false. The other headers must be untouched by it.
    EXPECT_TRUE(WebCore__FetchHeaders__fastRemove(headers, http_header::SetCookie));
    EXPECT_FALSE(WebCore__FetchHeaders__fastRemove(headers, http_header::SetCookie));
    EXPECT_TRUE(WebCore__FetchHeaders__fastRemove(headers, 0));
    EXPECT_FALSE(WebCore__FetchHeaders__fastHas(headers, 0));
    EXPECT_EQ(get(headers, http_header::Cookie), "x=1; y=2");
    EXPECT_FALSE(WebCore__FetchHeaders__isEmpty(headers));
    WebCore__FetchHeaders__deref(headers);
}

TEST_F(HeaderMapsTest, Http3AuthorityBecomesTheHost)
{
    // The pseudo-header `:method` does not become a header, and the HOST entry gives way to the
    // authority, so only one Host line comes out.
    PicoHeader list[] = {{":method", 7, "GET", 3}, {"HOST", 4, "ignored", 7}, {"accept", 6, "*/*", 3}};
    H3Request request {list, std::size(list), "example.com", 11};
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromH3(&request);
    EXPECT_EQ(get(headers, http_header::Host), "example.com");
    EXPECT_EQ(copy_all(headers), (std::vector<std::string> {"Accept: */*", "Host: example.com"}));
    WebCore__FetchHeaders__deref(headers);

    // With a null authority the HOST entry from the same list is used after all.
    H3Request no_authority {list, std::size(list), nullptr, 0};
    headers = WebCore__FetchHeaders__createFromH3(&no_authority);
    EXPECT_EQ(get(headers, http_header::Host), "ignored");
    WebCore__FetchHeaders__deref(headers);
}

TEST_F(HeaderMapsTest, CloneSharesTheListsAndOutlivesTheOriginal)
{
    PicoHeader list[] = {{"Content-Type", 12, "text/plain", 10}, {"Set-Cookie", 10, "a=b", 3}};
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromPicoHeaders_(list, std::size(list));
    WebCore::FetchHeaders* copy = WebCore__FetchHeaders__clone(headers, global);
    // The original is released before the copy is read, so the copy has to keep the shared values
    // alive by itself.
    WebCore__FetchHeaders__deref(headers);
    EXPECT_EQ(get(copy, http_header::ContentType), "text/plain");
    // A single Set-Cookie value does have a view, unlike the two values in the parsed-headers
    // test.
    EXPECT_EQ(get(copy, http_header::SetCookie), "a=b");
    WebCore__FetchHeaders__deref(copy);

    WebCore::FetchHeaders* empty = WebCore__FetchHeaders__createEmpty();
    EXPECT_TRUE(WebCore__FetchHeaders__isEmpty(empty));
    EXPECT_TRUE(copy_all(empty).empty());
    WebCore__FetchHeaders__deref(empty);
}

TEST_F(HeaderMapsTest, PutTrimsChecksAndReplaces)
{
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createEmpty();
    // Blanks and line ends around the value are trimmed, so this is stored as `text/html`. The
    // inner line break of `a\nb` further down cannot be trimmed and is refused.
    HostString value = HostString::latin1(" \ttext/html\r\n");
    WebCore__FetchHeaders__put(headers, http_header::ContentType, &value, global);
    EXPECT_EQ(get(headers, http_header::ContentType), "text/html");
    HostString other = HostString::latin1("application/json");
    WebCore__FetchHeaders__put(headers, http_header::ContentType, &other, global);
    EXPECT_EQ(get(headers, http_header::ContentType), "application/json");
    // The second put replaced the value instead of joining it, yet the counter stands at 2, one
    // for each put so far.
    EXPECT_EQ(WebCore__FetchHeaders__updateCounter(headers), 2u);

    HostString bad = HostString::latin1("a\nb");
    WebCore__FetchHeaders__put(headers, http_header::Location, &bad, global);
    // Taking the exception also clears it, so the calls that follow do not run with one pending.
    EXPECT_EQ(text_of(Exception__value(JSGlobalObject__takeThrownException(global))), "TypeError: Header 'Location' has invalid value: 'a\nb'");
    EXPECT_FALSE(WebCore__FetchHeaders__fastHas(headers, http_header::Location));

    // Guard 1 is the immutable one, as the error text shows. The value put next is valid, so only
    // the guard can be the reason for refusing it.
    WebCore__FetchHeaders__setGuard(headers, 1);
    WebCore__FetchHeaders__put(headers, http_header::Location, &other, global);
    EXPECT_EQ(text_of(Exception__value(JSGlobalObject__takeThrownException(global))), "TypeError: Headers object's guard is 'immutable'");
    WebCore__FetchHeaders__deref(headers);
}

TEST_F(HeaderMapsTest, GetByName)
{
    PicoHeader list[] = {{"X-Custom", 8, "yes", 3}, {"Set-Cookie", 10, "a=1", 3}, {"Set-Cookie", 10, "b=2", 3}, {"Host", 4, "h", 1}};
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromPicoHeaders_(list, std::size(list));
    struct Case {
        std::string_view name;
        std::string_view value;
    };
    // By name, two Set-Cookie values come back joined, where `fastGet` gives none. A missing
    // header sets the view to empty text instead of leaving the marker.
    for (Case c : {Case {"x-custom", "yes"}, Case {"HOST", "h"}, Case {"set-cookie", "a=1, b=2"}, Case {"x-missing", ""}}) {
        HostString name = HostString::latin1(c.name);
        HostString out = HostString::latin1("<unset>");
        WebCore__FetchHeaders__get_(headers, &name, &out, global);
        EXPECT_FALSE(JSGlobalObject__hasException(global)) << c.name;
        EXPECT_EQ(text(out), c.value) << c.name;
    }
    // A blank is not allowed in a header name. The call throws and leaves `out` as it was, unlike
    // the lookup of a valid but missing name.
    HostString invalid = HostString::latin1("bad name");
    HostString out = HostString::latin1("<unset>");
    WebCore__FetchHeaders__get_(headers, &invalid, &out, global);
    EXPECT_EQ(text(out), "<unset>");
    EXPECT_EQ(text_of(Exception__value(JSGlobalObject__takeThrownException(global))), "TypeError: Invalid header name: 'bad name'");
    WebCore__FetchHeaders__deref(headers);
}

TEST_F(HeaderMapsTest, FromScriptRecordsAndSequences)
{
    // Undefined and an empty object both give null with no exception. A caller must look for a
    // pending exception to tell this from a failure.
    EXPECT_EQ(WebCore__FetchHeaders__createFromJS(global, js_value::undefined), nullptr);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(WebCore__FetchHeaders__createFromJS(global, eval_ok("({})")), nullptr);
    EXPECT_FALSE(JSGlobalObject__hasException(global));

    // The number 5 is turned into text, and the known name comes back in its canonical spelling
    // while `X-N` keeps its own.
    WebCore::FetchHeaders* record = WebCore__FetchHeaders__createFromJS(global, eval_ok("({ 'content-type': 'text/plain', 'X-N': 5 })"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(copy_all(record), (std::vector<std::string> {"Content-Type: text/plain", "X-N: 5"}));
    WebCore__FetchHeaders__deref(record);

    // Repeats of the uncommon `x-k` are joined here as `1, 2`, while parsed headers keep only the
    // last value. The first spelling is the one kept.
    WebCore::FetchHeaders* sequence = WebCore__FetchHeaders__createFromJS(global, eval_ok("[['accept', 'a'], ['Accept', 'b'], ['x-k', '1'], ['X-K', '2'], ['set-cookie', 'c=1']]"));
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(copy_all(sequence), (std::vector<std::string> {"Accept: a, b", "x-k: 1, 2", "set-cookie: c=1"}));
    WebCore__FetchHeaders__deref(sequence);

    struct Case {
        std::string_view source;
        std::string_view error;
    };
    // Covers a wrong pair length, a bad name, a bad value, a getter that throws and a value that
    // is no object. The getter's own error must come through unchanged. The doubled backslash lets
    // the script, not C++, turn `\n` into the line break.
    for (Case c : {Case {"[['only-one']]", "TypeError: Header sub-sequence must contain exactly two items"},
             Case {"[['bad name', 'v']]", "TypeError: Invalid header name: 'bad name'"},
             Case {"({ 'x-a': 'line\\nbreak' })", "TypeError: Header 'x-a' has invalid value: 'line\nbreak'"},
             Case {"({ get a() { throw new Error('getter') } })", "Error: getter"},
             Case {"5", "TypeError: Headers init must be an object"}}) {
        EXPECT_EQ(WebCore__FetchHeaders__createFromJS(global, eval_ok(c.source)), nullptr) << c.source;
        // Takes the exception out of the global object as well, so the next case starts without
        // one.
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        ASSERT_NE(exception, nullptr) << c.source;
        EXPECT_EQ(text_of(Exception__value(exception)), c.error) << c.source;
    }
}

TEST_F(HeaderMapsTest, FromPairsInABuffer)
{
    std::string bytes = "content-typetext/htmlx-caf\xC3\xA9";
    HostString buffer = HostString::utf8(bytes);
    // Each pair is an offset and a length into `bytes`: the first name is 0 to 11 and its value 12
    // to 20. The second name is the single `x` at 21, and its value is the six bytes from 22,
    // `-caf` and a two-byte UTF-8 character.
    StringPointer names[] = {{0, 12}, {21, 1}};
    StringPointer values[] = {{12, 9}, {22, 6}};
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromPairs(global, names, values, &buffer, 2);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(get(headers, http_header::ContentType), "text/html");
    EXPECT_EQ(copy_all(headers), (std::vector<std::string> {"Content-Type: text/html", "x: -caf\xC3\xA9"}));
    WebCore__FetchHeaders__deref(headers);

    // A name of length 0 is not valid, so the whole call fails with null and an exception pending.
    StringPointer bad_names[] = {{0, 0}};
    EXPECT_EQ(WebCore__FetchHeaders__createFromPairs(global, bad_names, values, &buffer, 1), nullptr);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
}

TEST_F(HeaderMapsTest, CheckedForms)
{
    // These forms separate three outcomes: a value holding a collection, a value holding null when
    // there was nothing to read, and no value when an exception is pending.
    auto made = fetch_headers::from_js_checked(global, eval_ok("({'Content-Type': 'text/plain', 'X-One': '1'})"));
    ASSERT_TRUE(made.has_value());
    ASSERT_NE(*made, nullptr);
    auto copy = fetch_headers::clone_checked(*made, global);
    ASSERT_TRUE(copy.has_value());
    uint8_t content_type = http_header::find_common_name("content-type").value();
    HostString value;
    WebCore__FetchHeaders__fastGet(*copy, content_type, &value);
    // Ten is the length of `text/plain`, read from the clone rather than the original.
    EXPECT_EQ(value.len, 10u);

    EXPECT_TRUE(fetch_headers::put_checked(*copy, content_type, HostString::latin1("text/html"), global).has_value());
    // A value with a line break is refused with the exception pending.
    EXPECT_FALSE(fetch_headers::put_checked(*copy, content_type, HostString::latin1("a\nb"), global).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();

    EXPECT_FALSE(fetch_headers::from_js_checked(global, eval_ok("({'bad name': 'x'})")).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
    // Undefined is not a failure: the result has a value, and that value is null.
    auto none = fetch_headers::from_js_checked(global, eval_ok("undefined"));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, nullptr);
    // The clone and the original each hold a reference of their own, so both are released.
    WebCore__FetchHeaders__deref(*copy);
    WebCore__FetchHeaders__deref(*made);
}

}  // namespace

}  // namespace kiv
