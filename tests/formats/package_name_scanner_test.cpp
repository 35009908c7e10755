// The package.json name and version scanner: top-level strings only, early stop, cut texts.

#include <gtest/gtest.h>

#include <string>

#include "format_test_support.h"
#include "formats/package_name_scanner.h"

namespace kiv {
namespace {

struct Scan {
    bool ok = false; // parse succeeded and the log has no error
    std::string error_name;
    bool found_name = false;
    bool found_version = false;
    std::string name;
    std::string version;
    int32_t name_loc = -1;
    std::string log;
};

Scan scan(std::string_view text)
{
    formats::testing::StoreScope scope;
    logger::Source source("package.json", "file", text);
    logger::Log log;
    Scan out;
    auto scanner = PackageNameVersionScanner::init(nullptr, source, log);
    if (!scanner) {
        out.error_name = std::string(AnyError::name(scanner.error()));
        out.log = formats::testing::messages(log);
        return out;
    }
    auto result = scanner->parse_value();
    out.ok = result.has_value() && !log.has_errors();
    if (!result)
        out.error_name = std::string(AnyError::name(result.error()));
    out.found_name = scanner->found_name;
    out.found_version = scanner->found_version;
    out.name = std::string(scanner->name());
    out.version = std::string(scanner->version());
    out.name_loc = scanner->name_loc;
    out.log = formats::testing::messages(log);
    return out;
}

TEST(PackageNameScanner, Cases)
{
    const struct {
        std::string_view input;
        bool ok;
        const char* name; // nullptr: no name found
        const char* version;
    } cases[] = {
        // Both found: the unfinished array after them is never read.
        {"{\"version\": \"1.0.0\", \"name\": \"a\", \"x\": [", true, "a", "1.0.0"},
        {"{\"dependencies\": {\"name\": \"b\"}, \"name\": \"a\"}", true, "a", nullptr},
        {"[{\"name\": \"a\"}]", true, "a", nullptr},
        // Found inside an array element: the enclosing array is not read further either.
        {"[{\"name\": \"a\", \"version\": \"1\", \"x\": 1}, {", true, "a", "1"},
        {"{\"a\": [1, 2,], \"name\": \"a\"}", true, "a", nullptr},
        {"{\"name\": 5}", true, nullptr, nullptr},
        {"{\"name\": \"a\",}", true, "a", nullptr},
        {"// a comment\n{\"name\": \"a\", \"version\": \"2\"}", true, "a", "2"},
        {"/* block */ {\"version\": \"2\" /* x */, \"name\": \"a\"}", true, "a", "2"},
        // Only the first occurrence counts.
        {"{\"name\": \"a\", \"name\": \"b\"}", true, "a", nullptr},
        // Escaped keys match after decoding; escaped values are copied decoded.
        {"{\"n\\u0061me\": \"caf\\u00e9\", \"version\": \"1\"}", true, "caf\xc3\xa9", "1"},
        // Other kinds of values are skipped.
        {"{\"a\": [1, -2, true, null, {\"b\": []}], \"version\": \"3\"}", true, nullptr, "3"},
        {"{\"files\": [\"name\"], \"keywords\": [], \"name\": \"z\"}", true, "z", nullptr},
        {"{}", true, nullptr, nullptr},
        {"[\"name\", \"a\"]", true, nullptr, nullptr},
        // A token that starts no value.
        {"{\"name\": }", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        // Found before the fault: kept.
        {"{\"name\": \"a\", \"b\": ]", false, "a", nullptr},
        // Mismatched punctuation is logged and the scan goes on; the stray token is passed over.
        {"{\"name\": \"a\": \"version\": \"1\"}", false, "a", "1"},
        {"{\"name\", \"a\"}", false, "a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Scan s = scan(c.input);
        EXPECT_EQ(s.ok, c.ok) << s.log;
        EXPECT_EQ(s.found_name, c.name != nullptr);
        EXPECT_EQ(s.found_version, c.version != nullptr);
        EXPECT_EQ(s.name, c.name ? c.name : "");
        EXPECT_EQ(s.version, c.version ? c.version : "");
        if (c.ok) {
            EXPECT_EQ(s.log, "");
        }
    }
}

TEST(PackageNameScanner, NameOffsetAndMessages)
{
    Scan s = scan("{\"name\": \"a\"}");
    EXPECT_EQ(s.name_loc, 9);
    s = scan("{\"name\": }");
    EXPECT_EQ(s.error_name, "ParserError");
    EXPECT_EQ(s.log, "Unexpected }@9");
    s = scan("{\"name\", \"a\"}");
    EXPECT_EQ(s.log, "Expected \":\" but found \",\"@7");
    EXPECT_EQ(s.name, "a");
}

TEST(PackageNameScanner, LongTextsAreCut)
{
    const std::string long_name(2000, 'n');
    const std::string long_version(1500, 'v');
    const Scan s = scan("{\"name\": \"" + long_name + "\", \"version\": \"" + long_version + "\"}");
    EXPECT_TRUE(s.ok) << s.log;
    EXPECT_EQ(s.name, long_name.substr(0, 1024));
    EXPECT_EQ(s.version, long_version.substr(0, 1024));
}

TEST(PackageNameScanner, DeepNestingFailsWithStackOverflow)
{
    std::string deep(200000, '[');
    const Scan s = scan(deep);
    EXPECT_EQ(s.error_name, "StackOverflow");
}

} // namespace
} // namespace kiv
