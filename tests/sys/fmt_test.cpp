#include "sys/fmt.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ByteSize, DisplayForms)
{
    struct Case {
        uint64_t count;
        const char* spaced;
        const char* compact;
    } cases[] = {
        { 0, "0 KB", "0KB" },
        { 1, "1 bytes", "1B" },
        { 12, "12 bytes", "12B" },
        { 511, "511 bytes", "511B" },
        { 512, "0.51 KB", "0.51KB" },
        { 1000, "1.0 KB", "1.0KB" },
        { 1536, "1.54 KB", "1.54KB" },
        { 262143, "262.14 KB", "262.14KB" },
        { 262144, "0.26 MB", "0.26MB" },
        { 1000000, "1.0 MB", "1.0MB" },
        { 3500000000ull, "3.50 GB", "3.50GB" },
        // The magnitude is floor(log2)/9, so the top of the range reads as a fraction of a ZB.
        { 1ull << 63, "0.0 ZB", "0.0ZB" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::byte_size(c.count, true), c.spaced) << c.count;
        EXPECT_EQ(fmt::byte_size(c.count, false), c.compact) << c.count;
    }
}

TEST(QuotedString, JsonEscapes)
{
    struct Case {
        std::string_view input;
        const char* quoted;
    } cases[] = {
        { "", "\"\"" },
        { "plain text", "\"plain text\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"" },
        { std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"" },
        { "caf\xc3\xa9 \x7f", "\"caf\xc3\xa9 \x7f\"" },
    };
    for (const auto& c : cases) {
        fmt::StringSink sink;
        EXPECT_TRUE(fmt::write_quoted_string(sink, c.input));
        EXPECT_EQ(sink.text, c.quoted);
        EXPECT_EQ(fmt::needs_escape(c.input), sink.text.size() != c.input.size() + 2);
    }
}

TEST(FixedBufferSink, RefusesAWriteThatDoesNotFitAsAWhole)
{
    char buffer[8];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    EXPECT_TRUE(sink.write("12345"));
    EXPECT_FALSE(sink.write("6789"));
    EXPECT_EQ(sink.text(), "12345");
    EXPECT_TRUE(sink.write("678"));
    EXPECT_EQ(sink.text(), "12345678");
}

}
}
