// Reading map documents: JSON and data: URLs with their error names, the sourceMappingURL comment,
// and the source paths a map names.

#include <gtest/gtest.h>

#include "formats/sourcemap/parsed_source_map.h"

namespace kiv::sourcemap {
namespace {

// Feeds tables of small inputs to ParsedSourceMap and to the URL and path helpers, and compares
// the results with expected strings. An empty error string stands for success. A returned map
// holds a reference that the test drops by hand with deref(), guarded where a row may come back
// without a map. The second test works on path strings alone and touches no files.
TEST(SourceMapJson, ParsesDocumentsAndUrls)
{
    // A missing version is accepted while version 2 is not, and a missing mappings field also
    // counts as UnsupportedVersion. sourcesContent may be absent, but an empty one beside one
    // source is refused. In "AAAA,CA" the second segment decodes to 1, 0: a column and a source
    // without an original line, hence MissingOriginalLine.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"version":3,"sources":["a.js"],"sourcesContent":["x"],"mappings":"AAAA"})", ""},
        {R"({"sources":["a.js"],"sourcesContent":[null],"mappings":"AAAA"})", ""},
        {R"({"version":3,"sources":["a.js"],"mappings":"AAAA"})", ""},
        {R"({"version":3,"sources":[null],"mappings":"AAAA"})", ""},
        {R"({"version":2,"sources":[],"sourcesContent":[],"mappings":""})", "UnsupportedVersion"},
        {"", "UnsupportedVersion"},
        {"[1]", "UnsupportedVersion"},
        {R"({"version":3,"sources":[]})", "UnsupportedVersion"},
        {R"({"version":3,"sources":[],"mappings":1})", "InvalidSourceMap"},
        {R"({"version":3,"mappings":""})", "InvalidSourceMap"},
        {R"({"version":3,"sources":["a"],"sourcesContent":[],"mappings":""})", "InvalidSourceMap"},
        {R"({"version":3,"sources":[1],"mappings":""})", "InvalidSourceMap"},
        {R"({"version":3,"sources":["a"],"mappings":"AAAA,CA"})", "MissingOriginalLine"},
        {"{nope", "InvalidJSON"},
    };
    for (const Case& c : cases) {
        ParseResult result = ParsedSourceMap::parse_json(c.text, SourceMapParseHint {});
        EXPECT_EQ(result.error, c.error) << c.text;
        if (result.map)
            result.map->deref();
    }

    // The second segment, ECAA, decodes to 2, 1, 0, 0, so source 1 starts at generated column 2. A
    // lookup at column 1 therefore lands in a.js and one at column 2 in b.js.
    std::string_view json = R"({"version":3,"names":["n"],"sources":["a.js","b.js"],)"
                            R"("sourcesContent":["one",null],"mappings":"AAAAA,ECAA"})";
    ParseResult all = ParsedSourceMap::parse_json(json, SourceMapParseHint::all(0, 1, true));
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.map->names.size(), 1u);
    EXPECT_EQ(all.map->sources.size(), 2u);
    EXPECT_EQ(all.contents, "one");
    all.map->deref();
    ParseResult second = ParsedSourceMap::parse_json(json, SourceMapParseHint::all(0, 2, false));
    EXPECT_FALSE(second.contents); // b.js has no contents
    EXPECT_TRUE(second.map->names.empty());
    second.map->deref();
    // Contents are picked by source index here and no map is built, so there is nothing to deref.
    ParseResult only = ParsedSourceMap::parse_json(json, SourceMapParseHint::source_only(0));
    EXPECT_FALSE(only.map);
    EXPECT_EQ(only.contents, "one");

    // {"version":3,"sources":["a"],"mappings":"AAAA"}
    const char* base64 = "eyJ2ZXJzaW9uIjozLCJzb3VyY2VzIjpbImEiXSwibWFwcGluZ3MiOiJBQUFBIn0=";
    // A charset parameter ahead of base64 is refused, and so is an empty payload. A lone Q carries
    // six bits, too few for one byte.
    struct UrlCase {
        std::string url;
        const char* error;
    } urls[] = {
        {std::string("data:application/json;base64,") + base64, ""},
        {R"(data:application/json,{"sources":["a"],"mappings":"AAAA"})", ""},
        {"data:application/json,", "UnsupportedFormat"},
        {std::string("data:application/json;charset=utf-8;base64,") + base64, "UnsupportedFormat"},
        {"data:application/json;base64,Q", "InvalidBase64"},
        {"data:text/plain,{}", "UnsupportedFormat"},
    };
    for (const UrlCase& c : urls) {
        ParseResult result = ParsedSourceMap::parse_url(c.url, SourceMapParseHint {});
        EXPECT_EQ(result.error, c.error) << c.url;
        if (result.map)
            result.map->deref();
    }
}

TEST(SourceMapUrls, LastCommentAndSourcePaths)
{
    EXPECT_EQ(find_source_mapping_url("x\n//# sourceMappingURL=a.map\n//# sourceMappingURL=b.map \r\n"), "b.map");
    // The comment is found after a line break, so one that opens the text is missed.
    EXPECT_FALSE(find_source_mapping_url("//# sourceMappingURL=first-line.map"));
    EXPECT_EQ(find_source_mapping_url_utf16(u"x\n//# sourceMappingURL=d\u00e9.map\r"), "d\xc3\xa9.map");

    // Relative sources start at the generated file's directory. Surplus .. steps stop at the root,
    // and a drive letter marks an absolute path.
    struct Case {
        const char* generated;
        const char* source;
        const char* resolved;
    } cases[] = {
        {"/p/dist/out.js", "../src/a.ts", "/p/src/a.ts"},
        {"/p/dist/out.js", "./a//b/./c.ts", "/p/dist/a/b/c.ts"},
        {"/p/dist/out.js", "/abs/x.ts", "/abs/x.ts"},
        {"/p/out.js", "..\\..\\..\\x.ts", "/x.ts"},
        {"/p/out.js", "C:\\w\\x.ts", "C:/w/x.ts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_source_path(c.generated, c.source), c.resolved) << c.source;

    ParseResult parsed = ParsedSourceMap::parse_json(R"({"sources":["../src/a.ts"],"mappings":"AAAA"})", {});
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.map->source_name(0, "/p/dist/out.js"), "/p/src/a.ts");
    // With a relative generated path the source name stays as written.
    EXPECT_EQ(parsed.map->source_name(0, "dist/out.js"), "../src/a.ts");
    EXPECT_FALSE(parsed.map->source_name(1, "/p/dist/out.js"));
    parsed.map->deref();
}

} // namespace
} // namespace kiv::sourcemap
