// Previews of outside bytes in messages: 256 at most, invalid UTF-8 replaced, the rest counted.
#include <gtest/gtest.h>

#include <string>

#include "install/text_display.h"

namespace kiv::install {
namespace {

std::string preview(std::string_view bytes)
{
    fmt::StringSink sink;
    EXPECT_TRUE(display_byte_preview(bytes, sink));
    return sink.text;
}

TEST(TextDisplay, BytePreview)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string a256(256, 'a');
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {a256, a256},
        {std::string(300, 'b'), std::string(256, 'b') + "... (44 more bytes)"},
        {"ok \xF0\x9F\x93\xA6 caf\xC3\xA9", "ok \xF0\x9F\x93\xA6 caf\xC3\xA9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        // An overlong form and an encoded surrogate are no characters: one U+FFFD per byte.
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        // A sequence cut short is one U+FFFD, and the byte after it is read afresh.
        {"\xE2\x82z", fffd + "z"},
        // A character cut by the 256-byte limit is shown as one U+FFFD, then the count.
        {std::string(255, 'c') + "\xE2\x82\xAC" + "dd", std::string(255, 'c') + fffd + "... (4 more bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preview(c.bytes), c.shown) << c.bytes.size() << " bytes";
}

TEST(TextDisplay, SinkFailureIsReported)
{
    char room[8];
    fmt::FixedBufferSink small(room, sizeof(room));
    EXPECT_FALSE(display_byte_preview(std::string(300, 'x'), small));
}

} // namespace
} // namespace kiv::install
